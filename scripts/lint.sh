#!/usr/bin/env bash
# Lints everything: every tracked C++ file against .clang-format (check mode,
# nothing is changed; scripts/format.sh formats), and every QML module with
# qmllint. qmllint reads our modules' qmldir and type information from a
# build, where each module's folder ends in its URI (build/<dir>/qml/Berthline/
# Panel, ...), so the build named by the first argument is used, or
# build/lint is configured and its QML modules built.
#
# A qmllint finding fails the lint unless scripts/qmllint-known.txt lists it
# (by file and message, without line numbers): there stand the findings of
# Debian's qmllint 6.4 that misread Qt's own types, each with the reason.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "clang-format: every tracked C++ file"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror

build=${1:-build/lint}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBERTHLINE_BUILD_TESTS=OFF \
    -DBERTHLINE_BUILD_BENCH=OFF >/dev/null
fi
# The modules' qmldir and qmltypes files, and the C++ types' metatypes.
cmake --build "$build" --target berthline_platform berthline_onboarding berthline_panel \
  berthline_shell >/dev/null

root=$PWD
build_dir=$(cd "$build" && pwd)
qmllint=/usr/lib/qt6/bin/qmllint
qt_qml=$(qtpaths6 --query QT_INSTALL_QML 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/qml)
findings=$(mktemp)
trap 'rm -f "$findings"' EXIT

# Every QML module: its folder in the sources, and where the build put its
# resource lists.
for module in src/ui/onboarding src/ui/panel src/app; do
  echo "qmllint: $module"
  resources=()
  for qrc in "$build_dir/$module"/.rcc/*.qrc; do
    resources+=(--resource "$qrc")
  done
  mapfile -t files < <(git ls-files -- "$module/*.qml")
  # qmllint exits non-zero on any warning; the findings are judged below.
  (cd "$module" && "$qmllint" --bare -I "$build_dir/qml" -I "$qt_qml" "${resources[@]}" \
     "${files[@]/#/$root/}" 2>&1 || true) | grep '^Warning: ' >>"$findings" || true
done

# A finding as the known list writes it: the file from src/ on, no line or
# column.
unknown=$(sed -E "s#^Warning: $PWD/##; s#^Warning: ##; s#^(src/[^:]+):[0-9]+:[0-9]+:#\1:#" "$findings" |
  grep -v -x -F -f <(grep -v '^#' scripts/qmllint-known.txt | grep -v '^$') || true)
if [[ -n "$unknown" ]]; then
  echo "qmllint found:" >&2
  echo "$unknown" >&2
  exit 1
fi
echo "lint: clean"
