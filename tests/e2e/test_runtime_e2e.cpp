// Tova.scr end to end under Xvfb: a scene bound with --set-scene plays full screen and ends on a
// key or the third mouse move, emptying its work folder; the preview and password switches end
// at once; a second saver is refused; the dialog writes its values on OK; in a host's window
// (XScreenSaver's way) it draws at that window's size, ignores input and ends on SIGTERM; with two
// monitors each shows the whole scene and input over either counts.
#include "Ccharactor.h"
#include "Ccharactorlist.h"
#include "Cfilemanage.h"
#include "Cplayback.h"
#include "Cregmanage.h"
#include "saverscene.h"
#include "testutil.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <optional>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <functional>

#include <X11/Xlib.h>

using namespace tova;
using tovatest::Black;
using tovatest::Blue;
using tovatest::Child;
using tovatest::Green;
using tovatest::Red;
using tovatest::eventually;

namespace {

const QString Saver = QStringLiteral(TOVA_BIN_DIR "/Tova.scr");

class SaverEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::optional<tovatest::XServer> xvfb; // started in SetUp with screenSpec
    QString display;
    QString runtimeDir; // the savers' own, so the test's work folder never mixes with theirs
    QString screenSpec = QStringLiteral("640x480x24");

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        xvfb.emplace(screenSpec);
        ASSERT_FALSE(xvfb->display().isEmpty()) << "Xvfb did not start";
        display = xvfb->display();
        runtimeDir = dir.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(runtimeDir));
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", display);
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("XDG_RUNTIME_DIR", runtimeDir);
        e.remove("XSCREENSAVER_WINDOW");
        return e;
    }

    void start(Child& c, const QStringList& args, const QProcessEnvironment& e)
    {
        c.process.setProcessEnvironment(e);
        c.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        c.process.start(Saver, args);
        ASSERT_TRUE(c.process.waitForStarted());
    }
    void start(Child& c, const QStringList& args) { start(c, args, env()); }

    int runToEnd(const QStringList& args, const QString& program = Saver)
    {
        QProcess p;
        p.setProcessEnvironment(env());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    void xdotool(const QStringList& args) { ASSERT_EQ(runToEnd(args, "xdotool"), 0) << args.join(' ').toStdString(); }
    void xrandr(const QStringList& args) { ASSERT_EQ(runToEnd(args, "xrandr"), 0) << args.join(' ').toStdString(); }

    QImage screenshot(const QString& window = "root")
    {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start("import", {"-window", window, "png:-"});
        if (!p.waitForFinished(20000))
            return {};
        return QImage::fromData(p.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    }

    static QRgb px(const QImage& img, QPoint p) { return img.isNull() ? 0 : (img.pixel(p) | 0xFF000000u); }

    QStringList workFiles() const { return tovatest::saverWorkFiles(runtimeDir); }

    QString saveScene(quint8 backType = TSetting::BackColorFill, bool music = false)
    {
        const QString file = tovatest::saveSaverScene(QDir(dir.path()), backType, music);
        EXPECT_FALSE(file.isEmpty());
        return file;
    }

    // The scene as it shows on an area of the given size placed at origin.
    static bool showsScene(const QImage& shot, QPoint origin, QSize area)
    {
        auto at = [&](double fx, double fy, int dx, int dy) {
            return px(shot, origin + QPoint(int(area.width() * fx) + dx, int(area.height() * fy) + dy));
        };
        return at(0.25, 0.5, -19, -14) == Red && at(0.25, 0.5, 19, 14) == Red && at(0.25, 0.5, -21, 0) == Green
            && at(0.75, 0.25, 0, 0) == Blue && at(0.75, 0.25, 16, 0) == Green && at(0, 0, 1, 1) == Green
            && at(1, 1, -2, -2) == Green;
    }

    void bindScene(quint8 backType = TSetting::BackColorFill, bool music = false)
    {
        ASSERT_EQ(runToEnd({"--set-scene", saveScene(backType, music)}), 0);
        TData data;
        ASSERT_EQ(data.RegManage().readString("Tova", "dataname", {}), dir.filePath("scene.sdt"));
    }
};

} // namespace

