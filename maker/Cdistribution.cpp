#include "Cdistribution.h"
#include "Ctranslation.h"

#include "Ccharactor.h"
#include "Ccharactorlist.h"
#include "Ccp932.h"
#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cfolderops.h"
#include "Cregmanage.h"
#include "Ctvfilestream.h"
#include "Cworkfolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace tova {
namespace {

void writeLines(const QString& path, const QList<QByteArray>& lines)
{
    TTVFileStream stream(path, TTVFileStream::fmCreate);
    for (const QByteArray& line : lines)
        stream.writeString(line);
    stream.flush();
}

void writeScript(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(msg::cannotCreate(path), msg::fileReason(path, errno));
    if (f.write(text) != text.size() || !f.flush())
        throw EWriteError(msg::writeError(), msg::fileReason(path, errno));
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

QList<QByteArray> setupInfLines(const QString& name)
{
    const QByteArray n = toCp932(name);
    const QList<QByteArray> lines = {
        "[version]",
        "signature=\"$CHICAGO$\"",
        "",
        "[DefaultInstall]",
        "CopyFiles = INF.FILE,PROG.FILES,WIN.FILES",
        "AddReg = UNINST.REG,PROG.REG",
        "UpdateInis = PROG.GRP",
        "Uninstall = FILESREMOVE",
        "",
        "[FILESREMOVE]",
        "DelFiles = INF.FILE,PROG.FILES,WIN.FILES",
        "DelReg = UNINST.REG,PROG.REG",
        "UpdateInis = PROG.GRP.REMOVE",
        "",
        "[UNINST.REG]",
        "HKLM,%UIREG%\\%ApliTitle%,,,",
        "HKLM,%UIREG%\\%ApliTitle%,DisplayName,,\"%RemoveTitle%\"",
        "HKLM,%UIREG%\\%ApliTitle%,UninstallString,,\"RunDll setupx.dll,InstallHinfSection FILESREMOVE 4 SETUP.INF\"",
        "",
        "[DefaultInstall.ntx86]",
        "CopyFiles = INF.FILE,PROG.FILES,WIN.FILES",
        "AddReg = UNINST.REG.NT,PROG.REG",
        "UpdateInis = PROG.GRP",
        "Uninstall = FILESREMOVENT",
        "",
        "[FILESREMOVENT]",
        "DelFiles = INF.FILE,PROG.FILES,WIN.FILES",
        "DelReg = UNINST.REG.NT,PROG.REG",
        "UpdateInis = PROG.GRP.REMOVE",
        "",
        "[UNINST.REG.NT]",
        "HKLM,%UIREG%\\%ApliTitle%,,,",
        "HKLM,%UIREG%\\%ApliTitle%,DisplayName,,\"%RemoveTitle%\"",
        "HKLM,%UIREG%\\%ApliTitle%,UninstallString,,\"%11%\\rundll32.exe syssetup.dll,SetupInfObjectInstallAction "
        "FILESREMOVENT 132 %17%\\SETUP.INF\"",
        "",
        "",
        "[SourceDisksNames]",
        "55=\"%ApliTitle%\",\"\",1",
        "",
        "[DestinationDirs]",
        "PROG.FILES=24,%ProgDir%",
        "WIN.FILES=10",
        "INF.FILE=17",
        "",
        "[SourceDisksFiles]",
        "SETUP.INF=55",
        n + ".sdt=55",
        n + ".scr=55",
        "",
        "[INF.FILE]",
        "SETUP.INF",
        "",
        "[PROG.FILES]",
        n + ".sdt",
        "",
        "[WIN.FILES]",
        n + ".scr",
        "",
        "[PROG.REG]",
        "HKCU,\"Software\\Velmora\\tovaedit\\" + n + "\",\"dataname\",,\"%30%\\%ProgDir%\\" + n + ".sdt\"",
        "",
        "[Strings]",
        "UIREG=\"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\"",
        "ApliTitle = \"" + n + "\"",
        "ProgDir = \"Progra~1\\tovas\\" + n + "\"",
        "GrpName = \"\"",
        " = \"\"",
        "RemoveTitle = \"" + n + toCp932(QStringLiteral("(アンインストール)\"")),
    };
    // Each line with its line feed is one write; the last line has none.
    QList<QByteArray> out;
    for (qsizetype i = 0; i < lines.size(); ++i)
        out << (i + 1 < lines.size() ? lines[i] + '\n' : lines[i]);
    return out;
}

} // namespace

QString installedSaversFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/tovadra");
}

