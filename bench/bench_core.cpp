// The scene core's hot paths: the outline mask, drawing a character onto a full-HD frame,
// loading each picture kind, and a whole playback tick, which must allocate nothing.
#include "Ccharactor.h"
#include "Ccharactorlist.h"
#include "Cerrors.h"
#include "Cpicture.h"
#include "Cplayback.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation of the process goes through these, so a tick's allocations can be counted.
namespace {
std::atomic<long long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace tova;

namespace {

// A character-like picture: a white field with a coloured disc, so the mask has work to do.
QImage figure(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBrush(QColor(200, 60, 30));
    p.setPen(Qt::black);
    p.drawEllipse(2, 2, w - 4, h - 4);
    return image;
}

void BM_BuildMask128(benchmark::State& state)
{
    const QImage picture = figure(128, 128);
    for (auto _ : state) {
        QImage mask = TCharactor::buildMask(picture, 1);
        benchmark::DoNotOptimize(mask.constBits());
    }
}
BENCHMARK(BM_BuildMask128);

// One character of picture drawn in the middle of a 1920 x 1080 frame, again and again.
void drawInTheMiddle(benchmark::State& state, std::unique_ptr<TPicture> picture)
{
    TCharactor charactor;
    charactor.setGraphic(0, std::move(picture));
    charactor.setMove(0, 0.5, 0.5);
    QImage frame(1920, 1080, QImage::Format_RGB32);
    frame.fill(Qt::darkBlue);
    for (auto _ : state) {
        drawCharactorAt(frame, charactor, 0, 0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_DrawCharactor1080p(benchmark::State& state)
{
    const int side = int(state.range(0));
    drawInTheMiddle(state, std::make_unique<TPicture>(TPictureKind::Bitmap, figure(side, side)));
}
BENCHMARK(BM_DrawCharactor1080p)->Arg(128)->Arg(512);

// A PNG-like figure with alpha: a transparent field, a soft-edged disc (opaque inside, partly
// transparent at its rim), drawn source-over.
void BM_DrawBlended1080p(benchmark::State& state)
{
    const int side = int(state.range(0));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(200, 60, 30));
        p.setPen(QPen(QColor(0, 0, 0, 128), 6));
        p.drawEllipse(4, 4, side - 8, side - 8);
    }
    drawInTheMiddle(state, std::make_unique<TPicture>(TPictureKind::Png, image));
}
BENCHMARK(BM_DrawBlended1080p)->Arg(128)->Arg(512);

void BM_LoadPicture(benchmark::State& state, const char* file)
{
    const QString path = QStringLiteral(TOVA_FIXTURES "/") + QLatin1String(file);
    try {
        TPicture::loadFromFile(path);
    } catch (const TError& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        auto picture = TPicture::loadFromFile(path);
        benchmark::DoNotOptimize(picture.get());
    }
}
BENCHMARK_CAPTURE(BM_LoadPicture, bmp_24bit_67x45, "bmp/bmp_24bit.bmp");
BENCHMARK_CAPTURE(BM_LoadPicture, bmp_rle8_67x45, "bmp/bmp_8bit_rle8.bmp");
BENCHMARK_CAPTURE(BM_LoadPicture, jpeg_baseline, "jpeg/jpeg_baseline_small.jpg");
BENCHMARK_CAPTURE(BM_LoadPicture, jpeg_progressive, "jpeg/jpeg_progressive_small.jpg");
BENCHMARK_CAPTURE(BM_LoadPicture, ico_multi_5_entries, "ico/ico_multi.ico");
BENCHMARK_CAPTURE(BM_LoadPicture, ico_png256, "ico/ico_png256.ico");
BENCHMARK_CAPTURE(BM_LoadPicture, emf_inkscape_character, "emf/emf_inkscape_character.emf");

// Ten characters of three pictures each over a one-colour background on a full-HD frame; the
// counter "allocs_per_tick" is the number of operator new calls inside tick(), which must be 0.
void BM_PlaybackTick1080p(benchmark::State& state)
{
    TCharactorList scene;
    scene.getSetting().setBackType(TSetting::BackColorFill);
    scene.getSetting().setBackColor(0x00402010);
    for (int c = 0; c < 10; ++c) {
        TCharactor* charactor = scene.addCharactor();
        for (int s = 0; s < 3; ++s)
            charactor->setGraphic(s, std::make_unique<TPicture>(TPictureKind::Bitmap, figure(96 + 16 * s, 96)));
        for (int t = 0; t < TCharactor::TrackLength; ++t)
            charactor->setMove(t, 0.05 + 0.09 * c, double(t) / TCharactor::TrackLength);
    }
    // The counter must see allocations at all, or a zero below would prove nothing.
    const long long probe = g_allocations.load();
    ::operator delete(::operator new(sizeof(int))); // a direct call, which cannot be elided
    if (g_allocations.load() == probe) {
        state.SkipWithError("operator new is not counted");
        return;
    }

    TPlayback playback(scene);
    playback.setup(QSize(1920, 1080));
    playback.tick(); // first frame outside the count

    long long allocations = 0;
    long long ticks = 0;
    for (auto _ : state) {
        const long long before = g_allocations.load(std::memory_order_relaxed);
        const QImage& frame = playback.tick();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++ticks;
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["allocs_per_tick"] = double(allocations) / double(ticks);
    state.counters["allocs_total"] = double(allocations);
}
BENCHMARK(BM_PlaybackTick1080p);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
