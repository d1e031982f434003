// `tovaedit --resave IN OUT` through the built program: no window, no display, the exit codes
// and the messages on the error output.
#include "Cfilemanage.h"
#include "Csceneerror.h"
#include "Ctvfilestream.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tova;
using tovatest::fileBytes;
using tovatest::fixture;

namespace {


struct Outcome {
    int exitCode = -1;
    QString errors;
};

Outcome resave(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display at all: the command must not need one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Usage errors are Japanese in a Japanese locale.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), QStringList{QStringLiteral("--resave")} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// A version 110 scene: one character with one bitmap and two positions, a tiled background.
void writeLegacy(const QString& path)
{
    const QByteArray bmp = fileBytes(fixture(QStringLiteral("bmp/bmp_8bit.bmp")));
    TTVFileStream s(path, TTVFileStream::fmCreate);
    s.writeString("TVsd");
    s.writeLongInt(110);
    s.writeDelta(20);
    s.writeDelta(1);
    s.writeBoolean(false);
    s.writeDelta(1);
    s.writeLongInt(qint32(bmp.size()));
    s.writeExact(bmp.constData(), bmp.size());
    s.writeDelta(2);
    for (double v : {0.25, 0.5, 0.75, 1.0})
        s.writeDouble(v);
    s.writeByte(3);
    s.writeLongInt(0x00FF8000);
    s.writeBoolean(true);
    s.writeLongInt(qint32(bmp.size()));
    s.writeExact(bmp.constData(), bmp.size());
    s.flush();
}

class ResaveTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(ResaveTest, LegacyFileIsBroughtToTheCurrentVersion)
{
    writeLegacy(path("old.sdt"));
    const Outcome r = resave({path("old.sdt"), path("new.sdt")});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QByteArray out = fileBytes(path("new.sdt"));
    EXPECT_EQ(out.left(8), QByteArray("TVsd\x00\x00\x00\x83", 8));

    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(path("new.sdt"), scene));
    EXPECT_EQ(scene.getLoopTime(), 20);
    ASSERT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getTrans(), 0);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getMove(1), (TPosition{0.75, 1.0}));
    EXPECT_EQ(scene.getSetting().getBackType(), 3);
    EXPECT_EQ(scene.getSetting().getBackColor(), 0x00FF8000u);
    ASSERT_NE(scene.getSetting().getBackGraphic(), nullptr);

    // In place, over its own input.
    writeLegacy(path("inplace.sdt"));
    ASSERT_EQ(resave({path("inplace.sdt"), path("inplace.sdt")}).exitCode, 0);
    EXPECT_EQ(fileBytes(path("inplace.sdt")), out);
}

// A file of the current version written by the program comes out byte for byte the same.
TEST_F(ResaveTest, CurrentFileComesOutUnchanged)
{
    TCharactorList scene;
    scene.getSetting().setBGMFile(fixture(QStringLiteral("midi/midi_format0.mid")));
    scene.getSetting().setBGMName(QStringLiteral("ワルツ"));
    TCharactor* c = scene.addCharactor();
    c->setName(QStringLiteral("とり"));
    c->setGraphicFile(0, fixture(QStringLiteral("emf/emf_libemf_gdi.emf")));
    c->setGraphicFile(1, fixture(QStringLiteral("ico/ico_multi.ico")));
    c->setMove(10, 0.5, 0.5);
    saveSceneFile(path("in.sdt"), scene);

    const Outcome r = resave({path("in.sdt"), path("out.sdt")});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(fileBytes(path("out.sdt")), fileBytes(path("in.sdt")));
}

