#pragma once
// The scene as a moving wallpaper: one window per monitor at the desktop's level, each a view of
// the session's player. It never takes focus, keys or clicks (they reach the desktop below), never
// ends on input and leaves the pointer alone; a monitor that other windows hide whole (a
// full-screen or maximized window, a screen saver, a locker) gets no frame composed, and while
// every monitor is hidden (or, as an option, the machine runs on battery) the player's timer
// stands still.
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

namespace tova {

class TSaverSession;
class TWallpaperOutputs;

class TWallpaper : public QObject {
    Q_OBJECT
public:
    // keyName: the copy's section ("dataname", and the wallpaper's options "wallpaperMusic",
    // off when missing, and "wallpaperBatteryPause", on when missing); sceneFile, when given,
    // plays instead of the copy's scene; outputs: where it shows.
    TWallpaper(const QString& keyName, const QString& sceneFile, std::unique_ptr<TWallpaperOutputs> outputs);
    ~TWallpaper() override;

    // Loads the scene, shows a window on every monitor and starts playing. Raises TError (or
    // the reader's ESceneError) when no wallpaper can show: nothing is shown then.
    void start();
    // Stops playing, closes the windows and empties the work folder. Runs once.
    void stop();

signals:
    // The display went away.
    void lost();

private:
    void updatePauses();

    QString m_keyName;
    QString m_sceneFile;
    std::unique_ptr<TSaverSession> m_session;
    std::unique_ptr<TWallpaperOutputs> m_outputs;
    bool m_batteryPause = true;
    bool m_withMusic = false;
    bool m_musicPaused = false;
    QTimer m_power;
    bool m_stopped = false;
};

} // namespace tova
