#!/usr/bin/env bash
# Every example action of the documents and the manual pages is one the
# program it is given to has: each "PROGRAM --batch ... ACTION..." line of
# the Markdown files and of the rendered pages, and the actions a page's
# usage text names "such as", run through that program's --list-actions.
#   example_actions_test.sh MAN_DIR PROGRAM_PATH... -- MARKDOWN_FILE...
set -uo pipefail
dir=$1
shift
programs=()
while (($#)) && [ "$1" != "--" ]; do
  programs+=("$1")
  shift
done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work HOME=$work
for n in $(seq 1 12); do export "MODEMPROBE_COM$n=$work/no-such-device"; done
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
failures=0
checked=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

names=()
for program in "${programs[@]}"; do
  name=$(basename "$program")
  names+=("$name")
  "$program" --list-actions >"$work/$name.actions" || fail "$name --list-actions failed"
  # The options that take a value, from the usage text ("  --phone NUMBER").
  "$program" --help | grep -oE '^  --[a-z-]+ [A-Z]+' | awk '{print $1}' >"$work/$name.valued"
done
pattern="($(IFS='|'; echo "${names[*]}"))(\.exe)? --batch"

# check WHERE NAME ACTION: ACTION must be one of NAME's.
check() {
  checked=$((checked + 1))
  grep -qxF -- "$3" "$work/$2.actions" || fail "$1: $2 has no action \"$3\""
}

# check_line WHERE LINE: every action of each command line in LINE.
check_line() {
  local where=$1 line=$2 command name words word skip
  while IFS= read -r command; do
    name=${command%% *}
    name=${name%.exe}
    # A shell comment after the command is no part of it.
    command=${command%%#*}
    mapfile -t words < <(xargs -n 1 printf '%s\n' <<<"$command" 2>/dev/null) ||
      fail "$where: cannot split: $command"
    skip=1 # the program's name
    for word in "${words[@]}"; do
      if ((skip)); then
        skip=0
      elif [[ $word == -* ]]; then
        [[ $word != *=* ]] && grep -qxF -- "$word" "$work/$name.valued" && skip=1
      elif [[ $word == \[* || $word == *\] || $word == ACTION... ]]; then
        : # the synopsis's placeholders
      else
        check "$where" "$name" "$word"
      fi
    done
  done < <(grep -oE "$pattern[^\`]*" <<<"$line")
}

for file in "$@"; do
  while IFS= read -r line; do
    check_line "$(basename "$file"):${line%%:*}" "${line#*:}"
  done < <(grep -nE "$pattern" "$file")
done

for name in "${names[@]}"; do
  page=$dir/$name.1.gz
  [ -f "$page" ] || {
    fail "$page is missing"
    continue
  }
  before=$checked
  # Wide enough that no paragraph wraps; groff's hyphens back to ASCII.
  LC_ALL=C.UTF-8 MANWIDTH=2000 man -l "$page" 2>/dev/null | col -b | sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g' >"$work/$name.page"
  while IFS= read -r line; do
    check_line "$name.1" "$line"
  done < <(grep -E "$pattern" "$work/$name.page")
  while IFS= read -r action; do
    check "$name.1" "$name" "$action"
  done < <(grep -oE '\(such as [^)]*\)' "$work/$name.page" | grep -oE '"[^"]+"' | tr -d '"')
  ((checked > before)) || fail "$name.1 shows no example action"
done

((checked > 0)) || fail "no example action found"
if ((failures)); then
  echo "$failures example action check(s) failed" >&2
  exit 1
fi
echo "example actions: all $checked valid"