TEST_F(SaverEndToEnd, ABoundScenePlaysFullScreenAndAKeyEndsIt)
{
    bindScene(TSetting::BackColorFill, true);
    Child saver;
    start(saver, {"/s"});
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {0, 0}, {640, 480}); })) << "the scene never showed";
    EXPECT_TRUE(eventually([&] { return !workFiles().isEmpty(); })) << "the music should be in the work folder while it plays";
    xdotool({"key", "space"});
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(saver.process.exitCode(), 0);
    EXPECT_EQ(workFiles(), QStringList());
}

TEST_F(SaverEndToEnd, TwoMouseMovesLeaveItOpenTheThirdEndsIt)
{
    bindScene();
    xdotool({"mousemove", "300", "300"});
    Child saver;
    start(saver, {"/s"});
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {0, 0}, {640, 480}); }));
    for (int i = 1; i <= 2; ++i) {
        xdotool({"mousemove", QString::number(300 + 10 * i), "300"});
        // The saver has shown it reacts (the scene is up); a move that would end it does so well
        // within this time, so it must still be there afterwards.
        QThread::msleep(500);
        ASSERT_EQ(saver.process.state(), QProcess::Running) << "ended after move " << i;
    }
    xdotool({"mousemove", "400", "300"});
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(workFiles(), QStringList());
}

TEST_F(SaverEndToEnd, PreviewAndPasswordRequestsEndAtOnceWithoutAWindow)
{
    bindScene();
    for (const QStringList& args : {QStringList{"/p", "123"}, QStringList{"/a"}, QStringList{"/pause"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(runToEnd(args), 0);
    }
    EXPECT_EQ(px(screenshot(), {320, 240}), Black);
    EXPECT_EQ(workFiles(), QStringList());
}

TEST_F(SaverEndToEnd, ASecondSaverEndsAtOnce)
{
    bindScene();
    Child first;
    start(first, {"/s"});
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {0, 0}, {640, 480}); }));
    EXPECT_EQ(runToEnd({"/s"}), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(first.process.waitForFinished(30000));
}

TEST_F(SaverEndToEnd, TheDialogWritesItsValuesOnOk)
{
    Child dialog;
    start(dialog, {"/c"});
    QString wid;
    ASSERT_TRUE(eventually([&] {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start("xdotool", {"search", "--onlyvisible", "--name", "設定"});
        p.waitForFinished(10000);
        wid = QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
        return !wid.isEmpty();
    })) << "no dialog";
    // A second dialog is refused while this one is open.
    EXPECT_EQ(runToEnd({"/C"}), 0);
    // The check box (pnlMain 8 + GroupBox1 16 + 16 across, 8 + 128 + 24 down), then OK.
    // X delivers the two clicks in order, so the box is checked before OK is pressed.
    xdotool({"mousemove", "--window", wid, "46", "168", "click", "1"});
    const QImage shot = screenshot(wid);
    ASSERT_FALSE(shot.isNull());
    xdotool({"mousemove", "--window", wid, "140", QString::number(shot.height() - 41 + 20), "click", "1"});
    ASSERT_TRUE(dialog.process.waitForFinished(30000)) << "OK did not close the dialog";
    TData data;
    EXPECT_TRUE(data.RegManage().readBool("Tova", "ignoreMouseMove", false));
    QStringList names;
    data.RegManage().getValueNames("Tova", names);
    EXPECT_TRUE(names.contains("dataname"));
}

TEST_F(SaverEndToEnd, InAHostWindowItDrawsAtItsSizeIgnoresInputAndEndsOnSigterm)
{
    bindScene();
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    ASSERT_NE(dpy, nullptr);
    const Window host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 50, 40, 320, 240, 0, 0, 0);
    XMapWindow(dpy, host);
    XSync(dpy, False);

    QProcessEnvironment e = env();
    e.insert("XSCREENSAVER_WINDOW", QStringLiteral("0x%1").arg(host, 0, 16));
    Child saver;
    // As XScreenSaver starts its programs: "-root" on the command line, its window in the variable.
    start(saver, {"--root"}, e);
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {50, 40}, {320, 240}); })) << "nothing drawn in the host window";
    EXPECT_EQ(px(screenshot(), {600, 10}), Black) << "drew outside the host window";

    // Input is the host's business.
    xdotool({"mousemove", "100", "100", "click", "1"});
    xdotool({"mousemove", "120", "110", "mousemove", "140", "120", "mousemove", "160", "130"});
    xdotool({"key", "space"});
    QThread::msleep(500);
    EXPECT_EQ(saver.process.state(), QProcess::Running);

    // The host grows: the scene follows its size.
    XResizeWindow(dpy, host, 400, 300);
    XSync(dpy, False);
    EXPECT_TRUE(eventually([&] { return showsScene(screenshot(), {50, 40}, {400, 300}); })) << "did not follow the new size";

    saver.process.terminate(); // SIGTERM
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(saver.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(saver.process.exitCode(), 0);
    EXPECT_EQ(workFiles(), QStringList());
    XCloseDisplay(dpy);
}

