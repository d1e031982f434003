// Tova.scr: the screen-saver runtime. The mode switch chooses the playback window, the
// configuration dialog or an immediate end; the "--" options serve Linux screen-saver daemons,
// installers and frame export.
#include "Capplication.h"
#include "Cerrors.h"
#include "Cexportframes.h"
#include "Cmainformaa.h"
#include "Cmessagehook.h"
#include "Cmodeswitch.h"
#include "Cprogramname.h"
#include "Cregmanage.h"
#include "Chostwindow.h"
#include "Csettingform.h"
#include "Cshutdownsignals.h"
#include "Csingleinstance.h"
#include "Ctranslation.h"
#include "Cwallpaper.h"
#include "Cwallpaperoutputs.h"
#include "Cusage.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace {

void printError(const QString& text)
{
    tova::printMessage(text);
}


// Neither a screen nor an input device is needed: Qt runs without a display.
void useOffscreenPlatform()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

int runSetScene(int& argc, char** argv, const QString& file)
{
    QCoreApplication app(argc, argv);
    const QFileInfo info(file);
    if (!info.isFile()) {
        printError(tova::msg::cannotOpen(file));
        return 1;
    }
    tova::TData data;
    data.RegManage().writeString(tova::runtimeKeyName(), QStringLiteral("dataname"), QDir::toNativeSeparators(info.absoluteFilePath()));
    return 0;
}

// Removes this copy's scene binding, and its section when nothing else is left in it.
int runUnsetScene(int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tova::TData data;
    tova::TRegManage& reg = data.RegManage();
    const QString section = tova::runtimeKeyName();
    reg.delValue(section, QStringLiteral("dataname"));
    QStringList left;
    reg.getValueNames(section, left);
    if (left.isEmpty())
        reg.delKey(section);
    return 0;
}

int runExport(int& argc, char** argv, const tova::TRuntimeCommand& cmd)
{
    useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    tova::exportFrames(*cmd.exportDir, cmd.exportSize, cmd.exportTicks,
                       cmd.exportScene.isEmpty() ? QString() : QFileInfo(cmd.exportScene).absoluteFilePath(),
                       tova::runtimeKeyName());
    return 0;
}

// Under a screen-saver daemon: draw into its window until it sends SIGTERM; no single-instance
// test (a daemon starts one program per screen) and no message box.
int runEmbedded(int& argc, char** argv, const tova::TRuntimeCommand& cmd)
{
    useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    tova::TSignalPipe termination;
    const auto host = tova::THostWindow::open(tova::runtimeKeyName(), cmd.root ? 0 : static_cast<unsigned long>(*cmd.windowId));
    QObject::connect(&termination, &tova::TSignalPipe::received, &app, [&app] { app.quit(); });
    QObject::connect(host.get(), &tova::THostWindow::finished, &app, [&app] { app.quit(); });
    host->start();
    app.exec();
    host->stop();
    return 0;
}

