#pragma once
// The scene file (.sdt): one writer and one reader; files of the legacy layout (version 110 and
// lower) are read through TCharactorList::loadOldFile.
#include "Ccharactorlist.h"
#include "Csceneerror.h"

#include <QString>

namespace tova {

// Writes the whole scene; a scene whose pictures pass TPicture::maxScenePixels is refused
// (EPixelBudget) before anything is written, since it could not be read back. The file is written beside the target and renamed over it only when
// complete, so a failed save leaves the previous file intact; errors propagate as TError.
void saveSceneFile(const QString& fileName, const TCharactorList& scene);

// Reads the file into scene. Every failure raises ESceneError, naming the file and why (no file,
// not a scene, a newer version, damaged data, a picture that does not decode, pictures that
// together pass TPicture::maxScenePixels). After a failure past the header the scene holds what
// was read so far; callers that must keep their scene read into a fresh one.
void loadSceneFile(const QString& fileName, TCharactorList& scene);

// The pixels the scene holds decoded: pictures and background, as the reader counts them.
qint64 scenePixels(const TCharactorList& scene);

} // namespace tova
