#include "Cscreensaverhost.h"

#include "Cerrors.h"
#include "Csaversession.h"
#include "Cx11frameputter.h"
#include "Cusertemp.h"
#include "Cworkfolder.h"

#include <QSocketNotifier>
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
    std::fputs(QStringLiteral("Tova.scr: ディスプレイとの接続が切れました\n").toLocal8Bit().constData(), stderr);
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

} // namespace

THostPlayback::THostPlayback(const QString& keyName, unsigned long windowId, QObject* parent)
    : QObject(parent), m_session(std::make_unique<TSaverSession>(keyName))
{
    installX11ErrorHandler();
    XSetIOErrorHandler(onXIOError);
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        throw TError(QStringLiteral("画面に接続できません。この操作には X のディスプレイ (DISPLAY) が必要です"));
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
    m_size = QSize(attrs.width, attrs.height);
    m_putter = std::make_unique<TX11FramePutter>(m_display, m_window);

    // Size changes and the window's end only; input is the host's business.
    XSelectInput(m_display, m_window, StructureNotifyMask);
    XSync(m_display, False);

    m_xNotifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_xNotifier.get(), &QSocketNotifier::activated, this, &THostPlayback::processXEvents);
    tmrMain.setInterval(100);
    connect(&tmrMain, &QTimer::timeout, this, &THostPlayback::tmrMainTimer);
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
        // The transparent kind shows what the host window holds at start.
        playing = m_session->setup(m_size, [this] { return m_putter->grab(m_size); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Tovadra: %s\n", errorText(e).toLocal8Bit().constData());
    }
    if (!playing)
        std::fprintf(stderr, "Tovadra: no scene to play; showing black\n");
    if (playing && m_session->isSmooth()) {
        // A frame for every refresh of the screen.
        tmrMain.setInterval(TSmoothClock::interval(refreshRate(m_display, m_window)));
        tmrMain.setTimerType(Qt::PreciseTimer);
        m_clock.start();
    }
    // An idle saver still paints its window black, once and at every size change.
    tmrMainTimer();
    if (playing)
        tmrMain.start();
}

void THostPlayback::stop()
{
    tmrMain.stop();
    if (m_session)
        m_session->cleanUp();
}

void THostPlayback::tmrMainTimer()
{
    processXEvents();
    if (!m_display)
        return;
    // The frame may be the memory the X server reads the last one from.
    m_putter->waitUntilRead();
    const QImage& frame = m_session->isSmooth() && m_clock.isValid()
        ? m_session->smoothFrame(double(m_clock.nsecsElapsed()) / 1e8)
        : m_session->tick();
    // A frame of the session's own (set-up, a resize) is composed from now on where the
    // server reads it, so no copy is made for each put.
    if (frame.constBits() != m_sharedBits && !frame.isNull()) {
        m_sharedBits = nullptr;
        QImage shared = m_putter->sharedFrame(frame.size());
        const uchar* bits = shared.constBits();
        if (!shared.isNull() && m_session->composeInto(std::move(shared)))
            m_sharedBits = bits;
    }
    m_putter->put(m_session->frame(), &m_session->dirtyRects());
}

void THostPlayback::processXEvents()
{
    if (!m_display)
        return;
    bool resized = false;
    bool gone = false;
    while (XPending(m_display) > 0) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        m_putter->noteEvent(ev.type);
        if (ev.type == ConfigureNotify && ev.xconfigure.window == m_window) {
            const QSize s(ev.xconfigure.width, ev.xconfigure.height);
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
        tmrMain.stop();
        emit finished();
        return;
    }
    if (resized && m_size.width() > 0 && m_size.height() > 0) {
        m_session->resize(m_size);
        m_putter->put(m_session->frame(), nullptr);
    }
}

} // namespace tova
