#include "Cdistribution.h"

#include "Ccp932.h"
#include "Cerrors.h"
#include "Cregmanage.h"
#include "Ctvfilestream.h"
#include "Cworkfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cstdlib>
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
        throw EFCreateError(msg::cannotCreate(path), f.errorString());
    if (f.write(text) != text.size() || !f.flush())
        throw EWriteError(msg::writeError(), f.errorString());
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

QString distributionFolder(const QString& sceneFile)
{
    return QFileInfo(sceneFile).absolutePath() + QStringLiteral("/dist");
}

QString findRuntime(TRegManage* settings)
{
    // A place the user named is the only one looked at: finding another runtime instead would
    // hand out a program the user did not choose.
    auto named = [](const QString& path) {
        if (!QFileInfo(path).isFile())
            throw EFOpenError(QStringLiteral("スクリーンセーバ本体 %1 が見つからないため、配布ファイルを作成できません。").arg(path));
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

QByteArray installScriptText(const QString& name)
{
    QByteArray s = R"SH(#!/bin/sh
# Installs the screen saver "@NAME@" for this user, without root: the program goes to
# ~/.local/bin, the scene to ~/.local/share/tovadra/@NAME@, the program is told its scene, and
# XScreenSaver gets it in its list when ~/.xscreensaver exists. uninstall.sh takes it all back.
set -eu
name='@NAME@'
here=$(cd "$(dirname "$0")" && pwd)
bin_dir="$HOME/.local/bin"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/tovadra/$name"
prog="$bin_dir/$name.scr"
scene="$data_dir/$name.sdt"

mkdir -p "$bin_dir" "$data_dir"
cp "$here/$name.scr" "$prog.tmp" && chmod 755 "$prog.tmp" && mv -f "$prog.tmp" "$prog"
echo "インストールしました: $prog"
cp "$here/$name.sdt" "$scene"
echo "インストールしました: $scene"
"$prog" --set-scene "$scene"
echo "$name.scr がこのシーンを再生するように設定しました。"

conf="$HOME/.xscreensaver"
entry="  \"$name\"  $prog --root \\n\\"
if [ -f "$conf" ]; then
  if grep -qF "$prog" "$conf"; then
    echo "XScreenSaver には登録済みです: $conf"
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
    echo "XScreenSaver の一覧 (programs:) に登録しました: $conf"
  else
    printf '\nprograms: \\\n  "%s"  %s --root \\n\n' "$name" "$prog" >> "$conf"
    echo "XScreenSaver の一覧 (programs:) に登録しました: $conf"
  fi
elif command -v xscreensaver >/dev/null 2>&1; then
  echo "XScreenSaver の設定ファイル ~/.xscreensaver がまだありません。xscreensaver-settings を一度開いて保存してから、もう一度 install.sh を実行すると一覧に登録されます。"
else
  echo "XScreenSaver は見つかりませんでした。xss-lock などから直接起動できます: $prog"
fi
)SH";
    s.replace("@NAME@", name.toUtf8());
    return s;
}

QByteArray uninstallScriptText(const QString& name)
{
    QByteArray s = R"SH(#!/bin/sh
# Takes back what install.sh did for "@NAME@": the XScreenSaver entry, the program's scene
# binding, the program and the scene.
set -eu
name='@NAME@'
bin_dir="$HOME/.local/bin"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/tovadra/$name"
prog="$bin_dir/$name.scr"
scene="$data_dir/$name.sdt"

conf="$HOME/.xscreensaver"
if [ -f "$conf" ] && grep -qF "$prog" "$conf"; then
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
  echo "XScreenSaver の一覧から外しました: $conf"
fi
if [ -x "$prog" ] && "$prog" --unset-scene; then
  echo "$name.scr のシーンの設定を消しました。"
fi
for f in "$prog" "$scene"; do
  if [ -e "$f" ]; then
    rm -f "$f"
    echo "削除しました: $f"
  fi
done
rmdir "$data_dir" 2>/dev/null || true
rmdir "${XDG_DATA_HOME:-$HOME/.local/share}/tovadra" 2>/dev/null || true
echo "$name をアンインストールしました。"
)SH";
    s.replace("@NAME@", name.toUtf8());
    return s;
}

bool MakeDistributionFile(const QString& sceneFile, const QString& outputFolder, TRegManage* settings)
{
    if (!QFileInfo(sceneFile).isFile())
        return false;
    // Found first, so a missing runtime builds nothing rather than half a distribution.
    std::unique_ptr<TData> own;
    if (!settings) {
        own = std::make_unique<TData>();
        settings = &own->RegManage();
    }
    const QString runtime = findRuntime(settings);
    if (!QFileInfo(outputFolder).isDir() && !QDir().mkdir(outputFolder))
        throw EFCreateError(msg::cannotCreate(outputFolder));
    const QString name = shortSceneName(sceneFile);
    const QString out = outputFolder + u'/';
    copyFile(sceneFile, out + name + QStringLiteral(".sdt"));
    copyFile(runtime, out + name + QStringLiteral(".scr"));
    QFile::setPermissions(out + name + QStringLiteral(".scr"),
                          QFile::permissions(out + name + QStringLiteral(".scr")) | QFileDevice::ExeOwner |
                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
    writeLines(out + QStringLiteral("setup.inf"), setupInfLines(name));
    writeScript(out + QStringLiteral("install.sh"), installScriptText(name));
    writeScript(out + QStringLiteral("uninstall.sh"), uninstallScriptText(name));
    return true;
}

} // namespace tova
