#!/usr/bin/env bash
# Installs what is missing, builds, and starts the maker (with the demo scene unless a scene
# file is named).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${TOVA_BUILD_DIR:-build}
if [ -x "$BUILD_DIR/bin/tovaedit" ]; then
  # With no scene named, the maker opens the demo scene (built with the project).
  if [ $# -eq 0 ] && [ -f "$BUILD_DIR/demo/demo.sdt" ]; then
    set -- "$BUILD_DIR/demo/demo.sdt"
  fi
  exec "$BUILD_DIR/bin/tovaedit" "$@"
fi
echo "The maker is not built yet; everything else is built in $BUILD_DIR."
