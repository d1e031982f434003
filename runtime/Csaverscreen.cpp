#include "Csaverscreen.h"
#include "Ctranslation.h"

#include "Cdirectpresent.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace tova {

TSaverScreen::TSaverScreen(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TSaverScreen"));
    setWindowTitle(QStringLiteral("Tovadra"));
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Every pixel comes from the frame: nothing to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Frames go straight into the native window where the platform allows (TDirectPresenter):
    // Qt paints nothing of its own then, so it fills and flushes no backing store of the
    // window's size.
    if (TDirectPresenter::possible())
        setAttribute(Qt::WA_PaintOnScreen);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

TSaverScreen::~TSaverScreen()
{
    detach();
}

void TSaverScreen::attach(TPlayer& player, bool grow, bool withDesktop)
{
    detach();
    QScreen* screen = m_screen;
    m_player = &player;
    m_grow = grow;
    const QSize device = viewSize();
    std::function<QImage()> desktop;
    if (withDesktop)
        desktop = [screen] { return grabScreenDesktop(screen); };
    m_view = player.addView(device, desktop, this);
    player.setPictureScale(m_view, pictureScaleFor(device, devicePixelRatioF(), m_grow));
}

QSize TSaverScreen::viewSize() const
{
    // The frame covers the window in the device's own pixels, whatever the desktop's scale.
    return devicePixels(size(), devicePixelRatioF());
}

void TSaverScreen::detach()
{
    dropPresenter();
    if (m_player)
        m_player->removeView(m_view);
    m_player = nullptr;
    m_view = -1;
}

void TSaverScreen::dropPresenter()
{
    // The frame leaves the presenter's memory before that memory goes.
    if (m_direct && m_player)
        m_direct->release(*m_player, m_view);
    m_direct.reset();
}

void TSaverScreen::prepareFrame()
{
    if (m_direct)
        m_direct->waitUntilRead();
}

QImage TSaverScreen::frameMemory(QSize size)
{
    ensurePresenter();
    return m_direct ? m_direct->frameMemory(size) : QImage();
}

void TSaverScreen::ensurePresenter()
{
    if (!testAttribute(Qt::WA_PaintOnScreen))
        return;
    // A native window made anew (a move to another X screen) needs a presenter of its own.
    if (m_direct && effectiveWinId() != m_directWindow)
        dropPresenter();
    if (m_direct)
        return;
    // Makes the native window when there is none yet (before the window shows).
    m_direct = TDirectPresenter::forWindow(*this);
    m_directWindow = effectiveWinId();
    if (!m_direct) {
        // Qt paints the frames after all.
        setAttribute(Qt::WA_PaintOnScreen, false);
        update();
    }
}

void TSaverScreen::present(const QImage&, const std::vector<QRect>& rects)
{
    if (!m_player)
        return;
    ensurePresenter();
    if (m_direct) {
        // Nothing shows before the window does: its first expose puts the whole frame.
        if (isVisible())
            m_direct->present(*m_player, m_view, rects);
        return;
    }
    QRegion region;
    for (const QRect& r : rects)
        region += logicalCover(r, devicePixelRatioF());
    repaint(region);
}

void TSaverScreen::cover(QScreen* screen)
{
    disconnect(m_geometryFollower);
    m_screen = screen;
    if (!screen) {
        setGeometry(QRect(0, 0, 640, 480));
        return;
    }
    setScreen(screen);
    setGeometry(screen->geometry());
    m_geometryFollower = connect(screen, &QScreen::geometryChanged, this, [this](const QRect& area) { setGeometry(area); });
}

void TSaverScreen::resizeEvent(QResizeEvent*)
{
    if (!m_player)
        return;
    const QSize device = viewSize();
    m_player->setPictureScale(m_view, pictureScaleFor(device, devicePixelRatioF(), m_grow));
    m_player->resizeView(m_view, device);
}

QPaintEngine* TSaverScreen::paintEngine() const
{
    return testAttribute(Qt::WA_PaintOnScreen) ? nullptr : QWidget::paintEngine();
}

void TSaverScreen::paintEvent(QPaintEvent* event)
{
    if (testAttribute(Qt::WA_PaintOnScreen)) {
        // An expose: the window lost its content, or shows for the first time.
        if (m_player)
            ensurePresenter();
        if (m_direct && m_player) {
            // Qt asks several times in a row as the window shows (its expose, the update of its
            // show): one whole put, once the event loop turns, serves them all.
            m_direct->invalidate();
            if (!m_putPending) {
                m_putPending = true;
                QMetaObject::invokeMethod(this, [this] {
                    m_putPending = false;
                    if (m_direct && m_player)
                        m_direct->present(*m_player, m_view, m_player->dirtyRects(m_view));
                }, Qt::QueuedConnection);
            }
            return;
        }
        // Detached (closing): Qt paints it black.
        setAttribute(Qt::WA_PaintOnScreen, false);
        update();
        return;
    }
    QPainter p(this);
    const QImage& frame = m_player ? m_player->frame(m_view) : QImage();
    if (frame.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // Only the region asked for: after a tick, what the characters changed. The frame is in
    // device pixels: each of its pixels goes to one pixel of the window.
    const double ratio = devicePixelRatioF();
    for (const QRect& r : event->region()) {
        const QRect source = deviceCover(r, ratio, frame.size());
        p.drawImage(QRectF(source.x() / ratio, source.y() / ratio, source.width() / ratio, source.height() / ratio), frame, source);
    }
}

void TSaverScreen::keyPressEvent(QKeyEvent*)
{
    emit keyPressed();
}

void TSaverScreen::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit leftClicked();
}

void TSaverScreen::mouseMoveEvent(QMouseEvent*)
{
    emit mouseMoved();
}

void TSaverScreen::enterEvent(QEnterEvent*)
{
    emit pointerEntered();
}

} // namespace tova
