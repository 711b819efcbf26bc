#!/usr/bin/env bash
# Sets up, builds and starts Berthline.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBERTHLINE_BUILD_TESTS=OFF -DBERTHLINE_BUILD_BENCH=OFF
cmake --build build/release --target berthline
exec build/release/src/app/berthline "$@"
