#pragma once
// The scene file (.sdt): one writer and one reader; files of the legacy layout (version 110 and
// lower) are read through TCharactorList::loadOldFile.
#include "Ccharactorlist.h"
#include "Csceneerror.h"

#include <QString>
#include <QStringList>

namespace tova {

// Writes the whole scene; a fileName that is one of sceneInputFiles(scene) is refused, and a scene whose pictures pass TPicture::maxScenePixels is refused
// (EPixelBudget) before anything is written, since it could not be read back. The file is written beside the target and renamed over it only when
// complete, so a failed save leaves the previous file intact; errors propagate as TError.
void saveSceneFile(const QString& fileName, const TCharactorList& scene);

// What a scene is read for: to edit (and save again: every picture's bytes are kept, in memory,
// for the next save); only to play (the pictures are decoded and their bytes dropped; the
// background's are kept to decode it again, the music's when it is played); or only to save it
// again (every picture is decoded as for editing, so the same pictures are refused, but its pixels
// are dropped at once and only its bytes are kept: the characters' pictures hold no pixels).
enum class TSceneUse { Edit, Play, Resave };

// Reads the file into scene. Nothing is written to the work folder: the files of the scene are
// held as TSceneFile and written there only when a path is asked for. Every failure raises ESceneError, naming the file and why (no file,
// not a scene, a newer version, damaged data, a picture that does not decode, pictures that
// together pass TPicture::maxScenePixels). After a failure past the header the scene holds what
// was read so far; callers that must keep their scene read into a fresh one.
void loadSceneFile(const QString& fileName, TCharactorList& scene, TSceneUse use = TSceneUse::Edit);

// The files of the scene in memory that exist as files (the work-folder copies of its pictures,
// background and music): inputs that no output of a command may replace (refuseOutputThatIsInput).
QStringList sceneInputFiles(const TCharactorList& scene);

// The pixels the scene holds decoded: pictures and background, as the reader counts them.
qint64 scenePixels(const TCharactorList& scene);

} // namespace tova
