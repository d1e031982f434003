#include "Cmidiplayer.h"
#include "Ctranslation.h"

#include "Cerrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtEndian>

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <algorithm>
#include <dlfcn.h>
#include <type_traits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace tova {
namespace {

Q_LOGGING_CATEGORY(lcMidi, "tova.midi", QtWarningMsg)

// FluidSynth, SDL and ALSA bring some forty libraries with them; only a scene with music or an
// export with sound needs them, so they are loaded then, not at every start.
struct TSoundLibraries {
#define TOVA_SOUND_FUNCTION(name) decltype(&::name) name = nullptr;
    TOVA_SOUND_FUNCTION(new_fluid_settings)
    TOVA_SOUND_FUNCTION(delete_fluid_settings)
    TOVA_SOUND_FUNCTION(new_fluid_synth)
    TOVA_SOUND_FUNCTION(delete_fluid_synth)
    TOVA_SOUND_FUNCTION(new_fluid_player)
    TOVA_SOUND_FUNCTION(delete_fluid_player)
    TOVA_SOUND_FUNCTION(new_fluid_audio_driver)
    TOVA_SOUND_FUNCTION(delete_fluid_audio_driver)
    TOVA_SOUND_FUNCTION(fluid_player_add_mem)
    TOVA_SOUND_FUNCTION(fluid_player_get_status)
    TOVA_SOUND_FUNCTION(fluid_player_play)
    TOVA_SOUND_FUNCTION(fluid_player_set_loop)
    TOVA_SOUND_FUNCTION(fluid_player_stop)
    TOVA_SOUND_FUNCTION(fluid_set_log_function)
    TOVA_SOUND_FUNCTION(fluid_settings_setint)
    TOVA_SOUND_FUNCTION(fluid_settings_setnum)
    TOVA_SOUND_FUNCTION(fluid_settings_setstr)
    TOVA_SOUND_FUNCTION(fluid_synth_sfload)
    TOVA_SOUND_FUNCTION(fluid_synth_system_reset)
    TOVA_SOUND_FUNCTION(fluid_synth_write_s16)
    TOVA_SOUND_FUNCTION(SDL_SetHint)
    TOVA_SOUND_FUNCTION(SDL_InitSubSystem)
    TOVA_SOUND_FUNCTION(SDL_QuitSubSystem)
    TOVA_SOUND_FUNCTION(snd_lib_error_set_handler)
#undef TOVA_SOUND_FUNCTION
    bool loaded = false;
    QString error; // why they could not be loaded
};

// The libraries' functions; throws when they cannot be loaded (the music then plays silently).
const TSoundLibraries& sound()
{
    static const TSoundLibraries libraries = [] {
        TSoundLibraries l;
        // The names the build was linked against (their sonames, found by CMake).
        void* fluid = dlopen(TOVA_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_GLOBAL);
        void* sdl = dlopen(TOVA_SDL2_SONAME, RTLD_NOW | RTLD_GLOBAL);
        void* alsa = dlopen(TOVA_ALSA_SONAME, RTLD_NOW | RTLD_GLOBAL);
        if (!fluid || !sdl || !alsa) {
            l.error = QString::fromLocal8Bit(dlerror());
            return l;
        }
        bool all = true;
        auto bind = [&all](void* library, auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            all = all && function;
        };
        bind(fluid, l.new_fluid_settings, "new_fluid_settings");
        bind(fluid, l.delete_fluid_settings, "delete_fluid_settings");
        bind(fluid, l.new_fluid_synth, "new_fluid_synth");
        bind(fluid, l.delete_fluid_synth, "delete_fluid_synth");
        bind(fluid, l.new_fluid_player, "new_fluid_player");
        bind(fluid, l.delete_fluid_player, "delete_fluid_player");
        bind(fluid, l.new_fluid_audio_driver, "new_fluid_audio_driver");
        bind(fluid, l.delete_fluid_audio_driver, "delete_fluid_audio_driver");
        bind(fluid, l.fluid_player_add_mem, "fluid_player_add_mem");
        bind(fluid, l.fluid_player_get_status, "fluid_player_get_status");
        bind(fluid, l.fluid_player_play, "fluid_player_play");
        bind(fluid, l.fluid_player_set_loop, "fluid_player_set_loop");
        bind(fluid, l.fluid_player_stop, "fluid_player_stop");
        bind(fluid, l.fluid_set_log_function, "fluid_set_log_function");
        bind(fluid, l.fluid_settings_setint, "fluid_settings_setint");
        bind(fluid, l.fluid_settings_setnum, "fluid_settings_setnum");
        bind(fluid, l.fluid_settings_setstr, "fluid_settings_setstr");
        bind(fluid, l.fluid_synth_sfload, "fluid_synth_sfload");
        bind(fluid, l.fluid_synth_system_reset, "fluid_synth_system_reset");
        bind(fluid, l.fluid_synth_write_s16, "fluid_synth_write_s16");
        bind(sdl, l.SDL_SetHint, "SDL_SetHint");
        bind(sdl, l.SDL_InitSubSystem, "SDL_InitSubSystem");
        bind(sdl, l.SDL_QuitSubSystem, "SDL_QuitSubSystem");
        bind(alsa, l.snd_lib_error_set_handler, "snd_lib_error_set_handler");
        l.loaded = all;
        if (!all)
            l.error = QStringLiteral("a function is missing from FluidSynth, SDL or ALSA");
        return l;
    }();
    if (!libraries.loaded)
        throw TError(translate("tova::Errors", "MIDIシンセサイザを準備できません"), libraries.error);
    return libraries;
}

constexpr int kSampleRate = 44100;
// Songs are a few kilobytes; a file far larger than any song is refused before it is read.
constexpr qint64 kMaxMidiSize = 16 * 1024 * 1024;
// Tried in turn; the first that opens plays. JACK is left out: it may start a server of its own.
constexpr const char* kAudioDrivers[] = {"pulseaudio", "alsa", "sdl2"};
// The work a song may cause. Every event costs the synthesizer work in the audio thread (a note
// that takes a voice from another most of all), so they are counted within a tenth of a second
// of music: a dense song at its densest stays far below the limit, while a song that piles
// thousands of notes on one tick is refused. FluidSynth parses the whole file again at every
// loop, so the total is bounded too.
constexpr double kWindowSeconds = 0.1;
constexpr qint64 kMaxEventsPerWindow = 2000;
constexpr qint64 kMaxMidiEvents = 200000;
constexpr int kPolyphony = 128;

QString notPlayable(const QString& file)
{
    return translate("tova::Errors", "ファイル %1 は再生できるMIDIファイルではありません").arg(file);
}

// FluidSynth reports every driver that fails to open on stderr; the player plays silently then,
// so its reports go to a logging category that is quiet unless asked for.
void fluidLog(int level, const char* message, void*)
{
    if (level <= FLUID_ERR)
        qCInfo(lcMidi, "fluidsynth: %s", message);
    else
        qCDebug(lcMidi, "fluidsynth: %s", message);
}

// ALSA's library prints its own reasons when there is no sound card, from inside FluidSynth's and
// SDL's attempts alike.
void alsaLog(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    qCDebug(lcMidi, "alsa: %s:%d %s: %s (%d)", file, line, function, text, err);
}

void quietFluidSynth()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
            sound().fluid_set_log_function(level, fluidLog, nullptr);
        sound().snd_lib_error_set_handler(alsaLog);
    });
}

