// The MIDI player: FluidSynth with the General MIDI SoundFont, rendered to files (WAV, and SDL's
// disk audio device for the looping player), never to a loudspeaker.
#include "Cerrors.h"
#include "Cmidiplayer.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace tova;
using tovatest::fileBytes;
using tovatest::fixture;
using tovatest::writeFile;

namespace {

constexpr int kRate = 44100;




quint32 le32(const QByteArray& b, int at)
{
    quint32 v;
    std::memcpy(&v, b.constData() + at, 4);
    return qFromLittleEndian(v);
}

// Interleaved 16-bit stereo samples of a PCM WAV file written by renderToWav.
std::vector<qint16> wavSamples(const QString& path)
{
    const QByteArray b = fileBytes(path);
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 8) != "WAVEfmt " || b.mid(36, 4) != "data")
        throw std::runtime_error("not the WAV form expected");
    EXPECT_EQ(le32(b, 4), quint32(b.size() - 8));
    EXPECT_EQ(le32(b, 24), quint32(kRate));
    EXPECT_EQ(b[22], 2); // channels
    EXPECT_EQ(b[34], 16); // bits
    const quint32 bytes = le32(b, 40);
    EXPECT_EQ(bytes, quint32(b.size() - 44));
    std::vector<qint16> s(bytes / 2);
    std::memcpy(s.data(), b.constData() + 44, s.size() * 2);
    return s;
}

std::vector<qint16> rawSamples(const QByteArray& b)
{
    std::vector<qint16> s(b.size() / 2);
    std::memcpy(s.data(), b.constData(), s.size() * 2);
    return s;
}

struct Level {
    double rms = 0;
    int peak = 0;
};

Level level(const std::vector<qint16>& s, size_t from = 0, size_t to = size_t(-1))
{
    to = std::min(to, s.size());
    Level l;
    if (from >= to)
        return l;
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += double(s[i]) * s[i];
        l.peak = std::max(l.peak, std::abs(int(s[i])));
    }
    l.rms = std::sqrt(sum / double(to - from));
    return l;
}

// A valid song holding nothing but its end: it plays, and is silent.
QByteArray emptySong()
{
    return QByteArray("MThd\0\0\0\x06\0\0\0\x01\0\x60" "MTrk\0\0\0\x04\0\xff\x2f\0", 26);
}

// Makes every audio device of the system unreachable, except SDL's disk writer when asked for.
class NoDevices {
public:
    explicit NoDevices(const QString& dir, const QString& diskFile = {})
    {
        writeFile(dir + QStringLiteral("/empty-alsa.conf"), {});
        set("PULSE_SERVER", "unix:/nonexistent/pulse");
        set("ALSA_CONFIG_PATH", QFile::encodeName(dir + QStringLiteral("/empty-alsa.conf")));
        if (diskFile.isEmpty()) {
            set("SDL_AUDIODRIVER", "nosuchdevice");
        } else {
            set("SDL_AUDIODRIVER", "disk");
            set("SDL_DISKAUDIOFILE", QFile::encodeName(diskFile));
            set("SDL_DISKAUDIODELAY", "0"); // no pacing: the device takes samples as fast as they come
        }
    }
    ~NoDevices()
    {
        for (const auto& [name, old] : m_saved)
            old.isNull() ? qunsetenv(name) : qputenv(name, old);
    }

private:
    void set(const char* name, const QByteArray& value)
    {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, value);
    }
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

// A one-track song of division 96 (at 120 beats a minute a tick is 1/192 s): each event is its
// delta time in ticks and its bytes.
QByteArray songOf(const std::vector<std::pair<quint32, QByteArray>>& events)
{
    QByteArray track;
    for (const auto& [delta, bytes] : events) {
        QByteArray vlq(1, char(delta & 0x7F));
        for (quint32 v = delta >> 7; v; v >>= 7)
            vlq.prepend(char(0x80 | (v & 0x7F)));
        track += vlq + bytes;
    }
    track += QByteArray("\0\xff\x2f\0", 4);
    QByteArray file("MThd\0\0\0\x06\0\0\0\x01\0\x60" "MTrk", 18);
    const quint32 len = qToBigEndian(quint32(track.size()));
    file.append(reinterpret_cast<const char*>(&len), 4);
    return file + track;
}

