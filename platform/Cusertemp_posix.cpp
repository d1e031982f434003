#include "Cusertemp.h"

#include "Cerrors.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tova {
namespace {

bool isPrivateDir(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

// Creates path as a private directory, or checks the one that is there.
void ensurePrivateDir(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        throw EFCreateError(msg::cannotCreate(path), QString::fromLocal8Bit(strerror(errno)));
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw EFCreateError(msg::cannotCreate(path), QStringLiteral("not a directory owned by this user"));
    if ((st.st_mode & 0077) != 0 && ::chmod(p.constData(), 0700) != 0)
        throw EFCreateError(msg::cannotCreate(path), QStringLiteral("cannot make it private"));
}

QString baseFolder()
{
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && isPrivateDir(runtimeDir))
        return QFile::decodeName(runtimeDir);
    QString cache = QFile::decodeName(qgetenv("XDG_CACHE_HOME"));
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    QDir().mkpath(cache);
    return cache;
}

// The names this system gives a process's folder ("p" pid "-" 8 hex digits) and its lock file
// (the same followed by ".lock"). Only such names are ever removed from the shared root: anything
// else there (a user's file, a link, a bare ".lock") is not ours.
bool isProcessFolderName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^p[0-9]{1,10}-[0-9a-f]{8}$"));
    return pattern.match(name).hasMatch();
}

// Removes the files and links directly inside the folder open as fd (a link itself, never what
// it points to), and closes fd.
void emptyFolder(int fd)
{
    if (DIR* dir = ::fdopendir(fd)) {
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        for (const std::string& n : names) {
            struct stat st {};
            if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
                ::unlinkat(fd, n.c_str(), 0);
        }
        ::closedir(dir); // closes fd
    } else {
        ::close(fd);
    }
}

// Removes a process folder below the root: the files and links directly inside it, then the
// folder. Nothing is followed: the folder is opened without following a link and must be a
// directory, and sub-folders (never made by us) stay, which keeps the folder too. attempts: for
// our own folder, another thread of ours may still be writing a file it was given the name of,
// so the folder is emptied again, a few times at most, until it can go.
void removeProcessFolder(int rootFd, const QByteArray& id, int attempts = 1)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int fd = ::openat(rootFd, id.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        emptyFolder(fd);
        if (::unlinkat(rootFd, id.constData(), AT_REMOVEDIR) == 0 || errno != ENOTEMPTY)
            return;
        if (attempt + 1 < attempts)
            ::usleep(1000);
    }
}

// True when fd is still the file at name in rootFd: someone may have removed (and another made)
// the name since fd was opened.
bool stillNamed(int rootFd, const QByteArray& name, int fd)
{
    struct stat byName {}, byFd {};
    return ::fstatat(rootFd, name.constData(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &byFd) == 0 &&
           S_ISREG(byName.st_mode) && byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

// Removes the folders of processes that no longer run: a lock of our naming that nobody holds,
// and a folder of our naming without a lock (a live process makes its lock before its folder).
void removeStaleFolders(const QString& root, const QString& own)
{
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0)
        return;
    QDir dir(root);
    const auto entries = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!entry.endsWith(QStringLiteral(".lock")))
            continue;
        const QString id = entry.chopped(5);
        if (id == own || !isProcessFolderName(id))
            continue;
        const QByteArray lockName = QFile::encodeName(entry);
        const int fd = ::openat(rootFd, lockName.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        // Holding the lock of a name that still refers to this very file: its owner has ended, and
        // nobody can take it while we hold it.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            stillNamed(rootFd, lockName, fd)) {
            removeProcessFolder(rootFd, QFile::encodeName(id));
            ::unlinkat(rootFd, lockName.constData(), 0);
        }
        ::close(fd);
    }
    for (const QString& entry : entries) {
        if (entry == own || !isProcessFolderName(entry))
            continue;
        struct stat st {};
        const QByteArray lockName = QFile::encodeName(entry + QStringLiteral(".lock"));
        if (::fstatat(rootFd, lockName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            removeProcessFolder(rootFd, QFile::encodeName(entry));
    }
    ::close(rootFd);
}

// This process's folder and lock. A clean exit (static destruction) removes both; a crash leaves
// them to the next start, which finds the lock free.
struct ProcessFolder {
    QString root;
    QString id;
    QString path;
    int lockFd = -1;
    pid_t owner = 0;
    bool closed = false; // released for good: the process is ending

    void release()
    {
        if (lockFd < 0)
            return;
        if (owner == ::getpid()) {
            const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (rootFd >= 0) {
                removeProcessFolder(rootFd, QFile::encodeName(id), 20);
                // Still holding the lock, so no starter can be between its lock and its folder.
                const QByteArray lockName = QFile::encodeName(id + QStringLiteral(".lock"));
                if (stillNamed(rootFd, lockName, lockFd))
                    ::unlinkat(rootFd, lockName.constData(), 0);
                ::close(rootFd);
            }
        }
        ::close(lockFd);
        lockFd = -1;
        path.clear();
    }
    ~ProcessFolder() { release(); }
};

std::mutex& folderMutex()
{
    static std::mutex mutex;
    return mutex;
}

ProcessFolder& processFolder()
{
    static ProcessFolder folder;
    return folder;
}

} // namespace