quint32 be32(const uchar* p) { return qFromBigEndian<quint32>(p); }
quint16 be16(const uchar* p) { return qFromBigEndian<quint16>(p); }

// A variable-length quantity of at most four bytes.
bool readVarLen(const uchar*& p, const uchar* end, quint32& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end)
            return false;
        const uchar c = *p++;
        value = (value << 7) | (c & 0x7F);
        if (!(c & 0x80))
            return true;
    }
    return false;
}

// What a song costs to play, learnt from its events before any of them reaches the synthesizer.
struct SongFacts {
    qint64 lastTick = 0; // the song's end: the latest end of track
    double seconds = 0; // the song's length at its tempos
    qint64 events = 0; // every event of every track
    qint64 peakEvents = 0; // the most events within any window of kWindowSeconds
    QByteArray song; // the file as the player is to read it (see walkTrack)
};

// An event as the player meets it: at its tick, in its track.
struct TempoChange {
    qint64 tick;
    quint32 microsPerQuarter;
};

// Walks every event of one track chunk, collecting the tick of each event and the tempo changes;
// sawEnd tells whether its end-of-track event came.
void appendVarLen(QByteArray& out, quint32 v)
{
    char b[4];
    int n = 0;
    b[n++] = char(v & 0x7F);
    while (v >>= 7)
        b[n++] = char(0x80 | (v & 0x7F));
    while (n)
        out += b[--n];
}

