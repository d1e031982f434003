// Tova.scr end to end under a Wayland compositor: sway running headless (as another user, since
// it refuses root), grim for screenshots, a virtual pointer moved with swaymsg, wtype for keys.
// The saver covers the output with no pointer drawn, ends on a key, a click or the third mouse
// move, cleans up on SIGTERM, falls back to black for the desktop kind with one line on stderr,
// and starts from swayidle.
#include "Ccharactorlist.h"
#include "Cfilemanage.h"
#include "Cregmanage.h"
#include "saverscene.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <optional>

#include <pwd.h>
#include <unistd.h>

using namespace tova;
using tovatest::Black;
using tovatest::Blue;
using tovatest::Child;
using tovatest::Green;
using tovatest::Red;
using tovatest::eventually;

namespace {

const QString Saver = QStringLiteral(TOVA_BIN_DIR "/Tova.scr");
const QString PointerHelper = QStringLiteral(TOVA_BIN_DIR "/wayland_pointer");
constexpr QSize Output{1280, 720};

QRgb px(const QImage& img, QPoint p)
{
    return img.isNull() ? 0 : (img.pixel(p) | 0xFF000000u);
}

// What this machine lacks for the test, or nothing.
std::optional<QString> missingPieces()
{
    for (const char* tool : {"sway", "swaymsg", "grim", "wtype", "setpriv"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(tool);
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so"))
        return QStringLiteral("Qt's Wayland platform plugin is not installed (qt6-wayland)");
    if (!QFile::exists(PointerHelper))
        return QStringLiteral("wayland_pointer was not built (libwayland-dev missing at configure time)");
    if (::geteuid() == 0 && !::getpwnam("nobody"))
        return QStringLiteral("running as root and there is no user 'nobody' to run sway as");
    return std::nullopt;
}

class WaylandSaver : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString swayDir;    // sway's runtime folder and home, owned by the user it runs as
    QString runtimeDir; // the saver's own
    QString waylandDisplay;
    QString swaySock;
    Child sway;
    Child pointer;
    int outputs = 1; // side by side, 1280 x 720 each

    void SetUp() override
    {
        if (const auto missing = missingPieces())
            GTEST_SKIP() << missing->toStdString();
        ASSERT_TRUE(dir.isValid());
        // The user sway runs as must reach its folder inside ours.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        swayDir = dir.filePath("sway");
        runtimeDir = dir.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(swayDir));
        ASSERT_TRUE(QDir().mkpath(runtimeDir));
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString config = dir.filePath("sway.config");
        {
            QFile f(config);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("output * bg #808080 solid_color\ndefault_border none\n"
                    "output HEADLESS-1 pos 0 0\noutput HEADLESS-2 pos 1280 0\n");
        }
        QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

        QStringList command{"env", "-i", "HOME=" + swayDir, "XDG_RUNTIME_DIR=" + swayDir, "PATH=/usr/bin:/bin",
                            "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                            "WLR_HEADLESS_OUTPUTS=" + QString::number(outputs), "sway", "-c", config};
        if (::geteuid() == 0) {
            // sway refuses to run as root.
            const passwd* user = ::getpwnam("nobody");
            ASSERT_EQ(::chown(QFile::encodeName(swayDir).constData(), user->pw_uid, user->pw_gid), 0);
            command = QStringList{QStringLiteral("--reuid=%1").arg(user->pw_uid), QStringLiteral("--regid=%1").arg(user->pw_gid),
                                  "--clear-groups"}
                + command;
            command.prepend("setpriv");
        }
        QFile::setPermissions(swayDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        sway.process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        sway.process.setStandardErrorFile(dir.filePath("sway.log"));
        sway.process.start(command.takeFirst(), command);
        ASSERT_TRUE(sway.process.waitForStarted());
        ASSERT_TRUE(eventually([&] {
            const QDir d(swayDir);
            const QStringList sockets = d.entryList({"wayland-*"}, QDir::System);
            const QStringList ipc = d.entryList({"sway-ipc.*.sock"}, QDir::System);
            if (sockets.isEmpty() || ipc.isEmpty())
                return false;
            for (const QString& s : sockets)
                if (!s.endsWith(".lock"))
                    waylandDisplay = d.filePath(s);
            swaySock = d.filePath(ipc.first());
            return !waylandDisplay.isEmpty();
        })) << "sway did not start; see " << dir.filePath("sway.log").toStdString();
        // Without input devices the seat has no pointer until a client holds a virtual one.
        pointer.process.setProcessEnvironment(env());
        pointer.process.start(PointerHelper, {});
        ASSERT_TRUE(pointer.process.waitForReadyRead(30000));
        ASSERT_EQ(pointer.process.readLine().trimmed(), "ready");
        swaymsg({"seat", "-", "cursor", "set", "640", "360"});
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // With WAYLAND_DISPLAY set Qt chooses Wayland by itself.
        e.remove("QT_QPA_PLATFORM");
        e.remove("DISPLAY");
        e.remove("XSCREENSAVER_WINDOW");
        e.insert("WAYLAND_DISPLAY", waylandDisplay);
        e.insert("SWAYSOCK", swaySock);
        e.insert("XDG_RUNTIME_DIR", runtimeDir);
        return e;
    }

    int runToEnd(const QString& program, const QStringList& args, QByteArray* output = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env());
        if (!output)
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (output)
            *output = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    void swaymsg(const QStringList& args)
    {
        QByteArray out;
        ASSERT_EQ(runToEnd("swaymsg", args, &out), 0) << args.join(' ').toStdString() << ": " << out.toStdString();
    }

    // The output as shown, the pointer included.
    QImage screenshot()
    {
        QByteArray png;
        if (runToEnd("grim", {"-c", "-t", "png", "-"}, &png) != 0)
            return {};
        return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    }

    void startSaver(Child& c, const QStringList& args = {"/s"})
    {
        c.process.setProcessEnvironment(env());
        c.process.start(Saver, args);
        ASSERT_TRUE(c.process.waitForStarted());
    }

    QStringList workFiles() const { return tovatest::saverWorkFiles(runtimeDir); }

    // The shared two-character scene, bound to Tova.scr.
    void bindScene(quint8 backType = TSetting::BackColorFill)
    {
        // With music: the song is what the playing saver writes to its work folder, which the
        // clean-up tests look for.
        const QString file = tovatest::saveSaverScene(QDir(dir.path()), backType, true);
        ASSERT_FALSE(file.isEmpty());
        ASSERT_EQ(runToEnd(Saver, {"--set-scene", file}), 0);
    }

    // The scene over the background colour back on the output at origin.
    static bool showsSceneAt(const QImage& shot, QPoint o, QRgb back)
    {
        return px(shot, o + QPoint(320 - 19, 360 - 14)) == Red && px(shot, o + QPoint(320 + 19, 360 + 14)) == Red
            && px(shot, o + QPoint(960, 180)) == Blue && px(shot, o + QPoint(320 - 21, 360)) == back
            && px(shot, o + QPoint(1, 1)) == back && px(shot, o + QPoint(1278, 718)) == back;
    }

    // The scene over the background colour back, and no pointer drawn around (640, 360).
    static bool showsScene(const QImage& shot, QRgb back)
    {
        if (shot.size() != Output || !showsSceneAt(shot, {0, 0}, back))
            return false;
        for (int y = 355; y < 385; ++y)
            for (int x = 635; x < 660; ++x)
                if (px(shot, {x, y}) != back)
                    return false;
        return true;
    }

    // Types a key until ended() holds. wtype's virtual keyboard is new to the seat each time, and
    // a key sent before Qt has taken the new keyboard is lost: wtype pauses a second first, and a
    // machine under load gets further tries.
    bool typeKeyUntil(const std::function<bool()>& ended)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (runToEnd("wtype", {"-s", "1000", "a"}) != 0)
                return false;
            const QDeadlineTimer deadline(5000);
            while (!deadline.hasExpired()) {
                if (ended())
                    return true;
                QThread::msleep(100);
            }
        }
        return ended();
    }

    // Moves the pointer by (dx, 0), dx > 0 (swaymsg takes a minus for an option), and gives the
    // move time to arrive.
    void movePointer(int dx)
    {
        swaymsg({"seat", "-", "cursor", "move", QString::number(dx), "0"});
        QThread::msleep(500);
    }
};

} // namespace

