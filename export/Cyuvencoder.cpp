/*
 * Shared setup of the YUV encoders: configure tags the stream as limited-range BT.709 with a
 * keyframe interval of ten seconds' frames, and opened, called once the codec is open, builds a
 * swscale converter from RGB32 pictures to YUV 4:2:0 with the same matrix. fill then converts each
 * composed picture straight into the writer's frame.
 */
#include "Cyuvencoder.h"

namespace tova::video {

void TYuvEncoder::configure(AVCodecContext* codec, AVDictionary**) const
{
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->colorspace = AVCOL_SPC_BT709;
    codec->color_primaries = AVCOL_PRI_BT709;
    codec->color_trc = AVCOL_TRC_BT709;
    // A keyframe every ten seconds keeps seeking quick.
    codec->gop_size = 10 * m_clip.fps;
}

void TYuvEncoder::opened()
{
    const QSize size = m_clip.size;
    m_sws.reset(ffmpeg().sws_getContext(size.width(), size.height(), AV_PIX_FMT_RGB32, size.width(), size.height(), pixelFormat(),
                               SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!m_sws)
        throw TError(cannotEncode(), QStringLiteral("sws_getContext"));
    // The stream says BT.709, so the conversion uses it too.
    const int* coefficients = ffmpeg().sws_getCoefficients(SWS_CS_ITU709);
    // Source full range (1), destination limited (0) to match AVCOL_RANGE_MPEG; brightness 0,
    // contrast and saturation 1.0 in 16.16 fixed point.
    ffmpeg().sws_setColorspaceDetails(m_sws.get(), coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
}

void TYuvEncoder::fill(AVFrame* frame, const QImage& picture)
{
    const uint8_t* src[1] = {picture.constBits()};
    const int stride[1] = {int(picture.bytesPerLine())};
    ffmpeg().sws_scale(m_sws.get(), src, stride, 0, picture.height(), frame->data, frame->linesize);
}

} // namespace tova::video
