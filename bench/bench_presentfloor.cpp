// The floor of presenting a full screen: a program that puts one ready 1920 x 1080 frame into a
// full-screen window through MIT-SHM ten times a second and does nothing else. The running
// saver's CPU (with the X server's) is measured against this one's by bench_runtime_cpu.sh.
// Usage: bench_presentfloor SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || !XShmQueryExtension(dpy)) {
        std::fprintf(stderr, "no display with MIT-SHM\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    const unsigned w = unsigned(DisplayWidth(dpy, screen)), h = unsigned(DisplayHeight(dpy, screen));
    XSetWindowAttributes attrs {};
    attrs.override_redirect = True;
    const Window win = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &attrs);
    XMapRaised(dpy, win);
    const GC gc = XCreateGC(dpy, win, 0, nullptr);
    XShmSegmentInfo info {};
    XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap,
                                  nullptr, &info, w, h);
    info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * h, IPC_CREAT | 0600);
    info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = True;
    XShmAttach(dpy, &info);
    XSync(dpy, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    std::memset(img->data, 0x40, size_t(img->bytes_per_line) * h);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < seconds * 10; ++i) {
        XShmPutImage(dpy, win, gc, img, 0, 0, 0, 0, w, h, False);
        XFlush(dpy);
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
    }
    XShmDetach(dpy, &info);
    shmdt(info.shmaddr);
    XCloseDisplay(dpy);
    return 0;
}