// Walks every event of one track chunk, collecting the tick of each event and the tempo changes,
// and writes the track again into out as the player is to read it: every event with its status
// byte, data bytes below 0x80, the events that do not sound left out (meta events but tempo and
// end, sysex escapes), and an end of track at the end. FluidSynth's own parser differs from
// this one in running status and in which meta events it refuses, and a song it reads as
// shorter than this check did (no time at all), or fails to load at a loop, looped for ever.
// sawEnd tells whether the track's end-of-track event came.
bool walkTrack(const uchar* p, const uchar* end, bool& sawEnd, std::vector<qint64>& ticks,
               std::vector<TempoChange>& tempos, qint64& lastTick, QByteArray& out)
{
    sawEnd = false;
    uchar running = 0;
    qint64 tick = 0;
    qint64 written = 0; // the tick of the last event written
    auto put = [&](const QByteArray& event) {
        if (tick - written > 0x0FFFFFFF)
            return false; // a gap the variable-length quantity cannot carry
        appendVarLen(out, quint32(tick - written));
        out += event;
        written = tick;
        return true;
    };
    while (p < end) {
        quint32 delta = 0;
        if (!readVarLen(p, end, delta) || p >= end)
            return false;
        tick += delta;
        // Each event costs the synthesizer work: past the limit the song is refused, before the
        // list of ticks can grow with a hostile file's size.
        if (qint64(ticks.size()) >= kMaxMidiEvents)
            return false;
        uchar status = *p;
        if (status & 0x80) {
            ++p;
        } else if (running) {
            status = running; // running status: this byte is the first data byte
        } else {
            return false;
        }
        if (status < 0xF0) {
            running = status;
            const int data = (status & 0xE0) == 0xC0 ? 1 : 2; // program change, channel pressure
            if (end - p < data)
                return false;
            QByteArray event(1, char(status));
            for (int i = 0; i < data; ++i)
                event += char(p[i] & 0x7F);
            p += data;
            if (!put(event))
                return false;
        } else if (status == 0xF0 || status == 0xF7) {
            quint32 len = 0;
            if (!readVarLen(p, end, len) || quint32(end - p) < len)
                return false;
            if (status == 0xF0) {
                QByteArray event(1, char(0xF0));
                appendVarLen(event, len);
                event.append(reinterpret_cast<const char*>(p), qsizetype(len));
                if (!put(event))
                    return false;
            }
            p += len;
        } else if (status == 0xFF) {
            if (p >= end)
                return false;
            const uchar type = *p++;
            quint32 len = 0;
            if (!readVarLen(p, end, len) || quint32(end - p) < len)
                return false;
            if (type == 0x51 && len == 3) {
                tempos.push_back({tick, (quint32(p[0]) << 16) | (quint32(p[1]) << 8) | p[2]});
                if (!put(QByteArray("\xFF\x51\x03", 3) + QByteArray(reinterpret_cast<const char*>(p), 3)))
                    return false;
            }
            p += len;
            if (type == 0x2F) {
                sawEnd = true;
                break;
            }
        } else {
            return false; // system common and real-time messages have no place in a file
        }
        ticks.push_back(tick);
    }
    lastTick = std::max(lastTick, tick);
    return put(QByteArray("\xFF\x2F\x00", 3));
}

