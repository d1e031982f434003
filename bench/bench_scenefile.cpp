// The scene file: save and load of a scene of 20 characters with 10 pictures each (about 50 MB
// embedded), each against its floor in the same run: reading the file as cat does (read() into
// one small buffer), with a warm and a cold page cache, reading it into fresh memory of its own
// (holding it), and a plain copy of the same bytes; and a
// 600-point track written and read through the typed stream.
// --write-scene=PATH writes the 50 MB scene to PATH and ends (bench_resave.sh times the maker's
// --resave of it).
#include "Cfilemanage.h"
#include "Clargeimage.h"
#include "Ctvfilestream.h"
#include "Cworkfolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tova;

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tova-bench-XXXXXX"));
    return dir;
}

QString sceneFile() { return folder().filePath(QStringLiteral("big.sdt")); }

// 20 characters of 10 pictures each, every picture a 24-bit bitmap of noise of about 250 KB.
TCharactorList& bigScene()
{
    static std::unique_ptr<TCharactorList> scene = [] {
        auto s = std::make_unique<TCharactorList>();
        QRandomGenerator rng(7);
        QStringList pictures;
        for (int i = 0; i < 10; ++i) {
            QImage image(290, 290, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                rng.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.width());
            const QString p = folder().filePath(QStringLiteral("pic%1.bmp").arg(i));
            image.save(p, "BMP");
            pictures << p;
        }
        for (int c = 0; c < 20; ++c) {
            TCharactor* ch = s->addCharactor();
            for (int j = 0; j < 10; ++j)
                ch->setGraphicFile(j, pictures[j]);
            for (int t = 0; t < 600; ++t)
                ch->setMove(t, t / 600.0, 0.5);
        }
        saveSceneFile(sceneFile(), *s);
        return s;
    }();
    return *scene;
}

void plainCopy(const QString& from, const QString& to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    std::vector<char> buf(256 * 1024);
    qint64 n;
    while ((n = in.read(buf.data(), qint64(buf.size()))) > 0)
        out.write(buf.data(), n);
}

