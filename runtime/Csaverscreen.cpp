#include "Csaverscreen.h"

#include "Cdirectpresent.h"
#include "Csaversession.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdio>

namespace tova {

TSaverScreen::TSaverScreen(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Tovadra"));
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Every pixel comes from the frame: nothing to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

TSaverScreen::~TSaverScreen() = default;

void TSaverScreen::dropPresenter()
{
    // The frame leaves the presenter's memory before that memory goes.
    if (m_sharedBits)
        composeInto(QImage());
    m_sharedBits = nullptr;
    m_direct.reset();
}

void TSaverScreen::waitUntilShown()
{
    if (m_direct)
        m_direct->waitUntilRead();
}

void TSaverScreen::composeInShared()
{
    const QImage& frame = shownFrame();
    if (frame.isNull() || frame.constBits() == m_sharedBits)
        return;
    // A new frame of the session's own (set-up, a resize): from now on it is composed where
    // the server reads it, so no copy is made for each put.
    m_sharedBits = nullptr;
    m_direct->waitUntilRead();
    QImage shared = m_direct->sharedFrame(frame.size());
    const uchar* bits = shared.constBits();
    if (!shared.isNull() && composeInto(std::move(shared)))
        m_sharedBits = bits;
}

void TSaverScreen::present(const std::vector<QRect>& rects)
{
    // A native window made anew (a move to another X screen) needs a presenter of its own.
    if (m_directTried && windowHandle() && effectiveWinId() != m_directWindow) {
        dropPresenter();
        m_directTried = false;
    }
    if (!m_directTried && isVisible() && windowHandle()) {
        m_directTried = true;
        m_directWindow = effectiveWinId();
        m_direct = TDirectPresenter::forWindow(*this);
        // Qt flushes its backing store on an expose without asking us to paint; that copy is
        // stale once frames go past it, so an expose repaints instead (eventFilter).
        if (m_direct)
            windowHandle()->installEventFilter(this);
    }
    if (m_direct) {
        composeInShared();
        m_direct->put(shownFrame(), &rects);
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

void TSaverScreen::paintEvent(QPaintEvent* event)
{
    // What Qt paints reaches the server by Qt's connection: the next direct put must follow it.
    if (m_direct)
        m_direct->invalidate();
    QPainter p(this);
    const QImage& frame = shownFrame();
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

TViewScreen::TViewScreen(TSaverSession& session, QScreen* screen, const std::function<QImage()>& captureDesktop)
    : m_session(session)
{
    setObjectName(QStringLiteral("TViewScreen"));
    cover(screen);
    m_view = m_session.addView(size(), captureDesktop);
}

TViewScreen::~TViewScreen()
{
    m_session.removeView(m_view);
}

void TViewScreen::presentView()
{
    present(m_session.viewDirtyRects(m_view));
}

const QImage& TViewScreen::shownFrame() const
{
    return m_session.viewFrame(m_view);
}

bool TViewScreen::composeInto(QImage target)
{
    return m_session.composeViewInto(m_view, std::move(target));
}

void TViewScreen::resizeEvent(QResizeEvent*)
{
    m_session.resizeView(m_view, size());
}

QImage grabScreenDesktop(QScreen* screen)
{
    QImage desktop;
    // A Wayland compositor shows no client what others draw. Elsewhere grabWindow(0) takes the
    // screen's own area of the desktop; the saver's windows are not shown yet, so it shows what
    // was there before.
    if (screen && !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        desktop = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    static bool told = false;
    if (desktop.isNull() && !told) {
        told = true;
        std::fprintf(stderr, "Tova.scr: %s\n",
                     QStringLiteral("この画面ではデスクトップを取り込めないため、背景を黒にします").toLocal8Bit().constData());
    }
    return desktop;
}

} // namespace tova
