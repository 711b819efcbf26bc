#!/usr/bin/env bash
# Sets up, builds, lints and runs every test: once in an optimised build, and
# once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBERTHLINE_WERROR=ON
cmake --build build/test -j "$jobs"
# Formatting and QML lint, on the QML modules this build made.
scripts/lint.sh build/test
ctest --test-dir build/test --output-on-failure -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBERTHLINE_SANITIZE=ON \
  -DBERTHLINE_WERROR=ON -DBERTHLINE_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
