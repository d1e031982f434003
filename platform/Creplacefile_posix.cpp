// Replacing a file on POSIX: the temporary file is made with openat(O_CREAT | O_EXCL |
// O_NOFOLLOW) in the target's folder, held under flock while it exists (so a sweep can tell a
// killed writer's file from a running one's), fsynced and moved with renameat in the same folder.
#include "Creplacefile.h"
#include "Ctranslation.h"

#include "Cerrors.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tova {
namespace {

// ---- the temporary files a signal removes ----

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<bool> ready{false};
    char path[PATH_MAX + 1] = {};
};
Slot g_slots[16];

int registerTemporary(const QByteArray& path)
{
    if (path.size() > PATH_MAX)
        return -1;
    for (int i = 0; i < int(std::size(g_slots)); ++i) {
        bool expected = false;
        if (g_slots[i].taken.compare_exchange_strong(expected, true)) {
            std::memcpy(g_slots[i].path, path.constData(), size_t(path.size()) + 1);
            g_slots[i].ready.store(true);
            return i;
        }
    }
    return -1; // more writers than slots at once: that one is not removed on a signal
}

void unregisterTemporary(int slot)
{
    if (slot < 0)
        return;
    g_slots[slot].ready.store(false);
    g_slots[slot].taken.store(false);
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[std::size(kSignals)];
std::atomic<int> g_guards{0};

// A folder being built: its files by name, then itself.
constexpr int kFolderEntries = 8;
std::atomic<bool> g_folderReady{false};
char g_folder[PATH_MAX + 1] = {};
char g_folderEntries[kFolderEntries][PATH_MAX + 1] = {};
int g_folderEntryCount = 0;

extern "C" void removeTemporariesAndEnd(int sig)
{
    for (Slot& s : g_slots)
        if (s.ready.load())
            ::unlink(s.path);
    if (g_folderReady.load()) {
        for (int i = 0; i < g_folderEntryCount; ++i)
            ::unlink(g_folderEntries[i]);
        ::rmdir(g_folder);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig); // delivered when the handler returns: the exit status names the signal
}

// ---- names ----

const QString kPrefix = QStringLiteral(".tova-");
const QString kSuffix = QStringLiteral(".tmp");

QString freshName()
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = kPrefix;
    for (int i = 0; i < 8; ++i)
        name += QLatin1Char(chars[QRandomGenerator::system()->bounded(36)]);
    return name + kSuffix;
}

QString sysText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

[[noreturn]] void refuse(const QString& target, const QString& reason, const QString& detail = {})
{
    throw EFCreateError(msg::cannotCreate(target, reason), detail.isEmpty() ? target : detail);
}

QString reasonNotRegular(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return translate("tova::Errors", "フォルダです");
    return translate("tova::Errors", "通常のファイルではありません（デバイスやパイプには保存できません）");
}

} // namespace

struct TReplaceFile::Impl {
    QString target;       // the file the commit replaces
    QString shownTarget;  // as the caller named it, for messages
    QByteArray leafName;  // target's name in its folder
    QString tempPath;
    QByteArray tempName;
    int dirFd = -1;
    int lockFd = -1; // the descriptor made with the file: holds its flock until the file is gone
    int slot = -1;
    QFile file;
    bool committed = false;
};

TReplaceFile::TReplaceFile(const QString& target) : d(std::make_unique<Impl>())
{
    d->shownTarget = target;
    QByteArray path = QFile::encodeName(QFileInfo(target).absoluteFilePath());
    struct stat st {};
    bool exists = false;
    if (::lstat(path.constData(), &st) == 0) {
        exists = true;
        if (S_ISLNK(st.st_mode)) {
            // One rule: a link to a regular file is followed; the file it points to is replaced.
            // A link someone else made (in a shared folder) chooses nothing of ours: refused, as
            // the kernel's protected_symlinks does in sticky folders.
            if (st.st_uid != ::geteuid() && st.st_uid != 0)
                refuse(target, translate("tova::Errors", "別のユーザーが作ったリンクです"));
            char* real = ::realpath(path.constData(), nullptr);
            if (!real) {
                const int err = errno;
                refuse(target, err == ENOENT ? translate("tova::Errors", "リンク先のファイルがありません") : msg::fileReason(target, err),
                       sysText(err));
            }
            path = real;
            std::free(real);
            if (::stat(path.constData(), &st) != 0)
                refuse(target, msg::fileReason(target, errno), sysText(errno));
        }
        if (!S_ISREG(st.st_mode))
            refuse(target, reasonNotRegular(st));
    } else if (errno != ENOENT) {
        const int err = errno;
        refuse(target, msg::fileReason(target, err), sysText(err));
    }
    d->target = QFile::decodeName(path);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
    d->leafName = path.mid(slash + 1);

    d->dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d->dirFd < 0) {
        const int err = errno;
        refuse(target, err == ENOENT ? translate("tova::Errors", "保存先のフォルダがありません") : msg::fileReason(target, err), sysText(err));
    }
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        const QByteArray name = QFile::encodeName(freshName());
        fd = ::openat(d->dirFd, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const int err = errno;
            ::close(d->dirFd);
            d->dirFd = -1;
            refuse(target, err == EACCES || err == EPERM ? translate("tova::Errors", "保存先のフォルダに書き込む権限がありません")
                                                         : msg::fileReason(target, err),
                   sysText(err));
        }
        // Held until the file is gone: a sweep removes only files nobody holds. A sweep that
        // took the file between its creation and this lock has removed it: make another.
        struct stat mine {}, there {};
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::fstat(fd, &mine) != 0 || ::fstatat(d->dirFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameInode(mine, there)) {
            ::close(fd);
            fd = -1;
            continue;
        }
        d->tempName = name;
    }
    if (fd < 0) {
        ::close(d->dirFd);
        d->dirFd = -1;
        refuse(target, msg::fileReason(target, EEXIST));
    }
    // A replaced file keeps its permissions (a script stays executable, a private file private).
    if (exists)
        ::fchmod(fd, st.st_mode & 0777);
    d->tempPath = QFile::decodeName(folder == "/" ? "/" + d->tempName : folder + '/' + d->tempName);
    d->slot = registerTemporary(QFile::encodeName(d->tempPath));
    d->lockFd = fd;
    // Opened by its name as well, so QFile knows it (the MP4 muxer reads its output back by name);
    // the same file or nothing, checked by inode.
    d->file.setFileName(d->tempPath);
    struct stat mine {}, opened {};
    if (!d->file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) || ::fstat(fd, &mine) != 0 ||
        ::fstat(d->file.handle(), &opened) != 0 || !sameInode(mine, opened)) {
        const QString reason = d->file.errorString();
        d->file.close();
        ::unlinkat(d->dirFd, d->tempName.constData(), 0);
        unregisterTemporary(d->slot);
        ::close(fd);
        ::close(d->dirFd);
        d->dirFd = -1;
        d->lockFd = -1;
        refuse(target, msg::fileReason(target, 0), reason);
    }
}

