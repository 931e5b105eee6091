"""python3-serial's RFC 2217 client against one modemsim modem.

usage: modemsim_pyserial_client.py URL SERVICE_NUMBER
       modemsim_pyserial_client.py URL --reopen COUNT

The first form runs one whole session, a call included; the second opens the
port COUNT times in a row and reads CD each time, before and after it
changes. Prints "ok STEP" for each step that passed and "power-cycle" when
the test that runs it should switch the modem off and on (modemsim's
standard input); on the first failure prints "FAIL ..." and exits 1. Every
wait is bounded.

The lines are only ever what the server notified (no "poll_modem"): when no
notification came, the client raises "remote sends no NOTIFY_MODEMSTATE",
which fails the step at once.
"""
import sys
import time

import serial

url, service = sys.argv[1], sys.argv[2]
port = None
received = bytearray()


def open_port():
    return serial.serial_for_url(url, baudrate=19200, timeout=0.05)


def fail(what):
    print("FAIL", what, "| received:", bytes(received), flush=True)
    sys.exit(1)


def ok(step):
    print("ok", step, flush=True)


def wait(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if predicate():
                return
        except serial.SerialException as e:
            fail("%s: %s" % (what, e))
        time.sleep(0.02)
    fail(what)


def expect(text, seconds=2.0):
    """Reads until `text` has come; returns what came with it."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        received.extend(port.read(256))
        at = received.find(text)
        if at >= 0:
            got = bytes(received[: at + len(text)])
            del received[: at + len(text)]
            return got
    fail("no %r" % text)


def silence(seconds):
    """Nothing arrives for `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        received.extend(port.read(256))
    if received:
        fail("unexpected output")


def command(text, answer=b"\r\nOK\r\n"):
    port.write(text + b"\r")
    got = expect(answer)
    if not got.endswith(answer) or got != answer:
        fail("%r answered %r" % (text, got))


if service == "--reopen":
    # The first notification must come however the client's threads
    # interleave their option answers with its first commands.
    for _ in range(int(sys.argv[3])):
        port = open_port()
        port.dtr = True
        wait(lambda: not port.cd, 2, "CD off after opening")
        command(b"AT &C0")
        wait(lambda: port.cd, 2, "CD on after &C0")
        command(b"AT &C1")
        wait(lambda: not port.cd, 2, "CD off after &C1")
        port.close()
        ok("reopen")
    sys.exit(0)

port = open_port()
port.dtr = True
port.rts = True
wait(lambda: port.cts and port.dsr and not port.cd, 10, "CTS and DSR on, CD off when idle")
command(b"AT")
ok("AT")

# DTR, seen by the modem: with &D2 it ignores commands while DTR is low.
command(b"AT &D2")
port.dtr = False
port.write(b"AT\r")
silence(0.4)
port.dtr = True
command(b"AT")
ok("DTR")

# RTS, seen by the modem: with RTS flow control on, its answer waits for RTS.
command(b"AT &K3")
port.rts = False
port.write(b"AT\r")
silence(0.4)
port.rts = True
expect(b"\r\nOK\r\n")
ok("RTS")

# CD and DSR, seen by us: &C0 forces CD on, &S1 makes DSR follow the carrier.
command(b"AT &C0")
wait(lambda: port.cd, 2, "CD on after &C0")
command(b"AT &C1")
wait(lambda: not port.cd, 2, "CD off after &C1")
command(b"AT &S1")
wait(lambda: not port.dsr, 2, "DSR off after &S1")
command(b"AT &S0")
wait(lambda: port.dsr, 2, "DSR on after &S0")
ok("CD DSR")

# CTS with the rest: the power switch drops every line for 2 s.
print("power-cycle", flush=True)
wait(lambda: not port.cts and not port.dsr, 2, "lines off while the modem is off")
wait(lambda: port.cts and port.dsr, 4, "lines back after power-up")
command(b"AT")
ok("CTS")

# A call to the answering service: CONNECT, carrier, "Welcome"; dropping
# DTR (&D2) hangs up.
port.write(b"ATD" + service.encode() + b"\r")
connect = expect(b"\r\n", 9.0) + expect(b"\r\n", 9.0)
if connect != b"\r\nCONNECT 19200\r\n":
    fail("dialling answered %r" % connect)
wait(lambda: port.cd, 2, "CD on in the call")
expect(b"Welcome", 3.0)
ok("Welcome")
port.dtr = False
expect(b"\r\nNO CARRIER\r\n")
wait(lambda: not port.cd, 2, "CD off after hanging up")
ok("hang-up")
port.close()
