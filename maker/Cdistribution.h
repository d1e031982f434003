#pragma once
// The distribution builder: the folder "dist" beside a saved scene file, holding the scene file
// and a copy of the runtime under the scene's short name, the installer script setup.inf, and
// (made on Linux, beside a Linux runtime) install.sh / uninstall.sh for Linux users.
#include "Cshortname.h"

#include <QByteArray>
#include <QString>

namespace tova {

class TRegManage;

// Builds the distribution of sceneFile into outputFolder: {name}.sdt, {name}.scr, setup.inf,
// and on Linux install.sh and uninstall.sh, made in a fresh folder that then replaces outputFolder, so nothing
// is ever written through a link. False, with nothing built, when no file exists at sceneFile.
// Raises TError, before anything is written, when sceneFile does not read as a scene or the
// runtime cannot be found, and when a file cannot be created or copied. settings is the caller's store, if it has one open.
bool MakeDistributionFile(const QString& sceneFile, const QString& outputFolder, TRegManage* settings = nullptr);

// The output folder for a scene file: the folder "dist" beside it, then one folder per scene
// named after its distribution name, so folders built from two scenes never mix.
QString distributionFolder(const QString& sceneFile);

// The name of a scene's distribution: its short (8.3) name, unless a saver of that name from
// another scene is installed for this user (install.sh's folders under installedSaversFolder()),
// in which case the next free generated name.
QString distributionName(const QString& sceneFile);
// ${XDG_DATA_HOME:-~/.local/share}/tovadra: one folder per installed saver, with "origin".
QString installedSaversFolder();
// What tells one scene from another across installs: derived from the scene file's full path,
// so a rebuilt distribution of the same scene replaces its earlier install.
QString sceneOrigin(const QString& sceneFile);

// The runtime the builder copies: $TOVA_RUNTIME, else the settings value "main"\"runtime", else
// Tova.scr beside the maker; the first of them that is set is the only one looked at. Raises
// TError naming it when it is not a file.
QString findRuntime(TRegManage* settings);

// The texts written into the output folder for the short name (setup.inf in UTF-16 with its
// byte-order mark).
QByteArray setupInfText(const QString& name);
QByteArray installScriptText(const QString& name, const QString& origin);
QByteArray uninstallScriptText(const QString& name, const QString& origin);

} // namespace tova
