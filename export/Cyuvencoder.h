#pragma once
// What the MP4 and WebM encoders share: YUV 4:2:0 in BT.709, converted from the composed
// frames by swscale, a keyframe every ten seconds, sound beside the pictures.
#include "Cvideoencoder.h"

namespace tova::video {

class TYuvEncoder : public TVideoEncoder {
public:
    using TVideoEncoder::TVideoEncoder;

    AVPixelFormat pixelFormat() const override { return AV_PIX_FMT_YUV420P; }
    void configure(AVCodecContext* codec, AVDictionary** options) const override;
    void opened() override;
    bool takesAudio() const override { return true; }
    void fill(AVFrame* frame, const QImage& picture) override;

private:
    SwsPtr m_sws;
};

} // namespace tova::video
