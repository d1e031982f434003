// `tovaedit --export-video` through the built program, without a display: the demo scene as a
// video, the defaults, the progress line on a terminal, and the exit codes with their messages.
#include "testutil.h"

#include <gtest/gtest.h>

#include "Ccharactorlist.h"
#include "Cfilemanage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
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

Outcome exportVideo(const QStringList& args, const QProcessEnvironment& env = noDisplay())
{
    QProcess p;
    p.setProcessEnvironment(env);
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

// FFmpeg's libraries are loaded when a video is first exported: one that is missing or lacks a
// function is named, and nothing is written.
TEST_F(ExportVideoCommand, MissingFfmpegLibraryIsNamedAndNothingWritten)
{
    const QString library = QStringLiteral("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR));
    for (const char* folder : {"tova_fake_swresample", "tova_broken_swresample"}) {
        QProcessEnvironment env = noDisplay();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(TOVA_BUILD_ROOT "/") + QLatin1String(folder));
        for (const char* name : {"a.mp4", "a.gif"}) {
            SCOPED_TRACE(std::string(folder) + " " + name);
            const Outcome r = exportVideo({demoScene, path(name), QStringLiteral("--seconds"), QStringLiteral("0.2"),
                                           QStringLiteral("--size"), QStringLiteral("64x48")},
                                          env);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.errors.contains(QStringLiteral("ライブラリ ") + library + QStringLiteral(" を読み込めません")))
                << r.errors.toStdString();
        }
    }
    EXPECT_EQ(entries(dir.path()), QStringList());
}

// The maker's start-up maps none of FFmpeg's libraries (nor the hundred-odd they pull in): an
// export loads them, libavfilter with a GIF only.
TEST_F(ExportVideoCommand, FfmpegIsLoadedOnlyByAnExport)
{
    QProcessEnvironment env = noDisplay();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files")); // each library loaded, on standard error
    const Outcome help = [&] {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {QStringLiteral("--help")});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return Outcome{};
        return Outcome{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    }();
    ASSERT_EQ(help.exitCode, 0);
    ASSERT_TRUE(help.errors.contains(QStringLiteral("file=libQt6Core"))) << "no report of the libraries loaded";
    for (const char* library : {"libavutil", "libavcodec", "libavformat", "libswscale", "libswresample", "libavfilter"})
        EXPECT_FALSE(help.errors.contains(QStringLiteral("file=") + QLatin1String(library))) << library;

    const QStringList small{QStringLiteral("--seconds"), QStringLiteral("0.2"), QStringLiteral("--size"), QStringLiteral("64x48")};
    const Outcome mp4 = exportVideo(QStringList{demoScene, path("a.mp4")} + small, env);
    ASSERT_EQ(mp4.exitCode, 0);
    EXPECT_TRUE(mp4.errors.contains(QStringLiteral("file=libavformat"))) << "no report of FFmpeg loaded";
    EXPECT_FALSE(mp4.errors.contains(QStringLiteral("file=libavfilter")));
    const Outcome gif = exportVideo(QStringList{demoScene, path("a.gif")} + small, env);
    ASSERT_EQ(gif.exitCode, 0);
    EXPECT_TRUE(gif.errors.contains(QStringLiteral("file=libavfilter")));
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

namespace {

bool waitFor(const std::function<bool()>& condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

bool hasTemporary(const QString& dir)
{
    for (const QString& e : entries(dir))
        if (e.startsWith(QStringLiteral(".tova-")))
            return true;
    return false;
}

} // namespace

// A signal from the terminal, the session or a daemon ends the export with the signal's own
// status and no partial file; the exports' files, and only theirs, are swept by the next one.
TEST_F(ExportVideoCommand, SignalsLeaveNothingAndLaterExportsSweepOnlyTheirOwn)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QProcess p;
        p.setProcessEnvironment(noDisplay());
        p.start(QStringLiteral(TOVA_BIN_DIR "/tovaedit"),
                {QStringLiteral("--export-video"), demoScene, path("long.webm"), QStringLiteral("--seconds"), QStringLiteral("600"),
                 QStringLiteral("--size"), QStringLiteral("640x360")});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return hasTemporary(dir.path()); }, 60000)) << "the export never started writing";
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(p.exitCode(), sig);
        EXPECT_EQ(entries(dir.path()), QStringList()) << "left behind";
    }

    // What a killed export leaves (SIGKILL cannot be caught) goes with the next export into that
    // folder; a user's file that merely looks like one stays.
    tovatest::writeFile(path(".tova-k1ll3d00.tmp"), "a killed export's");
    tovatest::writeFile(path("clip.mp4.1234abcd.part"), "the user's");
    tovatest::writeFile(path(".tova-notes.tmp"), "the user's");
    const Outcome r = exportVideo({demoScene, path("short.gif"), QStringLiteral("--seconds"), QStringLiteral("0.2"),
                                   QStringLiteral("--size"), QStringLiteral("64x48")});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    QStringList expected{".tova-notes.tmp", "clip.mp4.1234abcd.part", "short.gif"};
    expected.sort();
    QStringList got = entries(dir.path());
    got.sort();
    EXPECT_EQ(got, expected);
}

