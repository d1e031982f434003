// CPU time the MIDI player needs to synthesize music, against the music's own length.
#include "Cmidiplayer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <ctime>

namespace {

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Renders state.range(0) seconds of the densest fixture (16 channels); the counter "cpu_per_music_s"
// is CPU seconds per second of music: below 1 means faster than real time. Zero seconds measures
// the set-up alone (SoundFont load, file check).
void BM_SynthesizeDense(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString midi = QStringLiteral(TOVA_FIXTURES "/midi/midi_dense_16ch.mid");
    const QString wav = dir.filePath(QStringLiteral("out.wav"));
    const double seconds = double(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        tova::TMidiPlayer::renderToWav(midi, wav, seconds);
        cpu += processCpuSeconds() - start;
    }
    if (seconds > 0)
        state.counters["cpu_per_music_s"] = cpu / double(state.iterations()) / seconds;
}
BENCHMARK(BM_SynthesizeDense)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
