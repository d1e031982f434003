// A build without short names.
#include "Cshortname.h"

#include "Cunavailable.h"

namespace tova {

QString shortSceneName(const QString&)
{
    throwUnavailable("short names");
}

QString shortSceneName(const QString&, const std::function<bool(const QString&)>&)
{
    throwUnavailable("short names");
}

} // namespace tova
