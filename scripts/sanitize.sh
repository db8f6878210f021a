#!/usr/bin/env bash
# Runs every test program under AddressSanitizer, UBSan and LeakSanitizer, in the clang build
# that the fuzz targets use (everything in it is instrumented), the programs they start (the
# host) included. They run without a CUPS server: the tests on a CUPS queue skip, as they do
# wherever no server answers.
# SANITIZE_JOBS programs run at once (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
jobs=${SANITIZE_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B "$build" -DVELORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target test_programs
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# No CUPS server: the programs run side by side, and a queue would be one for all of them.
# Without VELORA_CUPS_ENV the tests know of no private server.
unset VELORA_CUPS_ENV CUPS_SERVER

tests=()
for t in "$build"/tests/test_*; do
  [ -f "$t" ] && [ -x "$t" ] && tests+=("$(basename "$t")")
done
run() {
  local t=$1
  if "$build/tests/$t" --gtest_brief=1 >"$build/$t.log" 2>&1; then
    echo "$t: passed under the sanitizers"
  else
    tail -60 "$build/$t.log"
    echo "$t: FAILED under the sanitizers"
    return 1
  fi
}
failed=0
running=0
for t in "${tests[@]}"; do
  run "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
