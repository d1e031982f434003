#pragma once
// The MIDI player: FluidSynth with a General MIDI SoundFont. Plays a file from its beginning and
// loops it without a gap until stopped. When no audio device opens it plays silently.
#include <QString>
#include <memory>

namespace tova {

// True for a Standard MIDI File the player plays within its bounds of work: FluidSynth can play
// it, and no tenth of a second of it holds more events than the synthesizer may be given at
// once. Both the player and the renderer refuse every other file.
bool isPlayableMidi(const QByteArray& bytes);

class TMidiPlayer {
public:
    TMidiPlayer();
    ~TMidiPlayer(); // stops the music

    TMidiPlayer(const TMidiPlayer&) = delete;
    TMidiPlayer& operator=(const TMidiPlayer&) = delete;

    // Starts file from the beginning (a playing file is stopped first); loops when loop is true,
    // unless the song lasts less than a tenth of a second: such a song plays once.
    // Raises TError carrying the reason when the file is not a playable MIDI file. Without an
    // audio device nothing is heard and no error is raised (hasAudio() is false).
    void play(const QString& file, bool loop);
    void stop();
    bool isPlaying() const;
    bool hasAudio() const;

    // Renders seconds of file (not looped) to a 16-bit stereo WAV file without any audio device.
    // Raises TError when the file is not playable.
    static void renderToWav(const QString& midiFile, const QString& wavFile, double seconds);

    // The General MIDI SoundFont in use ("" when none is found).
    static QString soundFontPath();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Renders a MIDI file offline, block after block, at any sample rate, without an audio device.
// Looping, it starts again without a gap at the song's end, as the player does.
class TMidiRenderer {
public:
    // Raises TError when the file is not playable or no General MIDI SoundFont is found.
    TMidiRenderer(const QString& midiFile, int sampleRate, bool loop);
    ~TMidiRenderer();

    TMidiRenderer(const TMidiRenderer&) = delete;
    TMidiRenderer& operator=(const TMidiRenderer&) = delete;

    // The next frames of the song as interleaved 16-bit stereo (2 x frames samples); silence
    // after the end of a song that does not loop.
    void render(qint16* interleaved, int frames);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tova
