#!/usr/bin/env bash
# Everything the tests need on a fresh Debian 12 machine: packages, the debug
# build with every test, then the threaded parts again under asan+ubsan and tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
# Everything on the virtual clock first; then the few real-time end-to-end
# runs against separate processes, one at a time (a busy machine slows them
# past their bounds), each with a second try.
ctest --preset debug -j "$jobs" -LE e2e
ctest --preset debug -j 1 -L e2e --repeat until-pass:2

# The serial component, the platform and the command exchange run threads
# against each other: run them under both sanitizers as well.
sanitized='serial|exchange|platform'
for preset in asan tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" -L "$sanitized"
done

# The parsers that take outside input (RFC 2217 from a server, AT commands in
# the simulator), fuzzed briefly with clang's libFuzzer.
bash scripts/fuzz.sh 20

# The Debian package: builds, installs with dpkg, runs a detection against the
# installed simulator, and is removed again.
bash scripts/package-test.sh
