#pragma once
// The work folder: every picture and music file of the scene in memory lives here as a file of
// its own, under a fresh numbered name. Each process has a folder of its own inside the per-user
// "tovas" folder, so one program ending never deletes what another still uses.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class QIODevice;

namespace tova {

class TPicture;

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

// A file of the scene in memory (a picture, the music): a copy in the work folder, or the bytes
// a scene file held, written to the work folder only when something asks for a path (the music
// player, a dialog). Its content never changes; a character and its undo copies share one, so
// the same object stands for the same bytes.
class TSceneFile {
public:
    // A copy of source in the work folder under the first free variant of desired (see
    // copyFileUnique, whose errors it raises).
    static std::shared_ptr<const TSceneFile> copyOf(const QString& source, const QString& desired);
    // count bytes from source, held in memory under the file name name (its extension tells the
    // kind; the work folder's copy, when one is made, gets a fresh variant of it). A short read
    // raises EReadError; no memory for them, std::bad_alloc.
    static std::shared_ptr<const TSceneFile> read(const TReadExact& source, qint64 count, const QString& name);

    // The file name it goes by: the work copy's, or the name given to read.
    const QString& name() const { return m_name; }
    // The work-folder file, written now when it was not yet (errors as saveBytesUnique).
    QString path() const;
    // The work-folder file when one was written; empty otherwise.
    QString writtenPath() const;
    // The bytes, when held in memory (a view valid while this object lives); null otherwise.
    const QByteArray* bytes() const { return m_holder ? &m_bytes : nullptr; }

private:
    TSceneFile() = default;
    QString m_name;
    std::shared_ptr<char> m_holder;
    QByteArray m_bytes; // a view of m_holder's bytes
    mutable std::mutex m_mutex;
    mutable QString m_path;
};

// The picture file holds, errors as TPicture::loadFromFile: from the held bytes (a plain bitmap
// stays undecoded until drawn, see TPicture::loadHeld), or from the work copy.
std::unique_ptr<TPicture> loadPicture(const std::shared_ptr<const TSceneFile>& file, const QString& shownName = {});

} // namespace tova
