// Tova.scr end to end under Xvfb: a scene bound with --set-scene plays full screen and ends on a
// key or the third mouse move, emptying its work folder; the preview and password switches end
// at once; a second saver is refused; the dialog writes its values on OK; in a host's window
// (XScreenSaver's way) it draws at that window's size, ignores input and ends on SIGTERM.
#include "Ccharactorlist.h"
#include "Cfilemanage.h"
#include "Cregmanage.h"
#include "testutil.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>

#include <X11/Xlib.h>

using namespace tova;

using tovatest::eventually;

namespace {

const QString Saver = QStringLiteral(TOVA_BIN_DIR "/Tova.scr");
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb Green = 0xFF00FF00;
constexpr QRgb Black = 0xFF000000;

struct Child {
    QProcess process;
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};


QImage solid(QSize size, QRgb rgb)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(rgb);
    return image;
}

class SaverEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir dir;
    tovatest::XServer xvfb{QStringLiteral("640x480x24")};
    QString display;
    QString runtimeDir; // the savers' own, so the test's work folder never mixes with theirs

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
        display = xvfb.display();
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

    // Every file in the savers' work folders (one folder per process).
    QStringList workFiles() const
    {
        QStringList files;
        QDirIterator it(runtimeDir + "/tovas", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!f.endsWith(".lock"))
                files << f;
        }
        return files;
    }

    // Green background; a red 40 x 30 character at (0.25, 0.5) and a blue 30 x 30 one at
    // (0.75, 0.25), standing still for the whole loop.
    QString saveScene(quint8 backType = TSetting::BackColorFill)
    {
        const QString file = dir.filePath("scene.sdt");
        TCharactorList scene;
        scene.getSetting().setBackType(backType);
        scene.getSetting().setBackColor(0x0000FF00);
        const std::pair<QRgb, QSize> pictures[] = {{Red, QSize(40, 30)}, {Blue, QSize(30, 30)}};
        const TPosition places[] = {{0.25, 0.5}, {0.75, 0.25}};
        for (int i = 0; i < 2; ++i) {
            const QString png = dir.filePath(QStringLiteral("c%1.bmp").arg(i));
            EXPECT_TRUE(solid(pictures[i].second, pictures[i].first).save(png, "BMP"));
            TCharactor* c = scene.addCharactor();
            c->setTrans(0);
            c->setGraphicFile(0, png);
            for (int t = 0; t < TCharactor::TrackLength; ++t)
                c->setMove(t, places[i].x, places[i].y);
        }
        saveSceneFile(file, scene);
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

    void bindScene(quint8 backType = TSetting::BackColorFill)
    {
        ASSERT_EQ(runToEnd({"--set-scene", saveScene(backType)}), 0);
        TData data;
        ASSERT_EQ(data.RegManage().readString("Tova", "dataname", {}), dir.filePath("scene.sdt"));
    }
};

} // namespace

TEST_F(SaverEndToEnd, ABoundScenePlaysFullScreenAndAKeyEndsIt)
{
    bindScene();
    Child saver;
    start(saver, {"/s"});
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {0, 0}, {640, 480}); })) << "the scene never showed";
    EXPECT_FALSE(workFiles().isEmpty()) << "the pictures should be in the work folder while it plays";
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
    bindScene();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        Child saver;
        start(saver, {"/s"});
        ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), {0, 0}, {640, 480}); }));
        ASSERT_FALSE(workFiles().isEmpty());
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
