#pragma once
// The distribution builder: the folder "dist" beside a saved scene file, holding the scene file
// and a copy of the runtime under the scene's short name, the installer script setup.inf, and
// install.sh / uninstall.sh for Linux users.
#include "Cshortname.h"

#include <QByteArray>
#include <QString>

namespace tova {

class TRegManage;

// Builds the distribution of sceneFile into outputFolder: {name}.sdt, {name}.scr, setup.inf,
// install.sh and uninstall.sh. False, with nothing built, when no file exists at sceneFile.
// Raises TError when the runtime cannot be found (before anything is written) or a file cannot
// be created or copied. settings is the caller's store, if it has one open.
bool MakeDistributionFile(const QString& sceneFile, const QString& outputFolder, TRegManage* settings = nullptr);

// The output folder for a scene file: its folder followed by "dist".
QString distributionFolder(const QString& sceneFile);

// The runtime the builder copies: $TOVA_RUNTIME, else the settings value "main"\"runtime", else
// Tova.scr beside the maker; the first of them that is set is the only one looked at. Raises
// TError naming it when it is not a file.
QString findRuntime(TRegManage* settings);

// The texts written into the output folder for the short name.
QByteArray setupInfText(const QString& name);
QByteArray installScriptText(const QString& name);
QByteArray uninstallScriptText(const QString& name);

} // namespace tova
