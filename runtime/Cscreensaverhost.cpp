#include "Cscreensaverhost.h"

#include "Cerrors.h"
#include "Csaversession.h"
#include "Cusertemp.h"
#include "Cworkfolder.h"

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace tova {

namespace {

// X errors arrive asynchronously; the handler only records them, the loop acts on them.
int g_lastXError = 0;
extern "C" int onXError(Display*, XErrorEvent* e)
{
    g_lastXError = e->error_code;
    return 0;
}

// The display is gone and Xlib ends the program after this handler: empty the work folder first.
extern "C" int onXIOError(Display*)
{
    try {
        deleteFolderFiles(getWorkPath());
    } catch (...) {
    }
    std::_Exit(0);
}

int channelShift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int channelBits(unsigned long mask)
{
    int bits = 0;
    for (mask >>= channelShift(mask); mask & 1; mask >>= 1)
        ++bits;
    return bits;
}

unsigned long packChannel(int value8, unsigned long mask)
{
    const int bits = channelBits(mask);
    if (bits == 0)
        return 0;
    const unsigned long v = bits >= 8 ? (unsigned long)value8 << (bits - 8) : (unsigned long)value8 >> (8 - bits);
    return (v << channelShift(mask)) & mask;
}

int unpackChannel(unsigned long pixel, unsigned long mask)
{
    const int bits = channelBits(mask);
    if (bits == 0)
        return 0;
    const unsigned long v = (pixel & mask) >> channelShift(mask);
    return bits >= 8 ? int(v >> (bits - 8)) : int((v * 255) / ((1ul << bits) - 1));
}

} // namespace

struct THostPlayback::ShmSegment {
    XShmSegmentInfo info {};
};

THostPlayback::THostPlayback(const QString& keyName, unsigned long windowId, QObject* parent)
    : QObject(parent), m_session(std::make_unique<TSaverSession>(keyName))
{
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        throw TError(QStringLiteral("cannot open the X display"));
    m_window = windowId ? windowId : DefaultRootWindow(m_display);

    g_lastXError = 0;
    XWindowAttributes attrs {};
    const Status ok = XGetWindowAttributes(m_display, m_window, &attrs);
    XSync(m_display, False);
    if (!ok || g_lastXError) {
        XCloseDisplay(m_display);
        m_display = nullptr;
        throw TError(QStringLiteral("no such window: 0x%1").arg(windowId, 0, 16));
    }
    m_size = QSize(attrs.width, attrs.height);
    m_depth = attrs.depth;
    m_visual = attrs.visual;
    const Visual* v = attrs.visual;
    // Our frames are 32-bit 0xffRRGGBB words; a window of such a visual takes them as they are.
    int formats = 0;
    XPixmapFormatValues* pf = XListPixmapFormats(m_display, &formats);
    int bpp = 0;
    for (int i = 0; i < formats; ++i)
        if (pf[i].depth == m_depth)
            bpp = pf[i].bits_per_pixel;
    if (pf)
        XFree(pf);
    m_directLayout = bpp == 32 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF;

    m_shmUsable = m_directLayout && XShmQueryExtension(m_display);

    // Size changes and the window's end only; input is the host's business.
    XSelectInput(m_display, m_window, StructureNotifyMask);
    m_gc = XCreateGC(m_display, m_window, 0, nullptr);
    XSync(m_display, False);

    m_xNotifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_xNotifier.get(), &QSocketNotifier::activated, this, &THostPlayback::processXEvents);
    tmrMain.setInterval(100);
    connect(&tmrMain, &QTimer::timeout, this, &THostPlayback::tmrMainTimer);
}

THostPlayback::~THostPlayback()
{
    stop();
    m_xNotifier.reset();
    freeSharedImage();
    if (m_display) {
        if (m_gc)
            XFreeGC(m_display, static_cast<GC>(m_gc));
        XCloseDisplay(m_display);
    }
}

QImage THostPlayback::grabWindow()
{
    g_lastXError = 0;
    XImage* img = XGetImage(m_display, m_window, 0, 0, unsigned(m_size.width()), unsigned(m_size.height()), AllPlanes, ZPixmap);
    XSync(m_display, False);
    if (!img || g_lastXError) {
        if (img)
            XDestroyImage(img);
        return {};
    }
    QImage out(m_size, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            line[x] = qRgb(unpackChannel(p, img->red_mask), unpackChannel(p, img->green_mask), unpackChannel(p, img->blue_mask));
        }
    }
    XDestroyImage(img);
    return out;
}

