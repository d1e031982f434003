// A build without the per-user private temporary folder.
#include "Cusertemp.h"

#include "Cunavailable.h"

namespace tova {

QString userTempFolder(const QString&)
{
    throwUnavailable("user temporary folder");
}

QString processTempFolder(const QString&)
{
    throwUnavailable("process temporary folder");
}

bool releaseProcessTempFolder()
{
    throwUnavailable("process temporary folder");
}

TLinkResult linkFile(const QString&, const QString&)
{
    throwUnavailable("hard links");
}

} // namespace tova
