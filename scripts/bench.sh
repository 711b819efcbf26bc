#!/usr/bin/env bash
# Sets up, builds an optimised tree and runs every benchmark. Each figure is a
# ratio against the raw tool measured in the same run, or a per-item cost.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBERTHLINE_BUILD_TESTS=OFF -DBERTHLINE_BUILD_APP=ON
cmake --build build/bench -j "$(nproc)"

b=build/bench/bench
echo "== listing parser (5,000 lines)"
"$b/runner/bench_listing_parser" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo "== process runner against bare posix_spawn + waitpid"
"$b/runner/bench_runner_overhead" 500
echo "== in-process scan steps"
"$b/scan/bench_scan_steps" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== store: applying 200-entry scan results"
"$b/store/store_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo "== whole scan against the bare commands (20 servers, 10 repositories)"
python3 bench/scan/scan_vs_tools.py --tool "$b/scan/berthline-scan"
echo "== naming the framework: scans with the detection on against off (20 servers)"
python3 bench/scan/framework_cost.py --tool "$b/scan/berthline-scan"
echo "== a server that restarts in a loop while scans run"
python3 bench/scan/restart_churn.py --tool "$b/scan/berthline-scan" --scans 60
echo "== scan sources side by side: native, lsof, ss -ltnpH (20 and 200 servers, 2,000 connections)"
python3 bench/scan/native_vs_lsof.py --tool "$b/scan/berthline-scan"
echo "== one branch read from the repository's files against one git rev-parse run"
"$b/scan/bench_branch_read"
echo "== the app in a real tray (20 servers): processor time, processes started over 10"
echo "   minutes and a git switch at the defaults, then at 2 s polling and with lsof"
python3 bench/scan/app_cpu.py --app build/bench/src/app/berthline --seconds 600 \
  --fast-seconds 120 --lsof-seconds 120
echo "== berthline list as a whole process against ss -ltnpH (20 servers)"
python3 bench/cli/list_vs_ss.py --app build/bench/src/app/berthline
echo "== the app in a real tray with 20 servers: launch, memory, panel frames, idle CPU"
cmake -S . -B build/bench-app -G Ninja -DCMAKE_BUILD_TYPE=Release -DBERTHLINE_BUILD_TESTS=OFF
cmake --build build/bench-app --target berthline bench_minimal_quick_window berthline-scan \
  -j "$(nproc)"
python3 bench/app/tray_footprint.py --app build/bench-app/src/app/berthline \
  --minimal build/bench-app/bench/app/bench_minimal_quick_window \
  --scan-tool build/bench-app/bench/scan/berthline-scan
echo "== the panel's openings with 1,000 rows against 20, in the same tray"
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
  # A network namespace of its own: only its own listeners are listed.
  unshare -n sh -c 'ip link set lo up && python3 bench/app/panel_long_list.py \
    --app build/bench-app/src/app/berthline'
else
  python3 bench/app/panel_long_list.py --app build/bench-app/src/app/berthline
fi
echo "== the panel on sway's layer shell against XWayland's, at scales 1 and 2"
if command -v sway >/dev/null && command -v Xwayland >/dev/null && command -v grim >/dev/null; then
  python3 bench/app/wayland_footprint.py --app build/bench-app/src/app/berthline \
    --minimal build/bench-app/bench/app/bench_minimal_quick_window
else
  echo "(no sway, Xwayland or grim: skipped)"
fi
