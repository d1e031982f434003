// MP4: H.264 (x264) and AAC, the index at the front.
#include "Cyuvencoder.h"

namespace tova::video {

namespace {

class TMp4Encoder : public TYuvEncoder {
public:
    using TYuvEncoder::TYuvEncoder;

    const char* container() const override { return "mp4"; }

    const AVCodec* findVideoCodec() const override
    {
        const AVCodec* codec = ffmpeg().avcodec_find_encoder_by_name("libx264");
        return codec ? codec : ffmpeg().avcodec_find_encoder(AV_CODEC_ID_H264);
    }

    void configure(AVCodecContext* codec, AVDictionary** options) const override
    {
        TYuvEncoder::configure(codec, options);
        ffmpeg().av_dict_set(options, "preset", "veryfast", 0);
        ffmpeg().av_dict_set(options, "crf", "20", 0);
    }

    // A player can start before the whole file has arrived.
    void headerOptions(AVDictionary** options) const override { ffmpeg().av_dict_set(options, "movflags", "+faststart", 0); }

    const AVCodec* findAudioCodec() const override { return ffmpeg().avcodec_find_encoder(AV_CODEC_ID_AAC); }
    int audioBitRate() const override { return 160000; }
};

} // namespace

std::unique_ptr<TVideoEncoder> makeMp4Encoder(const TClip& clip)
{
    return std::make_unique<TMp4Encoder>(clip);
}

} // namespace tova::video
