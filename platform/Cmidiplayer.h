#pragma once
// The MIDI player: FluidSynth with a General MIDI SoundFont. Plays a file from its beginning and
// loops it without a gap until stopped. When no audio device opens it plays silently.
#include <QString>
#include <memory>

namespace tova {

class TMidiPlayer {
public:
    TMidiPlayer();
    ~TMidiPlayer(); // stops the music

    TMidiPlayer(const TMidiPlayer&) = delete;
    TMidiPlayer& operator=(const TMidiPlayer&) = delete;

    // Starts file from the beginning (a playing file is stopped first); loops when loop is true.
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

} // namespace tova
