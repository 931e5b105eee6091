#!/usr/bin/env bash
# Everything the tests need on a fresh Debian 12 machine: packages, the debug
# build with every test, then the whole suite again under asan+ubsan and tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

# The real-time runs whose pass rests on a time bound that a busy machine
# (two sanitized rounds on two cores) can miss: only these get a second try,
# and every test that needed one is named. Any other real-time failure, the
# protocol interop and the soaks among them, fails the run at once: a retry
# there could hide a race.
retry_ok='^(DeviceFaultTest\.|ModemsimProgram\.EveryWayToStopIsClean$|SuiteEndToEnd\.|LineprobeEndToEnd\.|RoverEndToEnd\.)'
realtime_round() {
  local preset=$1 name failed
  if ctest --preset "$preset" -j 1 -L 'e2e|soak' --output-on-failure; then return 0; fi
  failed=$(cut -d: -f2- "build/$preset/Testing/Temporary/LastTestsFailed.log")
  while read -r name; do
    if ! [[ $name =~ $retry_ok ]]; then
      echo "Real-time test failed and gets no second try: $name"
      return 1
    fi
    echo "Needed a second try ($preset): $name"
  done <<<"$failed"
  ctest --preset "$preset" -j 1 --rerun-failed --output-on-failure
}

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
# Everything on the virtual clock first; then the few real-time end-to-end
# runs against separate processes, one at a time (a busy machine slows them
# past their bounds).
ctest --preset debug -j "$jobs" -LE 'e2e|soak'
realtime_round debug

# The Windows build, cross-built with MinGW-w64: its tests under Wine in a
# prefix of its own (made once), the programs under Wine against the Linux
# modemsim above, and the zip and the installer.
windows_start=$SECONDS
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target windows_ci
bash scripts/wine-prefix.sh build/windows/wine
bash scripts/wine-prefix.sh build/windows/wine-window
# The platform, class library, serial and modem tests; the program tests pass under Wine
# too but take many minutes there (ctest --preset windows, after building
# everything), so CI leaves them to the Linux rounds.
ctest --preset windows -j "$jobs" -L 'platform|classlib|serial|modem' -LE e2e
ctest --test-dir build/windows -j 1 -L e2e --output-on-failure
bash scripts/package-windows.sh build/windows
echo "Windows build, tests under Wine and packages: $((SECONDS - windows_start)) s"

# The whole suite again under asan+ubsan and under tsan, in the same two
# rounds (the programs started by the real-time runs are sanitized too).
for preset in asan tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" -LE 'e2e|soak'
  realtime_round "$preset"
done

# The parsers that take outside input (RFC 2217 from a server, AT commands in
# the simulator), fuzzed briefly with clang's libFuzzer.
bash scripts/fuzz.sh 20

# The Debian package: builds, installs with dpkg, runs a detection against the
# installed simulator, and is removed again.
bash scripts/package-test.sh
