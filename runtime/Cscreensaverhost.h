#pragma once
// Living under a screen-saver daemon on X11: playback drawn into a window the daemon owns
// (XScreenSaver's convention), never touching input. Programs use it through Chostwindow.h.
#include "Cplayer.h"

#include <QImage>
#include <QObject>
#include <memory>

class QSocketNotifier;
struct _XDisplay;

namespace tova {

class TSaverSession;
class TX11FramePutter;

// Plays the scene into a foreign X window (or the root window) at that window's size, following
// its size changes, until the window is destroyed or stop() is called. A window larger than its
// X screen is drawn in its top-left part of the screen's size (8192 x 8192 at most).
class THostPlayback : public QObject, public TPlayerView {
    Q_OBJECT
public:
    // windowId 0 means the root window. Raises TError when the display or window cannot be used.
    THostPlayback(const QString& keyName, unsigned long windowId, QObject* parent = nullptr);
    ~THostPlayback() override;

    // Set-up and the first frame; then one frame every 100 ms (with smooth motion, one per
    // refresh of the screen).
    void start();
    // Stops the timer and runs the session's clean-up (work folder emptied).
    void stop();

    QSize size() const { return m_size; }

signals:
    // The host window went away or the display failed: the program should end.
    void finished();

public:
    // The player's view: the frame composed where the server reads it, its rectangles put.
    void prepareFrame() override;
    void present(const QImage& frame, const std::vector<QRect>& rects) override;
    QImage frameMemory(QSize size) override;

private:
    void processXEvents();

    std::unique_ptr<TSaverSession> m_session;
    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    QSize m_windowSize; // the host window's
    QSize m_size;       // the part of it drawn
    std::unique_ptr<TX11FramePutter> m_putter;
    int m_view = -1;
    std::unique_ptr<QSocketNotifier> m_xNotifier;
};

} // namespace tova
