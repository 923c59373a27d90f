#!/usr/bin/env bash
# Cross-builds the Windows targets and runs them under wine64: every test
# program of the Windows build, `quelvor-host.exe probe` of both plug-ins
# against the Linux answer, and renders of Pravolt and of every row of
# Quelvor-all.clap held against the Linux renders of the same notes (peak of
# the difference at most -100 dBFS). Closes with "N passed, N failed".
#     bash scripts/test-windows.sh          (it builds the Linux side it needs in build/)
# QUELVOR_BUILD_DIR names the Linux build (default build), QUELVOR_WIN_BUILD_DIR
# the Windows one (default build-win); QUELVOR_WIN_TESTS narrows the test
# programs to a regular expression. JOBS bounds what runs at once: the library
# builds (scripts/win-deps.sh), the cross build, the Linux build and the test
# programs under wine (default: scripts/jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
linux=${QUELVOR_BUILD_DIR:-build}
win=${QUELVOR_WIN_BUILD_DIR:-build-win}
jobs=$(bash scripts/jobs.sh)

JOBS=$jobs bash scripts/win-deps.sh
t0=$(date +%s)
cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$win" -j "$jobs"
cross_build=$(( $(date +%s) - t0 ))
# The Linux side of the comparisons (already built when scripts/test.sh ran).
bash scripts/configure.sh "$linux" >/dev/null
cmake --build "$linux" -j "$jobs" --target quelvor-host quelvor-wav-diff pravolt_clap quelvor_all_clap starter_kit built_in_instruments

t0=$(date +%s)
export WINEPREFIX=$PWD/$win/wine WINEDEBUG=-all
# (the build made the prefix; Windows 10, as the programs ask for)
[ -f "$WINEPREFIX/.quelvor-ready" ] || { wineboot -i; wine winecfg /v win10; touch "$WINEPREFIX/.quelvor-ready"; }
out=$win/windows-tests
rm -rf "$out"; mkdir -p "$out"
passed=0; failed=0; skipped=0; failures=()
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); failures+=("$1"); echo "FAILED: $1"; }

# --- the test programs, each run whole (a wine start per test case costs too
# much), several at once
known=tests/windows-known-failures.txt
left_out_programs=" $(sed -n 's/^programs: //p' "$known") "
left_out_cases() {  # the known failures of one program, as a gtest filter
  local cases; cases=$(sed -n "s/^$1: //p" "$known" | tr ' ' ':')
  [ -z "$cases" ] || echo "--gtest_filter=-$cases"
}
run_program() {  # run_program <exe>: writes $out/<name>.log and $out/<name>.rc
  local name; name=$(basename "$1" .exe)
  set +e
  QUELVOR_PACKS_URL=file:///nonexistent/quelvor-test-packs/ timeout 600 wine "$1" --gtest_brief=1 \
    $(left_out_cases "$name") >"$out/$name.log" 2>&1 </dev/null
  echo $? >"$out/$name.rc"
}
# The editor window's programs open windows and move the one pointer: they
# run one at a time after the others, on an X display of their own when
# there is none.
gui_programs=" test_clap_plugins_gui_win32 test_tests_vst3 test_tests_windows_gui "
selected() {  # selected <name>: the program runs in this pass
  [[ -z "${QUELVOR_WIN_TESTS:-}" || $1 =~ $QUELVOR_WIN_TESTS ]] && [[ $left_out_programs != *" $1 "* ]]
}
running=0
for exe in "$win"/tests/test_*.exe; do
  name=$(basename "$exe" .exe)
  selected "$name" || continue
  [[ $gui_programs == *" $name "* ]] && continue
  run_program "$exe" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait
# A test that timed out may leave a tool it started running in the prefix.
wineserver -k 2>/dev/null || true
for name in $gui_programs; do
  [ -f "$win/tests/$name.exe" ] && selected "$name" || continue
  if [ -n "${DISPLAY:-}" ]; then
    run_program "$win/tests/$name.exe"
  else
    xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" bash -c "$(declare -f run_program left_out_cases); \
      out=$out known=$known; run_program $win/tests/$name.exe"
  fi
  wineserver -k 2>/dev/null || true
done
for rcfile in "$out"/test_*.rc; do
  name=$(basename "$rcfile" .rc); log=$out/$name.log; rc=$(cat "$rcfile")
  # (brief output has no count of failures: they are the cases run less
  # those passed and skipped)
  ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran.*/\1/p' "$log" | tail -n1)
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -n1)
  sk=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$log" | tail -n1)
  f=""; [ -z "$ran" ] || [ -z "$p" ] || f=$((ran - p - ${sk:-0}))
  passed=$((passed + ${p:-0})); failed=$((failed + ${f:-0})); skipped=$((skipped + ${sk:-0}))
  if [ -n "${f:-}" ] && [ "$f" -gt 0 ]; then
    failures+=("$name: $(grep -a '^\[  FAILED  \] [A-Za-z]' "$log" | sed 's/^\[  FAILED  \] //;s/ (.*//;s/\r//' | sort -u | tr '\n' ' ')")
    echo "FAILED: $name ($f failed, ${p:-0} passed; $log)"
  elif [ -z "${p:-}" ] || [ "$rc" -ne 0 ]; then
    fail "$name ended with status $rc before its summary ($log)"
  else
    echo "ok: $name ($p)"
  fi
done

