#!/usr/bin/env bash
# A private Wine prefix for the Windows tests: made once (the first start of
# Wine takes a while), with the machine's serial ports hidden from it. Wine
# maps the machine's /dev/ttyS* to COM ports by itself, and /dev/ttyS0 is the
# console on the build machines. Here COM1 to COM32 are switched off except
# COM9, which leads to a link (PREFIX/com9-device) that a test points at a
# pseudo-terminal of its own; Wine then parks the machine's ports at COM33
# and up, which no program here opens (they know COM1 to COM12).
# Usage: wine-prefix.sh PREFIX
set -euo pipefail
prefix=$(realpath -m "$1")
wine=${MP_WINE64:-/usr/lib/wine/wine64}
export WINEPREFIX=$prefix WINEDEBUG=-all
stamp=$prefix/.modemprobe-ready
[ -f "$stamp" ] && exit 0
# Wine's first start in a new prefix now and then fails on a busy machine:
# the prefix is then made again from nothing, once.
make_prefix() {
  mkdir -p "$prefix"
  "$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; return 1; }
  for n in $(seq 1 32); do
    value=""
    [ "$n" = 9 ] && value="$prefix/com9-device"
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$value" /f >/dev/null 2>&1 ||
      { echo "setting COM$n failed" >&2; return 1; }
  done
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -f "$prefix"/dosdevices/com[0-9]*
  # A new start re-creates the port links from the settings above.
  "$wine" cmd /c exit >/dev/null 2>&1 || { echo "the first program failed" >&2; return 1; }
  for n in $(seq 1 32); do
    link=$prefix/dosdevices/com$n
    if [ -L "$link" ] && [ "$n" != 9 ]; then
      echo "COM$n is still mapped to $(readlink "$link")" >&2
      return 1
    fi
  done
}
if ! make_prefix; then
  echo "wine-prefix.sh: making $prefix failed; making it again" >&2
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
  make_prefix || { echo "wine-prefix.sh: $prefix could not be made" >&2; exit 1; }
fi
touch "$stamp"
