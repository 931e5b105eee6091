#!/usr/bin/env bash
# One real-time round of the tests: the end-to-end runs and soaks of a
# preset that is built and whose other tests have passed.
#   realtime-round.sh PRESET JOBS own-network|shared-network
# With own-network the round runs in a network namespace of its own (started
# with `unshare --net`): its loopback is its own, so its iaxmodem runs, which
# listen on IAX's fixed port 4569, go beside its other tests. With
# shared-network they come after those, under a lock that rounds running
# side by side share (build/iaxmodem.lock).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/second-try.sh
preset=$1 jobs=$2 network=$3
if [ "$network" = own-network ]; then
  ip link set lo up
  # One more slot: the iaxmodem runs take turns on their port among themselves.
  second_try time-bound "build/$preset" --preset "$preset" -j "$((jobs + 1))" -L 'e2e|soak'
else
  second_try time-bound "build/$preset" --preset "$preset" -j "$jobs" -L 'e2e|soak' -LE iaxmodem
  exec 8>build/iaxmodem.lock
  flock 8
  second_try time-bound "build/$preset" --preset "$preset" -j 3 -L e2e -L iaxmodem
fi
