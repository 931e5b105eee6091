#!/usr/bin/env bash
# Tells a modemsim started by lib/modemsim-start.sh what to do:
#   modemsim-ctl.sh FIFO COMMAND...   e.g.  modemsim-ctl.sh "$work/sim-in" power-cycle COM1
# It writes the command line to modemsim's input FIFO. A power cycle keeps
# the modem off for 2 s; the script returns when it is on again, so a caller
# that waits for it (lineprobe --power-cycle-command) finds the modem back.
set -euo pipefail
fifo=$1
shift
[ -p "$fifo" ] || { echo "modemsim-ctl: $fifo is not modemsim's input FIFO" >&2; exit 1; }
echo "$*" >"$fifo"
if [ "${1:-}" = power-cycle ]; then sleep 2.5; fi
