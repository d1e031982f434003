#!/usr/bin/env bash
# Runs the README's first command (bash scripts/run-maker.sh) on a private X server and waits for
# the maker's main window; CI calls it, since the command may install packages and build.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 300); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY QT_QPA_PLATFORM=xcb
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
bash scripts/run-maker.sh > "$work/maker.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do
  if xdotool search --onlyvisible --name 'Tovadra$' >/dev/null 2>&1; then
    echo "check-readme: the maker's main window is up"
    exit 0
  fi
  kill -0 "${pids[1]}" 2>/dev/null || break
  sleep 0.5
done
echo "check-readme: no main window"; tail -20 "$work/maker.log"
exit 1
