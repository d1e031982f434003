// The per-user temporary folder on Windows: under the user's own temporary folder (GetTempPath,
// in the profile, closed to other users by its ACL). A process's lock is its lock file held open
// without sharing and deleted when closed, so the system drops it with the process, even on a crash.
#include "Cusertemp.h"

#include "Cerrors.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "Cwinapi.h"

#include <windows.h>

#include <mutex>

namespace tova {
namespace {

using win::lastError;
using win::native;

bool isRealFolder(const QString& path)
{
    const DWORD a = GetFileAttributesW(native(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

QString baseFolder()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH)
        throw EFCreateError(msg::cannotCreate(QStringLiteral("%TEMP%")), lastError());
    QString path = QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(n)));
    while (path.endsWith(u'/') && path.size() > 3)
        path.chop(1);
    return path;
}

void ensureFolder(const QString& path)
{
    if (!CreateDirectoryW(native(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw EFCreateError(msg::cannotCreate(path), lastError());
    if (!isRealFolder(path))
        throw EFCreateError(msg::cannotCreate(path), QStringLiteral("not a folder (links are not followed)"));
}

// The names of a process's folder ("p" pid "-" 8 hex digits) and of its lock file (".lock"
// added). Only such names are removed from the shared root.
bool isProcessFolderName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^p[0-9]{1,10}-[0-9a-f]{8}$"));
    return pattern.match(name).hasMatch();
}

// Removes the files and links directly inside folder, then the folder; a link or junction is
// removed as itself and never entered. attempts: our own folder may still get a file from
// another thread, so it is emptied again a few times until it can go.
void removeProcessFolder(const QString& folder, int attempts = 1)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const DWORD a = GetFileAttributesW(native(folder).c_str());
        if (a == INVALID_FILE_ATTRIBUTES)
            return;
        if ((a & FILE_ATTRIBUTE_REPARSE_POINT) || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
            // Not ours to enter: the link goes as a link.
            (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(native(folder).c_str()) : DeleteFileW(native(folder).c_str());
            return;
        }
        WIN32_FIND_DATAW found;
        const HANDLE h = FindFirstFileW(native(folder + QStringLiteral("/*")).c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const QString name = QString::fromWCharArray(found.cFileName);
                if (name == u"." || name == u"..")
                    continue;
                const std::wstring entry = native(folder + u'/' + name);
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileW(entry.c_str());
                else if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                    RemoveDirectoryW(entry.c_str());
            } while (FindNextFileW(h, &found));
            FindClose(h);
        }
        if (RemoveDirectoryW(native(folder).c_str()) || GetLastError() != ERROR_DIR_NOT_EMPTY)
            return;
        if (attempt + 1 < attempts)
            Sleep(1);
    }
}

// Removes the folders of processes that no longer run. A live process holds its lock file open
// without sharing, so deleting it fails; an ended one's lock file is gone or deletable.
void removeStaleFolders(const QString& root, const QString& own)
{
    const QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry == own || !isProcessFolderName(entry))
            continue;
        const std::wstring lock = native(root + entry + QStringLiteral(".lock"));
        if (GetFileAttributesW(lock.c_str()) == INVALID_FILE_ATTRIBUTES || DeleteFileW(lock.c_str()))
            removeProcessFolder(root + entry);
    }
}

struct ProcessFolder {
    QString path;
    HANDLE lock = INVALID_HANDLE_VALUE;
    bool closed = false;

    void release()
    {
        if (lock == INVALID_HANDLE_VALUE)
            return;
        QString folder = path;
        folder.chop(1);
        removeProcessFolder(folder, 20);
        CloseHandle(lock); // deletes the lock file
        lock = INVALID_HANDLE_VALUE;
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
    ensureFolder(root);
    return root + u'/';
}

QString processTempFolder(const QString& name)
{
    std::lock_guard<std::mutex> guard(folderMutex());
    ProcessFolder& folder = processFolder();
    if (!folder.path.isEmpty() && QDir(folder.path).exists())
        return folder.path;
    if (folder.closed)
        throw EFCreateError(msg::cannotCreate(name), QStringLiteral("the process is ending"));
    const QString root = userTempFolder(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString id = QStringLiteral("p%1-%2")
                               .arg(GetCurrentProcessId())
                               .arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0'));
        // New only, shared with nobody, gone when closed: the lock lives exactly as long as we do.
        const HANDLE lock = CreateFileW(native(root + id + QStringLiteral(".lock")).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (lock == INVALID_HANDLE_VALUE)
            continue;
        if (!CreateDirectoryW(native(root + id).c_str(), nullptr)) {
            CloseHandle(lock);
            continue;
        }
        if (folder.lock != INVALID_HANDLE_VALUE)
            CloseHandle(folder.lock);
        folder.lock = lock;
        folder.path = root + id + u'/';
        removeStaleFolders(root, id);
        return folder.path;
    }
    throw EFCreateError(msg::cannotCreate(root), QStringLiteral("no free process folder"));
}

bool releaseProcessTempFolder()
{
    std::unique_lock<std::mutex> guard(folderMutex(), std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    processFolder().release();
    processFolder().closed = true;
    return true;
}

TLinkResult linkFile(const QString& existing, const QString& newName)
{
    if (CreateHardLinkW(native(newName).c_str(), native(existing).c_str(), nullptr))
        return TLinkResult::Linked;
    const DWORD e = GetLastError();
    return (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) ? TLinkResult::Exists : TLinkResult::Failed;
}

} // namespace tova
