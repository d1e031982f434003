#!/usr/bin/env bash
# CPU share of the running saver on one 2560 x 720 monitor against two 1280 x 720 monitors (the
# same Xvfb screen split by RandR), in the same run, alternated ROUNDS (2) times: Tova.scr /s,
# 20 characters of 128 x 128 without music, measured from /proc over SECONDS_TO_MEASURE (20) s
# after 3 s of set-up.
# Usage: bench/bench_monitors_cpu.sh BUILD_DIR
set -euo pipefail
BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
MEASURE=${SECONDS_TO_MEASURE:-20}
ROUNDS=${ROUNDS:-2}
. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 2560x720
"$BIN/bench_runtime" --write-scene "$work/scene.sdt"
"$BIN/Tova.scr" --set-scene "$work/scene.sdt"
measure() {
  "$BIN/Tova.scr" /s 2>/dev/null &
  saver_pid=$!
  sleep 3
  a=$(ticks "$saver_pid"); sleep "$MEASURE"; b=$(ticks "$saver_pid")
  echo "$1: $(awk -v d=$((b - a)) -v hz="$hz" -v s="$MEASURE" 'BEGIN{printf "%.2f", 100 * d / hz / s}') % of one core over $MEASURE s"
  kill "$saver_pid"; wait "$saver_pid" 2>/dev/null || true; saver_pid=""
}
for _ in $(seq "$ROUNDS"); do
  xrandr --delmonitor L >/dev/null 2>&1 || true
  xrandr --delmonitor R >/dev/null 2>&1 || true
  measure "one monitor 2560x720"
  xrandr --setmonitor L 1280/338x720/190+0+0 screen >/dev/null
  xrandr --setmonitor R 1280/338x720/190+1280+0 none >/dev/null
  measure "two monitors 1280x720"
done
