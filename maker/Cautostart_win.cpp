/*
 * Keeps the login start as one named value under the user's Run key, through QSettings' native
 * format. Each function opens the key afresh. Setting and removing sync, then check the status and
 * throw on failure.
 */
#include "Cautostart.h"
#include "Ctranslation.h"

#include "Cerrors.h"

#include <QDir>
#include <QSettings>

namespace tova {
namespace {

const QString RunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString ValueName = QStringLiteral("Tovadra wallpaper");

} // namespace

void setWallpaperAtLogin(const QString& runtime, const QString& scene)
{
    QSettings run(RunKey, QSettings::NativeFormat);
    // Both paths are quoted and given native separators, so a path with spaces stays one argument.
    run.setValue(ValueName, QStringLiteral("\"%1\" --wallpaper --scene \"%2\"")
                                .arg(QDir::toNativeSeparators(runtime), QDir::toNativeSeparators(scene)));
    run.sync();
    if (run.status() != QSettings::NoError)
        throw EWriteError(translate("tova::Wallpaper", "%1 に書き込めません").arg(RunKey));
}

void removeWallpaperAtLogin()
{
    QSettings run(RunKey, QSettings::NativeFormat);
    run.remove(ValueName);
    run.sync();
    if (run.status() != QSettings::NoError)
        throw EFCreateError(translate("tova::Wallpaper", "%1 を削除できません").arg(RunKey));
}

bool wallpaperAtLogin()
{
    return QSettings(RunKey, QSettings::NativeFormat).contains(ValueName);
}

} // namespace tova
