#!/usr/bin/env bash
# CPU share of the running saver: Tova.scr /s full screen at 1920 x 1080 under Xvfb, 20 characters
# of 128 x 128, measured from /proc over SECONDS_TO_MEASURE (30) seconds, without and with music.
# Usage: bench/bench_runtime_cpu.sh BUILD_DIR
set -euo pipefail
BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
MEASURE=${SECONDS_TO_MEASURE:-30}
work=$(mktemp -d)
xvfb_pid=""
saver_pid=""
cleanup() {
  [ -n "$saver_pid" ] && kill "$saver_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
for music in "" --music; do
  "$BIN/bench_runtime" --write-scene "$work/scene.sdt" $music
  "$BIN/Tova.scr" --set-scene "$work/scene.sdt"
  "$BIN/Tova.scr" /s 2>/dev/null &
  saver_pid=$!
  sleep 3 # set-up and the first frames are not part of the steady state
  a=$(ticks "$saver_pid"); sleep "$MEASURE"; b=$(ticks "$saver_pid")
  echo "saver ${music:-without music}: $(awk -v d=$((b - a)) -v hz="$hz" -v s="$MEASURE" 'BEGIN{printf "%.2f", 100 * d / hz / s}') % of one core over $MEASURE s"
  kill "$saver_pid"; wait "$saver_pid" 2>/dev/null || true; saver_pid=""
done
