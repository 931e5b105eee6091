#!/usr/bin/env bash
# Builds the Debian package from the release configuration (with Debian's
# hardening flags), checks it with lintian, desktop-file-validate and
# appstreamcli, installs it with dpkg, checks the manual pages and the bash
# completion, runs the installed Modem Tester's detection against the
# installed simulator, and removes the package again. Wants root (or sudo)
# for dpkg.
#
#   bash scripts/package-test.sh
#
# PACKAGE_BUILD_DIR chooses the build folder (default build/package: the
# release preset without tests and benchmarks, so cpack builds only what it
# packages).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/modemsim-start.sh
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
# Debian's compiler and linker flags (fortify, stack protector, read-only
# relocations, immediate binding), as a Debian build would use them; without
# -g, since the package's binaries are stripped. Warnings are not errors
# here, as in any Debian build: the other builds keep -Werror, and a warning
# that only these flags bring must not cost the package.
buildflags() {
  local flags
  flags=" $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1") "
  echo "${flags// -g / }"
}
cmake --preset release -B "$build" -DMP_BUILD_TESTS=OFF -DMP_BUILD_BENCHMARKS=OFF -DMP_WERROR=OFF \
  "-DCMAKE_CXX_FLAGS=$(buildflags CPPFLAGS) $(buildflags CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(buildflags LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/modemprobe_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/modemprobe_*.deb)
echo "Built $deb"
dpkg-deb -f "$deb" Package Version Depends
# The extended description arrives as written, every mark kept.
if [ "$(dpkg-deb -f "$deb" Description | tail -n +2 | sed 's/^ //')" != "$(cat packaging/debian/description)" ]; then
  echo "package-test: the package's description differs from packaging/debian/description" >&2
  exit 1
fi

# What the package must hold, whatever else it has.
contents=$(dpkg-deb -c "$deb")
wanted=(./usr/share/doc/modemprobe/copyright ./usr/share/doc/modemprobe/changelog.gz)
for program in lineprobe answerprobe callprobe linkprobe modemsim modemprobe-timeline; do
  wanted+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz"
    "./usr/share/bash-completion/completions/$program")
done
for program in lineprobe answerprobe callprobe linkprobe; do
  wanted+=("./usr/share/applications/$program.desktop"
    "./usr/share/icons/hicolor/scalable/apps/$program.svg"
    "./usr/share/metainfo/org.modemprobe.$program.metainfo.xml")
done
for path in "${wanted[@]}"; do
  grep -q " $path\$" <<<"$contents" || { echo "package-test: $path is not in $deb" >&2; exit 1; }
done

# The linters. lintian: no error and no warning. (Its notes stay: it finds
# "misspelt" words in the binaries' bytes, and which it finds depends on how
# the compiler laid the strings out; the log lines keep their spelling.)
# appstreamcli runs with --no-net: the screenshot and home page addresses are
# not fetched, as the build may have no network.
lintian_out=$(lintian --fail-on error,warning --display-level '>=warning' "$deb") || {
  echo "$lintian_out" >&2
  echo "package-test: lintian found errors or warnings" >&2
  exit 1
}
[ -z "$lintian_out" ] || echo "$lintian_out"
echo "lintian: clean"
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate --no-net --pedantic "$unpacked"/usr/share/metainfo/*.metainfo.xml
rm -rf "$unpacked"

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

# The installed manual pages and completion.
man -w lineprobe >/dev/null || { echo "package-test: man lineprobe finds no page" >&2; exit 1; }
bash packaging/tests/manpages_test.sh /usr/share/man/man1 /usr/bin/lineprobe /usr/bin/answerprobe \
  /usr/bin/callprobe /usr/bin/linkprobe /usr/bin/modemsim /usr/bin/modemprobe-timeline
bash packaging/tests/completion_test.sh /usr/share/bash-completion/completions/lineprobe /usr/bin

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
