#!/usr/bin/env bash
# The README's installs as a new user meets them: a fresh clone, its first
# command (`bash scripts/play.sh`), then every command of "Use it in your
# DAW", read from the README and run as written in its order, each held to
# exactly what it writes. The home is a folder of the test's own, and `sudo`
# installs into another (as DESTDIR), so `--prefix /usr` writes under it;
# `apt` only checks that the package it is named is there. Last, the
# README's removals, in several orders, each leaving the other installs whole.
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
# sudo: an install, and its removal, go below the test's root (DESTDIR).
cat >"$shims/sudo" <<EOF
#!/bin/sh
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
    # With the tone-knob example's quelvor-gui-host.
    for f in plugins/Pravolt.vst3/Contents/x86_64-linux/Pravolt.so plugins/Quelvor-all.clap bin/quelvor-engine \
      bin/quelvor-gui-host kits/starter-kit/kit.json; do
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

# Removing, as the README says: an install's command with its removal
# command in place of `cmake --install`. For yourself and under two prefixes
# (the README's /usr through sudo, and one of the test's own), in three
# orders, so each part goes first and last once, and one order installs a
# part again in between. After each removal the parts left are whole (their
# files there, their plug-ins load, the installed engine plays the README's
# drum-kit example), the removed part's own files are gone, and no folder of
# ours is left empty; after the last one nothing of ours is left, only the
# folders other software shares.
rule=$(printf '%s\n' "$section" | tr '\n' ' ' | tr -s ' ' |
  grep -o 'run its command with `[^`]*` in place of `[^`]*`' | head -1) || true
