#!/usr/bin/env bash
# Each program's manual page exists, renders without a warning, has the
# sections the programs' --help does not hold, names every option --help
# names, and names the other pages, not itself, under SEE ALSO.
#   manpages_test.sh MAN_DIR PROGRAM_PATH...
set -uo pipefail
dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work HOME=$work
for n in $(seq 1 12); do export "MODEMPROBE_COM$n=$work/no-such-device"; done
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for program in "$@"; do
  name=$(basename "$program")
  page=$dir/$name.1.gz
  if [ ! -f "$page" ]; then
    fail "$page is missing"
    continue
  fi
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/warnings" | col -b)
  [ -s "$work/warnings" ] && fail "$name.1: $(cat "$work/warnings")"
  sections=("NAME" "SYNOPSIS" "DESCRIPTION" "EXIT STATUS" "FILES" "ENVIRONMENT")
  case $name in lineprobe | answerprobe | callprobe | linkprobe) sections+=("PORT ERRORS") ;; esac
  for section in "${sections[@]}"; do
    grep -qx "$section" <<<"$text" || fail "$name.1 has no section $section"
  done
  grep -qE "^[[:space:]]+$name[[:space:]]+- " <<<"$text" || fail "$name.1: NAME does not start with $name"
  see_also=$(sed -n '/^SEE ALSO$/,/^[A-Z]/p' <<<"$text" | sed 's/\xe2\x80\x90/-/g')
  grep -q "(1)" <<<"$see_also" || fail "$name.1 names no other page under SEE ALSO"
  grep -qE "(^|[ ,])$name\(1\)" <<<"$see_also" && fail "$name.1 names itself under SEE ALSO"
  for option in $("$program" --help | grep -oE -- '(^|[][ |])--?[a-z][a-z0-9-]*' | sed 's/^[][ |]*//' | sort -u); do
    grep -qe "$option" <<<"$text" || fail "$name.1 does not name $option"
  done
done

if ((failures)); then
  echo "$failures manual page check(s) failed" >&2
  exit 1
fi
echo "manual pages: all checks passed"
