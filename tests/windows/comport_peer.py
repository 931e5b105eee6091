#!/usr/bin/env python3
"""Runs the Windows COM port test under Wine with COM9 on a pseudo-terminal.

Usage: comport_peer.py WINE PREFIX TEST.EXE [ARGS...]. The prefix comes from
scripts/wine-prefix.sh, where COM9 leads to PREFIX/com9-device; that link is
pointed at the pty's terminal side here. On the other side this script plays
a modem: a line "AT" ending in a carriage return gets "\\r\\nOK\\r\\n", any
other line "\\r\\nERROR\\r\\n"."""
import os
import pty
import subprocess
import sys
import threading
import tty

wine, prefix, exe, *args = sys.argv[1:]
master, terminal = pty.openpty()
tty.setraw(terminal)
link = os.path.join(prefix, "com9-device")
if os.path.lexists(link):
    os.unlink(link)
os.symlink(os.ttyname(terminal), link)


def answer():
    pending = b""
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:
            return
        if not data:
            return
        pending += data
        while b"\r" in pending:
            line, _, pending = pending.partition(b"\r")
            reply = b"OK" if line == b"AT" else b"ERROR"
            os.write(master, b"\r\n" + reply + b"\r\n")


threading.Thread(target=answer, daemon=True).start()
env = {k: v for k, v in os.environ.items() if not k.startswith("MODEMPROBE_")}
env.update(WINEPREFIX=prefix, WINEDEBUG="-all")
try:
    status = subprocess.run([wine, exe, *args], env=env, timeout=240).returncode
finally:
    os.unlink(link)
sys.exit(status)
