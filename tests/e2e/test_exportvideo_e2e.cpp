// `tovaedit --export-video` through the built program, without a display: the demo scene as a
// video, the defaults, the progress line on a terminal, and the exit codes with their messages.
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

const QString demoScene = QStringLiteral(TOVA_BIN_DIR "/../demo/demo.sdt");

struct Outcome {
    int exitCode = -1;
    QString errors;
};

QProcessEnvironment noDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

Outcome exportVideo(const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(noDisplay());
    p.start(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), QStringList{QStringLiteral("--export-video")} + args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

struct Probe {
    QSize size;
    double seconds = 0;
    bool hasAudio = false;
};

Probe probe(const QString& file)
{
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, QFile::encodeName(file).constData(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open the video");
    Probe r;
    if (avformat_find_stream_info(fc, nullptr) >= 0) {
        r.seconds = double(fc->duration) / AV_TIME_BASE;
        for (unsigned i = 0; i < fc->nb_streams; ++i) {
            const AVCodecParameters* par = fc->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO)
                r.size = QSize(par->width, par->height);
            r.hasAudio |= par->codec_type == AVMEDIA_TYPE_AUDIO;
        }
    }
    avformat_close_input(&fc);
    return r;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class ExportVideoCommand : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(ExportVideoCommand, DemoSceneAsEachFormat)
{
    for (const char* name : {"demo.mp4", "demo.webm", "demo.gif"}) {
        SCOPED_TRACE(name);
        const Outcome r = exportVideo({demoScene, path(name), QStringLiteral("--size"), QStringLiteral("320x240"),
                                       QStringLiteral("--seconds"), QStringLiteral("3"), QStringLiteral("--fps"),
                                       QStringLiteral("20")});
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        // Standard error is no terminal here: no progress line.
        EXPECT_FALSE(r.errors.contains(QStringLiteral("書き出し中"))) << r.errors.toStdString();
        const Probe p = probe(path(name));
        EXPECT_EQ(p.size, QSize(320, 240));
        EXPECT_NEAR(p.seconds, 3.0, 0.05);
        // The demo has music; a GIF carries none.
        EXPECT_EQ(p.hasAudio, QByteArray(name) != "demo.gif");
    }
    EXPECT_EQ(entries(dir.path()).size(), 3);
}

TEST_F(ExportVideoCommand, DefaultsAreOneLoopAt1280x720)
{
    const Outcome r = exportVideo({demoScene, path("loop.gif")});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const Probe p = probe(path("loop.gif"));
    EXPECT_EQ(p.size, QSize(1280, 720));
    EXPECT_NEAR(p.seconds, 60.0, 0.05);
}

TEST_F(ExportVideoCommand, ProgressIsOneUpdatingLineOnATerminal)
{
    // script(1) gives the program a terminal for its standard error.
    const QString command = QStringLiteral("'%1' --export-video '%2' '%3' --size 320x240 --seconds 4")
                                .arg(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), demoScene, path("tty.mp4"));
    QProcess p;
    p.setProcessEnvironment(noDisplay());
    p.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0);
    const QString shown = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(shown.contains(QStringLiteral("\r書き出し中… 100%"))) << shown.toStdString();
    // One line: each update returns to its start, and a single line end closes it.
    EXPECT_EQ(shown.count(u'\n'), 1) << shown.toStdString();
    EXPECT_TRUE(QFileInfo(path("tty.mp4")).isFile());
}

TEST_F(ExportVideoCommand, BadInputExitsWithOneAndLeavesNothing)
{
    struct Case {
        QStringList args;
        QString message;
    };
    tovatest::writeFile(path("broken.sdt"), "not a scene");
    const QList<Case> cases = {
        {{path("missing.sdt"), path("a.mp4")}, QStringLiteral("がありません")},
        {{path("broken.sdt"), path("a.mp4")}, QStringLiteral("シーンファイルではありません")},
        {{demoScene, path("a.avi")}, QStringLiteral("拡張子")},
        {{demoScene, path("a.mp4"), QStringLiteral("--size"), QStringLiteral("0x0")}, QStringLiteral("大きさ 0x0")},
        {{demoScene, path("a.mp4"), QStringLiteral("--size"), QStringLiteral("7681x4320")}, QStringLiteral("大きさ 7681x4320")},
        {{demoScene, path("a.mp4"), QStringLiteral("--seconds"), QStringLiteral("601")}, QStringLiteral("長さ")},
        {{demoScene, path("a.mp4"), QStringLiteral("--fps"), QStringLiteral("0")}, QStringLiteral("フレームレート")},
        {{demoScene, path("no/such/a.mp4")}, QStringLiteral("フォルダ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Outcome r = exportVideo(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.errors.contains(c.message)) << r.errors.toStdString();
    }
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("broken.sdt")});
}

TEST_F(ExportVideoCommand, BadUsageExitsWithTwo)
{
    const QList<QStringList> cases = {
        {},
        {demoScene},
        {demoScene, path("a.mp4"), path("b.mp4")},
        {demoScene, path("a.mp4"), QStringLiteral("--size")},
        {demoScene, path("a.mp4"), QStringLiteral("--size"), QStringLiteral("wide")},
        {demoScene, path("a.mp4"), QStringLiteral("--fps"), QStringLiteral("ten")},
        {demoScene, path("a.mp4"), QStringLiteral("--seconds"), QStringLiteral("1m")},
        {demoScene, path("a.mp4"), QStringLiteral("--loop"), QStringLiteral("2")},
        {demoScene, path("a.mp4"), QStringLiteral("--fps"), QStringLiteral("10"), QStringLiteral("--fps"), QStringLiteral("20")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const Outcome r = exportVideo(args);
        EXPECT_EQ(r.exitCode, 2);
        // The usage line, in the language of the locale.
        EXPECT_TRUE(r.errors.contains(QStringLiteral(
            "tovaedit --export-video SCENE OUT [--size WxH] [--seconds N] [--fps N]")))
            << r.errors.toStdString();
    }
    EXPECT_EQ(entries(dir.path()), QStringList());
}
