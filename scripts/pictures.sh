#!/usr/bin/env bash
# Renders the panel in each state (empty, scanning, error, three servers with
# one row under the pointer, the keyboard's focus on a row, a typed filter,
# the version popover, the popover with two hidden servers, a row's
# right-click menu), in a light and a dark palette, to
# docs/panel-<state>-<palette>.png. Uses the real panel QML on a
# scripted store, under its own Xvfb server, at twice the normal scale.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
build=build/dev
if [[ ! -f "$build/build.ninja" ]]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}"
fi
cmake --build "$build" -j2 --target panel_pictures

QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 LC_ALL=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$build/tests/ui/panel_pictures" docs
