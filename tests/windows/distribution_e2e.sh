#!/usr/bin/env bash
# A distribution made and installed as a Windows user does it, under Wine on Xvfb, with no DISPLAY
# or WAYLAND_DISPLAY in the Windows programs' environment (Windows never sets them; Wine needs
# DISPLAY itself, so they are removed for the Windows side only, by cmd's "set NAME=").
#   distribution_e2e.sh BIN_DIR DEMO_SCENE SHOT_DIR
# tovaedit.exe --distribute makes two scenes' distributions; the system's INF installer
# (setupapi's InstallHinfSection, through rundll32) installs both; the installed NAME.scr plays
# full screen from the Windows folder alone, a key ends it, /c opens and closes, /p with a window
# that does not exist ends by itself; the uninstall entry's own command removes one scene and
# leaves nothing of it, and the other whole.
set -euo pipefail
bin="$1"
scene="$2"
shots="$3"
run="$(dirname "$bin")/wine-run"
mkdir -p "$shots"
fail() { echo "distribution_e2e: $*" >&2; exit 1; }

work=$(mktemp -d)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
xvfb=$!
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 300); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

winpath() { "$run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# A Windows command line run without the display variables in its Windows environment.
nodisplay() { "$run" cmd /c "set DISPLAY=&& set WAYLAND_DISPLAY=&& $*"; }
prefix="${WINEPREFIX:-$(dirname "$bin")/wine}"
windir="$prefix/drive_c/windows"
progdir="$prefix/drive_c/Program Files/tovas"
regvalue() { # KEY VALUE: the value's data as reg.exe prints it, empty when missing
  "$run" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/.*$2[[:space:]]*REG_[A-Z_]*[[:space:]]*//p"
}
regkey() { "$run" reg query "$1" >/dev/null 2>&1; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# Nothing of an earlier run in the prefix.
for n in cats dogs; do
  rm -f "$windir/$n.scr" "$windir/inf/TOVA-$n.INF"
  rm -rf "$progdir/$n"
  "$run" reg delete "HKCU\\Software\\Velmora\\tovaedit\\$n" /f >/dev/null 2>&1 || true
  "$run" reg delete "$uninstall_key\\$n" /f >/dev/null 2>&1 || true
done

# The maker's command line, without a display: the distribution of each scene.
mkdir -p "$work/scenes"
for n in cats dogs; do
  cp "$scene" "$work/scenes/$n.sdt"
  out=$(nodisplay "$(winpath "$bin/tovaedit.exe")" --distribute "$(winpath "$work/scenes/$n.sdt")" 2>&1) ||
    fail "--distribute $n failed: $out"
  dist="$work/scenes/dist/$n"
  for f in "$n.sdt" "$n.scr" setup.inf; do [ -f "$dist/$f" ] || fail "$dist/$f missing"; done
  [ ! -e "$dist/install.sh" ] || fail "a Windows distribution holds install.sh"
  # The system's INF installer.
  "$run" rundll32 setupapi.dll,InstallHinfSection DefaultInstall 132 "$(winpath "$dist/setup.inf")" ||
    fail "the INF installer failed on $n"
done

for n in cats dogs; do
  [ -f "$windir/$n.scr" ] || fail "$n.scr is not in the Windows folder"
  [ -f "$progdir/$n/$n.sdt" ] || fail "$n.sdt is not in Program Files\\tovas\\$n"
  [ -f "$windir/inf/TOVA-$n.INF" ] || fail "TOVA-$n.INF is not in the INF folder"
  stored=$(regvalue "HKCU\\Software\\Velmora\\tovaedit\\$n" dataname)
  [ "$stored" = "C:\\Program Files\\tovas\\$n\\$n.sdt" ] || fail "$n's dataname is '$stored'"
  # reg query prints in the console's code page; an export is UTF-16 whatever the locale.
  "$run" reg export "$uninstall_key\\$n" "$(winpath "$work")\\$n.reg" /y >/dev/null 2>&1 || fail "no uninstall entry for $n"
  title=$(iconv -f UTF-16LE -t UTF-8 "$work/$n.reg" | tr -d '\r' | sed -n 's/^"DisplayName"="\(.*\)"$/\1/p')
  [ "$title" = "$n(アンインストール)" ] || fail "$n's uninstall entry is named '$title'"
done
# The installed program is one file: nothing of ours beside it.
for dll in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  [ ! -e "$windir/$dll" ] || fail "$dll in the Windows folder"
done

wait_window() { # CLASS: waits until a window of that program is mapped; prints its id
  for _ in $(seq 300); do
    if id=$(xdotool search --onlyvisible --class "$1" 2>/dev/null | head -n1) && [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
wait_end() { # PID SECONDS
  for _ in $(seq $(($2 * 10))); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# The installed copy plays full screen from the Windows folder, without a display variable.
nodisplay 'C:\windows\cats.scr /s' &
saver=$!
pids+=($saver)
wait_window cats.scr >/dev/null || fail "cats.scr /s showed no window"
# The window is black until the scene is read (a few seconds under Wine).
colours=0
for _ in $(seq 30); do
  sleep 1
  import -window root "$shots/installed-saver.png"
  colours=$(convert "$shots/installed-saver.png" -format '%k' info:)
  [ "$colours" -gt 50 ] && break
done
[ "$colours" -gt 50 ] || fail "the installed saver's screen has $colours colours"
# The demo scene's sky at the top left.
sky=$(convert "$shots/installed-saver.png" -crop 1x1+10+10 -format '%[fx:int(255*b)]' info:)
[ "$sky" -gt 150 ] || fail "no sky in the corner (blue $sky)"
echo "distribution_e2e: installed saver shows $colours colours"
xdotool key space
wait_end "$saver" 10 || fail "a key did not end cats.scr /s"

# /c: the copy's own settings (the mouse option only); Escape closes it.
nodisplay 'C:\windows\cats.scr /c' &
config=$!
pids+=($config)
dialog=$(wait_window cats.scr) || fail "cats.scr /c showed no dialog"
sleep 1
import -window root "$shots/installed-config.png"
xdotool key --window "$dialog" Escape
wait_end "$config" 10 || fail "cats.scr /c did not close"

# /p with a window that does not exist: ends by itself, without a window.
nodisplay 'C:\windows\cats.scr /p 12345' &
preview=$!
pids+=($preview)
wait_end "$preview" 30 || fail "cats.scr /p 12345 did not end"

# The uninstall entry's own command, as the system's list of programs runs it.
command=$(regvalue "$uninstall_key\\cats" UninstallString)
[ -n "$command" ] || fail "no uninstall command for cats"
printf '%s\r\n' "@echo off" "$command" >"$work/uninstall.bat"
"$run" cmd /c "$(winpath "$work/uninstall.bat")" >/dev/null 2>&1 || true
[ ! -e "$windir/cats.scr" ] || fail "cats.scr is left"
[ ! -e "$progdir/cats" ] || fail "Program Files\\tovas\\cats is left"
[ ! -e "$windir/inf/TOVA-cats.INF" ] || fail "TOVA-cats.INF is left"
! regkey "HKCU\\Software\\Velmora\\tovaedit\\cats" || fail "cats's settings key is left"
! regkey "$uninstall_key\\cats" || fail "cats's uninstall entry is left"
# The other scene stays whole.
[ -f "$windir/dogs.scr" ] && [ -f "$progdir/dogs/dogs.sdt" ] && [ -f "$windir/inf/TOVA-dogs.INF" ] ||
  fail "uninstalling cats took something of dogs"
[ "$(regvalue "HKCU\\Software\\Velmora\\tovaedit\\dogs" dataname)" = "C:\\Program Files\\tovas\\dogs\\dogs.sdt" ] ||
  fail "uninstalling cats took dogs's setting"
regkey "$uninstall_key\\dogs" || fail "uninstalling cats took dogs's uninstall entry"
echo "distribution_e2e: passed"
