#include "Cx11frameputter.h"

#include "Cplayback.h"
#include "Cplayer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>

// Xlib last: its macros (None, Bool, Status) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace tova {

namespace {

int g_lastXError = 0;
unsigned g_xErrorCount = 0;
extern "C" int onXError(Display*, XErrorEvent* e)
{
    g_lastXError = e->error_code;
    ++g_xErrorCount;
    return 0;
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

void installX11ErrorHandler()
{
    XSetErrorHandler(onXError);
}

int lastX11Error(bool clear)
{
    const int e = g_lastXError;
    if (clear)
        g_lastXError = 0;
    return e;
}

struct TX11FramePutter::ShmSegment {
    XShmSegmentInfo info {};
};

TX11FramePutter::TX11FramePutter(_XDisplay* display, unsigned long window) : m_display(display), m_window(window)
{
    XWindowAttributes attrs {};
    if (!XGetWindowAttributes(m_display, m_window, &attrs))
        return;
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
    if (m_shmUsable)
        m_completionType = XShmGetEventBase(m_display) + ShmCompletion;
    m_gc = XCreateGC(m_display, m_window, 0, nullptr);
}

TX11FramePutter::~TX11FramePutter()
{
    freeSharedImage();
    if (m_gc)
        XFreeGC(m_display, static_cast<GC>(m_gc));
}

QImage TX11FramePutter::grab(QSize size)
{
    lastX11Error(true);
    XImage* img = XGetImage(m_display, m_window, 0, 0, unsigned(size.width()), unsigned(size.height()), AllPlanes, ZPixmap);
    XSync(m_display, False);
    if (!img || lastX11Error(true)) {
        if (img)
            XDestroyImage(img);
        return {};
    }
    QImage out(size, QImage::Format_RGB32);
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

bool TX11FramePutter::ensureSharedImage(QSize size)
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
    // Every page is written by the first frame: taken in one call rather than one fault each
    // (kernels before 5.14 refuse, and the pages come as they are written).
    madvise(segment->info.shmaddr, size_t(img->bytes_per_line) * size_t(img->height), MADV_POPULATE_WRITE);
    segment->info.readOnly = True;
    lastX11Error(true);
    XShmAttach(m_display, &segment->info);
    XSync(m_display, False);
    // Marked for removal at once: the segment goes away with the last process attached, even
    // after a crash. A server on another machine cannot attach; plain requests serve then.
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    if (lastX11Error(true)) {
        shmdt(segment->info.shmaddr);
        img->data = nullptr;
        XDestroyImage(img);
        m_shmUsable = false;
        return false;
    }
    m_shmImage = img;
    m_shm = std::move(segment);
    m_fresh = true;
    return true;
}

void TX11FramePutter::freeSharedImage()
{
    if (!m_shmImage)
        return;
    auto* img = static_cast<XImage*>(m_shmImage);
    XShmDetach(m_display, &m_shm->info);
    XSync(m_display, False);
    // Every put is read by now; their completions are of no use any more.
    XEvent ev;
    while (XCheckTypedEvent(m_display, m_completionType, &ev)) {
    }
    m_awaitingRead = false;
    shmdt(m_shm->info.shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    m_shmImage = nullptr;
    m_shm.reset();
}

QImage TX11FramePutter::sharedFrame(QSize size)
{
    if (size.isEmpty() || !ensureSharedImage(size))
        return {};
    auto* img = static_cast<XImage*>(m_shmImage);
    return QImage(reinterpret_cast<uchar*>(img->data), img->width, img->height, img->bytes_per_line,
                  QImage::Format_RGB32);
}

void TX11FramePutter::noteEvent(int type)
{
    if (type == m_completionType)
        m_awaitingRead = false;
}

void TX11FramePutter::waitUntilRead()
{
    if (!m_awaitingRead)
        return;
    m_awaitingRead = false;
    const unsigned errors = g_xErrorCount;
    // Most often the completion came long ago and waits in the queue. A put that failed
    // sends none: never wait longer than a few frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    XEvent ev;
    while (!XCheckTypedEvent(m_display, m_completionType, &ev)) {
        if (g_xErrorCount != errors)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return;
        pollfd fd {ConnectionNumber(m_display), POLLIN, 0};
        poll(&fd, 1, int(left));
    }
}

void TX11FramePutter::present(TPlayer& player, int view, const std::vector<QRect>& rects)
{
    const QImage& frame = player.frame(view);
    // A frame of the player's own memory (set-up, a resize) is composed from now on where the
    // server reads it, so no copy is made for each put.
    if (!frame.isNull() && frame.constBits() != m_sharedBits) {
        m_sharedBits = nullptr;
        waitUntilRead();
        QImage shared = sharedFrame(frame.size());
        const uchar* bits = shared.constBits();
        if (!shared.isNull() && player.composeInto(view, std::move(shared)))
            m_sharedBits = bits;
    }
    put(player.frame(view), &rects);
}

QImage TX11FramePutter::frameMemory(QSize size)
{
    waitUntilRead();
    QImage shared = sharedFrame(size);
    m_sharedBits = shared.isNull() ? nullptr : shared.constBits();
    return shared;
}

void TX11FramePutter::releaseShared(TPlayer& player, int view)
{
    // The frame leaves the shared memory before that memory goes.
    if (m_sharedBits)
        player.composeInto(view, QImage());
    m_sharedBits = nullptr;
}

void TX11FramePutter::put(const QImage& frame, const std::vector<QRect>* rects)
{
    if (frame.isNull() || !m_gc)
        return;
    const int w = frame.width();
    const int h = frame.height();
    const QRect whole = frame.rect();
    if (frame.size() != m_lastSize) {
        m_lastSize = frame.size();
        m_fresh = true;
    }
    if (m_fresh)
        rects = nullptr;
    m_fresh = false;
    // Every request costs the server more than a few rows of pixels: neighbours and overlaps go
    // as one rectangle, and a frame is a few requests at most.
    m_rects.clear();
    if (rects) {
        for (const QRect& r : *rects)
            m_rects.push_back(r & whole);
        coalesceRects(m_rects, MaxPutsPerFrame, MergeSlack);
    } else {
        m_rects.push_back(whole);
    }
    if (ensureSharedImage(frame.size())) {
        auto* img = static_cast<XImage*>(m_shmImage);
        // A frame composed in the shared image (sharedFrame) goes as it is. Any other has its
        // changed rectangles copied there once the server has read the previous put; the rest
        // of the shared image still holds the previous frame, which is the same there.
        if (frame.constBits() != reinterpret_cast<const uchar*>(img->data)) {
            waitUntilRead();
            for (const QRect& r : m_rects)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    std::memcpy(img->data + qsizetype(y) * img->bytes_per_line + qsizetype(r.left()) * 4,
                                frame.constScanLine(y) + qsizetype(r.left()) * 4, size_t(r.width()) * 4);
        }
        // Requests are done in order: the completion of the last one says all were read.
        for (size_t i = 0; i < m_rects.size(); ++i) {
            const QRect& r = m_rects[i];
            const bool last = i + 1 == m_rects.size();
            XShmPutImage(m_display, m_window, static_cast<GC>(m_gc), img, r.left(), r.top(), r.left(), r.top(),
                         unsigned(r.width()), unsigned(r.height()), last ? True : False);
            m_awaitingRead = m_awaitingRead || last;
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
        for (const QRect& r : m_rects)
            XPutImage(m_display, m_window, static_cast<GC>(m_gc), &img, r.left(), r.top(), r.left(), r.top(),
                      unsigned(r.width()), unsigned(r.height()));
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

} // namespace tova
