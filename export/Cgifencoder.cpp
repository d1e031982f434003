// Animated GIF: a palette made for the clip, each picture shown once for as long as it lasts,
// no sound. The palette and the mapping of each frame to it are FFmpeg's own filters: palettegen
// over ticks sampled across the clip, then paletteuse on every frame shown.
#include "Cvideoencoder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tova::video {

namespace {

// One palette for the whole clip, from all the pixels it is given (every colour counts, the still
// background included).
constexpr const char* PaletteGen = "palettegen=stats_mode=full";
// An ordered dither: no bands on a gradient, and a still background keeps the same pixels from
// frame to frame (error diffusion moves its noise around whatever changes, which costs bytes).
// Only the rectangle that changed is mapped again.
constexpr const char* PaletteUse = "paletteuse=dither=bayer:bayer_scale=3:diff_mode=rectangle";

struct GraphDeleter {
    void operator()(AVFilterGraph* p) const { avfilter().avfilter_graph_free(&p); }
};
struct InOutDeleter {
    void operator()(AVFilterInOut* p) const { avfilter().avfilter_inout_free(&p); }
};

// A filter graph fed by buffer sources, one per input of description, into one sink.
class TFilterGraph {
public:
    struct Input {
        const char* name;
        QSize size;
    };

    TFilterGraph(std::initializer_list<Input> inputs, const char* description) : m_graph(avfilter().avfilter_graph_alloc())
    {
        if (!m_graph)
            throw std::bad_alloc();
        m_graph->nb_threads = 1; // neither filter works in slices
        std::unique_ptr<AVFilterInOut, InOutDeleter> outs;
        for (const Input& in : inputs) {
            const std::string args = "video_size=" + std::to_string(in.size.width()) + "x" + std::to_string(in.size.height()) +
                                     ":pix_fmt=" + std::to_string(int(AV_PIX_FMT_RGB32)) + ":time_base=1/100:pixel_aspect=1/1";
            AVFilterContext* source = nullptr;
            check(avfilter().avfilter_graph_create_filter(&source, avfilter().avfilter_get_by_name("buffer"), in.name, args.c_str(), nullptr,
                                               m_graph.get()),
                  cannotEncode(), "buffer");
            m_sources.push_back(source);
            outs.reset(link(in.name, source, outs.release()));
        }
        check(avfilter().avfilter_graph_create_filter(&m_sink, avfilter().avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, m_graph.get()),
              cannotEncode(), "buffersink");
        std::unique_ptr<AVFilterInOut, InOutDeleter> ins(link("out", m_sink, nullptr));
        AVFilterInOut* i = ins.release();
        AVFilterInOut* o = outs.release();
        const int code = avfilter().avfilter_graph_parse_ptr(m_graph.get(), description, &i, &o, nullptr);
        avfilter().avfilter_inout_free(&i);
        avfilter().avfilter_inout_free(&o);
        check(code, cannotEncode(), "avfilter_graph_parse_ptr");
        check(avfilter().avfilter_graph_config(m_graph.get(), nullptr), cannotEncode(), "avfilter_graph_config");
    }

    // Gives frame (null: the input's end) to an input; the frame is left blank. The filters
    // take it at once, so frames never pile up inside the graph.
    void push(int input, AVFrame* frame)
    {
        check(avfilter().av_buffersrc_add_frame_flags(m_sources[size_t(input)], frame, AV_BUFFERSRC_FLAG_PUSH), cannotEncode(),
              "av_buffersrc_add_frame");
    }

    // The next frame out, if any yet.
    bool pull(AVFrame* frame)
    {
        const int code = avfilter().av_buffersink_get_frame(m_sink, frame);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return false;
        check(code, cannotEncode(), "av_buffersink_get_frame");
        return true;
    }

private:
    static AVFilterInOut* link(const char* name, AVFilterContext* filter, AVFilterInOut* next)
    {
        AVFilterInOut* io = avfilter().avfilter_inout_alloc();
        if (!io) {
            avfilter().avfilter_inout_free(&next);
            throw std::bad_alloc();
        }
        io->name = ffmpeg().av_strdup(name);
        io->filter_ctx = filter;
        io->pad_idx = 0;
        io->next = next;
        if (!io->name) {
            avfilter().avfilter_inout_free(&io);
            throw std::bad_alloc();
        }
        return io;
    }

    std::unique_ptr<AVFilterGraph, GraphDeleter> m_graph;
    std::vector<AVFilterContext*> m_sources;
    AVFilterContext* m_sink = nullptr;
};

class TGifEncoder : public TVideoEncoder {
public:
    // libavfilter too before anything is written.
    explicit TGifEncoder(const TClip& clip) : TVideoEncoder(clip) { avfilter(); }

