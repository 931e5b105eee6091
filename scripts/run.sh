#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: build, start a simulated standard
# modem on COM1 (or use the modem MODEMPROBE_COM1 names), and run the Modem
# Tester's detection and Saving Settings test against it, printing the log.
# The report is written to modemprobe-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/modemsim-start.sh
bash scripts/deps.sh
source scripts/lib/ccache-env.sh
cmake --preset release >/dev/null
# Only what this job runs: the Modem Tester and the simulated modem.
cmake --build --preset release -j "$(nproc)" --target lineprobe modemsim
bin=build/release

sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
work=$(mktemp -d)
trap cleanup EXIT

power_cycle=()
if [ -z "${MODEMPROBE_COM1:-}" ]; then
  start_modemsim "$bin/sim/modemsim" COM1=standard || exit 1
  MODEMPROBE_COM1="$(sim_port COM1)"
  export MODEMPROBE_COM1
  echo "Simulated modem on COM1: $MODEMPROBE_COM1"
  # The test's power-cycle request really switches the simulated modem off and on.
  power_cycle=(--power-cycle-command "bash scripts/modemsim-ctl.sh $work/sim-in power-cycle COM1")
fi

"$bin/src/lineprobe/lineprobe" --batch "${power_cycle[@]}" --report modemprobe-report.txt \
  "Detect/19200" "Saving Settings Test"
echo "Report written to modemprobe-report.txt"
