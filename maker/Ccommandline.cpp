#include "Ccommandline.h"

namespace tova {

std::optional<int> runCommandLine(const QStringList&)
{
    return std::nullopt;
}

} // namespace tova