// One wallpaper per session: the lock is named after the display, so two sessions of one user
// each have theirs.
QString wallpaperLockName()
{
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    QString name = QStringLiteral("TovaWallpaper-");
    for (const char c : display.left(64))
        name += QChar::fromLatin1(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_');
    return name;
}

// How long a wallpaper that is asked to end may take before the new one gives up.
constexpr int WallpaperHandOverMs = 5000;

int runWallpaper(int& argc, char** argv, const tova::TRuntimeCommand& cmd)
{
    if (cmd.stopWallpaper) {
        QCoreApplication app(argc, argv);
        // The wallpaper playing ends and lets go of the lock; this program lets go at once.
        if (!tova::TSingleInstance::takeOver(wallpaperLockName(), WallpaperHandOverMs)) {
            printError(tova::translate("tova::Runtime", "再生中の壁紙が終わりません"));
            return 1;
        }
        return 0;
    }
    // On Wayland the compositor's background layer is reached through a connection of our own:
    // Qt shows no window there.
    const bool wayland = !qgetenv("WAYLAND_DISPLAY").isEmpty() && !qgetenv("QT_QPA_PLATFORM").startsWith("xcb");
    if (wayland)
        useOffscreenPlatform();
    tova::TApplication app(argc, argv);
    // Nobody is asked anything: the wallpaper may start at login.
    tova::TApplication::setMessagesToStandardError(true);
    // Logging out ends the session's programs with a signal, or takes the display away; monitors
    // may all go for a moment.
    app.setQuitOnLastWindowClosed(false);
    // A second start replaces the first one's scene.
    const auto instance = tova::TSingleInstance::takeOver(wallpaperLockName(), WallpaperHandOverMs);
    if (!instance) {
        printError(tova::translate("tova::Runtime", "再生中の壁紙が終わりません"));
        return 1;
    }
    tova::TSignalPipe termination;
    std::unique_ptr<tova::TWallpaper> wallpaper;
    try {
        wallpaper = std::make_unique<tova::TWallpaper>(
            tova::runtimeKeyName(), cmd.exportScene.isEmpty() ? QString() : QFileInfo(cmd.exportScene).absoluteFilePath(),
            wayland ? tova::layerShellOutputs() : tova::desktopWindowOutputs());
        QObject::connect(&termination, &tova::TSignalPipe::received, &app, [&app] { app.quit(); });
        QObject::connect(wallpaper.get(), &tova::TWallpaper::lost, &app, [&app] {
            printError(tova::translate("tova::Runtime", "ディスプレイとの接続が切れました"));
            app.exit(1);
        });
        wallpaper->start();
    } catch (const std::exception& e) {
        printError(tova::errorText(e));
        return 1;
    }
    const int status = app.exec();
    wallpaper->stop();
    return status;
}

template <class Window>
int runWindow(tova::TApplication& app)
{
    // The playback window is a saver mode: nobody is there to answer a box.
    if constexpr (std::is_same_v<Window, tova::TTVMainFormAA>)
        tova::TApplication::setMessagesToStandardError(true);
    std::unique_ptr<tova::TSingleInstance> instance;
    try {
        instance = tova::TSingleInstance::acquire(QString::fromLatin1(Window::ClassName));
        if (!instance)
            return 0; // another one is showing
    } catch (const std::exception& e) {
        // Never a silent end: the reason on the error output, and the window all the same.
        tova::printMessage(tova::errorText(e));
    }
    tova::TSignalPipe termination;
    Window window(tova::runtimeKeyName());
    // A termination signal closes the window as a key would, so the clean-up runs.
    QObject::connect(&termination, &tova::TSignalPipe::received, &window, [&window] { window.close(); });
    if constexpr (std::is_same_v<Window, tova::TTVMainFormAA>) {
        window.showFullScreen();
        window.raise();
        window.activateWindow();
    } else {
        window.show();
    }
    app.exec();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    tova::attachParentConsole();
    // Every message of the runtime on standard error starts with its name.
    tova::setMessagePrefix(QStringLiteral("Tova.scr"));
    QByteArray unusable;
    const QStringList args = tova::commandLineArguments(argc, argv, &unusable);
    if (!unusable.isNull()) {
        tova::printErr(tova::unusableArgumentText(QStringLiteral("Tova.scr"), unusable));
        return 1;
    }
    const tova::TRuntimeCommand cmd = tova::parseCommandLine(args, QString::fromLocal8Bit(qgetenv("XSCREENSAVER_WINDOW")));
    // --help and --version answer whatever else is on the line; a malformed line opens nothing.
    if (cmd.help) {
        tova::printOut(tova::helpText());
        return 0;
    }
    if (cmd.version) {
        tova::printOut(tova::versionText() + u'\n');
        return 0;
    }
    if (!cmd.error.isEmpty())
        return tova::reportUsageError(QStringLiteral("Tova.scr"), cmd.error, tova::usageLines());

    try {
        if (cmd.setScene)
            return runSetScene(argc, argv, *cmd.setScene);
        if (cmd.unsetScene)
            return runUnsetScene(argc, argv);
        if (cmd.exportDir)
            return runExport(argc, argv, cmd);
        if (cmd.wallpaper)
            return runWallpaper(argc, argv, cmd);
#ifdef Q_OS_WIN
        // The settings dialog's preview: drawn as a child of the window it names.
        if (cmd.mode == tova::TMode::Preview && cmd.systemWindow) {
            tova::TRuntimeCommand preview = cmd;
            preview.windowId = cmd.systemWindow;
            return runEmbedded(argc, argv, preview);
        }
#endif
        // Preview and password requests are not served: no window, no display needed.
        if (cmd.mode == tova::TMode::Preview || cmd.mode == tova::TMode::Password)
            return 0;
        if (cmd.mode == tova::TMode::Run && cmd.embedded())
            return runEmbedded(argc, argv, cmd);
    } catch (const std::exception& e) {
        printError(tova::errorText(e));
        return 1;
    }

    tova::TApplication app(argc, argv);
    if (!tova::TApplication::screenDepthSupported())
        return 1;
    try {
        if (cmd.mode == tova::TMode::Configuration)
            return runWindow<tova::TSettingForm>(app);
        return runWindow<tova::TTVMainFormAA>(app);
    } catch (...) {
        tova::TApplication::showCurrentException();
    }
    return 0;
}