remover=$(sed -n 's/^run its command with `\([^`]*\)`.*/\1/p' <<<"$rule")
installer=$(sed -n 's/.* in place of `\([^`]*\)`$/\1/p' <<<"$rule")
example=$(awk '/^ +build\/bin\/quelvor-engine render gurnick/ {on = 1}
  on { sub(/^ +/, ""); if (sub(/\\$/, "")) { line = line $0; next } print line $0; exit }' README.md)
parts=("" " --component tools" " --component all-plugins")  # Pravolt and the content, the tools, Quelvor-all
for p in "${parts[@]}"; do
  printf '%s\n' "${ran[@]}" | grep -qxF "cmake --install build --prefix ~/.local$p" ||
    fail "the README's installs for yourself did not run: cmake --install build --prefix ~/.local$p"
done
[[ $example == *"--out drums.wav"* ]] || fail "no drum-kit example in the README: $example"

# part_files PART CLAP VST3 PREFIX: what a part puts in place besides the content.
part_files() {
  case $1 in
  0) plugin "$2" "$3" Pravolt; echo "$4/share/doc/pravolt/copyright" ;;
  1) printf '%s\n' "$4/bin/quelvor-engine" "$4/bin/quelvor-host" ;;
  2) plugin "$2" "$3" Quelvor-all ;;
  esac
}
missing_of() { while read -r f; do [ -e "$f" ] || echo "$f"; done; }
present_of() { while read -r f; do [ ! -e "$f" ] || echo "$f"; done; }
# loads CLAP VST3 NAME: the CLAP loads, and the VST3 module's factory tells
# what its bundle's moduleinfo.json says.
loads() {
  local bundle=$2/$3.vst3/Contents
  build/bin/quelvor-host probe "$1/$3.clap" >"$work/probe.log" 2>&1 ||
    fail "$step: $1/$3.clap does not load: $(head -3 "$work/probe.log")"
  build/bin/quelvor-vst3-moduleinfo "$bundle/x86_64-linux/$3.so" "$work/moduleinfo.json" >"$work/probe.log" 2>&1 &&
    cmp -s "$work/moduleinfo.json" "$bundle/Resources/moduleinfo.json" ||
    fail "$step: $2/$3.vst3 does not load as built: $(head -3 "$work/probe.log")"
}
# whole PART CLAP VST3 PREFIX: the part's files and the content are there and it plays.
whole() {
  local m r
  m=$({ part_files "$@"; content "$4/share/pravolt"; } | missing_of)
  [ -z "$m" ] || { fail "$step: ${names[$1]} lost $(head -3 <<<"$m" | tr '\n' ' ')"; return; }
  case $1 in
  0) loads "$2" "$3" Pravolt ;;
  1)
    r=$(bash -c "${example/build\/bin\/quelvor-engine/$4/bin/quelvor-engine}" 2>&1) || true
    awk -v p="$(peak <<<"$r")" 'BEGIN {exit !(p > 0.1)}' ||
      fail "$step: the installed quelvor-engine does not play the README's drum-kit example: ${r:0:300}"
    ;;
  2)
    loads "$2" "$3" Quelvor-all
    r=$(build/bin/quelvor-host render "$2/Quelvor-all.clap" --id com.quelvor.gurnick --offline \
      --notes "$work/kick.notes" --out "$work/kick.wav" 2>&1) || true
    awk -v p="$(peak <<<"$r")" 'BEGIN {exit !(p > 0.1)}' ||
      fail "$step: $2/Quelvor-all.clap's drum-kit sampler plays nothing: ${r:0:300}"
    ;;
  esac
}
# Every file and folder in the places an install writes to.
tree() { find "$@" 2>/dev/null | sort || true; }
names=("Pravolt" "the tools" "Quelvor-all")
# removals LABEL SUDO PREFIX-AS-TYPED CLAP VST3 PREFIX 'TOP...' SHARED...
removals() {
  local label=$1 sudo=$2 typed=$3 clap=$4 vst3=$5 pre=$6 order i p cmd left
  local -a tops shared
  read -ra tops <<<"$7"
  shift 7
  shared=("$@")
  local installed
  [ "$label" = "for yourself" ] && installed=yes || installed=
  for order in "0 1 2" "2 0 1" "1 2 0"; do
    if [ -z "$installed" ]; then
      for p in 2 0 1; do
        cmd="${sudo}cmake --install build --prefix $typed${parts[$p]}"
        PATH=$shims:$PATH bash -c "$cmd" >"$work/out.log" 2>&1 || { tail -5 "$work/out.log"; fail "$cmd failed"; }
      done
    fi
    installed=
    local -a left_parts=(0 1 2)
    i=0
    for p in $order; do
      cmd="${sudo}cmake --install build --prefix $typed${parts[$p]}"
      cmd=${cmd/"$installer"/"$remover"}
      step="$label, order $order: $cmd"
      echo "removal ($label, order $order): $cmd"
      PATH=$shims:$PATH bash -c "$cmd" >"$work/out.log" 2>&1 || { tail -5 "$work/out.log"; fail "$step failed"; }
      left_parts=("${left_parts[@]/$p/}")
      left=$(part_files "$p" "$clap" "$vst3" "$pre" | present_of)
      [ -z "$left" ] || fail "$step: left ${names[$p]}'s $(head -3 <<<"$left" | tr '\n' ' ')"
      for q in ${left_parts[*]}; do whole "$q" "$clap" "$vst3" "$pre"; done
      if [ -z "${left_parts[*]// /}" ]; then
        # The last: nothing of ours, only the shared folders (which were empty before the installs).
        left=$(tree "${tops[@]}" | comm -23 - <(printf '%s\n' "${shared[@]}" | sort))
        [ -z "$left" ] || fail "$step: the last removal left $(head -5 <<<"$left" | tr '\n' ' ')"
      else
        left=$({ find "${tops[@]}" -type d -empty 2>/dev/null || true; } | sort | comm -23 - <(printf '%s\n' "${shared[@]}" | sort))
        [ -z "$left" ] || fail "$step: left emptied folders $(head -5 <<<"$left" | tr '\n' ' ')"
      fi
      # Once, a part still in place is installed again in between.
      i=$((i + 1))
      if [ "$order" = "2 0 1" ] && [ $i = 1 ]; then
        cmd="${sudo}cmake --install build --prefix $typed${parts[1]}"
        PATH=$shims:$PATH bash -c "$cmd" >"$work/out.log" 2>&1 || fail "$cmd failed"
      fi
    done
  done
}
if [ -z "$remover" ] || [ -z "$installer" ]; then
  fail "the README does not say how to remove an install (\"run its command with ... in place of ...\")"
elif [ $failures -eq 0 ]; then
  for s in 0 4 8 12; do echo "$s note 36 110 0.5"; echo "$s note 38 100 0.5"; done >"$work/kick.notes"
  l=$home/.local
  removals "for yourself" "" "~/.local" "$home/.clap" "$home/.vst3" "$l" "$home/.clap $home/.vst3 $l" \
    "$home/.clap" "$home/.vst3" "$l" "$l/bin" "$l/share" "$l/share/doc"
  u=$root/usr
  removals "under /usr" "sudo " /usr "$u/lib/clap" "$u/lib/vst3" "$u" "$root" \
    "$root" "$u" "$u/bin" "$u/lib" "$u/lib/clap" "$u/lib/vst3" "$u/share" "$u/share/doc"
  o=$work/opt
  removals "under $o" "" "$o" "$o/lib/clap" "$o/lib/vst3" "$o" "$o" \
    "$o" "$o/bin" "$o/lib" "$o/lib/clap" "$o/lib/vst3" "$o/share" "$o/share/doc"
  rm -f drums.wav
  left=$(sort -u "$work/installed" | present_of)
  [ -z "$left" ] || fail "the removals left $(head -5 <<<"$left" | tr '\n' ' ')"
fi

[ $failures -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "the README's installs hold"
