#include "Cmainformaa.h"

#include "Capplication.h"
#include "Ccursorguard.h"
#include "Csaversession.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace tova {

TTVMainFormAA::TTVMainFormAA(const QString& keyName, QWidget* parent)
    : TSaverScreen(parent),
      m_session(std::make_unique<TSaverSession>(keyName))
{
    setObjectName(QString::fromLatin1(ClassName));

    QScreen* screen = QGuiApplication::primaryScreen();
    cover(screen);
    const QRect area = geometry();

    tmrMain.setInterval(100);
    connect(&tmrMain, &QTimer::timeout, this, guardedSlot(this, &TTVMainFormAA::tmrMainTimer));
    connect(this, &TSaverScreen::keyPressed, this, &TTVMainFormAA::FormKeyDown);
    connect(this, &TSaverScreen::leftClicked, this, &TTVMainFormAA::FormClick);
    connect(this, &TSaverScreen::mouseMoved, this, &TTVMainFormAA::FormMouseMove);
    connect(this, &TSaverScreen::pointerEntered, this, &TTVMainFormAA::hideCursorNow);

    bool playing = false;
    try {
        // The window is not shown yet, so the screen still shows the desktop.
        playing = m_session->setup(area.size(), [screen] { return grabScreenDesktop(screen); });
    } catch (...) {
        // As the class library did: the error is shown and the window stays, idle.
        TApplication::showCurrentException();
    }
    // Every other screen gets its window now, its part of the desktop captured before any shows;
    // screens plugged in or out later are followed.
    followScreens();
    auto follow = [this] { followScreens(); };
    connect(qGuiApp, &QGuiApplication::screenAdded, this, follow, Qt::QueuedConnection);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, follow, Qt::QueuedConnection);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, follow, Qt::QueuedConnection);
    if (!playing)
        return;
    // The first frame is composed now and shown with the window: no black frame before it,
    // no wait for the timer.
    if (m_session->isSmooth()) {
        // A frame for every refresh of the screen.
        tmrMain.setInterval(TSmoothClock::interval(screen ? screen->refreshRate() : 0.0));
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
    // The frames may be the memory the X server reads the last ones from.
    waitUntilShown();
    for (const auto& w : m_others)
        w->waitUntilShown();
    if (m_session->isSmooth())
        m_session->smoothFrame(double(m_clock.nsecsElapsed()) / 1e8);
    else
        m_session->tick();
    // Only what changed goes to each screen.
    present(m_session->dirtyRects());
    for (const auto& w : m_others)
        w->presentView();
}

const QImage& TTVMainFormAA::shownFrame() const
{
    return m_session->frame();
}

bool TTVMainFormAA::composeInto(QImage target)
{
    return m_session->composeInto(std::move(target));
}

void TTVMainFormAA::resizeEvent(QResizeEvent*)
{
    m_session->resize(size());
}

void TTVMainFormAA::showEvent(QShowEvent*)
{
    for (const auto& w : m_others)
        showOther(*w);
}

void TTVMainFormAA::showOther(TSaverScreen& window)
{
    if (isFullScreen())
        window.showFullScreen();
    else
        window.show();
    window.raise();
}

void TTVMainFormAA::followScreens()
{
    if (m_closed)
        return;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary && coveredScreen() != primary)
        cover(primary);
    // Windows whose screen went away, or became the primary one, go.
    std::erase_if(m_others, [primary](const std::unique_ptr<TViewScreen>& w) {
        return w->coveredScreen() == nullptr || w->coveredScreen() == primary;
    });
    const bool shown = isVisible();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen == primary)
            continue;
        const bool covered = std::any_of(m_others.begin(), m_others.end(),
                                         [screen](const auto& w) { return w->coveredScreen() == screen; });
        if (covered)
            continue;
        auto window = std::make_unique<TViewScreen>(*m_session, screen, [screen] { return grabScreenDesktop(screen); });
        connect(window.get(), &TSaverScreen::keyPressed, this, &TTVMainFormAA::FormKeyDown);
        connect(window.get(), &TSaverScreen::leftClicked, this, &TTVMainFormAA::FormClick);
        connect(window.get(), &TSaverScreen::mouseMoved, this, &TTVMainFormAA::FormMouseMove);
        connect(window.get(), &TSaverScreen::pointerEntered, this, &TTVMainFormAA::hideCursorNow);
        if (shown)
            showOther(*window);
        m_others.push_back(std::move(window));
    }
}

void TTVMainFormAA::hideCursorNow()
{
    if (m_cursor)
        m_cursor->pointerEntered();
}

void TTVMainFormAA::FormKeyDown()
{
    close();
}

void TTVMainFormAA::FormClick()
{
    close();
}

void TTVMainFormAA::FormMouseMove()
{
    hideCursorNow();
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
    m_closed = true;
    // The other windows show the session's views, so they go before its clean-up.
    m_others.clear();
    m_cursor.reset();
    tmrMain.stop();
    m_session->cleanUp();
}

} // namespace tova
