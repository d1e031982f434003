// Tova.scr --wallpaper end to end under Xvfb with a window manager (openbox): the scene plays on
// every monitor below other programs' windows, input goes through it to what lies below, a
// maximized or full-screen window pauses it (no frame composed, nothing written to the display)
// and closing that window resumes it; monitors added and removed are followed; a second start
// replaces the first and --stop ends it; SIGTERM and a lost display leave no work folder; a
// desktop another program draws is refused with a message.
#include "Ccharactorlist.h"
#include "Cfilemanage.h"
#include "Cregmanage.h"
#include "saverscene.h"
#include "testutil.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace tova;
using tovatest::Blue;
using tovatest::Child;
using tovatest::Green;
using tovatest::Red;
using tovatest::eventually;

namespace {

const QString Saver = QStringLiteral(TOVA_BIN_DIR "/Tova.scr");
const QString PlainWindow = QStringLiteral(TOVA_PLAIN_WINDOW);

class WallpaperEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::optional<tovatest::XServer> xvfb;
    QString display;
    QString runtimeDir;
    QString configDir;
    Child windowManager;
    QString scene;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        xvfb.emplace(QStringLiteral("640x480x24"));
        ASSERT_FALSE(xvfb->display().isEmpty()) << "Xvfb did not start";
        display = xvfb->display();
        runtimeDir = dir.filePath("runtime");
        configDir = dir.filePath("config");
        ASSERT_TRUE(QDir().mkpath(runtimeDir));
        ASSERT_TRUE(QDir().mkpath(configDir));
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        windowManager.process.setProcessEnvironment(env());
        windowManager.process.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(windowManager.process.waitForStarted()) << "openbox did not start";
        // openbox owns the screen's window-manager selection once it runs.
        ASSERT_TRUE(eventually([this] { return !rootProperty("_NET_SUPPORTING_WM_CHECK").isEmpty(); }, 20000));
        scene = tovatest::saveMovingSaverScene(QDir(dir.path()));
        ASSERT_FALSE(scene.isEmpty());
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", display);
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("XDG_RUNTIME_DIR", runtimeDir);
        e.insert("XDG_CONFIG_HOME", configDir);
        e.remove("WAYLAND_DISPLAY");
        e.remove("XSCREENSAVER_WINDOW");
        return e;
    }

    void start(Child& c, const QString& program, const QStringList& args)
    {
        c.process.setProcessEnvironment(env());
        c.process.setProcessChannelMode(QProcess::ForwardedChannels);
        c.process.start(program, args);
        ASSERT_TRUE(c.process.waitForStarted());
    }

    void startWallpaper(Child& c) { start(c, Saver, {"--wallpaper", "--scene", scene}); }

    int runToEnd(const QString& program, const QStringList& args, QByteArray* err = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(program, args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    QImage screenshot() { return tovatest::xScreenshot(env()); }
    QRgb pixel(QPoint at)
    {
        const QImage shot = screenshot();
        return shot.isNull() ? 0 : (shot.pixel(at) | 0xFF000000u);
    }

    // The scene's red character at (0.25, 0.5) of a monitor at x0 of width w, height 480.
    static QPoint redOf(int x0 = 0, int w = 640) { return QPoint(x0 + w / 4, 240); }

    QByteArray rootProperty(const char* name)
    {
        Display* d = XOpenDisplay(display.toLatin1().constData());
        if (!d)
            return {};
        QByteArray value;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 64, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success && data) {
            value = QByteArray(reinterpret_cast<const char*>(data), int(count * (format / 8)));
            XFree(data);
        }
        XCloseDisplay(d);
        return value;
    }

    // The deepest window that takes the pointer's input at p, and the process that owns it
    // (its _NET_WM_PID, or the nearest ancestor's): -1 when none says.
    qint64 inputOwnerAt(QPoint p)
    {
        Display* d = XOpenDisplay(display.toLatin1().constData());
        if (!d)
            return -2;
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, p.x(), p.y());
        XSync(d, False);
        Window window = DefaultRootWindow(d);
        std::vector<Window> chain{window};
        for (int depth = 0; depth < 32; ++depth) {
            Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            if (!XQueryPointer(d, window, &root, &child, &rx, &ry, &wx, &wy, &mask) || child == None)
                break;
            window = child;
            chain.push_back(window);
        }
        qint64 pid = -1;
        const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
        for (auto it = chain.rbegin(); it != chain.rend() && pid < 0; ++it) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, *it, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                    Success && data) {
                if (count == 1)
                    pid = qint64(*reinterpret_cast<unsigned long*>(data));
                XFree(data);
            }
        }
        XCloseDisplay(d);
        return pid;
    }

    // What the process wrote with system calls so far (frames put go to the X server's socket).
    static qint64 writeCalls(qint64 pid)
    {
        QFile io(QStringLiteral("/proc/%1/io").arg(pid));
        if (!io.open(QIODevice::ReadOnly))
            return -1;
        const QRegularExpression line(QStringLiteral("syscw: (\\d+)"));
        const auto m = line.match(QString::fromLatin1(io.readAll()));
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    // Writes during ms milliseconds.
    static qint64 writesDuring(qint64 pid, int ms)
    {
        const qint64 before = writeCalls(pid);
        QThread::msleep(ms);
        return writeCalls(pid) - before;
    }

    QStringList workFiles() const { return tovatest::saverWorkFiles(runtimeDir); }
};

