# shellcheck shell=bash
# Sourced by the test scripts: the one second try a failed test may get.
# Which tests may have one is said where the tests are registered, not here:
#
#   second_try time-bound BUILD_DIR CTEST_ARGUMENTS...
#     A failed test labelled `timebound` (mp_add_test TIME_BOUND, in
#     tests/*/tests.cmake) gets one.
#   second_try wine BUILD_DIR CTEST_ARGUMENTS...
#     A test that Wine itself ended (cmake/wine-run.py's status 75, which the
#     tests under Wine take as their skip code) gets one.
#
# First the whole selection runs; then every test that needs a second try is
# named and run once more, and must pass. Any other failure fails the run at
# once: a retry there could hide a race.
second_try() {
  local kind=$1 dir=$2
  shift 2
  case $kind in
  time-bound) second_try_time_bound "$dir" "$@" ;;
  wine) second_try_wine "$dir" "$@" ;;
  *)
    echo "second_try: no such kind: $kind" >&2
    return 2
    ;;
  esac
}

second_try_time_bound() {
  local dir=$1 name status=0
  shift
  if ctest "$@" --output-on-failure; then return 0; fi
  local bound
  bound=$(ctest --test-dir "$dir" -N -L timebound | sed -n 's/^ *Test *#[0-9]*: //p')
  while read -r name; do
    if grep -qxF -- "$name" <<<"$bound"; then
      echo "Needed a second try: $name"
    else
      echo "Failed and gets no second try: $name"
      status=1
    fi
  done < <(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log")
  if ((status)); then return 1; fi
  ctest "$@" --rerun-failed --output-on-failure
}

second_try_wine() {
  local dir=$1 name
  shift
  local results=$PWD/$dir/Testing/Temporary/wine-results.xml
  local names=()
  if ! ctest "$@" --output-on-failure --output-junit "$results"; then
    while read -r name; do
      echo "Failed and gets no second try: $name"
    done < <(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log")
    return 1
  fi
  mapfile -t names < <(wine_ended "$results" | cut -f1)
  if ((${#names[@]} == 0)); then return 0; fi
  wine_ended "$results" | sed 's/^/Needed a second try: /; s/\t\(.*\)/ (\1)/'
  # The names as one anchored expression, each taken literally.
  local only
  only=$(printf '%s\n' "${names[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|')
  if ! ctest "$@" -R "^($only)\$" --output-on-failure --output-junit "$results"; then return 1; fi
  mapfile -t names < <(wine_ended "$results" | cut -f1)
  wine_ended "$results" | sed 's/^/Wine ended it again: /; s/\t\(.*\)/ (\1)/'
  ((${#names[@]} == 0))
}

# The tests of a CTest JUnit file that ended with wine-run.py's status 75,
# one a line: the name, and after a tab the line wine-run.py wrote about it.
wine_ended() { # RESULTS_XML
  python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET

for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    skipped = case.find("skipped")
    if skipped is not None and skipped.get("message") == "SKIP_RETURN_CODE=75":
        said = [line for line in (case.findtext("system-out") or "").splitlines()
                if line.startswith("wine-run: ")]
        print(case.get("name") + (f"\t{said[-1]}" if said else ""))
PY
}
