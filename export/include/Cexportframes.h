#pragma once
// Renders ticks of a scene off screen into numbered PNG files, composed exactly as playback
// composes them; a black backdrop stands in for the desktop of the transparent kind.
#include <QSize>
#include <QString>

namespace tova {

// Writes ticks 0 to ticks-1 as dir/frame-0000.png onwards. sceneFile empty: the scene
// registered as "dataname" under keyName. Raises TError when the scene does not load or a
// frame cannot be written.
void exportFrames(const QString& dir, QSize size, int ticks, const QString& sceneFile, const QString& keyName);

} // namespace tova