QString userTempFolder(const QString& name)
{
    const QString root = baseFolder() + u'/' + name;
    ensurePrivateDir(root);
    return root + u'/';
}

QString processTempFolder(const QString& name)
{
    std::lock_guard<std::mutex> guard(folderMutex());
    ProcessFolder& folder = processFolder();
    if (!folder.path.isEmpty() && folder.owner == ::getpid() && QDir(folder.path).exists())
        return folder.path;
    // Ending after a signal: nothing may make a new folder that nobody would remove.
    if (folder.closed && folder.owner == ::getpid())
        throw EFCreateError(msg::cannotCreate(name), QStringLiteral("the process is ending"));

    const QString root = userTempFolder(name);
    // A fork (tests do it) must not share its parent's folder, nor remove it.
    if (folder.lockFd >= 0 && folder.owner != ::getpid()) {
        ::close(folder.lockFd);
        folder.lockFd = -1;
    }
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0)
        throw EFCreateError(msg::cannotCreate(root), QString::fromLocal8Bit(strerror(errno)));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString id = QStringLiteral("p%1-%2").arg(::getpid()).arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0'));
        const QByteArray lockName = QFile::encodeName(id + QStringLiteral(".lock"));
        // Exclusive creation: a name that exists already belongs to someone else.
        const int fd = ::openat(rootFd, lockName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            continue;
        // Between creating and locking, a starter cleaning up may have taken the free lock and
        // removed the name: the lock then guards nothing, so start again with a new name.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(rootFd, lockName, fd)) {
            ::close(fd);
            continue;
        }
        if (::mkdirat(rootFd, QFile::encodeName(id).constData(), 0700) != 0) {
            ::unlinkat(rootFd, lockName.constData(), 0);
            ::close(fd);
            continue;
        }
        ::close(rootFd);
        folder.root = root;
        folder.id = id;
        folder.path = root + id + u'/';
        folder.lockFd = fd; // held until the process ends; the kernel drops it even on a crash
        folder.owner = ::getpid();
        removeStaleFolders(root, id);
        return folder.path;
    }
    ::close(rootFd);
    throw EFCreateError(msg::cannotCreate(root), QStringLiteral("no free process folder"));
}

bool releaseProcessTempFolder()
{
    // Never waits: a thread ending the process must not hang on one that is making the folder.
    std::unique_lock<std::mutex> guard(folderMutex(), std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    processFolder().release();
    processFolder().closed = true;
    return true;
}

TLinkResult linkFile(const QString& existing, const QString& newName)
{
    // linkat without AT_SYMLINK_FOLLOW links a symlink itself, never its target.
    if (::linkat(AT_FDCWD, QFile::encodeName(existing).constData(), AT_FDCWD, QFile::encodeName(newName).constData(), 0) == 0)
        return TLinkResult::Linked;
    return errno == EEXIST ? TLinkResult::Exists : TLinkResult::Failed;
}

} // namespace tova
