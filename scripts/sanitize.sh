#!/usr/bin/env bash
# Runs the engine's core test programs under AddressSanitizer, UBSan and LeakSanitizer, in the
# clang build that the fuzz targets use (its engine and platform libraries are instrumented).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
tests=(test_engine_model test_engine_formats test_engine_expressions test_platform_data test_engine_run
       test_engine_grid test_engine_support test_platform_base)
CC=clang CXX=clang++ cmake -S . -B "$build" -DVELORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
failed=0
for t in "${tests[@]}"; do
  if "$build/tests/$t" --gtest_brief=1 >"$build/$t.log" 2>&1; then
    echo "$t: passed under the sanitizers"
  else
    tail -40 "$build/$t.log"
    echo "$t: FAILED under the sanitizers"
    failed=1
  fi
done
exit $failed
