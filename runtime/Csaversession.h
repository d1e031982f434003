#pragma once
// What a playing screen saver holds, whichever window shows it: the settings store, the scene,
// the frame composer and the music. The full-screen window, the host window of a screen-saver
// daemon and the frame export all play through it, so they compose the same frames.
#include "Ccharactorlist.h"
#include "Cplayback.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

namespace tova {

class TData;
class TMidiPlayer;

class TSaverSession {
public:
    // keyName: the section of this copy's values (runtimeKeyName()).
    explicit TSaverSession(QString keyName);
    ~TSaverSession(); // cleanUp()

    TSaverSession(const TSaverSession&) = delete;
    TSaverSession& operator=(const TSaverSession&) = delete;

    // Set-up: creates the settings store, makes a black frame of size, loads the scene named by
    // "dataname" (or sceneFile when given), composes the background (captureDesktop is called
    // only for the transparent kind, before anything of ours is on screen) and starts the
    // music. True when the scene plays; false when it did not load, which leaves the session
    // idle with its black frame. Errors of the scene reader propagate (the session stays idle).
    bool setup(QSize size, const std::function<QImage()>& captureDesktop, bool withMusic = true,
               const QString& sceneFile = {});

    bool isPlaying() const { return m_playback != nullptr; }

    // Composes the current tick and advances it; the idle frame when not playing.
    const QImage& tick();

    // Smooth motion (the dword "smoothMotion" of this copy's section, off when missing): frames
    // at the screen's rate, positions between the ticks' samples. elapsedTicks is the time since
    // the first frame in ticks (ms / 100); a late frame moves on by one tick at most, so the
    // motion slows on a slow machine instead of jumping, as the plain ticks do.
    bool isSmooth() const { return m_smooth; }
    const QImage& smoothFrame(double elapsedTicks);
    const QImage& frame() const;
    // What the last tick changed in the frame (the whole frame when idle).
    const std::vector<QRect>& dirtyRects() const;
    QRegion dirtyRegion() const;
    // Follows a new size of the drawing area; the tick goes on.
    void resize(QSize size);

    // The mouse-move exit rule: reads "ignoreMouseMove" afresh; true when this move closes.
    bool mouseMoveCloses();

    // Stops the music, frees the scene and the bitmaps, empties the work folder and frees the
    // settings store. Runs once; later calls do nothing.
    void cleanUp();

    bool hasMusic() const { return m_music != nullptr; }
    const TCharactorList* scene() const { return m_scene.get(); }
    const TPlayback* playback() const { return m_playback.get(); }
    int moveCount() const { return m_moveCount; }
    TData* data() { return m_data.get(); }

private:
    void startMusic();
    void makeIdleFrame(QSize size);

    QString m_keyName;
    std::unique_ptr<TData> m_data;
    std::unique_ptr<TCharactorList> m_scene;
    std::unique_ptr<TPlayback> m_playback;
    std::unique_ptr<TMidiPlayer> m_music;
    QImage m_desktop;
    QImage m_idleFrame;
    std::vector<QRect> m_idleDirty;
    int m_moveCount = 0;
    bool m_smooth = false;
    double m_smoothClock = 0;   // elapsed ticks seen by the last smooth frame
    double m_smoothPosition = 0; // ticks played, with the fraction
    bool m_cleanedUp = false;
};

} // namespace tova
