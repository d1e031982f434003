#pragma once
// The one way the programs write a file a person sees (a scene, the settings, a distribution, a
// video, exported frames): a temporary file of ours is created beside the target exclusively, the
// data is written into it, synced to disk and renamed over the target. A failure at any step
// leaves the target as it was and removes the temporary file.
//
// One rule for what is at the target: nothing (a new file), a regular file (replaced), or a link
// to a regular file (the file it points to is replaced and the link stays). Anything else (a
// folder, a device, a pipe, a socket, a link to one of those, a link to nothing, or a link another
// user made) is refused at once with a reason for the user, before anything is created. A file is never opened through a
// link: the temporary file is new and made without following any.
//
// One source file per system implements this header.
#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>

namespace tova {

class TReplaceFile {
public:
    // Creates the temporary file beside target (or beside the file a link at target points to).
    // Raises EFCreateError with the reason (not a regular file, folder missing, no permission).
    explicit TReplaceFile(const QString& target);
    // Without a commit the temporary file is removed and the target stays as it was.
    ~TReplaceFile();
    TReplaceFile(const TReplaceFile&) = delete;
    TReplaceFile& operator=(const TReplaceFile&) = delete;

    // The temporary file, open for reading and writing.
    QFile& file();
    // The file the commit replaces: target, or the regular file a link at target points to.
    const QString& target() const;
    // Where the data is until the commit (for a second reader of the same data).
    const QString& temporaryPath() const;
    // Permissions the file gets (a new file starts with the user's default, a replaced file keeps
    // the old file's).
    void setPermissions(QFileDevice::Permissions permissions);
    // Writes out what is buffered, syncs the data to disk and renames the file over the target.
    // Raises EWriteError (ENOSPC and friends named) or EFCreateError; the target stays as it was.
    void commit();

    // The temporary files of this class are named so: short (a target name near the system's
    // limit still works) and recognisable, so a later writer can sweep those a killed writer left.
    static bool isTemporaryName(const QString& fileName);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Removes from folder the temporary files of TReplaceFile that no running writer holds any more
// (the writer was killed). Files of other names, of other users, and those still being written
// are never touched. Reports nothing.
void sweepStaleTemporaries(const QString& folder);

// While one exists, SIGTERM, SIGINT and SIGHUP remove every temporary file of TReplaceFile this
// process has open, then end the process as the signal would have (the same exit status). For
// the command-line programs, which have no event loop to end through.
class TRemoveTemporariesOnSignals {
public:
    TRemoveTemporariesOnSignals();
    ~TRemoveTemporariesOnSignals();
    TRemoveTemporariesOnSignals(const TRemoveTemporariesOnSignals&) = delete;
    TRemoveTemporariesOnSignals& operator=(const TRemoveTemporariesOnSignals&) = delete;
};

// While one exists and TRemoveTemporariesOnSignals is in force, SIGTERM, SIGINT and SIGHUP also
// remove the files named in names from folder and then folder itself: a folder being built, whose
// finished files are not temporary files of TReplaceFile. One folder at a time.
class TRemoveFolderOnSignals {
public:
    TRemoveFolderOnSignals(const QString& folder, const QStringList& names);
    ~TRemoveFolderOnSignals();
    TRemoveFolderOnSignals(const TRemoveFolderOnSignals&) = delete;
    TRemoveFolderOnSignals& operator=(const TRemoveFolderOnSignals&) = delete;
};

} // namespace tova
