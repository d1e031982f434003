// Start to first frame, seen from outside: starts a program and reports the wall time from its
// start until a probe pixel of the screen shows the expected colour. The X server tells us when
// anything is drawn (DAMAGE on the root window covers every window on it), so nothing polls and
// the program measured needs no hook of its own.
// Usage: bench_firstframe X Y RRGGBB TOLERANCE PROGRAM [ARGS...]
// Prints the milliseconds, then the program's CPU time until then (ms, all its threads, from the
// scheduler's own accounting) and its page faults; ends the program with SIGTERM afterwards and
// waits for it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

bool shows(Display* display, Window root, int x, int y, unsigned long rgb, int tolerance)
{
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    for (int shift = 0; shift <= 16; shift += 8) {
        const int have = int((p >> shift) & 0xff);
        const int want = int((rgb >> shift) & 0xff);
        if (std::abs(have - want) > tolerance)
            return false;
    }
    return true;
}

// CPU time of every thread of pid so far, in ms.
double cpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
            double ns = 0;
            if (in >> ns)
                total += ns / 1e6;
        }
        closedir(dir);
    }
    return total;
}

// Minor and major page faults of pid so far.
long faults(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: state is field 3, minflt 10, majflt 12.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long minflt = 0;
    long majflt = 0;
    for (int i = 3; i <= 12 && rest >> field; ++i) {
        if (i == 10)
            minflt = std::atol(field.c_str());
        if (i == 12)
            majflt = std::atol(field.c_str());
    }
    return minflt + majflt;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s X Y RRGGBB TOLERANCE PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const unsigned long rgb = std::strtoul(argv[3], nullptr, 16);
    const int tolerance = std::atoi(argv[4]);
    Display* display = XOpenDisplay(nullptr);
    int eventBase = 0;
    int errorBase = 0;
    if (!display || !XDamageQueryExtension(display, &eventBase, &errorBase)) {
        std::fprintf(stderr, "bench_firstframe: no display with DAMAGE\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
    XSync(display, False);
    if (shows(display, root, x, y, rgb, tolerance)) {
        std::fprintf(stderr, "bench_firstframe: the screen shows the colour before the start\n");
        return 2;
    }
    const double start = now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    double seen = -1;
    const double deadline = start + 60000;
    while (seen < 0) {
        bool drawn = false;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == eventBase + XDamageNotify)
                drawn = true;
        }
        if (drawn) {
            // Taken first, so that anything drawn after the look below is told again.
            XDamageSubtract(display, damage, None, None);
            if (shows(display, root, x, y, rgb, tolerance)) {
                seen = now();
                break;
            }
            continue;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "bench_firstframe: %s ended before its first frame\n", argv[5]);
            return 1;
        }
        const double left = deadline - now();
        if (left <= 0) {
            std::fprintf(stderr, "bench_firstframe: no frame within 60 s\n");
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return 1;
        }
        pollfd fd {ConnectionNumber(display), POLLIN, 0};
        // Short waits: the child's end is noticed too.
        poll(&fd, 1, left < 100 ? int(left) : 100);
    }
    std::printf("%.1f %.1f %ld\n", seen - start, cpuMs(child), faults(child));
    std::fflush(stdout);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return 0;
}
