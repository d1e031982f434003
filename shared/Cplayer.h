#pragma once
// The one player behind every place that shows a scene: the saver's window on each screen, a
// screen-saver host's window, the maker's preview and the exports. It holds the clock (ticks of
// 100 ms, or smooth motion at the screen's rate), the music and a list of equal views, each with
// its own size, its own part of the desktop and its own composer (so its own changed
// rectangles). A view that shows frames receives "this frame, these rectangles" (TPlayerView);
// an export pulls the frames it wants (frameAt). The first frame, a late frame, a resize, a view
// added or removed and the loop's wrap are handled here, once.
#include "Ccharactorlist.h"
#include "Cplayback.h"
#include "Csmoothclock.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QScreen;

namespace tova {

class TMidiPlayer;

// Where a view's frames go.
class TPlayerView {
public:
    virtual ~TPlayerView() = default;
    // Called before the player writes the view's frame again: returns once its memory may be
    // written (a display server may still be reading the frame last presented from it).
    virtual void prepareFrame() {}
    // Memory of size the view's first frame may be composed in (memory a display server reads,
    // TPlayback::composeInto); null: the player's own. Asked once, when the view is added.
    virtual QImage frameMemory(QSize) { return {}; }
    // The view's frame changed in rects (the whole frame after set-up, a resize or when most
    // of it changed); every other pixel is as presented last time.
    virtual void present(const QImage& frame, const std::vector<QRect>& rects) = 0;
};

class TPlayer {
public:
    // scene is borrowed and must outlive the player; null: nothing plays, every view is black.
    explicit TPlayer(const TCharactorList* scene);
    ~TPlayer();
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    bool isPlaying() const { return m_scene != nullptr; }
    const TCharactorList* scene() const { return m_scene; }

    // The background's picture may be freed between compositions (a saver keeps memory low):
    // every composition of a background then runs inside withBackground.
    void setBackgroundGuard(std::function<void(const std::function<void()>&)> withBackground);

    // Adds a view of size. desktop is called once, now, for the transparent kind only; the
    // picture it returns is stretched to the view's size when the sizes differ. presenter (may
    // be null: a view that is only read) is borrowed until removeView. A view added while
    // playing has a frame of the current tick at once. Returns the view's number.
    int addView(QSize size, const std::function<QImage()>& desktop = {}, TPlayerView* presenter = nullptr);
    void removeView(int view);
    // Follows a new size of the view; the clock goes on, and the next frame presented is whole.
    void resizeView(int view, QSize size);
    // The view's pictures drawn at scale (TPlayback::setPictureScale); the next frame presented
    // is whole.
    void setPictureScale(int view, double scale);
    // The view's current frame (black while idle; null for an unknown number).
    const QImage& frame(int view) const;
    // What the last frame changed in the view (the whole frame when idle or unknown).
    const std::vector<QRect>& dirtyRects(int view) const;
    // A view nobody can see (a wallpaper under a full-screen window) is paused: its frames are
    // neither composed nor presented, and while every view is paused the player's timer stops,
    // so nothing of ours wakes up. Resuming composes the current tick at once, whole.
    void setViewPaused(int view, bool paused);
    // The view's frames are composed from now on into target (memory a display server reads,
    // TPlayback::composeInto); false when it does not fit or nothing plays. A null target gives
    // the frame its own memory back.
    bool composeInto(int view, QImage target);
    int viewCount() const { return int(m_views.size()); }
    // The composer of a view (null when idle or unknown).
    const TPlayback* playback(int view) const;

    // Frames made since the start (the clock: tick number and picture step follow from it).
    qint64 frameCount() const { return m_clock.frameCount; }
    int currentTick() const { return m_clock.tick; }

    // Smooth motion: frames at the screen's rate, positions between two ticks' samples.
    void setSmooth(bool on);
    bool isSmooth() const { return m_smooth; }
    // The time between two frames for a screen of refreshRate Hz (0: unknown).
    int interval(double refreshRate) const;

    // Composes the next frame of every view and presents it: the next tick, or with smooth motion
    // the moment elapsedTicks (ms / 100) after smooth motion started (a late frame moves on by one
    // tick at most, so motion slows on a slow machine instead of jumping).
    void step(double elapsedTicks = 0);

    // The next frame as the timer makes it: step() at the time elapsed since start().
    void nextFrame();

    // Plays by itself: the first frame now, then one frame per interval(refreshRate) until stop().
    void start(double refreshRate);
    void stop();
    // Between start() and stop(), whether or not every view is paused.
    bool isRunning() const { return m_running; }

    // For exports, which pull frames at their own rate: the frame of the view tick ticks after
    // the start (f: the fraction of the way to the next, as smooth motion composes it). Going
    // back starts the view's composition again from the first tick.
    const QImage& frameAt(int view, qint64 tick, double f = 0);

    // Starts the scene's music (looping) when it has one; false with the reason in error when it
    // does not play (the scene then plays in silence).
    bool startMusic(QString* error = nullptr);
    void stopMusic();
    bool hasMusic() const { return m_music != nullptr; }

    // Frees the views' composers and the music; the player is idle afterwards.
    void clear();

private:
    struct View {
        QImage desktop;       // as captured
        QImage desktopSized;  // stretched to the view's size when it differs
        QImage idleFrame;
        std::vector<QRect> idleDirty;
        std::unique_ptr<TPlayback> playback;
        TPlayerView* presenter = nullptr;
        bool paused = false;
    };
    View* find(int view);
    const View* find(int view) const;
    const QImage* desktopFor(View& view, QSize size);
    void setUp(View& view, QSize size, QImage target = QImage());
    void composeAll(double f);
    void presentAll();
    bool allPaused() const;
    // Runs the timer while start() asked for it and some view can be seen.
    void updateTimer();

    const TCharactorList* m_scene;
    std::function<void(const std::function<void()>&)> m_withBackground;
    std::map<int, View> m_views;
    int m_nextView = 0;
    TTickClock m_clock;
    bool m_smooth = false;
    double m_refreshRate = 0;
    bool m_composedOnce = false; // the current tick's frame exists in every view
    TSmoothClock m_smoothClock;
    QElapsedTimer m_elapsed;
    QTimer m_timer;
    bool m_running = false; // between start() and stop()
    std::unique_ptr<TMidiPlayer> m_music;
};

// A view's size in the device's own pixels for a window of logical size at the desktop's scale
// factor ratio: never a pixel fewer than the window covers.
QSize devicePixels(QSize logical, double ratio);
// A rectangle of device pixels as the smallest rectangle of logical pixels that covers it.
QRect logicalCover(const QRect& device, double ratio);
// The same the other way: the device pixels that a rectangle of logical pixels covers.
QRect deviceCover(const QRect& logical, double ratio, QSize device);

// The scale a view draws its pictures at: one picture pixel is one desktop pixel (ratio device
// pixels), or with grow the screen's size against GrowReference, the drawing area scenes are
// made in, so that a scene looks the same on every screen.
inline constexpr QSize GrowReference(1280, 720);
double pictureScaleFor(QSize device, double ratio, bool grow);
// The desktop's scale factor: device pixels per desktop pixel of the primary screen (1 without one).
double desktopScale();

// The screen's own part of the desktop as it shows now, before any window of ours does; a null
// image where it cannot be captured (under Wayland no client sees what others draw), which the
// first time says so in one line on standard error.
QImage grabScreenDesktop(QScreen* screen);

} // namespace tova
