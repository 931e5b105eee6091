#!/usr/bin/env bash
# The desktop entries and the AppStream metadata pass their validators, the
# changelog and each metadata file's latest release name this version, and
# the package description is well formed.
#   metadata_test.sh PACKAGING_DIR VERSION
# appstreamcli runs with --no-net: the screenshot and home page addresses
# are not fetched (the build has no network, and a page not yet online would
# fail every build); it still checks everything else.
set -uo pipefail
dir=$1
version=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

desktop-file-validate "$dir"/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$dir"/metainfo/*.metainfo.xml || fail "appstreamcli validate"
for file in "$dir"/metainfo/*.metainfo.xml; do
  latest=$(grep -o '<release version="[^"]*"' "$file" | head -1 | cut -d'"' -f2)
  [ "$latest" = "$version" ] || fail "$(basename "$file"): latest release $latest, not $version"
  program=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)\.desktop<.*|\1|p' "$file")
  [ -f "$dir/$program.desktop" ] || fail "$(basename "$file") launches $program.desktop, which is missing"
done
# The package's extended description: Debian wants its lines under 80
# columns with the leading blank, and it ends a sentence.
description=$dir/debian/description
awk 'length($0) > 78 { exit 1 }' "$description" || fail "debian/description: a line is longer than 78 characters"
[ "$(tail -c 2 "$description")" = "." ] || fail "debian/description does not end with a full stop"
top=$(sed -n '1s/^modemprobe (\([^)]*\)).*/\1/p' "$dir/debian/changelog")
[ "$top" = "$version" ] || fail "debian/changelog: top entry $top, not $version"

if ((failures)); then
  echo "$failures metadata check(s) failed" >&2
  exit 1
fi
echo "metadata: all checks passed"
