#include "Cmainformaa.h"

#include "Capplication.h"
#include "Ccursorguard.h"
#include "Csaversession.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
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
    connect(&tmrMain, &QTimer::timeout, this, guardedSlot(this, &TTVMainFormAA::tmrMainTimer));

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
    m_cursor = std::make_unique<TCursorGuard>();
    tmrMain.start();
}

TTVMainFormAA::~TTVMainFormAA()
{
    cleanUp();
}

void TTVMainFormAA::tmrMainTimer()
{
    m_session->tick();
    repaint();
}

void TTVMainFormAA::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QImage& frame = m_session->frame();
    if (frame.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(0, 0, frame);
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
