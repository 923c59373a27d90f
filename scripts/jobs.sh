#!/usr/bin/env bash
# How many compiles or test programs the Windows scripts run at once: JOBS
# when it is set (a whole number above 0), else half the processors this
# process may use (the test programs run threads of their own, and the
# machine stays usable), no more than one per GiB of the memory available now
# (the largest cross compile takes about 0.8 GiB, a test program under wine
# about 0.25), and at least one. JOBS=$(nproc) takes the whole machine.
set -euo pipefail
if [ -n "${JOBS:-}" ]; then
  [[ $JOBS =~ ^[1-9][0-9]*$ ]] || { echo "JOBS must be a whole number above 0, not '$JOBS'" >&2; exit 1; }
  echo "$JOBS"; exit 0
fi
half=$(( ($(nproc) + 1) / 2 ))
avail_kib=$(awk '/^MemAvailable:/{print $2}' /proc/meminfo)
by_memory=$(( ${avail_kib:-0} / (1024 * 1024) ))
n=$(( half < by_memory ? half : by_memory ))
echo $(( n > 0 ? n : 1 ))
