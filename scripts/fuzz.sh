#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs each for a short, bounded time from its seed corpus. FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_DIR=${TOVA_FUZZ_DIR:-build-fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-30}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVA_BUILD_FUZZ=ON -DTOVA_BUILD_TESTS=OFF -DTOVA_BUILD_BENCH=OFF >/dev/null
# AUTOMOC adds fuzz_*_autogen helper targets beside each program; they are no fuzzers.
targets=$(cmake --build "$FUZZ_DIR" --target help | sed -n 's/^\(fuzz_[a-z0-9_]*\):.*/\1/p' | grep -v '_autogen' | sort -u)
if [ -z "$targets" ]; then
  echo "fuzz: no targets"
  exit 0
fi
cmake --build "$FUZZ_DIR" -j "$(nproc)" --target $targets
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache" HOME="$work"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
failed=0
for t in $targets; do
  corpus="$work/corpus-$t"
  mkdir -p "$corpus"
  cp -r "$FUZZ_DIR/corpus/$t/." "$corpus/" 2>/dev/null || true
  echo "fuzz: $t for ${SECONDS_PER_TARGET}s"
  if ! "$FUZZ_DIR/bin/$t" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$work/" "$corpus" > "$work/$t.log" 2>&1; then
    echo "fuzz: $t FAILED"; tail -40 "$work/$t.log"; failed=1
  else
    tail -1 "$work/$t.log"
  fi
done
exit $failed
