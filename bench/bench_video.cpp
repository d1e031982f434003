// Video export of the demo scene: wall time against the clip's length (the goal: a 60-second
// 1280x720 MP4 in under 30 s on the 2-core build machine) and the peak memory of the process
// during each export, which must not grow with the clip's length.
#include "Cfilemanage.h"
#include "Cvideoexport.h"
#include "Cworkfolder.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>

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
