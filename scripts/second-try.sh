# Sourced by the test scripts: the one second try a failed test may get.
#
# A failed test gets a second try only when the check named first allows it,
# and every test that needed one is named. Any other failure fails the run at
# once: a retry there could hide a race.
#   second_try CHECK BUILD_DIR CTEST_ARGUMENTS...
second_try() {
  local check=$1 dir=$2 name
  shift 2
  if ctest "$@" --output-on-failure; then return 0; fi
  while read -r name; do
    if ! "$check" "$dir" "$name"; then
      echo "Failed and gets no second try: $name"
      return 1
    fi
    echo "Needed a second try: $name"
  done < <(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log")
  ctest "$@" --rerun-failed --output-on-failure
}

# The real-time runs whose pass rests on a time bound that a busy machine
# (a sanitized round beside the next preset's build, on two cores) can miss;
# the protocol interop and the soaks are not among them.
retry_ok='^(DeviceFaultTest\.|ModemsimProgram\.(EveryWayToStopIsClean|StopsAtOnceWhileAClientFloods)$|SuiteEndToEnd\.|LineprobeEndToEnd\.|RoverEndToEnd\.)'
time_bound() { [[ $2 =~ $retry_ok ]]; }
