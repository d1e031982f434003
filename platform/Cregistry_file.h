#pragma once
// The settings file that stands in for the registry where there is none.
#include <QString>

namespace tova {

// The file holding the keys below Software\Velmora\<app>: $XDG_CONFIG_HOME/Velmora/<app>.reg
// (~/.config when XDG_CONFIG_HOME is unset), the application name in lower case since registry
// keys ignore case.
QString registryFileFor(const QString& app);

} // namespace tova
