#!/bin/sh
# Runs a Windows program under Wine for CTest. A program that dies before it
# flushes its output leaves CTest nothing to show, so a failing status is
# named on standard error (Wine gives the low byte of the exit code).
#   wine-run.sh WINE PROGRAM [ARGUMENTS...]
"$@"
status=$?
if [ "$status" -ne 0 ]; then
  echo "wine-run: $(basename "$2") ended with status $status" >&2
fi
exit "$status"