// Converts ticks to seconds through the tempo changes of all tracks, as the player applies them.
class TempoMap {
public:
    TempoMap(std::vector<TempoChange> changes, quint16 division) : m_division(division)
    {
        std::stable_sort(changes.begin(), changes.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        double at = 0;
        qint64 tick = 0;
        quint32 tempo = 500000; // 120 beats a minute until the song says otherwise
        for (const TempoChange& c : changes) {
            at += secondsFor(c.tick - tick, tempo);
            tick = c.tick;
            tempo = c.microsPerQuarter;
            m_steps.push_back({tick, at, tempo});
        }
        m_steps.insert(m_steps.begin(), Step{0, 0, 500000});
    }

    // Ticks must come in rising order.
    double seconds(qint64 tick)
    {
        while (m_next + 1 < m_steps.size() && m_steps[m_next + 1].tick <= tick)
            ++m_next;
        const Step& s = m_steps[m_next];
        return s.seconds + secondsFor(tick - s.tick, s.tempo);
    }

private:
    struct Step {
        qint64 tick;
        double seconds;
        quint32 tempo;
    };
    double secondsFor(qint64 ticks, quint32 tempo) const { return double(ticks) * tempo / 1e6 / m_division; }

    quint16 m_division;
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

// The facts of a Standard MIDI File FluidSynth can play (header, the tracks it announces,
// metrical timing), or none for any other file.
std::optional<SongFacts> songFacts(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 size = bytes.size();
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0)
        return std::nullopt;
    const quint32 headerLen = be32(data + 4);
    const quint16 format = be16(data + 8);
    const quint16 tracks = be16(data + 10);
    const quint16 division = be16(data + 12);
    if (headerLen < 6 || headerLen > size - 8 || format > 2 || tracks == 0 || division == 0 || (division & 0x8000))
        return std::nullopt;
    SongFacts facts;
    std::vector<qint64> ticks;
    std::vector<TempoChange> tempos;
    qint64 pos = 8 + qint64(headerLen);
    int found = 0;
    QByteArray body;
    while (found < tracks) {
        if (size - pos < 8)
            return std::nullopt;
        // Writers that overstate the last chunk's length are common; the track still plays when
        // its events, end included, lie inside the file.
        const qint64 declared = be32(data + pos + 4);
        const qint64 len = std::min(declared, size - pos - 8);
        if (std::memcmp(data + pos, "MTrk", 4) == 0) {
            bool sawEnd = false;
            QByteArray track;
            if (!walkTrack(data + pos + 8, data + pos + 8 + len, sawEnd, ticks, tempos, facts.lastTick, track)
                || (len < declared && !sawEnd))
                return std::nullopt;
            body += "MTrk";
            char size4[4];
            qToBigEndian(quint32(track.size()), size4);
            body.append(size4, 4);
            body += track;
            ++found;
        } else if (len < declared) {
            return std::nullopt;
        }
        pos += 8 + len;
    }
    facts.song = QByteArray("MThd\0\0\0\x06", 8);
    char words[6];
    qToBigEndian(format, words);
    qToBigEndian(tracks, words + 2);
    qToBigEndian(division, words + 4);
    facts.song.append(words, 6);
    facts.song += body;
    facts.events = qint64(ticks.size());
    std::sort(ticks.begin(), ticks.end());
    TempoMap tempo(std::move(tempos), division);
    std::vector<double> times;
    times.reserve(ticks.size());
    for (qint64 t : ticks)
        times.push_back(tempo.seconds(t));
    facts.seconds = tempo.seconds(facts.lastTick);
    for (size_t first = 0, last = 0; last < times.size(); ++last) {
        while (times[last] - times[first] >= kWindowSeconds)
            ++first;
        facts.peakEvents = std::max(facts.peakEvents, qint64(last - first + 1));
    }
    return facts;
}

// A song that lasts less than one tick of the scene's clock is played once, even when asked to
// loop: FluidSynth starts a song again within the same audio block as often as it ends there, and
// a song of no time at all never leaves that block.
bool playsOnce(const SongFacts& facts) { return facts.seconds < kWindowSeconds; }

struct Song {
    QByteArray bytes;
    SongFacts facts;
};

// The song in bytes, checked; file names it in the messages.
Song checkedSong(const QByteArray& bytes, const QString& file)
{
    Song song;
    song.bytes = bytes;
    if (bytes.size() > kMaxMidiSize)
        throw TError(notPlayable(file), QStringLiteral("file too large"));
    const std::optional<SongFacts> facts = songFacts(song.bytes);
    if (!facts)
        throw TError(notPlayable(file), QStringLiteral("not a Standard MIDI File FluidSynth can play"));
    if (facts->peakEvents > kMaxEventsPerWindow)
        throw TError(notPlayable(file), QStringLiteral("%1 events within %2 s, more than a song may hold")
                                            .arg(facts->peakEvents).arg(kWindowSeconds));
    song.facts = *facts;
    song.bytes = facts->song;
    return song;
}

Song loadMidi(const QString& file)
{
    QFile f(file);
    if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly))
        throw EFOpenError(msg::cannotOpen(file), f.errorString());
    if (f.size() > kMaxMidiSize)
        throw TError(notPlayable(file), QStringLiteral("file too large"));
    return checkedSong(f.readAll(), file);
}

