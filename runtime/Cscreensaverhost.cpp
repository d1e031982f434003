#include "Cscreensaverhost.h"
#include "Ctranslation.h"

#include "Cerrors.h"
#include "Csaversession.h"
#include "Cx11frameputter.h"
#include "Cmessagehook.h"
#include "Cusertemp.h"
#include "Cworkfolder.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Xlib last: its macros (None, Bool, Status) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tova {

namespace {

// The display is gone and Xlib ends the program after this handler: the work folder and its
// lock go first, and the end is a failure, said in one line.
extern "C" int onXIOError(Display*)
{
    releaseProcessTempFolder();
    std::fputs((QStringLiteral("Tova.scr: ") + translate("tova::Runtime", "ディスプレイとの接続が切れました") + u'\n').toLocal8Bit().constData(),
               stderr);
    std::_Exit(1);
}

// The screen's refresh rate by RandR (0 when the server does not say).
double refreshRate(Display* display, Window window)
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase))
        return 0;
    XWindowAttributes attrs {};
    if (!XGetWindowAttributes(display, window, &attrs))
        return 0;
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, attrs.root);
    if (!config)
        return 0;
    const short rate = XRRConfigCurrentRate(config);
    XRRFreeScreenConfigInfo(config);
    return rate;
}

// The part of a host window of size window that is drawn: at most what the window's X screen
// (all its monitors together) can show, and never more than MaxDrawnSide a side. A host may make
// its window any size (32767 x 32767 would take gigabytes of frames); beyond the cap the window
// keeps its own background.
constexpr int MaxDrawnSide = 8192;
QSize drawnSize(Display* display, Window window, QSize size)
{
    XWindowAttributes attrs {};
    int width = MaxDrawnSide;
    int height = MaxDrawnSide;
    if (XGetWindowAttributes(display, window, &attrs) && attrs.screen) {
        width = std::min(width, WidthOfScreen(attrs.screen));
        height = std::min(height, HeightOfScreen(attrs.screen));
    }
    return size.boundedTo(QSize(width, height));
}

} // namespace

THostPlayback::THostPlayback(const QString& keyName, unsigned long windowId, QObject* parent)
    : QObject(parent), m_session(std::make_unique<TSaverSession>(keyName))
{
    installX11ErrorHandler();
    XSetIOErrorHandler(onXIOError);
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        throw TError(translate("tova::Runtime", "画面に接続できません。この操作には X のディスプレイ (DISPLAY) が必要です"));
    m_window = windowId ? windowId : DefaultRootWindow(m_display);

    lastX11Error(true);
    XWindowAttributes attrs {};
    const Status ok = XGetWindowAttributes(m_display, m_window, &attrs);
    XSync(m_display, False);
    if (!ok || lastX11Error(true)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
        throw TError(QStringLiteral("no such window: 0x%1").arg(windowId, 0, 16));
    }
    m_windowSize = QSize(attrs.width, attrs.height);
    m_size = drawnSize(m_display, m_window, m_windowSize);
    m_putter = std::make_unique<TX11FramePutter>(m_display, m_window);

    // Size changes and the window's end only; input is the host's business.
    XSelectInput(m_display, m_window, StructureNotifyMask);
    XSync(m_display, False);

    m_xNotifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_xNotifier.get(), &QSocketNotifier::activated, this, &THostPlayback::processXEvents);
}

THostPlayback::~THostPlayback()
{
    stop();
    // stop() freed the session's frames before the putter's shared memory goes.
    m_xNotifier.reset();
    m_putter.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

void THostPlayback::start()
{
    bool playing = false;
    try {
        playing = m_session->setup();
    } catch (const std::exception& e) {
        printMessage(errorText(e));
    }
    if (!playing)
        printMessage(QStringLiteral("no scene to play; showing black"));
    // The transparent kind shows what the host window holds at start.
    m_view = m_session->player().addView(m_size, [this] { return m_putter->grab(m_size); }, this);
    m_session->fitPictures(m_view, m_size, desktopScale());
    // An idle saver still paints its window black, once and at every size change. With smooth
    // motion, a frame for every refresh of the screen.
    m_session->player().start(refreshRate(m_display, m_window));
}

void THostPlayback::stop()
{
    if (!m_session)
        return;
    m_session->player().stop();
    if (m_putter && m_view >= 0)
        m_putter->releaseShared(m_session->player(), m_view);
    m_session->cleanUp();
}

void THostPlayback::prepareFrame()
{
    processXEvents();
    if (m_display)
        m_putter->waitUntilRead();
}

void THostPlayback::present(const QImage&, const std::vector<QRect>& rects)
{
    if (m_display)
        m_putter->present(m_session->player(), m_view, rects);
}

QImage THostPlayback::frameMemory(QSize size)
{
    return m_display ? m_putter->frameMemory(size) : QImage();
}

void THostPlayback::processXEvents()
{
    if (!m_display)
        return;
    bool resized = false;
    bool cleared = false;
    bool gone = false;
    while (XPending(m_display) > 0) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        m_putter->noteEvent(ev.type);
        if (ev.type == ConfigureNotify && ev.xconfigure.window == m_window) {
            // A window that changes size loses its content (the default bit gravity), even where
            // the part drawn stays as it was.
            const QSize whole(ev.xconfigure.width, ev.xconfigure.height);
            cleared = cleared || whole != m_windowSize;
            m_windowSize = whole;
            const QSize s = drawnSize(m_display, m_window, whole);
            if (s != m_size) {
                m_size = s;
                resized = true;
            }
        } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == m_window) {
            gone = true;
        }
    }
    const int error = lastX11Error();
    if (error == BadWindow || error == BadDrawable)
        gone = true;
    if (gone) {
        m_session->player().stop();
        emit finished();
        return;
    }
    if (resized && m_size.width() > 0 && m_size.height() > 0) {
        m_session->fitPictures(m_view, m_size, desktopScale());
        m_session->player().resizeView(m_view, m_size);
    }
    if ((resized || cleared) && m_view >= 0) {
        m_putter->invalidate();
        m_putter->present(m_session->player(), m_view, m_session->player().dirtyRects(m_view));
    }
}

} // namespace tova
