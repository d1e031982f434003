#!/usr/bin/env bash
# The saver against its floors, in one run under Xvfb at 1920 x 1080: for each scene (20, 100,
# 256 and 1,000 characters of 128 x 128; 20 of 512 x 512 and of 1024 x 1024) at ten ticks a
# second and with smooth motion (a frame every 16 ms), the CPU of the saver plus the X server
# against the compose floor plus the X server (bench_composefloor: the same placing, restoring,
# drawing and putting in a plain loop) and the put floor plus the X server (the same rectangles
# put, nothing drawn), as ratios of CPU and of CPU per frame put. CPU time is the scheduler's
# count over every thread (/proc/PID/task/*/schedstat); frames put are the program's write
# requests to the server (one flush a frame, /proc/PID/io). Also the saver's peak memory against
# the decoded pictures and two frames: its peak resident size (VmHWM, shared memory included)
# less that of the same saver playing an empty scene on a 64 x 64 screen (the program's own
# fixed cost), so that everything growing with the pictures or the screen is counted.
#
# Usage: bench/bench_floors_cpu.sh BUILD_DIR [SAVER...]
#   SAVER: the Tova.scr programs to measure, each against the same floors (default
#   BUILD_DIR/bin/Tova.scr), e.g. this build and an older one.
#   SECONDS_TO_MEASURE (20) and WARM_UP (3) seconds a measurement; CASES: scenes as COUNTxSIZE
#   words (default "20x128 100x128 256x128 1000x128 20x512 20x1024"); RATES (default "10 60");
#   SCREEN (1920x1080): the screen's size; GROW (0): 1 plays the savers with "characters grow
#   with the screen" on (the floors draw the pictures at their own size either way, so the
#   ratios show what growing costs);
#   XVFB_DISPLAY: the display number to take (default: the first free one); REPS (1): rounds of
#   each case, the programs taking turns, then a median line per program of its ratios by round
#   (this machine's figures swing by a quarter from one measurement to the next).
set -euo pipefail
BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
shift || true
SAVERS=("$@")
[ ${#SAVERS[@]} -eq 0 ] && SAVERS=("$BIN/Tova.scr")
MEASURE=${SECONDS_TO_MEASURE:-20}
WARM=${WARM_UP:-3}
CASES=${CASES:-"20x128 100x128 256x128 1000x128 20x512 20x1024"}
RATES=${RATES:-"10 60"}
REPS=${REPS:-1}
SCREEN=${SCREEN:-1920x1080}
GROW=${GROW:-0}
began=$(date +%s)
. "$(dirname "$0")/xvfb_session.sh"
status_kb() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }
# CPU time of every thread of a process in ns (the scheduler's own count: finer than ticks).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f", s}'; }
writes() { awk '$1 == "syscw:" {print $2}' "/proc/$1/io"; }
stop_saver() {
  kill "$saver_pid" 2>/dev/null || true
  wait "$saver_pid" 2>/dev/null || true
  saver_pid=""
}
# Waits (at most 120 s) until a window of the whole screen is shown: the scene is loaded.
wait_shown() {
  local size=$1
  for _ in $(seq 600); do
    kill -0 "$saver_pid" 2>/dev/null || return 1
    for id in $(xwininfo -root -children 2>/dev/null | awk -v s="$size" '$0 ~ s {print $1}'); do
      xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && return 0
    done
    sleep 0.2
  done
  return 1
}
# measure: saver_pid and the X server over MEASURE seconds after WARM; sets cpu_alone, cpu_all
# (% of one core), fps and ms_frame (CPU of both per frame put), peak_kb.
measure() {
  wait_shown "$1" || { echo "did not start" >&2; cpu_alone=0 cpu_all=0 fps=0 ms_frame=0 peak_kb=0; stop_saver; return; }
  sleep "$WARM"
  local a x0 w0 b x1 w1
  a=$(cpu_ns "$saver_pid"); x0=$(cpu_ns "$xvfb_pid"); w0=$(writes "$saver_pid")
  sleep "$MEASURE"
  b=$(cpu_ns "$saver_pid"); x1=$(cpu_ns "$xvfb_pid"); w1=$(writes "$saver_pid")
  peak_kb=$(status_kb "$saver_pid" VmHWM)
  cpu_alone=$(awk -v d=$((b - a)) -v s="$MEASURE" 'BEGIN{printf "%.2f", d / 1e7 / s}')
  cpu_all=$(awk -v d=$((b - a + x1 - x0)) -v s="$MEASURE" 'BEGIN{printf "%.2f", d / 1e7 / s}')
  fps=$(awk -v n=$((w1 - w0)) -v s="$MEASURE" 'BEGIN{printf "%.1f", n / s}')
  ms_frame=$(awk -v d=$((b - a + x1 - x0)) -v n=$((w1 - w0)) 'BEGIN{printf "%.3f", n ? d / 1e6 / n : 0}')
  stop_saver
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The program's fixed cost: each saver with an empty scene on a tiny screen.
start_xvfb 64x64
tiny_xvfb=$xvfb_pid
"$BIN/bench_runtime" --write-scene "$work/empty.sdt" --count 0
"$BIN/bench_runtime" --smooth 0
declare -A base_kb
for scr in "${SAVERS[@]}"; do
  "$scr" --set-scene "$work/empty.sdt"
  "$scr" /s 2>/dev/null &
  saver_pid=$!
  wait_shown 64x64 || true
  sleep "$WARM"
  base_kb[$scr]=$(status_kb "$saver_pid" VmHWM)
  stop_saver
  echo "fixed cost of $scr (empty scene, 64 x 64 screen): ${base_kb[$scr]} kB peak"
done
kill "$tiny_xvfb"; wait "$tiny_xvfb" 2>/dev/null || true
start_xvfb "$SCREEN"
frame_bytes=$((${SCREEN%x*} * ${SCREEN#*x} * 4))
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg); ${MEASURE} s a measurement after ${WARM} s; screen $SCREEN, grow $GROW"
printf '%-10s %4s  %-28s %7s %7s %6s %8s %6s %6s %6s %6s  %s\n' case rate program "cpu%" "+X cpu%" "fps" "ms/frame" "x cmp" "/frame" "x put" "/frame" "peak memory"
for c in $CASES; do
  count=${c%x*}; size=${c#*x}
  "$BIN/bench_runtime" --write-scene "$work/scene.sdt" --count "$count" --size "$size"
  expected_kb=$(( (count * size * size * 4 + 2 * frame_bytes) / 1024 ))
  for rate in $RATES; do
    smooth=0; flag=""
    [ "$rate" != 10 ] && { smooth=1; flag="--smooth"; }
    declare -A by_cmp=() by_cmp_frame=() by_put=() by_put_frame=()
    for round in $(seq "$REPS"); do
      "$BIN/bench_composefloor" "$work/scene.sdt" $((MEASURE + WARM + 120)) $flag >/dev/null &
      saver_pid=$!
      measure "$SCREEN"
      cmp_all=$cpu_all cmp_frame=$ms_frame
      printf '%-10s %4s  %-28s %7s %7s %6s %8s\n' "$c" "$rate" "compose floor" "$cpu_alone" "$cpu_all" "$fps" "$ms_frame"
      "$BIN/bench_composefloor" "$work/scene.sdt" $((MEASURE + WARM + 120)) $flag --put-only >/dev/null &
      saver_pid=$!
      measure "$SCREEN"
      put_all=$cpu_all put_frame=$ms_frame
      printf '%-10s %4s  %-28s %7s %7s %6s %8s\n' "$c" "$rate" "put floor" "$cpu_alone" "$cpu_all" "$fps" "$ms_frame"
      for scr in "${SAVERS[@]}"; do
        "$scr" --set-scene "$work/scene.sdt"
        "$BIN/bench_runtime" --smooth $smooth
        "$BIN/bench_runtime" --grow "$GROW"
        "$scr" /s 2>/dev/null &
        saver_pid=$!
        measure "$SCREEN"
        grown_kb=$((peak_kb - ${base_kb[$scr]}))
        mem=$(awk -v g="$grown_kb" -v e="$expected_kb" 'BEGIN{printf "%.1f MB, %.2fx of %.1f MB", g / 1024, g / e, e / 1024}')
        name=$scr; [ ${#name} -gt 28 ] && name=...${name: -25}
        printf '%-10s %4s  %-28s %7s %7s %6s %8s %6s %6s %6s %6s  %s\n' "$c" "$rate" "$name" "$cpu_alone" "$cpu_all" "$fps" "$ms_frame" \
          "$(ratio "$cpu_all" "$cmp_all")" "$(ratio "$ms_frame" "$cmp_frame")" "$(ratio "$cpu_all" "$put_all")" \
          "$(ratio "$ms_frame" "$put_frame")" "$mem"
        by_cmp[$scr]+=" $(ratio "$cpu_all" "$cmp_all")"
        by_cmp_frame[$scr]+=" $(ratio "$ms_frame" "$cmp_frame")"
        by_put[$scr]+=" $(ratio "$cpu_all" "$put_all")"
        by_put_frame[$scr]+=" $(ratio "$ms_frame" "$put_frame")"
      done
    done
    if [ "$REPS" -gt 1 ]; then
      for scr in "${SAVERS[@]}"; do
        name=$scr; [ ${#name} -gt 28 ] && name=...${name: -25}
        # shellcheck disable=SC2086 # the words are the rounds' ratios
        printf '%-10s %4s  %-28s %7s %7s %6s %8s %6s %6s %6s %6s  %s\n' "$c" "$rate" "$name" "" "" "" "median" \
          "$(median ${by_cmp[$scr]})" "$(median ${by_cmp_frame[$scr]})" "$(median ${by_put[$scr]})" \
          "$(median ${by_put_frame[$scr]})" "of $REPS rounds"
      done
    fi
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg); total $(( $(date +%s) - began )) s"
