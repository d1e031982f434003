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
// no longer run. Ends with a separator.
QString processTempFolder(const QString& name);

} // namespace tova
