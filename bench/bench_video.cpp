// Video export of the demo scene: wall time against the clip's length (the goal: a 60-second
// 1280x720 MP4 in under 30 s on the 2-core build machine) and the peak memory of the process
// during each export, which must not grow with the clip's length. The GIF export is measured
// beside its floor: FFmpeg's own two-pass palette pipeline on the same frames.
#include "Cfilemanage.h"
#include "Cplayer.h"
#include "Cvideoexport.h"
#include "Cworkfolder.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

using namespace tova;

namespace {

TCharactorList& demo()
{
    static TCharactorList scene;
    static bool loaded = false;
    if (!loaded) {
        loadSceneFile(QStringLiteral(TOVA_DEMO_SCENE), scene);
        loaded = true;
    }
    return scene;
}

// Linux keeps the peak resident size of a process; writing 5 to clear_refs starts it again.
void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field)));
    return 0;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void exportClip(benchmark::State& state, const char* suffix, QSize size)
{
    TCharactorList& scene = demo();
    TVideoSettings settings;
    settings.size = size;
    settings.seconds = double(state.range(0));
    settings.fps = 10;
    double peakGrowth = 0;
    double cpu = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("clip.") + QLatin1String(suffix));
        const double before = statusKb("VmRSS:");
        resetPeakRss();
        const double cpu0 = cpuSeconds();
        exportVideo(scene, out, settings);
        cpu += cpuSeconds() - cpu0;
        peakGrowth = std::max(peakGrowth, statusKb("VmHWM:") - before);
        bytes = QFile(out).size();
    }
    state.counters["clip_s"] = settings.seconds;
    state.counters["peak_growth_MB"] = peakGrowth / 1024;
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["file_MB"] = double(bytes) / (1024 * 1024);
}

void BM_Mp4_1280x720(benchmark::State& state) { exportClip(state, "mp4", QSize(1280, 720)); }
BENCHMARK(BM_Mp4_1280x720)->Arg(10)->Arg(30)->Arg(60)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kSecond);

void BM_WebM_1280x720(benchmark::State& state) { exportClip(state, "webm", QSize(1280, 720)); }
BENCHMARK(BM_WebM_1280x720)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_Gif_1280x720(benchmark::State& state) { exportClip(state, "gif", QSize(1280, 720)); }
BENCHMARK(BM_Gif_1280x720)->Arg(10)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The GIF floor: the frames the export shows (the demo's ticks at 10 frames a second), composed
// by the same player outside the timing, through libavfilter's palettegen (first pass: the
// palette of every frame) and paletteuse (second pass: each frame mapped to it, dithered) and
// libavcodec's GIF encoder, with the options FFmpeg's documentation suggests for an animation
// on a still background (the export's own). Only the calls into FFmpeg are timed, in wall and in
// CPU time; the export's figures include composing its frames and samples.
constexpr const char* GifPaletteGen = "palettegen=stats_mode=full";
constexpr const char* GifPaletteUse = "paletteuse=dither=bayer:bayer_scale=3:diff_mode=rectangle";

void ok(int code, const char* what)
{
    if (code < 0)
        throw std::runtime_error(what);
}

struct GifFloorTimes {
    double wall = 0;
    double cpu = 0;
    double firstPassWall = 0;
    double firstPassCpu = 0;
    qint64 bytes = 0;
};

class TFloorTimer {
public:
    explicit TFloorTimer(GifFloorTimes& t) : m_t(t), m_wall(std::chrono::steady_clock::now()), m_cpu(processCpu()) {}
    ~TFloorTimer()
    {
        m_t.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        m_t.cpu += processCpu() - m_cpu;
    }
    static double processCpu()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }

private:
    GifFloorTimes& m_t;
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu;
};

// A filter graph fed by buffer sources (named by their pads in description) into one sink.
struct TFloorGraph {
    AVFilterGraph* graph = avfilter_graph_alloc();
    std::vector<AVFilterContext*> sources;
    AVFilterContext* sink = nullptr;

    TFloorGraph(const std::vector<std::pair<const char*, std::string>>& inputs, const std::string& description)
    {
        AVFilterInOut* outs = nullptr;
        for (const auto& [name, args] : inputs) {
            AVFilterContext* src = nullptr;
            ok(avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), name, args.c_str(), nullptr, graph), "buffer");
            sources.push_back(src);
            AVFilterInOut* o = avfilter_inout_alloc();
            o->name = av_strdup(name);
            o->filter_ctx = src;
            o->pad_idx = 0;
            o->next = outs;
            outs = o;
        }
        ok(avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph), "buffersink");
        AVFilterInOut* in = avfilter_inout_alloc();
        in->name = av_strdup("out");
        in->filter_ctx = sink;
        in->pad_idx = 0;
        in->next = nullptr;
        ok(avfilter_graph_parse_ptr(graph, description.c_str(), &in, &outs, nullptr), "parse");
        avfilter_inout_free(&in);
        avfilter_inout_free(&outs);
        ok(avfilter_graph_config(graph, nullptr), "config");
    }
    ~TFloorGraph() { avfilter_graph_free(&graph); }
};

std::string bufferArgs(QSize size)
{
    return "video_size=" + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
           ":pix_fmt=bgra:time_base=1/100:pixel_aspect=1/1";
}

