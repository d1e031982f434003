#pragma once
// The work folder: every picture and music file of the scene in memory lives here as a file of
// its own, under a fresh numbered name. Each process has a folder of its own inside the per-user
// "tovas" folder, so one program ending never deletes what another still uses.
#include <QString>
#include <functional>

class QIODevice;

namespace tova {

// Reads exactly n bytes into buf or raises EReadError.
using TReadExact = std::function<void(char* buf, qint64 n)>;

// The work folder, ending with a separator; created when missing.
QString getWorkPath();

// Writes count bytes read from source to the first free numbered variant of desired
// (sky.bmp -> sky0.bmp, sky1.bmp, ...; bgm -> bgm0), created exclusively. After 1000 taken
// names the last one is overwritten. Only the file-name part of desired is used as the name, in
// desired's folder, so no name can lead the file elsewhere. Returns the path written. A short
// read raises EReadError and leaves the partly written file closed.
QString saveStreamUnique(const TReadExact& source, const QString& desired, qint64 count);
QString saveStreamUnique(QIODevice& source, const QString& desired, qint64 count);
// The same for bytes already in memory, written with one call.
QString saveBytesUnique(const QByteArray& bytes, const QString& desired);

// Copies source into the work folder under the first free numbered variant of desired.
// A missing or unreadable source raises EFOpenError before anything is created.
QString copyFileUnique(const QString& source, const QString& desired);

// Deletes every file directly inside folder; sub-folders and undeletable files stay, nothing is
// reported.
void deleteFolderFiles(const QString& folder);

// Copies source over target (created or replaced, through TReplaceFile). The source is opened
// first, so a missing source raises EFOpenError and leaves the target as it was.
void copyFile(const QString& source, const QString& target);

// The numbered variant n of desired: the number goes before the extension (the part of the
// file name from its last dot on).
QString numberedVariant(const QString& desired, int n);

} // namespace tova
