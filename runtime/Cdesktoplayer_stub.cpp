#include "Cdesktoplayer.h"
#include "Ctranslation.h"

namespace tova {

// No desktop layer of this system is known to this build: no wallpaper rather than a window that
// merely stays below the others.
QString wallpaperRefusal()
{
    return translate("tova::Errors", "この版ではこの機能はありません");
}

void markDesktopWindow(QWidget&) {}

bool hasBattery()
{
    return false;
}

bool runsOnBattery()
{
    return false;
}

std::unique_ptr<TCoverWatch> TCoverWatch::open()
{
    return nullptr;
}

} // namespace tova
