// The runtime's speed: one tick at 1920 x 1080 with 20 characters of 128 x 128 against one
// full-frame memory copy; the composer with 20 to 1,000 characters of 128 x 128 and 20 of 512 x 512
// and 1024 x 1024 moving, at ten frames a second and smoothly, each against its floor (the
// changed area restored and every picture meeting it drawn clipped to it, nothing else), the
// ratios printed at the end; and start to first frame for 10 characters of 10 JPEG pictures on a
// 1920 x 1080 JPEG background against decoding those JPEG files with libjpeg alone.
// `bench_runtime --write-scene FILE [--music | --standing] [--count N] [--size PIXELS]` writes the
// scene for the CPU scripts: N characters (20) of one PIXELS x PIXELS picture each (128).
// `bench_runtime --write-start-scene FILE empty|one|jpeg` writes the scenes of bench_start.sh.
// `bench_runtime --smooth 0|1` and `--grow 0|1` set the general runtime's smooth motion and
// "characters grow with the screen".
#include "Cfilemanage.h"
#include "Cplayback.h"
#include "Crasterop.h"
#include "Cregmanage.h"
#include "Csaversession.h"
#include "sessionview.h"
#include "Cworkfolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegion>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tova;
using tovatest::setupWithView;
using tovatest::smoothFrame;
using tovatest::tick;

namespace {

const QSize FullHd(1920, 1080);

// A picture with an outline colour (white corners) around a coloured disc, so the mask matters.
QImage discPicture(int size, int seed)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBrush(QColor::fromHsv((seed * 37) % 360, 200, 220));
    p.setPen(Qt::black);
    p.drawEllipse(2, 2, size - 4, size - 4);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(seed));
    return image;
}

// A noisy photograph-like picture, so JPEG decoding does real work.
QImage noisyPicture(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 3 + seed * 17) & 255, (y * 5 + x) & 255, ((x ^ y) + seed) & 255);
    }
    return image;
}

void moveInCircle(TCharactor* c, int i, int count)
{
    for (int t = 0; t < TCharactor::TrackLength; ++t) {
        const double a = t / 40.0 + i * 6.283 / count;
        c->setMove(t, 0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a));
    }
}

void buildCharactors(TCharactorList& scene, const QString& dir, bool standing = false, int count = 20, int size = 128)
{
    scene.getSetting().setBackType(TSetting::BackColorFill);
    scene.getSetting().setBackColor(0x00402010);
    for (int i = 0; i < count; ++i) {
        TCharactor* c = scene.addCharactor();
        const QString file = QDir(dir).filePath(QStringLiteral("c%1.bmp").arg(i));
        discPicture(size, i).save(file, "BMP");
        c->setGraphicFile(0, file);
        moveInCircle(c, i, count);
        if (standing)
            for (int t = 1; t < TCharactor::TrackLength; ++t)
                c->setMove(t, c->getMove(0)->x, c->getMove(0)->y);
    }
}