void THostPlayback::start()
{
    bool playing = false;
    try {
        // The transparent kind shows what the host window holds at start.
        playing = m_session->setup(m_size, [this] { return grabWindow(); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Tovadra: %s\n", errorText(e).toLocal8Bit().constData());
    }
    if (!playing)
        std::fprintf(stderr, "Tovadra: no scene to play; showing black\n");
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
    const QImage& frame = m_session->tick();
    putFrame(frame, &m_session->dirtyRects());
}

bool THostPlayback::ensureSharedImage(QSize size)
{
    if (!m_shmUsable)
        return false;
    auto* current = static_cast<XImage*>(m_shmImage);
    if (current && current->width == size.width() && current->height == size.height())
        return true;
    freeSharedImage();
    auto segment = std::make_unique<ShmSegment>();
    XImage* img = XShmCreateImage(m_display, static_cast<Visual*>(m_visual), unsigned(m_depth), ZPixmap, nullptr,
                                  &segment->info, unsigned(size.width()), unsigned(size.height()));
    if (!img) {
        m_shmUsable = false;
        return false;
    }
    segment->info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(img->height), IPC_CREAT | 0600);
    if (segment->info.shmid < 0) {
        XDestroyImage(img);
        m_shmUsable = false;
        return false;
    }
    segment->info.shmaddr = img->data = static_cast<char*>(shmat(segment->info.shmid, nullptr, 0));
    if (segment->info.shmaddr == reinterpret_cast<char*>(-1)) {
        img->data = nullptr;
        XDestroyImage(img);
        shmctl(segment->info.shmid, IPC_RMID, nullptr);
        m_shmUsable = false;
        return false;
    }
    segment->info.readOnly = True;
    g_lastXError = 0;
    XShmAttach(m_display, &segment->info);
    XSync(m_display, False);
    // Marked for removal at once: the segment goes away with the last process attached, even
    // after a crash. A server on another machine cannot attach; plain requests serve then.
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    if (g_lastXError) {
        g_lastXError = 0;
        shmdt(segment->info.shmaddr);
        img->data = nullptr;
        XDestroyImage(img);
        m_shmUsable = false;
        return false;
    }
    m_shmImage = img;
    m_shm = std::move(segment);
    m_shmFresh = true;
    return true;
}

void THostPlayback::freeSharedImage()
{
    if (!m_shmImage || !m_display)
        return;
    auto* img = static_cast<XImage*>(m_shmImage);
    XShmDetach(m_display, &m_shm->info);
    XSync(m_display, False);
    shmdt(m_shm->info.shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    m_shmImage = nullptr;
    m_shm.reset();
}

void THostPlayback::putFrame(const QImage& frame, const std::vector<QRect>* rects)
{
    if (frame.isNull() || !m_display)
        return;
    const int w = frame.width();
    const int h = frame.height();
    const QRect whole = frame.rect();
    if (ensureSharedImage(frame.size())) {
        auto* img = static_cast<XImage*>(m_shmImage);
        // The server has long read the previous frame: the next one comes 100 ms later. Only
        // the changed rectangles are copied and put; the rest of the shared image still holds
        // the previous frame, which is the same there (a new image gets everything).
        auto put = [&](const QRect& r0) {
            const QRect r = r0 & whole;
            if (r.isEmpty())
                return;
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(img->data + qsizetype(y) * img->bytes_per_line + qsizetype(r.left()) * 4,
                            frame.constScanLine(y) + qsizetype(r.left()) * 4, size_t(r.width()) * 4);
            XShmPutImage(m_display, m_window, static_cast<GC>(m_gc), img, r.left(), r.top(), r.left(), r.top(),
                         unsigned(r.width()), unsigned(r.height()), False);
        };
        if (!rects || m_shmFresh) {
            put(whole);
            m_shmFresh = false;
        } else {
            for (const QRect& r : *rects)
                put(r);
        }
    } else if (m_directLayout) {
        XImage img {};
        img.width = w;
        img.height = h;
        img.format = ZPixmap;
        img.data = const_cast<char*>(reinterpret_cast<const char*>(frame.constBits()));
        img.byte_order = LSBFirst; // the words' bytes in memory: B, G, R, X on this machine
        img.bitmap_unit = 32;
        img.bitmap_bit_order = LSBFirst;
        img.bitmap_pad = 32;
        img.depth = m_depth;
        img.bytes_per_line = int(frame.bytesPerLine());
        img.bits_per_pixel = 32;
        img.red_mask = 0xFF0000;
        img.green_mask = 0xFF00;
        img.blue_mask = 0xFF;
        if (!XInitImage(&img))
            return;
        if (!rects) {
            XPutImage(m_display, m_window, static_cast<GC>(m_gc), &img, 0, 0, 0, 0, unsigned(w), unsigned(h));
        } else {
            for (const QRect& r0 : *rects) {
                const QRect r = r0 & whole;
                if (!r.isEmpty())
                    XPutImage(m_display, m_window, static_cast<GC>(m_gc), &img, r.left(), r.top(), r.left(), r.top(),
                              unsigned(r.width()), unsigned(r.height()));
            }
        }
    } else {
        // Other visuals (16-bit screens and the like): pixel by pixel through Xlib.
        auto* visual = static_cast<Visual*>(m_visual);
        XImage* img = XCreateImage(m_display, visual, unsigned(m_depth), ZPixmap, 0, nullptr, unsigned(w), unsigned(h), 32, 0);
        if (!img)
            return;
        img->data = static_cast<char*>(std::malloc(size_t(img->bytes_per_line) * size_t(h)));
        if (!img->data) {
            XDestroyImage(img);
            return;
        }
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < w; ++x)
                XPutPixel(img, x, y, packChannel(qRed(line[x]), visual->red_mask) | packChannel(qGreen(line[x]), visual->green_mask) | packChannel(qBlue(line[x]), visual->blue_mask));
        }
        XPutImage(m_display, m_window, static_cast<GC>(m_gc), img, 0, 0, 0, 0, unsigned(w), unsigned(h));
        XDestroyImage(img); // frees the data too
    }
    XFlush(m_display);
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
    if (g_lastXError == BadWindow || g_lastXError == BadDrawable)
        gone = true;
    if (gone) {
        tmrMain.stop();
        emit finished();
        return;
    }
    if (resized && m_size.width() > 0 && m_size.height() > 0) {
        m_session->resize(m_size);
        putFrame(m_session->frame());
    }
}

} // namespace tova
