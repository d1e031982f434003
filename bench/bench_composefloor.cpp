// The floor of playing a scene: a program that does the saver's work for a frame and nothing
// else. It reads the scene with the saver's loader at start-up; then, each frame, it places every
// character from its track as the saver does (straight between two ticks with smooth motion),
// takes the old and the new rectangle of each one that moved or changed its picture, merges the
// ones that meet where that adds no pixels (all that meet when the changes cover more than the
// frame), and for each rectangle restores the background and draws the pictures meeting it,
// clipped to it, with the saver's own pixel kernels, into a full-screen window's MIT-SHM image
// (a rectangle holding one picture alone gets the background only around it, the picture drawn
// over the background in the same pass); then puts those rectangles, merged into a few requests
// as the saver's putter merges them. No event loop, no regions: a clock_nanosleep loop, Xlib and
// XShm. With --put-only it draws nothing and only puts the same rectangles.
// The saver's CPU (with the X server's) is measured against this one's by bench_floors_cpu.sh.
//
// Usage: bench_composefloor SCENE.sdt SECONDS [--smooth] [--put-only]
// Prints the frames it put when it ends (also at SIGTERM).
#include "Cfilemanage.h"
#include "Cplayback.h"
#include "Crasterop.h"
#include "Csmoothclock.h"
#include "Cworkfolder.h"
#include "Cx11frameputter.h"

#include <QGuiApplication>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

using namespace tova;

namespace {

std::atomic<bool> g_stop {false};
extern "C" void onTerm(int)
{
    g_stop = true;
}

struct Shown {
    QRect rect;
    QPoint at;
    const TPicture* picture = nullptr;
    int slot = -1;
};

void addChange(std::vector<QRect>& rects, const QRect& before, const QRect& now)
{
    if (before.intersects(now)) {
        rects.push_back(before | now);
        return;
    }
    if (!before.isEmpty())
        rects.push_back(before);
    if (!now.isEmpty())
        rects.push_back(now);
}

qint64 area(const QRect& r)
{
    return qint64(r.width()) * r.height();
}

// Merges rectangles that meet where their bounding rectangle costs no more pixels than the two
// apart (their overlap at least pays for the corners it adds), or, when the changes cover more
// than the frame (many characters over one another), every two that meet: then each pixel is
// restored and drawn once. Rectangles that still overlap are each restored and drawn whole, in
// order: the later one's pixels are the right ones.
void mergeMeeting(std::vector<QRect>& rects, qint64 frameArea)
{
    qint64 total = 0;
    for (const QRect& r : rects)
        total += area(r);
    const bool all = total > frameArea;
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size();) {
                if (rects[i].intersects(rects[j])
                    && (all || area(rects[i] | rects[j]) <= area(rects[i]) + area(rects[j]))) {
                    rects[i] |= rects[j];
                    rects[j] = rects.back();
                    rects.pop_back();
                    merged = true;
                } else {
                    ++j;
                }
            }
    }
}

