#pragma once
// The short (8.3) name of a scene file, which names a distribution's files and settings section.
#include <QString>
#include <functional>

namespace tova {

// The name Windows gives the scene file on a fresh volume, without extension: the file's own
// stem when the name is a valid 8.3 name of letters, digits, '_', '-' and '~' (cats.sdt gives
// cats), otherwise the first six such characters in upper case followed by ~1, or ~2 and so on
// when another file of the folder takes the name first (files are taken in name order).
// The result only ever holds those characters, so it is safe in setup.inf, in shell scripts and
// as a settings section.
QString shortSceneName(const QString& sceneFile);

// The short name as above where taken(name) is false; otherwise the first generated name
// (stem ~1, ~2, ...) that taken() leaves free, so a name already given to something else (an
// installed saver of another scene) is never reused.
QString shortSceneName(const QString& sceneFile, const std::function<bool(const QString&)>& taken);

} // namespace tova
