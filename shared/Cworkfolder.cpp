#include "Cworkfolder.h"

#include "Cpicture.h"

#include "Cerrors.h"
#include "Clargeimage.h"
#include "Creplacefile.h"
#include "Cusertemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <cerrno>
#include <limits>
#include <new>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace tova {
namespace {

// A write into the work folder that failed: named with the file and why (a full disk).
[[noreturn]] void writeFailed(const QFile& out)
{
    const int err = errno;
    throw EWriteError(msg::writeError(out.fileName(), msg::fileReason(out.fileName(), err)), out.errorString());
}


constexpr qint64 kCopyChunk = 256 * 1024;

// The work folder as last found, refreshed when path is not inside it: telling whether a path
// lies in the folder then needs no look at the disk (the folder's files are opened anyway).
const QString& workPathFor(const QString& path)
{
    thread_local QString known;
    if (known.isEmpty() || !path.startsWith(known))
        known = getWorkPath();
    return known;
}

// Splits desired into its folder (with separator) and a file name that cannot leave it. Below
// the work folder everything after the folder is one name: separators of either system and ".."
// taken from outside (a file name, an extension) cannot lead the file elsewhere.
void splitDesired(const QString& desired, QString& folder, QString& name)
{
    const QString& work = workPathFor(desired);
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
            writeFailed(out);
        left -= n;
    }
}

// The next number to try for each desired path. Names are handed out in order from a counter, so
// choosing one costs one exclusive create, not a probe of every name taken before it; a name
// found taken (a clash) moves the counter on. Only this process writes its work folder.
std::unordered_map<QString, int>& nextNumbers()
{
    static std::unordered_map<QString, int> numbers;
    return numbers;
}

enum class TCreate { Created, Taken, Failed };

// Gives tryCreate the numbered variants of desired, in order from its counter, while it answers
// Taken; returns the variant it created, or an empty text when it failed (the number stays free).
// Only the file-name part of desired is used, in desired's folder. Numbers go on past 999:
// overwriting a taken name would change a file the model refers to.
QString createUnique(const QString& desired, const std::function<TCreate(const QString&)>& tryCreate)
{
    QString folder, name;
    splitDesired(desired, folder, name);
    const QString safe = folder + name;
    int& next = nextNumbers()[safe];
    for (;; ++next) {
        const QString candidate = numberedVariant(safe, next);
        switch (tryCreate(candidate)) {
        case TCreate::Created:
            ++next;
            return candidate;
        case TCreate::Failed:
            return {};
        case TCreate::Taken:
            break;
        }
    }
}

// A regular file (not a link) directly inside this process's work folder.
bool isWorkFile(const QFileInfo& info)
{
    const QString folder = info.absolutePath() + u'/';
    return !info.isSymLink() && info.isFile() && folder == workPathFor(folder);
}

QString createNew(QFile& out, const QString& desired)
{
    return createUnique(desired, [&out](const QString& candidate) {
        out.setFileName(candidate);
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return TCreate::Created;
        // Exclusive creation: a name that exists (whoever made it) is skipped, nothing else is.
        if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink())
            return TCreate::Taken;
        throw EFCreateError(msg::cannotCreate(candidate), msg::fileReason(candidate, errno));
    });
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
    QFile out;
    createNew(out, desired);
    copyInto(out, source, count); // QFile closes on every path
    if (!out.flush())
        writeFailed(out);
    return out.fileName();
}

QString saveBytesUnique(const QByteArray& bytes, const QString& desired)
{
    QFile out;
    createNew(out, desired);
    if (out.write(bytes) != bytes.size())
        writeFailed(out);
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
    const QFileInfo info(source);
    QFile in(source);
    if (!info.isFile())
        throw EFOpenError(msg::cannotOpen(source), QStringLiteral("not a file"));
    // A file of this folder copied into it again (a character duplicated, a picture reused): a
    // second name for the same bytes, which never change once written, and which emptying the
    // folder removes like any copy. Readable, like a source that is copied, but not opened.
    if (isWorkFile(info) && info.isReadable()) {
        const QString linked = createUnique(desired, [&source](const QString& candidate) {
            switch (linkFile(source, candidate)) {
            case TLinkResult::Linked: return TCreate::Created;
            case TLinkResult::Exists: return TCreate::Taken;
            case TLinkResult::Failed: break; // no links here (another file system): copy
            }
            return TCreate::Failed;
        });
        if (!linked.isEmpty())
            return linked;
    }
    if (!in.open(QIODevice::ReadOnly))
        throw EFOpenError(msg::cannotOpen(source), in.errorString());
    return saveStreamUnique(in, desired, in.size());
}

void deleteFolderFiles(const QString& folder)
{
    nextNumbers().clear();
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
    TReplaceFile out(target);
    const qint64 size = in.size();
    copyInto(out.file(), [&in](char* buf, qint64 n) {
        if (in.read(buf, n) != n)
            throw EReadError(msg::readError(), in.errorString());
    }, size);
    out.commit();
}

std::shared_ptr<const TSceneFile> TSceneFile::copyOf(const QString& source, const QString& desired)
{
    std::shared_ptr<TSceneFile> file(new TSceneFile);
    file->m_path = copyFileUnique(source, desired);
    file->m_name = QFileInfo(file->m_path).fileName();
    return file;
}

std::shared_ptr<const TSceneFile> TSceneFile::read(const TReadExact& source, qint64 count, const QString& name)
{
    std::shared_ptr<TSceneFile> file(new TSceneFile);
    file->m_name = name;
    if (count < 0 || count > std::numeric_limits<qsizetype>::max() / 2)
        throw EReadError(msg::readError(), QStringLiteral("%1 bytes").arg(count));
    file->m_holder = newLargeBytes(size_t(count));
    if (!file->m_holder)
        throw std::bad_alloc();
    source(file->m_holder.get(), count);
    file->m_bytes = QByteArray::fromRawData(file->m_holder.get(), qsizetype(count));
    return file;
}

QString TSceneFile::path() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_path.isEmpty() && m_holder)
        m_path = saveBytesUnique(m_bytes, getWorkPath() + m_name);
    return m_path;
}

QString TSceneFile::writtenPath() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_path;
}

std::unique_ptr<TPicture> loadPicture(const std::shared_ptr<const TSceneFile>& file, const QString& shownName)
{
    if (const QByteArray* bytes = file->bytes())
        return TPicture::loadHeld(file->name(), shownName, *bytes, file);
    return TPicture::loadFromFile(file->path(), shownName);
}

} // namespace tova