TEST_F(WaylandSaver, CoversTheOutputWithoutAPointerAndTheThirdMoveEndsIt)
{
    bindScene();
    Child saver;
    startSaver(saver);
    // The pointer stands at (640, 360); over the saver nothing of it may show.
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), Green); }))
        << "the scene did not cover the output, or the pointer stayed drawn";
    EXPECT_FALSE(workFiles().isEmpty());
    for (int i = 1; i <= 2; ++i) {
        movePointer(4);
        ASSERT_EQ(saver.process.state(), QProcess::Running) << "ended after move " << i;
    }
    // The pointer moved, and is still not drawn.
    EXPECT_TRUE(showsScene(screenshot(), Green));
    movePointer(4);
    ASSERT_TRUE(saver.process.waitForFinished(30000)) << "the third move did not end it";
    EXPECT_EQ(saver.process.exitCode(), 0);
    EXPECT_EQ(workFiles(), QStringList());
}

TEST_F(WaylandSaver, AKeyEndsIt)
{
    bindScene();
    Child saver;
    startSaver(saver);
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), Green); }));
    ASSERT_TRUE(typeKeyUntil([&] { return saver.process.waitForFinished(100); })) << "the key did not end it";
    EXPECT_EQ(workFiles(), QStringList());
}

TEST_F(WaylandSaver, AClickEndsIt)
{
    bindScene();
    Child saver;
    startSaver(saver);
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), Green); }));
    swaymsg({"seat", "-", "cursor", "press", "button1"});
    swaymsg({"seat", "-", "cursor", "release", "button1"});
    ASSERT_TRUE(saver.process.waitForFinished(30000)) << "the click did not end it";
    EXPECT_EQ(workFiles(), QStringList());
}

