#pragma once
// Why a scene file could not be read, and which file: the one error the scene-file reader
// raises. Each program decides how to show it (a message box in the maker, standard error in
// the runtime's saver modes and on the command line).
#include "Cerrors.h"

namespace tova {

class ESceneError : public TError {
public:
    enum class TReason {
        Missing,  // no file at the path
        NotScene, // not a scene file (no "TVsd" at its start)
        Newer,    // written by a newer version
        Damaged,  // the data ends inside an item, or a length passes the end
        Picture,  // an embedded picture does not decode or is too large
        TooLarge, // the pictures together pass the scene's pixel limit, or the characters its count
        File,     // a file of the work folder could not be made or read
    };

    ESceneError(TReason reason, const QString& sceneFile, const QString& message, const QString& detail = {})
        : TError(message, detail), m_reason(reason), m_sceneFile(sceneFile) {}

    TReason reason() const noexcept { return m_reason; }
    const QString& sceneFile() const noexcept { return m_sceneFile; }

private:
    TReason m_reason;
    QString m_sceneFile;
};

} // namespace tova
