#!/usr/bin/env bash
# Start to first frame under Xvfb at 1920 x 1080: the wall time from starting a program until its
# first frame shows on the screen (bench_firstframe watches a probe pixel through DAMAGE), for
#   floor  bench_startfloor: a minimal Qt Widgets program, one full-screen window painted once
#   empty  Tova.scr /s with a scene without characters (a one-colour background)
#   one    Tova.scr /s with one picture of 128 x 128
#   jpeg   Tova.scr /s with 100 JPEG pictures of 128 x 128 on a stretched 1080p JPEG background
#   root   Tova.scr --root with the empty scene (drawing into the root window, as under a daemon)
# in rounds that alternate the programs (REPS rounds, 7 by default, after one round not counted),
# then the medians and each one's ratio to the floor.
# Usage: bench/bench_start.sh BUILD_DIR [OTHER_TOVA_SCR]   (the second saver: a build to compare)
# BENCH_DISPLAY=:N takes that display number instead of the first free one.
set -euo pipefail
BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
OTHER=${2:-}
REPS=${REPS:-7}
. "$(dirname "$0")/xvfb_session.sh"
if [ -n "${BENCH_DISPLAY:-}" ]; then
  Xvfb "$BENCH_DISPLAY" -noreset -screen 0 1920x1080x24 2>/dev/null &
  xvfb_pid=$!
  export DISPLAY=$BENCH_DISPLAY QT_QPA_PLATFORM=xcb
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
else
  start_xvfb 1920x1080
fi
COLOUR=204080
for kind in empty one jpeg; do
  "$BIN/bench_runtime" --write-start-scene "$work/$kind.sdt" "$kind"
done
# run LABEL PROGRAM [ARGS...]: one start, its milliseconds appended to $work/LABEL
run() {
  local label=$1
  shift
  # What a run left in the root window (--root draws there) goes first.
  xsetroot -solid black
  "$BIN/bench_firstframe" 8 8 $COLOUR 6 "$@" 2>>"$work/errors" >>"$work/$label" || echo "failed: $label" >&2
}
savers=("$BIN/Tova.scr")
[ -n "$OTHER" ] && savers+=("$OTHER")
round() {
  run floor "$BIN/bench_startfloor" $COLOUR
  local i=0
  for scr in "${savers[@]}"; do
    for kind in empty one jpeg; do
      "$scr" --set-scene "$work/$kind.sdt"
      run "saver$i-$kind" "$scr" /s
    done
    "$scr" --set-scene "$work/empty.sdt"
    run "saver$i-root" "$scr" --root
    i=$((i + 1))
  done
}
round
rm -f "$work"/floor "$work"/saver*-* "$work"/errors
for _ in $(seq "$REPS"); do round; done
# median FILE COLUMN
median() { awk -v c="$2" '{print $c}' "$work/$1" | sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a / b}'; }
floor=$(median floor 1)
floorcpu=$(median floor 2)
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); medians of $REPS rounds: wall time from exec to the first frame on screen, the program's CPU time until then (all threads), its page faults until then"
echo "floor (Qt Widgets, one full-screen window painted once): $floor ms wall, $floorcpu ms CPU, $(median floor 3) faults"
i=0
for scr in "${savers[@]}"; do
  for kind in empty one jpeg root; do
    m=$(median "saver$i-$kind" 1)
    c=$(median "saver$i-$kind" 2)
    what="/s, $kind scene"
    [ "$kind" = root ] && what="--root, empty scene"
    echo "$scr $what: $m ms wall ($(ratio "$m" "$floor")x the floor), $c ms CPU ($(ratio "$c" "$floorcpu")x), $(median "saver$i-$kind" 3) faults"
  done
  i=$((i + 1))
done
[ -s "$work/errors" ] && { echo "messages:"; sort "$work/errors" | uniq -c | head -20; }
exit 0