void BM_PlainCopy(benchmark::State& state)
{
    bigScene();
    for (auto _ : state)
        plainCopy(sceneFile(), folder().filePath(QStringLiteral("copy.sdt")));
    state.SetBytesProcessed(state.iterations() * QFile(sceneFile()).size());
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Drops the file's pages from the page cache (clean pages go without privileges).
void dropCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        std::abort();
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The floor of opening: what cat does, read() into one 128 KB buffer and nothing else.
void readAsCat(const QString& path)
{
    static char buf[128 * 1024];
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        std::abort();
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        benchmark::DoNotOptimize(buf[0]);
    ::close(fd);
}

void BM_ReadFile(benchmark::State& state)
{
    bigScene();
    for (auto _ : state)
        readAsCat(sceneFile());
    state.SetBytesProcessed(state.iterations() * QFile(sceneFile()).size());
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ReadFileCold(benchmark::State& state)
{
    bigScene();
    for (auto _ : state) {
        state.PauseTiming();
        dropCache(sceneFile());
        state.ResumeTiming();
        readAsCat(sceneFile());
    }
    state.SetBytesProcessed(state.iterations() * QFile(sceneFile()).size());
}
BENCHMARK(BM_ReadFileCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A second floor for opening: reading the file as cat does and writing as many bytes as the
// scene's decoded pictures hold into fresh memory, as decoding must (fresh pages are zeroed by
// the system before they are written, as for the pictures).
void BM_ReadAndFill(benchmark::State& state)
{
    const size_t bytes = size_t(scenePixels(bigScene())) * 4;
    for (auto _ : state) {
        readAsCat(sceneFile());
        std::shared_ptr<char> fresh = newLargeBytes(bytes); // huge pages, as the pictures get
        std::memset(fresh.get(), 0x5A, bytes);
        benchmark::DoNotOptimize(fresh.get());
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFile(sceneFile()).size());
}
BENCHMARK(BM_ReadAndFill)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The floor of holding the file: reading it as one piece into fresh memory of its size, huge
// pages as the scene's bytes get. What cat leaves out is the system zeroing every fresh page
// before the read fills it, which any program that keeps the file's content pays.
void BM_ReadIntoMemory(benchmark::State& state)
{
    bigScene();
    const qint64 size = QFile(sceneFile()).size();
    for (auto _ : state) {
        std::shared_ptr<char> held = newLargeBytes(size_t(size));
        const int fd = ::open(QFile::encodeName(sceneFile()).constData(), O_RDONLY);
        if (!held || fd < 0)
            std::abort();
        qint64 done = 0;
        ssize_t n;
        while (done < size && (n = ::read(fd, held.get() + done, size_t(size - done))) > 0)
            done += n;
        ::close(fd);
        benchmark::DoNotOptimize(held.get());
        state.PauseTiming();
        held.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ReadIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SaveScene(benchmark::State& state)
{
    const TCharactorList& scene = bigScene();
    for (auto _ : state)
        saveSceneFile(folder().filePath(QStringLiteral("saved.sdt")), scene);
    state.SetBytesProcessed(state.iterations() * QFile(sceneFile()).size());
}
BENCHMARK(BM_SaveScene)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opens the big scene for use, the file's pages dropped from the cache first (untimed) when cold.
// Opening, not closing: the scene is freed untimed (as a program frees it much later).
void loadBigScene(benchmark::State& state, TSceneUse use, bool cold)
{
    bigScene();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropCache(sceneFile());
            state.ResumeTiming();
        }
        auto scene = std::make_unique<TCharactorList>();
        loadSceneFile(sceneFile(), *scene, use);
        if (scene->getCount() != 20)
            std::abort();
        state.PauseTiming();
        scene.reset();
        deleteFolderFiles(getWorkPath());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFile(sceneFile()).size());
}

// The whole load as the maker sees it: the bytes kept for saving, every picture checked; plain
// bitmaps are decoded when first drawn, the rest now.
void BM_LoadScene(benchmark::State& state) { loadBigScene(state, TSceneUse::Edit, false); }
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
void BM_LoadSceneCold(benchmark::State& state) { loadBigScene(state, TSceneUse::Edit, true); }
BENCHMARK(BM_LoadSceneCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// The saver's load: the same pictures decoded, nothing kept for saving.
void BM_LoadScenePlay(benchmark::State& state) { loadBigScene(state, TSceneUse::Play, false); }
BENCHMARK(BM_LoadScenePlay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// The load of --resave: the bytes kept, every picture checked as for the maker, the pixels of those
// decoded dropped.
void BM_LoadSceneResave(benchmark::State& state) { loadBigScene(state, TSceneUse::Resave, false); }
BENCHMARK(BM_LoadSceneResave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A scene of 1,000 small pictures (100 characters of 10): every picture is extracted into the
// work folder under the same desired name and copied once more by its character, so the cost of
// choosing fresh names shows.
QString thousandPictureScene()
{
    static const QString file = [] {
        TCharactorList s;
        QStringList pictures;
        for (int i = 0; i < 10; ++i) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 36, 200, 200));
            const QString p = folder().filePath(QStringLiteral("small%1.bmp").arg(i));
            image.save(p, "BMP");
            pictures << p;
        }
        for (int c = 0; c < 100; ++c) {
            TCharactor* ch = s.addCharactor();
            for (int j = 0; j < 10; ++j)
                ch->setGraphicFile(j, pictures[j]);
        }
        const QString path = folder().filePath(QStringLiteral("thousand.sdt"));
        saveSceneFile(path, s);
        deleteFolderFiles(getWorkPath());
        return path;
    }();
    return file;
}

void BM_Load1000Pictures(benchmark::State& state)
{
    const QString file = thousandPictureScene();
    for (auto _ : state) {
        TCharactorList scene;
        loadSceneFile(file, scene);
        if (scene.getCount() != 100)
            std::abort();
        state.PauseTiming();
        state.counters["files"] = double(QDir(getWorkPath()).entryList(QDir::Files).size());
        deleteFolderFiles(getWorkPath());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Load1000Pictures)->Unit(benchmark::kMillisecond)->UseRealTime();

void writeTrack(TTVFileStream& s)
{
    s.writeByte(0xFF);
    s.writeByte(0x02);
    s.writeLongInt(0);
    const qint32 m = s.getWritedByte();
    s.writeDelta(600);
    for (int t = 0; t < 600; ++t) {
        s.writeDouble(t / 600.0);
        s.writeDouble(0.5);
    }
    s.writeBackLenLong(s.getWritedByte() - m);
}

// One stream, rewritten from its start each time: the typed operations, not file creation.
void BM_WriteTrack600(benchmark::State& state)
{
    TTVFileStream s(folder().filePath(QStringLiteral("track.bin")), TTVFileStream::fmCreate);
    for (auto _ : state) {
        s.init();
        writeTrack(s);
        s.flush();
    }
}
BENCHMARK(BM_WriteTrack600)->Unit(benchmark::kMicrosecond);

void BM_ReadTrack600(benchmark::State& state)
{
    const QString p = folder().filePath(QStringLiteral("track.bin"));
    {
        TTVFileStream s(p, TTVFileStream::fmCreate);
        writeTrack(s);
    }
    TTVFileStream s(p, TTVFileStream::fmOpenRead);
    for (auto _ : state) {
        s.init();
        s.readByte();
        s.readByte();
        s.readLongInt();
        const qint32 n = s.readDelta();
        double sum = 0;
        for (qint32 i = 0; i < 2 * n; ++i)
            sum += s.readDouble();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadTrack600)->Unit(benchmark::kMicrosecond);

// Prints each scene benchmark as a ratio to the plain copy of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) {
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
                cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Opening against reading the file: CPU and wall with a warm cache, wall with a cold one.
        auto ratio = [this](const char* what, const char* floor, const std::map<std::string, double>& t, const char* unit) {
            const auto a = t.find(what);
            const auto b = t.find(floor);
            if (a != t.end() && b != t.end())
                std::printf("%s: %.2f x %s %s (%.1f ms / %.1f ms)\n", what, a->second / b->second, floor, unit, a->second,
                            b->second);
        };
        for (const char* floor : {"BM_ReadFile", "BM_ReadIntoMemory", "BM_ReadAndFill"})
            for (const char* load : {"BM_LoadScene", "BM_LoadScenePlay", "BM_LoadSceneResave"}) {
                ratio(load, floor, cpu, "CPU");
                ratio(load, floor, times, "wall");
            }
        ratio("BM_LoadSceneCold", "BM_ReadFileCold", cpu, "CPU");
        ratio("BM_LoadSceneCold", "BM_ReadFileCold", times, "wall");
        const auto copy = times.find("BM_PlainCopy");
        if (copy == times.end())
            return;
        for (const char* name : {"BM_SaveScene", "BM_LoadScene"}) {
            const auto it = times.find(name);
            if (it != times.end())
                std::printf("%s: %.2f x plain copy (%.1f ms / %.1f ms)\n", name, it->second / copy->second, it->second,
                            copy->second);
        }
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpu;
};

} // namespace

int main(int argc, char** argv)
{
    // A work folder of the benchmark's own, never the user's.
    const QByteArray base = QFile::encodeName(folder().path());
    QDir(folder().path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(folder().path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").constData(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").constData(), 1);

    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--write-scene=", 14) == 0) {
            bigScene();
            deleteFolderFiles(getWorkPath());
            return QFile::copy(sceneFile(), QString::fromLocal8Bit(argv[i] + 14)) ? 0 : 1;
        }

    benchmark::Initialize(&argc, argv);
    // Made before any timing: the first iteration of a benchmark must not pay for it.
    bigScene();
    deleteFolderFiles(getWorkPath());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    deleteFolderFiles(getWorkPath());
    return 0;
}
