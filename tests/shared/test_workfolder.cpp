// The work folder: private per user, one subfolder per process, unique names created exclusively.
#include "Cerrors.h"
#include "Cusertemp.h"
#include "Cworkfolder.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tova;
using tovatest::fileBytes;
using tovatest::writeFile;

namespace {



} // namespace

TEST(WorkFolder, PrivateAndNamedTovas)
{
    const QString work = getWorkPath();
    ASSERT_TRUE(work.endsWith(u'/'));
    const QString tovas = QFileInfo(work.chopped(1)).path();
    EXPECT_EQ(QFileInfo(tovas).fileName(), QStringLiteral("tovas"));
    EXPECT_EQ(QFileInfo(tovas).path(), QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")));
    for (const QString& dir : {tovas, work.chopped(1)}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir.toStdString();
        EXPECT_EQ(st.st_uid, ::getuid());
    }
    EXPECT_EQ(getWorkPath(), work) << "one folder for the life of the process";
}

TEST(WorkFolder, UniqueNumberedNames)
{
    QTemporaryDir src;
    const QString sky = writeFile(src.path() + QStringLiteral("/sky.bmp"), "abc");
    const QString work = getWorkPath();
    deleteFolderFiles(work);
    EXPECT_EQ(copyFileUnique(sky, work + QStringLiteral("sky.bmp")), work + QStringLiteral("sky0.bmp"));
    EXPECT_EQ(copyFileUnique(sky, work + QStringLiteral("sky.bmp")), work + QStringLiteral("sky1.bmp"));
    EXPECT_EQ(fileBytes(work + QStringLiteral("sky1.bmp")), QByteArray("abc"));

    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    EXPECT_EQ(saveStreamUnique(empty, work + QStringLiteral("bgm"), 0), work + QStringLiteral("bgm0"));
    EXPECT_EQ(QFileInfo(work + QStringLiteral("bgm0")).size(), 0);

    // A count of 0 leaves the source where it was; a count of 2 moves it by 2.
    QBuffer source;
    source.setData("0123456789");
    source.open(QIODevice::ReadOnly);
    source.seek(3);
    saveStreamUnique(source, work + QStringLiteral("x.dat"), 0);
    EXPECT_EQ(source.pos(), 3);
    const QString two = saveStreamUnique(source, work + QStringLiteral("x.dat"), 2);
    EXPECT_EQ(fileBytes(two), QByteArray("34"));
    EXPECT_EQ(source.pos(), 5);

    // Dots in the folder do not count as an extension.
    EXPECT_EQ(numberedVariant(QStringLiteral("/a.b/back"), 0), QStringLiteral("/a.b/back0"));
    EXPECT_EQ(numberedVariant(QStringLiteral("/a/back..jpg"), 1), QStringLiteral("/a/back.1.jpg"));
}

TEST(WorkFolder, ShortSourceFailsAndMissingSourceCreatesNothing)
{
    const QString work = getWorkPath();
    deleteFolderFiles(work);
    QBuffer source;
    source.setData("12");
    source.open(QIODevice::ReadOnly);
    EXPECT_THROW(saveStreamUnique(source, work + QStringLiteral("short.bin"), 5), EReadError);
    EXPECT_TRUE(QFileInfo::exists(work + QStringLiteral("short0.bin"))) << "the partial file stays, closed";

    EXPECT_THROW(copyFileUnique(work + QStringLiteral("nothing.bmp"), work + QStringLiteral("n.bmp")), EFOpenError);
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("n0.bmp")));

    QTemporaryDir out;
    EXPECT_THROW(copyFile(work + QStringLiteral("nothing.bmp"), out.path() + QStringLiteral("/t.scr")), EFOpenError);
    EXPECT_FALSE(QFileInfo::exists(out.path() + QStringLiteral("/t.scr"))) << "no empty target left behind";
}

TEST(WorkFolder, NamesCannotLeaveTheFolder)
{
    const QString work = getWorkPath();
    QBuffer source;
    source.setData("x");
    source.open(QIODevice::ReadOnly);
    for (const QString& name : {QStringLiteral("../escape.bmp"), QStringLiteral(".."), QStringLiteral("a\\..\\..\\b.bmp")}) {
        source.seek(0);
        const QString written = saveStreamUnique(source, work + name, 1);
        EXPECT_EQ(QFileInfo(written).absolutePath() + u'/', work) << name.toStdString();
    }
}

TEST(WorkFolder, DeleteFolderFilesKeepsSubfolders)
{
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/a"), "1");
    writeFile(dir.path() + QStringLiteral("/b.bmp"), "2");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    deleteFolderFiles(dir.path() + u'/');
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("sub")});
}

// Each process works in a folder of its own: one emptying its folder leaves the other's files.
TEST(WorkFolder, TwoProcessesKeptApart)
{
    const QString mine = getWorkPath();
    const QString keep = writeFile(mine + QStringLiteral("keep.bmp"), "mine");
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFd[0]);
        int code = 1;
        try {
            const QString theirs = getWorkPath();
            writeFile(theirs + QStringLiteral("keep.bmp"), "theirs");
            deleteFolderFiles(theirs);
            const QByteArray path = QFile::encodeName(theirs);
            code = (theirs != mine && ::write(pipeFd[1], path.constData(), size_t(path.size())) == path.size()) ? 0 : 1;
        } catch (...) {
        }
        ::_exit(code);
    }
    ::close(pipeFd[1]);
    char buf[4096];
    const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(n, 0);
    const QString theirs = QFile::decodeName(QByteArray(buf, int(n)));
    EXPECT_EQ(fileBytes(keep), QByteArray("mine"));

    // The child has ended: a new process's first call removes its folder.
    ASSERT_TRUE(QFileInfo::exists(theirs));
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        try {
            getWorkPath();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(QFileInfo::exists(theirs) ? 2 : 0);
    }
    ::waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stale folder of an ended process removed";
    EXPECT_TRUE(QFileInfo::exists(keep)) << "a live process's folder stays";
}

TEST(WorkFolder, RefusesAFolderSomeoneElseCouldReach)
{
    // A "tovas" that is a symlink is never followed.
    QTemporaryDir base;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), base.path() + QStringLiteral("/tovas2")));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.path()));
    ::chmod(QFile::encodeName(base.path()).constData(), 0700);
    EXPECT_THROW(userTempFolder(QStringLiteral("tovas2")), EFCreateError);
    qputenv("XDG_RUNTIME_DIR", saved);
}
