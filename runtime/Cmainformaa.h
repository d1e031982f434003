#pragma once
// The playback window: full screen, frameless and on top, one frame every 100 ms; a key, a left
// click or the third counted mouse move closes it.
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace tova {

class TSaverSession;
class TCursorGuard;

class TTVMainFormAA : public QWidget {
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void cleanUp();

    QTimer tmrMain;
    QElapsedTimer m_clock; // smooth motion: time since the first frame
    std::unique_ptr<TSaverSession> m_session;
    std::unique_ptr<TCursorGuard> m_cursor;
};

} // namespace tova
