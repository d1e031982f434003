// Tova.scr's windowless commands, run as the program: frame export, binding a scene, and the
// refusal of malformed options.
#include "Cfilemanage.h"
#include "Cregmanage.h"
#include "scenebuilder.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include "Cregistry_file.h"
#include "xserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using namespace tova;
using namespace tovatest;

namespace {

const QString Saver = QStringLiteral(TOVA_BIN_DIR "/Tova.scr");

struct Result {
    int code = -1;
    QString err;
};

Result run(const QStringList& args, const QString& program = Saver)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY"); // none of these commands needs a screen
    env.remove("XSCREENSAVER_WINDOW");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, QString::fromLocal8Bit(p.readAllStandardError())};
}

// With music, a song the saver plays, so that it has a file in its work folder while it plays.
QString sceneFile(const QString& dir, bool music = false)
{
    const QString file = QDir(dir).filePath("scene.sdt");
    TCharactorList scene;
    scene.setLoopTime(1);
    if (music) {
        scene.getSetting().setBGMFile(tovatest::fixture(QStringLiteral("midi/midi_format0.mid")));
        scene.getSetting().setUseBGM(true);
    }
    TCharactor* c = addStandingCharactor(scene, {0.5, 0.5}, QSize(4, 4), {});
    c->setGraphicFile(0, writeSolidBmp(dir, "red.bmp", QSize(4, 4), 0xFFFF0000));
    c->setGraphicFile(1, writeSolidBmp(dir, "blue.bmp", QSize(4, 4), 0xFF0000FF));
    saveSceneFile(file, scene);
    return file;
}

} // namespace

TEST(CommandLine, ExportWritesNumberedFramesOfTheGivenOrRegisteredScene)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scene = sceneFile(dir.path());
    const QString out = dir.filePath("out");
    ASSERT_EQ(run({"--export-frames", out, "--size", "16x8", "--ticks", "12", "--scene", scene}).code, 0);
    const QStringList frames = QDir(out).entryList(QDir::Files);
    ASSERT_EQ(frames.size(), 12);
    EXPECT_EQ(frames.first(), "frame-0000.png");
    EXPECT_EQ(frames.last(), "frame-0011.png");
    // Picture 0 for ten ticks, then picture 1, across the 10-tick loop's wrap.
    EXPECT_EQ(QImage(QDir(out).filePath("frame-0009.png")).pixel(8, 4) | 0xFF000000u, 0xFFFF0000u);
    EXPECT_EQ(QImage(QDir(out).filePath("frame-0010.png")).pixel(8, 4) | 0xFF000000u, 0xFF0000FFu);
    const QImage first(QDir(out).filePath("frame-0000.png"));
    EXPECT_EQ(first.size(), QSize(16, 8));

    // Without --scene: the scene bound to this copy.
    ASSERT_EQ(run({"--set-scene", scene}).code, 0);
    const QString out2 = dir.filePath("out2");
    ASSERT_EQ(run({"--export-frames", out2, "--size", "16x8", "--ticks", "1"}).code, 0);
    EXPECT_EQ(QImage(QDir(out2).filePath("frame-0000.png")), first);
}

// A PNG with alpha 0, 128 and 255 over a coloured background, through the scene file and the
// program: the exported frame holds the source-over pixels.
TEST(CommandLine, ExportedFramesBlendPicturesWithAlphaOverTheBackground)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(255, 0, 0, 0));
    image.setPixel(1, 0, qRgba(255, 0, 0, 128));
    image.setPixel(2, 0, qRgba(255, 0, 0, 255));
    const QString png = writeImage(dir.path(), "half.png", image, "PNG");
    TCharactorList scene;
    scene.setLoopTime(1);
    scene.getSetting().setBackColor(0x00C08040); // R=40 G=80 B=C0
    TCharactor* c = addStandingCharactor(scene, {0.5, 0.5}, QSize(3, 2), {});
    c->setTrans(1);
    c->setGraphicFile(0, png);
    const QString file = QDir(dir.path()).filePath("alpha.sdt");
    saveSceneFile(file, scene);

    const QString out = dir.filePath("out");
    ASSERT_EQ(run({"--export-frames", out, "--size", "20x10", "--ticks", "1", "--scene", file}).code, 0);
    const QImage frame(QDir(out).filePath("frame-0000.png"));
    ASSERT_EQ(frame.size(), QSize(20, 10));
    EXPECT_EQ(frame.pixel(9, 4) & 0xFFFFFFu, 0x4080C0u);  // alpha 0: the background
    EXPECT_EQ(frame.pixel(10, 4) & 0xFFFFFFu, 0xA04060u); // alpha 128
    EXPECT_EQ(frame.pixel(11, 4) & 0xFFFFFFu, 0xFF0000u); // alpha 255
}