// count note-ons at the song's start, the song lasting ticks after them.
QByteArray notesAtOnce(int count, quint32 ticks)
{
    QByteArray notes = QByteArray::fromHex("903c40");
    if (count > 1)
        notes += QByteArray::fromHex("003c40").repeated(count - 1); // running status
    return songOf({{0, notes}, {ticks, QByteArray::fromHex("803c40")}});
}

const char* const kFixtures[] = {"midi/midi_format0.mid", "midi/midi_format1_3tracks.mid", "midi/midi_dense_16ch.mid"};

} // namespace

TEST(MidiRender, EveryFixtureRendersAudibleMusic)
{
    ASSERT_FALSE(TMidiPlayer::soundFontPath().isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : kFixtures) {
        const QString wav = dir.filePath(QStringLiteral("out.wav"));
        TMidiPlayer::renderToWav(fixture(name), wav, 4.0);
        const auto s = wavSamples(wav);
        ASSERT_EQ(s.size(), size_t(4 * kRate * 2)) << name;
        const Level l = level(s);
        EXPECT_GT(l.peak, 2000) << name;
        EXPECT_GT(l.rms, 200) << name;
    }
    // A last track whose length is overstated, as some writers do, plays all the same.
    QByteArray overstated = fileBytes(fixture("midi/midi_format0.mid"));
    overstated[21] = char(quint8(overstated[21]) + 100);
    const QString over = dir.filePath(QStringLiteral("overstated.mid"));
    writeFile(over, overstated);
    TMidiPlayer::renderToWav(over, dir.filePath(QStringLiteral("over.wav")), 4.0);
    EXPECT_GT(level(wavSamples(dir.filePath(QStringLiteral("over.wav")))).rms, 200);
    // Overstated by 2 GB (found by the fuzzer): FluidSynth read on for ever.
    overstated[18] = char(0x80);
    writeFile(over, overstated);
    TMidiPlayer::renderToWav(over, dir.filePath(QStringLiteral("over.wav")), 4.0);
    EXPECT_GT(level(wavSamples(dir.filePath(QStringLiteral("over.wav")))).rms, 200);
    // The same measure says silent for a song without notes.
    const QString empty = dir.filePath(QStringLiteral("empty.mid"));
    writeFile(empty, emptySong());
    TMidiPlayer::renderToWav(empty, dir.filePath(QStringLiteral("silent.wav")), 1.0);
    EXPECT_LE(level(wavSamples(dir.filePath(QStringLiteral("silent.wav")))).peak, 2); // dither
}

TEST(MidiRender, BlockRendererTakesAnyRateAndLoopsWithoutAGap)
{
    // About 11 s of song at 48 kHz: once it is silent after its end, looped it plays on.
    constexpr int rate = 48000;
    const QString song = fixture("midi/midi_format0.mid");
    auto render = [&](bool loop, int seconds) {
        TMidiRenderer r(song, rate, loop);
        std::vector<qint16> s(size_t(seconds) * rate * 2);
        // Blocks of odd sizes, as an encoder asks for them.
        for (size_t done = 0; done < s.size() / 2;) {
            const int n = int(std::min<size_t>(1000 + done % 777, s.size() / 2 - done));
            r.render(s.data() + done * 2, n);
            done += size_t(n);
        }
        return s;
    };
    const auto once = render(false, 16);
    const auto looped = render(true, 16);
    EXPECT_GT(level(once, 0, size_t(4) * rate * 2).rms, 200);
    EXPECT_LE(level(once, size_t(13) * rate * 2, size_t(16) * rate * 2).peak, 2);
    EXPECT_GT(level(looped, size_t(13) * rate * 2, size_t(16) * rate * 2).rms, 200);
    EXPECT_GT(level(looped, 0, size_t(4) * rate * 2).rms, 200);

    EXPECT_THROW(TMidiRenderer(song, 4000, true), TError);
    EXPECT_THROW(TMidiRenderer(fixture("bmp/bmp_24bit.bmp"), rate, true), TError);
}