void BM_FullFrameCopy(benchmark::State& state)
{
    QImage src(FullHd, QImage::Format_RGB32);
    src.fill(Qt::gray);
    QImage dst(FullHd, QImage::Format_RGB32);
    for (auto _ : state) {
        std::memcpy(dst.bits(), src.constBits(), size_t(src.sizeInBytes()));
        benchmark::DoNotOptimize(dst.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullFrameCopy)->Unit(benchmark::kMicrosecond);

// smallPages: composed into memory of ordinary 4 KB pages, as the saver's frame in an X
// server's shared memory is (the composer's own frame has huge pages where the system gives them).
void tickTwentyCharactors(benchmark::State& state, bool smallPages)
{
    QTemporaryDir dir;
    TCharactorList scene;
    buildCharactors(scene, dir.path());
    TPlayback playback(scene);
    playback.setup(FullHd);
    if (smallPages)
        playback.composeInto(QImage(FullHd, QImage::Format_RGB32));
    for (auto _ : state)
        benchmark::DoNotOptimize(playback.tick().constBits());
    deleteFolderFiles(getWorkPath());
}
void BM_Tick20Charactors(benchmark::State& state)
{
    tickTwentyCharactors(state, false);
}
BENCHMARK(BM_Tick20Charactors)->Unit(benchmark::kMicrosecond);
void BM_Tick20CharactorsInSmallPages(benchmark::State& state)
{
    tickTwentyCharactors(state, true);
}
BENCHMARK(BM_Tick20CharactorsInSmallPages)->Unit(benchmark::kMicrosecond);

// count characters of side x side moving round the middle like the saver's scene, for the
// composer against its floor. A cycle of CycleFrames frames, sub frames a tick (1: ten frames a
// second; 6: sixty), picture step 0; after the last frame the first comes again (one jump).
constexpr int CycleFrames = 24;

struct MovingScene {
    int count = 0;
    int side = 0;
    int sub = 0;
    TCharactorList scene;
    quint32 backPixel = 0;
    // The floor's work, frame by frame: the changed area as disjoint rectangles, restored; then
    // every picture meeting a rectangle, drawn clipped to it over the frame.
    struct Draw {
        const QImage* picture;
        QPoint at;
        std::optional<quint32> key;
        bool blended;
        QRect clip;
    };
    std::vector<std::vector<QRect>> restores;
    std::vector<std::vector<Draw>> draws;
    double restoredPixels = 0;
    double drawnPixels = 0;
};

std::pair<int, double> cycleMoment(int k, int sub)
{
    return {k / sub, double(k % sub) / sub};
}

MovingScene& movingScene(int count, int side, int sub)
{
    // One scene at a time: the largest hold hundreds of megabytes of pictures and plans.
    static std::unique_ptr<MovingScene> s;
    if (s && s->count == count && s->side == side && s->sub == sub)
        return *s;
    s.reset();
    s = std::make_unique<MovingScene>();
    s->count = count;
    s->side = side;
    s->sub = sub;
    s->scene.getSetting().setBackType(TSetting::BackColorFill);
    s->scene.getSetting().setBackColor(0x00402010);
    s->backPixel = colorRefToRgb(0x00402010);
    for (int i = 0; i < count; ++i) {
        TCharactor* c = s->scene.addCharactor();
        c->setGraphic(0, std::make_unique<TPicture>(TPictureKind::Bitmap, discPicture(side, i)));
        moveInCircle(c, i, count);
    }
    // Where each picture lies in each frame of the cycle.
    const int loop = TPlayback::loopTicks(s->scene.getLoopTime());
    std::vector<std::vector<QRect>> placed(CycleFrames);
    std::vector<std::vector<QPoint>> corner(CycleFrames);
    for (int k = 0; k < CycleFrames; ++k) {
        const auto [t, f] = cycleMoment(k, sub);
        for (int i = 0; i < count; ++i) {
            const TCharactor& c = *s->scene.getCharactor(i);
            const QSize size(side, side);
            const auto at = placement(FullHd, *moveBetween(c, t, f, loop), size);
            corner[size_t(k)].push_back(*at);
            placed[size_t(k)].push_back(QRect(*at, size) & QRect(QPoint(0, 0), FullHd));
        }
    }
    s->restores.resize(CycleFrames);
    s->draws.resize(CycleFrames);
    for (int k = 0; k < CycleFrames; ++k) {
        const auto& was = placed[size_t((k + CycleFrames - 1) % CycleFrames)];
        const auto& now = placed[size_t(k)];
        QRegion changed;
        for (int i = 0; i < count; ++i)
            if (corner[size_t(k)][size_t(i)] != corner[size_t((k + CycleFrames - 1) % CycleFrames)][size_t(i)]) {
                changed += was[size_t(i)];
                changed += now[size_t(i)];
            }
        for (const QRect& r : changed) {
            s->restores[size_t(k)].push_back(r);
            s->restoredPixels += double(r.width()) * r.height();
            for (int i = 0; i < count; ++i) {
                const QRect clip = now[size_t(i)] & r;
                if (clip.isEmpty())
                    continue;
                const TCharactor& c = *s->scene.getCharactor(i);
                const TPicture& p = *c.getGraphic(0);
                s->draws[size_t(k)].push_back({p.blended() ? &p.image() : &p.bitmap(), corner[size_t(k)][size_t(i)],
                                               c.getOutlineKey(0), p.blended(), clip});
                s->drawnPixels += double(clip.width()) * clip.height();
            }
        }
    }
    s->restoredPixels /= CycleFrames;
    s->drawnPixels /= CycleFrames;
    return *s;
}

void BM_ComposeMoving(benchmark::State& state)
{
    MovingScene& s = movingScene(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    TPlayback playback(s.scene);
    playback.setup(FullHd);
    // Ordinary pages, as the floor's frame and the X server's shared segment have.
    playback.composeInto(QImage(FullHd, QImage::Format_RGB32));
    int k = CycleFrames - 1;
    playback.composeBetween(cycleMoment(k, s.sub).first, cycleMoment(k, s.sub).second, 0);
    double reported = 0;
    for (auto _ : state) {
        k = (k + 1) % CycleFrames;
        const auto [t, f] = cycleMoment(k, s.sub);
        benchmark::DoNotOptimize(playback.composeBetween(t, f, 0).constBits());
        for (const QRect& r : playback.dirtyRects())
            reported += double(r.width()) * r.height();
    }
    state.counters["reported_px"] = reported / double(state.iterations());
}

void BM_ComposeFloor(benchmark::State& state)
{
    MovingScene& s = movingScene(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    QImage frame(FullHd, QImage::Format_RGB32);
    frame.fill(s.backPixel);
    int k = 0;
    for (auto _ : state) {
        for (const QRect& r : s.restores[size_t(k)])
            fillRect(frame, r, s.backPixel);
        for (const MovingScene::Draw& d : s.draws[size_t(k)]) {
            if (d.blended)
                drawBlended(frame, d.at.x(), d.at.y(), *d.picture, TBelow{}, d.clip);
            else if (d.key)
                drawOutlined(frame, d.at.x(), d.at.y(), *d.picture, *d.key, TBelow{}, d.clip);
            else
                bitBlt(frame, d.at.x(), d.at.y(), *d.picture, TRasterOp::SrcCopy, d.clip);
        }
        benchmark::DoNotOptimize(frame.constBits());
        benchmark::ClobberMemory();
        k = (k + 1) % CycleFrames;
    }
    state.counters["restored_px"] = s.restoredPixels;
    state.counters["drawn_px"] = s.drawnPixels;
    size_t calls = 0;
    for (const auto& d : s.draws)
        calls += d.size();
    state.counters["draw_calls"] = double(calls) / CycleFrames;
}

// count, side, frames a tick: each composer case followed by its floor on the same scene.
void composeCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"n", "side", "sub"});
}
#define TOVA_COMPOSE_CASE(n, side, sub)                                                              \
    BENCHMARK(BM_ComposeMoving)->Apply(composeCases)->Args({n, side, sub})->Unit(benchmark::kMicrosecond); \
    BENCHMARK(BM_ComposeFloor)->Apply(composeCases)->Args({n, side, sub})->Unit(benchmark::kMicrosecond);
TOVA_COMPOSE_CASE(20, 128, 1)
TOVA_COMPOSE_CASE(100, 128, 1)
TOVA_COMPOSE_CASE(256, 128, 1)
TOVA_COMPOSE_CASE(1000, 128, 1)
TOVA_COMPOSE_CASE(20, 512, 1)
TOVA_COMPOSE_CASE(20, 1024, 1)
TOVA_COMPOSE_CASE(20, 128, 6)
TOVA_COMPOSE_CASE(100, 128, 6)
TOVA_COMPOSE_CASE(256, 128, 6)
TOVA_COMPOSE_CASE(1000, 128, 6)
TOVA_COMPOSE_CASE(20, 512, 6)
TOVA_COMPOSE_CASE(20, 1024, 6)

// Prints the runs as usual, then each composer case beside its floor (medians where repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            const std::string name = r.run_name.str();
            if (name.rfind("BM_Compose", 0) != 0 || name.find('/') == std::string::npos)
                continue;
            const std::string key = name.substr(name.find('/'));
            auto& slot = name.rfind("BM_ComposeMoving", 0) == 0 ? m_compose[key] : m_floor[key];
            if (r.run_type == Run::RT_Aggregate || slot == 0)
                slot = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        if (m_compose.empty())
            return;
        std::printf("\n%-28s %14s %14s %8s\n", "case (CPU per frame)", "composer", "floor", "ratio");
        for (const auto& [key, c] : m_compose) {
            const auto f = m_floor.find(key);
            if (f == m_floor.end() || f->second <= 0)
                continue;
            std::printf("%-28s %11.1f us %11.1f us %7.2fx\n", key.c_str(), c, f->second, c / f->second);
        }
    }

