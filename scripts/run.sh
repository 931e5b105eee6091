#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: build, start a simulated standard
# modem on COM1 (or use the modem MODEMPROBE_COM1 names), and run the Modem
# Tester's detection and Saving Settings test against it, printing the log.
# The report is written to modemprobe-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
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

if [ -z "${MODEMPROBE_COM1:-}" ]; then
  mkfifo "$work/sim-in"
  "$bin/sim/modemsim" COM1=standard <"$work/sim-in" >"$work/sim-out" &
  sim_pid=$!
  exec 3>"$work/sim-in"  # modemsim runs until this closes
  for _ in $(seq 100); do
    grep -q '^ready$' "$work/sim-out" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '^ready$' "$work/sim-out" || { echo "modemsim did not start" >&2; exit 1; }
  export "$(grep '^MODEMPROBE_COM1=' "$work/sim-out")"
  echo "Simulated modem on COM1: $MODEMPROBE_COM1"
fi

"$bin/src/lineprobe/lineprobe" --batch --report modemprobe-report.txt "Detect/19200" "Saving Settings Test"
echo "Report written to modemprobe-report.txt"
