#include "Cworkfolder.h"

#include "Cerrors.h"
#include "Cusertemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <algorithm>
#include <vector>

namespace tova {
namespace {

constexpr qint64 kCopyChunk = 256 * 1024;

// Splits desired into its folder (with separator) and a file name that cannot leave it. Below
// the work folder everything after the folder is one name: separators of either system and ".."
// taken from outside (a file name, an extension) cannot lead the file elsewhere.
void splitDesired(const QString& desired, QString& folder, QString& name)
{
    const QString work = getWorkPath();
    if (desired.startsWith(work)) {
        folder = work;
        name = desired.mid(work.size());
        name.replace(u'/', u'_');
        name.replace(u'\\', u'_');
    } else {
        const int slash = int(desired.lastIndexOf(u'/'));
        folder = desired.left(slash + 1);
        name = desired.mid(slash + 1);
    }
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("file");
}

void copyInto(QFile& out, const TReadExact& source, qint64 count)
{
    std::vector<char> buffer(size_t(std::min(count, kCopyChunk)));
    qint64 left = count;
    while (left > 0) {
        const qint64 n = std::min(left, kCopyChunk);
        source(buffer.data(), n);
        if (out.write(buffer.data(), n) != n)
            throw EWriteError(msg::writeError(), out.errorString());
        left -= n;
    }
}

} // namespace

QString getWorkPath()
{
    return processTempFolder(QStringLiteral("tovas"));
}

QString numberedVariant(const QString& desired, int n)
{
    const int slash = int(std::max(desired.lastIndexOf(u'/'), desired.lastIndexOf(u'\\')));
    const int dot = int(desired.lastIndexOf(u'.'));
    const QString number = QString::number(n);
    if (dot <= slash)
        return desired + number;
    return desired.left(dot) + number + desired.mid(dot);
}

QString saveStreamUnique(const TReadExact& source, const QString& desired, qint64 count)
{
    QString folder, name;
    splitDesired(desired, folder, name);
    const QString safe = folder + name;

    QFile out;
    for (int n = 0; n < 1000; ++n) {
        out.setFileName(numberedVariant(safe, n));
        // Exclusive creation: a name taken meanwhile by anyone is simply skipped.
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (n == 999) {
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EFCreateError(msg::cannotCreate(out.fileName()), out.errorString());
        }
    }
    if (!out.isOpen())
        throw EFCreateError(msg::cannotCreate(out.fileName()), out.errorString());
    copyInto(out, source, count); // QFile closes on every path
    if (!out.flush())
        throw EWriteError(msg::writeError(), out.errorString());
    return out.fileName();
}

QString saveStreamUnique(QIODevice& source, const QString& desired, qint64 count)
{
    return saveStreamUnique(
        [&source](char* buf, qint64 n) {
            qint64 got = 0;
            while (got < n) {
                const qint64 r = source.read(buf + got, n - got);
                if (r <= 0)
                    throw EReadError(msg::readError());
                got += r;
            }
        },
        desired, count);
}

QString copyFileUnique(const QString& source, const QString& desired)
{
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        throw EFOpenError(msg::cannotOpen(source), in.errorString());
    return saveStreamUnique(in, desired, in.size());
}

void deleteFolderFiles(const QString& folder)
{
    QDir dir(folder);
    const auto files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& f : files)
        dir.remove(f);
}

void copyFile(const QString& source, const QString& target)
{
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        throw EFOpenError(msg::cannotOpen(source), in.errorString());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(msg::cannotCreate(target), out.errorString());
    const qint64 size = in.size();
    copyInto(out, [&in](char* buf, qint64 n) {
        if (in.read(buf, n) != n)
            throw EReadError(msg::readError(), in.errorString());
    }, size);
    if (!out.flush())
        throw EWriteError(msg::writeError(), out.errorString());
}

} // namespace tova