TEST_F(ResaveTest, FailuresAreReportedWithTheirExitCodes)
{
    QFile newer(path("132.sdt"));
    ASSERT_TRUE(newer.open(QIODevice::WriteOnly));
    newer.write(QByteArray("TVsd\x00\x00\x00\x84", 8));
    newer.close();
    Outcome r = resave({path("132.sdt"), path("out.sdt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(QStringLiteral("ご使用のソフトのバージョンが古いため"))) << r.errors.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.sdt")));

    r = resave({path("missing.sdt"), path("out.sdt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(QStringLiteral("シーンファイル %1 がありません").arg(path("missing.sdt")))) << r.errors.toStdString();

    // A FIFO as the target: refused, and still a FIFO (a save replaces only regular files).
    const QString fifo = path("pipe.sdt");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    saveSceneFile(path("ok.sdt"), TCharactorList());
    r = resave({path("ok.sdt"), fifo});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(QStringLiteral("通常のファイルではありません"))) << r.errors.toStdString();
    EXPECT_FALSE(QFileInfo(fifo).isFile());

    saveSceneFile(path("ok.sdt"), TCharactorList());
    r = resave({path("ok.sdt"), path("no/such/folder.sdt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(QStringLiteral("ファイル %1 を作成できません").arg(path("no/such/folder.sdt"))))
        << r.errors.toStdString();

    for (const QStringList& args : {QStringList{}, QStringList{path("ok.sdt")}, QStringList{"a", "b", "c"}}) {
        r = resave(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.errors.contains(QStringLiteral("使い方: tovaedit --resave IN OUT")));
    }
}

} // namespace

namespace {

Outcome runMaker(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.UTF-8"));
    env.remove(QStringLiteral("LC_ALL"));
    return env;
}

} // namespace

// A scene whose name is as long as the system allows is saved in place: the temporary file
// beside it has a short name of its own.
TEST_F(ResaveTest, NameOfTheLongestLengthSavesInPlace)
{
    const QString in = dir.filePath(QString(251, u'i') + ".sdt");
    const QString out = dir.filePath(QString(251, u'o') + ".sdt");
    ASSERT_EQ(QFile::encodeName(QFileInfo(out).fileName()).size(), 255);
    writeLegacy(in);
    Outcome r = resave({in, out});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    r = resave({out, out});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    TCharactorList scene;
    EXPECT_NO_THROW(loadSceneFile(out, scene));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Qt names files by UTF-8 text: a name whose bytes are not UTF-8 (Shift-JIS from a zip) cannot
// be opened or written under its own name, so it is refused with the reason rather than
// reported missing or written under another name.
TEST_F(ResaveTest, NamesThatAreNotUtf8AreRefusedNotMangled)
{
    const QByteArray sjis = QFile::encodeName(dir.path()) + "/\x83\x65\x83\x58\x83\x67.sdt"; // テスト in Shift-JIS
    const QString legacy = path("legacy.sdt");
    writeLegacy(legacy);
    {
        QFile f;
        const int fd = ::open(sjis.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        f.write(fileBytes(legacy));
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    // QProcess hands its arguments over as UTF-8: the raw bytes are made by bash ($'\\x83').
    const char* name = "\"$D\"$'/\\x83\\x65\\x83\\x58\\x83\\x67.sdt'";
    for (const bool asInput : {true, false}) {
        SCOPED_TRACE(asInput ? "input" : "output");
        QProcess q;
        QProcessEnvironment env = withoutDisplay();
        env.insert(QStringLiteral("D"), dir.path());
        q.setProcessEnvironment(env);
        const QString script = asInput ? QStringLiteral("exec \"$0\" --resave %1 \"$D/out.sdt\"").arg(QLatin1String(name))
                                       : QStringLiteral("exec \"$0\" --resave \"$D/legacy.sdt\" %1").arg(QLatin1String(name));
        q.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral(TOVA_BIN_DIR "/tovaedit")});
        ASSERT_TRUE(q.waitForFinished(60000));
        const QString errors = QString::fromUtf8(q.readAllStandardError());
        EXPECT_EQ(q.exitCode(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("UTF-8 ではない"))) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("\\x83e\\x83X"))) << errors.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before) << "nothing written";
    }
}

// Without a home and without a private runtime folder no work folder can be made: the reason
// and exit 1, never an abort.
TEST_F(ResaveTest, NoHomeAndNoRuntimeFolderFailWithTheReason)
{
    writeLegacy(path("in.sdt"));
    tovatest::writeFile(path("file"), "a file where the home's parent should be");
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("HOME"), path("file") + "/home");
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    const QList<QStringList> commands = {
        {QStringLiteral("--resave"), path("in.sdt"), path("out.sdt")},
        {QStringLiteral("--export-video"), path("in.sdt"), path("out.gif"), QStringLiteral("--seconds"), QStringLiteral("0.1")},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const Outcome r = runMaker(args, env);
        EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(QStringLiteral("作成できません"))) << r.errors.toStdString();
        EXPECT_FALSE(r.errors.contains(QStringLiteral("terminate"))) << r.errors.toStdString();
    }
}

// Without any display the maker's window says in one line that it needs one (exit 1); its
// commands need none.
TEST_F(ResaveTest, NoDisplayIsOneLineAndTheCommandsNeedNone)
{
    QProcessEnvironment env = withoutDisplay();
    Outcome r = runMaker({}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors.count(u'\n'), 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QStringLiteral("ディスプレイ"))) << r.errors.toStdString();
    // A display that is named but not there: the same one line.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4093"));
    r = runMaker({}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors.count(u'\n'), 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QStringLiteral("ディスプレイ"))) << r.errors.toStdString();
    for (const QStringList& args : QList<QStringList>{{QStringLiteral("--help")}, {QStringLiteral("--resave"), path("none.sdt"), path("x.sdt")}}) {
        r = runMaker(args, env);
        EXPECT_FALSE(r.errors.contains(QStringLiteral("ディスプレイ"))) << r.errors.toStdString();
        EXPECT_NE(r.exitCode, -1);
    }
}
