// The folder steps on Windows: a reparse point (link, junction) is removed as itself and never
// entered; a folder is checked by its attributes, not through what it may point to.
#include "Cfolderops.h"

#include "Cerrors.h"
#include "Ctranslation.h"

#include <QDir>
#include <QRandomGenerator>

#include "Cwinapi.h"

#include <windows.h>
#include <io.h>
#include <cstdio>

namespace tova {
namespace {

using win::lastError;
using win::native;

// INVALID_FILE_ATTRIBUTES when nothing is there.
DWORD attributes(const QString& path)
{
    // GetFileAttributesW reports a link or junction with FILE_ATTRIBUTE_REPARSE_POINT set, and the
    // checks below rely on that bit.
    return GetFileAttributesW(native(path).c_str());
}

bool isRealFolder(DWORD a)
{
    // A junction or folder link has the directory bit as well, so the reparse bit is what rejects
    // it.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Removes one entry as itself: a file, or a link or junction (never what it points to).
bool removeEntry(const QString& path)
{
    const DWORD a = attributes(path);
    // Nothing there counts as removed.
    if (a == INVALID_FILE_ATTRIBUTES)
        return true;
    // The read-only attribute is cleared first, because DeleteFileW refuses a read-only file.
    if (a & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(native(path).c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (a & FILE_ATTRIBUTE_DIRECTORY)
        return (a & FILE_ATTRIBUTE_REPARSE_POINT) && RemoveDirectoryW(native(path).c_str());
    return DeleteFileW(native(path).c_str());
}

} // namespace

QString makeFreshFolder(const QString& parent, const QString& prefix)
{
    if (!CreateDirectoryW(native(parent).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw EFCreateError(msg::cannotCreate(parent), lastError());
    // An existing parent is accepted by CreateDirectoryW above, so it is checked here: a link to a
    // folder is refused.
    if (!isRealFolder(attributes(parent)))
        throw EFCreateError(msg::cannotCreate(parent), translate("tova::Errors", "フォルダではありません（リンクはたどりません）"));
    // Each try uses six base-36 characters from a 32-bit random number: 35 gives "z", padded to
    // "00000z". A name clash tries again, up to 100 times; any other failure throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString fresh = parent + u'/' + prefix +
                              QString::number(QRandomGenerator::system()->generate(), 36).rightJustified(6, u'0').right(6);
        if (CreateDirectoryW(native(fresh).c_str(), nullptr))
            return fresh;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw EFCreateError(msg::cannotCreate(parent), lastError());
    }
    throw EFCreateError(msg::cannotCreate(parent), QStringLiteral("no free folder name"));
}

bool removeFolderEntries(const QString& folder, const QStringList& names)
{
    const DWORD a = attributes(folder);
    if (a == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!isRealFolder(a))
        return false;
    for (const QString& n : names)
        removeEntry(folder + u'/' + n);
    // RemoveDirectoryW fails while entries not named in names remain, so the result is false then.
    return RemoveDirectoryW(native(folder).c_str());
}

void replaceWithFolder(const QString& folder, const QString& target, const QStringList& names)
{
    const DWORD a = attributes(target);
    if (a != INVALID_FILE_ATTRIBUTES) {
        // A real folder is emptied of the named entries and removed; a file, link or junction is
        // removed as itself.
        if (isRealFolder(a)) {
            if (!removeFolderEntries(target, names))
                throw EFCreateError(msg::cannotCreate(target),
                                    translate("tova::Errors", "配布ファイル以外のファイルがフォルダにあります"));
        } else if (!removeEntry(target)) {
            throw EFCreateError(msg::cannotCreate(target), lastError());
        }
    }
    // Flags 0 do not replace an existing target, which is why the earlier result is removed first.
    if (!MoveFileExW(native(folder).c_str(), native(target).c_str(), 0))
        throw EFCreateError(msg::cannotCreate(target), lastError());
}

bool standardErrorIsTerminal()
{
    // _isatty returns nonzero for a terminal.
    return _isatty(_fileno(stderr)) != 0;
}

} // namespace tova
