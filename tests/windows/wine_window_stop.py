#!/usr/bin/env python3
"""Stop (Esc) in the Windows window under Wine: the test ends, the window stays.

Usage: wine_window_stop.py WINE PREFIX MODEMSIM LINEPROBE_EXE

Starts a virtual X display, the Linux modemsim with a modem that ignores DTR
on COM1 (over RFC 2217) and lineprobe.exe in its window. Ctrl+T starts the
Rover test (Enter takes the offered number); Esc while its first dial rings
must end the test with the window open and idle, "■ Stopped – during Dial
test" in the title (and no call that may still be up), the log kept on the clipboard as the report, and the call
attempt ended (modemsim's `calls` lists none). A second Rover test is stopped
with Esc once its call is up: dropping DTR does not end the call with this
modem, so only the hang-up after the stop does; the title says the same and
`calls` lists none. Alt+X then ends the program with status 0.
"""
import subprocess
import sys
import time

import modemsim_port
from wine_desktop import Desktop

wine, prefix, modemsim, program = sys.argv[1:]
desktop = None
sim = None
problems = []
try:
    desktop = Desktop("wine_window_stop")
    sim, mapping = modemsim_port.start(modemsim, "ignore-dtr")
    env = modemsim_port.environment(mapping, WINEPREFIX=prefix, WINEDEBUG="-all")
    lineprobe = desktop.start_wine(wine, program, env)
    window = desktop.wait_for("the Modem Tester window",
                              lambda: desktop.window_named("Modem Tester"), 120)
    base_title = f"Modem Tester \u2013 COM1 ({mapping.split('//', 1)[1]})"
    desktop.wait_for("the idle title", lambda: desktop.title(window) == base_title + " \u2013 Idle",
                     10)

    def clipboard():
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=desktop.env,
                              capture_output=True)
        # Wine hands the text to X with LF line ends.
        return done.stdout.decode(errors="replace") if done.returncode == 0 else ""

    def stop_when(what, call_is):
        """Esc once the call's state passes `call_is`; then waits for the end
        of the run and checks what it left."""
        calls = desktop.wait_for(what, lambda: [s for s in modemsim_port.calls(sim) if call_is(s)],
                                 60, step=0.1)
        desktop.keys(window, "Escape")
        pressed = time.monotonic()
        title = desktop.wait_for(
            "the run to end after Esc",
            lambda: (t := desktop.title(window)) and not t.endswith(("Running", "Stopping\u2026"))
            and t, 30, step=0.05)
        print(f"--- Esc with the call {calls[0]}: the run ended {time.monotonic() - pressed:.1f} s "
              f"later, title {title!r}")
        # The Rover test leaves the port open, and says so.
        expected = (base_title + " \u2013 \u25a0 Stopped \u2013 during Dial test \u2013 port still "
                    "open")
        if title != expected:
            problems.append(f"after Esc with the call {calls[0]}: title {title!r}, expected "
                            f"{expected!r}")
        if lineprobe.poll() is not None or desktop.window_named("Modem Tester") != window:
            raise SystemExit("wine_window_stop: Esc closed the window")
        left = modemsim_port.calls(sim)
        if left:
            problems.append(f"after Esc with the call {calls[0]}: modemsim still has calls {left}")
        report = clipboard()
        print("--- report on the clipboard\n" + report)
        if "Dial test, 1-555-555-0100\n" not in report or "Dial test passed" in report:
            problems.append(f"after Esc with the call {calls[0]}: the clipboard holds {report!r}")
        return report

    # Ctrl+T: the Rover test asks for the number first.
    desktop.keys(window, "ctrl+t")
    box = desktop.wait_for("the Confirm Phone Number box",
                           lambda: desktop.window_named("Confirm Phone Number"), 20)
    time.sleep(0.5)
    desktop.focus(box)
    desktop.xdotool("key", "Return")
    first = stop_when("the first dial to ring", lambda state: state != "connected")
    if not first.startswith("Detecting modem\n"):
        problems.append("the first report does not start with the detection")

    # The number is confirmed now: Ctrl+T dials at once.
    time.sleep(0.5)
    desktop.keys(window, "ctrl+t")
    stop_when("the call to be up", lambda state: state == "connected")

    desktop.keys(window, "alt+x")
    try:
        out, err = lineprobe.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        raise SystemExit("wine_window_stop: the program did not end after Alt+X")
    sys.stdout.write("--- standard error\n" + err.decode(errors="replace"))
    if lineprobe.returncode != 0:
        problems.append(f"exit status {lineprobe.returncode}")
    for problem in problems:
        print("wine_window_stop: " + problem)
    sys.exit(1 if problems else 0)
finally:
    if sim is not None:
        modemsim_port.stop(sim)
    if desktop is not None:
        desktop.close()