GifFloorTimes gifFloor(const TCharactorList& scene, QSize size, qint64 frames, int fps)
{
    GifFloorTimes t;
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto compose = [&](TPlayer& player, int view, qint64 i) {
        const QImage& frame = player.frameAt(view, tickOfFrame(i, fps));
        av_frame_unref(in);
        in->format = AV_PIX_FMT_BGRA;
        in->width = size.width();
        in->height = size.height();
        ok(av_frame_get_buffer(in, 0), "frame");
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(in->data[0] + qint64(y) * in->linesize[0], frame.constScanLine(y), size_t(size.width()) * 4);
        in->pts = std::llround(double(i) * 100 / fps);
    };

    // First pass: the palette.
    AVFrame* palette = av_frame_alloc();
    {
        TPlayer player(&scene);
        const int view = player.addView(size);
        TFloorGraph gen({{"in", bufferArgs(size)}}, std::string("[in]") + GifPaletteGen + "[out]");
        for (qint64 i = 0; i < frames; ++i) {
            compose(player, view, i);
            TFloorTimer timer(t);
            ok(av_buffersrc_add_frame_flags(gen.sources[0], in, AV_BUFFERSRC_FLAG_PUSH), "palettegen");
        }
        TFloorTimer timer(t);
        ok(av_buffersrc_add_frame(gen.sources[0], nullptr), "palettegen end");
        ok(av_buffersink_get_frame(gen.sink, palette), "palette");
    }
    t.firstPassWall = t.wall;
    t.firstPassCpu = t.cpu;

    // Second pass: each frame mapped to it and encoded.
    TPlayer player(&scene);
    const int view = player.addView(size);
    const std::string paletteArgs = "video_size=16x16:pix_fmt=bgra:time_base=1/100:pixel_aspect=1/1";
    TFloorGraph use({{"in", bufferArgs(size)}, {"palette", paletteArgs}}, std::string("[in][palette]") + GifPaletteUse + "[out]");
    AVCodecContext* gif = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_GIF));
    gif->width = size.width();
    gif->height = size.height();
    gif->pix_fmt = AV_PIX_FMT_PAL8;
    gif->time_base = AVRational{1, 100};
    {
        TFloorTimer timer(t);
        ok(avcodec_open2(gif, gif->codec, nullptr), "gif");
        palette->pts = 0;
        ok(av_buffersrc_add_frame(use.sources[1], palette), "palette in");
        ok(av_buffersrc_add_frame(use.sources[1], nullptr), "palette end");
    }
    auto drain = [&] {
        for (;;) {
            const int code = avcodec_receive_packet(gif, packet);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            ok(code, "gif packet");
            t.bytes += packet->size;
            av_packet_unref(packet);
        }
    };
    auto mapped = [&] {
        for (;;) {
            const int code = av_buffersink_get_frame(use.sink, out);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            ok(code, "paletteuse");
            ok(avcodec_send_frame(gif, out), "gif frame");
            av_frame_unref(out);
            drain();
        }
    };
    for (qint64 i = 0; i < frames; ++i) {
        compose(player, view, i);
        TFloorTimer timer(t);
        ok(av_buffersrc_add_frame_flags(use.sources[0], in, AV_BUFFERSRC_FLAG_PUSH), "paletteuse in");
        mapped();
    }
    {
        TFloorTimer timer(t);
        ok(av_buffersrc_add_frame(use.sources[0], nullptr), "paletteuse end");
        mapped();
        ok(avcodec_send_frame(gif, nullptr), "gif end");
        drain();
    }
    avcodec_free_context(&gif);
    av_frame_free(&palette);
    av_packet_free(&packet);
    av_frame_free(&out);
    av_frame_free(&in);
    return t;
}

// The export and its floor one after the other, each repetition a pair.
void BM_GifFloor_1280x720(benchmark::State& state)
{
    const QSize size(1280, 720);
    TCharactorList& scene = demo();
    TVideoSettings settings;
    settings.size = size;
    settings.seconds = double(state.range(0));
    settings.fps = 10;
    const qint64 frames = std::llround(settings.seconds * settings.fps);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("clip.gif"));
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = cpuSeconds();
        exportVideo(scene, out, settings);
        const double cpu = cpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const GifFloorTimes floor = gifFloor(scene, size, frames, settings.fps);
        state.counters["export_wall_s"] = wall;
        state.counters["export_cpu_s"] = cpu;
        state.counters["export_MB"] = double(QFile(out).size()) / (1024 * 1024);
        state.counters["floor_wall_s"] = floor.wall;
        state.counters["floor_cpu_s"] = floor.cpu;
        state.counters["floor_pass1_cpu_s"] = floor.firstPassCpu;
        // The export makes its palette from samples: against the floor's second pass alone too.
        state.counters["ratio_cpu_pass2"] = cpu / (floor.cpu - floor.firstPassCpu);
        state.counters["ratio_wall_pass2"] = wall / (floor.wall - floor.firstPassWall);
        state.counters["floor_MB"] = double(floor.bytes) / (1024 * 1024);
        state.counters["ratio_wall"] = wall / floor.wall;
        state.counters["ratio_cpu"] = cpu / floor.cpu;
    }
}
BENCHMARK(BM_GifFloor_1280x720)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_Mp4_1920x1080(benchmark::State& state) { exportClip(state, "mp4", QSize(1920, 1080)); }
BENCHMARK(BM_Mp4_1920x1080)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the demo's metafile and icon pictures draw with QPainter
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    deleteFolderFiles(getWorkPath());
    return 0;
}
