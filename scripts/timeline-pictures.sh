#!/usr/bin/env bash
# The timeline pictures for the README: a Rover test by lineprobe --batch
# against a simulated standard modem and against one that ignores DTR, each
# written as docs/timeline/rover-<modem>.svg and .png, linkprobe's Rover
# test through its own base, both sides on one axis (link-standard.svg and
# .png), and a Data Link Test on the virtual clock (data-noisy-no-ec.svg and
# .png). The runs go in parallel; the longest takes about 5 minutes of real
# time.
#
#   bash scripts/timeline-pictures.sh
#
# TIMELINE_BUILD_DIR: where the programs are built (default build/release;
# built there with the release preset when missing).
#
# The README says what the pictures show (the step bands, the CD changes and
# the labels in them, the "+++" written before each "AT H0", the link's two
# sides, the data lane). The test cases ReadmePictures, ReadmeLinkPicture and
# ReadmeDataPicture check that the pictures in docs/timeline show it, in CI
# as here: once the pictures are made, this script runs them and fails when
# a picture does not.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/modemsim-start.sh
build=${TIMELINE_BUILD_DIR:-build/release}
out=docs/timeline

if [ ! -x "$build/src/lineprobe/lineprobe" ] || [ ! -x "$build/sim/modemsim" ] ||
  [ ! -x "$build/src/timeline/modemprobe-timeline" ] ||
  [ ! -x "$build/src/linkprobe/linkprobe" ] || [ ! -x "$build/tests/timeline_svg_test" ]; then
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" -j 2 --target lineprobe linkprobe modemsim modemprobe-timeline \
    timeline_svg_test
fi

top=$(mktemp -d)
runs=()
cleanup() {
  for pid in "${runs[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${runs[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$top"
}
trap cleanup EXIT
mkdir -p "$out"

# One run: its own simulator (one exchange each, so the two runs never find
# the test number busy), the batch run writing the SVG, the PNG drawn from it.
run() { # PERSONALITY
  local name=$1
  work=$top/$name
  mkdir -p "$work"
  start_modemsim "$build/sim/modemsim" "COM1=$name" || return 1
  MODEMPROBE_COM1=$(sim_port COM1) "$build/src/lineprobe/lineprobe" --batch \
    --phone 1-555-555-0100 --timeline "$out/rover-$name.svg" "Detect/19200" "Rover Test" \
    >"$work/run.log" 2>&1 || {
    echo "timeline-pictures: the run against $name failed" >&2
    cat "$work/run.log" >&2
    return 1
  }
  exec 3>&- # modemsim ends when its input closes
  wait "$sim_pid" || true
  "$build/src/timeline/modemprobe-timeline" --from-svg "$out/rover-$name.svg" \
    -o "$out/rover-$name.png"
  echo "$out/rover-$name.svg $out/rover-$name.png"
}

run_link() {
  work=$top/link
  mkdir -p "$work"
  start_modemsim "$build/sim/modemsim" "COM1=standard@100" "COM2=standard@200" || return 1
  MODEMPROBE_COM1=$(sim_port COM1) MODEMPROBE_COM2=$(sim_port COM2) \
    "$build/src/linkprobe/linkprobe" --batch --phone 200 --timeline "$out/link-standard.svg" \
    "Rover Test" >"$work/run.log" 2>&1 || {
    echo "timeline-pictures: the link run failed" >&2
    cat "$work/run.log" >&2
    return 1
  }
  exec 3>&-
  wait "$sim_pid" || true
  "$build/src/timeline/modemprobe-timeline" --from-svg "$out/link-standard.svg" \
    -o "$out/link-standard.png"
  echo "$out/link-standard.svg $out/link-standard.png"
}

# The Data Link Test's picture comes from a run on the virtual clock: the
# test case that checks the data lane (half a minute on a noisy line without
# error correction) writes it to its temporary folder.
run_data() {
  work=$top/data
  mkdir -p "$work"
  TEST_TMPDIR=$work/ "$build/tests/timeline_svg_test" \
    --gtest_filter='Lines/DataLanePicture.*/line_noisy_no_ec' >"$work/run.log" 2>&1 || {
    echo "timeline-pictures: the data test run failed" >&2
    cat "$work/run.log" >&2
    return 1
  }
  cp "$work/data_lane_test.svg" "$out/data-noisy-no-ec.svg"
  "$build/src/timeline/modemprobe-timeline" --from-svg "$out/data-noisy-no-ec.svg" \
    -o "$out/data-noisy-no-ec.png"
  echo "$out/data-noisy-no-ec.svg $out/data-noisy-no-ec.png"
}

run standard &
runs+=($!)
run_data &
runs+=($!)
run_link &
runs+=($!)
run ignore-dtr &
runs+=($!)
status=0
for pid in "${runs[@]}"; do wait "$pid" || status=1; done
runs=()
if ((status == 0)); then
  "$build/tests/timeline_svg_test" --gtest_filter='*ReadmePictures.*:ReadmeLinkPicture.*:ReadmeDataPicture.*' ||
    status=1
fi
exit $status
