#!/usr/bin/env bash
# How many compiles or test programs the Windows scripts run at once: JOBS
# when it is set (a whole number above 0), else the processors this process
# may use, but no more than one per 2 GiB of the memory available now (a
# cross compile of one of the engine's large units, or a test program under
# wine, takes up to about that), and at least one.
set -euo pipefail
if [ -n "${JOBS:-}" ]; then
  [[ $JOBS =~ ^[1-9][0-9]*$ ]] || { echo "JOBS must be a whole number above 0, not '$JOBS'" >&2; exit 1; }
  echo "$JOBS"; exit 0
fi
cpus=$(nproc)
avail_kib=$(awk '/^MemAvailable:/{print $2}' /proc/meminfo)
by_memory=$(( ${avail_kib:-0} / (2 * 1024 * 1024) ))
n=$(( cpus < by_memory ? cpus : by_memory ))
echo $(( n > 0 ? n : 1 ))
