#!/usr/bin/env bash
# CPU time of the process while a three-row panel stays open and untouched
# (30 s), against the same process once the panel is closed (30 s). Nothing
# should redraw just to advance the uptime, so both should be near zero.
set -euo pipefail
cd "$(dirname "$0")/../.."
runner=${1:-build/dev/tests/ui/panel/panel_qml_tests}
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
log=$(mktemp)
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$runner" -input bench/ui/PanelIdle.qml >"$log" 2>&1 &
for _ in $(seq 100); do
  pid=$(pgrep -n -f "^$runner -input bench/ui/PanelIdle.qml" || true)
  [[ -n "$pid" ]] && grep -q OPEN "$log" && break
  sleep 0.2
done
tick=$(getconf CLK_TCK)
sleep 4; a=$(cpu "$pid"); sleep 30; b=$(cpu "$pid")
while ! grep -q CLOSED "$log"; do sleep 0.2; done
sleep 2; c=$(cpu "$pid"); sleep 30; d=$(cpu "$pid")
wait || true
rm -f "$log"
echo "open for 30 s: $(( (b - a) * 1000 / tick )) ms of CPU; closed for 30 s: $(( (d - c) * 1000 / tick )) ms of CPU"
