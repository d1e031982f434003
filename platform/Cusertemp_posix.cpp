#include "Cusertemp.h"

#include "Cerrors.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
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

// Removes the subfolders whose lock no process holds any more.
void removeStaleFolders(const QString& root, const QString& own)
{
    QDir dir(root);
    const auto locks = dir.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString& lockName : locks) {
        const QString id = lockName.chopped(5);
        if (id == own)
            continue;
        const QByteArray lockPath = QFile::encodeName(root + lockName);
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            QDir(root + id).removeRecursively();
            ::unlink(lockPath.constData());
        }
        ::close(fd);
    }
    // A live process creates its lock before its folder, so a folder without a lock is stale.
    const auto subdirs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& sub : subdirs)
        if (sub != own && !QFile::exists(root + sub + QStringLiteral(".lock")))
            QDir(root + sub).removeRecursively();
}

struct ProcessFolder {
    QString path;
    int lockFd = -1;
};

} // namespace

QString userTempFolder(const QString& name)
{
    const QString root = baseFolder() + u'/' + name;
    ensurePrivateDir(root);
    return root + u'/';
}

QString processTempFolder(const QString& name)
{
    static std::mutex mutex;
    static ProcessFolder folder;
    std::lock_guard<std::mutex> guard(mutex);
    // A fork (tests do it) must not share its parent's folder.
    static pid_t owner = 0;
    if (!folder.path.isEmpty() && owner == ::getpid() && QDir(folder.path).exists())
        return folder.path;

    const QString root = userTempFolder(name);
    if (folder.lockFd >= 0 && owner != ::getpid()) {
        ::close(folder.lockFd);
        folder.lockFd = -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString id = QStringLiteral("p%1-%2").arg(::getpid()).arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0'));
        const QByteArray lockPath = QFile::encodeName(root + id + QStringLiteral(".lock"));
        // Exclusive creation: a name that exists already belongs to someone else.
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const QString path = root + id;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
            ::unlink(lockPath.constData());
            ::close(fd);
            continue;
        }
        folder.path = path + u'/';
        folder.lockFd = fd; // held until the process ends; the kernel drops it even on a crash
        owner = ::getpid();
        removeStaleFolders(root, id);
        return folder.path;
    }
    throw EFCreateError(msg::cannotCreate(root), QStringLiteral("no free process folder"));
}

} // namespace tova