private:
    std::map<std::string, double> m_compose;
    std::map<std::string, double> m_floor;
};

struct JpegScene {
    QTemporaryDir dir;
    QString sceneFile;
    std::vector<QByteArray> jpegs; // every JPEG of the scene, as stored
};

JpegScene& jpegScene()
{
    static JpegScene s;
    if (!s.sceneFile.isEmpty())
        return s;
    TCharactorList scene;
    const QString back = s.dir.filePath("back.jpg");
    noisyPicture(FullHd, 1).save(back, "JPG", 85);
    scene.getSetting().setBackType(TSetting::BackStretch);
    scene.getSetting().setBackFile(back);
    for (int i = 0; i < 10; ++i) {
        TCharactor* c = scene.addCharactor();
        for (int k = 0; k < 10; ++k) {
            const QString file = s.dir.filePath(QStringLiteral("c%1_%2.jpg").arg(i).arg(k));
            noisyPicture(QSize(128, 128), i * 10 + k).save(file, "JPG", 85);
            c->setGraphicFile(k, file);
        }
        moveInCircle(c, i, 10);
    }
    s.sceneFile = s.dir.filePath("jpeg.sdt");
    saveSceneFile(s.sceneFile, scene);
    for (const QString& name : QDir(s.dir.path()).entryList({"*.jpg"})) {
        QFile f(s.dir.filePath(name));
        f.open(QIODevice::ReadOnly);
        s.jpegs.push_back(f.readAll());
    }
    deleteFolderFiles(getWorkPath());
    return s;
}

