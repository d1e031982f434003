#pragma once
// Starting the scene as the desktop's wallpaper when the user logs in: an XDG autostart entry on
// Linux desktops, the user's Run key on Windows. One file per system implements it.
#include <QString>

namespace tova {

// The command the entry runs: runtime --wallpaper --scene scene.
// Raises TError (the file or key named) when it cannot be written.
void setWallpaperAtLogin(const QString& runtime, const QString& scene);
// Removes the entry; nothing when there is none. Raises TError when it cannot be removed.
void removeWallpaperAtLogin();
// Whether the entry exists.
bool wallpaperAtLogin();

} // namespace tova
