#pragma once
// The scene file (.sdt): one writer and one reader; files of the legacy layout (version 110 and
// lower) are read through TCharactorList::loadOldFile.
#include "Ccharactorlist.h"

#include <QString>

namespace tova {

// Writes the whole scene. The file is written beside the target and renamed over it only when
// complete, so a failed save leaves the previous file intact; errors propagate as TError.
void saveSceneFile(const QString& fileName, const TCharactorList& scene);

// Reads the file into scene; true when it was read to its end (or the legacy reader succeeded).
// A stream read error gives false; other errors (a picture that does not load) propagate.
bool loadSceneFile(const QString& fileName, TCharactorList& scene);

} // namespace tova
