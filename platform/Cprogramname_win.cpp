#include "Cprogramname.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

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

void attachParentConsole()
{
    // Handles the parent already gave (a file, a pipe) are kept; only missing ones go to its console.
    auto missing = [](DWORD which) {
        const HANDLE h = GetStdHandle(which);
        return h == nullptr || h == INVALID_HANDLE_VALUE;
    };
    const bool out = missing(STD_OUTPUT_HANDLE);
    const bool err = missing(STD_ERROR_HANDLE);
    if (!(out || err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (out && std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (err && std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}

} // namespace tova
