#!/usr/bin/env python3
"""panelhost view as a person uses it: a real X server (Xvfb), real X input events (xdotool),
screenshots of the screen (ImageMagick's import) compared with what `panelhost panel` draws.

    view_test.py CASE      with PANELHOST, GAUGES, SOURCE_DIR and WINE_RUN in the environment

Each run starts its own Xvfb on a display number the server picks (-displayfd) and ends it by its
process id. panelhost runs under the test run's shared Wine server, on a Wine desktop of its own
on that display (the shared server's default desktop has no display)."""

import json
import os
import queue
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

PANELHOST = os.environ["PANELHOST"]
GAUGES = os.environ["GAUGES"]
SOURCE_DIR = os.environ["SOURCE_DIR"]
WINE_RUN = os.environ["WINE_RUN"]
PANEL_CFG = os.path.join(SOURCE_DIR, "panels", "twin", "panel.cfg")
MODULES = ["boostdial", "levrack", "hdgread", "tachread", "lampbtn", "litesw"]
# The sample panel's places (panels/twin/panel.cfg), window units.
LEVRACK = (100, 174)
LITESW = (34, 184, 40, 61)
BOOSTDIAL = (24, 30, 108, 108)
HDGREAD = (308, 69, 60, 30)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def lever_value(row, height=150):
    """What a levrack drag function sends for a pointer at gauge row `row`."""
    n = (height - row) * 16384
    q = int(n / height)
    return min(q, 16384)


class Display:
    def __init__(self):
        r, w = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        check(number, "Xvfb did not start")
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, timeout=30)

    def shot(self, box, path):
        x, y, w, h = box
        subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path],
                       env=self.env, check=True, timeout=30)
        return pixels(path)

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def pixels(path):
    """The picture's width, height and RGB bytes (any alpha dropped)."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout
    w, h = map(int, size.split())
    raw = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return w, h, raw


def region(picture, box):
    w, h, raw = picture
    x, y, bw, bh = box
    return b"".join(raw[((y + j) * w + x) * 3:((y + j) * w + x + bw) * 3] for j in range(bh))


def differing(a, b):
    check(a[0] == b[0] and a[1] == b[1], f"sizes differ: {a[0]}x{a[1]} and {b[0]}x{b[1]}")
    return sum(1 for k in range(0, len(a[2]), 3) if a[2][k:k + 3] != b[2][k:k + 3])


def red_pixels(picture, box):
    data = region(picture, box)
    return sum(1 for k in range(0, len(data), 3) if data[k] > 150 and data[k + 1] < 70 and data[k + 2] < 70)


class View:
    """panelhost view --log on the display, its output lines read as they come."""

    def __init__(self, display, work, args):
        self.display = display
        self.lines = queue.Queue()
        self.all = []  # every line read so far
        self.next = 0  # the first line after the last one matched
        desktop = f"panelhost-test-{os.getpid()}-{display.name[1:]}"
        self.process = subprocess.Popen(
            [WINE_RUN, "explorer", f"/desktop={desktop},1280x1024", PANELHOST, "view", *args, "--log"],
            cwd=work, env=display.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        m = self.wait(r"ready: .* at (-?\d+),(-?\d+) on the screen, (\d+) x (\d+) pixels; "
                      r"the window at (-?\d+),(-?\d+), (\d+) x (\d+)", 60)
        self.x, self.y, self.w, self.h = map(int, m.groups()[:4])
        self.window = tuple(map(int, m.groups()[4:]))
        self.next = 0  # what came before it (a fault at the first update) is still to be seen
        time.sleep(0.3)  # the first picture on its way to the X server

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait(self, pattern, timeout=10):
        """The first line after the last one matched that matches, within `timeout` seconds."""
        for k in range(self.next, len(self.all)):
            m = re.search(pattern, self.all[k])
            if m:
                self.next = k + 1
                return m
        self.next = len(self.all)
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.lines.get(timeout=max(left, 0.01))
            except queue.Empty:
                line = ""
            if line is None:
                raise Failure(f"panelhost ended waiting for /{pattern}/; its output:\n" + "\n".join(self.all))
            if line:
                self.all.append(line)
                m = re.search(pattern, line)
                if m:
                    self.next = len(self.all)
                    return m
            if time.monotonic() > deadline:
                raise Failure(f"no line /{pattern}/ within {timeout} s; output:\n" + "\n".join(self.all))

    def screen(self, x, y):
        """A window point (scale 1) as a point on the screen."""
        return self.x + x, self.y + y

    def shot(self, path):
        return self.display.shot((self.x, self.y, self.w, self.h), path)

    def mouse(self, *steps):
        """xdotool mouse commands, window points given as ("at", x, y)."""
        args = []
        for s in steps:
            if isinstance(s, tuple):
                args += ["mousemove", *self.screen(s[1], s[2]), "sleep", "0.08"]
            else:
                args += s.split()
        self.display.xdotool(*args)

    def rest(self):
        """The pointer away from every gauge, so that no tooltip lies over the next picture."""
        self.mouse(("at", 2, 2))
        time.sleep(0.4)

    def key(self, name):
        self.display.xdotool("key", name)

    def quit(self):
        if self.process.poll() is None:
            self.key("q")
            self.wait(r"closed after \d+ ticks, \d+ redraws", 20)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                pass


def keep(d, v, work, name):
    """The whole window as it is now, into $SHOTS (for the docs), if set."""
    if os.environ.get("SHOTS"):
        os.makedirs(os.environ["SHOTS"], exist_ok=True)
        # Taken beside the test's own files and moved in whole: two cases (hang, fault) keep the
        # same picture and run at the same time.
        taken = os.path.join(work, name)
        d.shot(v.window, taken)
        kept = os.path.join(os.environ["SHOTS"], name)
        shutil.copyfile(taken, f"{kept}.{os.getpid()}.part")
        os.replace(f"{kept}.{os.getpid()}.part", kept)


def run_wine(args, env=None, timeout=120):
    """A Windows program run to its end, its output read from files: Wine may start a background
    process that keeps a pipe open long after the program has ended."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        r = subprocess.run([WINE_RUN, *args], stdout=out, stderr=err, env=env, timeout=timeout)
        out.seek(0), err.seek(0)
        return subprocess.CompletedProcess(args, r.returncode, out.read(), err.read())


