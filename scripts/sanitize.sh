#!/usr/bin/env bash
# Builds everything with its tests under AddressSanitizer with UBSan
# (build-asan) and under ThreadSanitizer (build-tsan), with GCC, and runs the
# whole suite in each, the GUI, VST3 and plug-in tests included (under
# xvfb-run when there is no display). Any sanitizer report fails its test.
#   scripts/sanitize.sh [asan|tsan|both] [CTEST_REGEX] [PROGRAM...]
# Both by default, every test by default. PROGRAM names test programs (as
# build/tests/test-programs.txt lists them, e.g. test_panels_gurnick): only
# those are built and run; any other argument is the regex, which narrows
# the tests inside each program. JOBS (or QUELVOR_JOBS) sets the build and
# test jobs (default: the processor count).
#
# The builds carry only line tables (-g1), not full debug info: reports still
# name file and line. A first build of each folder compiles everything again
# (about a thousand objects each); the times of each build and run are
# printed. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/sanitize.sh [asan|tsan|both] [CTEST_REGEX] [PROGRAM...]"
kinds=${1:-both}
[ $# -gt 0 ] && shift
jobs=$(JOBS=${JOBS:-${QUELVOR_JOBS:-}} bash scripts/jobs.sh --all)
case "$kinds" in
  both) kinds="asan tsan" ;;
  asan | tsan) ;;
  *) echo "$usage" >&2; exit 2 ;;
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
# read the suppressions in scripts/sanitizers/ (each entry says why it is
# outside our code; none for ASan).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/sanitizers/tsan.supp
# Mesa's GL driver (loaded by libGLX_mesa when an editor opens a context)
# keeps allocations that only its own globals reference, and is unloaded at
# the last context's end, so LeakSanitizer reports them at exit as leaks of an
# unknown module. Loading both ahead keeps them resident: their memory stays
# reachable and no report needs suppressing. ctest and the test programs get
# them, not Xvfb.
resident=()
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
for lib in "/lib/$multiarch/libGLX_mesa.so.0" "/usr/lib/$multiarch/dri/swrast_dri.so"; do
  [ -e "$lib" ] && resident+=("$lib")
done
status=0
for kind in $kinds; do
  dir=build-$kind
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS=-g1 -DCMAKE_C_FLAGS=-g1 "-DQUELVOR_${kind^^}=ON" -DQUELVOR_BENCH=OFF "${launcher[@]}" >/dev/null
  # The arguments after the kind: program names, and at most one regex.
  regex="" programs=()
  for arg in "$@"; do
    if grep -qxF -- "$arg" "$dir/tests/test-programs.txt"; then
      programs+=("$arg")
    elif [[ "$arg" == test_* ]]; then
      # A mistyped program name would otherwise build and run everything.
      echo "no test program $arg in $dir/tests/test-programs.txt" >&2
      exit 2
    elif [ -z "$regex" ]; then
      regex=$arg
    else
      echo "$usage" >&2
      echo "'$regex' and '$arg' are both not test programs of $dir; only one regex is taken" >&2
      exit 2
    fi
  done
  if [ ${#programs[@]} -eq 0 ]; then
    mapfile -t programs < "$dir/tests/test-programs.txt"
  fi
  # Each test program links the whole engine statically, some 400-600 MB under
  # a sanitizer, about 40 GB for all of them. So the programs are built, run
  # and deleted one at a time (QUELVOR_SANITIZE_KEEP=1 keeps them); the
  # libraries, tools and plug-ins stay.
  build_s=0 run_s=0 failed=()
  for program in "${programs[@]}"; do
    [ -n "$program" ] || continue
    t0=$(date +%s)
    if ! cmake --build "$dir" -j "$jobs" --target "$program"; then
      failed+=("$program (build)"); status=1; continue
    fi
    t1=$(date +%s)
    args=(--test-dir "$dir" -j "$jobs" --output-on-failure -L "^${program}\$")
    [ -n "$regex" ] && args+=(-R "$regex")
    preload=()
    if [ "$kind" = asan ] && [ ${#resident[@]} -gt 0 ]; then
      # The runtime must otherwise come first; the driver defines no allocator.
      preload=(env "LD_PRELOAD=${resident[*]}" "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0")
    fi
    if ! "${run[@]}" "${preload[@]}" ctest "${args[@]}"; then failed+=("$program"); status=1; fi
    t2=$(date +%s)
    build_s=$((build_s + t1 - t0)) run_s=$((run_s + t2 - t1))
    echo "== $kind $program: built in $((t1 - t0)) s, ran in $((t2 - t1)) s"
    [ "${QUELVOR_SANITIZE_KEEP:-0}" = 1 ] || rm -f "$dir/tests/$program"
  done
  echo "== $kind: built in $build_s s, ran in $run_s s, $(du -sh "$dir" | cut -f1) left on disk"
  for f in "${failed[@]}"; do echo "== $kind failed: $f"; done
done
exit $status
