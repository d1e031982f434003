// WebM: VP9 (libvpx) and Opus.
#include "Cyuvencoder.h"

namespace tova::video {

namespace {

class TWebMEncoder : public TYuvEncoder {
public:
    using TYuvEncoder::TYuvEncoder;

    const char* container() const override { return "webm"; }

    const AVCodec* findVideoCodec() const override { return ffmpeg().avcodec_find_encoder_by_name("libvpx-vp9"); }

    void configure(AVCodecContext* codec, AVDictionary** options) const override
    {
        TYuvEncoder::configure(codec, options);
        // libvpx's best quality takes minutes per second of 720p; real-time mode with
        // constant quality keeps the export faster than the clip.
        ffmpeg().av_dict_set(options, "deadline", "realtime", 0);
        ffmpeg().av_dict_set(options, "cpu-used", "8", 0);
        ffmpeg().av_dict_set(options, "row-mt", "1", 0);
        ffmpeg().av_dict_set(options, "crf", "30", 0);
        ffmpeg().av_dict_set(options, "b", "0", 0);
        codec->thread_count = 0;
    }

    const AVCodec* findAudioCodec() const override { return ffmpeg().avcodec_find_encoder_by_name("libopus"); }
    int audioBitRate() const override { return 128000; }
};

} // namespace

std::unique_ptr<TVideoEncoder> makeWebMEncoder(const TClip& clip)
{
    return std::make_unique<TWebMEncoder>(clip);
}

} // namespace tova::video
