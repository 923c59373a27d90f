#!/usr/bin/env bash
# Runs the Windows installer silently (/S) in a fresh wine prefix and checks
# that Pravolt.clap and the Pravolt.vst3 bundle land where CLAP and VST3 hosts
# look (Common Files\CLAP, Common Files\VST3), the same bytes as the build's,
# that both load from there, and that the uninstaller removes them (and
# nothing of other makers' plug-ins beside them). Closes with "N passed, N failed".
#     bash scripts/test-windows-install.sh [windows build folder, default build-win]
# The packages come from the build (target windows_packages).
set -uo pipefail
cd "$(dirname "$0")/.."
given=${1:-${QUELVOR_WIN_BUILD_DIR:-build-win}}
win=$(realpath -m "$given")
# Nothing to test until the Windows build is configured and built: say how.
if ! grep -qs '^CMAKE_TOOLCHAIN_FILE:.*toolchain-mingw64' "$win/CMakeCache.txt"; then
  {
    if [ -f "$win/CMakeCache.txt" ]; then
      echo "$given is not a Windows build: name one, or make one first (README, Windows):"
      given=build-win
    else
      echo "No Windows build in $given. Make it first (README, Windows):"
    fi
    echo "  bash scripts/win-deps.sh"
    echo "  cmake -S . -B $given -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake"
    echo "  cmake --build $given"
    echo "then run this again."
  } >&2
  exit 2
fi
if grep -qs '^QUELVOR_MAKENSIS:.*-NOTFOUND' "$win/CMakeCache.txt"; then
  echo "The Windows build in $given has no installer: it needs makensis (sudo apt-get install nsis)," >&2
  echo "then: cmake -S . -B $given && cmake --build $given" >&2
  exit 2
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
installer=$win/packages/Pravolt-$version-win64-setup.exe
files=packaging/windows/files.txt

passed=0; failed=0; failures=()
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@" >/dev/null 2>&1; then passed=$((passed + 1)); echo "ok: $what"
  else failed=$((failed + 1)); failures+=("$what"); echo "FAILED: $what"; fi
}
finish() {
  for f in "${failures[@]}"; do echo "  failed: $f"; done
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

if [ ! -f "$installer" ]; then
  failed=1; failures+=("no installer at $installer: cmake --build $given --target windows_packages makes it"); finish
fi

# A prefix of its own, so the test starts from a Windows with no plug-ins.
export WINEPREFIX=$win/wine-install WINEDEBUG=-all
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
common="$WINEPREFIX/drive_c/Program Files/Common Files"
product="$WINEPREFIX/drive_c/Program Files/Quelvor/Pravolt"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quelvor Pravolt'

check "the installer runs silently" wine "$installer" /S
wineserver -w
while read -r f; do
  [ -n "$f" ] || continue
  built=$win/plugins/${f#*/}  # CLAP/Pravolt.clap -> plugins/Pravolt.clap
  check "installed: Common Files/$f, the build's own bytes" cmp "$common/$f" "$built"
done <"$files"
check "installed: the licence text beside the uninstaller" cmp "$product/LICENSE.txt" packaging/copyright
check "installed: the uninstaller" test -f "$product/Uninstall.exe"
check "installed: the entry in Apps and Features" wine reg query "$key" /v UninstallString

# Hosts find and load them there.
probe=$(wine "$win/bin/quelvor-host.exe" probe 'C:\Program Files\Common Files\CLAP\Pravolt.clap' 2>/dev/null)
check "the installed Pravolt.clap loads and names Pravolt" grep -q '"com.quelvor.pravolt"' <<<"$probe"
out=$WINEPREFIX/drive_c/moduleinfo.json
wine "$win/bin/quelvor-vst3-moduleinfo.exe" \
  'C:\Program Files\Common Files\VST3\Pravolt.vst3\Contents\x86_64-win\Pravolt.vst3' 'C:\moduleinfo.json' >/dev/null 2>&1
check "the installed Pravolt.vst3 loads and answers as its moduleinfo.json" \
  cmp "$out" "$common/VST3/Pravolt.vst3/Contents/Resources/moduleinfo.json"

# Another maker's plug-ins beside ours stay when ours go.
mkdir -p "$common/VST3/Other.vst3/Contents/x86_64-win"
echo other >"$common/CLAP/Other.clap"
echo other >"$common/VST3/Other.vst3/Contents/x86_64-win/Other.vst3"
check "the uninstaller runs silently" wine "$product/Uninstall.exe" /S
wineserver -w  # it runs on from a copy of itself in the temporary folder
while read -r f; do
  [ -n "$f" ] || continue
  check "uninstalled: Common Files/$f" test ! -e "$common/$f"
done <"$files"
check "uninstalled: the Pravolt.vst3 bundle folder" test ! -e "$common/VST3/Pravolt.vst3"
check "uninstalled: the uninstaller and licence folder" test ! -e "$product"
check "uninstalled: the entry in Apps and Features" bash -c "! wine reg query '$key' >/dev/null 2>&1"
check "kept: another maker's CLAP and VST3 plug-ins" \
  test -f "$common/CLAP/Other.clap" -a -f "$common/VST3/Other.vst3/Contents/x86_64-win/Other.vst3"
finish
