#!/usr/bin/env python3
"""A program of the Windows build under Wine prints what the Linux build prints.

Usage: wine_e2e.py WINE PREFIX MODEMSIM LINUX_PROGRAM WINDOWS_PROGRAM ARG...

Runs LINUX_PROGRAM ARG... and then WINDOWS_PROGRAM ARG... under Wine, each
against a fresh Linux modemsim (a standard modem on COM1 and the answering
service) over RFC 2217. Standard input is no terminal: a message box (the
Saving Settings test's power cycle) is printed and answered by its default at
once, the same in both runs. (Wine's console, made for a program started on
a pseudo-terminal, passed no key of it to lineprobe.exe in our tries, so the
box cannot wait for Enter here.) Standard output of both runs must be the
same bytes, and both must end with status 0."""
import os
import select
import subprocess
import sys
import time

import modemsim_port

wine, prefix, modemsim, linux_program, windows_program, *args = sys.argv[1:]


def run(command, env_extra):
    sim, mapping = modemsim_port.start(modemsim)
    env = modemsim_port.environment(mapping, **env_extra)
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env)
    out, err = b"", b""
    streams = {child.stdout.fileno(): "out", child.stderr.fileno(): "err"}
    deadline = time.monotonic() + 150
    while streams and time.monotonic() < deadline:
        ready, _, _ = select.select(list(streams), [], [], 0.2)
        for fd in ready:
            data = os.read(fd, 65536)
            if not data:
                del streams[fd]
            elif streams[fd] == "out":
                out += data
            else:
                err += data
    try:
        status = child.wait(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        status = "killed"
    modemsim_port.stop(sim)
    return out, err, status


linux = run([linux_program, *args], {})
windows = run([wine, windows_program, *args], {"WINEPREFIX": prefix, "WINEDEBUG": "-all"})
sys.stdout.write("--- Linux standard output\n" + linux[0].decode(errors="replace"))
sys.stdout.write("--- Linux standard error\n" + linux[1].decode(errors="replace"))
sys.stdout.write("--- Windows standard output\n" + windows[0].decode(errors="replace"))
sys.stdout.write("--- Windows standard error\n" + windows[1].decode(errors="replace"))
ok = linux[0] == windows[0] and linux[2] == windows[2] == 0 and linux[0]
print(f"--- exit status: Linux {linux[2]}, Windows {windows[2]}; output "
      + ("the same" if linux[0] == windows[0] else "DIFFERS"))
sys.exit(0 if ok else 1)
