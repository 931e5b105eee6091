"""A virtual X display for the window tests under Wine, and the keyboard and
title of a window on it (xdotool)."""
import os
import shutil
import subprocess
import time


def wait_for(what, check, timeout, step=0.2, name="wine_window"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(step)
    raise SystemExit(f"{name}: timed out waiting for {what}")


class Desktop:
    """Xvfb on a display of its own (and Openbox on it when `window_manager`
    and it is installed, so that a picture shows the title bar)."""

    def __init__(self, name, window_manager=False):
        self.name = name
        self.children = []
        display_pipe = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(display_pipe[1]), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp"], pass_fds=(display_pipe[1],),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(xvfb)
        os.close(display_pipe[1])
        display = os.read(display_pipe[0], 32).decode().strip()
        if not display:
            raise SystemExit(f"{name}: Xvfb did not start")
        self.display = ":" + display
        self.env = {**os.environ, "DISPLAY": self.display}
        if window_manager and shutil.which("openbox"):
            self.children.append(subprocess.Popen(["openbox"], env={**os.environ,
                                                                     "DISPLAY": self.display},
                                                  stdout=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL))
            time.sleep(1)

    def start_wine(self, wine, program, env):
        """Starts `program` under Wine on this display with `env` (which names
        the prefix); its output is piped."""
        self.env = {**env, "DISPLAY": self.display}
        # The prefix's desktop belongs to the display its server started
        # with: a server still ending after an earlier window test would put
        # ours on a display that is gone.
        subprocess.run([os.path.join(os.path.dirname(wine), "wineserver"), "-w"], env=self.env,
                       check=True)
        process = subprocess.Popen([wine, program], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.children.append(process)
        return process

    def wait_for(self, what, check, timeout, step=0.2):
        return wait_for(what, check, timeout, step, self.name)

    def xdotool(self, *args, check=True):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and done.returncode != 0:
            raise SystemExit(f"{self.name}: xdotool {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout.strip()

    def window_named(self, start):
        # Only a mapped window takes the focus: Wine names a window before it
        # shows it.
        found = self.xdotool("search", "--onlyvisible", "--name", "^" + start, check=False)
        return found.split()[0] if found else None

    def title(self, window):
        return self.xdotool("getwindowname", window, check=False)

    def focus(self, window):
        # Without a window manager the focus is ours to give. A window that is
        # named and mapped may still refuse it for a moment (BadMatch while
        # the server makes it viewable), so a refusal is tried again for a
        # while.
        def focused():
            return subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env,
                                  capture_output=True).returncode == 0
        self.wait_for("the window to take the focus", focused, 10)

    def keys(self, window, *names):
        self.focus(window)
        self.xdotool("key", "--clearmodifiers", *names)

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.kill()
                child.wait()
