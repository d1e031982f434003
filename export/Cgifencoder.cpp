// Animated GIF: a palette made for the clip, each picture shown once for as long as it lasts,
// no sound.
#include "Cclippalette.h"
#include "Cvideoencoder.h"

#include <algorithm>

namespace tova::video {

namespace {

class TGifEncoder : public TVideoEncoder {
public:
    using TVideoEncoder::TVideoEncoder;

    const char* container() const override { return "gif"; }
    const AVCodec* findVideoCodec() const override { return avcodec_find_encoder(AV_CODEC_ID_GIF); }
    AVPixelFormat pixelFormat() const override { return AV_PIX_FMT_PAL8; }
    // GIF counts its delays in hundredths of a second.
    AVRational timeBase() const override { return AVRational{1, 100}; }

    // The last frame shows until the clip ends.
    void headerOptions(AVDictionary** options) const override
    {
        qint64 lastStart = 0;
        for (qint64 i = 1; i < m_clip.frames; ++i)
            if (showsFrame(i, lastStart))
                lastStart = i;
        const qint64 clipCentiseconds = m_clip.centiseconds(m_clip.frames);
        av_dict_set_int(options, "final_delay", std::max<qint64>(1, clipCentiseconds - m_clip.centiseconds(lastStart)), 0);
    }

    // The palette comes from the clip itself: up to 100 ticks spread over it.
    std::vector<qint64> sampleTicks() const override
    {
        const qint64 lastTick = m_clip.lastTick();
        const qint64 samples = std::min<qint64>(100, lastTick + 1);
        std::vector<qint64> ticks;
        ticks.reserve(size_t(samples));
        for (qint64 i = 0; i < samples; ++i)
            ticks.push_back(samples > 1 ? i * lastTick / (samples - 1) : 0);
        return ticks;
    }
    void addSample(const QImage& frame) override { m_palette.addFrame(frame); }
    void samplesDone() override { m_palette.build(); }

    // Viewers stretch a delay of one hundredth to ten: frames between ticks closer than two
    // hundredths to the last frame shown are left out.
    bool showsFrame(qint64 i, qint64 shown) const override
    {
        constexpr qint64 MinGifDelay = 2;
        if (m_clip.between())
            return m_clip.centiseconds(i) - m_clip.centiseconds(shown) >= MinGifDelay;
        return TVideoEncoder::showsFrame(i, shown);
    }
    bool holdsFrames() const override { return true; }
    qint64 ptsOf(qint64 i) const override { return m_clip.centiseconds(i); }

    void fill(AVFrame* f, const QImage& frame) override
    {
        auto* colours = reinterpret_cast<uint32_t*>(f->data[1]);
        std::fill(colours, colours + 256, 0xFF000000u);
        const auto& list = m_palette.colours();
        for (size_t c = 0; c < list.size(); ++c)
            colours[c] = 0xFF000000u | list[c];
        for (int y = 0; y < frame.height(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            uint8_t* dst = f->data[0] + qint64(y) * f->linesize[0];
            for (int x = 0; x < frame.width(); ++x)
                dst[x] = m_palette.indexOf(src[x]);
        }
    }

private:
    TClipPalette m_palette;
};

} // namespace

std::unique_ptr<TVideoEncoder> makeGifEncoder(const TClip& clip)
{
    return std::make_unique<TGifEncoder>(clip);
}

} // namespace tova::video
