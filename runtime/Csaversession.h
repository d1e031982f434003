#pragma once
// What a playing screen saver holds, whichever window shows it: the settings store, the scene,
// the frame composer and the music. The full-screen window, the host window of a screen-saver
// daemon and the frame export all play through it, so they compose the same frames.
#include "Ccharactorlist.h"
#include "Cplayback.h"
#include "Csmoothclock.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <map>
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
    // music. True when the scene plays; false when no scene is named, which leaves the session
    // idle with its black frame. A scene that cannot be read raises the reader's ESceneError
    // (the session stays idle).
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
    // Follows a new size of the drawing area; the tick goes on.
    void resize(QSize size);
    // The frame is composed from now on into target (TPlayback::composeInto); false when idle
    // or when target does not fit. A null target gives the frame its own memory back.
    bool composeInto(QImage target);

    // Further drawing areas (the other screens): each plays the same scene at its own size, with
    // its own part of the desktop for the transparent kind (captureDesktop, called once here), and
    // shows the same tick as the first area, composed by tick(). Returns the view's number.
    int addView(QSize size, const std::function<QImage()>& captureDesktop);
    void resizeView(int view, QSize size);
    void removeView(int view);
    // The view's current frame (black while idle or for an unknown number).
    const QImage& viewFrame(int view) const;
    // What the last frame changed in the view (the whole frame when idle).
    const std::vector<QRect>& viewDirtyRects(int view) const;
    bool composeViewInto(int view, QImage target);
    int viewCount() const { return int(m_views.size()); }

    // The mouse-move exit rule: reads "ignoreMouseMove" afresh (a value of another type counts as
    // false, reported once on standard error); true when this move closes.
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
    // Composes with the background's picture loaded again (it is freed once composed).
    void withBackGraphic(const std::function<void()>& compose);
    void startMusic();
    void makeIdleFrame(QSize size);

    struct View {
        QImage desktop;
        QImage idleFrame;
        std::unique_ptr<TPlayback> playback;
    };

    QString m_keyName;
    std::unique_ptr<TData> m_data;
    std::unique_ptr<TCharactorList> m_scene;
    std::unique_ptr<TPlayback> m_playback;
    std::unique_ptr<TMidiPlayer> m_music;
    QImage m_desktop;
    QImage m_idleFrame;
    std::map<int, View> m_views;
    int m_nextView = 1;
    std::vector<QRect> m_idleDirty;
    int m_moveCount = 0;
    bool m_smooth = false;
    TSmoothClock m_smoothClock;
    bool m_cleanedUp = false;
    bool m_reportedBadSetting = false;
};

} // namespace tova
