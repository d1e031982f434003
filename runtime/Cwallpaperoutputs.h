#pragma once
// Where a moving wallpaper shows: one view of the player per output, kept at the desktop's level.
// Two ways exist: windows of the toolkit marked as the desktop's (X11, Windows), and layer
// surfaces of the compositor's background layer (Wayland's layer-shell protocol).
#include <QObject>
#include <memory>
#include <vector>

namespace tova {

class TPlayer;

class TWallpaperOutputs : public QObject {
    Q_OBJECT
public:
    ~TWallpaperOutputs() override = default;

    // Shows a view of player on every output now and on those added later, pictures at the
    // desktop's scale or, with grow, growing with the output (pictureScaleFor). Raises TError
    // when no wallpaper can show here.
    virtual void show(TPlayer& player, bool grow) = 0;
    // Removes every view (before the player goes).
    virtual void close() = 0;

    struct Output {
        int view = -1;
        bool hidden = false; // nobody can see it (covered whole, or not drawn by the compositor)
    };
    virtual std::vector<Output> outputs() const = 0;

    // An output came or went, or was covered or uncovered.
    Q_SIGNAL void changed();
    // The display went away: the program ends.
    Q_SIGNAL void lost();

protected:
    TWallpaperOutputs() = default;
};

// Toolkit windows at the desktop's level, one per screen Qt knows.
std::unique_ptr<TWallpaperOutputs> desktopWindowOutputs();
// The Wayland compositor's background layer, through a connection of its own (WAYLAND_DISPLAY).
// Raises TError when the compositor has no layer-shell, or when this build has no Wayland.
std::unique_ptr<TWallpaperOutputs> layerShellOutputs();

} // namespace tova