TEST_F(WallpaperEndToEnd, PlaysBelowOtherWindowsAndLetsInputThrough)
{
    Child wallpaper;
    startWallpaper(wallpaper);
    ASSERT_TRUE(eventually([&] { return pixel(redOf()) == Red; })) << "the scene never showed";
    EXPECT_EQ(pixel(QPoint(20, 20)), Green);

    // Another program's window over the red character: it stays in front.
    Child other;
    start(other, PlainWindow, {"#0000ff", "normal", "100", "180", "120", "120"});
    ASSERT_TRUE(eventually([&] { return pixel(QPoint(160, 240)) == Blue; })) << "the other window did not show above";
    QThread::msleep(1000);
    EXPECT_EQ(pixel(QPoint(160, 240)), Blue) << "the wallpaper came up over a window";

    // Over the wallpaper the pointer's input goes to whatever is below it, never to us; a click
    // there leaves it playing.
    EXPECT_NE(inputOwnerAt(QPoint(500, 400)), wallpaper.process.processId());
    ASSERT_EQ(runToEnd("xdotool", {"mousemove", "500", "400", "click", "1", "key", "Escape"}), 0);
    QThread::msleep(500);
    EXPECT_EQ(wallpaper.process.state(), QProcess::Running) << "the wallpaper ended on input";

    wallpaper.process.terminate();
    ASSERT_TRUE(wallpaper.process.waitForFinished(10000));
    EXPECT_EQ(wallpaper.process.exitCode(), 0);
}

TEST_F(WallpaperEndToEnd, PausesUnderAMaximizedOrFullScreenWindowAndResumes)
{
    Child wallpaper;
    startWallpaper(wallpaper);
    ASSERT_TRUE(eventually([&] { return pixel(redOf()) == Red; }));
    const qint64 pid = wallpaper.process.processId();
    ASSERT_GT(writesDuring(pid, 1000), 3) << "a playing wallpaper puts frames";

    for (const char* mode : {"maximized", "fullscreen"}) {
        SCOPED_TRACE(mode);
        Child cover;
        start(cover, PlainWindow, {"#0000ff", mode});
        ASSERT_TRUE(eventually([&] { return pixel(redOf()) == Blue; }));
        // Paused: nothing composed, nothing put, no timer of ours (a few calls may still be on
        // their way as it pauses).
        QThread::msleep(500);
        EXPECT_EQ(writesDuring(pid, 2000), 0);
        cover.process.kill();
        cover.process.waitForFinished();
        ASSERT_TRUE(eventually([&] { return pixel(redOf()) == Red; })) << "did not come back after the window went";
        EXPECT_GT(writesDuring(pid, 1000), 3) << "did not resume";
    }
}

