#pragma once
// tovaedit --export-video SCENE OUT [--size WxH] [--seconds N] [--fps N]: a scene file as a video,
// without a window.
#include <QStringList>

namespace tova {

// The usage line of the command.
const char* exportVideoUsage();

// Runs the command; args are what follows --export-video. Returns 0 when the video was written,
// 1 with the reason on standard error when it was not, 2 on bad usage.
int runExportVideo(const QStringList& args);

} // namespace tova
