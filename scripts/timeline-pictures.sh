#!/usr/bin/env bash
# The timeline pictures for the README: a Rover test by lineprobe --batch
# against a simulated standard modem and against one that ignores DTR, each
# written as docs/timeline/rover-<modem>.svg and .png, and linkprobe's Rover
# test through its own base, both sides on one axis (link-standard.svg and
# .png). The three runs go in parallel; the longest takes about 5 minutes of
# real time.
#
#   bash scripts/timeline-pictures.sh
#
# TIMELINE_BUILD_DIR: where the programs are built (default build/release;
# built there with the release preset when missing).
#
# The README says what the pictures show; each run checks that its picture
# shows it (the step bands, the CD changes and the labels in them, the "+++"
# written before each "AT H0") and the script fails when it does not.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/modemsim-start.sh
build=${TIMELINE_BUILD_DIR:-build/release}
out=docs/timeline

if [ ! -x "$build/src/lineprobe/lineprobe" ] || [ ! -x "$build/sim/modemsim" ] ||
  [ ! -x "$build/src/timeline/modemprobe-timeline" ] ||
  [ ! -x "$build/src/linkprobe/linkprobe" ]; then
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" -j 2 --target lineprobe linkprobe modemsim modemprobe-timeline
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

# In the picture SVG, the step named STEP: what CD does in it and what the
# modem lane says. Each EXPECT is "cd-rises", "no-cd-rise" or "label:TEXT".
expect() { # SVG STEP EXPECT...
  python3 - "$@" <<'PY'
import sys
import xml.etree.ElementTree as ET

path, step, expected = sys.argv[1], sys.argv[2], sys.argv[3:]
ns = "{http://www.w3.org/2000/svg}"
root = ET.parse(path).getroot()
spans = [(int(g.get("data-start-ms")), int(g.get("data-end-ms")))
         for g in root.iter(ns + "g")
         if g.get("class") == "step" and g.get("data-name") == step]
if not spans:
    sys.exit(f"{path}: no step \"{step}\"")
start, end = min(s for s, _ in spans), max(e for _, e in spans)
rises = [int(c[:-1]) for g in root.iter(ns + "g")
         if g.get("class") == "lane" and g.get("data-lane") == "CD"
         for c in g.get("data-changes", "").split() if c.endswith("+")]
labels = [(int(g.get("data-ms")), "".join(t.itertext()))
          for g in root.iter(ns + "g") if (g.get("class") or "").startswith("label ")
          for t in g.iter(ns + "text")]
rises = [ms for ms in rises if start <= ms <= end]
texts = [text for ms, text in labels if start <= ms <= end]
for e in expected:
    ok = (bool(rises) if e == "cd-rises" else not rises if e == "no-cd-rise"
          else any(t.startswith(e[6:]) for t in texts))
    if not ok:
        sys.exit(f"{path}: in \"{step}\" ({start}-{end} ms) expected {e}; "
                 f"CD rises at {rises}, labels {texts}")
PY
}

# In the picture SVG, the escape "+++" written before each "AT H0".
expect_escapes() { # SVG
  python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET

path = sys.argv[1]
ns = "{http://www.w3.org/2000/svg}"
labels = sorted(((int(g.get("data-ms")), g.get("class"), "".join(t.itertext()))
                 for g in ET.parse(path).getroot().iter(ns + "g")
                 if (g.get("class") or "").startswith("label ")
                 for t in g.iter(ns + "text")), key=lambda l: l[0])
escaped, hang_ups = False, 0
for ms, kind, text in labels:
    if kind == "label written" and text == "+++":
        escaped = True
    elif kind == "label command" and text == "AT H0":
        if not escaped:
            sys.exit(f"{path}: no +++ label before the AT H0 at {ms} ms")
        escaped, hang_ups = False, hang_ups + 1
if hang_ups == 0:
    sys.exit(f"{path}: no AT H0 label")
PY
}

# What the README says of the two pictures.
check() { # PERSONALITY SVG
  expect_escapes "$2" || return 1
  expect "$2" "Dial test" cd-rises label:CONNECT || return 1
  case $1 in
  standard)
    expect "$2" "Dial with DTR low" no-cd-rise label:time-out &&
      expect "$2" "Dial with DTR low and DTR ignored" label:"AT &D0" cd-rises label:CONNECT
    ;;
  ignore-dtr) expect "$2" "Dial with DTR low" cd-rises label:CONNECT ;;
  esac
}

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
  check "$name" "$out/rover-$name.svg" || return 1
  "$build/src/timeline/modemprobe-timeline" --from-svg "$out/rover-$name.svg" \
    -o "$out/rover-$name.png"
  echo "$out/rover-$name.svg $out/rover-$name.png"
}

# The link picture: both sides drawn, every Rover hang-up escaped first, and
# the base's greeting on the base's side.
check_link() { # SVG
  expect_escapes "$1" || return 1
  python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET

path = sys.argv[1]
ns = "{http://www.w3.org/2000/svg}"
sides = {g.get("data-side"): g for g in ET.parse(path).getroot().iter(ns + "g")
         if g.get("class") == "side"}
if set(sides) != {"Rover", "Base"}:
    sys.exit(f"{path}: sides {sorted(sides)}, expected Rover and Base")
greetings = [g for g in sides["Base"].iter(ns + "g") if g.get("class") == "label written"
             and "".join(g.itertext()) == "Welcome"]
if not greetings:
    sys.exit(f"{path}: the base side shows no Welcome written")
PY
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
  check_link "$out/link-standard.svg" || return 1
  "$build/src/timeline/modemprobe-timeline" --from-svg "$out/link-standard.svg" \
    -o "$out/link-standard.png"
  echo "$out/link-standard.svg $out/link-standard.png"
}

run standard &
runs+=($!)
run_link &
runs+=($!)
run ignore-dtr &
runs+=($!)
status=0
for pid in "${runs[@]}"; do wait "$pid" || status=1; done
runs=()
exit $status
