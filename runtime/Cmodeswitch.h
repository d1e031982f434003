#pragma once
// The runtime's command line: the mode switch the screen-saver machinery passes, and the
// options of our own ("--window-id", "--set-scene", ...) that are taken out before it is read.
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace tova {

enum class TMode { Preview, Password, Configuration, Run };

// The first two characters of the first argument ("" without one); the rest is ignored.
QString modeSwitch(const QStringList& args);

// Exact, case-sensitive comparison against the lists of each mode, in table order; anything
// else (an empty switch too) is run mode.
TMode classifyMode(const QString& modeSwitch);

// What the command line asks for once the "--" options are recognised.
struct TRuntimeCommand {
    TMode mode = TMode::Run;

    // A screen-saver host's window to draw into: --window-id ID, --root, or XSCREENSAVER_WINDOW.
    // Never both root and windowId: a window named with --root is the one drawn into.
    bool root = false;
    std::optional<quint64> windowId;
    bool embedded() const { return root || windowId.has_value(); }
    // The window handle Windows passes after the switch ("/p 1234", "/c:1234"), in decimal; the
    // preview draws into that window on Windows.
    std::optional<quint64> systemWindow;

    // --set-scene FILE
    std::optional<QString> setScene;
    // --unset-scene: forget this copy's scene (the uninstaller's step)
    bool unsetScene = false;

    // --export-frames DIR --size WxH --ticks N [--scene FILE]
    std::optional<QString> exportDir;
    QSize exportSize;
    int exportTicks = 0;
    QString exportScene;

    // --wallpaper [--scene FILE] (exportScene holds FILE): plays behind every window;
    // --wallpaper --stop ends the wallpaper playing in this session.
    bool wallpaper = false;
    bool stopWallpaper = false;

    // --help, --version: answered on standard output, nothing else is done.
    bool help = false;
    bool version = false;

    // A malformed command line: the reason for the user; nothing else is done (exit code 2).
    QString error;
};

// args without the program name; xscreensaverWindow is the value of XSCREENSAVER_WINDOW (an X
// window id in decimal or 0x hexadecimal), empty when not set. It replaces --root, as the
// daemon's window is the root its programs draw on, but not an explicit --window-id.
TRuntimeCommand parseCommandLine(const QStringList& args, const QString& xscreensaverWindow = {});

// Parses an X window id written in decimal or as 0x hexadecimal; nothing for anything else.
std::optional<quint64> parseWindowId(const QString& text);

// The command lines the runtime understands, one per line, after "使い方: ".
QStringList usageLines();
// The whole of --help, in the language of the messages locale.
QString helpText();

} // namespace tova
