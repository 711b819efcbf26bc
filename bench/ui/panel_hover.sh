#!/usr/bin/env bash
# Frame timings while the pointer sweeps a 20-row panel, and the frames drawn
# once it stops (there should be none after the springs settle). Runs the
# load in bench/ui/PanelHoverSweep.qml with the QML test runner under Xvfb,
# with the scene graph's render-loop timing log on.
set -euo pipefail
cd "$(dirname "$0")/../.."
runner=${1:-build/dev/tests/ui/panel/panel_qml_tests}
log=$(mktemp)
QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true" \
  QT_MESSAGE_PATTERN="%{time process} %{message}" \
  xvfb-run -a -s "-screen 0 1280x1600x24 -nolisten tcp" \
  "$runner" -input bench/ui/PanelHoverSweep.qml >"$log" 2>&1 || true
python3 - "$log" <<'PY'
import re, sys, statistics
phase = None
marks = {}
late = 0  # frames drawn later than 1 s after the pointer stopped
stopped_at = None
work = {"SWEEP-START": [], "SWEEP-STOP": []}
total = {"SWEEP-START": [], "SWEEP-STOP": []}
for line in open(sys.argv[1], errors="replace"):
    stamp = re.match(r"\s*(\d+\.\d+) ", line)
    m = re.search(r"(SWEEP-START|SWEEP-STOP|IDLE-END) (\d+)", line)
    if m:
        phase = m.group(1); marks[phase] = int(m.group(2))
        if phase == "SWEEP-STOP" and stamp: stopped_at = float(stamp.group(1))
        continue
    m = re.search(r"frame rendered in (\d+)ms, sync=(\d+), render=(\d+), swap=(\d+)", line)
    if m and phase == "SWEEP-STOP" and stamp and stopped_at is not None \
            and float(stamp.group(1)) > stopped_at + 1.0:
        late += 1
    if m and phase in work:
        work[phase].append(int(m.group(2)) + int(m.group(3)))
        total[phase].append(int(m.group(1)))
def q(values, f):
    values = sorted(values); return values[min(len(values) - 1, int(len(values) * f))]
sweep = work["SWEEP-START"]
if not sweep or "IDLE-END" not in marks:
    print("incomplete run"); sys.exit(1)
seconds = (marks["SWEEP-STOP"] - marks["SWEEP-START"]) / 1000
print(f"sweep: {len(sweep)} frames in {seconds:.1f} s ({len(sweep)/seconds:.0f}/s); "
      f"sync+render per frame median {statistics.median(sweep)} ms, 95th {q(sweep, .95)} ms, "
      f"max {max(sweep)} ms; with swap: median {statistics.median(total['SWEEP-START'])} ms, "
      f"95th {q(total['SWEEP-START'], .95)} ms")
print(f"after the pointer stopped ({(marks['IDLE-END'] - marks['SWEEP-STOP'])/1000:.1f} s): "
      f"{len(work['SWEEP-STOP'])} frames, {late} of them later than 1 s after it stopped")
PY
rm -f "$log"