TEST(CommandLine, SetSceneStoresTheFullPathAndRefusesAMissingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scene = sceneFile(dir.path());
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(Saver, {"--set-scene", "scene.sdt"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    TData data;
    EXPECT_EQ(data.RegManage().readString("Tova", "dataname", {}), scene);

    const Result missing = run({"--set-scene", dir.filePath("missing.sdt")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(data.RegManage().readString("Tova", "dataname", {}), scene);

    // --unset-scene forgets the binding again (the uninstaller's step).
    ASSERT_EQ(run({"--unset-scene"}).code, 0);
    EXPECT_EQ(data.RegManage().readString("Tova", "dataname", "<none>"), "<none>");
}

TEST(CommandLine, MalformedOptionsEndWithAMessageAndDoNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QStringList& args : {QStringList{"--bogus"}, QStringList{"--export-frames", dir.filePath("x"), "--ticks", "3"},
                                    QStringList{"--window-id", "nope"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Result r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains("Tova.scr")) << r.err.toStdString();
    }
    EXPECT_FALSE(QDir(dir.filePath("x")).exists());
}

TEST(CommandLine, ExportOfASceneThatDoesNotLoadFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Result r = run({"--export-frames", dir.filePath("x"), "--size", "8x8", "--ticks", "1", "--scene", dir.filePath("none.sdt")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(QDir(dir.filePath("x")).entryList(QDir::Files).isEmpty());
}

// Anything but a regular file (or a link to one) where the settings file belongs is refused at
// once with the reason: a pipe would block the program, a device feed it endless bytes.
TEST(CommandLine, SettingsFileThatIsNotARegularFileIsRefusedAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scene = sceneFile(dir.path());
    const QString settings = registryFileFor(QStringLiteral("tovaedit"));
    QDir().mkpath(QFileInfo(settings).absolutePath());
    struct Case {
        const char* what;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"a pipe", [&] { return ::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0; }},
        {"a link to /dev/zero", [&] { return QFile::link("/dev/zero", settings); }},
        {"a folder", [&] { return QDir().mkpath(settings); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(settings);
        QDir(settings).removeRecursively();
        ASSERT_TRUE(c.make());
        QElapsedTimer clock;
        clock.start();
        const Result r = run({"--set-scene", scene});
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("通常のファイルではない"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(settings)) << r.err.toStdString();
        EXPECT_LT(clock.elapsed(), 10000);
    }
    ::unlink(QFile::encodeName(settings).constData());
    QDir(settings).removeRecursively();
}

// A relative XDG_CONFIG_HOME is invalid (the XDG rules): the settings go to ~/.config, never
// under whatever folder the program was started in.
TEST(CommandLine, RelativeConfigHomeIsIgnored)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scene = sceneFile(dir.path());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", "relative/config");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(Saver, {"--set-scene", scene});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("relative")));
    EXPECT_TRUE(fileBytes(QDir::homePath() + "/.config/Velmora/tovaedit.reg").contains(QFile::encodeName(scene)));
    QDir(QDir::homePath() + "/.config/Velmora").removeRecursively();
}

// Without a display the saver's windows say in one line that one is needed (exit 1); frame
// export and help need none.
TEST(CommandLine, NoDisplayIsOneLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QStringList& args : {QStringList{"/s"}, QStringList{"/c"}, QStringList{}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XSCREENSAVER_WINDOW"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.start(Saver, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("ディスプレイ"))) << err.toStdString();
    }
    EXPECT_EQ(run({"--help"}).code, 0);
    EXPECT_EQ(run({"--export-frames", dir.filePath("f"), "--size", "8x8", "--ticks", "1", "--scene", sceneFile(dir.path())}).code, 0);
}

// A link planted in the frames folder by someone else (pointing at the user's file) is refused;
// the file it points to stays as it was.
TEST(CommandLine, ExportFramesNeverWritesThroughAPlantedLink)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link owned by another user needs root to make";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString victim = writeFile(dir.filePath("victim.txt"), "the user's own");
    QDir().mkpath(dir.filePath("frames"));
    const QString planted = dir.filePath("frames/frame-0000.png");
    ASSERT_TRUE(QFile::link(victim, planted));
    ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    const Result r = run({"--export-frames", dir.filePath("frames"), "--size", "8x8", "--ticks", "1", "--scene", sceneFile(dir.path())});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("別のユーザー"))) << r.err.toStdString();
    EXPECT_EQ(fileBytes(victim), "the user's own");
}

// The X server going away under `Tova.scr --root` takes the work folder and its lock with it.
TEST(CommandLine, LostDisplayUnderRootCleansTheWorkFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scene = sceneFile(dir.path(), true);
    ASSERT_EQ(run({"--set-scene", scene}).code, 0);
    auto server = std::make_unique<XServer>(QStringLiteral("320x240x24"));
    ASSERT_FALSE(server->display().isEmpty());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", server->display());
    p.setProcessEnvironment(env);
    p.start(Saver, {"--root"});
    ASSERT_TRUE(p.waitForStarted());
    const QString root = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/tovas";
    const QString mine = QStringLiteral("p%1-").arg(p.processId());
    auto ours = [&] {
        QStringList found;
        for (const QString& e : QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (e.startsWith(mine))
                found << e;
        return found;
    };
    const QDeadlineTimer deadline(30000);
    while (ours().size() < 2 && !deadline.hasExpired())
        QThread::msleep(50);
    ASSERT_EQ(ours().size(), 2) << "the saver made no work folder";
    server.reset();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(ours(), QStringList()) << "left behind";
    ASSERT_EQ(run({"--unset-scene"}).code, 0);
}
