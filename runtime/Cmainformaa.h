#pragma once
// The playback window: full screen, frameless and on top, one frame every 100 ms; a key, a left
// click or the third counted mouse move closes it. It covers the primary screen and owns one
// further window for each other screen, following screens as they come and go.
#include "Csaverscreen.h"
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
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
    bool isTimerActive() const { return tmrMain.isActive(); }
    bool isCursorHidden() const { return m_cursor != nullptr; }
    // One tick, as the timer runs it (tests drive it directly).
    void tmrMainTimer();

    // Input from any of the saver's windows.
    void FormKeyDown();
    void FormClick();
    void FormMouseMove();

protected:
    const QImage& shownFrame() const override;
    bool composeInto(QImage target) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void cleanUp();
    // Covers the primary screen itself and keeps one window on every other screen.
    void followScreens();
    void showOther(TSaverScreen& window);
    void hideCursorNow();

    QTimer tmrMain;
    QElapsedTimer m_clock; // smooth motion: time since the first frame
    std::unique_ptr<TSaverSession> m_session;
    std::unique_ptr<TCursorGuard> m_cursor;
    std::vector<std::unique_ptr<TViewScreen>> m_others;
    bool m_closed = false;
};

} // namespace tova
