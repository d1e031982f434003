// A build without the system's login start.
#include "Cautostart.h"

#include "Cunavailable.h"

namespace tova {

void setWallpaperAtLogin(const QString&, const QString&)
{
    throwUnavailable("wallpaper at login");
}

void removeWallpaperAtLogin() {}

bool wallpaperAtLogin()
{
    return false;
}

} // namespace tova
