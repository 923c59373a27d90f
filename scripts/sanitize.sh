#!/usr/bin/env bash
# Builds one test executable under AddressSanitizer (with UBSan) and under
# ThreadSanitizer, each in its own build folder (build-asan, build-tsan), and
# runs it in both. Any report fails the run.
#   scripts/sanitize.sh [TARGET [GTEST_FILTER]]
# The default is the transcriber's tests, whose stress test arms, disarms and
# collects takes against a looping process. Not part of CI: a first build of
# each folder compiles the whole engine again.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-test_engine_dsp_lurra}
filter=${2:-*}
jobs=${QUELVOR_JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
for kind in asan tsan; do
  dir=build-$kind
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DQUELVOR_${kind^^}=ON" "${launcher[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
  echo "== $target under $kind"
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    TSAN_OPTIONS=halt_on_error=1 "$dir/tests/$target" --gtest_filter="$filter"
done
