#!/usr/bin/env bash
# Everything the tests need on a fresh Debian 12 machine: packages, the debug
# build with every test, then the whole suite again under asan+ubsan and tsan.
# Every preset the docs tell a person to build is built whole here (debug,
# release, windows), so a target that only those build cannot break unseen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
source scripts/lib/ccache-env.sh
step_start=$SECONDS
step() { echo "== $1: $((SECONDS - step_start)) s"; step_start=$SECONDS; }

source scripts/lib/second-try.sh

# The real-time runs mostly sleep. On a small machine the rounds run one
# after another, three tests at a time; where there are cores to spare
# (eight or more) the three rounds run side by side, six tests at a time
# each. The iaxmodem runs listen on IAX's fixed port 4569 (nothing else
# listens on a fixed port): where a round may have a network namespace of
# its own (as root), each round has its own loopback and its iaxmodem runs
# go beside its other tests; elsewhere they come after them, under a lock
# across rounds. Each round's output is printed when it is waited for.
own_network=""
if ((jobs >= 8)); then
  realtime_jobs=6 round_lock=""
  if unshare --net sh -c 'ip link set lo up' 2>/dev/null; then own_network=yes; fi
else
  realtime_jobs=3 round_lock=build/realtime.lock
fi
realtime_pids=()
realtime_presets=()
wine_up=""
cleanup() {
  if ((${#realtime_pids[@]})); then kill "${realtime_pids[@]}" 2>/dev/null || true; fi
  if [ -n "$wine_up" ]; then stop_wine_server; fi
}
trap cleanup EXIT
start_realtime_round() {
  local round=(bash scripts/realtime-round.sh "$1" "$realtime_jobs" shared-network)
  if [ -n "$own_network" ]; then
    round=(unshare --net bash scripts/realtime-round.sh "$1" "$realtime_jobs" own-network)
  fi
  (if [ -n "$round_lock" ]; then flock 9; fi && "${round[@]}") \
    9>"${round_lock:-/dev/null}" >"build/$1/realtime.log" 2>&1 &
  realtime_pids+=($!)
  realtime_presets+=("$1")
}
wait_realtime_rounds() {
  local i status=0
  for i in "${!realtime_pids[@]}"; do
    if wait "${realtime_pids[$i]}"; then
      echo "== real-time round ${realtime_presets[$i]}: passed"
      grep -E '^(Needed a second try|[0-9]+% tests passed)' "build/${realtime_presets[$i]}/realtime.log" || true
    else
      echo "== real-time round ${realtime_presets[$i]}: FAILED"
      cat "build/${realtime_presets[$i]}/realtime.log"
      status=1
    fi
  done
  return $status
}

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
step "debug build"
# Everything on the virtual clock first; then the few real-time end-to-end
# runs against separate processes, in the background.
ctest --preset debug -j "$jobs" -LE 'e2e|soak'
step "debug tests"
start_realtime_round debug

# The whole suite again under asan+ubsan and under tsan, in the same two
# rounds (the programs started by the real-time runs are sanitized too).
for preset in asan tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  step "$preset build"
  ctest --preset "$preset" -j "$jobs" -LE 'e2e|soak'
  step "$preset tests"
  start_realtime_round "$preset"
done

# The release build, every target (programs, tests, benchmarks): its tests
# are the debug build's, so they are built, not run.
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
step "release build"

# The Windows build, cross-built with MinGW-w64, every target: its tests
# under Wine in a prefix of its own (made once), the programs under Wine
# against the Linux modemsim above, and the zip and the installer.
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
bash scripts/wine-prefix.sh build/windows/wine
bash scripts/wine-prefix.sh build/windows/wine-window
# Wine's server for the tests' prefix stays up through the step: a server
# ending after one test as the next one starts can drop that test ("wine
# client error"). The window prefix's server ends between its two tests, each
# on a display of its own (the tests wait for it).
# Its first program starts Wine's own services, which then stay as long as
# the server: started here, they hold no test's output open.
wine=${MP_WINE64:-/usr/lib/wine/wine64}
in_test_prefix() { WINEPREFIX=$PWD/build/windows/wine WINEDEBUG=-all "$@"; }
stop_wine_server() { in_test_prefix "$(dirname "$wine")/wineserver" -k 2>/dev/null || true; }
in_test_prefix "$(dirname "$wine")/wineserver" -p
in_test_prefix "$wine" cmd /c exit </dev/null >/dev/null 2>&1
wine_up=yes
# The platform, class library, serial and modem tests; the program tests pass under Wine
# too but take many minutes there (ctest --preset windows, after building
# everything), so CI leaves them to the Linux rounds.
# A test that Wine itself ended gets one second try (cmake/wine-run.py).
second_try wine build/windows --preset windows -j "$jobs" \
  -L 'platform|classlib|serial|modem' -LE e2e
second_try wine build/windows --test-dir build/windows -j 1 -L e2e
stop_wine_server
wine_up=""
bash scripts/package-windows.sh build/windows
step "Windows build, tests under Wine and packages"

# The parsers that take outside input (RFC 2217 from a server, AT commands in
# the simulator), fuzzed briefly with clang's libFuzzer.
bash scripts/fuzz.sh 20
step "fuzzing"

# The Debian package: builds, installs with dpkg, runs a detection against the
# installed simulator, and is removed again.
bash scripts/package-test.sh
step "Debian package"

wait_realtime_rounds
step "waiting for the real-time rounds"
