#!/usr/bin/env bash
# Builds everything with its tests under AddressSanitizer with UBSan
# (build-asan) and under ThreadSanitizer (build-tsan), with GCC, and runs the
# whole suite in each, the GUI, VST3 and plug-in tests included (under
# xvfb-run when there is no display). Any sanitizer report fails its test.
#   scripts/sanitize.sh [asan|tsan|both] [CTEST_REGEX]
# Both by default, every test by default. QUELVOR_JOBS sets the build and
# test jobs (default: the processor count).
#
# The builds carry only line tables (-g1), not full debug info: reports still
# name file and line, and a test program stays in the tens of MB instead of
# some 650 MB. A first build of each folder compiles everything again (about
# a thousand objects each); the times of each build and run are printed. Not
# part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
kinds=${1:-both}
regex=${2:-}
jobs=${QUELVOR_JOBS:-$(nproc)}
case "$kinds" in
  both) kinds="asan tsan" ;;
  asan | tsan) ;;
  *) echo "usage: scripts/sanitize.sh [asan|tsan|both] [CTEST_REGEX]" >&2; exit 2 ;;
esac
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
run=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  run=(xvfb-run -a -s "-screen 0 1920x1200x24 -noreset")
fi
# The sanitizers' own settings: stop at the first report with a stack, and
# read the suppressions kept beside this script (none today for ASan).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
status=0
for kind in $kinds; do
  dir=build-$kind
  started=$(date +%s)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS=-g1 -DCMAKE_C_FLAGS=-g1 "-DQUELVOR_${kind^^}=ON" -DQUELVOR_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  built=$(date +%s)
  echo "== the suite under $kind (built in $((built - started)) s, $(du -sh "$dir" | cut -f1) on disk)"
  args=(--test-dir "$dir" -j "$jobs" --output-on-failure)
  [ -n "$regex" ] && args+=(-R "$regex")
  if ! "${run[@]}" ctest "${args[@]}"; then status=1; fi
  echo "== $kind: ran in $(($(date +%s) - built)) s"
done
exit $status
