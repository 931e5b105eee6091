#!/usr/bin/env bash
# Screenshots of the windows for the README: starts a virtual X display with a
# small window manager, simulated modems, and each program with its window;
# drives each from the keyboard as a person would and saves PNGs in
# docs/screenshots/. Installs Xvfb, xdotool, ImageMagick and Openbox when
# missing (root or sudo).
#
#   bash scripts/screenshots.sh
#
# SCREENSHOT_BUILD_DIR: where the programs are built (default build/release;
# built there with the release preset when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/modemsim-start.sh
build=${SCREENSHOT_BUILD_DIR:-build/release}
out=docs/screenshots

# ---- Tools ----
missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v xprop >/dev/null || missing+=(x11-utils)
# /usr/bin explicitly: another "import" or "convert" may come first on PATH.
[ -x /usr/bin/import ] || missing+=(imagemagick)
command -v openbox >/dev/null || missing+=(openbox)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -x "$build/src/lineprobe/lineprobe" ] || [ ! -x "$build/sim/modemsim" ]; then
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target lineprobe modemsim
  # The other two programs may not exist in this tree yet.
  for program in answerprobe callprobe; do
    cmake --build "$build" -j "$(nproc)" --target "$program" >/dev/null 2>&1 || true
  done
fi

# ---- Display, window manager, modems ----
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: Xvfb picks a free display itself and reports its number.
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "screenshots: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# COM2 answers the programs' default number, so callprobe's call reaches answerprobe.
start_modemsim "$build/sim/modemsim" COM1=standard COM2=standard@15555550100 COM3=standard \
  --service 15555550199 || { echo "screenshots: failed" >&2; exit 1; }
pids+=("$sim_pid")

mkdir -p "$out"

# ---- Helpers ----
# Starts a program with its window on the given simulated modem (as its COM1);
# sets `window` to its window id once the window is mapped.
start() {
  local program=$1 com=$2 caption=$3
  MODEMPROBE_COM1=$(sim_port "$com") "$build/src/$program/$program" >"$work/$program.log" 2>&1 &
  pids+=($!)
  window=$(wait_window "$caption" 10)
  [ -n "$window" ] || { echo "screenshots: no $caption window" >&2; cat "$work/$program.log" >&2; exit 1; }
}

# A new window has no keyboard focus by itself.
focus() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$1"
  sleep 0.3
}

keys() { xdotool key --clearmodifiers "$@"; }

# Waits up to $2 seconds for a window titled $1 (the title may go on with the
# port and the state after the caption); prints its id.
wait_window() {
  local window=""
  for _ in $(seq $(($2 * 10))); do
    window=$(xdotool search --onlyvisible --name "^$1( .*)?\$" 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
  echo "$window"
}

# Saves the window with its frame as it is on the screen, boxes above it included.
shoot() {
  local window=$1 file=$2 x y w h extents l r t b
  # xwininfo: the client area's absolute position; the frame comes from the window manager.
  x=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
  w=$(xwininfo -id "$window" | sed -n 's/^ *Width: *//p')
  h=$(xwininfo -id "$window" | sed -n 's/^ *Height: *//p')
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
  IFS=, read -r l r t b <<<"${extents:-0,0,0,0}"
  /usr/bin/import -window root -crop "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))" +repage "$file"
  echo "Saved $file"
}

# ---- The Modem Tester: detection at 19200, then the Saving Settings Test ----
start lineprobe COM1 "Modem Tester"
lineprobe=$window
focus "$lineprobe"
keys alt+d # the Detect menu by its mnemonic
sleep 0.5
shoot "$lineprobe" "$out/lineprobe-detect-menu.png"
keys Down Return # 19200
sleep 3
focus "$lineprobe"
keys alt+s # Saving Settings Test
box=$(wait_window "Action Required" 120)
if [ -n "$box" ]; then
  sleep 0.5
  shoot "$lineprobe" "$out/lineprobe-power-cycle.png"
  echo "power-cycle COM1" >&3
  sleep 3
  focus "$box"
  keys Return
fi
sleep "${SCREENSHOT_TEST_WAIT:-20}"
shoot "$lineprobe" "$out/lineprobe.png"
focus "$lineprobe"
keys alt+x # Exit

# ---- The Modem Answer waits for a call; the Modem Dial calls it ----
if [ -x "$build/src/answerprobe/answerprobe" ]; then
  start answerprobe COM2 "Modem Answer"
  answerprobe=$window
  xdotool windowmove "$answerprobe" 40 420
  focus "$answerprobe"
  keys alt+w # Wait For Connection
  sleep 0.5
  keys Return # Normaly
  sleep 3
fi
if [ -x "$build/src/callprobe/callprobe" ]; then
  start callprobe COM3 "Modem Dial"
  callprobe=$window
  xdotool windowmove "$callprobe" 40 40
  focus "$callprobe"
  keys alt+i # Dial
fi
# The call takes its time: rings, the answer, the carrier, "Welcome".
sleep "${SCREENSHOT_CALL_WAIT:-35}"
if [ -n "${answerprobe:-}" ]; then shoot "$answerprobe" "$out/answerprobe.png"; fi
if [ -n "${callprobe:-}" ]; then
  sleep 10
  shoot "$callprobe" "$out/callprobe.png"
fi