// XScreenSaver's settings program previews an entry in a window of its own by adding
// "--window-id 0x…" to the entry's command line, which install.sh wrote with "--root".
TEST_F(SaverEndToEnd, XScreenSaverSettingsPreviewShowsTheSceneInItsWindow)
{
    bindScene();
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    ASSERT_NE(dpy, nullptr);
    const Window preview = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 120, 90, 240, 180, 0, 0, 0xFFFFFF);
    XMapWindow(dpy, preview);
    XSync(dpy, False);
    ASSERT_TRUE(eventually([&] { return px(screenshot(), {240, 180}) == 0xFFFFFFFFu; }));

    Child saver;
    start(saver, {"--root", "--window-id", QStringLiteral("0x") + QString::number(preview, 16).toUpper()});
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {120, 90}, {240, 180}); }))
        << "the scene did not appear in the preview window";
    const QImage shot = screenshot();
    EXPECT_EQ(px(shot, {600, 10}), Black) << "drew on the root window";
    EXPECT_EQ(px(shot, {20, 460}), Black) << "drew on the root window";
    EXPECT_EQ(saver.process.state(), QProcess::Running);

    saver.process.terminate(); // the settings program ends its preview so
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(saver.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(saver.process.exitCode(), 0);
    EXPECT_EQ(workFiles(), QStringList());
    XCloseDisplay(dpy);
}

// A host may make its window far larger than any screen: the saver draws the screen's size of it
// (the top-left part), never frames of the window's size (8000 x 8000 took 804 MB).
TEST_F(SaverEndToEnd, AHostWindowLargerThanTheScreenIsDrawnAtTheScreensSize)
{
    bindScene();
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    ASSERT_NE(dpy, nullptr);
    const Window host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 8000, 8000, 0, 0, 0);
    XMapWindow(dpy, host);
    XSync(dpy, False);
    Child saver;
    start(saver, {"--window-id", QStringLiteral("0x%1").arg(host, 0, 16)});
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {0, 0}, {640, 480}); })) << "not drawn at the screen's size";
    auto residentKb = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(saver.process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return qint64(-1);
    };
    const qint64 kb = residentKb();
    ASSERT_GT(kb, 0);
    EXPECT_LT(kb, 200 * 1024) << "frames of the window's size";
    // Grown further while playing: still the screen's size.
    XResizeWindow(dpy, host, 20000, 9000);
    XSync(dpy, False);
    QThread::msleep(1000);
    EXPECT_TRUE(showsScene(screenshot(), {0, 0}, {640, 480}));
    EXPECT_LT(residentKb(), 200 * 1024);
    saver.process.terminate();
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(saver.process.exitCode(), 0);
    XCloseDisplay(dpy);
}

TEST_F(SaverEndToEnd, WithRootItDrawsOnTheRootWindow)
{
    bindScene();
    Child saver;
    start(saver, {"--root"});
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {0, 0}, {640, 480}); }));
    saver.process.terminate();
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(saver.process.exitCode(), 0);
    EXPECT_EQ(workFiles(), QStringList());
}

TEST_F(SaverEndToEnd, TerminationSignalsRunTheCleanUp)
{
    bindScene(TSetting::BackColorFill, true); // the music is a file in the work folder
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        Child saver;
        start(saver, {"/s"});
        ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {0, 0}, {640, 480}); }));
        ASSERT_TRUE(eventually([&] { return !workFiles().isEmpty(); }));
        ::kill(pid_t(saver.process.processId()), sig);
        ASSERT_TRUE(saver.process.waitForFinished(30000));
        EXPECT_EQ(saver.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(saver.process.exitCode(), 0);
        EXPECT_EQ(workFiles(), QStringList());
        // The screen is given back.
        EXPECT_TRUE(eventually([&] { return px(screenshot(), {320, 240}) == Black; }));
    }
}

