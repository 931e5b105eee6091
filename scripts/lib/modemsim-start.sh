# shellcheck shell=bash disable=SC2154,SC2034  # $work is the caller's; sim_pid is for it
# Sourced by the scripts that need a simulated modem. start_modemsim runs the
# given modemsim command line in the background with its standard input on a
# fifo in $work (it runs until descriptor 3 closes), its output in
# $work/sim-out and its errors in $work/sim-err, and waits up to 10 s for its
# "ready" line. Sets sim_pid; on failure prints why and returns 1.
start_modemsim() {
  mkfifo "$work/sim-in"
  "$@" <"$work/sim-in" >"$work/sim-out" 2>"$work/sim-err" &
  sim_pid=$!
  exec 3>"$work/sim-in"
  for _ in $(seq 100); do
    grep -q '^ready$' "$work/sim-out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "modemsim did not start" >&2
  cat "$work/sim-err" >&2
  return 1
}

# The value modemsim printed for a port, e.g. sim_port COM1.
sim_port() { grep "^MODEMPROBE_$1=" "$work/sim-out" | cut -d= -f2-; }
