#pragma once
// The maker's command line: --help, --version, the commands that run without a window
// (--resave, --distribute, --export-video) and the scene file the window opens.
#include <QString>
#include <QStringList>
#include <optional>

namespace tova {

struct TMakerStart {
    // Set when the command line has been answered without a window: the program's exit code.
    std::optional<int> exitCode;
    // Otherwise the scene file the main window opens (empty: none).
    QString sceneFile;
};

// args without the program name, as the system passed them (Qt's own options included).
TMakerStart runCommandLine(const QStringList& args);

} // namespace tova
