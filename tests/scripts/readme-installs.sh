#!/usr/bin/env bash
# The README's installs as a new user meets them: a fresh clone, its first
# command (`bash scripts/play.sh`), then every command of "Use it in your
# DAW", read from the README and run as written in its order, each held to
# exactly what it writes. The home is a folder of the test's own, and `sudo`
# installs into another (as DESTDIR), so `--prefix /usr` writes under it;
# `apt` only checks that the package it is named is there. Last, the
# README's uninstall removes every file the installs put in place.
#
#   tests/scripts/readme-installs.sh [REPOSITORY]
#
# REPOSITORY (default: this checkout) is cloned at its HEAD, so uncommitted
# changes are not tried. KEEP=1 leaves the test's folder in place. CI runs it after scripts/test.sh: with ccache
# (scripts/configure.sh) the clone's build reuses that build's compiles.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
repo=${1:-$here}
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-installs.XXXXXX")
# KEEP=1 leaves the folder (clone, home, root, logs) to look at.
[ "${KEEP:-}" = 1 ] && echo "keeping $work" || trap 'rm -rf "$work"' EXIT
home=$work/home root=$work/root shims=$work/shims clone=$work/clone
mkdir -p "$home" "$root" "$shims"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The compiler cache stays the caller's while HOME is the test's.
if command -v ccache >/dev/null 2>&1; then
  CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
  conf=$(ccache -p 2>/dev/null | sed -n 's|^(\(/[^)]*\)) .*|\1|p' | head -1)
  [ -n "$conf" ] && export CCACHE_CONFIGPATH=${CCACHE_CONFIGPATH:-$conf}
  export CCACHE_DIR
fi
# sudo: an install goes below the test's root (DESTDIR); the paths an
# uninstall reads from a manifest (which lists them without it) too.
cat >"$shims/sudo" <<EOF
#!/bin/sh
[ "\$1" = xargs ] && { sed 's|^/|$root/|' | "\$@"; exit; }
DESTDIR='$root' exec "\$@"
EOF
cat >"$shims/apt" <<EOF
#!/bin/sh
echo "\$*" >>'$work/apt.log'
[ "\$1" = install ] || { echo "apt: only install here" >&2; exit 1; }
shift
for f in "\$@"; do
  case \$f in ./*|/*) dpkg-deb -I "\$f" >/dev/null || { echo "apt: no package \$f" >&2; exit 100; } ;; esac
done
EOF
chmod +x "$shims/sudo" "$shims/apt"

git clone -q "$repo" "$clone"
cd "$clone"
export HOME=$home
unset QUELVOR_KITS_DIR QUELVOR_INSTRUMENTS_DIR QUELVOR_FACTORY_DIR
t0=$(date +%s)
bash scripts/play.sh >"$work/play.log" 2>&1 || { tail -30 "$work/play.log"; echo "FAIL: scripts/play.sh" >&2; exit 1; }
echo "scripts/play.sh: $(($(date +%s) - t0)) s"

section=$(awk '/^## Use it in your DAW/ {on = 1; next} /^## / {on = 0} on' README.md)
mapfile -t commands < <(printf '%s\n' "$section" | sed -n 's/^    \(.*[^ ]\) *$/\1/p')
[ ${#commands[@]} -gt 0 ] || { echo "FAIL: no commands in the README's \"Use it in your DAW\"" >&2; exit 1; }

# One order for sort and comm (only theirs: the locale is part of what
# ccache hashes, and the clone's compiles are to hit the cache).
sort() { LC_ALL=C command sort "$@"; }
comm() { LC_ALL=C command comm "$@"; }
# Every file below a folder with its size and time, to see what a command changed.
state() { (cd "$1" && find . -type f -printf '%P %s %T@\n' | sort); }
names() { (cd "$1" && find . -type f -printf '%P\n' | sort); }
content() { (cd build && find kits instruments -type f | sed "s|^|$1/|"); }
plugin() {  # plugin <clap folder> <vst3 folder> <name>
  printf '%s\n' "$1/$3.clap" "$2/$3.vst3/Contents/x86_64-linux/$3.so" "$2/$3.vst3/Contents/Resources/moduleinfo.json"
}
# Holds that `want` (file names, one a line, below `dir`) are all there and
# that the command wrote nothing else there; `other` must be left as it was.
hold() {  # hold <what> <dir> <state before> <want> <other dir> <other's state before>
  local missing extra
  missing=$(comm -23 <(sort -u <<<"$4") <(names "$2"))
  [ -z "$missing" ] || fail "$1: not installed: $(head -5 <<<"$missing" | tr '\n' ' ')"
  extra=$(comm -13 <(cut -d' ' -f1 <<<"$3") <(names "$2") | comm -23 - <(sort -u <<<"$4"))
  [ -z "$extra" ] || fail "$1: also wrote $(head -5 <<<"$extra" | tr '\n' ' ')"
  [ "$(state "$5")" = "$6" ] || fail "$1: changed $5: $(diff <(echo "$6") <(state "$5") | head -5 | tr '\n' ' ')"
  sed "s|^|$2/|" <<<"$4" >>"$work/installed"
}
peak() { sed -n 's/.*"peak": *\([0-9.e+-]*\).*/\1/p'; }

