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

    connect(this, &TSaverScreen::keyPressed, this, &TTVMainFormAA::FormKeyDown);
    connect(this, &TSaverScreen::leftClicked, this, &TTVMainFormAA::FormClick);
    connect(this, &TSaverScreen::mouseMoved, this, &TTVMainFormAA::FormMouseMove);
    connect(this, &TSaverScreen::pointerEntered, this, &TTVMainFormAA::hideCursorNow);

    bool playing = false;
    try {
        playing = m_session->setup();
    } catch (...) {
        // As the class library did: the error is shown and the window stays, idle.
        TApplication::showCurrentException();
    }
    // The window is not shown yet, so the screen still shows the desktop.
    attach(m_session->player(), m_session->growWithScreen());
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
    // no wait for the timer. With smooth motion, a frame for every refresh of the screen.
    m_session->player().start(screen ? screen->refreshRate() : 0.0);
    m_cursor = std::make_unique<TCursorGuard>();
}

bool TTVMainFormAA::isTimerActive() const
{
    return m_session->player().isRunning();
}

TTVMainFormAA::~TTVMainFormAA()
{
    cleanUp();
}

void TTVMainFormAA::tmrMainTimer()
{
    m_session->player().nextFrame();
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
    std::erase_if(m_others, [primary](const std::unique_ptr<TSaverScreen>& w) {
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
        // Its own part of the desktop is captured now, before this window shows.
        auto window = std::make_unique<TSaverScreen>();
        window->cover(screen);
        window->attach(m_session->player(), m_session->growWithScreen());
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
    detach();
    m_cursor.reset();
    m_session->cleanUp();
}

} // namespace tova