def panel_png(work, name, variables, gauges=GAUGES, ticks=1):
    out = os.path.join(work, name)
    args = [PANELHOST, "panel", PANEL_CFG, "--gauges", gauges, "--ticks", str(ticks), "-o", out]
    for k, v in variables.items():
        args += ["--var", f"{k}={v}"]
    r = run_wine(args)
    check(r.returncode == 0, f"panel: {r.stdout}{r.stderr}")
    return pixels(out)


def section_offset(path, rva):
    """The file offset of an address (relative to the image base) in a module."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    for i in range(sections):
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        if va <= rva < va + max(vsize, rawsize):
            return rawptr + rva - va
    raise Failure(f"{path}: address 0x{rva:X} lies in no section")


def routine_offset(path, routine):
    out = run_wine([PANELHOST, "inspect", path, "--json"]).stdout
    return section_offset(path, json.loads(out)["gauge"]["routines"][routine + "_rva"])


def gauge_copy(work):
    folder = os.path.join(work, "gauges")
    os.makedirs(folder)
    for m in MODULES:
        shutil.copy(os.path.join(GAUGES, m + ".gau"), folder)
    return folder


def recoloured(path, width, height):
    """The module's bytes with its bitmap of that size (8 bits a pixel) in other colours: its
    palette turned."""
    data = bytearray(open(path, "rb").read())
    header = struct.pack("<IiiHH", 40, width, height, 1, 8)
    at = data.find(header)
    check(at > 0 and data.find(header, at + 1) < 0, f"the {width} x {height} bitmap is not found once")
    palette = at + 40
    for k in range(256):
        b, g, r = data[palette + 4 * k:palette + 4 * k + 3]
        if (r, g, b) != (0, 0, 0):  # pure black stays the transparent colour
            data[palette + 4 * k:palette + 4 * k + 3] = bytes((r, b, g))
            if (r, b, g) == (r, g, b):
                data[palette + 4 * k:palette + 4 * k + 3] = bytes((255 - b, 255 - g, 255 - r))
    return bytes(data)


def write_in_place(path, data):
    """Overwrites the file itself, as a build does: the window must not hold it."""
    with open(path, "r+b") as f:
        f.write(data)
        f.truncate()


# --- the cases ------------------------------------------------------------------------------


def case_drag(work, d):
    """A drag on the left throttle: the key events the pointer's rows give, the picture equal to
    panel's at the same values; the release outside the window still ends the drag."""
    v = View(d, work, [PANEL_CFG, "--gauges", GAUGES, "--no-engine"])
    before = v.shot(os.path.join(work, "before.png"))
    check(differing(before, panel_png(work, "idle.png", {})) == 0, "the idle window differs from panel's picture")
    x = LEVRACK[0] + 48
    rows = [136, 110, 60, 22]
    v.mouse(("at", x, LEVRACK[1] + rows[0]), "mousedown 1 sleep 0.1", *[("at", x, LEVRACK[1] + r) for r in rows[1:]],
            "mouseup 1")
    # Windows keeps only the latest of the moves waiting in the queue: every value sent is one of
    # the path's, in its order, from the press's row to the last row.
    v.wait(rf"key event 0x1011C value {lever_value(rows[-1])} from levrack")
    sent = [int(m.group(1)) for m in (re.search(r"key event 0x1011C value (-?\d+)", line) for line in v.all) if m]
    path = [lever_value(r) for r in rows]
    check(sent[0] == path[0] and sent[-1] == path[-1], f"values sent {sent}, path {path}")
    check(all(a in path for a in sent) and sent == sorted(sent), f"values sent {sent} are not the path's {path} in order")
    value = lever_value(rows[-1])
    v.rest()
    after = v.shot(os.path.join(work, "after.png"))
    expected = panel_png(work, "dragged.png", {128: value})
    check(differing(after, expected) == 0, f"the window after the drag differs from panel --var 128={value}")
    knob = (LEVRACK[0] + 32, LEVRACK[1], 35, 150)
    check(region(after, knob) != region(before, knob), "the left throttle knob did not move")

    # Out of the window and released there: the last move is sent (a negative value is bounded
    # to 0 by the simulator model), and the drag is over: moves after it send nothing.
    v.mouse(("at", x, LEVRACK[1] + 100), "mousedown 1 sleep 0.1", "mousemove 700 1000 sleep 0.1", "mouseup 1 sleep 0.1")
    outside = 1000 - v.y - LEVRACK[1]
    v.wait(rf"key event 0x1011C value {lever_value(outside)} from levrack")
    v.mouse(("at", x, LEVRACK[1] + 40), ("at", x, LEVRACK[1] + 20), ("at", 2, 2))  # away: no tooltip in the picture
    time.sleep(0.4)
    check(differing(v.shot(os.path.join(work, "released.png")), panel_png(work, "bottom.png", {128: 0})) == 0,
          "after a release outside the window the throttle is not at the bottom")
    v.quit()
    check(not any("0x1011C value " + str(lever_value(40)) in line for line in v.all), "a move after the release was sent")


