# Sourced by the CPU benchmarks: a work folder as HOME and XDG folders, an Xvfb screen of the
# size given to start_xvfb (its display exported), and ticks PID, the CPU jiffies of a process.
# Whatever runs as saver_pid and the X server end with the script, and the folder goes.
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
# start_xvfb WxH: on display XVFB_DISPLAY when set (a number), else the first free one.
start_xvfb() {
  rm -f "$work/display"
  if [ -n "${XVFB_DISPLAY:-}" ]; then
    Xvfb ":$XVFB_DISPLAY" -noreset -screen 0 "$1x24" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do xdpyinfo -display ":$XVFB_DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
    echo "$XVFB_DISPLAY" >"$work/display"
  else
    Xvfb -displayfd 3 -noreset -screen 0 "$1x24" 3>"$work/display" 2>/dev/null &
    xvfb_pid=$!
  fi
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
}
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
