// A build without a way to ask the system for the program's name.
#include "Cprogramname.h"

#include "Cunavailable.h"

namespace tova {

QString startedProgramName()
{
    throwUnavailable("program name");
}

void attachParentConsole()
{
}

} // namespace tova