struct SettingsDeleter { void operator()(fluid_settings_t* p) const { sound().delete_fluid_settings(p); } };
struct SynthDeleter { void operator()(fluid_synth_t* p) const { sound().delete_fluid_synth(p); } };
struct PlayerDeleter { void operator()(fluid_player_t* p) const { sound().delete_fluid_player(p); } };
struct DriverDeleter { void operator()(fluid_audio_driver_t* p) const { sound().delete_fluid_audio_driver(p); } };
using SettingsPtr = std::unique_ptr<fluid_settings_t, SettingsDeleter>;
using SynthPtr = std::unique_ptr<fluid_synth_t, SynthDeleter>;
using PlayerPtr = std::unique_ptr<fluid_player_t, PlayerDeleter>;
using DriverPtr = std::unique_ptr<fluid_audio_driver_t, DriverDeleter>;

SettingsPtr makeSettings(int sampleRate = kSampleRate)
{
    quietFluidSynth();
    SettingsPtr settings(sound().new_fluid_settings());
    if (!settings)
        throw TError(translate("tova::Errors", "MIDIシンセサイザを準備できません"), QStringLiteral("new_fluid_settings"));
    sound().fluid_settings_setnum(settings.get(), "synth.sample-rate", sampleRate);
    // No shell, no server, no memory locking: the synthesizer is only a player here.
    sound().fluid_settings_setint(settings.get(), "synth.lock-memory", 0);
    // The voices sounding at once bound the work of every audio block; General MIDI songs ask
    // for far fewer, and a note beyond them takes the oldest voice.
    sound().fluid_settings_setint(settings.get(), "synth.polyphony", kPolyphony);
    return settings;
}

// A synthesizer with the General MIDI SoundFont; none when the SoundFont cannot be loaded.
SynthPtr makeSynth(fluid_settings_t* settings)
{
    const QString sf = TMidiPlayer::soundFontPath();
    if (sf.isEmpty())
        return nullptr;
    SynthPtr synth(sound().new_fluid_synth(settings));
    if (!synth || sound().fluid_synth_sfload(synth.get(), QFile::encodeName(sf).constData(), 1) == FLUID_FAILED)
        return nullptr;
    return synth;
}

PlayerPtr startPlayer(fluid_synth_t* synth, const Song& song, bool loop, const QString& file)
{
    PlayerPtr player(sound().new_fluid_player(synth));
    if (!player || sound().fluid_player_add_mem(player.get(), song.bytes.constData(), size_t(song.bytes.size())) != FLUID_OK)
        throw TError(notPlayable(file), QStringLiteral("fluid_player_add_mem"));
    sound().fluid_player_set_loop(player.get(), loop && !playsOnce(song.facts) ? -1 : 1);
    if (sound().fluid_player_play(player.get()) != FLUID_OK)
        throw TError(notPlayable(file), QStringLiteral("fluid_player_play"));
    return player;
}

} // namespace