TEST(MidiRender, WhatIsNotAPlayableMidiFileIsRefusedNamingTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray good = fileBytes(fixture("midi/midi_format0.mid"));
    QByteArray smpte = good;
    smpte[12] = char(0xE7); // SMPTE timing, which FluidSynth does not play
    QByteArray twoTracksAnnounced = good;
    twoTracksAnnounced[11] = 2;
    QByteArray badStatus = emptySong();
    badStatus[22] = char(0xF4); // an undefined system message in place of the end of track
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty.mid", QByteArray()},
        {"picture.mid", fileBytes(fixture("bmp/bmp_24bit.bmp"))},
        {"text.mid", QByteArray("MThd is how it starts, but this is text\n")},
        {"header-only.mid", good.left(14)},
        {"truncated.mid", good.left(good.size() - 5)},
        {"smpte.mid", smpte},
        {"missing-track.mid", twoTracksAnnounced},
        {"bad-status.mid", badStatus},
        {"endless-varlen.mid", QByteArray("MThd\0\0\0\x06\0\0\0\x01\0\x60" "MTrk\0\0\0\x05\x81\x82\x83\x84\x05", 27)},
    };
    for (const auto& [name, bytes] : cases) {
        const QString path = dir.filePath(QLatin1String(name));
        writeFile(path, bytes);
        try {
            TMidiPlayer::renderToWav(path, dir.filePath(QStringLiteral("x.wav")), 0.1);
            ADD_FAILURE() << name << " rendered";
        } catch (const TError& e) {
            EXPECT_TRUE(e.message().contains(path)) << name << ": " << e.message().toStdString();
        }
        TMidiPlayer player;
        EXPECT_THROW(player.play(path, true), TError) << name;
        EXPECT_FALSE(player.isPlaying()) << name;
    }
    TMidiPlayer player;
    EXPECT_THROW(player.play(dir.filePath(QStringLiteral("nosuch.mid")), true), EFOpenError);
    EXPECT_THROW(player.play(dir.path(), true), EFOpenError); // a folder
}

TEST(MidiCheck, WorkPerTenthOfASecondIsBounded)
{
    // 2,000 events within any tenth of a second: a song's start may pile them on one tick.
    const std::pair<const char*, QByteArray> playable[] = {
        {"zero ticks", emptySong()},
        {"1999 notes and their end at once", notesAtOnce(1999, 0)},
        {"2000 events, the last 0.1 s later", notesAtOnce(1999, 20)},
        {"a 255-tick pause", notesAtOnce(10, 255)},
    };
    for (const auto& [name, bytes] : playable)
        EXPECT_TRUE(isPlayableMidi(bytes)) << name;
    for (const char* name : kFixtures)
        EXPECT_TRUE(isPlayableMidi(fileBytes(fixture(name)))) << name;
    // Below: the hostile songs found by trying, 100,000 notes on one tick of a one-tick song
    // (300 KB), and the same pushed to the file size limit (16 MB, 4 million notes).
    const std::pair<const char*, QByteArray> refused[] = {
        {"2000 notes and their end at once", notesAtOnce(2000, 0)},
        {"2001 events within 0.1 s", notesAtOnce(2000, 19)},
        {"100,000 notes on one tick", notesAtOnce(100000, 1)},
        {"16 MB of notes on one tick", notesAtOnce(16 * 1024 * 1024 / 4 - 10, 1)},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [name, bytes] : refused) {
        EXPECT_FALSE(isPlayableMidi(bytes)) << name;
        const QString path = dir.filePath(QStringLiteral("hostile.mid"));
        writeFile(path, bytes);
        TMidiPlayer player;
        try {
            player.play(path, true);
            ADD_FAILURE() << name << " played";
        } catch (const TError& e) {
            EXPECT_TRUE(e.message().contains(path)) << name;
        }
        EXPECT_THROW(TMidiRenderer(path, kRate, true), TError) << name;
    }
}

TEST(MidiRender, ASongOfNoTimePlaysOnceEvenWhenLooped)
{
    // FluidSynth starts a looped song again inside the audio block where it ended: a song of
    // no time never left it (the player hung, and so did anything that stopped it).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::pair<const char*, QByteArray> cases[] = {
        {"end of track alone (26 bytes)", emptySong()},
        {"a chord and its end on one tick", notesAtOnce(100, 0)},
        {"a song of 19 ticks (under 0.1 s)", notesAtOnce(100, 19)},
    };
    for (const auto& [name, bytes] : cases) {
        const QString path = dir.filePath(QStringLiteral("short.mid"));
        writeFile(path, bytes);
        TMidiRenderer r(path, kRate, true);
        std::vector<qint16> s(size_t(kRate) * 2);
        r.render(s.data(), kRate); // one second: the song is over after its start
        EXPECT_LE(level(s, size_t(kRate) / 2 * 2).peak, 300) << name;
    }
}