TEST_F(SaverEndToEnd, TheTransparentKindPlaysOverTheDesktopAsItWasAtStart)
{
    bindScene(TSetting::BackDesktop);
    // The "desktop": a magenta window over the whole screen.
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    ASSERT_NE(dpy, nullptr);
    const Window desktop = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 640, 480, 0, 0, 0xFF00FF);
    XMapWindow(dpy, desktop);
    XSync(dpy, False);
    ASSERT_TRUE(eventually([&] { return px(screenshot(), {320, 240}) == 0xFFFF00FFu; }));

    Child saver;
    start(saver, {"/s"});
    auto overDesktop = [&] {
        const QImage shot = screenshot();
        return px(shot, {160, 240}) == Red && px(shot, {480, 120}) == Blue && px(shot, {5, 5}) == 0xFFFF00FFu
            && px(shot, {320, 400}) == 0xFFFF00FFu;
    };
    ASSERT_TRUE(eventually(overDesktop)) << "the characters did not show over the desktop";
    xdotool({"key", "space"});
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    XCloseDisplay(dpy);
}

TEST_F(SaverEndToEnd, WhenTheHostWindowGoesAwayItEndsAndCleansUp)
{
    bindScene();
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    ASSERT_NE(dpy, nullptr);
    const Window host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 160, 120, 0, 0, 0);
    XMapWindow(dpy, host);
    XSync(dpy, False);
    Child saver;
    start(saver, {"--window-id", QString::number(host)});
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {0, 0}, {160, 120}); }));
    XDestroyWindow(dpy, host);
    XSync(dpy, False);
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(saver.process.exitCode(), 0);
    EXPECT_EQ(workFiles(), QStringList());
    XCloseDisplay(dpy);
}

