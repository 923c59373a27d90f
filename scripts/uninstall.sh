#!/usr/bin/env bash
# Removes an install, given the arguments its `cmake --install` took:
#   bash scripts/uninstall.sh build --prefix ~/.local                        Pravolt and the content
#   bash scripts/uninstall.sh build --prefix ~/.local --component tools      quelvor-host, quelvor-engine
#   bash scripts/uninstall.sh build --prefix ~/.local --component all-plugins
#   sudo bash scripts/uninstall.sh build --prefix /usr
# It takes away that install's files and the folders of ours they leave empty
# (a plug-in's bundle, share/doc/pravolt, share/pravolt); the folders other
# software shares (~/.clap, ~/.vst3, <prefix>/bin, <prefix>/lib/clap, ...)
# stay. The content in <prefix>/share/pravolt, which every install takes,
# goes only once no install of ours is left under the prefix, so the others
# keep playing. It reads what is in place, not the build's install lists, so
# it holds after installs in any order and again after a re-install. A file
# the Debian package holds stays (apt removes it). DESTDIR is read as
# `cmake --install` reads it. Where the plug-ins are is decided from the
# prefix as cmake/install_layout.cmake decides it.
set -euo pipefail
usage() {
  echo "usage: bash scripts/uninstall.sh BUILD [--prefix PREFIX] [--component plugins|content|tools|all-plugins]" >&2
  exit 2
}
[ $# -ge 1 ] && [[ $1 != -* ]] || usage
build=$1
shift
prefix= component=
while [ $# -gt 0 ]; do
  case $1 in
  --prefix) [ $# -ge 2 ] || usage; prefix=$2; shift 2 ;;
  --component) [ $# -ge 2 ] || usage; component=$2; shift 2 ;;
  *) usage ;;
  esac
done
case $component in
"" | plugins | content | tools | all-plugins) ;;
*) echo "No install component \"$component\"; its components: plugins, content, tools, all-plugins" >&2; exit 2 ;;
esac
if [ -z "$prefix" ]; then  # as cmake --install: the build's configured prefix
  prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null) || true
  [ -n "$prefix" ] || { echo "no build in $build to read its prefix from: name it with --prefix" >&2; exit 2; }
fi

prefix=$(realpath -ms -- "$prefix")
clap_dir=$prefix/lib/clap vst3_dir=$prefix/lib/vst3
if [ -n "${HOME:-}" ] && [ "$prefix" = "$(realpath -ms -- "$HOME/.local")" ]; then
  clap_dir=$HOME/.clap vst3_dir=$HOME/.vst3
fi
d=${DESTDIR:-}
share=$d$prefix/share/pravolt doc=$d$prefix/share/doc/pravolt bin=$d$prefix/bin

# A file some Debian package holds (the pravolt package's, installed over
# this install) is that package's to remove.
packaged() {
  [ -z "$d" ] && command -v dpkg-query >/dev/null 2>&1 && dpkg-query -S "$1" >/dev/null 2>&1
}
removed=0 kept=()
remove() {
  local f
  for f in "$@"; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    if packaged "$f"; then
      kept+=("$f")
    else
      rm -f -- "$f"
      removed=$((removed + 1))
    fi
  done
}
# The folders below `top` (and it) that are left empty, deepest first.
prune() {
  [ -d "$1" ] && find "$1" -depth -type d -empty -delete
  return 0
}
plugin_files() {  # plugin_files NAME: its CLAP file and its VST3 bundle's files
  local bundle=$d$vst3_dir/$1.vst3
  printf '%s\n' "$d$clap_dir/$1.clap" "$bundle"/Contents/*/"$1.so" "$bundle/Contents/Resources/moduleinfo.json"
}
remove_plugin() {
  mapfile -t files < <(plugin_files "$1")
  remove "${files[@]}"
  prune "$d$vst3_dir/$1.vst3"
}

case $component in
"" | plugins)
  remove_plugin Pravolt
  remove "$doc/copyright"
  prune "$doc"
  ;;
tools) remove "$bin/quelvor-host" "$bin/quelvor-engine" ;;
all-plugins) remove_plugin Quelvor-all ;;
esac

# Who still reads the content: a plug-in or tool of ours left under this
# prefix (one the package holds takes none).
users=()
mapfile -t ours < <(plugin_files Pravolt; plugin_files Quelvor-all)
for f in "${ours[@]}" "$bin/quelvor-host" "$bin/quelvor-engine"; do
  [ -e "$f" ] && ! packaged "$f" && users+=("$f")
done
if [ ${#users[@]} -eq 0 ]; then
  if [ -d "$share" ]; then
    n=$({ find "$share/kits" "$share/instruments" -type f 2>/dev/null || true; } | wc -l)
    removed=$((removed + n))
    rm -rf -- "$share/kits" "$share/instruments"
  fi
  prune "$share"
elif [ -d "$share" ]; then
  echo "kept the content in $share for the install still there: ${users[0]}"
fi
for f in "${kept[@]}"; do
  echo "kept $f: the Debian package holds it (sudo apt remove pravolt removes it)"
done
if [ $removed -eq 0 ] && [ ${#kept[@]} -eq 0 ]; then
  echo "nothing of this install is in $d$prefix, $d$clap_dir or $d$vst3_dir"
else
  echo "removed $removed files"
fi