// The one rule for what stands at the output's name: a regular file or a link to one is
// replaced (the link stays), anything else is refused at once with its reason, and a name as
// long as the system allows works.
TEST_F(ExportVideoCommand, WhatStandsAtTheOutput)
{
    const QString real = tovatest::writeFile(path("real.gif"), "old");
    ASSERT_TRUE(QFile::link(real, path("link.gif")));
    ASSERT_TRUE(QFile::link("/dev/null", path("null.gif")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.gif")).constData(), 0600), 0);
    const QString longest = path(QString(251, u'v').toLatin1().constData()) + ".gif";
    const QStringList small{QStringLiteral("--seconds"), QStringLiteral("0.2"), QStringLiteral("--size"), QStringLiteral("64x48")};

    for (const char* refused : {"null.gif", "fifo.gif"}) {
        SCOPED_TRACE(refused);
        QElapsedTimer clock;
        clock.start();
        const Outcome r = exportVideo(QStringList{demoScene, path(refused)} + small);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.errors.contains(QStringLiteral("通常のファイルではありません"))) << r.errors.toStdString();
        EXPECT_LT(clock.elapsed(), 20000);
    }
    EXPECT_TRUE(QFileInfo(path("null.gif")).isSymLink());
    EXPECT_EQ(QFileInfo(path("fifo.gif")).isFile(), false);

    Outcome r = exportVideo(QStringList{demoScene, path("link.gif")} + small);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(QFileInfo(path("link.gif")).isSymLink());
    EXPECT_TRUE(tovatest::fileBytes(real).startsWith("GIF89a"));

    r = exportVideo(QStringList{demoScene, longest} + small);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(tovatest::fileBytes(longest).startsWith("GIF89a"));
    EXPECT_FALSE(hasTemporary(dir.path()));
}

// A full disk is named as such, and the partial file goes. The small file system is a tmpfs in
// a mount namespace of the test's own (unshare), so no privilege is needed where user
// namespaces are allowed.
TEST_F(ExportVideoCommand, DiskFullSaysNoSpaceLeft)
{
    QProcess probeUnshare;
    probeUnshare.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")});
    if (!probeUnshare.waitForFinished(10000) || probeUnshare.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    const QString mount = path("small");
    QDir().mkpath(mount);
    QProcess p;
    p.setProcessEnvironment(noDisplay());
    p.start(QStringLiteral("unshare"),
            {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$1\" && \"$2\" --export-video \"$3\" \"$1/clip.webm\" "
                            "--seconds 20 --size 640x360; status=$?; ls -A \"$1\" >&2; exit $status"),
             QStringLiteral("sh"), mount, QStringLiteral(TOVA_BIN_DIR "/tovaedit"), demoScene});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString errors = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("ディスクの空き容量が足りません"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("Input/output error"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral(".tova-"))) << "the partial file stayed: " << errors.toStdString();
}

// Music that does not play (a damaged song) leaves the video silent, as the saver plays on: one
// warning naming the user's scene, and the clip is written.
TEST_F(ExportVideoCommand, BrokenMusicExportsSilentlyWithOneWarning)
{
    const QString song = tovatest::writeFile(path("song.mid"), QByteArray("MThd\0\0\0\6\0\1\0\1\0\x60MTrk\xff\xff\xff\xff", 22));
    const QString scene = path("music.sdt");
    {
        tova::TCharactorList list;
        list.getSetting().setBGMFile(song);
        list.getSetting().setBGMName(QStringLiteral("song.mid"));
        list.getSetting().setUseBGM(true);
        tova::saveSceneFile(scene, list);
    }
    const Outcome r = exportVideo({scene, path("clip.webm"), QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--size"),
                                   QStringLiteral("64x48")});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.errors.count(u'\n'), 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(scene)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QStringLiteral("音なし"))) << r.errors.toStdString();
    EXPECT_FALSE(probe(path("clip.webm")).hasAudio);
}
