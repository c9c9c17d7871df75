#!/usr/bin/env python3
"""Ctrl+C as a person presses it: SIGINT to panelhost running under Wine, which hands it to the
console handler as Ctrl+C. The commands that run long end with status 130 and "interrupted",
having written what they had: a scenario its key event log up to the last tick run and every
frame whole; validate ends the children it started.

    interrupt_test.py CASE     with PANELHOST, GAUGES, SOURCE_DIR and WINE_RUN in the environment
"""
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

PANELHOST = os.environ["PANELHOST"]
GAUGES = os.environ["GAUGES"]
WINE_RUN = os.environ["WINE_RUN"]
PANEL_CFG = os.path.join(os.environ["SOURCE_DIR"], "panels", "twin", "panel.cfg")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def until(condition, limit, what):
    deadline = time.monotonic() + limit
    while not condition():
        check(time.monotonic() < deadline, what)
        time.sleep(0.05)


def interrupted(args, ready, work, limit=60):
    """panelhost run with `args` until `ready()`, then SIGINT: its status, output and error
    output, and the seconds from the signal to its end."""
    out, err = open(os.path.join(work, "out.txt"), "w+"), open(os.path.join(work, "err.txt"), "w+")
    p = subprocess.Popen([WINE_RUN, PANELHOST, *args], stdout=out, stderr=err, cwd=work)
    try:
        until(lambda: ready() or p.poll() is not None, limit, f"{args[0]}: not ready within {limit} s")
        check(p.poll() is None, f"{args[0]} ended before it was interrupted")
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        status = p.wait(limit)
        took = time.monotonic() - sent
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    time.sleep(0.2)  # wine-run relays the error output until the program's process is gone
    out.seek(0), err.seek(0)
    return status, out.read(), err.read(), took


def whole_png(path):
    """Whether the file is a whole PNG: its chunks to IEND, the rows all there."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return False
    at, packed, size = 8, b"", None
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            packed += body
        elif kind == b"IEND":
            w, h = size
            return len(zlib.decompress(packed)) == (4 * w + 1) * h
        at += 12 + length
    return False


def case_scenario(work):
    """Frames every tick of a long run, a click at tick 10: at Ctrl+C the run ends between two
    ticks, events.log holds the click, and every frame written is whole."""
    scn = os.path.join(work, "long.scn")
    open(scn, "w").write("0 frames every 1\n0 ramp manifold_pressure=40inHg over 5000\n10 click litesw:20,30\n5000 end\n")
    frames = os.path.join(work, "out")
    status, out, err, took = interrupted(
        ["scenario", PANEL_CFG, scn, "--gauges", GAUGES, "-o", frames],
        lambda: os.path.exists(os.path.join(frames, "frame-00030.png")), work)
    check(status == 130, f"status {status}: {err!r}")
    check(err.endswith("panelhost: interrupted\n"), f"error output {err!r}")
    check(took < 10, f"it took {took:.1f} s to end")
    log = open(os.path.join(frames, "events.log")).read().splitlines()
    check(log[1:] == ["10 litesw 0x100D6 panel_lights_toggle 0"], f"events.log: {log!r}")
    written = sorted(f for f in os.listdir(frames) if f.startswith("frame-"))
    check(len(written) >= 31 and written[0] == "frame-00000.png", f"frames: {written[:3]} ... ({len(written)})")
    check(all(whole_png(os.path.join(frames, f)) for f in written), "a frame is not whole")
    last = int(written[-1][6:11])
    check(written == [f"frame-{t:05d}.png" for t in range(last + 1)], "a frame is missing")
    check("ran ticks" not in out, "the run says it ran to its end")


def section_offset(data, rva):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    for i in range(sections):
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, pe + 24 + optional + 40 * i + 8)
        if va <= rva < va + max(vsize, rawsize):
            return rawptr + rva - va
    raise Failure(f"address 0x{rva:X} lies in no section")


def children_of(module):
    """The processes that run validate's check of `module` (their command lines name it)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            line = open(f"/proc/{pid}/cmdline", "rb").read().decode(errors="replace")
        except OSError:
            continue
        if "--child" in line and module in line:
            found.append(pid)
    return found


def case_validate(work):
    """validate of a module whose update routine never returns, with a long time limit: at
    Ctrl+C it ends the child checking it by its handle, and ends at once."""
    module = os.path.join(work, "interrupted-hang.gau")
    shutil.copy(os.path.join(GAUGES, "boostdial.gau"), module)
    # Its output through a file: Wine's background processes may hold a pipe open long after.
    with open(os.path.join(work, "inspect.json"), "w+") as described:
        subprocess.run([WINE_RUN, PANELHOST, "inspect", module, "--json"], stdout=described, check=True)
        described.seek(0)
        routines = json.load(described)["gauge"]["routines"]
    data = bytearray(open(module, "rb").read())
    at = section_offset(data, routines["update_rva"])
    data[at:at + 2] = b"\xEB\xFE"  # jmp to itself
    open(module, "wb").write(data)
    status, out, err, took = interrupted(["validate", module, "--timeout", "60"], lambda: children_of(module), work)
    check(status == 130 and err.endswith("panelhost: interrupted\n"), f"status {status}: {err!r}")
    check(took < 10, f"it took {took:.1f} s to end")
    until(lambda: not children_of(module), 10, "the check process still runs")


CASES = {"scenario": case_scenario, "validate": case_validate}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        sys.exit("usage: interrupt_test.py " + "|".join(CASES))
    work = tempfile.mkdtemp(prefix="interrupt-test-")
    try:
        CASES[sys.argv[1]](work)
    except Failure as e:
        sys.exit(f"FAIL: {e} (files in {work})")
    shutil.rmtree(work)
