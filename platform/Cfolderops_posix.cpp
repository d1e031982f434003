// The folder steps on POSIX: O_NOFOLLOW, lstat and unlinkat keep links as links.
#include "Cfolderops.h"
#include "Ctranslation.h"

#include "Cerrors.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tova {

QString makeFreshFolder(const QString& parent, const QString& prefix)
{
    const QByteArray parentPath = QFile::encodeName(parent);
    if (::mkdir(parentPath.constData(), 0755) != 0 && errno != EEXIST)
        throw EFCreateError(msg::cannotCreate(parent), msg::fileReason(parent, errno));
    struct stat st {};
    if (::lstat(parentPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw EFCreateError(msg::cannotCreate(parent), translate("tova::Errors", "フォルダではありません（リンクはたどりません）"));
    QByteArray fresh = QFile::encodeName(parent + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(fresh.data()))
        throw EFCreateError(msg::cannotCreate(parent), msg::fileReason(parent, errno));
    // mkdtemp makes it private; the finished folder is handed out like any other.
    ::chmod(fresh.constData(), 0755);
    return QFile::decodeName(fresh);
}

bool removeFolderEntries(const QString& folder, const QStringList& names)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    for (const QString& n : names)
        ::unlinkat(fd, QFile::encodeName(n).constData(), 0); // a link goes as a link
    ::close(fd);
    return ::rmdir(QFile::encodeName(folder).constData()) == 0;
}

namespace {

// Whether the real folder at path holds nothing but entries named in names.
bool holdsOnly(const QString& path, const QStringList& names)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool only = true;
    while (const dirent* e = ::readdir(dir)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n != QLatin1String(".") && n != QLatin1String("..") && !names.contains(n)) {
            only = false;
            break;
        }
    }
    ::closedir(dir);
    return only;
}

} // namespace

void replaceWithFolder(const QString& folder, const QString& target, const QStringList& names)
{
    const QByteArray folderPath = QFile::encodeName(folder);
    const QByteArray targetPath = QFile::encodeName(target);
    struct stat st {};
    if (::lstat(targetPath.constData(), &st) != 0) {
        if (::rename(folderPath.constData(), targetPath.constData()) != 0)
            throw EFCreateError(msg::cannotCreate(target), msg::fileReason(target, errno));
        return;
    }
    // Refused before anything of the earlier result is touched.
    if (S_ISDIR(st.st_mode) && !holdsOnly(target, names))
        throw EFCreateError(msg::cannotCreate(target), translate("tova::Errors", "配布ファイル以外のファイルがフォルダにあります"));
    // The new folder and the earlier result change places in one step; the earlier one, now at
    // folder, goes afterwards. Where the file system cannot exchange, the earlier result is moved
    // aside first and put back when the new one cannot take its place.
    if (::renameat2(AT_FDCWD, folderPath.constData(), AT_FDCWD, targetPath.constData(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            throw EFCreateError(msg::cannotCreate(target), msg::fileReason(target, errno));
        QByteArray aside = folderPath + ".old";
        if (::rename(targetPath.constData(), aside.constData()) != 0)
            throw EFCreateError(msg::cannotCreate(target), msg::fileReason(target, errno));
        if (::rename(folderPath.constData(), targetPath.constData()) != 0) {
            const int err = errno;
            ::rename(aside.constData(), targetPath.constData());
            throw EFCreateError(msg::cannotCreate(target), msg::fileReason(target, err));
        }
        ::rename(aside.constData(), folderPath.constData());
    }
    if (S_ISDIR(st.st_mode))
        removeFolderEntries(folder, names);
    else
        ::unlink(folderPath.constData()); // a file or a link goes as itself
}

bool standardErrorIsTerminal()
{
    return ::isatty(fileno(stderr)) == 1;
}

} // namespace tova
