#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any further
# packages named as arguments (scripts/fuzz.sh names clang 19). Safe to run again.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config git python3
  dpf-source juce-modules-source-data libfmt-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libflac-dev libkissfft-dev zlib1g-dev libebur128-dev
  libcurl4-openssl-dev libssl-dev ca-certificates openssl
  libpng-dev libjpeg-dev libwebp-dev libfreetype-dev
  libx11-dev libxtst-dev libxi-dev libgl-dev libglx-dev libgl1-mesa-dri xvfb xauth
  libimgui-dev libstb-dev fonts-inter fonts-dejavu-core
  ffmpeg sox
  "$@"
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
