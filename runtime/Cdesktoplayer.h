#pragma once
// What a moving wallpaper needs of the window system: its windows kept at the desktop's level
// (below every other window, in no task bar or pager, on every workspace), and word of when
// other windows hide one of them whole, so that nothing is composed for a monitor nobody can
// see. One file per system (X11 here; a stub where there is none).
#include <QObject>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

namespace tova {

// Why no wallpaper can be shown on this desktop (empty when it can): another program already
// draws the desktop itself (a file manager showing icons), and a window of ours below it would
// never be seen.
QString wallpaperRefusal();

// Whether the machine has a battery at all, and whether it runs on it now (no mains power).
bool hasBattery();
bool runsOnBattery();

// Marks widget's native window, made but not yet shown, as a window of the desktop's level.
void markDesktopWindow(QWidget& widget);

class TCoverWatch : public QObject {
    Q_OBJECT
public:
    // Null where the system cannot tell (every wallpaper window then counts as seen).
    static std::unique_ptr<TCoverWatch> open();
    ~TCoverWatch() override = default;

    // True when other windows than ours hide the whole of window (one of ours): a full-screen
    // or maximized window on its monitor, or a screen saver's or a locker's window over it.
    virtual bool covered(WId window, const std::vector<WId>& ours) const = 0;

signals:
    // Something that may cover or uncover a window changed; covered() tells again.
    void changed();

protected:
    TCoverWatch() = default;
};

} // namespace tova