QString sceneOrigin(const QString& sceneFile)
{
    const QByteArray path = QFile::encodeName(QFileInfo(sceneFile).absoluteFilePath());
    return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16));
}

QString distributionName(const QString& sceneFile)
{
    // The savers install.sh has put in place, by upper-case name (Windows does not tell case
    // apart), with the scene each came from; a program without its folder came from nobody known.
    std::map<QString, QString> installed;
    const QString folder = installedSaversFolder();
    for (const QString& n : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFile f(folder + u'/' + n + QStringLiteral("/origin"));
        installed[n.toUpper()] = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.read(64).trimmed()) : QString();
    }
    for (const QString& n : QDir(QDir::homePath() + QStringLiteral("/.local/bin")).entryList({QStringLiteral("*.scr")}, QDir::Files | QDir::System)) {
        const QString key = n.chopped(4).toUpper();
        if (!installed.count(key))
            installed[key] = QString();
    }
    const QString origin = sceneOrigin(sceneFile);
    return shortSceneName(sceneFile, [&](const QString& name) {
        const auto it = installed.find(name.toUpper());
        return it != installed.end() && it->second != origin;
    });
}

QString distributionFolder(const QString& sceneFile)
{
    return QFileInfo(sceneFile).absolutePath() + QStringLiteral("/dist/") + distributionName(sceneFile);
}

QString findRuntime(TRegManage* settings)
{
    // A place the user named is the only one looked at: finding another runtime instead would
    // hand out a program the user did not choose.
    auto named = [](const QString& path) {
        if (!QFileInfo(path).isFile())
            throw EFOpenError(translate("tova::Distribution", "スクリーンセーバ本体 %1 が見つからないため、配布ファイルを作成できません。").arg(path));
        return path;
    };
    const QByteArray env = qgetenv("TOVA_RUNTIME");
    if (!env.isEmpty())
        return named(QFile::decodeName(env));
    if (settings) {
        const QString path = settings->readString(QStringLiteral("main"), QStringLiteral("runtime"), {});
        if (!path.isEmpty())
            return named(path);
    }
    return named(QCoreApplication::applicationDirPath() + QStringLiteral("/Tova.scr"));
}

QByteArray setupInfText(const QString& name)
{
    QByteArray text;
    for (const QByteArray& line : setupInfLines(name))
        text += line;
    return text;
}

QByteArray installScriptText(const QString& name, const QString& origin)
{
    QByteArray s = R"SH(#!/bin/sh
# Installs the screen saver "@NAME@" for this user, without root: the program goes to
# ~/.local/bin, the scene to ~/.local/share/tovadra/@NAME@, the program is told its scene,
# XScreenSaver gets it in its list when ~/.xscreensaver exists, and MATE's and Xfce's screen
# savers find it among their display programs. uninstall.sh takes back what this added.
set -eu
# Messages in the receiver's language: Japanese when the first of LANGUAGE, LC_ALL, LC_MESSAGES
# and LANG that is set says so, English otherwise.
case "${LANGUAGE:-${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}}" in ja*) ja=1 ;; *) ja= ;; esac
say() { if [ -n "$ja" ]; then printf '%s\n' "$1"; else printf '%s\n' "$2"; fi; }
name='@NAME@'
origin='@ORIGIN@'
here=$(cd "$(dirname "$0")" && pwd)
bin_dir="$HOME/.local/bin"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
data_dir="$data_home/tovadra/$name"
prog="$bin_dir/$name.scr"
scene="$data_dir/$name.sdt"
desktop="$data_home/applications/screensavers/tovadra-$name.desktop"

# Before anything is installed: can the program start here? Every library it needs must resolve.
package_of() {
  case "$1" in
    libQt6Core.so.*) echo libqt6core6 ;;
    libQt6Gui.so.*) echo libqt6gui6 ;;
    libQt6Widgets.so.*) echo libqt6widgets6 ;;
    libQt6DBus.so.*) echo libqt6dbus6 ;;
    libfluidsynth.so.*) echo libfluidsynth3 ;;
    libjpeg.so.62) echo libjpeg62-turbo ;;
    libuemf.so.*) echo libuemf0 ;;
    libSDL2-2.0.so.*) echo libsdl2-2.0-0 ;;
    libasound.so.*) echo libasound2 ;;
    libX11.so.*) echo libx11-6 ;;
    libXext.so.*) echo libxext6 ;;
    libicu*.so.72) echo libicu72 ;;
    libstdc++.so.*) echo libstdc++6 ;;
    libgcc_s.so.*) echo libgcc-s1 ;;
    *) echo ;;
  esac
}
if ! libs=$(LC_ALL=C ldd "$here/$name.scr" 2>&1); then
  say "$name.scr はこのコンピュータでは起動できません (ldd: $libs)。何も変更していません。" \
      "$name.scr cannot start on this computer (ldd: $libs). Nothing was changed." >&2
  say "Tovadra の .deb パッケージをインストールしてください: sudo apt install ./tovadra_*.deb" \
      "Install the Tovadra .deb package: sudo apt install ./tovadra_*.deb" >&2
  exit 1
