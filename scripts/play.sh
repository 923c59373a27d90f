#!/usr/bin/env bash
# Installs what the build needs, builds, and plays a short Pravolt performance
# through the bundled CLAP host into pravolt-demo.wav.
set -euo pipefail
# A relative toolkit prefix and weights package (scripts/install-deps.sh) are
# the caller's folder's.
[[ -z ${QUELVOR_IMGUI_PREFIX:-} || $QUELVOR_IMGUI_PREFIX == /* ]] || export QUELVOR_IMGUI_PREFIX=$PWD/$QUELVOR_IMGUI_PREFIX
[[ -z ${QUELVOR_LURRA_PACKAGE:-} || $QUELVOR_LURRA_PACKAGE == /* ]] || export QUELVOR_LURRA_PACKAGE=$PWD/$QUELVOR_LURRA_PACKAGE
cd "$(dirname "$0")/.."
jobs=$(bash scripts/jobs.sh --all)  # JOBS=N bounds the compiles and tests run at once
bash scripts/install-deps.sh
build=${QUELVOR_BUILD_DIR:-build}
bash scripts/configure.sh "$build"
cmake --build "$build" -j "$jobs" --target quelvor-host pravolt_clap
"$build/bin/quelvor-host" render "$build/plugins/Pravolt.clap" --notes demo/pravolt-demo.notes \
  --out pravolt-demo.wav --rate 48000 --block 256 --tempo 120
echo "wrote pravolt-demo.wav"
