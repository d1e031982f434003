#pragma once
// Folder steps for building a folder others may have prepared: nothing here follows a link that
// someone else placed, and what it removes is named by the caller.
#include <QString>
#include <QStringList>

namespace tova {

// Makes parent when it is missing and a new, empty folder in it named prefix followed by random
// characters; returns the new folder's path. Throws EFCreateError when parent is not a real
// folder (a link to one is not followed) or the folder cannot be made.
QString makeFreshFolder(const QString& parent, const QString& prefix);

// Removes the entries of folder named in names (a link goes as a link), then the folder itself.
// True when no folder is left there; false when folder is not a real folder or holds other
// entries.
bool removeFolderEntries(const QString& folder, const QStringList& names);

// Puts folder at target in one rename. What is at target goes first: a real folder through
// removeFolderEntries(target, names), anything else (a file, a link) as itself. Throws
// EFCreateError when target holds files not named in names or cannot be replaced.
void replaceWithFolder(const QString& folder, const QString& target, const QStringList& names);

// Whether the standard error output is a terminal (progress lines are written over there).
bool standardErrorIsTerminal();

} // namespace tova
