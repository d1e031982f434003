// Tova.scr's windowless commands, run as the program: frame export, binding a scene, and the
// refusal of malformed options.
#include "Cfilemanage.h"
#include "Cregmanage.h"
#include "scenebuilder.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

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

QString sceneFile(const QString& dir)
{
    const QString file = QDir(dir).filePath("scene.sdt");
    TCharactorList scene;
    scene.setLoopTime(1);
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