fi
missing=$(printf '%s\n' "$libs" | awk '/=> not found/ { print $1 }')
if [ -n "$missing" ]; then
  packages=''
  unknown=''
  for lib in $missing; do
    p=$(package_of "$lib")
    if [ -n "$p" ]; then
      case " $packages " in *" $p "*) ;; *) packages="$packages $p" ;; esac
    else
      unknown="$unknown $lib"
    fi
  done
  libraries=$(echo $missing)
  say "$name.scr の起動に必要なライブラリがありません: $libraries" \
      "$name.scr cannot start: these libraries are missing: $libraries" >&2
  if [ -n "$packages" ]; then
    say "次のパッケージをインストールしてから、もう一度 install.sh を実行してください:" \
        "Install these Debian packages, then run install.sh again:" >&2
    echo "  sudo apt install$packages" >&2
  fi
  say "または Tovadra の .deb パッケージをインストールしてください: sudo apt install ./tovadra_*.deb" \
      "Or install the Tovadra .deb package: sudo apt install ./tovadra_*.deb" >&2
  say "何も変更していません。" "Nothing was changed." >&2
  exit 1
fi

# A saver of this name that came from another scene is never replaced.
if [ -e "$prog" ] || [ -L "$prog" ] || [ -e "$data_dir" ] || [ -L "$data_dir" ]; then
  theirs=$(cat "$data_dir/origin" 2>/dev/null || true)
  if [ "$theirs" != "$origin" ]; then
    say "$name.scr という名前のスクリーンセーバが、別のシーンから既にインストールされています。上書きせずに終了します。何も変更していません。" \
        "A screen saver named $name.scr from another scene is already installed; it was not replaced. Nothing was changed." >&2
    say "入れ替えるには、先にそのスクリーンセーバの uninstall.sh を実行してください。" \
        "To replace it, run its uninstall.sh first." >&2
    exit 1
  fi
fi

mkdir -p "$bin_dir" "$data_dir"
printf '%s\n' "$origin" > "$data_dir/origin"
added="$data_dir/installed"
touch "$added"
note() { grep -qxF "$1" "$added" || printf '%s\n' "$1" >> "$added"; }
cp "$here/$name.scr" "$prog.tmp" && chmod 755 "$prog.tmp" && mv -f "$prog.tmp" "$prog"
say "インストールしました: $prog" "Installed: $prog"
cp "$here/$name.sdt" "$scene.tmp" && mv -f "$scene.tmp" "$scene"
say "インストールしました: $scene" "Installed: $scene"
"$prog" --set-scene "$scene"
say "$name.scr がこのシーンを再生するように設定しました。" "$name.scr is set to play this scene."

conf="$HOME/.xscreensaver"
entry="  \"$name\"  $prog --root \\n\\"
if [ -f "$conf" ]; then
  if grep -qF "$prog" "$conf"; then
    say "XScreenSaver には登録済みです: $conf" "Already in XScreenSaver's list: $conf"
  elif grep -q '^programs:' "$conf"; then
    tmp="$conf.tova.$$"
    # Through the environment: awk -v would turn the entry's \n into a line break.
    ENTRY="$entry" awk '
      BEGIN { entry = ENVIRON["ENTRY"] }
      !done && /^programs:/ {
        if ($0 ~ /\\$/) { print; print entry }
        else {
          rest = $0; sub(/^programs:[ \t]*/, "", rest)
          print "programs: \\"
          if (rest == "") { e = entry; sub(/\\n\\$/, "\\n", e); print e }
          else { print entry; print "  " rest }
        }
        done = 1; next
      }
      { print }' "$conf" > "$tmp" && mv -f "$tmp" "$conf"
    note xscreensaver
    say "XScreenSaver の一覧 (programs:) に登録しました: $conf" "Added to XScreenSaver's list (programs:): $conf"
  else
    printf '\nprograms: \\\n  "%s"  %s --root \\n\n' "$name" "$prog" >> "$conf"
    note xscreensaver
    say "XScreenSaver の一覧 (programs:) に登録しました: $conf" "Added to XScreenSaver's list (programs:): $conf"
  fi
