/*
 * Keeps the maker's recent scenes and each file kind's last folder in the settings store: folders
 * sit in the "folders" section under the kind's name, recent files in the "recent" section as
 * values file0, file1 and so on up to MaxCount. files() reads the numbered slots in order,
 * skipping empty and repeated ones; add and remove rebuild that list in memory, and write()
 * rewrites every slot, so slot order is always newest first.
 */
#include "Crecentfiles.h"

#include "Cregmanage.h"

#include <QDir>
#include <QFileInfo>

namespace tova {
namespace {

const QString kFolders = QStringLiteral("folders");
const QString kRecent = QStringLiteral("recent");

QString kindName(TFileKind kind)
{
    switch (kind) {
    case TFileKind::Scene:
        return QStringLiteral("scene");
    case TFileKind::Picture:
        return QStringLiteral("picture");
    case TFileKind::Music:
        return QStringLiteral("music");
    }
    // Reached only by a value outside the three enumerators, which is then treated as a scene.
    return QStringLiteral("scene");
}

QString valueName(int i)
{
    return QStringLiteral("file%1").arg(i);
}

// Two spellings of one file are one entry.
QString canonical(const QString& file)
{
    return QDir::cleanPath(QFileInfo(file).absoluteFilePath());
}

} // namespace

TFileKind fileKindOfFilter(const QString& filter)
{
    const QString lower = filter.toLower();
    // Patterns decide, ignoring case, and the scene pattern is tried first: "Scenes|*.SDT" is a
    // scene, and a filter naming neither *.sdt nor *.mid counts as pictures.
    if (lower.contains(QStringLiteral("*.sdt")))
        return TFileKind::Scene;
    if (lower.contains(QStringLiteral("*.mid")))
        return TFileKind::Music;
    return TFileKind::Picture;
}

QString lastFolder(TRegManage& store, TFileKind kind)
{
    const QString folder = store.readString(kFolders, kindName(kind), {});
    // A folder removed since is no place to start.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberFolder(TRegManage& store, TFileKind kind, const QString& file)
{
    if (file.isEmpty())
        return;
    // The file's folder is stored, not the file itself.
    store.writeString(kFolders, kindName(kind), QFileInfo(file).absolutePath());
}

QStringList TRecentFiles::files() const
{
    QStringList list;
    for (int i = 0; i < MaxCount; ++i) {
        const QString file = m_store->readString(kRecent, valueName(i), {});
        if (!file.isEmpty() && !list.contains(file))
            list << file;
    }
    return list;
}

void TRecentFiles::add(const QString& file)
{
    const QString entry = canonical(file);
    QStringList list = files();
    // Removing before prepending keeps the entry once; with eight stored, a new ninth file pushes
    // the oldest past MaxCount, and write() drops it.
    list.removeAll(entry);
    list.prepend(entry);
    write(list);
}

void TRecentFiles::remove(const QString& file)
{
    QStringList list = files();
    list.removeAll(file);
    // Both spellings go, because a stored entry may be either the form given or the canonical one.
    list.removeAll(canonical(file));
    write(list);
}

void TRecentFiles::write(const QStringList& files)
{
    // Slots past the list's end are deleted so a shorter list leaves no stale entries behind.
    for (int i = 0; i < MaxCount; ++i) {
        if (i < files.size())
            m_store->writeString(kRecent, valueName(i), files[i]);
        else
            m_store->delValue(kRecent, valueName(i));
    }
}

} // namespace tova