TEST_F(WallpaperEndToEnd, FollowsMonitorsAddedAndRemoved)
{
    Child wallpaper;
    startWallpaper(wallpaper);
    ASSERT_TRUE(eventually([&] { return pixel(redOf()) == Red; }));
    // The first takes the place of the output's own monitor.
    ASSERT_EQ(runToEnd("xrandr", {"--setmonitor", "left", "320/0x480/0+0+0", "screen"}), 0);
    ASSERT_EQ(runToEnd("xrandr", {"--setmonitor", "right", "320/0x480/0+320+0", "none"}), 0);
    // Each monitor shows the whole scene: the red character at a quarter of each.
    ASSERT_TRUE(eventually([&] {
        const QImage shot = screenshot();
        return !shot.isNull() && (shot.pixel(redOf(0, 320)) | 0xFF000000u) == Red &&
               (shot.pixel(redOf(320, 320)) | 0xFF000000u) == Red;
    })) << "the scene did not show on both monitors";
    ASSERT_EQ(runToEnd("xrandr", {"--delmonitor", "right"}), 0);
    ASSERT_EQ(runToEnd("xrandr", {"--delmonitor", "left"}), 0);
    ASSERT_TRUE(eventually([&] { return pixel(redOf()) == Red && pixel(redOf(320, 320)) != Red; }))
        << "the scene did not go back to one monitor";
    EXPECT_EQ(wallpaper.process.state(), QProcess::Running);
}

TEST_F(WallpaperEndToEnd, ASecondStartReplacesTheFirstAndStopEndsIt)
{
    Child first;
    startWallpaper(first);
    ASSERT_TRUE(eventually([&] { return pixel(redOf()) == Red; }));
    Child second;
    startWallpaper(second);
    ASSERT_TRUE(first.process.waitForFinished(15000)) << "the first wallpaper did not make way";
    EXPECT_EQ(first.process.exitCode(), 0);
    ASSERT_TRUE(eventually([&] { return pixel(redOf()) == Red; }));
    EXPECT_EQ(second.process.state(), QProcess::Running);

    EXPECT_EQ(runToEnd(Saver, {"--wallpaper", "--stop"}), 0);
    ASSERT_TRUE(second.process.waitForFinished(15000));
    EXPECT_EQ(second.process.exitCode(), 0);
    // Nothing playing: --stop has nothing to do.
    EXPECT_EQ(runToEnd(Saver, {"--wallpaper", "--stop"}), 0);
}

TEST_F(WallpaperEndToEnd, SigtermAndALostDisplayLeaveNoWorkFolder)
{
    // With its music on, the wallpaper writes the song into its work folder.
    scene = tovatest::saveMovingSaverScene(QDir(dir.path()), true);
    {
        qputenv("XDG_CONFIG_HOME", configDir.toLocal8Bit());
        TData data;
        data.RegManage().writeInteger(QStringLiteral("Tova"), QStringLiteral("wallpaperMusic"), 1);
    }
    for (const bool lostDisplay : {false, true}) {
        SCOPED_TRACE(lostDisplay ? "display lost" : "SIGTERM");
        Child wallpaper;
        startWallpaper(wallpaper);
        ASSERT_TRUE(eventually([&] { return pixel(redOf()) == Red; }));
        ASSERT_TRUE(eventually([&] { return !workFiles().isEmpty(); })) << "the music was never written";
        if (lostDisplay) {
            xvfb.reset();
        } else {
            ::kill(pid_t(wallpaper.process.processId()), SIGTERM);
        }
        ASSERT_TRUE(wallpaper.process.waitForFinished(15000));
        EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(' ').toStdString();
    }
}

TEST_F(WallpaperEndToEnd, ADesktopDrawnByAnotherProgramIsRefused)
{
    Child desktop;
    start(desktop, PlainWindow, {"#0000ff", "desktop", "0", "0", "640", "480"});
    ASSERT_TRUE(eventually([&] { return pixel(QPoint(20, 20)) == Blue; }));
    QByteArray err;
    EXPECT_EQ(runToEnd(Saver, {"--wallpaper", "--scene", scene}, &err), 1);
    EXPECT_TRUE(err.contains("Tova.scr:")) << err.toStdString();
    EXPECT_TRUE(workFiles().isEmpty());
}

} // namespace