namespace {

// The visible top-level windows named "Tovadra" (the saver's own, and any message box).
QStringList visibleTovadraWindows(const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("xdotool", {"search", "--onlyvisible", "--name", "^Tovadra$"});
    p.waitForFinished(20000);
    return QString::fromLatin1(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Replaces the first occurrence of what in file (a damaged picture inside a scene).
void damage(const QString& file, const QByteArray& what, const QByteArray& with)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(what);
    ASSERT_GE(at, 0);
    bytes.replace(at, what.size(), with);
    f.seek(0);
    f.write(bytes);
}

} // namespace

// In full-screen mode nothing waits for a person: a picture that does not decode and a setting
// of the wrong type are reported on standard error, no box appears, and the saver ends by its
// rules (here the third mouse move).
TEST_F(SaverEndToEnd, ADamagedSceneNeverStopsAtABox)
{
    bindScene();
    damage(dir.filePath("scene.sdt"), "BM", "XX"); // the first embedded bitmap no longer is one
    {
        TData data;
        data.RegManage().writeString("Tova", "ignoreMouseMove", "yes"); // a text, not a boolean
    }
    xdotool({"mousemove", "300", "300"});
    QProcess saver;
    saver.setProcessEnvironment(env());
    saver.start(Saver, {"/s"});
    ASSERT_TRUE(saver.waitForStarted());
    // The saver's window, full screen, and nothing else of ours on screen.
    ASSERT_TRUE(eventually([&] { return !visibleTovadraWindows(env()).isEmpty(); })) << "no window";
    const QImage shot = screenshot();
    EXPECT_EQ(visibleTovadraWindows(env()).size(), 1) << "a box over the saver";
    EXPECT_EQ(px(shot, {320, 240}), Black) << "the black fallback";
    for (int i = 1; i <= 3 && saver.state() == QProcess::Running; ++i)
        xdotool({"mousemove", QString::number(300 + 10 * i), "300"});
    ASSERT_TRUE(saver.waitForFinished(30000)) << "did not end on the third move";
    EXPECT_EQ(saver.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(saver.readAllStandardError());
    // One prefix on every line the runtime writes.
    EXPECT_TRUE(err.contains("Tova.scr: ")) << err.toStdString();
    EXPECT_FALSE(err.contains("Tovadra: ")) << err.toStdString();
    EXPECT_GE(err.count(u'\n'), 2) << "the picture and the setting: " << err.toStdString();
    EXPECT_EQ(workFiles(), QStringList());
    TData data;
    data.RegManage().delValue("Tova", "ignoreMouseMove");
}

// A termination signal ends the saver within a second at any moment, also while the scene is
// still loading (the event loop not yet running), and its work folder goes with it.
TEST_F(SaverEndToEnd, SignalsEndItWithinASecondEvenWhileLoading)
{
    // A scene slow to load: twenty-seven noisy pictures of 3000 x 3000 (noise keeps the JPEG decoder
    // busy; a plain colour decodes too quickly to catch the saver while it loads).
    QImage big(3000, 3000, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < big.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(big.scanLine(y));
        for (int x = 0; x < big.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = 0xFF000000u | (seed >> 8);
        }
    }
    const QString jpeg = dir.filePath("big.jpg");
    ASSERT_TRUE(big.save(jpeg, "JPEG", 90));
    {
        TCharactorList scene;
        for (int c = 0; c < 3; ++c) {
            TCharactor* ch = scene.addCharactor();
            for (int j = 0; j < 9; ++j)
                ch->setGraphicFile(j, jpeg);
        }
        saveSceneFile(dir.filePath("slow.sdt"), scene);
    }
    ASSERT_EQ(runToEnd({"--set-scene", dir.filePath("slow.sdt")}), 0);

    // Loading has begun when the saver holds the scene file open (it writes no file while it loads).
    const QString slow = QFileInfo(dir.filePath("slow.sdt")).canonicalFilePath();
    auto reading = [&slow](const QProcess& p) {
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/%1/fd").arg(p.processId())).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == slow)
                return true;
        return false;
    };
    // How long loading takes here: from the scene file opened to the window.
    QElapsedTimer loading;
    {
        Child saver;
        start(saver, {"/s"});
        ASSERT_TRUE(eventually([&] { return reading(saver.process); }));
        loading.start();
        ASSERT_TRUE(eventually([&] { return !visibleTovadraWindows(env()).isEmpty(); }));
        ::kill(pid_t(saver.process.processId()), SIGTERM);
        ASSERT_TRUE(saver.process.waitForFinished(30000));
    }
    const qint64 loadMs = loading.elapsed();
    std::printf("loading the slow scene: %lld ms\n", static_cast<long long>(loadMs));
    if (loadMs < 1500)
        GTEST_SKIP() << "loading took " << loadMs << " ms here: too quick to send a signal during it";

    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        Child saver;
        start(saver, {"/s"});
        ASSERT_TRUE(eventually([&] { return reading(saver.process); })) << "loading never began";
        ASSERT_TRUE(visibleTovadraWindows(env()).isEmpty()) << "already past loading";
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(saver.process.processId()), sig);
        ASSERT_TRUE(saver.process.waitForFinished(30000));
        const qint64 ms = t.elapsed();
        std::printf("signal %d during loading: ended after %lld ms\n", sig, static_cast<long long>(ms));
        EXPECT_LT(ms, 1000) << "loading takes " << loadMs << " ms";
        EXPECT_EQ(saver.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(workFiles(), QStringList());
    }
}

namespace {

// One Xvfb screen of 2560 x 720 split by RandR into two monitors side by side, which Qt takes
// for two screens (L the primary one).
class TwoMonitors : public SaverEndToEnd {
protected:
    TwoMonitors() { screenSpec = QStringLiteral("2560x720x24"); }

    void SetUp() override
    {
        SaverEndToEnd::SetUp();
        if (HasFatalFailure())
            return;
        // The settings file is the test process's: the dialog test before may have set this.
        TData data;
        data.RegManage().delValue("Tova", "ignoreMouseMove");
        xrandr({"--setmonitor", "L", "1280/338x720/190+0+0", "screen"});
        xrandr({"--setmonitor", "R", "1280/338x720/190+1280+0", "none"});
    }

    static constexpr QSize Monitor{1280, 720};
    static constexpr QPoint Right{1280, 0};

