#!/usr/bin/env python3
"""Runs a test under Wine for CTest, and tells Wine's own deaths apart.

Usage: wine-run.py COMMAND [ARGUMENTS...]. COMMAND is Wine itself (the
cross build's emulator: WINE PROGRAM.EXE ...) or a harness that starts Wine
(a Python script, xvfb-run). Standard output and error pass through
unchanged.

A failed test says nothing of our code when Wine itself ended it. Then the
exit status is 75 (EX_TEMPFAIL), which the tests register as their skip
code, and scripts/lib/second-try.sh gives such a test one second try:
- its connection to Wine's own server broke ("wine client error": the
  test's code never ran to its end);
- Wine's process was killed (status 137, SIGKILL: Wine's server gives an
  exiting process one second, which a busy machine can miss, and stdout may
  be lost with it);
- it ended with a failing status before the program wrote anything at all
  (a test program always says "Running main()" first: its code never ran);
- it hung after its program had said PASSED (in Wine's exit), until the
  time limit; or a harness, which names no status of its own, failed after
  its program had said PASSED.

MP_WINE_TIME_LIMIT (seconds) is the test's time limit: this script ends the
test there, so that it can still tell a hang after PASSED from any other
(CTest's own limit is set a little later, as a backstop). Any other failing
status is named on standard error, since a program that dies before it
flushes its output leaves CTest nothing else to show (Wine gives the low
byte of the exit code); a program's own status 75 is turned into 1.
"""
import os
import signal
import subprocess
import sys
import threading

WINE_OWN_FAULT = 75

command = sys.argv[1:]
programs = [a for a in command if a.lower().endswith(".exe")]
program = os.path.basename(programs[0] if programs else command[0])
wine_itself = os.path.basename(command[0]).startswith("wine")
limit = float(os.environ["MP_WINE_TIME_LIMIT"]) if os.environ.get("MP_WINE_TIME_LIMIT") else None

seen = {"client error": False, "passed": False, "output": False}


def relay(source, sink):
    """Copies one stream as it comes, and looks at each line of it."""
    pending = b""
    while True:
        chunk = os.read(source.fileno(), 65536)
        if not chunk:
            break
        seen["output"] = True
        sink.write(chunk)
        sink.flush()
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for line in lines:
            look(line)
    look(pending)


def look(line):
    if b"wine client error" in line:
        seen["client error"] = True
    if line.startswith(b"[  PASSED  ] "):
        seen["passed"] = True


def descendants(pid):
    """The processes started under `pid`, from /proc (as CTest ends a tree)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
relays = [threading.Thread(target=relay, args=(child.stdout, sys.stdout.buffer), daemon=True),
          threading.Thread(target=relay, args=(child.stderr, sys.stderr.buffer), daemon=True)]
for r in relays:
    r.start()
timed_out = False
try:
    status = child.wait(timeout=limit)
except subprocess.TimeoutExpired:
    timed_out = True
    for pid in [child.pid] + descendants(child.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    status = child.wait()
# What is still on its way; a process left behind that holds a stream open
# (Wine's own services, started by a test) does not hold this script up.
for r in relays:
    r.join(timeout=5)
if status < 0:
    status = 128 - status

failed = timed_out or status != 0
reason = None
if not failed:
    pass
elif seen["client error"]:
    reason = "its connection to Wine's server broke"
elif wine_itself and status == 137 and not timed_out:
    reason = "Wine's process was killed"
elif wine_itself and not seen["output"] and not timed_out:
    # A test program's first words ("Running main() ...") never came: Wine
    # ended it before any of its code ran.
    reason = f"it ended with status {status} before the program said anything"
elif seen["passed"] and timed_out:
    reason = f"it was still running {limit:g} s in, after PASSED"
elif seen["passed"] and not wine_itself and status != 0:
    reason = f"it ended with status {status} after PASSED"
if reason:
    sys.stderr.write(f"wine-run: Wine itself ended {program}: {reason}\n")
    sys.exit(WINE_OWN_FAULT)
if timed_out:
    sys.stderr.write(f"wine-run: {program} was still running {limit:g} s in\n")
    sys.exit(1)
if status != 0:
    sys.stderr.write(f"wine-run: {program} ended with status {status}\n")
sys.exit(1 if status == WINE_OWN_FAULT else status)
