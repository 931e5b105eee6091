"""The Linux modemsim for the tests under Wine: a modem on COM1 (a standard
one unless told)."""
import os
import subprocess


def start(modemsim, personality="standard"):
    """Starts modemsim; returns the process and COM1's rfc2217:// address
    once it says "ready"."""
    sim = subprocess.Popen([modemsim, "COM1=" + personality], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True)
    mapping = None
    for line in sim.stdout:
        if line.startswith("MODEMPROBE_COM1="):
            mapping = line.strip().split("=", 1)[1]
        if line.strip() == "ready":
            break
    if mapping is None:
        sim.kill()
        sim.wait()
        raise SystemExit("modemsim gave no address for COM1")
    return sim, mapping


def calls(sim):
    """The states of the calls modemsim's exchange holds ("ringing",
    "connecting", "connected"), from its `calls` command."""
    sim.stdin.write("calls\n")
    sim.stdin.flush()
    states = []
    for line in sim.stdout:
        if line.strip().endswith("call(s)"):
            return states
        if " -> " in line:
            states.append(line.split(" for ")[0].rsplit(" ", 1)[-1])
    raise SystemExit("modemsim ended")


def stop(sim):
    """Asks modemsim to quit; kills it when it does not."""
    try:
        sim.stdin.write("quit\n")
        sim.stdin.close()
        sim.wait(timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        sim.kill()
        sim.wait()


def environment(mapping, **extra):
    """This process's environment without MODEMPROBE_ settings, COM1 mapped
    to `mapping`, and `extra` added."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("MODEMPROBE_")}
    env.update(extra, MODEMPROBE_COM1=mapping)
    return env