    bool bothShowScene()
    {
        const QImage shot = screenshot();
        return showsScene(shot, {0, 0}, Monitor) && showsScene(shot, Right, Monitor);
    }
};

} // namespace

TEST_F(TwoMonitors, EachMonitorShowsTheWholeSceneAndMovesOverEitherCount)
{
    bindScene();
    xdotool({"mousemove", "1900", "300"});
    Child saver;
    start(saver, {"/s"});
    ASSERT_TRUE(eventually([&] { return bothShowScene(); })) << "the scene did not show on both monitors";
    // Every move over the second monitor, which the primary screen's window does not cover.
    for (int i = 1; i <= 2; ++i) {
        xdotool({"mousemove", QString::number(1900 + 20 * i), "300"});
        QThread::msleep(500);
        ASSERT_EQ(saver.process.state(), QProcess::Running) << "ended after move " << i;
    }
    xdotool({"mousemove", "2000", "400"});
    ASSERT_TRUE(saver.process.waitForFinished(30000)) << "the third move over the second monitor did not end it";
    EXPECT_EQ(saver.process.exitCode(), 0);
    EXPECT_EQ(workFiles(), QStringList());
    EXPECT_TRUE(eventually([&] { return px(screenshot(), {1920, 360}) == Black; })) << "the second monitor stayed covered";
}

TEST_F(TwoMonitors, AClickOnTheSecondMonitorEndsIt)
{
    bindScene();
    Child saver;
    start(saver, {"/s"});
    ASSERT_TRUE(eventually([&] { return bothShowScene(); }));
    xdotool({"mousemove", "2200", "600", "click", "1"});
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(workFiles(), QStringList());
}

TEST_F(TwoMonitors, TheTransparentKindShowsEachMonitorsOwnPartOfTheDesktop)
{
    bindScene(TSetting::BackDesktop);
    // The "desktop": magenta on the left monitor, cyan on the right one.
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    ASSERT_NE(dpy, nullptr);
    const Window left = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1280, 720, 0, 0, 0xFF00FF);
    const Window right = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 1280, 0, 1280, 720, 0, 0, 0x00FFFF);
    XMapWindow(dpy, left);
    XMapWindow(dpy, right);
    XSync(dpy, False);
    ASSERT_TRUE(eventually([&] {
        const QImage shot = screenshot();
        return px(shot, {640, 360}) == 0xFFFF00FFu && px(shot, {1920, 360}) == 0xFF00FFFFu;
    }));

    Child saver;
    start(saver, {"/s"});
    auto overDesktop = [&] {
        const QImage shot = screenshot();
        return px(shot, {320, 360}) == Red && px(shot, {960, 180}) == Blue && px(shot, {5, 5}) == 0xFFFF00FFu
            && px(shot, {1600, 360}) == Red && px(shot, {2240, 180}) == Blue && px(shot, {1285, 5}) == 0xFF00FFFFu
            && px(shot, {2550, 700}) == 0xFF00FFFFu;
    };
    ASSERT_TRUE(eventually(overDesktop)) << "each monitor should show its own part of the desktop";
    xdotool({"key", "space"});
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    XCloseDisplay(dpy);
}

TEST_F(TwoMonitors, MonitorsRemovedAndAddedWhilePlayingAreFollowed)
{
    bindScene();
    Child saver;
    start(saver, {"/s"});
    ASSERT_TRUE(eventually([&] { return bothShowScene(); }));

    xrandr({"--delmonitor", "R"});
    ASSERT_TRUE(eventually([&] {
        const QImage shot = screenshot();
        return showsScene(shot, {0, 0}, Monitor) && px(shot, {1920, 360}) == Black && px(shot, {1600, 360}) == Black;
    })) << "the window of the removed monitor stayed";
    EXPECT_EQ(saver.process.state(), QProcess::Running);

    xrandr({"--setmonitor", "R", "1280/338x720/190+1280+0", "none"});
    ASSERT_TRUE(eventually([&] { return bothShowScene(); })) << "the added monitor was not covered";

    xdotool({"key", "space"});
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(workFiles(), QStringList());
}

namespace {

// A busy scene of its own (green background): a red 40 x 30 and a blue 30 x 30 character cross
// each other and a yellow 20 x 20 one runs diagonally for the first moveTicks ticks, 12.8
// pixels a tick at 640 wide; then all stand still until the loop of loopSeconds ends.
QString saveMovingScene(const QDir& dir, TCharactorList& scene, int moveTicks, int loopSeconds)
{
    scene.getSetting().setBackType(TSetting::BackColorFill);
    scene.getSetting().setBackColor(0x0000FF00);
    scene.setLoopTime(loopSeconds);
    const std::pair<QRgb, QSize> pictures[] = {{Red, QSize(40, 30)}, {Blue, QSize(30, 30)}, {0xFFFFFF00, QSize(20, 20)}};
    for (int i = 0; i < 3; ++i) {
        const QString bmp = tovatest::writeSolidBmp(dir.path(), QStringLiteral("m%1.bmp").arg(i), pictures[i].second, pictures[i].first);
        if (bmp.isEmpty())
            return {};
        TCharactor* c = scene.addCharactor();
        c->setTrans(0);
        c->setGraphicFile(0, bmp);
        for (int t = 0; t < TCharactor::TrackLength; ++t) {
            const double s = std::min(t, moveTicks - 1) * 0.02;
            const double x[] = {0.1 + s, 0.9 - s, 0.1 + s};
            const double y[] = {0.5, 0.55, 0.1 + s * 0.9};
            c->setMove(t, x[i], y[i]);
        }
    }
    const QString file = dir.filePath(QStringLiteral("moving.sdt"));
    saveSceneFile(file, scene);
    return file;
}

// Same colours in every pixel (the composer leaves the unused top byte of RGB32 as it comes).
bool sameRgb(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if ((p[x] ^ q[x]) & 0xFFFFFFu)
                return false;
    }
    return true;
}

