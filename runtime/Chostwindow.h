#pragma once
// Playback inside a window that a screen-saver daemon owns. One file per system implements it
// (X11: Chostwindow_x11.cpp over Cscreensaverhost).
#include <QObject>
#include <QString>
#include <memory>

namespace tova {

// Plays the scene into the host's window at that window's size, following its size changes,
// until the window goes away or stop() is called; never touches input.
class THostWindow : public QObject {
    Q_OBJECT
public:
    // windowId 0 means the whole screen (the root window). Raises TError when the window cannot
    // be used.
    static std::unique_ptr<THostWindow> open(const QString& keyName, unsigned long windowId);
    ~THostWindow() override = default;

    // Set-up and the first frame; then one frame per tick.
    virtual void start() = 0;
    // Stops the ticks and runs the session's clean-up (work folder emptied).
    virtual void stop() = 0;

signals:
    // The host window went away or the display failed: the program should end.
    void finished();

protected:
    THostWindow() = default;
};

} // namespace tova