// below: what lies under the picture when not dst itself (TBelow).
void drawShown(QImage& dst, const TCharactor& c, const Shown& s, QPoint origin, const TBelow& below = {})
{
    const int x = s.at.x() - origin.x();
    const int y = s.at.y() - origin.y();
    if (s.picture->blended())
        drawBlended(dst, x, y, s.picture->image(), below);
    else if (const auto key = c.getOutlineKey(s.slot))
        drawOutlined(dst, x, y, s.picture->bitmap(), *key, below);
    else
        bitBlt(dst, x, y, s.picture->bitmap(), TRasterOp::SrcCopy);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_composefloor SCENE.sdt SECONDS [--smooth] [--put-only]\n");
        return 2;
    }
    bool smooth = false;
    bool putOnly = false;
    for (int i = 3; i < argc; ++i) {
        smooth = smooth || std::strcmp(argv[i], "--smooth") == 0;
        putOnly = putOnly || std::strcmp(argv[i], "--put-only") == 0;
    }
    const double seconds = std::atof(argv[2]);
    // The loader decodes with Qt's image classes; no window of Qt's is made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TCharactorList scene;
    try {
        loadSceneFile(QString::fromLocal8Bit(argv[1]), scene);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scene: %s\n", e.what());
        return 1;
    }

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || !XShmQueryExtension(dpy)) {
        std::fprintf(stderr, "no display with MIT-SHM\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    const int w = DisplayWidth(dpy, screen);
    const int h = DisplayHeight(dpy, screen);
    XSetWindowAttributes attrs {};
    attrs.override_redirect = True;
    const Window win = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, unsigned(w), unsigned(h), 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
    XMapRaised(dpy, win);
    const GC gc = XCreateGC(dpy, win, 0, nullptr);
    XShmSegmentInfo info {};
    XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap, nullptr,
                                  &info, unsigned(w), unsigned(h));
    info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = True;
    XShmAttach(dpy, &info);
    XSync(dpy, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    const int completion = XShmGetEventBase(dpy) + ShmCompletion;
    QImage frame(reinterpret_cast<uchar*>(img->data), w, h, img->bytes_per_line, QImage::Format_RGB32);

    // The background, as the saver composes it; a one-colour one is restored as that colour.
    QImage back(w, h, QImage::Format_RGB32);
    back.fill(Qt::black);
    composeBackground(back, scene.getSetting(), nullptr);
    std::optional<quint32> backPixel;
    if (scene.getSetting().getBackType() == TSetting::BackColorFill)
        backPixel = reinterpret_cast<const quint32*>(back.constBits())[0];
    bitBlt(frame, 0, 0, back, TRasterOp::SrcCopy);

    const int n = scene.getCount();
    std::vector<Shown> shown(static_cast<size_t>(n)); // what the window shows of each character
    std::vector<Shown> next(static_cast<size_t>(n));
    std::vector<QRect> rects;
    rects.reserve(size_t(n) * 2 + 1);
    std::vector<QRect> puts;
    puts.reserve(size_t(n) * 2 + 1);
    rects.push_back(frame.rect()); // the first put is whole
    bool firstFrame = true;
    TTickClock clock;
    clock.loop = TPlayback::loopTicks(scene.getLoopTime());
    TSmoothClock smoothClock;
    const QSize area(w, h);

    std::signal(SIGTERM, onTerm);
    std::signal(SIGINT, onTerm);
    // The saver's intervals: 100 ms a tick; smooth motion at the refresh rate Xvfb reports (60 Hz).
    const long periodNs = long(smooth ? TSmoothClock::interval(60.0) : TPlayback::TimerInterval) * 1000000L;
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    timespec due = start;
    long long frames = 0;
    bool awaitingRead = false;
    const double endNs = seconds * 1e9;
    for (;;) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double elapsedNs = double(now.tv_sec - start.tv_sec) * 1e9 + double(now.tv_nsec - start.tv_nsec);
        if (g_stop || elapsedNs >= endNs)
            break;
        // The server reads the shared image for the last put; its completion comes long before.
        if (awaitingRead) {
            XEvent ev;
            XIfEvent(dpy, &ev, [](Display*, XEvent* e, XPointer arg) -> Bool { return e->type == *reinterpret_cast<int*>(arg); },
                     reinterpret_cast<XPointer>(const_cast<int*>(&completion)));
            awaitingRead = false;
        }
        const double f = smooth ? smoothClock.advanceTo(clock, elapsedNs / 1e8) : 0.0;
        if (!firstFrame)
            rects.clear();
        for (int i = 0; i < n; ++i) {
            const TCharactor& c = *scene.getCharactor(i);
            Shown s;
            const int count = c.getGraphicCount();
            const auto position = smooth ? moveBetween(c, clock.tick, f, clock.loop) : c.getMove(clock.tick);
            if (position && count > 0) {
                s.slot = int(clock.pictureStep % count);
                s.picture = c.getGraphic(s.slot);
                const QSize size(s.picture->width(), s.picture->height());
                if (const auto at = placement(area, *position, size)) {
                    s.at = *at;
                    s.rect = QRect(*at, size) & frame.rect();
                } else {
                    s.picture = nullptr;
                }
            }
            Shown& was = shown[size_t(i)];
            if (!firstFrame && (s.rect != was.rect || s.picture != was.picture || s.at != was.at))
                addChange(rects, was.rect, s.rect);
            next[size_t(i)] = s;
        }
        shown.swap(next);
        firstFrame = false;
        if (!smooth)
            clock.advance();
        mergeMeeting(rects, qint64(w) * h);
        if (!putOnly) {
            for (const QRect& r : rects) {
                int meeting = 0;
                int only = -1;
                for (int i = 0; i < n && meeting < 2; ++i)
                    if (shown[size_t(i)].picture && shown[size_t(i)].rect.intersects(r)) {
                        ++meeting;
                        only = i;
                    }
                if (meeting == 1 && r.contains(shown[size_t(only)].rect)) {
                    // One picture alone in the rectangle: the background around it, and the
                    // picture drawn over the background in the same pass (the kernels' below).
                    const QRect& p = shown[size_t(only)].rect;
                    const QRect strips[] = {QRect(QPoint(r.left(), r.top()), QPoint(r.right(), p.top() - 1)),
                                            QRect(QPoint(r.left(), p.bottom() + 1), QPoint(r.right(), r.bottom())),
                                            QRect(QPoint(r.left(), p.top()), QPoint(p.left() - 1, p.bottom())),
                                            QRect(QPoint(p.right() + 1, p.top()), QPoint(r.right(), p.bottom()))};
                    for (const QRect& strip : strips) {
                        if (strip.isEmpty())
                            continue;
                        if (backPixel)
                            fillRect(frame, strip, *backPixel);
                        else
                            copyRect(frame, back, strip);
                    }
                    drawShown(frame, *scene.getCharactor(only), shown[size_t(only)], QPoint(0, 0),
                              backPixel ? TBelow{nullptr, backPixel} : TBelow{&back, std::nullopt});
                    continue;
                }
                if (backPixel)
                    fillRect(frame, r, *backPixel);
                else
                    copyRect(frame, back, r);
                // The rectangle as an image of its own over the same memory clips every picture to it.
                QImage part(frame.bits() + qsizetype(r.top()) * frame.bytesPerLine() + qsizetype(r.left()) * 4, r.width(),
                            r.height(), frame.bytesPerLine(), QImage::Format_RGB32);
                for (int i = 0; i < n; ++i) {
                    const Shown& s = shown[size_t(i)];
                    if (s.picture && s.rect.intersects(r))
                        drawShown(part, *scene.getCharactor(i), s, r.topLeft());
                }
            }
        }
        // Put as the saver's putter puts: neighbours merged into a few requests.
        puts.assign(rects.begin(), rects.end());
        coalesceRects(puts, TX11FramePutter::MaxPutsPerFrame, TX11FramePutter::MergeSlack);
        for (size_t i = 0; i < puts.size(); ++i) {
            const QRect& r = puts[i];
            const bool last = i + 1 == puts.size();
            XShmPutImage(dpy, win, gc, img, r.left(), r.top(), r.left(), r.top(), unsigned(r.width()), unsigned(r.height()),
                         last ? True : False);
            awaitingRead = awaitingRead || last;
        }
        XFlush(dpy);
        ++frames;
        due.tv_nsec += periodNs;
        while (due.tv_nsec >= 1000000000L) {
            due.tv_nsec -= 1000000000L;
            ++due.tv_sec;
        }
        // Late: the next frame at once, and the clock starts again from now (as a timer does).
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > due.tv_sec || (now.tv_sec == due.tv_sec && now.tv_nsec > due.tv_nsec))
            due = now;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    }
    std::printf("%lld frames put\n", frames);
    XShmDetach(dpy, &info);
    XSync(dpy, False);
    shmdt(info.shmaddr);
    XCloseDisplay(dpy);
    deleteFolderFiles(getWorkPath());
    return 0;
}
