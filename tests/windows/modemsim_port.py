"""The Linux modemsim for the tests under Wine: a standard modem on COM1."""
import os
import subprocess


def start(modemsim):
    """Starts modemsim; returns the process and COM1's rfc2217:// address
    once it says "ready"."""
    sim = subprocess.Popen([modemsim, "COM1=standard"], stdin=subprocess.PIPE,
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
