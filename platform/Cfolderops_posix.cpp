// The folder steps on POSIX: O_NOFOLLOW, lstat and unlinkat keep links as links.
#include "Cfolderops.h"
#include "Ctranslation.h"

#include "Cerrors.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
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

void replaceWithFolder(const QString& folder, const QString& target, const QStringList& names)
{
    const QByteArray targetPath = QFile::encodeName(target);
    struct stat st {};
    if (::lstat(targetPath.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            if (!removeFolderEntries(target, names))
                throw EFCreateError(msg::cannotCreate(target),
                                    translate("tova::Errors", "配布ファイル以外のファイルがフォルダにあります"));
        } else if (::unlink(targetPath.constData()) != 0) {
            throw EFCreateError(msg::cannotCreate(target), msg::fileReason(target, errno));
        }
    }
    if (::rename(QFile::encodeName(folder).constData(), targetPath.constData()) != 0)
        throw EFCreateError(msg::cannotCreate(target), msg::fileReason(target, errno));
}

bool standardErrorIsTerminal()
{
    return ::isatty(fileno(stderr)) == 1;
}

} // namespace tova
