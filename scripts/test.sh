#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test.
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
cmake --build "$build" -j "$jobs"
# The editor's tests draw into a virtual X display and move its pointer with
# XTest, so they get their own display even on a desktop.
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" ctest --test-dir "$build" -j "$jobs" --output-on-failure
fi
ctest --test-dir "$build" -j "$jobs" --output-on-failure