def case_click_hover(work, d):
    """A click on the rocker sends 0x100D6 and lights the panel; hovering shows the tooltip
    control with the rectangle's text and the declared cursor."""
    v = View(d, work, [PANEL_CFG, "--gauges", GAUGES, "--no-engine"])
    v.mouse(("at", LEVRACK[0] + 48, LEVRACK[1] + 120))
    v.wait(r'hover levrack at 48,120: cursor hand \(IDC_HAND\), tooltip 0xA019 "Throttle levers"')
    v.wait(r'tooltip shown "Throttle levers"', 5)
    v.mouse(("at", LITESW[0] + 20, LITESW[1] + 40), "click 1")
    v.wait(r"key event 0x100D6 value 0 from litesw")
    v.rest()
    v.wait(r"hover 2,2: no gauge there")
    lit = v.shot(os.path.join(work, "lit.png"))
    check(differing(lit, panel_png(work, "lights.png", {10: 1})) == 0, "after the click the window differs from panel --var 10=1")
    v.quit()


def case_model(work, d):
    """The engine model moves the dial and the engine speed after the throttle drag; paused, the
    picture stands still."""
    v = View(d, work, [PANEL_CFG, "--gauges", GAUGES])
    time.sleep(1.5)
    dial = BOOSTDIAL
    tach = (180, 52, 72, 65)
    idle = v.shot(os.path.join(work, "idle.png"))
    x = LEVRACK[0] + 48
    v.mouse(("at", x, LEVRACK[1] + 136), "mousedown 1 sleep 0.1", ("at", x, LEVRACK[1] + 70), ("at", x, LEVRACK[1] + 20),
            "mouseup 1")
    v.wait(rf"key event 0x1011C value {lever_value(20)} from levrack")
    v.rest()
    time.sleep(2)
    up = v.shot(os.path.join(work, "up.png"))
    check(region(up, dial) != region(idle, dial), "the dial did not move after the throttle went up")
    check(region(up, tach) != region(idle, tach), "the engine speed did not change after the throttle went up")
    v.key("p")
    v.wait(r"model paused")
    time.sleep(0.5)
    a = v.shot(os.path.join(work, "paused1.png"))
    time.sleep(1.0)
    b = v.shot(os.path.join(work, "paused2.png"))
    check(differing(a, b) == 0, "the picture changed while the model was paused")
    v.key("p")
    v.wait(r"model running")
    keep(d, v, work, "view-model.png")
    v.quit()


