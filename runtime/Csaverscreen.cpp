#include "Csaverscreen.h"
#include "Ctranslation.h"

#include "Cdirectpresent.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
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
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

TSaverScreen::~TSaverScreen()
{
    detach();
}

void TSaverScreen::attach(TPlayer& player)
{
    detach();
    QScreen* screen = m_screen;
    m_player = &player;
    m_view = player.addView(size(), [screen] { return grabScreenDesktop(screen); }, this);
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
    setAttribute(Qt::WA_PaintOnScreen, false);
}

void TSaverScreen::tryDirect()
{
    // A native window made anew (a move to another X screen) needs a presenter of its own.
    if (m_directTried && windowHandle() && effectiveWinId() != m_directWindow) {
        dropPresenter();
        m_directTried = false;
    }
    if (m_directTried || !isVisible() || !windowHandle())
        return;
    m_directTried = true;
    m_directWindow = effectiveWinId();
    m_direct = TDirectPresenter::forWindow(*this);
    if (!m_direct)
        return;
    // Qt would flush its backing store on an expose without asking us to paint; that copy is
    // stale once frames go past it, so an expose repaints instead (eventFilter).
    windowHandle()->installEventFilter(this);
    // Every pixel goes past Qt, so Qt keeps no frame-sized backing store of its own for this
    // window (a third frame in memory, written and sent once for nothing).
    setAttribute(Qt::WA_PaintOnScreen);
}

void TSaverScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Before the first paint: from then on Qt paints nothing of this window itself.
    tryDirect();
}

QPaintEngine* TSaverScreen::paintEngine() const
{
    return testAttribute(Qt::WA_PaintOnScreen) ? nullptr : QWidget::paintEngine();
}

void TSaverScreen::prepareFrame()
{
    if (m_direct)
        m_direct->waitUntilRead();
}

void TSaverScreen::present(const QImage&, const std::vector<QRect>& rects)
{
    if (!m_player)
        return;
    tryDirect();
    if (m_direct) {
        m_direct->present(*m_player, m_view, rects);
        return;
    }
    QRegion region;
    for (const QRect& r : rects)
        region += r;
    repaint(region);
}

bool TSaverScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (m_direct && watched == windowHandle() && event->type() == QEvent::Expose) {
        update();
        m_direct->invalidate();
    }
    return QWidget::eventFilter(watched, event);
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
    if (m_player)
        m_player->resizeView(m_view, size());
}

void TSaverScreen::paintEvent(QPaintEvent* event)
{
    if (m_direct && testAttribute(Qt::WA_PaintOnScreen)) {
        // Shown again (an expose): the whole frame goes straight to the window.
        m_direct->invalidate();
        if (m_player)
            m_direct->present(*m_player, m_view, {});
        return;
    }
    // What Qt paints reaches the server by Qt's connection: the next direct put must follow it.
    if (m_direct)
        m_direct->invalidate();
    QPainter p(this);
    const QImage& frame = m_player ? m_player->frame(m_view) : QImage();
    if (frame.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // Only the region asked for: after a tick, what the characters changed.
    for (const QRect& r : event->region())
        p.drawImage(r.topLeft(), frame, r);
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
