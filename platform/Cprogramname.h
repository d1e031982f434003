#pragma once
// The name this program was started under, asked of the system itself (for code that runs
// before or without the application object). One file per system implements it.
#include <QString>

namespace tova {

// The first word of the command line (argv[0]) as the system recorded it, not the file a link
// points to; empty when the system cannot tell.
QString startedProgramName();

// A window program started from a console writes its standard output and error there (Windows
// gives a window program no console of its own); output sent to a file or pipe stays there.
// Nothing to do where every program has its parent's streams.
void attachParentConsole();

} // namespace tova