elif command -v xscreensaver >/dev/null 2>&1; then
  say "XScreenSaver の設定ファイル ~/.xscreensaver がまだありません。xscreensaver-settings を一度開いて保存してから、もう一度 install.sh を実行すると一覧に登録されます。" \
      "XScreenSaver has no settings file ~/.xscreensaver yet. Open xscreensaver-settings once and save, then run install.sh again to add it to the list."
fi

# MATE's and Xfce's screen savers list the .desktop entries of this folder (Categories
# Screensaver) and give the program their window in XSCREENSAVER_WINDOW.
mkdir -p "$(dirname "$desktop")"
cat > "$desktop.tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Name=$name
Comment=Tovadra screen saver
Comment[ja]=Tovadra のスクリーンセーバ
TryExec=$prog
Exec="$prog"
StartupNotify=false
Terminal=false
Categories=Screensaver;
X-Tovadra-Origin=$origin
DESKTOP
mv -f "$desktop.tmp" "$desktop"
note desktop
say "MATE / Xfce のスクリーンセーバに登録しました: $desktop" "Added to the MATE / Xfce screen savers: $desktop"
say "xss-lock などから直接起動するには: xss-lock -- $prog /s" "To start it directly from xss-lock and the like: xss-lock -- $prog /s"
)SH";
    s.replace("@NAME@", name.toUtf8());
    s.replace("@ORIGIN@", origin.toUtf8());
    return s;
}

QByteArray uninstallScriptText(const QString& name, const QString& origin)
{
    QByteArray s = R"SH(#!/bin/sh
# Takes back what install.sh added for "@NAME@": the XScreenSaver entry and the MATE/Xfce entry
# (each only when install.sh added it), the program's scene binding, the program and the scene.
# A saver of this name installed from another scene is left alone.
set -eu
# Messages in the receiver's language: Japanese when the first of LANGUAGE, LC_ALL, LC_MESSAGES
# and LANG that is set says so, English otherwise.
case "${LANGUAGE:-${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}}" in ja*) ja=1 ;; *) ja= ;; esac
say() { if [ -n "$ja" ]; then printf '%s\n' "$1"; else printf '%s\n' "$2"; fi; }
name='@NAME@'
origin='@ORIGIN@'
bin_dir="$HOME/.local/bin"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
data_dir="$data_home/tovadra/$name"
prog="$bin_dir/$name.scr"
scene="$data_dir/$name.sdt"
desktop="$data_home/applications/screensavers/tovadra-$name.desktop"
added="$data_dir/installed"

theirs=$(cat "$data_dir/origin" 2>/dev/null || true)
if [ -z "$theirs" ]; then
  if [ -e "$prog" ] || [ -L "$prog" ]; then
    say "$prog はこの配布ファイルでインストールしたものではないため、削除しません。何も変更していません。" \
        "$prog was not installed from this distribution; it was left alone. Nothing was changed." >&2
    exit 1
  fi
  say "$name はインストールされていません。" "$name is not installed."
  exit 0
fi
if [ "$theirs" != "$origin" ]; then
  say "$name.scr は別のシーンからインストールされたスクリーンセーバです。削除しません。何も変更していません。" \
      "$name.scr was installed from another scene; it was left alone. Nothing was changed." >&2
  exit 1
fi

conf="$HOME/.xscreensaver"
if grep -qxF xscreensaver "$added" 2>/dev/null && [ -f "$conf" ] && grep -qF "$prog" "$conf"; then
  tmp="$conf.tova.$$"
  # Drops our entry; a list left empty loses the continuation that pointed at it.
  PROG="$prog" awk '
    BEGIN { prog = ENVIRON["PROG"] }
    index($0, prog) > 0 && /^[ \t]*"/ { next }
    { lines[++n] = $0 }
    END {
      for (i = 1; i <= n; i++) {
        l = lines[i]
        nx = i < n ? lines[i + 1] : ""
        if (l ~ /^programs:[ \t]*\\$/ && (nx == "" || (nx ~ /^[A-Za-z][A-Za-z0-9]*:/ && nx !~ /^GL:/)))
          sub(/[ \t]*\\$/, "", l)
        print l
      }
    }' "$conf" > "$tmp" && mv -f "$tmp" "$conf"
  say "XScreenSaver の一覧から外しました: $conf" "Removed from XScreenSaver's list: $conf"