void BM_StartToFirstFrame(benchmark::State& state)
{
    JpegScene& s = jpegScene();
    for (auto _ : state) {
        TSaverSession session(QStringLiteral("bench"));
        if (!setupWithView(session, FullHd, {}, false, s.sceneFile))
            state.SkipWithError("scene did not load");
        benchmark::DoNotOptimize(tick(session).constBits());
    }
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond);

// The scenes of bench_start.sh, each showing StartColour at the top-left corner in its first
// frame: "empty" (no character), "one" (one picture of 128 x 128 in the middle) and "jpeg" (the
// 100 JPEG pictures of 128 x 128 on a stretched 1920 x 1080 JPEG background, whose top-left
// corner is a block of that colour).
const QRgb StartColour = qRgb(0x20, 0x40, 0x80);
bool writeStartScene(const QString& file, const QString& kind)
{
    QTemporaryDir dir;
    TCharactorList scene;
    TSetting& setting = scene.getSetting();
    const quint32 colorRef = quint32(qRed(StartColour)) | quint32(qGreen(StartColour)) << 8 | quint32(qBlue(StartColour)) << 16;
    setting.setBackType(TSetting::BackColorFill);
    setting.setBackColor(colorRef);
    if (kind == QLatin1String("one")) {
        TCharactor* c = scene.addCharactor();
        const QString picture = QDir(dir.path()).filePath(QStringLiteral("c.bmp"));
        discPicture(128, 1).save(picture, "BMP");
        c->setGraphicFile(0, picture);
        for (int t = 0; t < TCharactor::TrackLength; ++t)
            c->setMove(t, 0.5, 0.5);
    } else if (kind == QLatin1String("jpeg")) {
        QImage back = noisyPicture(FullHd, 1);
        QPainter(&back).fillRect(0, 0, 64, 64, QColor(StartColour));
        const QString backFile = QDir(dir.path()).filePath(QStringLiteral("back.jpg"));
        back.save(backFile, "JPG", 85);
        setting.setBackType(TSetting::BackStretch);
        setting.setBackFile(backFile);
        for (int i = 0; i < 10; ++i) {
            TCharactor* c = scene.addCharactor();
            for (int k = 0; k < 10; ++k) {
                const QString picture = QDir(dir.path()).filePath(QStringLiteral("c%1_%2.jpg").arg(i).arg(k));
                noisyPicture(QSize(128, 128), i * 10 + k).save(picture, "JPG", 85);
                c->setGraphicFile(k, picture);
            }
            moveInCircle(c, i, 10);
        }
    } else if (kind != QLatin1String("empty")) {
        return false;
    }
    saveSceneFile(file, scene);
    deleteFolderFiles(getWorkPath());
    return true;
}

long statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// Peak memory of set-up and ten ticks, in a process of its own (this program started with
// --peak-memory SCENE) so that nothing of earlier runs is counted: the growth of the peak
// resident size over the size before set-up, against the decoded pictures (100 of 128 x 128 and
// the 1920 x 1080 background) plus two frames.
long peakMemoryGrowthKb(const QString& sceneFile)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // the peak restarts from the current size
    clear.close();
    const long before = statusKb("VmRSS:");
    TSaverSession session(QStringLiteral("bench"));
    if (!setupWithView(session, FullHd, {}, false, sceneFile))
        return -1;
    for (int i = 0; i < 10; ++i)
        benchmark::DoNotOptimize(tick(session).constBits());
    return statusKb("VmHWM:") - before;
}

QString g_self;

void BM_PeakMemory(benchmark::State& state)
{
    JpegScene& s = jpegScene();
    const double pictures = 100.0 * 128 * 128 * 4 + 1920.0 * 1080 * 4;
    const double frames = 2.0 * 1920 * 1080 * 4;
    for (auto _ : state) {
        QProcess child;
        child.start(g_self, {QStringLiteral("--peak-memory"), s.sceneFile});
        child.waitForFinished(120000);
        const long growth = child.readAllStandardOutput().trimmed().toLong();
        if (growth <= 0)
            state.SkipWithError("no figure from the child");
        state.counters["peak_MB"] = double(growth) / 1024.0;
        state.counters["ratio"] = double(growth) * 1024.0 / (pictures + frames);
    }
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LibjpegDecodeOnly(benchmark::State& state)
{
    JpegScene& s = jpegScene();
    std::vector<unsigned char> row;
    for (auto _ : state) {
        for (const QByteArray& data : s.jpegs) {
            jpeg_decompress_struct cinfo {};
            jpeg_error_mgr jerr {};
            cinfo.err = jpeg_std_error(&jerr);
            jpeg_create_decompress(&cinfo);
            jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
            jpeg_read_header(&cinfo, TRUE);
            jpeg_start_decompress(&cinfo);
            row.resize(size_t(cinfo.output_width) * size_t(cinfo.output_components));
            while (cinfo.output_scanline < cinfo.output_height) {
                unsigned char* r = row.data();
                jpeg_read_scanlines(&cinfo, &r, 1);
            }
            jpeg_finish_decompress(&cinfo);
            jpeg_destroy_decompress(&cinfo);
            benchmark::DoNotOptimize(row.data());
        }
    }
    state.counters["files"] = double(s.jpegs.size());
}
BENCHMARK(BM_LibjpegDecodeOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--write-scene") == 0) {
        QTemporaryDir dir;
        TCharactorList scene;
        bool standing = false;
        bool music = false;
        int count = 20;
        int size = 128;
        for (int i = 3; i < argc; ++i) {
            // --standing: the same characters never move, so a frame changes no pixel and only
            // the frame loop itself is left to measure.
            standing = standing || std::strcmp(argv[i], "--standing") == 0;
            music = music || std::strcmp(argv[i], "--music") == 0;
            if (i + 1 < argc && std::strcmp(argv[i], "--count") == 0)
                count = std::clamp(std::atoi(argv[++i]), 0, 4096);
            else if (i + 1 < argc && std::strcmp(argv[i], "--size") == 0)
                size = std::clamp(std::atoi(argv[++i]), 8, 4096);
        }
        buildCharactors(scene, dir.path(), standing, count, size);
        if (music) {
            scene.getSetting().setUseBGM(true);
            scene.getSetting().setBGMFile(QStringLiteral(TOVA_FIXTURES "/midi/midi_dense_16ch.mid"));
        }
        saveSceneFile(QString::fromLocal8Bit(argv[2]), scene);
        deleteFolderFiles(getWorkPath());
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--write-start-scene") == 0)
        return writeStartScene(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    if (argc >= 3 && std::strcmp(argv[1], "--smooth") == 0) {
        // Smooth motion on (1) or off (0) for the general runtime, as its dialog would set it.
        TData data;
        data.RegManage().writeInteger(QStringLiteral("Tova"), QStringLiteral("smoothMotion"), std::atoi(argv[2]));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--grow") == 0) {
        // Characters grow with the screen (1) or keep the desktop's pixel size (0), as the dialog sets it.
        TData data;
        data.RegManage().writeInteger(QStringLiteral("Tova"), QStringLiteral("growWithScreen"), std::atoi(argv[2]));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--peak-memory") == 0) {
        std::printf("%ld\n", peakMemoryGrowthKb(QString::fromLocal8Bit(argv[2])));
        deleteFolderFiles(getWorkPath());
        return 0;
    }
    g_self = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