TEST(MidiPlayer, WithoutAnyAudioDevicePlaysSilentlyAndStops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NoDevices none(dir.path());
    {
        TMidiPlayer player;
        EXPECT_FALSE(player.isPlaying());
        player.play(fixture("midi/midi_format0.mid"), true);
        EXPECT_FALSE(player.hasAudio());
        EXPECT_TRUE(player.isPlaying());
        player.play(fixture("midi/midi_dense_16ch.mid"), false); // starts again with another file
        EXPECT_TRUE(player.isPlaying());
        player.stop();
        EXPECT_FALSE(player.isPlaying());
        player.stop();
        player.play(fixture("midi/midi_format1_3tracks.mid"), true);
        // A bad file after a good one stops the good one.
        writeFile(dir.filePath(QStringLiteral("bad.mid")), "not music");
        EXPECT_THROW(player.play(dir.filePath(QStringLiteral("bad.mid")), true), TError);
        EXPECT_FALSE(player.isPlaying());
        player.play(fixture("midi/midi_format0.mid"), true);
    } // destroyed while playing
    TMidiPlayer never; // destroyed without ever playing
}

TEST(MidiPlayer, LoopsThroughARealAudioDevice)
{
    // SDL's disk device stands in for a sound card: the third driver tried, after PulseAudio and
    // ALSA are made unreachable, and it writes what it plays into a file.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString song = fixture("midi/midi_format0.mid");
    // The song's own length from a rendering: the end of its last sound.
    TMidiPlayer::renderToWav(song, dir.filePath(QStringLiteral("once.wav")), 30.0);
    const auto once = wavSamples(dir.filePath(QStringLiteral("once.wav")));
    size_t lastSound = 0;
    for (size_t i = 0; i < once.size(); ++i)
        if (std::abs(int(once[i])) > 300)
            lastSound = i;
    ASSERT_GT(lastSound, 0u);
    ASSERT_LT(lastSound, once.size() - 5 * kRate * 2) << "the song must end well inside the rendering";

    const QString raw = dir.filePath(QStringLiteral("device.raw"));
    NoDevices onlyDisk(dir.path(), raw);
    const qint64 wanted = qint64(lastSound) * 2 * 3; // three times the song, in bytes
    {
        TMidiPlayer player;
        player.play(song, true);
        ASSERT_TRUE(player.hasAudio());
        QDeadlineTimer deadline(120000); // only a guard against a hang
        while (QFileInfo(raw).size() < wanted && !deadline.hasExpired())
            QThread::msleep(20);
        EXPECT_TRUE(player.isPlaying());
        player.stop();
        EXPECT_FALSE(player.hasAudio());
    }
    const auto played = rawSamples(fileBytes(raw));
    ASSERT_GE(qint64(played.size()) * 2, wanted);
    // Half a second windows: after the song's end it starts again, so sound goes on past two
    // lengths of the song without a silent window longer than the song has itself.
    const size_t window = kRate; // samples of both channels: half a second
    auto longestSilence = [&](const std::vector<qint16>& s, size_t from, size_t to) {
        int run = 0, longest = 0;
        for (size_t w = from; w + window <= to; w += window) {
            run = level(s, w, w + window).peak < 300 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    };
    const int inSong = longestSilence(once, 0, lastSound);
    EXPECT_LE(longestSilence(played, 0, 2 * lastSound + 2 * window), inSong + 1);
    EXPECT_GT(level(played, lastSound + 4 * window, 2 * lastSound).rms, 200);
}

TEST(MidiPlayer, ASongOfNoTimeEndsThroughARealAudioDeviceAndStopReturns)
{
    // Looped, the 26-byte song kept the audio thread in one block for ever and stop() waited on
    // it; now it is played once, ends, and the player stops at once.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString song = dir.filePath(QStringLiteral("zero.mid"));
    writeFile(song, emptySong());
    NoDevices onlyDisk(dir.path(), dir.filePath(QStringLiteral("device.raw")));
    TMidiPlayer player;
    player.play(song, true);
    ASSERT_TRUE(player.hasAudio());
    QDeadlineTimer deadline(60000); // only a guard against a hang
    while (player.isPlaying() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_FALSE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.hasAudio());
}
