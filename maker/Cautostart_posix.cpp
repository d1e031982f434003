#include "Cautostart.h"
#include "Ctranslation.h"

#include "Cerrors.h"
#include "Creplacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tova {
namespace {

QString entryPath()
{
    // $XDG_CONFIG_HOME/autostart, ~/.config/autostart without it (the desktops' shared place).
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/tovadra-wallpaper.desktop");
}

// One argument of an Exec line: quoted, the quoting's reserved characters escaped, then the
// desktop entry's own string escapes and "%" doubled (field codes), so any path survives.
QString execArgument(const QString& text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    QString escaped;
    for (const QChar c : quoted) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'%')
            escaped += QStringLiteral("%%");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

void setWallpaperAtLogin(const QString& runtime, const QString& scene)
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw EFCreateError(translate("tova::Wallpaper", "フォルダ %1 を作成できません").arg(QFileInfo(path).absolutePath()));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tovadra\n") +
                         QStringLiteral("Comment=") + translate("tova::Wallpaper", "シーンを壁紙として再生します") +
                         QStringLiteral("\nExec=") + execArgument(runtime) + QStringLiteral(" --wallpaper --scene ") +
                         execArgument(scene) + QStringLiteral("\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    TReplaceFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (file.file().write(bytes) != bytes.size())
        throw EWriteError(translate("tova::Wallpaper", "%1 に書き込めません").arg(path));
    file.commit();
}

void removeWallpaperAtLogin()
{
    const QString path = entryPath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    // The name is ours; whatever is there (a link too) is removed, never followed.
    if (!QFile::remove(path))
        throw EFCreateError(translate("tova::Wallpaper", "%1 を削除できません").arg(path));
}

bool wallpaperAtLogin()
{
    return QFileInfo(entryPath()).isFile();
}

} // namespace tova