ran=()
for cmd in "${commands[@]}"; do
  echo "README: $cmd"
  # What writes outside the home does so through sudo, which here writes below the test's root.
  if [[ $cmd != sudo* && $cmd != *"&& sudo "* && $cmd =~ (^|[ =])/ ]]; then
    fail "the README's command names a system path without sudo (not run): $cmd"
    continue
  fi
  home_before=$(state "$home") root_before=$(state "$root")
  if ! PATH=$shims:$PATH bash -c "$cmd" >"$work/out.log" 2>&1; then
    tail -20 "$work/out.log"
    fail "the README's command failed: $cmd"
    continue
  fi
  case $cmd in
  "cmake --build build --target deliverables")
    for f in plugins/Pravolt.vst3/Contents/x86_64-linux/Pravolt.so plugins/Quelvor-all.clap bin/quelvor-engine \
      kits/starter-kit/kit.json; do
      [ -f "build/$f" ] || fail "$cmd: build/$f is not built"
    done
    ;;
  "cmake --install build --prefix ~/.local")
    hold "$cmd" "$home" "$home_before" "$(plugin .clap .vst3 Pravolt; content .local/share/pravolt
      echo .local/share/doc/pravolt/copyright)" "$root" "$root_before"
    build/bin/quelvor-host probe "$home/.clap/Pravolt.clap" >"$work/probe.log" 2>&1 ||
      fail "the host cannot load ~/.clap/Pravolt.clap: $(head -3 "$work/probe.log")"
    ;;
  "sudo cmake --install build --prefix /usr")
    hold "$cmd" "$root" "$root_before" "$(plugin usr/lib/clap usr/lib/vst3 Pravolt; content usr/share/pravolt
      echo usr/share/doc/pravolt/copyright)" "$home" "$home_before"
    ;;
  "(cd build && cpack -G DEB) && sudo apt install ./"*)
    deb=${cmd##* }
    grep -qxF "install $deb" "$work/apt.log" || fail "$cmd: apt was not given $deb"
    [ -f "$deb" ] || fail "$cmd: no $deb where the user is"
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
    want=$(plugin ./usr/lib/clap ./usr/lib/vst3 Pravolt; echo ./usr/share/doc/pravolt/copyright)
    [ "$listed" = "$(sort <<<"$want")" ] || fail "$cmd: the package holds $(tr '\n' ' ' <<<"$listed")"
    [ "$(state "$home")" = "$home_before" ] || fail "$cmd: changed the home"
    [ "$(state "$root")" = "$root_before" ] || fail "$cmd: changed the prefix"
    ;;
  "cmake --install build --prefix ~/.local --component tools")
    hold "$cmd" "$home" "$home_before" "$(printf '%s\n' .local/bin/quelvor-engine .local/bin/quelvor-host
      content .local/share/pravolt)" "$root" "$root_before"
    kits=$("$home/.local/bin/quelvor-engine" command gurnick gurnick_kits '{}' 2>&1) || true
    grep -qF "\"path\":\"$home/.local/share/pravolt/kits/starter-kit\"" <<<"$kits" ||
      fail "the installed quelvor-engine does not find the installed starter kit: ${kits:0:300}"
    ;;
  "cmake --install build --prefix ~/.local --component all-plugins")
    hold "$cmd" "$home" "$home_before" "$(plugin .clap .vst3 Quelvor-all; content .local/share/pravolt)" \
      "$root" "$root_before"
    # The drum-kit sampler in the installed Quelvor-all plays the installed starter kit.
    for s in 0 4 8 12; do echo "$s note 36 110 0.5"; echo "$s note 38 100 0.5"; done >"$work/kick.notes"
    r=$(build/bin/quelvor-host render "$home/.clap/Quelvor-all.clap" --id com.quelvor.gurnick --offline \
      --notes "$work/kick.notes" --out "$work/kick.wav" 2>&1) || true
    awk -v p="$(peak <<<"$r")" 'BEGIN {exit !(p > 0.1)}' ||
      fail "~/.clap/Quelvor-all.clap's drum-kit sampler plays nothing: ${r:0:300}"
    ;;
  *)
    fail "the README's command is not one this test knows what to expect of: $cmd"
    ;;
  esac
  ran+=("$cmd")
done
for want in "cmake --install build --prefix ~/.local" "sudo cmake --install build --prefix /usr"; do
  printf '%s\n' "${ran[@]}" | grep -qxF "$want" || fail "the README's commands did not run, or not to the end: $want"
done
printf '%s\n' "${ran[@]}" | grep -q cpack || fail "the README's commands did not make the package"

# Uninstall as the README says: right after an install (run again for one
# made earlier), its list of files, for each install into the home and the
# one under sudo.
mapfile -t uninstall < <(awk '/^## What it does not do yet/ {on = 1} on' README.md | tr '\n' ' ' |
  grep -o '`[^`]*xargs rm[^`]*`' | tr -d '`')
if [ ${#uninstall[@]} -ne 2 ] || [[ ${uninstall[1]} != "sudo ${uninstall[0]}" ]]; then
  fail "the README does not say how to uninstall, for yourself and under sudo: ${uninstall[*]}"
else
  for again in "cmake --install build --prefix ~/.local" "sudo cmake --install build --prefix /usr"; do
    echo "README: $again, then uninstall"
    PATH=$shims:$PATH bash -c "$again" >/dev/null 2>&1 || { fail "$again failed"; continue; }
    if [[ $again == sudo* ]]; then how=${uninstall[1]}; else how=${uninstall[0]}; fi
    PATH=$shims:$PATH bash -c "$how" || fail "$how failed"
    if [[ $again != sudo* ]]; then
      for c in tools all-plugins; do  # the README: build/install_manifest_<component>.txt
        m=build/install_manifest_$c.txt
        [ -f "$m" ] || { fail "no $m"; continue; }
        bash -c "${how//install_manifest.txt/install_manifest_$c.txt}" || fail "$how with $m failed"
      done
    fi
  done
  left=$(sort -u "$work/installed" | while read -r f; do [ ! -e "$f" ] || echo "$f"; done)
  [ -z "$left" ] || fail "the uninstall left $(head -5 <<<"$left" | tr '\n' ' ')"
fi

[ $failures -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "the README's installs hold"
