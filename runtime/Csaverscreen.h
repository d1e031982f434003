#pragma once
// One full-screen window of the saver per screen: frameless, on top, covering its screen and
// showing its view of the player (the first screen's window and the others alike). Its input is
// reported to the owner, so the exit rules count keys, clicks and mouse moves from every screen.
#include "Cplayer.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace tova {

class TDirectPresenter;

class TSaverScreen : public QWidget, public TPlayerView {
    Q_OBJECT
public:
    explicit TSaverScreen(QWidget* parent = nullptr);
    ~TSaverScreen() override;

    // Covers screen (its whole geometry) and follows its geometry; none: 640 x 480 at the origin.
    void cover(QScreen* screen);
    // The screen covered; null once that screen has gone.
    QScreen* coveredScreen() const { return m_screen; }

    // Shows a view of player at this window's size in device pixels, with the covered screen's
    // part of the desktop captured now (call it before any window of ours shows), or none when
    // withDesktop is false; the view goes with the window. Pictures are drawn at the desktop's
    // scale, or with grow at the screen's size against the drawing area scenes are made in
    // (pictureScaleFor).
    void attach(TPlayer& player, bool grow = false, bool withDesktop = true);
    // This window's view of the player (-1 before attach).
    int view() const { return m_view; }

    // Shows what changed in the view's frame: rects, put straight into the native window where
    // the platform allows (TDirectPresenter), else repainted through Qt.
    void present(const QImage& frame, const std::vector<QRect>& rects) override;
    // Returns once the window's last frame has been read by the display server: the frame may
    // be written again (it may be the very memory the server reads).
    void prepareFrame() override;
    // The shared memory the window's frames are put from, where the platform allows.
    QImage frameMemory(QSize size) override;
    // True once frames go past Qt's paint path.
    bool presentsDirectly() const { return m_direct != nullptr; }

signals:
    void keyPressed();
    void leftClicked();
    void mouseMoved();
    void pointerEntered();

protected:
    void paintEvent(QPaintEvent* event) override;
    // None while frames go straight to the native window (Qt then has no backing store to fill).
    QPaintEngine* paintEngine() const override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    // Leaves the player (the view and its frame memory go); the window shows black.
    void detach();

private:
    void ensurePresenter();
    void dropPresenter();
    QSize viewSize() const;

    std::unique_ptr<TDirectPresenter> m_direct;
    WId m_directWindow = 0;
    bool m_putPending = false; // a whole put after Qt's paint requests is queued
    QPointer<QScreen> m_screen;
    QMetaObject::Connection m_geometryFollower;
    TPlayer* m_player = nullptr;
    int m_view = -1;
    bool m_grow = false;
};

} // namespace tova