fi
if grep -qxF desktop "$added" 2>/dev/null && [ -f "$desktop" ] && grep -qxF "X-Tovadra-Origin=$origin" "$desktop"; then
  rm -f "$desktop"
  say "削除しました: $desktop" "Removed: $desktop"
  rmdir "$(dirname "$desktop")" 2>/dev/null || true
fi
if [ -x "$prog" ] && "$prog" --unset-scene; then
  say "$name.scr のシーンの設定を消しました。" "The scene setting of $name.scr was removed."
fi
for f in "$prog" "$scene"; do
  if [ -e "$f" ] || [ -L "$f" ]; then
    rm -f "$f"
    say "削除しました: $f" "Removed: $f"
  fi
done
rm -f "$added" "$data_dir/origin"
rmdir "$data_dir" 2>/dev/null || true
rmdir "$data_home/tovadra" 2>/dev/null || true
say "$name をアンインストールしました。" "$name was uninstalled."
)SH";
    s.replace("@NAME@", name.toUtf8());
    s.replace("@ORIGIN@", origin.toUtf8());
    return s;
}

namespace {

const char* const kProducedSuffixes[] = {".sdt", ".scr"};
const char* const kProducedNames[] = {"setup.inf", "install.sh", "uninstall.sh"};

// What a build puts in a distribution folder, and so all a new build removes from it.
QStringList builtEntries(const QString& name)
{
    QStringList names;
    for (const char* suffix : kProducedSuffixes)
        names << name + QLatin1String(suffix);
    for (const char* n : kProducedNames)
        names << QLatin1String(n);
    return names;
}

// Reads sceneFile with the scene reader, so that only a scene is ever handed out; the copies the
// reader made in the work folder are removed again.
void checkIsScene(const QString& sceneFile)
{
    QStringList made;
    QString reason;
    {
        TCharactorList probe;
        try {
            loadSceneFile(sceneFile, probe);
        } catch (const TError& e) {
            reason = e.text();
        }
        for (int i = 0; i < probe.getCount(); ++i)
            for (int j = 0; j < 10; ++j)
                made << probe.getCharactor(i)->getGraphicFile(j);
        made << probe.getSetting().getBackFile() << probe.getSetting().getBGMFile();
    }
    for (const QString& f : made)
        if (!f.isEmpty() && f.startsWith(getWorkPath()))
            QFile::remove(f);
    if (!reason.isEmpty())
        throw EFOpenError(translate("tova::Distribution", "%1 はシーンファイルとして読み込めないため、配布ファイルを作成できません。").arg(sceneFile),
                          reason);
}

} // namespace

bool MakeDistributionFile(const QString& sceneFile, const QString& outputFolder, TRegManage* settings)
{
    if (!QFileInfo(sceneFile).isFile())
        return false;
    checkIsScene(sceneFile);
    // Found first, so a missing runtime builds nothing rather than half a distribution.
    std::unique_ptr<TData> own;
    if (!settings) {
        own = std::make_unique<TData>();
        settings = &own->RegManage();
    }
    const QString runtime = findRuntime(settings);
    const QString name = distributionName(sceneFile);

    // The files are made in a fresh folder of our own beside the output folder, which nobody can
    // have prepared with links, and the finished folder replaces the output folder in one rename
    // (an earlier build's folder loses only the files a build makes; a link or a file in its
    // place goes as itself, never what it points to).
    const QStringList entries = builtEntries(name);
    const QString building = makeFreshFolder(QFileInfo(outputFolder).absolutePath(), u'.' + name + u'.');
    struct Discard {
        QString folder;
        QStringList entries;
        bool keep = false;
        ~Discard() { if (!keep) removeFolderEntries(folder, entries); }
    } discard{building, entries};

    const QString out = building + u'/';
    copyFile(sceneFile, out + name + QStringLiteral(".sdt"));
    copyFile(runtime, out + name + QStringLiteral(".scr"));
    QFile::setPermissions(out + name + QStringLiteral(".scr"),
                          QFile::permissions(out + name + QStringLiteral(".scr")) | QFileDevice::ExeOwner |
                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
    writeLines(out + QStringLiteral("setup.inf"), setupInfLines(name));
    const QString origin = sceneOrigin(sceneFile);
    writeScript(out + QStringLiteral("install.sh"), installScriptText(name, origin));
    writeScript(out + QStringLiteral("uninstall.sh"), uninstallScriptText(name, origin));
    replaceWithFolder(building, outputFolder, entries);
    discard.keep = true;
    return true;
}

} // namespace tova