TEST_F(WaylandSaver, SigtermCleansUpAndGivesTheOutputBack)
{
    bindScene();
    Child saver;
    startSaver(saver);
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), Green); }));
    saver.process.terminate();
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(saver.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(saver.process.exitCode(), 0);
    EXPECT_EQ(workFiles(), QStringList());
    EXPECT_TRUE(eventually([&] { return px(screenshot(), {320, 360}) == 0xFF808080u; })) << "the output was not given back";
}

// The compositor going away (Qt then ends the program at once) takes the work folder and its
// lock with it.
TEST_F(WaylandSaver, ALostCompositorTakesTheWorkFolderWithIt)
{
    bindScene();
    Child saver;
    startSaver(saver);
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), Green); }));
    ASSERT_NE(workFiles(), QStringList());
    sway.process.kill();
    ASSERT_TRUE(sway.process.waitForFinished(30000));
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    EXPECT_EQ(workFiles(), QStringList());
    EXPECT_EQ(QDir(runtimeDir + "/tovas").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "the folder or its lock stayed";
}

TEST_F(WaylandSaver, TheDesktopKindFallsBackToBlackWithOneLine)
{
    bindScene(TSetting::BackDesktop);
    Child saver;
    startSaver(saver);
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), Black); })) << "no black background";
    saver.process.terminate();
    ASSERT_TRUE(saver.process.waitForFinished(30000));
    const QStringList lines = QString::fromLocal8Bit(saver.process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter("Tova.scr:").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("デスクトップ")).size(), 1) << lines.join('\n').toStdString();
}

TEST_F(WaylandSaver, SwayidleStartsItWhenIdle)
{
    if (QStandardPaths::findExecutable("swayidle").isEmpty())
        GTEST_SKIP() << "swayidle is not installed (scripts/install-deps.sh installs it)";
    bindScene();
    Child idle;
    idle.process.setProcessEnvironment(env());
    idle.process.setStandardErrorFile(dir.filePath("swayidle.log")); // it misses D-Bus here, and says so
    // As the README says, with two seconds in place of minutes.
    idle.process.start("swayidle", {"-w", "timeout", "2", QStringLiteral("'%1' /s").arg(Saver)});
    ASSERT_TRUE(idle.process.waitForStarted());
    ASSERT_TRUE(eventually([&] { return showsScene(screenshot(), Green); })) << "swayidle did not start the saver";
    // With -w swayidle waits for the saver to end before it goes on.
    ASSERT_TRUE(typeKeyUntil([&] { return px(screenshot(), {320, 360}) == 0xFF808080u; })) << "the key did not end it";
    // Idle again, it would start the saver once more two seconds later.
    idle.process.terminate();
    ASSERT_TRUE(idle.process.waitForFinished(30000));
    EXPECT_TRUE(eventually([&] { return workFiles().isEmpty(); }));
}

namespace {

class WaylandTwoOutputs : public WaylandSaver {
protected:
    WaylandTwoOutputs() { outputs = 2; }
};

} // namespace

