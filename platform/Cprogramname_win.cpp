#include "Cprogramname.h"

#include <windows.h>
#include <shellapi.h>

namespace tova {

QString startedProgramName()
{
    // The first word of the command line as the process was given it, split as the C run-time does.
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return QString();
    const QString first = count > 0 ? QString::fromWCharArray(words[0]) : QString();
    LocalFree(words);
    return first;
}

} // namespace tova
