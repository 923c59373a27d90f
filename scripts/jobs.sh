#!/usr/bin/env bash
# How many compiles or test programs a script runs at once: JOBS when it is
# set (a whole number above 0). Otherwise, for the Linux scripts (play.sh,
# test.sh, fuzz.sh, sanitize.sh, which pass --all) every processor this
# process may use; for the Windows scripts half of them (the test programs
# run threads of their own, and the machine stays usable), no more than one
# per GiB of the memory available now (the largest cross compile takes about
# 0.8 GiB, a test program under wine about 0.25), and at least one.
# JOBS=$(nproc) takes the whole machine.
#   bash scripts/jobs.sh [--all]
set -euo pipefail
if [ -n "${JOBS:-}" ]; then
  [[ $JOBS =~ ^[1-9][0-9]*$ ]] || { echo "JOBS must be a whole number above 0, not '$JOBS'" >&2; exit 1; }
  echo "$JOBS"; exit 0
fi
if [ "${1:-}" = "--all" ]; then
  nproc; exit 0
fi
half=$(( ($(nproc) + 1) / 2 ))
avail_kib=$(awk '/^MemAvailable:/{print $2}' /proc/meminfo)
by_memory=$(( ${avail_kib:-0} / (1024 * 1024) ))
n=$(( half < by_memory ? half : by_memory ))
echo $(( n > 0 ? n : 1 ))
