#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and window tests, end-to-end tests
# under Xvfb, the README's first command, and a short bounded run of each fuzz target
# (FUZZ_SECONDS each; TOVA_SKIP_FUZZ=1 leaves them out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DTOVA_BUILD_TESTS=ON
BUILD_DIR=${TOVA_BUILD_DIR:-build}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600) 2>&1 | tee "$log" || status=1
# The README's first command, as a new user runs it (not a ctest: it installs and builds).
bash scripts/check-readme.sh || status=1
if [ "${TOVA_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh || status=1
fi
# ctest's own summary closes the run, so it is the last thing read.
grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true
exit $status
