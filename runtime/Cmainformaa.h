#pragma once
// The playback window: full screen, frameless and on top, one frame every 100 ms; a key, a left
// click or the third counted mouse move closes it. It covers the primary screen and owns one
// further window for each other screen, following screens as they come and go; every window is
// an equal view of the session's player, which runs the clock.
#include "Csaverscreen.h"
#include <memory>
#include <vector>

namespace tova {

class TSaverSession;
class TCursorGuard;

class TTVMainFormAA : public TSaverScreen {
    Q_OBJECT
public:
    // Runs the set-up (FormCreate): the screen's size, the scene of keyName, the background
    // (the desktop captured now, before the window shows), the music, the hidden cursor and
    // the timer. A scene that does not load leaves the window idle: black, cursor visible.
    explicit TTVMainFormAA(const QString& keyName, QWidget* parent = nullptr);
    ~TTVMainFormAA() override;

    static constexpr const char* ClassName = "TTVMainFormAA";

    const TSaverSession& session() const { return *m_session; }
    bool isTimerActive() const;
    bool isCursorHidden() const { return m_cursor != nullptr; }
    // One frame, as the player's timer makes it (tests drive it directly).
    void tmrMainTimer();

    // Input from any of the saver's windows.
    void FormKeyDown();
    void FormClick();
    void FormMouseMove();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void cleanUp();
    // Covers the primary screen itself and keeps one window on every other screen.
    void followScreens();
    void showOther(TSaverScreen& window);
    void hideCursorNow();

    std::unique_ptr<TSaverSession> m_session;
    std::unique_ptr<TCursorGuard> m_cursor;
    std::vector<std::unique_ptr<TSaverScreen>> m_others;
    bool m_closed = false;
};

} // namespace tova