// The composer's frame of scene at size at tick t and fraction f of the way to the next.
QImage composedAt(const TCharactorList& scene, QSize size, int t, double f = 0)
{
    TPlayback playback(scene);
    playback.setup(size);
    return playback.composeBetween(t, f, 0).copy();
}

struct SmoothMotionOn {
    SmoothMotionOn() { TData().RegManage().writeInteger("Tova", "smoothMotion", 1); }
    ~SmoothMotionOn() { TData().RegManage().delValue("Tova", "smoothMotion"); }
};

} // namespace

// Frames go straight into the window by MIT-SHM, only the changed rectangles; with
// TOVA_QT_PAINT set, through Qt's paint path. Either way, after many ticks of crossing
// characters the screen holds exactly the composer's frame, and after another window covered
// part of it and went away, again.
TEST_F(SaverEndToEnd, TheScreenShowsExactlyTheComposedFrameAfterManyTicksAndAfterAnExpose)
{
    for (const bool qtPaint : {false, true}) {
        SCOPED_TRACE(qtPaint ? "Qt's paint path" : "direct puts");
        TCharactorList scene;
        const QString file = saveMovingScene(QDir(dir.path()), scene, 40, 60);
        ASSERT_EQ(runToEnd({"--set-scene", file}), 0);
        const QImage expected = composedAt(scene, {640, 480}, 100);
        // A check of the check: the characters' first places differ from their last.
        ASSERT_FALSE(sameRgb(composedAt(scene, {640, 480}, 0), expected));

        QProcessEnvironment e = env();
        if (qtPaint)
            e.insert("TOVA_QT_PAINT", "1");
        Child saver;
        start(saver, {"/s"}, e);
        ASSERT_TRUE(eventually([&] { return sameRgb(screenshot(), expected); })) << "never showed the composed frame";

        Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
        ASSERT_NE(dpy, nullptr);
        // Over the background and the red character's first place.
        const Window cover = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 30, 150, 300, 200, 0, 0, 0xFFFFFF);
        XMapRaised(dpy, cover);
        XSync(dpy, False);
        ASSERT_TRUE(eventually([&] { return px(screenshot(), {200, 300}) == 0xFFFFFFFFu; })) << "the cover never showed";
        XDestroyWindow(dpy, cover);
        XSync(dpy, False);
        EXPECT_TRUE(eventually([&] { return sameRgb(screenshot(), expected); })) << "the uncovered part was not repainted";
        XCloseDisplay(dpy);

        xdotool({"key", "space"});
        ASSERT_TRUE(saver.process.waitForFinished(30000));
        EXPECT_EQ(saver.process.exitCode(), 0);
    }
}

