#!/usr/bin/env bash
# Builds the Debian package from the release configuration, installs it with
# dpkg, runs the installed Modem Tester's detection against the installed
# simulator, and removes the package again. Wants root (or sudo) for dpkg.
#
#   bash scripts/package-test.sh
#
# PACKAGE_BUILD_DIR chooses the build folder (default build/package: the
# release preset without tests and benchmarks, so cpack builds only what it
# packages).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/modemsim-start.sh
build=${PACKAGE_BUILD_DIR:-build/package}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "package-test: dpkg needs root or sudo" >&2
    exit 1
  fi
}

if dpkg-query -W -f='${Status}' modemprobe 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-test: modemprobe is installed already; remove it first (dpkg -r modemprobe)" >&2
  exit 1
fi

bash scripts/deps.sh
cmake --preset release -B "$build" -DMP_BUILD_TESTS=OFF -DMP_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/modemprobe_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/modemprobe_*.deb)
echo "Built $deb"
dpkg-deb -f "$deb" Package Version Depends

# What the package must hold, whatever else it has.
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/lineprobe ./usr/bin/modemsim \
  ./usr/share/applications/lineprobe.desktop \
  ./usr/share/icons/hicolor/scalable/apps/lineprobe.svg; do
  grep -q " $path\$" <<<"$contents" || { echo "package-test: $path is not in $deb" >&2; exit 1; }
done

work=$(mktemp -d)
sim_pid=""
installed=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ -n "$installed" ]; then as_root dpkg -r modemprobe >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

as_root dpkg -i "$deb" >/dev/null
installed=yes
echo "Installed: $(dpkg-query -W -f='${Package} ${Version}' modemprobe)"

start_modemsim /usr/bin/modemsim COM1=standard || { echo "package-test: failed" >&2; exit 1; }
com1="MODEMPROBE_COM1=$(sim_port COM1)"

status=0
env "$com1" timeout 120 /usr/bin/lineprobe --batch "Detect/19200" >"$work/out" 2>"$work/err" || status=$?
cat "$work/out"
if [ "$status" -ne 0 ] || ! grep -q '^Modem detected at 19200$' "$work/out"; then
  echo "package-test: the installed lineprobe failed (exit $status)" >&2
  cat "$work/err" >&2
  exit 1
fi
exec 3>&-

as_root dpkg -r modemprobe >/dev/null
installed=""
if [ -e /usr/bin/lineprobe ]; then
  echo "package-test: /usr/bin/lineprobe is still there after dpkg -r" >&2
  exit 1
fi
echo "package-test: passed"
