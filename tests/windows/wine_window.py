#!/usr/bin/env python3
"""The Windows window under Wine, driven from the keyboard as a person would.

Usage: wine_window.py WINE PREFIX MODEMSIM LINEPROBE_EXE [--screenshot PNG]

Starts a virtual X display (Xvfb), the Linux modemsim (a standard modem on
COM1, over RFC 2217) and lineprobe.exe in its window. Then, with keys only:
Alt+D and Down, Enter detects the modem at 19200 (the Detect menu by its
mnemonic); F10, Enter, R opens File > Save Report..., a typed name saves the
log. Then, with the modem switched off, Help > About opened from the keyboard
during a detection (F10, Left, Down, Enter: Left skips the window's own menu) must leave that detection
running: it ends while the box is still open. A third detection waits for
an answer that never comes, and Alt+X (the Exit accelerator) pressed in that
wait must end the run within a second (the title leaves Running), without
leaving the menu bar in menu mode, and then the program. The saved report must hold exactly the first detection's log
lines, each ending with CR LF, the title the port, and the program must end with status 0. With --screenshot, the window is saved as a PNG after
the detection (ImageMagick's import; under Openbox when it is installed, so
that the title bar shows).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import modemsim_port
from wine_desktop import Desktop

wine, prefix, modemsim, program, *rest = sys.argv[1:]
screenshot = rest[1] if len(rest) == 2 and rest[0] == "--screenshot" else None


work = tempfile.mkdtemp(prefix="wine-window-")
desktop = None
sim = None
try:
    desktop = Desktop("wine_window", window_manager=bool(screenshot))
    wait_for, xdotool, window_named, focus, keys = (desktop.wait_for, desktop.xdotool,
                                                    desktop.window_named, desktop.focus,
                                                    desktop.keys)
    sim, mapping = modemsim_port.start(modemsim)
    env = modemsim_port.environment(mapping, WINEPREFIX=prefix, WINEDEBUG="-all")
    lineprobe = desktop.start_wine(wine, program, env)
    env = desktop.env

    window = wait_for("the Modem Tester window", lambda: window_named("Modem Tester"), 120)
    address = mapping.split("//", 1)[1]
    expected_title = f"Modem Tester \u2013 COM1 ({address}) \u2013 Idle"
    title = wait_for("the title", lambda: xdotool("getwindowname", window) or None, 10)
    if title != expected_title:
        raise SystemExit(f"wine_window: title {title!r}, expected {expected_title!r}")

    # Detect > 19200 through the menu's mnemonic.
    keys(window, "alt+d")
    time.sleep(0.5)
    keys(window, "Down", "Return")
    # The title says Running for the second or so the detection takes.
    wait_for("the detection to start",
             lambda: xdotool("getwindowname", window).endswith("Running"), 10, step=0.02)
    wait_for("the end of the detection",
             lambda: xdotool("getwindowname", window).endswith("Idle"), 60)
    time.sleep(1)
    if screenshot:
        subprocess.run(["/usr/bin/import", "-frame", "-window", window, screenshot], env=env,
                       check=True)

    # File > Save Report... with F10 and the item's mnemonic; the name typed.
    report = os.path.join(work, "report.txt")
    keys(window, "F10")
    time.sleep(0.5)
    keys(window, "Return")
    time.sleep(0.5)
    keys(window, "r")
    box = wait_for("the Save Report box", lambda: window_named("Save Report"), 20)
    time.sleep(0.5)
    focus(box)
    xdotool("type", "--delay", "20", "Z:" + report.replace("/", "\\"))
    xdotool("key", "Return")
    wait_for("the saved report", lambda: os.path.exists(report), 20)
    time.sleep(0.5)
    with open(report, "rb") as saved:
        text = saved.read().decode("latin-1")

    # Help > About during a detection that waits for an answer that never
    # comes (2.5 s): the detection ends with the box still open.
    sim.stdin.write("power-off COM1\n")
    sim.stdin.flush()
    time.sleep(0.5)
    keys(window, "alt+d")
    time.sleep(0.5)
    keys(window, "Down", "Return")
    wait_for("the detection under About to start",
             lambda: xdotool("getwindowname", window).endswith("Running"), 10, step=0.02)
    # F10 selects File; Left goes round the bar to Help, past the window's
    # own menu.
    for key in ("F10", "Left", "Down", "Return"):
        keys(window, key)
        time.sleep(0.1)
    about = wait_for("the About box", lambda: window_named("About Modem Tester"), 10, step=0.05)
    opened_running = xdotool("getwindowname", window).endswith("Running")
    # A detection nothing answered ends saying what the lines showed.
    wait_for("the detection to end under About",
             lambda: xdotool("getwindowname", window).endswith("the modem is off or not connected"),
             20)
    about_stayed = window_named("About Modem Tester") is not None
    focus(about)
    xdotool("key", "Return")
    wait_for("the About box to close", lambda: window_named("About Modem Tester") is None, 10)
    time.sleep(0.5)

    # Alt+X in a wait: the modem is off, so the detection waits for "OK".
    keys(window, "alt+d")
    time.sleep(0.5)
    keys(window, "Down", "Return")
    wait_for("the second detection to start",
             lambda: xdotool("getwindowname", window).endswith("Running"), 10, step=0.02)
    time.sleep(1.2)  # past the pause before the command, into the wait
    keys(window, "alt+x")
    pressed = time.monotonic()
    problems = []
    # The run has ended when the title says neither Running nor Stopping…;
    # the window and the process then go as the program winds down.
    deadline = pressed + 20
    while time.monotonic() < deadline:
        title = xdotool("getwindowname", window, check=False)
        if not title.endswith(("Running", "Stopping\u2026")):
            break
        time.sleep(0.02)
    ended = time.monotonic() - pressed
    if ended > 1:
        problems.append(f"Alt+X in a wait ended the run only after {ended:.1f} s (menu mode?)")
    try:
        out, err = lineprobe.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        problems.append("the program did not end after Alt+X")
        keys(window, "Escape")
        out, err = lineprobe.communicate(timeout=60)
    status = lineprobe.returncode
    sys.stdout.write("--- report\n" + text)
    sys.stdout.write("--- standard error\n" + err.decode(errors="replace"))
    sys.stdout.write(f"--- Alt+X in the wait to the run's end: {ended:.2f} s\n")
    if not opened_running:
        problems.append("About opened only after the detection had ended")
    if not about_stayed:
        problems.append("the About box closed before the detection under it ended")
    # A report saved on Windows ends its lines with CR LF, and only so.
    if text.replace("\r\n", "").count("\n") or text.replace("\r\n", "").count("\r"):
        problems.append("the saved report has a line end other than CR LF")
    head, _, body = text.replace("\r\n", "\n").partition("\n\n")
    if not head.startswith("Report of lineprobe"):
        problems.append("the report's header is missing")
    if f"Port: COM1 = {mapping} (environment)" not in head:
        problems.append("the report does not name the port")
    if body != "Detecting modem\nModem detected at 19200\n":
        problems.append(f"the log is {body!r}")
    if status != 0:
        problems.append(f"exit status {status}")
    for problem in problems:
        print("wine_window: " + problem)
    sys.exit(1 if problems else 0)
finally:
    if sim is not None:
        modemsim_port.stop(sim)
    if desktop is not None:
        desktop.close()
    shutil.rmtree(work, ignore_errors=True)
