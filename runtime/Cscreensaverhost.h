#pragma once
// Living under a screen-saver daemon on X11: playback drawn into a window the daemon owns
// (XScreenSaver's convention), never touching input. Programs use it through Chostwindow.h.
#include <QImage>
#include <QObject>
#include <QTimer>
#include <memory>
#include <thread>
#include <vector>

class QSocketNotifier;
struct _XDisplay;

namespace tova {

class TSaverSession;

// Plays the scene into a foreign X window (or the root window) at that window's size, following
// its size changes, until the window is destroyed or stop() is called.
class THostPlayback : public QObject {
    Q_OBJECT
public:
    // windowId 0 means the root window. Raises TError when the display or window cannot be used.
    THostPlayback(const QString& keyName, unsigned long windowId, QObject* parent = nullptr);
    ~THostPlayback() override;

    // Set-up and the first frame; then one frame every 100 ms.
    void start();
    // Stops the timer and runs the session's clean-up (work folder emptied).
    void stop();

    QSize size() const { return m_size; }

signals:
    // The host window went away or the display failed: the program should end.
    void finished();

private:
    void tmrMainTimer();
    void processXEvents();
    // Puts the rectangles rects of frame into the window; the whole frame when rects is null.
    void putFrame(const QImage& frame, const std::vector<QRect>* rects = nullptr);
    QImage grabWindow();
    // Frames go through shared memory when the server is local and offers it (MIT-SHM): the
    // server reads them without a copy through the socket.
    bool ensureSharedImage(QSize size);
    void freeSharedImage();

    std::unique_ptr<TSaverSession> m_session;
    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    void* m_gc = nullptr;
    void* m_visual = nullptr;
    int m_depth = 0;
    QSize m_size;
    bool m_directLayout = false;
    bool m_shmUsable = false;
    void* m_shmImage = nullptr; // XImage
    bool m_shmFresh = false;    // the shared image holds nothing yet: put it whole
    struct ShmSegment;
    std::unique_ptr<ShmSegment> m_shm;
    QTimer tmrMain;
    std::unique_ptr<QSocketNotifier> m_xNotifier;
};

} // namespace tova
