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

#include <cstdlib>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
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

// Names come from a counter: a thousand copies of one desired name cost one create each, and the
// numbers go on past 999 instead of overwriting a file the model still refers to.
TEST(WorkFolder, CounterNamesNeverOverwrite)
{
    const QString work = getWorkPath();
    deleteFolderFiles(work);
    writeFile(work + QStringLiteral("k0.bmp"), "someone's");
    QBuffer source;
    source.setData("k");
    source.open(QIODevice::ReadOnly);
    EXPECT_EQ(saveStreamUnique(source, work + QStringLiteral("k.bmp"), 0), work + QStringLiteral("k1.bmp"))
        << "a taken name is skipped";
    EXPECT_EQ(fileBytes(work + QStringLiteral("k0.bmp")), QByteArray("someone's"));

    for (int i = 0; i < 1002; ++i) {
        QBuffer b;
        b.setData(QByteArray::number(i));
        b.open(QIODevice::ReadOnly);
        ASSERT_EQ(saveStreamUnique(b, work + QStringLiteral("c.bmp"), b.size()), work + QStringLiteral("c%1.bmp").arg(i));
    }
    EXPECT_EQ(fileBytes(work + QStringLiteral("c999.bmp")), QByteArray("999"));
    EXPECT_EQ(fileBytes(work + QStringLiteral("c1001.bmp")), QByteArray("1001"));
    deleteFolderFiles(work);
}

