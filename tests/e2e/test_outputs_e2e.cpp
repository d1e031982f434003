// Whatever a command writes is never one of the files it reads, and a refused or interrupted
// rebuild leaves the earlier result: the built programs, run as a person runs them.
#include "Cfilemanage.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <ctime>
#include <sys/time.h>
#include <functional>
#include <unistd.h>

using namespace tova;
using tovatest::fileBytes;
using tovatest::writeFile;

namespace {

struct Outcome {
    int exitCode = -1;
    QString errors;
};

QProcessEnvironment windowless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    return env;
}

Outcome run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(windowless());
    p.start(QStringLiteral(TOVA_BIN_DIR "/") + program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class Outputs : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString scene;
    QByteArray sceneBytes;
    void SetUp() override
    {
        QImage red(40, 30, QImage::Format_RGB32);
        red.fill(Qt::red);
        TCharactorList list;
        list.addCharactor()->setGraphicFile(0, tovatest::writeImage(dir.path(), QStringLiteral("red.bmp"), red));
        scene = dir.filePath(QStringLiteral("cats.sdt"));
        saveSceneFile(scene, list);
        sceneBytes = fileBytes(scene);
    }
};

// Each command, with its output made the scene by a link or a hard link (for frames, the name of
// one frame in the middle): refused with both names, before anything is written, the scene whole.
TEST_F(Outputs, AnOutputThatIsTheSceneIsRefusedBeforeAnythingIsWritten)
{
    using Link = std::function<bool(const QString& input, const QString& output)>;
    const Link symlink = [](const QString& in, const QString& out) { return QFile::link(in, out); };
    const Link hardlink = [](const QString& in, const QString& out) {
        return ::link(QFile::encodeName(in).constData(), QFile::encodeName(out).constData()) == 0;
    };
    struct Case {
        const char* what;
        const char* program;
        QString output;  // the name made the scene, relative to the folder
        QStringList args; // OUT stands for the output's folder or file
        Link make;
    };
    const QString frames = QStringLiteral("frames");
    const std::vector<Case> cases{
        {"video over a link", "tovaedit", "clip.gif", {"--export-video", "SCENE", "OUT/clip.gif", "--size", "64x48", "--seconds", "1"}, symlink},
        {"video over a hard link", "tovaedit", "clip.gif", {"--export-video", "SCENE", "OUT/clip.gif", "--size", "64x48", "--seconds", "1"}, hardlink},
        {"frames over a link", "Tova.scr", "frames/frame-0002.png", {"--export-frames", "OUT/frames", "--size", "64x48", "--ticks", "4", "--scene", "SCENE"}, symlink},
        {"frames over a hard link", "Tova.scr", "frames/frame-0002.png", {"--export-frames", "OUT/frames", "--size", "64x48", "--ticks", "4", "--scene", "SCENE"}, hardlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        QDir(out.path()).mkpath(frames);
        const QString output = out.filePath(c.output);
        ASSERT_TRUE(c.make(scene, output));
        QStringList args;
        for (QString a : c.args)
            args << a.replace(QStringLiteral("SCENE"), scene).replace(QStringLiteral("OUT"), out.path());
        const Outcome o = run(QLatin1String(c.program), args);
        EXPECT_EQ(o.exitCode, 1) << o.errors.toStdString();
        EXPECT_TRUE(o.errors.contains(output) && o.errors.contains(scene)) << o.errors.toStdString();
        EXPECT_EQ(fileBytes(scene), sceneBytes);
        EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("frames/frame-0000.png"))));
    }
}

// A rebuild over a distribution folder that holds a file of the user's is refused before anything
// is touched; one that succeeds replaces the earlier files whole; a build killed half-way leaves
// the earlier distribution and its temporary folder goes with it.
TEST_F(Outputs, ARefusedOrKilledRebuildLeavesTheEarlierDistribution)
{
    ASSERT_EQ(run(QStringLiteral("tovaedit"), {QStringLiteral("--distribute"), scene}).exitCode, 0);
    const QString dist = dir.filePath(QStringLiteral("dist/cats"));
    ASSERT_TRUE(QFileInfo(dist + QStringLiteral("/install.sh")).isFile());
    writeFile(dist + QStringLiteral("/install.sh"), "# edited by the user\n");
    writeFile(dist + QStringLiteral("/notes.txt"), "mine\n");
    QMap<QString, QByteArray> before;
    for (const QString& n : entries(dist))
        before[n] = fileBytes(dist + u'/' + n);

    const Outcome refused = run(QStringLiteral("tovaedit"), {QStringLiteral("--distribute"), scene});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.contains(QStringLiteral("other than the distribution files"))) << refused.errors.toStdString();
    EXPECT_EQ(entries(dist), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(fileBytes(dist + u'/' + it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(entries(dist + QStringLiteral("/..")), QStringList{QFileInfo(dist).fileName()});

    // Killed while it builds: SIGTERM as soon as its folder appears beside the earlier one.
    QFile::remove(dist + QStringLiteral("/notes.txt"));
    QProcess p;
    p.setProcessEnvironment(windowless());
    p.start(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {QStringLiteral("--distribute"), scene});
    ASSERT_TRUE(p.waitForStarted());
    const QString parent = QFileInfo(dist).absolutePath();
    auto building = [&] {
        for (const QString& n : entries(parent))
            if (n.startsWith(QStringLiteral(".cats.")) && !entries(parent + u'/' + n).isEmpty())
                return true;
        return false;
    };
    for (int i = 0; i < 40000 && !building() && p.state() == QProcess::Running; ++i)
        ::usleep(250);
    ::kill(pid_t(p.processId()), SIGTERM);
    p.waitForFinished(60000);
    // Killed or finished first, nothing but the distribution is left beside it.
    EXPECT_EQ(entries(parent), QStringList{QFileInfo(dist).fileName()}) << "the half-built folder stayed";
    if (p.exitStatus() == QProcess::CrashExit)
        EXPECT_EQ(fileBytes(dist + QStringLiteral("/install.sh")), QByteArray("# edited by the user\n"));

    // What a build killed harder left (SIGKILL: no handler runs) goes with the next build, once
    // it is a minute old; a folder of that form that is not ours to judge (younger) stays.
    const QString stale = parent + QStringLiteral("/.cats.AbC123");
    const QString young = parent + QStringLiteral("/.cats.XyZ789");
    for (const QString& f : {stale, young}) {
        QDir().mkpath(f);
        writeFile(f + QStringLiteral("/cats.sdt"), "half");
    }
    const timeval old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(stale).constData(), old), 0);
    ASSERT_EQ(run(QStringLiteral("tovaedit"), {QStringLiteral("--distribute"), scene}).exitCode, 0);
    EXPECT_EQ(entries(parent), (QStringList{QStringLiteral(".cats.XyZ789"), QStringLiteral("cats")}));
}

} // namespace
