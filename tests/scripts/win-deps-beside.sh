#!/usr/bin/env bash
# scripts/win-deps.sh's two sides with stand-in recipes: the long side ends
# at once while the other side starts processes until the script itself has
# been handed the long side's process id again, as happens on a clean
# machine while the other recipes start their compilers. The script must end
# 0 all the same, and still fail, with the long side's status, when the long
# side fails.
#     bash tests/scripts/win-deps-beside.sh        (ctest runs it on Linux)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
pid_max=$(cat /proc/sys/kernel/pid_max 2>/dev/null || echo 32768)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# two_sides <long side's exit status> <whether the other side waits for the
# id to come round>: the status the two sides end with.
two_sides() {
  local rc=0
  QUELVOR_WIN_PREFIX=/nonexistent JOBS=2 bash -c '
    set -euo pipefail
    long_rc=$2 round=$3 pid_max=$4 out=$5
    source "$1/scripts/win-deps.sh"
    build_row() {
      case $1 in
        long*) return "$long_rc" ;;  # ends at once
        *)
          [ "$round" = yes ] || return 0
          local target=$! i rc
          # Helpers use up process ids quickly until the next one is near the
          # long side'"'"'s; then this shell starts processes one by one until
          # it is given that very id (or the ids went round once more).
          near() { (( (target - BASHPID + pid_max) % pid_max < 2000 )); }
          for i in 1 2 3 4; do
            ( while ( near && exit 9; exit 0 ); do :; done ) &
          done
          wait
          for ((i = 0; i < pid_max + 2000; i++)); do
            rc=0; ( [ "$BASHPID" != "$target" ] ) || rc=$?
            if [ "$rc" -ne 0 ]; then touch "$out/came-round"; break; fi
          done ;;
      esac
    }
    build_beside "long x y z" "short x y z"
  ' two-sides "$repo" "$1" "$2" "$pid_max" "$out" >"$out/log" 2>&1 || rc=$?
  echo "$rc"
}

failed=0
got=$(two_sides 0 yes)
[ -f "$out/came-round" ] && round="its id was handed out again" || round="its id did not come round"
if [ "$got" = 0 ]; then echo "ok: the long side ended first ($round) and the script ended 0"
else echo "FAILED: the long side ended first with 0 ($round) and the script ended $got:"; cat "$out/log"; failed=1; fi
got=$(two_sides 3 no)
if [ "$got" = 3 ]; then echo "ok: the long side failed with 3 and so did the script"
else echo "FAILED: the long side failed with 3 and the script ended $got:"; cat "$out/log"; failed=1; fi
exit "$failed"