// A file of the work folder copied into it again gets a second name for the same bytes (one
// file on disk); a file from elsewhere, or a link in the folder, is copied as before.
TEST(WorkFolder, CopyInsideTheFolderIsALink)
{
    const QString work = getWorkPath();
    deleteFolderFiles(work);
    QTemporaryDir src;
    const QString outside = writeFile(src.path() + QStringLiteral("/sky.bmp"), "sky bytes");
    const QString first = copyFileUnique(outside, work + QStringLiteral("sky.bmp"));
    const QString again = copyFileUnique(first, work + QStringLiteral("sky0.bmp"));
    EXPECT_EQ(again, work + QStringLiteral("sky00.bmp"));
    EXPECT_EQ(fileBytes(again), QByteArray("sky bytes"));
    struct stat a {}, b {}, o {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(again).constData(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino) << "held once";
    EXPECT_EQ(a.st_nlink, 2u);

    // A link placed in the folder is never given a second name: its target's bytes are copied.
    ASSERT_TRUE(QFile::link(outside, work + QStringLiteral("ln.bmp")));
    const QString viaLink = copyFileUnique(work + QStringLiteral("ln.bmp"), work + QStringLiteral("ln.bmp"));
    ASSERT_EQ(::lstat(QFile::encodeName(viaLink).constData(), &b), 0);
    ASSERT_EQ(::stat(QFile::encodeName(outside).constData(), &o), 0);
    EXPECT_TRUE(S_ISREG(b.st_mode));
    EXPECT_NE(b.st_ino, o.st_ino);

    deleteFolderFiles(work);
    EXPECT_TRUE(QDir(work).entryList(QDir::Files | QDir::System | QDir::Hidden).isEmpty());
    EXPECT_EQ(fileBytes(outside), QByteArray("sky bytes"));
}

namespace {

// Runs body in a child process that starts with no work folder of its own; its exit code.
int inChild(const std::function<int()>& body, bool cleanExit)
{
    std::fflush(nullptr); // a child's exit() must not print the parent's buffered output again
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        if (cleanExit)
            std::exit(code);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

QString tovasRoot()
{
    return userTempFolder(QStringLiteral("tovas"));
}

} // namespace

// What a start finds in the shared folder and removes: only the folders and locks of its own
// naming whose owner has ended; nothing through a link, nothing recursively.
TEST(WorkFolder, StaleCleanUpRemovesOnlyItsOwn)
{
    const QString root = tovasRoot();
    QTemporaryDir victim;
    const QString precious = writeFile(victim.path() + QStringLiteral("/precious"), "keep");
    QDir(victim.path()).mkdir(QStringLiteral("sub"));
    writeFile(victim.path() + QStringLiteral("/sub/deep"), "keep");

    struct Entry {
        const char* name;
        std::function<void(const QString&)> make;
        bool removed;
    };
    auto dirWith = [&](const QString& path, const std::function<void(const QString&)>& fill) {
        QDir().mkdir(path);
        fill(path + u'/');
    };
    const std::vector<Entry> table = {
        // A link with our folder's name, no lock: the link may go, never what it points to.
        {"p11-0000000a", [&](const QString& p) { QFile::link(victim.path(), p); }, false},
        // A bare ".lock" once made the start delete the whole tree.
        {".lock", [&](const QString& p) { writeFile(p, ""); }, false},
        // A lock of our naming that is a link to a user's file: never opened through the link.
        {"p12-0000000b.lock", [&](const QString& p) { QFile::link(precious, p); }, false},
        // A stale folder of ours: its files go, a link inside goes as a link.
        {"p13-0000000c", [&](const QString& p) {
             dirWith(p, [&](const QString& d) {
                 writeFile(d + QStringLiteral("chara0.bmp"), "x");
                 QFile::link(victim.path(), d + QStringLiteral("escape"));
             });
         }, true},
        {"p13-0000000c.lock", [&](const QString& p) { writeFile(p, ""); }, true},
        // A folder of ours holding a sub-folder we never make: not recursed into, so it stays.
        {"p14-0000000d", [&](const QString& p) {
             dirWith(p, [&](const QString& d) { dirWith(d + QStringLiteral("sub"), [&](const QString& s) { writeFile(s + QStringLiteral("f"), "x"); }); });
         }, false},
        // Names not of our pattern, whatever they look like.
        {"notes.txt", [&](const QString& p) { writeFile(p, "mine"); }, false},
        {"p15-zz.lock", [&](const QString& p) { writeFile(p, ""); }, false},
        {"p16-0000000e-old", [&](const QString& p) { dirWith(p, [&](const QString& d) { writeFile(d + QStringLiteral("f"), "x"); }); }, false},
    };
    for (const Entry& e : table)
        e.make(root + QString::fromLatin1(e.name));

    ASSERT_EQ(inChild([] { return getWorkPath().isEmpty() ? 1 : 0; }, false), 0);

    for (const Entry& e : table) {
        QFileInfo info(root + QString::fromLatin1(e.name));
        EXPECT_EQ(!info.exists() && !info.isSymLink(), e.removed) << e.name;
    }
    EXPECT_EQ(fileBytes(precious), QByteArray("keep"));
    EXPECT_EQ(fileBytes(victim.path() + QStringLiteral("/sub/deep")), QByteArray("keep"));
    for (const Entry& e : table)
        if (!e.removed) {
            const QString p = root + QString::fromLatin1(e.name);
            if (QFileInfo(p).isSymLink() || QFileInfo(p).isFile())
                QFile::remove(p);
            else
                QDir(p).removeRecursively();
        }
}

// A clean exit takes its folder and its lock file with it; a crash leaves them to the next start.
TEST(WorkFolder, CleanExitRemovesFolderAndLock)
{
    const QString root = tovasRoot();
    auto folders = [&root] {
        QStringList l = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        l.removeAll(QFileInfo(getWorkPath().chopped(1)).fileName());
        l.removeAll(QFileInfo(getWorkPath().chopped(1)).fileName() + QStringLiteral(".lock"));
        return l;
    };
    ASSERT_EQ(inChild([] { return getWorkPath().isEmpty() ? 1 : 0; }, true), 0); // what earlier tests left
    const QStringList before = folders();
    auto start = [] {
        writeFile(getWorkPath() + QStringLiteral("chara0.bmp"), "x");
        return 0;
    };
    ASSERT_EQ(inChild(start, true), 0);
    EXPECT_EQ(folders(), before) << "nothing left by a clean exit";
    ASSERT_EQ(inChild(start, false), 0);
    EXPECT_EQ(folders().size(), before.size() + 2) << "a crash leaves its folder and lock";
    ASSERT_EQ(inChild([] { return getWorkPath().isEmpty() ? 1 : 0; }, true), 0);
    EXPECT_EQ(folders(), before) << "the next start removed them";
}

// Many programs starting at once: each keeps its folder, its file and a held lock under its
// name while the others clean up around it. TOVA_STRESS_STARTS sets the number (default 200),
// started in waves of at most 200 that meet at a barrier.
TEST(WorkFolder, ConcurrentStartsKeepEachOthersFolders)
{
    const int total = qEnvironmentVariableIsSet("TOVA_STRESS_STARTS") ? qEnvironmentVariableIntValue("TOVA_STRESS_STARTS") : 200;
    const QString root = tovasRoot();
    int failures = 0;
    int ran = 0;
    for (int done = 0; done < total;) {
        const int wave = std::min(200, total - done);
        // Three barriers: go (closed to release the wave at once), ready (closed by each child
        // once started), done (closed once every child has started).
        int go[2], ready[2], done2[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done2), 0);
        std::vector<pid_t> children;
        std::fflush(nullptr);
        for (int i = 0; i < wave; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                ::close(ready[0]);
                ::close(done2[1]);
                char c;
                [[maybe_unused]] ssize_t r = ::read(go[0], &c, 1);
                int code = 1;
                try {
                    const QString work = getWorkPath();
                    writeFile(work + QStringLiteral("alive"), "x");
                    ::close(ready[1]);
                    r = ::read(done2[0], &c, 1);
                    const QByteArray lock = QFile::encodeName(work.chopped(1) + QStringLiteral(".lock"));
                    const int fd = ::open(lock.constData(), O_RDWR | O_NOFOLLOW);
                    const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
                    code = QFileInfo::exists(work + QStringLiteral("alive")) && held ? 0 : 2;
                } catch (...) {
                }
                if (i % 2)
                    std::exit(code);
                ::_exit(code);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(ready[1]);
        ::close(done2[0]);
        ::close(go[1]);
        char c;
        while (::read(ready[0], &c, 1) > 0) {
        }
        ::close(ready[0]);
        ::close(done2[1]);
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ++ran;
        }
        done += wave;
    }
    EXPECT_EQ(failures, 0) << "of " << ran << " starts";
    std::printf("concurrent starts: %d, failures: %d\n", ran, failures);
    ASSERT_EQ(inChild([] { return getWorkPath().isEmpty() ? 1 : 0; }, true), 0); // sweeps the crashed half
}

// A copy that cannot be made says why in the user's words, never the system's "Unknown error".
TEST(WorkFolder, FailedCopySaysWhatHappened)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.bmp"));
    writeFile(source, "BM");
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    writeFile(notAFolder, "x");
    struct Case {
        QString target;
        QString reason;
    };
    for (const Case& c : {Case{notAFolder + QStringLiteral("/b.bmp"), QStringLiteral("途中のフォルダ名がフォルダではありません")},
                          Case{dir.path(), QStringLiteral("フォルダです")},
                          Case{dir.filePath(QStringLiteral("gone/b.bmp")), QStringLiteral("保存先のフォルダがありません")}}) {
        SCOPED_TRACE(c.target.toStdString());
        try {
            copyFile(source, c.target);
            ADD_FAILURE() << "copied";
        } catch (const TError& e) {
            EXPECT_TRUE(e.message().contains(c.reason)) << e.text().toStdString();
        }
    }
}
