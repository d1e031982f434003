// CPU time the MIDI player needs to synthesize music, against the music's own length.
#include "Cmidiplayer.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <ctime>
#include <vector>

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

// The worst song the check lets through: bursts of 2,000 note-ons (the most any tenth of a second
// may hold), one every 20 ticks (0.104 s), for ten seconds, each on its own key and channel so
// that every one takes a voice from another.
QString writeWorstSong(const QString& dir)
{
    QByteArray track;
    for (int burst = 0; burst < 96; ++burst) {
        for (int i = 0; i < 2000; ++i) {
            track += char(i == 0 && burst ? 20 : 0);
            track += char(0x90 | (i % 16));
            track += char(24 + (i * 7 + burst) % 80);
            track += char(100);
        }
    }
    track += QByteArray("\x14\xff\x2f\0", 4);
    QByteArray file("MThd\0\0\0\x06\0\0\0\x01\0\x60" "MTrk", 18);
    const quint32 len = qToBigEndian(quint32(track.size()));
    file.append(reinterpret_cast<const char*>(&len), 4);
    file += track;
    const QString path = dir + QStringLiteral("/worst.mid");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size())
        std::abort();
    return path;
}

// CPU per second of music for the worst song, rendered offline as video export does.
void BM_SynthesizeWorstLegalSong(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString midi = writeWorstSong(dir.path());
    double cpu = 0;
    constexpr int seconds = 10;
    std::vector<qint16> block(2 * 1024);
    for (auto _ : state) {
        const double start = processCpuSeconds();
        tova::TMidiRenderer r(midi, 44100, true);
        for (int done = 0; done < seconds * 44100; done += 1024)
            r.render(block.data(), 1024);
        cpu += processCpuSeconds() - start;
    }
    state.counters["cpu_per_music_s"] = cpu / double(state.iterations()) / seconds;
}
BENCHMARK(BM_SynthesizeWorstLegalSong)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);

// How long stop() (and so closing a window or a preview) waits for the audio thread while a song
// (1: the worst song, 0: an ordinary one) plays through a real device: SDL's disk writer, paced
// like a sound card.
void BM_StopWhilePlayingWorstSong(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString midi = state.range(0) ? writeWorstSong(dir.path()) : QStringLiteral(TOVA_FIXTURES "/midi/midi_format0.mid");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    qputenv("ALSA_CONFIG_PATH", "/dev/null");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(dir.path() + QStringLiteral("/device.raw")));
    double longest = 0;
    for (auto _ : state) {
        tova::TMidiPlayer player;
        player.play(midi, true);
        if (!player.hasAudio())
            state.SkipWithError("no audio device");
        QThread::msleep(700);
        QElapsedTimer t;
        t.start();
        player.stop();
        const double s = double(t.nsecsElapsed()) / 1e9;
        longest = std::max(longest, s);
        state.SetIterationTime(s);
    }
    state.counters["longest_stop_ms"] = longest * 1000;
}
BENCHMARK(BM_StopWhilePlayingWorstSong)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
