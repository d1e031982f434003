#!/usr/bin/env bash
# CPU of the running saver: Tova.scr /s full screen at 1920 x 1080 under Xvfb, 20 characters of
# 128 x 128, measured from /proc over SECONDS_TO_MEASURE (30) seconds, for the saver alone and for
# the saver plus the X server; against the presentation floor (bench_presentfloor: one ready full
# frame put by MIT-SHM ten times a second) measured the same way in the same run.
# Usage: bench/bench_runtime_cpu.sh BUILD_DIR [OTHER_TOVA_SCR]   (the second saver: a build to compare)
set -euo pipefail
BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
OTHER=${2:-}
MEASURE=${SECONDS_TO_MEASURE:-30}
. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1920x1080
pct() { awk -v d="$1" -v hz="$hz" -v s="$MEASURE" 'BEGIN{printf "%.2f", 100 * d / hz / s}'; }
# measure NAME: the process saver_pid and the X server over MEASURE seconds
measure() {
  sleep 3 # set-up and the first frames are not part of the steady state
  local a x0 b x1
  a=$(ticks "$saver_pid"); x0=$(ticks "$xvfb_pid"); sleep "$MEASURE"; b=$(ticks "$saver_pid"); x1=$(ticks "$xvfb_pid")
  echo "$1: $(pct $((b - a))) % of one core alone, $(pct $((b - a + x1 - x0))) % with the X server, over $MEASURE s"
  kill "$saver_pid"; wait "$saver_pid" 2>/dev/null || true; saver_pid=""
}
"$BIN/bench_presentfloor" $((MEASURE + 10)) &
saver_pid=$!
measure "floor (full frame by MIT-SHM, 10/s)"
"$BIN/bench_runtime" --write-scene "$work/scene.sdt"
for scr in "$BIN/Tova.scr" $OTHER; do
  "$scr" --set-scene "$work/scene.sdt"
  "$BIN/bench_runtime" --smooth 0
  "$scr" /s 2>/dev/null &
  saver_pid=$!
  measure "saver $scr"
  "$BIN/bench_runtime" --smooth 1
  "$scr" /s 2>/dev/null &
  saver_pid=$!
  measure "saver $scr with smooth motion (a frame per refresh of the screen)"
done
# The frame loop's own cost: the same characters standing, so no frame changes a pixel.
"$BIN/bench_runtime" --write-scene "$work/scene.sdt" --standing
"$BIN/Tova.scr" --set-scene "$work/scene.sdt"
for smooth in 0 1; do
  "$BIN/bench_runtime" --smooth $smooth
  "$BIN/Tova.scr" /s 2>/dev/null &
  saver_pid=$!
  measure "saver, characters standing, smooth motion $smooth"
done
"$BIN/bench_runtime" --smooth 0
"$BIN/bench_runtime" --write-scene "$work/scene.sdt" --music
"$BIN/Tova.scr" --set-scene "$work/scene.sdt"
"$BIN/Tova.scr" /s 2>/dev/null &
saver_pid=$!
measure "saver with music (silent without a sound device)"
