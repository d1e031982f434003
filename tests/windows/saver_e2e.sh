#!/usr/bin/env bash
# Tova.scr for Windows end to end under Wine on Xvfb, as the system's screen-saver machinery
# starts it: "/c" opens the configuration dialog, "/s" covers the screen with the demo scene and a
# key ends it; the scene is bound through the registry by one run and found there by the next.
#   saver_e2e.sh BIN_DIR DEMO_SCENE SHOT_DIR
# BIN_DIR holds Tova.scr and the wine-run wrapper beside it (../wine-run); screenshots land in
# SHOT_DIR.
set -euo pipefail
bin="$1"
scene="$2"
shots="$3"
run="$(dirname "$bin")/wine-run"
mkdir -p "$shots"
fail() { echo "saver_e2e: $*" >&2; exit 1; }

# A display of our own, numbered by the server.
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

winscene="$("$run" winepath -w "$scene" 2>/dev/null | tr -d '\r')"
[ -n "$winscene" ] || fail "winepath failed"

# Registry round trip: the binding one run writes is what the next run (and reg.exe) reads.
"$run" "$bin/Tova.scr" --set-scene "$winscene" || fail "--set-scene failed"
stored="$("$run" reg query 'HKCU\Software\Velmora\tovaedit\Tova' /v dataname 2>/dev/null | tr -d '\r' |
  sed -n 's/.*dataname[[:space:]]*REG_SZ[[:space:]]*//p')"
[ "$stored" = "$winscene" ] || fail "registry holds '$stored', expected '$winscene'"

# Waits until a window of Tova.scr is mapped (Wine names the X class after the program); prints
# its id.
wait_window() {
  for _ in $(seq 300); do
    if id=$(xdotool search --onlyvisible --class "tova.scr" 2>/dev/null | head -n1) && [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The configuration dialog, as the settings button calls it.
"$run" "$bin/Tova.scr" /c:1234 &
pids+=($!)
dialog=$(wait_window) || fail "/c showed no dialog"
sleep 1
import -window root "$shots/config.png"
xdotool key --window "$dialog" Escape
for _ in $(seq 100); do kill -0 "${pids[-1]}" 2>/dev/null || break; sleep 0.1; done
kill -0 "${pids[-1]}" 2>/dev/null && fail "/c did not end with Escape"

# Run mode: full screen with the scene; a key ends it.
"$run" "$bin/Tova.scr" /s &
saver=$!
pids+=($saver)
wait_window >/dev/null || fail "/s showed no window"
sleep 3
import -window root "$shots/saver.png"
# The demo scene fills the screen: many colours, not one black frame.
colours=$(convert "$shots/saver.png" -format '%k' info:)
[ "$colours" -gt 50 ] || fail "the saver's screen has $colours colours"
corner=$(convert "$shots/saver.png" -crop 1x1+1023+767 -format '%[pixel:p{0,0}]' info:)
echo "saver_e2e: $colours colours, corner $corner"
xdotool key space
for _ in $(seq 100); do kill -0 "$saver" 2>/dev/null || break; sleep 0.1; done
kill -0 "$saver" 2>/dev/null && fail "a key did not end /s"
echo "saver_e2e: passed"
