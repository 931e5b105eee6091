#!/usr/bin/env bash
# The Windows packages from the cross build (cmake --preset windows): a zip
# of the five programs with a short README and the licence, and an installer
# made with NSIS that shows the licence before it installs.
# Usage: package-windows.sh [BUILD_DIR]   (default build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
# The version the programs were built with (version.h of that build).
version=$(sed -n 's/^#define MP_VERSION "\(.*\)"$/\1/p' "$build/generated/version.h")
[ -n "$version" ] || { echo "package-windows.sh: no version in $build/generated/version.h" >&2; exit 1; }
name=modemprobe-$version-windows-x64
out=$build/package
files=$out/$name
rm -rf "$out"
mkdir -p "$files"
for program in src/lineprobe/lineprobe src/answerprobe/answerprobe src/callprobe/callprobe src/linkprobe/linkprobe sim/modemsim; do
  x86_64-w64-mingw32-strip -o "$files/$(basename "$program").exe" "$build/$program.exe"
done
# Windows line ends, so that Notepad of any age shows it right.
sed 's/$/\r/' packaging/windows/README.txt >"$files/README.txt"
sed 's/$/\r/' LICENSE >"$files/LICENSE.txt"
(cd "$out" && zip -q -r "$name.zip" "$name")
makensis -V2 -DVERSION="$version" -DSOURCE="$(realpath "$files")" \
  -DOUTFILE="$(realpath "$out")/$name-setup.exe" packaging/windows/modemprobe.nsi
echo "$out/$name.zip"
echo "$out/$name-setup.exe"
