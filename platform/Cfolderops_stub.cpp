// A build without the system's folder steps.
#include "Cfolderops.h"

#include "Cunavailable.h"

namespace tova {

QString makeFreshFolder(const QString&, const QString&)
{
    throwUnavailable("folder steps");
}

bool removeFolderEntries(const QString&, const QStringList&)
{
    throwUnavailable("folder steps");
}

void replaceWithFolder(const QString&, const QString&, const QStringList&)
{
    throwUnavailable("folder steps");
}

bool standardErrorIsTerminal()
{
    return false;
}

} // namespace tova
