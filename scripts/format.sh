#!/usr/bin/env bash
# Formats every C++ source of the project in place (clang-format, .clang-format at the root).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format -i