TReplaceFile::~TReplaceFile()
{
    if (!d->committed) {
        d->file.close();
        ::unlinkat(d->dirFd, d->tempName.constData(), 0);
    }
    unregisterTemporary(d->slot);
    if (d->lockFd >= 0)
        ::close(d->lockFd);
    if (d->dirFd >= 0)
        ::close(d->dirFd);
}

QFile& TReplaceFile::file() { return d->file; }
const QString& TReplaceFile::target() const { return d->target; }
const QString& TReplaceFile::temporaryPath() const { return d->tempPath; }

void TReplaceFile::setPermissions(QFileDevice::Permissions p)
{
    mode_t mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= S_IRUSR;
    if (p & QFileDevice::WriteOwner) mode |= S_IWUSR;
    if (p & QFileDevice::ExeOwner) mode |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (p & QFileDevice::ReadOther) mode |= S_IROTH;
    if (p & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (p & QFileDevice::ExeOther) mode |= S_IXOTH;
    ::fchmod(d->lockFd, mode);
}

void TReplaceFile::commit()
{
    errno = 0;
    if (!d->file.flush() || d->file.error() != QFileDevice::NoError) {
        const int err = errno;
        throw EWriteError(msg::writeError(d->shownTarget, msg::fileReason(d->shownTarget, err)), d->file.errorString());
    }
    if (::fsync(d->file.handle()) != 0) {
        const int err = errno;
        throw EWriteError(msg::writeError(d->shownTarget, msg::fileReason(d->shownTarget, err)), sysText(err));
    }
    // rename(2) replaces the name in the folder: never what a link planted there since points to.
    if (::renameat(d->dirFd, d->tempName.constData(), d->dirFd, d->leafName.constData()) != 0) {
        const int err = errno;
        throw EFCreateError(msg::cannotCreate(d->shownTarget, msg::fileReason(d->shownTarget, err)), sysText(err));
    }
    d->committed = true;
    ::fsync(d->dirFd); // the new name itself on disk; a failure here loses nothing written
    d->file.close();
    ::close(d->lockFd);
    d->lockFd = -1;
    unregisterTemporary(d->slot);
    d->slot = -1;
}

bool TReplaceFile::isTemporaryName(const QString& fileName)
{
    static const QRegularExpression form(QStringLiteral("^\\.tova-[a-z0-9]{8}\\.tmp$"));
    return form.match(fileName).hasMatch();
}

void sweepStaleTemporaries(const QString& folder)
{
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(dirFd);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (!TReplaceFile::isTemporaryName(QFile::decodeName(e->d_name)))
            continue;
        struct stat there {};
        if (::fstatat(dirFd, e->d_name, &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(there.st_mode) ||
            there.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {}, again {};
        // A writer that is alive holds its lock; one that was killed let go of it.
        if (::fstat(fd, &opened) == 0 && sameInode(opened, there) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, e->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(again, opened))
            ::unlinkat(dirFd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
    ::close(dirFd);
}

TRemoveTemporariesOnSignals::TRemoveTemporariesOnSignals()
{
    if (g_guards.fetch_add(1) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = removeTemporariesAndEnd;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &sa, &g_previous[i]);
}

TRemoveFolderOnSignals::TRemoveFolderOnSignals(const QString& folder, const QStringList& names)
{
    const QByteArray f = QFile::encodeName(folder);
    if (g_folderReady.load() || f.size() > PATH_MAX || names.size() > kFolderEntries)
        return;
    int n = 0;
    for (const QString& name : names) {
        const QByteArray p = f + '/' + QFile::encodeName(name);
        if (p.size() > PATH_MAX)
            return;
        std::memcpy(g_folderEntries[n++], p.constData(), size_t(p.size()) + 1);
    }
    std::memcpy(g_folder, f.constData(), size_t(f.size()) + 1);
    g_folderEntryCount = n;
    g_folderReady.store(true);
}

TRemoveFolderOnSignals::~TRemoveFolderOnSignals()
{
    g_folderReady.store(false);
}

TRemoveTemporariesOnSignals::~TRemoveTemporariesOnSignals()
{
    if (g_guards.fetch_sub(1) != 1)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

} // namespace tova
