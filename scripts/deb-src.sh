# Sourced by scripts/install-deps.sh and scripts/win-deps.sh, which build
# libraries from Debian's own source packages.
# ensure_deb_src: a deb-src entry beside the machine's own Debian sources, once.
ensure_deb_src() {
  apt-cache showsrc --only-source zlib 2>/dev/null | grep -q '^Version:' && return 0
  local sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local out=/etc/apt/sources.list.d/quelvor-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$out" >/dev/null
  elif [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    out=/etc/apt/sources.list.d/quelvor-deb-src.list
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "$out" >/dev/null
  else
    echo "no Debian apt source to add a deb-src entry beside" >&2; exit 1
  fi
  $sudo apt-get update -qq
}
