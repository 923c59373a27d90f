#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 19 into build-fuzz and runs each on
# the seeds the build makes, for SECONDS each (default 30):
#   bash scripts/fuzz.sh [SECONDS] [--install]
# Needs, besides scripts/install-deps.sh (the default build does not):
#   sudo apt-get install clang-19 libclang-rt-19-dev
# which --install does when they are missing. A crash fails the run and
# leaves its input as build-fuzz/fuzz/crash-*. QUELVOR_FUZZ_TARGETS names a
# subset of the targets (default: all twelve).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
if [ "${2:-}" = "--install" ]; then
  bash scripts/install-deps.sh clang-19 libclang-rt-19-dev
fi
build=${QUELVOR_FUZZ_BUILD_DIR:-build-fuzz}
# JOBS (or QUELVOR_JOBS) bounds the compiles run at once; default every processor.
jobs=$(JOBS=${JOBS:-${QUELVOR_JOBS:-}} bash scripts/jobs.sh --all)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELVOR_FUZZ=ON -DQUELVOR_TESTS=OFF -DQUELVOR_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
cmake --build "$build" -j "$jobs" --target fuzz_all
for t in ${QUELVOR_FUZZ_TARGETS:-state command preset decode notes zip kit instrument sfz capture chords states}; do
  corpus="$build/fuzz/corpus/$t"
  mkdir -p "$corpus"
  (cd "$build/fuzz" && "./fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    "corpus/$t" "seeds/$t")
done
