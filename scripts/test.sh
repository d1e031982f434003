#!/usr/bin/env bash
# Installs what is missing, builds (also the programs with platform stubs, into build-stubs/), and
# runs every test: unit and window tests, end-to-end tests under Xvfb, the README's first command,
# a short bounded run of each fuzz target (FUZZ_SECONDS each; TOVA_SKIP_FUZZ=1 leaves them out),
# and the Windows build with its tests under Wine (scripts/test-windows.sh; TOVA_WINDOWS=0 leaves
# it out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DTOVA_BUILD_TESTS=ON
BUILD_DIR=${TOVA_BUILD_DIR:-build}
# The two programs once more with stubs in place of the POSIX and X11 files: proof that the
# platform seams hold (nothing else needs those files). Only the programs, so it stays quick.
STUB_DIR=${TOVA_STUB_BUILD_DIR:-build-stubs}
STUB_GEN=()
command -v ninja >/dev/null && [ ! -f "$STUB_DIR/Makefile" ] && STUB_GEN=(-G Ninja)
cmake -S . -B "$STUB_DIR" "${STUB_GEN[@]}" -DTOVA_PLATFORM_STUBS=ON -DTOVA_BUILD_TESTS=OFF -DTOVA_BUILD_BENCH=OFF
cmake --build "$STUB_DIR" -j "$(nproc)" --target tovaedit Tova
# A stub says so when used, never a silent wrong answer.
if stub_out=$(LANGUAGE=ja QT_QPA_PLATFORM=offscreen "$STUB_DIR/bin/Tova.scr" --root 2>&1) ||
   ! grep -q 'この版ではこの機能はありません' <<<"$stub_out"; then
  echo "the stub build of Tova.scr did not fail clearly: $stub_out" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600) 2>&1 | tee "$log" || status=1
# The README's first command, as a new user runs it (not a ctest: it installs and builds).
bash scripts/check-readme.sh || status=1
# The Windows build and its tests under Wine, from the static Qt archive kept beside the project
# (../shared/windows/); the stage fails when the archive is missing.
if [ "${TOVA_WINDOWS:-1}" = 1 ]; then
  bash scripts/test-windows.sh || status=1
fi
if [ "${TOVA_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh || status=1
fi
# ctest's own summary closes the run, so it is the last thing read.
grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true
exit $status