# --- probe: the same answer as on Linux, but for the module's path and the
# X11 editor's file-descriptor extension
strip_probe() {
  python3 -c '
import json, sys
j = json.load(open(sys.argv[1]))
j.pop("path", None)
for p in j.get("plugins", []):
    for e in ("clap.posix-fd-support",):
        p.get("extensions", {}).pop(e, None)
print(json.dumps(j, indent=1, sort_keys=True))' "$1"
}
for plugin in Pravolt Quelvor-all; do
  set +e
  timeout 300 wine "$win/bin/quelvor-host.exe" probe "$win/plugins/$plugin.clap" >"$out/probe-$plugin.win.json" 2>"$out/probe-$plugin.win.err"
  wrc=$?
  "$linux/bin/quelvor-host" probe "$linux/plugins/$plugin.clap" >"$out/probe-$plugin.linux.json" 2>/dev/null
  lrc=$?
  set -e
  if [ $wrc -ne 0 ] || [ $lrc -ne 0 ]; then
    fail "probe $plugin.clap: status $wrc on Windows, $lrc on Linux"
  elif diff <(strip_probe "$out/probe-$plugin.linux.json") <(strip_probe "$out/probe-$plugin.win.json") >"$out/probe-$plugin.diff"; then
    pass; echo "ok: probe $plugin.clap answers as on Linux"
  else
    fail "probe $plugin.clap differs from Linux ($out/probe-$plugin.diff)"
  fi
done

# --- renders against Linux
render_known=" $(sed -n 's/^renders: //p' "$known") "
render_pair() {  # render_pair <label> <plugin> <render options...>
  local label=$1 plugin=$2; shift 2
  local lw=$out/render-$label.linux.wav ww=$out/render-$label.win.wav
  set +e
  "$linux/bin/quelvor-host" render "$linux/plugins/$plugin.clap" --out "$lw" "$@" \
    >"$out/render-$label.linux.json" 2>"$out/render-$label.linux.err"
  local lrc=$?
  timeout 180 wine "$win/bin/quelvor-host.exe" render "$win/plugins/$plugin.clap" --out "$ww" "$@" \
    >"$out/render-$label.win.json" 2>"$out/render-$label.win.err"
  local wrc=$?
  set -e
  if [ $lrc -ne $wrc ]; then
    if [[ $render_known == *" $label "* ]]; then
      echo "left out: render $label: status $lrc on Linux, $wrc on Windows"
      left_renders+=("$label: status $lrc on Linux, $wrc on Windows (124: did not finish)")
    else
      fail "render $label: status $lrc on Linux, $wrc on Windows (124: did not finish)"
    fi
    return
  fi
  if [ $lrc -ne 0 ]; then pass; echo "ok: render $label refused on both ($lrc)"; return; fi
  local verdict rc=0
  # A row without audio outputs (a MIDI tool) is judged by the events it sends.
  if python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1]))["channels"] == 0 else 1)' \
       "$out/render-$label.linux.json" 2>/dev/null; then
    if python3 -c '
import json, sys
a, b = (json.load(open(f)).get("output_events") for f in sys.argv[1:])
sys.exit(0 if a == b else 1)' "$out/render-$label.linux.json" "$out/render-$label.win.json"; then
      verdict="the same $(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["output_events"]))' "$out/render-$label.linux.json") output events"
    else
      verdict="other output events"; rc=1
    fi
  else
    verdict=$("$linux/bin/quelvor-wav-diff" "$lw" "$ww" --max-db -100) || rc=$?
  fi
  if [ $rc -eq 0 ]; then
    pass; echo "ok: render $label: $verdict"
  elif [[ $render_known == *" $label "* ]]; then
    echo "left out: render $label: $verdict"; left_renders+=("$label: $verdict")
  else
    fail "render $label: $verdict"
  fi
}
left_renders=()
# Both sides play the same kit and instruments (the Linux build's), so a
# difference is the plug-in's own.
export QUELVOR_KITS_DIR=$linux/kits QUELVOR_INSTRUMENTS_DIR=$linux/instruments
render_pair pravolt-demo Pravolt --notes demo/pravolt-demo.notes --rate 48000 --block 256 --tempo 120
notes=$out/rows.notes
printf '0 note 60 100 0.5\n0 note 36 100 0.5\n1 note 67 90 0.5\n' >"$notes"
rows=$(python3 -c 'import json,sys; print("\n".join(p["id"] for p in json.load(open(sys.argv[1]))["plugins"]))' \
  "$out/probe-Quelvor-all.linux.json")
for id in $rows; do
  # Instruments play the notes; effects and tools hear a sine. Offline, as a
  # bounce: a row that loads its kit or instrument on a worker waits for it,
  # so what it loaded is compared too (in real time the two seconds are over
  # before the load is, and both sides give silence).
  render_pair "$id" Quelvor-all --id "$id" --notes "$notes" --input-sine 440 --seconds 2 --tail 0.5 --rate 48000 --offline
done
wine_run=$(( $(date +%s) - t0 ))
wineserver -k 2>/dev/null || true

echo
echo "Windows: cross-build ${cross_build}s, wine tests ${wine_run}s, all $(( $(date +%s) - started ))s"
[ -f "$win/tests/left-out-on-windows.txt" ] &&
  echo "Test folders left out on Windows (see tests/CMakeLists.txt): $(cat "$win/tests/left-out-on-windows.txt")"
echo "Test programs left out on Windows ($known):${left_out_programs% }"
echo "Test cases left out on Windows ($known): $(grep -v '^#\|^renders:\|^programs:' "$known" | sed 's/^[^:]*: //' | wc -w | awk '{print $1}') in $(grep -vc '^#\|^renders:\|^programs:' "$known") programs"
for f in "${left_renders[@]}"; do echo "  render left out: $f"; done
for f in "${failures[@]}"; do echo "  failed: $f"; done
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