bool isPlayableMidi(const QByteArray& bytes)
{
    if (bytes.size() > kMaxMidiSize)
        return false;
    const std::optional<SongFacts> facts = songFacts(bytes);
    return facts && facts->peakEvents <= kMaxEventsPerWindow;
}

struct TMidiPlayer::Impl {
    SettingsPtr settings;
    SynthPtr synth;
    bool synthTried = false;
    // The driver is created after the player and destroyed before it, so the audio thread never
    // runs while the player is replaced.
    PlayerPtr player;
    DriverPtr driver;
    bool sdlAudio = false; // this player holds SDL's audio subsystem
    bool playing = false;

    fluid_synth_t* ensureSynth()
    {
        if (!synthTried) {
            synthTried = true;
            settings = makeSettings();
            synth = makeSynth(settings.get());
        }
        return synth.get();
    }

    void openDriver()
    {
        for (const char* name : kAudioDrivers) {
            const bool sdl = std::strcmp(name, "sdl2") == 0;
            // FluidSynth's SDL driver leaves initialising SDL to the program. SDL must not take
            // SIGTERM and SIGINT: the screen-saver host ends the runtime with SIGTERM.
            if (sdl) {
                sound().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
                if (sound().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                    continue;
            }
            sound().fluid_settings_setstr(settings.get(), "audio.driver", name);
            driver.reset(sound().new_fluid_audio_driver(settings.get(), synth.get()));
            if (driver) {
                sdlAudio = sdl;
                qCDebug(lcMidi, "audio driver %s", name);
                return;
            }
            if (sdl)
                sound().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        qCInfo(lcMidi, "no audio device opened; the music plays silently");
    }

    void stop()
    {
        // The player is told first, so the audio thread's next block costs nothing; the driver
        // then waits for the block in hand, whose work the check at load has bounded.
        if (player)
            sound().fluid_player_stop(player.get());
        driver.reset();
        if (sdlAudio) {
            sound().SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdlAudio = false;
        }
        player.reset();
        if (synth)
            sound().fluid_synth_system_reset(synth.get());
        playing = false;
    }
};

TMidiPlayer::TMidiPlayer() : d(std::make_unique<Impl>()) {}

TMidiPlayer::~TMidiPlayer() { d->stop(); }

void TMidiPlayer::play(const QString& file, bool loop)
{
    d->stop();
    const Song midi = loadMidi(file);
    if (fluid_synth_t* synth = d->ensureSynth()) {
        d->player = startPlayer(synth, midi, loop, file);
        d->openDriver();
    }
    d->playing = true;
}

void TMidiPlayer::stop() { d->stop(); }

bool TMidiPlayer::isPlaying() const
{
    if (!d->playing)
        return false;
    // Without a device nothing moves the player on: the song counts as playing until stopped.
    return !d->player || !d->driver || sound().fluid_player_get_status(d->player.get()) == FLUID_PLAYER_PLAYING;
}

bool TMidiPlayer::hasAudio() const { return d->driver != nullptr; }

void TMidiPlayer::renderToWav(const QString& midiFile, const QString& wavFile, double seconds)
{
    const Song midi = loadMidi(midiFile);
    if (!(seconds >= 0) || seconds > 3600)
        throw ERangeError(msg::rangeError(), QStringLiteral("seconds out of range"));
    SettingsPtr settings = makeSettings();
    SynthPtr synth = makeSynth(settings.get());
    if (!synth)
        throw TError(translate("tova::Errors", "General MIDI のサウンドフォントが見つかりません"), soundFontPath());
    PlayerPtr player = startPlayer(synth.get(), midi, false, midiFile);

    QFile out(wavFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(msg::cannotCreate(wavFile), out.errorString());
    const quint32 frames = quint32(std::llround(seconds * kSampleRate));
    const quint32 dataBytes = frames * 4;
    auto put32 = [](QByteArray& b, quint32 v) { v = qToLittleEndian(v); b.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [](QByteArray& b, quint16 v) { v = qToLittleEndian(v); b.append(reinterpret_cast<const char*>(&v), 2); };
    QByteArray header("RIFF");
    put32(header, 36 + dataBytes);
    header += "WAVEfmt ";
    put32(header, 16);
    put16(header, 1); // PCM
    put16(header, 2);
    put32(header, kSampleRate);
    put32(header, kSampleRate * 4);
    put16(header, 4);
    put16(header, 16);
    header += "data";
    put32(header, dataBytes);
    if (out.write(header) != header.size())
        throw EWriteError(msg::writeError(out.fileName(), msg::fileReason(out.fileName(), errno)), out.errorString());

    // The player runs on the synthesizer's own sample clock, so writing blocks plays the song.
    constexpr int kBlock = 1024;
    std::vector<qint16> buffer(kBlock * 2);
    for (quint32 done = 0; done < frames;) {
        const int n = int(std::min<quint32>(kBlock, frames - done));
        if (sound().fluid_synth_write_s16(synth.get(), n, buffer.data(), 0, 2, buffer.data(), 1, 2) != FLUID_OK)
            throw TError(notPlayable(midiFile), QStringLiteral("fluid_synth_write_s16"));
        if (QSysInfo::ByteOrder == QSysInfo::BigEndian)
            for (qint16& s : buffer)
                s = qToLittleEndian(s);
        const qint64 bytes = qint64(n) * 4;
        if (out.write(reinterpret_cast<const char*>(buffer.data()), bytes) != bytes)
            throw EWriteError(msg::writeError(out.fileName(), msg::fileReason(out.fileName(), errno)), out.errorString());
        done += quint32(n);
    }
    if (!out.flush())
        throw EWriteError(msg::writeError(out.fileName(), msg::fileReason(out.fileName(), errno)), out.errorString());
}

struct TMidiRenderer::Impl {
    SettingsPtr settings;
    SynthPtr synth;
    PlayerPtr player;
    QString file;
};

TMidiRenderer::TMidiRenderer(const QString& midiFile, int sampleRate, bool loop) : d(std::make_unique<Impl>())
{
    const Song midi = loadMidi(midiFile);
    // FluidSynth takes rates from 8 kHz to 96 kHz.
    if (sampleRate < 8000 || sampleRate > 96000)
        throw ERangeError(msg::rangeError(), QStringLiteral("sample rate out of range"));
    d->file = midiFile;
    d->settings = makeSettings(sampleRate);
    d->synth = makeSynth(d->settings.get());
    if (!d->synth)
        throw TError(translate("tova::Errors", "General MIDI のサウンドフォントが見つかりません"), TMidiPlayer::soundFontPath());
    d->player = startPlayer(d->synth.get(), midi, loop, midiFile);
}

TMidiRenderer::~TMidiRenderer() = default;

void TMidiRenderer::render(qint16* interleaved, int frames)
{
    // The player runs on the synthesizer's own sample clock: each block written moves the song on.
    constexpr int kBlock = 4096;
    for (int done = 0; done < frames;) {
        const int n = std::min(kBlock, frames - done);
        qint16* out = interleaved + qint64(done) * 2;
        if (sound().fluid_synth_write_s16(d->synth.get(), n, out, 0, 2, out, 1, 2) != FLUID_OK)
            throw TError(notPlayable(d->file), QStringLiteral("fluid_synth_write_s16"));
        done += n;
    }
}

QString TMidiPlayer::soundFontPath()
{
    const QString folder = QStringLiteral("/usr/share/sounds/sf2/");
    const QString preferred = folder + QStringLiteral("default-GM.sf2");
    if (QFileInfo(preferred).isFile())
        return preferred;
    const QStringList others = QDir(folder).entryList({QStringLiteral("*.sf2")}, QDir::Files | QDir::Readable, QDir::Name);
    return others.isEmpty() ? QString() : folder + others.first();
}

} // namespace tova
