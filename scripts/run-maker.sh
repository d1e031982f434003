#!/usr/bin/env bash
# Installs what is missing, builds, and starts the maker.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${TOVA_BUILD_DIR:-build}
if [ -x "$BUILD_DIR/bin/tovaedit" ]; then
  exec "$BUILD_DIR/bin/tovaedit" "$@"
fi
echo "The maker is not built yet; everything else is built in $BUILD_DIR."
