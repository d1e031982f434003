#!/usr/bin/env bash
# The wallpaper while nobody sees it, against an idle session: Xvfb 1920 x 1080 with openbox, the
# demo scene (build/demo/demo.sdt, its music off as a wallpaper's is by default). Over SECONDS_TO_MEASURE (20) s each:
#   idle     the session alone (the X server and the window manager)
#   playing  Tova.scr --wallpaper shown
#   covered  the same under a maximized window of another program
# For the wallpaper: CPU (jiffies), wake-ups (voluntary context switches of all its threads) and
# system calls that write (frames put); for the X server its CPU.
# Usage: bench/bench_wallpaper_idle.sh BUILD_DIR
set -euo pipefail
BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
MEASURE=${SECONDS_TO_MEASURE:-20}
. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1920x1080
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
cover_pid=""
trap 'kill $wm_pid $cover_pid 2>/dev/null || true; cleanup' EXIT
sleep 2
cp "$BUILD/demo/demo.sdt" "$work/scene.sdt"
# Sums over every thread of the process.
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {s += $2} END {print s}'; }
writes() { awk '/^syscw/ {print $2}' "/proc/$1/io"; }
report() { # name, pid or "" for none
  local x0 x1 t0 t1 w0 w1 c0 c1
  x0=$(ticks "$xvfb_pid")
  if [ -n "$2" ]; then t0=$(ticks "$2"); w0=$(wakeups "$2"); c0=$(writes "$2"); fi
  sleep "$MEASURE"
  x1=$(ticks "$xvfb_pid")
  if [ -n "$2" ]; then
    t1=$(ticks "$2"); w1=$(wakeups "$2"); c1=$(writes "$2")
    echo "$1: wallpaper $(awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$MEASURE" 'BEGIN{printf "%.2f", 100 * d / hz / s}') % of a core," \
      "$(awk -v d=$((w1 - w0)) -v s="$MEASURE" 'BEGIN{printf "%.1f", d / s}') wake-ups/s, $((c1 - c0)) writes;" \
      "X server $(awk -v d=$((x1 - x0)) -v hz="$hz" -v s="$MEASURE" 'BEGIN{printf "%.2f", 100 * d / hz / s}') %"
  else
    echo "$1: X server $(awk -v d=$((x1 - x0)) -v hz="$hz" -v s="$MEASURE" 'BEGIN{printf "%.2f", 100 * d / hz / s}') %"
  fi
}
report "idle session" ""
"$BIN/Tova.scr" --wallpaper --scene "$work/scene.sdt" 2>/dev/null &
saver_pid=$!
sleep 3
report "playing" "$saver_pid"
"$BIN/plain_window" "#336699" maximized &
cover_pid=$!
sleep 3
report "covered (maximized window)" "$saver_pid"
