// The maker: opening the character editor on a large scene, building a distribution, and the
// short name in a crowded folder.
#include "Ccharactorlist.h"
#include "Cdistribution.h"
#include "Cmakegraph.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace tova;

namespace {

// Aborts the whole run if the file cannot be opened, so no benchmark times a missing file; the
// contents are size bytes of 'x', and size 0 leaves an empty file.
void writeFile(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    f.write(QByteArray(int(size), 'x'));
}

// 20 characters of 10 pictures each: 200 boxes and 21 groups.
void BM_EditorOpen(benchmark::State& state)
{
    // The scene is built once, outside the timed loop, so only the form's construction and
    // setCharactorList are measured.
    TCharactorList scene;
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::green);
    for (int c = 0; c < state.range(0); ++c) {
        TCharactor* chara = scene.addCharactor();
        for (int s = 0; s < 10; ++s)
            chara->setGraphic(s, std::make_unique<TPicture>(TPictureKind::Bitmap, image));
    }
    // Each iteration makes a fresh form, so no state carries over from the last open.
    for (auto _ : state) {
        TMakeGraphForm form;
        form.setCharactorList(scene);
        benchmark::DoNotOptimize(form.groups().size());
    }
}
BENCHMARK(BM_EditorOpen)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

// A 4 MB scene file and a 2 MB runtime.
void BM_MakeDistribution(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString scene = dir.path() + "/happycats.sdt";
    // 4 << 20 is 4,194,304 bytes, and 2 << 20 below is 2,097,152.
    writeFile(scene, 4 << 20);
    writeFile(dir.path() + "/Tova.scr", 2 << 20);
    // The variable is set before the loop and cleared after it, so later benchmarks do not see it.
    qputenv("TOVA_RUNTIME", QFile::encodeName(dir.path() + "/Tova.scr"));
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeDistributionFile(scene, distributionFolder(scene)));
    qunsetenv("TOVA_RUNTIME");
}
BENCHMARK(BM_MakeDistribution)->Unit(benchmark::kMillisecond);

void BM_ShortNameCrowdedFolder(benchmark::State& state)
{
    QTemporaryDir dir;
    for (int i = 0; i < state.range(0); ++i)
        writeFile(dir.path() + QStringLiteral("/happyscene%1.sdt").arg(i), 0);
    // With Arg(500) this is happyscene499.sdt, the last of the files written above.
    const QString last = dir.path() + QStringLiteral("/happyscene%1.sdt").arg(state.range(0) - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(shortSceneName(last));
}
BENCHMARK(BM_ShortNameCrowdedFolder)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed so that it runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