def case_variables(work, d):
    """A value typed into the side panel is seen by the gauges at the next update."""
    v = View(d, work, [PANEL_CFG, "--gauges", GAUGES, "--no-engine"])
    m = v.wait(r"variable 187 value box at (\d+),(\d+) on the screen")
    d.xdotool("mousemove", m.group(1), m.group(2), "click", "--repeat", "2", "1", "key", "ctrl+a", "type", "31200")
    d.xdotool("key", "Return")
    v.wait(r"variable 187 set to 31200 \(typed\)")
    # The needle turns at most 6 degrees an update: wait until two pictures a moment apart agree
    # (a loaded machine runs fewer updates a second).
    shot = v.shot(os.path.join(work, "typed.png"))
    deadline = time.time() + 20
    while time.time() < deadline:
        time.sleep(0.5)
        later = v.shot(os.path.join(work, "typed.png"))
        if differing(shot, later) == 0:
            break
        shot = later
    check(differing(shot, panel_png(work, "typed-panel.png", {187: 31200}, ticks=60)) == 0,
          "the window with 187 typed differs from panel --var 187=31200")
    v.quit()


def case_reload(work, d):
    """A module overwritten while the window is open shows its new picture within two seconds,
    with the token variables kept; the configuration is watched as well."""
    gauges = gauge_copy(work)
    v = View(d, work, [PANEL_CFG, "--gauges", gauges, "--no-engine", "--var", "81=123"])
    time.sleep(0.3)
    old = v.shot(os.path.join(work, "old.png"))
    check(differing(old, panel_png(work, "old-panel.png", {81: 123})) == 0, "the window differs from panel's picture")
    dial = os.path.join(gauges, "boostdial.gau")
    new_module = recoloured(dial, 108, 108)
    expected_dir = os.path.join(work, "expected")
    os.makedirs(expected_dir)
    for m in MODULES:
        shutil.copy(os.path.join(gauges, m + ".gau"), expected_dir)
    open(os.path.join(expected_dir, "boostdial.gau"), "wb").write(new_module)
    expected = panel_png(work, "new-panel.png", {81: 123}, gauges=expected_dir)
    check(region(expected, BOOSTDIAL) != region(old, BOOSTDIAL), "the recoloured module draws the same picture")
    write_in_place(dial, new_module)
    # The line comes once the new picture is drawn: within two seconds of the write.
    v.wait(r"reloaded panel\.cfg \[Window00\]: 6 gauges", 2)
    v.rest()
    check(differing(v.shot(os.path.join(work, "new.png")), expected) == 0, "the new picture is not shown")
    v.quit()


def case_damaged(work, d):
    """A module replaced by a damaged copy: its error in the window, the last good panel stays and
    answers the mouse; fixed again, it is loaded."""
    gauges = gauge_copy(work)
    v = View(d, work, [PANEL_CFG, "--gauges", gauges, "--no-engine"])
    lev = os.path.join(gauges, "levrack.gau")
    good = open(lev, "rb").read()
    write_in_place(lev, good[:3000])
    m = v.wait(r"reload failed: (.*)", 5)
    check("levrack.gau" in m.group(1) and "shadow" not in m.group(1).lower(), "the error does not name the module: " + m.group(1))
    time.sleep(0.4)
    shot = v.shot(os.path.join(work, "damaged.png"))
    check(differing(shot, panel_png(work, "good.png", {})) == 0, "the last good panel is not shown")
    status = (v.x, v.y + v.h, v.w, 40)
    check(red_pixels(d.shot(status, os.path.join(work, "status.png")), (0, 0, v.w, 40)) > 20,
          "no error is shown under the panel")
    keep(d, v, work, "view-damaged.png")
    v.mouse(("at", LITESW[0] + 20, LITESW[1] + 30), "click 1")
    v.wait(r"key event 0x100D6 value 0 from litesw")
    v.rest()
    write_in_place(lev, good)
    v.wait(r"reloaded panel\.cfg", 5)
    v.quit()


