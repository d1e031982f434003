#pragma once
// The maker's commands that run without a window: --resave IN OUT, --distribute SCENE and
// --export-video SCENE OUT [--size WxH] [--seconds N] [--fps N].
#include <QStringList>
#include <optional>

namespace tova {

// Runs a windowless command when args (without the program name) ask for one and returns its
// exit code; nullopt when the maker should start its window.
std::optional<int> runCommandLine(const QStringList& args);

} // namespace tova
