#pragma once
// The per-user private temporary folder and this process's own subfolder in it.
#include <QString>

namespace tova {

// The product's per-user folder named `name` (mode 0700, owned by the user, never a symlink),
// under XDG_RUNTIME_DIR when it is usable, else under the user's cache folder; never a guessable
// path in a shared /tmp. Created on demand; raises EFCreateError when it cannot be made safe.
// Ends with a separator.
QString userTempFolder(const QString& name);

// This process's own subfolder of userTempFolder(name), created on the first call and held by a
// lock for the life of the process. The first call also removes the subfolders of processes that
// no longer run (only names of its own pattern, never through a link). A clean exit removes the
// folder and its lock file. Ends with a separator.
QString processTempFolder(const QString& name);

// Removes this process's folder, its files and its lock file now, for a process that is about
// to end: processTempFolder() then fails instead of making a new folder that nobody would
// remove. False, doing nothing, when another thread is just making the folder.
bool releaseProcessTempFolder();

enum class TLinkResult { Linked, Exists, Failed };
// Gives the file `existing` the further name `newName` (a hard link; a link at `existing` is not
// followed). Exists when newName is taken; Failed when the file system cannot do it.
TLinkResult linkFile(const QString& existing, const QString& newName);

} // namespace tova
