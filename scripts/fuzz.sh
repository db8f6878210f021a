#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays every saved corpus, then fuzzes each
# target for FUZZ_SECONDS (default 20) from a copy of its corpus. Any crash fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
seconds=${FUZZ_SECONDS:-20}
jobs=$(nproc)
CC=clang CXX=clang++ cmake -S . -B "$build" -DVELORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_all
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp"
# Undefined behaviour is a finding like a crash: stop at the first report.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir "$build" --output-on-failure -R '_replay$'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=tests/fuzz/corpus/${name#fuzz_}
  mkdir -p "$work/$name"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work/$name"/
  echo "fuzzing $name for ${seconds}s"
  (cd "$work" && "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 "$work/$name" >"$work/$name.log" 2>&1) || {
    tail -40 "$work/$name.log"
    echo "$name found a crash"
    exit 1
  }
done
echo "fuzzing finished without a crash"