// Smooth motion drawn into a host's window: the characters stand between the places of two
// ticks, and every frame seen is the composer's frame between those ticks.
TEST_F(SaverEndToEnd, SmoothMotionInAHostWindowShowsTheComposersFramesBetweenTicks)
{
    TCharactorList scene;
    // A loop of 4 s: 40 ticks, all moving.
    const QString file = saveMovingScene(QDir(dir.path()), scene, 40, 4);
    ASSERT_EQ(runToEnd({"--set-scene", file}), 0);
    const SmoothMotionOn smooth;
    Child saver;
    start(saver, {"--root"});

    const QSize area(640, 480);
    const int loop = TPlayback::loopTicks(scene.getLoopTime());
    const TCharactor& red = *scene.getCharactor(0);
    auto redLeft = [&](int t, double f) { return placement(area, *moveBetween(red, t, f, loop), {40, 30})->x(); };
    QSet<int> atTicks;
    for (int t = 0; t < loop; ++t)
        atTicks.insert(redLeft(t, 0));

    // Each frame reaches the window as several puts, and a screenshot taken between two of them
    // shows half of one frame and half of the next, as any X client can; such a torn shot is
    // allowed now and then, while a fault (trails, a wrong in-between frame) shows in every shot.
    int between = 0;
    int shots = 0;
    int torn = 0;
    for (; shots < 40 && between < 3; ++shots) {
        const QImage shot = screenshot();
        ASSERT_FALSE(shot.isNull());
        // The red character's left edge on its middle row: the blue one passes lower, the
        // yellow one crosses it centred, so that edge always shows.
        int left = -1;
        for (int x = 0; x < area.width() && left < 0; ++x)
            if (px(shot, {x, 240}) == Red)
                left = x;
        if (left < 0)
            continue;
        // The frame between two ticks that puts the red character there, composed afresh.
        bool matched = false;
        for (int t = 0; t < loop && !matched; ++t)
            for (int k = 0; k < 64 && !matched; ++k)
                if (redLeft(t, k / 64.0) == left && sameRgb(composedAt(scene, area, t, k / 64.0), shot))
                    matched = true;
        if (!matched)
            ++torn;
        else if (!atTicks.contains(left))
            ++between;
    }
    EXPECT_GE(between, 3) << "in " << shots << " screenshots the characters only stood where the ticks put them (" << torn
                          << " shots were no composition)";
    EXPECT_LE(torn, std::max(1, shots / 4)) << "of " << shots << " screenshots " << torn << " were no composition";
    saver.process.terminate();
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(saver.process.exitCode(), 0);
}

// On a scaled desktop (QT_SCALE_FACTOR, or Xft.dpi 192 as X11 desktops set it) the saver covers
// the whole screen in its own pixels and a picture pixel is a desktop pixel; with "characters
// grow with the screen" pictures follow the screen's size instead (a 640 x 480 screen against
// 1280 x 720: half).
TEST_F(SaverEndToEnd, ScaledDesktopsAreCoveredWholeWithPicturesAtTheDesktopsScale)
{
    bindScene();
    struct Case {
        const char* name;
        QString factor; // QT_SCALE_FACTOR, or empty
        QString xftDpi; // the X resources' Xft.dpi, or empty
        bool grow;
        double scale;
    };
    const Case cases[] = {
        {"100 %", {}, {}, false, 1.0},
        {"150 %", "1.5", {}, false, 1.5},
        {"200 %", "2", {}, false, 2.0},
        {"Xft.dpi 192", {}, "192", false, 2.0},
        {"growing, 100 %", {}, {}, true, 0.5},
    };
    for (const Case& k : cases) {
        {
            TData data;
            data.RegManage().writeInteger("Tova", "growWithScreen", k.grow ? 1 : 0);
        }
        QProcess xrdb;
        xrdb.setProcessEnvironment(env());
        xrdb.start("xrdb", {k.xftDpi.isEmpty() ? "-remove" : "-merge"});
        xrdb.write(k.xftDpi.isEmpty() ? QByteArray() : "Xft.dpi: " + k.xftDpi.toLatin1() + "\n");
        xrdb.closeWriteChannel();
        ASSERT_TRUE(xrdb.waitForFinished(10000));
        QProcessEnvironment e = env();
        if (!k.factor.isEmpty())
            e.insert("QT_SCALE_FACTOR", k.factor);
        Child saver;
        start(saver, {"/s"}, e);
        // The red 40 x 30 character, centred at (160, 240) in the screen's own pixels.
        const QRect want(QPoint(160 - int(40 * k.scale) / 2, 240 - int(30 * k.scale) / 2), QSize(int(40 * k.scale), int(30 * k.scale)));
        QImage shot;
        auto redBox = [&] {
            QRect box;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (px(shot, {x, y}) == Red)
                        box |= QRect(x, y, 1, 1);
            return box;
        };
        const bool shown = eventually([&] {
            shot = screenshot();
            return px(shot, {639, 479}) == Green && px(shot, {0, 0}) == Green && std::abs(redBox().width() - want.width()) <= 1;
        });
        ASSERT_TRUE(shown) << k.name << ": the screen is not covered, or the picture is " << redBox().width() << " wide";
        const QRect box = redBox();
        EXPECT_LE((box.topLeft() - want.topLeft()).manhattanLength(), 2) << k.name;
        EXPECT_LE(std::abs(box.height() - want.height()), 1) << k.name;
        xdotool({"key", "Escape"});
        ASSERT_TRUE(saver.process.waitForFinished(10000)) << k.name;
    }
}
