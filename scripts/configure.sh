#!/usr/bin/env bash
# Configures the build folder $1 (default build) as scripts/play.sh and
# scripts/test.sh build it: Ninja, Release, and ccache where it is installed.
# ccache takes the checkout as its base folder, so another clone of the same
# sources (tests/scripts/readme-installs.sh makes one) reuses what this one
# compiled.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=
if command -v ccache >/dev/null 2>&1; then
  launcher="env;CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD};ccache"
fi
# Set either way, so a build that once had ccache does not keep asking for it.
exec cmake -S . -B "${1:-build}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
