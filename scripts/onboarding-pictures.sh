#!/usr/bin/env bash
# Renders the onboarding's end state in a light and a dark palette, at twice
# the normal scale, to docs/onboarding-light.png and docs/onboarding-dark.png,
# under Xvfb so that Qt Quick draws with Mesa. Extra arguments are times in milliseconds: frames
# of a first showing at those times go to build/pictures/.
#
#   scripts/onboarding-pictures.sh [milliseconds ...]
#
# BERTHLINE_BUILD_DIR picks the build folder (default build/dev).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BERTHLINE_BUILD_DIR:-build/dev}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$build" --target onboarding_pictures

out=docs
if (($#)); then
  out=build/pictures
fi
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$build/tests/ui/onboarding/onboarding_pictures" "$out" "$@"
