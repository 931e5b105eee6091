#!/usr/bin/env bash
# The bash completion offers what the programs themselves list: options from
# --help, actions from --list-actions, ports from --list-ports, modems from
# modemsim --personalities.
#   completion_test.sh COMPLETION_SCRIPT DIR_WITH_THE_PROGRAMS...
set -uo pipefail
script=$1
shift
for dir in "$@"; do PATH=$dir:$PATH; done
export PATH
# No port of this machine, no saved choice of the user's, no display.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work HOME=$work
for n in $(seq 1 12); do export "MODEMPROBE_COM$n=$work/no-such-device"; done
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# shellcheck source=/dev/null
source "$script"
failures=0

# complete WORD... : completes the last word as bash would, COMPREPLY one a line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # bash hands over the word without its opening quote.
  cur=${cur#[\"\']}
  COMPREPLY=()
  _modemprobe "${COMP_WORDS[0]}" "$cur" "$prev"
  printf '%s\n' "${COMPREPLY[@]}"
}

# expect WANTED WORD... : WANTED is among the completions of the last word.
expect() {
  local wanted=$1
  shift
  local got
  got=$(complete_words "$@")
  if ! grep -qxF -- "$wanted" <<<"$got"; then
    echo "FAIL: '$*' does not offer '$wanted'; it offers:" >&2
    echo "$got" >&2
    failures=$((failures + 1))
  fi
}
# refuse UNWANTED WORD...
refuse() {
  local unwanted=$1
  shift
  if complete_words "$@" | grep -qxF -- "$unwanted"; then
    echo "FAIL: '$*' offers '$unwanted'" >&2
    failures=$((failures + 1))
  fi
}

expect --report lineprobe --rep
expect --list-actions lineprobe --li
expect --batch callprobe --ba
expect Detect/19200 lineprobe --batch Det
expect 'Rover\ Test' lineprobe --batch Rov
expect 'Rover Test' lineprobe --batch '"Rov'
expect Dial callprobe --batch --phone 5550100 Di
refuse Detect/19200 lineprobe Det
refuse --report lineprobe --batch --report --rep
expect COM10 answerprobe --clear-port COM
expect COM2= lineprobe --save-port CO
expect rfc2217:// lineprobe --save-port COM1 = rf
expect standard modemsim COM1 = stan
expect COM3= modemsim COM
expect --personalities modemsim --pers
expect --from-trace modemprobe-timeline --from

if ((failures)); then
  echo "$failures completion check(s) failed" >&2
  exit 1
fi
echo "completion: all checks passed"