def case_stopped(work, d, patch, what):
    """A gauge whose update routine faults or never returns is stopped and drawn marked, with its
    message; the rest of the panel goes on and the window answers."""
    gauges = gauge_copy(work)
    dial = os.path.join(gauges, "boostdial.gau")
    data = bytearray(open(dial, "rb").read())
    at = routine_offset(dial, "update")
    data[at:at + len(patch)] = patch
    open(dial, "wb").write(data)
    v = View(d, work, [PANEL_CFG, "--gauges", gauges, "--no-engine"])
    m = v.wait(r"fault: (.*)", 10)
    check("boostdial" in m.group(1) and what in m.group(1) and "stopped" in m.group(1), "unexpected message: " + m.group(1))
    v.mouse(("at", LITESW[0] + 20, LITESW[1] + 30), "click 1")
    v.wait(r"key event 0x100D6 value 0 from litesw")
    v.rest()
    shot = v.shot(os.path.join(work, "stopped.png"))
    check(red_pixels(shot, BOOSTDIAL) > 300, "the stopped dial is not marked")
    expected = panel_png(work, "lights.png", {10: 1})
    check(region(shot, LITESW) == region(expected, LITESW), "the rest of the panel did not go on")
    keep(d, v, work, "view-stopped.png")
    v.quit()


def case_help(work, d):
    """The window's keys are listed in `panelhost help view`; a wrong command line is refused."""
    out = run_wine([PANELHOST, "help", "view"]).stdout
    for key in ["R or F5", "P or Pause", "S ", "+ and -", "Left, Right", "Q or Esc", "--log", "--engine", "--time-limit"]:
        check(key in out, f"help view does not list {key!r}")
    for args, message in [(["view"], "expected one panel configuration or module"),
                          (["view", PANEL_CFG, "--scale", "9"], "--scale"),
                          (["view", PANEL_CFG, "--time-limit"], "--time-limit")]:
        r = run_wine([PANELHOST, *args])
        check(r.returncode == 2 and message in r.stderr, f"{args}: status {r.returncode}, {r.stderr!r}")
    r = run_wine([PANELHOST, "view", os.path.join(work, "nosuch.cfg")], env=d.env)
    check(r.returncode == 1 and "nosuch.cfg" in r.stderr and len(r.stderr.strip().splitlines()) == 1,
          f"a missing configuration: status {r.returncode}, {r.stderr!r}")


def case_scenario_model(work, d):
    """scenario --engine runs the preview model the window runs: the throttle pushed up, the dial
    and the engine speed answer; without it they stay where the scenario leaves them."""
    scn = os.path.join(work, "up.scn")
    open(scn, "w").write("0 set 128=16384\n40 frame end\n")
    model = os.path.join(SOURCE_DIR, "panels", "twin", "preview-model.ini")
    pictures = {}
    for name, extra in [("with", ["--engine", model]), ("without", [])]:
        out = os.path.join(work, name)
        r = run_wine([PANELHOST, "scenario", PANEL_CFG, scn, "--gauges", GAUGES, "-o", out, *extra])
        check(r.returncode == 0, f"scenario {extra}: {r.stdout}{r.stderr}")
        pictures[name] = pixels(os.path.join(out, "end.png"))
    still = panel_png(work, "still.png", {128: 16384}, ticks=41)
    check(differing(pictures["without"], still) == 0, "without --engine the scenario moved more than its throttle")
    for box in [BOOSTDIAL, (180, 52, 72, 65)]:
        check(region(pictures["with"], box) != region(still, box), f"the model did not move the gauge at {box}")
    bad = os.path.join(work, "bad.ini")
    open(bad, "w").write("[model]\nspeed_lag = fast\n")
    r = run_wine([PANELHOST, "scenario", PANEL_CFG, scn, "--gauges", GAUGES, "-o", work, "--engine", bad])
    check(r.returncode == 1 and "bad.ini:2: speed_lag: expected a number" in r.stderr, f"a bad model file: {r.stderr!r}")


CASES = {
    "scenario_model": case_scenario_model,
    "help": case_help,
    "drag": case_drag,
    "click_hover": case_click_hover,
    "model": case_model,
    "variables": case_variables,
    "reload": case_reload,
    "damaged": case_damaged,
    "hang": lambda w, d: case_stopped(w, d, b"\xEB\xFE", "did not return within"),
    "fault": lambda w, d: case_stopped(w, d, b"\x0F\x0B", "illegal instruction"),
}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        sys.exit("usage: view_test.py " + "|".join(CASES))
    work = tempfile.mkdtemp(prefix="view-test-")
    display = Display()
    try:
        CASES[sys.argv[1]](work, display)
    except Failure as e:
        print(f"FAIL {sys.argv[1]}: {e}\n(pictures in {work})")
        sys.exit(1)
    finally:
        display.close()
    shutil.rmtree(work, ignore_errors=True)
    print(f"pass {sys.argv[1]}")


if __name__ == "__main__":
    main()
