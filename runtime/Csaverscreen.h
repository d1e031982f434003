#pragma once
// One full-screen window of the saver per screen: frameless, on top, covering its screen and
// showing the frame composed for that screen's size. Its input is reported to the owner, so the
// exit rules count keys, clicks and mouse moves from every screen alike.
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace tova {

class TSaverSession;
class TDirectPresenter;

class TSaverScreen : public QWidget {
    Q_OBJECT
public:
    explicit TSaverScreen(QWidget* parent = nullptr);
    ~TSaverScreen() override;

    // Covers screen (its whole geometry) and follows its geometry; none: 640 x 480 at the origin.
    void cover(QScreen* screen);
    // The screen covered; null once that screen has gone.
    QScreen* coveredScreen() const { return m_screen; }

    // Shows what changed in shownFrame(): rects, put straight into the native window where the
    // platform allows (TDirectPresenter), else repainted through Qt.
    void present(const std::vector<QRect>& rects);
    // True once frames go past Qt's paint path.
    bool presentsDirectly() const { return m_direct != nullptr; }
    // Returns once the window's last frame has been read by the display server: the frame may
    // be written again (it may be the very memory the server reads).
    void waitUntilShown();

signals:
    void keyPressed();
    void leftClicked();
    void mouseMoved();
    void pointerEntered();

protected:
    // The frame this window shows now; a null image shows black.
    virtual const QImage& shownFrame() const = 0;
    // Composes the frame from now on into target, memory the display server reads from
    // (TSaverSession::composeInto); a null target gives it its own memory back. False: not taken.
    virtual bool composeInto(QImage) { return false; }

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void composeInShared();
    void dropPresenter();

    std::unique_ptr<TDirectPresenter> m_direct;
    const uchar* m_sharedBits = nullptr; // the shared image the frame is composed in
    bool m_directTried = false;
    WId m_directWindow = 0;
    QPointer<QScreen> m_screen;
    QMetaObject::Connection m_geometryFollower;
};

// The window of a further screen: shows the session's view for that screen.
class TViewScreen : public TSaverScreen {
    Q_OBJECT
public:
    // Adds a view of the screen's size to the session (its own part of the desktop captured now,
    // before this window shows); the view is removed with the window.
    TViewScreen(TSaverSession& session, QScreen* screen, const std::function<QImage()>& captureDesktop);
    ~TViewScreen() override;

    // Shows what the last frame changed in this screen's view.
    void presentView();

protected:
    const QImage& shownFrame() const override;
    bool composeInto(QImage target) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TSaverSession& m_session;
    int m_view = 0;
};

// The screen's own part of the desktop as it shows now; a null image where it cannot be captured
// (under Wayland), which the first time says so in one line on stderr.
QImage grabScreenDesktop(QScreen* screen);

} // namespace tova
