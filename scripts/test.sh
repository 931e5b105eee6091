#!/usr/bin/env bash
# Everything the tests need on a fresh Debian 12 machine: packages, the debug
# build with every test, then the whole suite again under asan+ubsan and tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
# Everything on the virtual clock first; then the few real-time end-to-end
# runs against separate processes, one at a time (a busy machine slows them
# past their bounds), each with a second try.
ctest --preset debug -j "$jobs" -LE 'e2e|soak'
ctest --preset debug -j 1 -L 'e2e|soak' --repeat until-pass:2

# The whole suite again under asan+ubsan and under tsan, in the same two
# rounds (the programs started by the real-time runs are sanitized too).
for preset in asan tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" -LE 'e2e|soak'
  ctest --preset "$preset" -j 1 -L 'e2e|soak' --repeat until-pass:2
done

# The parsers that take outside input (RFC 2217 from a server, AT commands in
# the simulator), fuzzed briefly with clang's libFuzzer.
bash scripts/fuzz.sh 20

# The Debian package: builds, installs with dpkg, runs a detection against the
# installed simulator, and is removed again.
bash scripts/package-test.sh
