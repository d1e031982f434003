#!/usr/bin/env bash
# The Windows stage of CI: builds both programs and the tests for Windows with the Qt archive kept
# beside the project (../shared/windows/), then runs the unit, window and end-to-end tests through
# Wine (the e2e test on its own Xvfb display). Prints the stage's time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
archive="${TOVA_QT_MINGW:-$root/../shared/windows/qt-6.4.2-mingw-w64-x86_64.tar.zst}"
if [ ! -f "$archive" ]; then
  echo "test-windows: the Qt for MinGW archive is missing: $archive" >&2
  echo "test-windows: (scripts/build-windows.sh can build Qt from source instead, in about 70 CPU-minutes)" >&2
  exit 1
fi
start=$(date +%s)
TOVA_QT_MINGW="$archive" bash scripts/build-windows.sh --tests
built=$(date +%s)
build="${TOVA_WIN_BUILD:-$root/build-windows}"
# One Wine server for the whole run: each program then starts in seconds, not tens of them.
export WINEPREFIX="$build/wine"
"$build/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
wineserver -p
# Left out here: tests whose reference is a Linux program (ImageMagick's convert, which a Windows
# program under Wine cannot start) and the WebP pictures (no WebP plugin in this Qt).
skip='ImageMagick|WebP'
status=0
(cd "$build" && ctest --output-on-failure -j 2 --timeout 600 -E "$skip") || status=1
WINEPREFIX="$build/wine" wineserver -k || true
end=$(date +%s)
echo "test-windows: build $((built - start)) s, tests $((end - built)) s"
exit $status