TEST_F(WaylandTwoOutputs, BothOutputsShowTheSceneAndMovesOverTheSecondCount)
{
    bindScene();
    swaymsg({"seat", "-", "cursor", "set", "1900", "360"});
    Child saver;
    startSaver(saver);
    ASSERT_TRUE(eventually([&] {
        const QImage shot = screenshot();
        return shot.size() == QSize(2560, 720) && showsSceneAt(shot, {0, 0}, Green) && showsSceneAt(shot, {1280, 0}, Green);
    })) << "the scene did not cover both outputs";
    for (int i = 1; i <= 2; ++i) {
        movePointer(4);
        ASSERT_EQ(saver.process.state(), QProcess::Running) << "ended after move " << i;
    }
    movePointer(4);
    ASSERT_TRUE(saver.process.waitForFinished(30000)) << "the third move over the second output did not end it";
    EXPECT_EQ(workFiles(), QStringList());
}

namespace {

// How often the process's threads woke up so far (a Wayland client sends its frames with
// sendmsg, which the kernel's count of writes leaves out).
qint64 wakeUps(qint64 pid)
{
    qint64 sum = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + "/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                sum += line.mid(24).trimmed().toLongLong();
    }
    return sum;
}

qint64 wakeUpsDuring(qint64 pid, int ms)
{
    const qint64 before = wakeUps(pid);
    QThread::msleep(ms);
    return wakeUps(pid) - before;
}

} // namespace

// The wallpaper on sway's background layer: the scene shows behind another program's (floating)
// window; under a full-screen window the compositor draws nothing of it and the wallpaper sends
// nothing either; when the window leaves full screen it plays on.
TEST_F(WaylandSaver, TheWallpaperShowsBehindWindowsAndPausesUnderAFullScreenOne)
{
    const QString scene = tovatest::saveMovingSaverScene(QDir(dir.path()), true);
    ASSERT_EQ(runToEnd(Saver, {"--set-scene", scene}), 0);
    Child wallpaper;
    startSaver(wallpaper, {"--wallpaper"});
    ASSERT_TRUE(eventually([&] { return showsSceneAt(screenshot(), {0, 0}, Green); }))
        << "the wallpaper did not show: " << wallpaper.process.readAllStandardError().toStdString();
    // Its music stays off unless asked for.
    EXPECT_EQ(workFiles(), QStringList());

    Child other;
    QProcessEnvironment e = env();
    e.insert("QT_QPA_PLATFORM", "wayland");
    other.process.setProcessEnvironment(e);
    other.process.start(QStringLiteral(TOVA_PLAIN_WINDOW), {"#0000ff", "normal"});
    ASSERT_TRUE(other.process.waitForStarted());
    ASSERT_TRUE(eventually([&] {
        QByteArray out;
        return runToEnd("swaymsg", {"[title=plain_window]", "floating", "enable,", "resize", "set", "300", "200,", "move",
                                    "position", "900", "450"}, &out) == 0;
    })) << "the other window never appeared";
    ASSERT_TRUE(eventually([&] {
        const QImage shot = screenshot();
        return px(shot, {1000, 550}) == Blue && px(shot, {320, 360}) == Red && px(shot, {100, 100}) == Green;
    })) << "the scene did not show behind the window";

    const qint64 pid = wallpaper.process.processId();
    ASSERT_GT(wakeUpsDuring(pid, 1000), 5) << "a playing wallpaper wakes up for its frames";
    swaymsg({"[title=plain_window]", "fullscreen", "enable"});
    ASSERT_TRUE(eventually([&] { return px(screenshot(), {320, 360}) == Blue; }));
    QThread::msleep(1000);
    // Nothing of ours runs: no timer, no frame.
    EXPECT_LE(wakeUpsDuring(pid, 2000), 1) << "frames went on under a full-screen window";
    swaymsg({"[title=plain_window]", "fullscreen", "disable"});
    ASSERT_TRUE(eventually([&] { return px(screenshot(), {320, 360}) == Red; })) << "it did not come back";
    EXPECT_GT(wakeUpsDuring(pid, 1000), 5) << "it did not resume";

    wallpaper.process.terminate();
    ASSERT_TRUE(wallpaper.process.waitForFinished(30000));
    EXPECT_EQ(wallpaper.process.exitCode(), 0);
    EXPECT_EQ(workFiles(), QStringList());
}
