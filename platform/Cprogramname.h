#pragma once
// The name this program was started under, asked of the system itself (for code that runs
// before or without the application object). One file per system implements it.
#include <QString>

namespace tova {

// The first word of the command line (argv[0]) as the system recorded it, not the file a link
// points to; empty when the system cannot tell.
QString startedProgramName();

} // namespace tova
