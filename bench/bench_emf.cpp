// Rendering metafiles: each file the tests carry, and one of more than a megabyte of records
// made by repeating the LibreOffice drawing's records. Counters give the time per record.
#include "Cpicturereaders.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

namespace {

// Any fixture that cannot be opened ends the whole run, so no benchmark times an empty metafile.
QByteArray readFixture(const char* name)
{
    QFile f(QStringLiteral(TOVA_FIXTURES "/emf/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    return f.readAll();
}

// Walks the records by the size each one keeps four bytes into itself and counts them. A size
// under 8 ends the walk, since the offset would not move past the record's own type and size.
int countRecords(const QByteArray& bytes)
{
    int n = 0;
    for (qsizetype off = 0; off + 8 <= bytes.size(); ++n) {
        quint32 size;
        std::memcpy(&size, bytes.constData() + off + 4, 4);
        if (size < 8)
            break;
        off += size;
    }
    return n;
}

// The drawing records of a file (everything between the header and EOF), copies times over.
QByteArray repeated(const QByteArray& file, int copies)
{
    quint32 headerSize;
    std::memcpy(&headerSize, file.constData() + 4, 4);
    // The header's own size says where the drawing records begin; the last 20 bytes, kept as the
    // end, are left out of the body.
    const QByteArray body = file.mid(headerSize, file.size() - headerSize - 20);
    QByteArray out = file.left(headerSize);
    for (int i = 0; i < copies; ++i)
        out += body;
    out += file.right(20);
    return out;
}

void render(benchmark::State& state, const QByteArray& bytes)
{
    const int records = countRecords(bytes);
    for (auto _ : state) {
        const QImage image = tova::renderEmf(bytes, QStringLiteral("bench.emf"), 64LL * 1000 * 1000);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["records"] = records;
    state.counters["bytes"] = double(bytes.size());
    // A rate inverted gives time per unit, so this is the benchmark's time divided by every record
    // it drew. For example, 10 iterations of 1,000 records in 0.5 s gives 50 µs per record.
    state.counters["per_record"] = benchmark::Counter(double(records) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderFixture(benchmark::State& state, const char* name) { render(state, readFixture(name)); }

void BM_RenderLarge(benchmark::State& state)
{
    const QByteArray bytes = repeated(readFixture("emf_lo_scene.emf"), 10);
    // Ten copies of the drawing's records must come to at least a megabyte, or this case would not
    // measure what it claims to.
    if (bytes.size() < 1024 * 1024)
        std::abort();
    render(state, bytes);
}

} // namespace

BENCHMARK_CAPTURE(BM_RenderFixture, inkscape_character, "emf_inkscape_character.emf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderFixture, inkscape_scene, "emf_inkscape_scene.emf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderFixture, libemf_gdi, "emf_libemf_gdi.emf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderFixture, lo_scene, "emf_lo_scene.emf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderFixture, pstoedit_fixedheader, "emf_pstoedit_fixedheader.emf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderFixture, pstoedit_broken_header, "emf_pstoedit.emf")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderLarge)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The last argument 0 keeps a platform the caller has set already.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv); // text needs fonts, fonts need the GUI application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