    const char* container() const override { return "gif"; }
    const AVCodec* findVideoCodec() const override { return ffmpeg().avcodec_find_encoder(AV_CODEC_ID_GIF); }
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
        ffmpeg().av_dict_set_int(options, "final_delay", std::max<qint64>(1, clipCentiseconds - m_clip.centiseconds(lastStart)), 0);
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
    // Every second pixel of every second row counts: colour areas are larger than that, and the
    // palette costs a quarter of the time and memory.
    void addSample(const QImage& frame) override
    {
        const QSize half((frame.width() + 1) / 2, (frame.height() + 1) / 2);
        if (!m_paletteGen) {
            m_paletteGen = std::make_unique<TFilterGraph>(std::initializer_list<TFilterGraph::Input>{{"in", half}},
                                                          (std::string("[in]") + PaletteGen + "[out]").c_str());
            m_half = QImage(half, QImage::Format_RGB32);
        }
        for (int y = 0; y < half.height(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(frame.constScanLine(2 * y));
            auto* dst = reinterpret_cast<QRgb*>(m_half.scanLine(y));
            for (int x = 0; x < half.width(); ++x)
                dst[x] = src[2 * x];
        }
        m_paletteGen->push(0, picture(m_half));
    }
    void samplesDone() override
    {
        if (!m_paletteGen)
            throw TError(cannotEncode(), QStringLiteral("no samples for the palette"));
        m_paletteGen->push(0, nullptr);
        m_palette.reset(ffmpeg().av_frame_alloc());
        if (!m_palette)
            throw std::bad_alloc();
        if (!m_paletteGen->pull(m_palette.get()))
            throw TError(cannotEncode(), QStringLiteral("palettegen gave no palette"));
        m_paletteGen.reset();
        m_half = QImage();
    }

    void opened() override
    {
        m_paletteUse = std::make_unique<TFilterGraph>(
            std::initializer_list<TFilterGraph::Input>{{"in", m_clip.size}, {"palette", QSize(m_palette->width, m_palette->height)}},
            (std::string("[in][palette]") + PaletteUse + "[out]").c_str());
        m_palette->pts = 0;
        m_paletteUse->push(1, m_palette.get());
        m_paletteUse->push(1, nullptr);
        m_palette.reset();
        m_pts = 0;
        m_mapped.reset(ffmpeg().av_frame_alloc());
        if (!m_mapped)
            throw std::bad_alloc();
    }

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
        m_paletteUse->push(0, picture(frame));
        if (!m_paletteUse->pull(m_mapped.get()))
            throw TError(cannotEncode(), QStringLiteral("paletteuse held the frame back"));
        const int code = ffmpeg().av_frame_copy(f, m_mapped.get());
        ffmpeg().av_frame_unref(m_mapped.get());
        check(code, cannotEncode(), "av_frame_copy");
    }

private:
    // The composed frame in a frame of FFmpeg's own: the filters keep the last one for
    // comparison while the composer goes on writing into its picture. The frames' memory comes
    // back to a pool when the filters let go of it, so no frame pays for fresh pages.
    AVFrame* picture(const QImage& frame)
    {
        const int stride = frame.width() * 4;
        if (!m_pool || frame.size() != m_poolSize) {
            m_in.reset();
            m_poolSize = frame.size();
            m_pool.reset(ffmpeg().av_buffer_pool_init(size_t(stride) * size_t(frame.height()), nullptr));
            m_in.reset(ffmpeg().av_frame_alloc());
            if (!m_pool || !m_in)
                throw std::bad_alloc();
        }
        AVFrame* in = m_in.get();
        in->buf[0] = ffmpeg().av_buffer_pool_get(m_pool.get());
        if (!in->buf[0])
            throw std::bad_alloc();
        in->format = AV_PIX_FMT_RGB32;
        in->width = frame.width();
        in->height = frame.height();
        in->data[0] = in->buf[0]->data;
        in->linesize[0] = stride;
        in->extended_data = in->data;
        for (int y = 0; y < frame.height(); ++y)
            std::memcpy(in->data[0] + qint64(y) * stride, frame.constScanLine(y), size_t(stride));
        in->pts = m_pts++;
        return in;
    }

    struct PoolDeleter {
        void operator()(AVBufferPool* p) const { ffmpeg().av_buffer_pool_uninit(&p); }
    };
    // Declared first, freed last: the pool waits for its buffers anyway.
    std::unique_ptr<AVBufferPool, PoolDeleter> m_pool;
    QSize m_poolSize;
    std::unique_ptr<TFilterGraph> m_paletteGen;
    std::unique_ptr<TFilterGraph> m_paletteUse;
    FramePtr m_palette;
    FramePtr m_in;
    FramePtr m_mapped;
    QImage m_half; // a sample at half the size
    qint64 m_pts = 0;
};

} // namespace

std::unique_ptr<TVideoEncoder> makeGifEncoder(const TClip& clip)
{
    return std::make_unique<TGifEncoder>(clip);
}

} // namespace tova::video
