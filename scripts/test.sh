#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and window tests, end-to-end tests
# under Xvfb, and a short bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DTOVA_BUILD_TESTS=ON
BUILD_DIR=${TOVA_BUILD_DIR:-build}
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
if [ "${TOVA_SKIP_FUZZ:-0}" != 1 ] && [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh
fi
