#include "Cmainformaa.h"

#include "Capplication.h"
#include "Ccursorguard.h"
#include "Csaversession.h"

#include <QCloseEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace tova {

TTVMainFormAA::TTVMainFormAA(const QString& keyName, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_session(std::make_unique<TSaverSession>(keyName))
{
    setObjectName(QString::fromLatin1(ClassName));
    setWindowTitle(QStringLiteral("Tovadra"));
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Every pixel comes from the frame: nothing to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 640, 480);
    setGeometry(area);

    tmrMain.setInterval(100);
    connect(&tmrMain, &QTimer::timeout, this, &TTVMainFormAA::tmrMainTimer);

    auto grabDesktop = [screen]() {
        // The window is not shown yet, so the screen still shows the desktop.
        return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    };
    bool playing = false;
    try {
        playing = m_session->setup(area.size(), grabDesktop);
    } catch (...) {
        // As the class library did: the error is shown and the window stays, idle.
        TApplication::showCurrentException();
    }
    if (!playing)
        return;
    // The first frame is composed now and shown with the window: no black frame before it,
    // no wait for the timer.
    if (m_session->isSmooth()) {
        // A frame for every refresh of the screen.
        const qreal rate = screen ? screen->refreshRate() : 60.0;
        tmrMain.setInterval(std::clamp(int(1000.0 / (rate > 0 ? rate : 60.0)), 4, 100));
        tmrMain.setTimerType(Qt::PreciseTimer);
        m_clock.start();
        m_session->smoothFrame(0.0);
    } else {
        m_session->tick();
    }
    m_cursor = std::make_unique<TCursorGuard>();
    tmrMain.start();
}

TTVMainFormAA::~TTVMainFormAA()
{
    cleanUp();
}

void TTVMainFormAA::tmrMainTimer()
{
    if (m_session->isSmooth())
        m_session->smoothFrame(double(m_clock.nsecsElapsed()) / 1e8);
    else
        m_session->tick();
    // Only what changed goes to the screen.
    repaint(m_session->dirtyRegion());
}

void TTVMainFormAA::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QImage& frame = m_session->frame();
    if (frame.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    for (const QRect& r : event->region())
        p.drawImage(r.topLeft(), frame, r);
}

void TTVMainFormAA::resizeEvent(QResizeEvent*)
{
    m_session->resize(size());
}

void TTVMainFormAA::keyPressEvent(QKeyEvent*)
{
    close();
}

void TTVMainFormAA::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        close();
}

void TTVMainFormAA::mouseMoveEvent(QMouseEvent*)
{
    if (m_session->mouseMoveCloses())
        close();
}

void TTVMainFormAA::closeEvent(QCloseEvent* event)
{
    cleanUp();
    event->accept();
}

void TTVMainFormAA::cleanUp()
{
    m_cursor.reset();
    tmrMain.stop();
    m_session->cleanUp();
}

} // namespace tova
