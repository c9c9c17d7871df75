#!/usr/bin/env python3
"""panelhost view as a person uses it: a real X server (Xvfb), real X input events (xdotool),
screenshots of the screen (the X server's own pixels, read with Xlib's XGetImage) compared with
what `panelhost panel` draws.

    view_test.py CASE      with PANELHOST, GAUGES, SOURCE_DIR and WINE_RUN in the environment

Each run starts its own Xvfb on a display number the server picks (-displayfd) and ends it by its
process id. panelhost runs under the test run's shared Wine server, on a Wine desktop of its own
on that display (the shared server's default desktop has no display)."""

import ctypes
import json
import os
import queue
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

PANELHOST = os.environ["PANELHOST"]
GAUGES = os.environ["GAUGES"]
SOURCE_DIR = os.environ["SOURCE_DIR"]
WINE_RUN = os.environ["WINE_RUN"]
PANEL_CFG = os.path.join(SOURCE_DIR, "panels", "twin", "panel.cfg")
MODULES = os.environ["GAUGE_NAMES"].split(",")  # every gauge of gauges/gauges.list
# The sample panel's places (panels/twin/panel.cfg), window units.
LEVRACK = (100, 174)
LITESW = (34, 184, 40, 61)
BOOSTDIAL = (24, 30, 108, 108)
HDGREAD = (308, 69, 60, 30)
# A module with an element of a kind the host does not know (tests/unknown_module), built into the
# build tree's test-modules beside panelhost.
UNKNOWN_MODULE = os.path.join(os.path.dirname(PANELHOST), "test-modules", "unknown.gau")
# A module that misbehaves as its file is named (tests/hostile_module).
HOSTILE_MODULE = os.path.join(os.path.dirname(PANELHOST), "test-modules", "hostile.gau")
READY = (r"ready: .* at (-?\d+),(-?\d+) on the screen, (\d+) x (\d+) pixels; "
         r"the window at (-?\d+),(-?\d+), (\d+) x (\d+)")


UPDATE_POLL = 0.15  # seconds between two asks for the window's update count (tick_now)


class Failure(Exception):
    pass


class XImage(ctypes.Structure):
    """Xlib's XImage, up to its destroy function (X11/Xlib.h)."""


XImage._fields_ = [
    ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
    ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
    ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
    ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage)))]
X11 = ctypes.CDLL("libX11.so.6")  # xdotool's own library
X11.XOpenDisplay.restype, X11.XOpenDisplay.argtypes = ctypes.c_void_p, [ctypes.c_char_p]
X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
X11.XDefaultRootWindow.restype, X11.XDefaultRootWindow.argtypes = ctypes.c_ulong, [ctypes.c_void_p]
X11.XGetImage.restype = ctypes.POINTER(XImage)
X11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
ALL_PLANES, Z_PIXMAP = 0xFFFFFFFF, 2


def write_ppm(path, picture):
    """A picture kept as a file (binary PPM), for a look when a case fails."""
    w, h, raw = picture
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + raw)


def write_png(path, picture):
    """A picture as an 8-bit RGB PNG file, its rows unfiltered."""
    w, h, raw = picture

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + raw[y * 3 * w:(y + 1) * 3 * w] for y in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def read_png(data, under=None):
    """An 8-bit RGB or RGBA PNG file's width, height and RGB bytes, not interlaced; every row
    filter undone. Alpha is dropped, or with `under` (an RGB colour) the picture is shown over it,
    as the window shows a panel over its backdrop."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file")
    at, packed, w = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            check(depth == 8 and colour in (2, 6) and interlace == 0,
                  f"a PNG of depth {depth}, colour type {colour}, interlace {interlace}")
            n = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            packed += body
        at += 12 + length
    check(w is not None, "a PNG without its header")
    raw, line = zlib.decompress(packed), n * w
    check(len(raw) == (line + 1) * h, f"a {w} x {h} PNG with {len(raw)} bytes of rows")
    rows, prior = [], bytes(line)
    for y in range(h):
        kind, row = raw[y * (line + 1)], bytearray(raw[y * (line + 1) + 1:(y + 1) * (line + 1)])
        if kind == 1:  # sub
            for i in range(n, line):
                row[i] = (row[i] + row[i - n]) & 255
        elif kind == 2:  # up
            row = bytearray((a + b) & 255 for a, b in zip(row, prior))
        elif kind == 3:  # average
            for i in range(line):
                row[i] = (row[i] + ((row[i - n] if i >= n else 0) + prior[i]) // 2) & 255
        elif kind == 4:  # Paeth
            for i in range(line):
                a, b, c = (row[i - n] if i >= n else 0), prior[i], (prior[i - n] if i >= n else 0)
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        else:
            check(kind == 0, f"a PNG row with filter {kind}")
        rows.append(bytes(row))
        prior = rows[-1]
    rgb = b"".join(rows)
    if n == 4 and under:
        out = bytearray(3 * w * h)
        for k in range(w * h):
            a = rgb[4 * k + 3]
            for c in range(3):
                v = rgb[4 * k + c]
                out[3 * k + c] = v if a == 255 else (v * a + under[c] * (255 - a) + 127) // 255
        rgb = bytes(out)
    elif n == 4:
        out = bytearray(3 * w * h)
        out[0::3], out[1::3], out[2::3] = rgb[0::4], rgb[1::4], rgb[2::4]
        rgb = bytes(out)
    return w, h, rgb


def read_ppm(data):
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    check(m is not None, "not a binary PPM with 8 bits a sample")
    w, h = int(m.group(1)), int(m.group(2))
    raw = data[m.end():]
    check(len(raw) == 3 * w * h, f"a {w} x {h} PPM with {len(raw)} bytes of pixels")
    return w, h, raw


def check(condition, message):
    if not condition:
        raise Failure(message)


def lever_value(row, height=150):
    """What a levrack drag function sends for a pointer at gauge row `row`."""
    n = (height - row) * 16384
    q = int(n / height)
    return min(q, 16384)


def until(condition, limit, what, every=0.05):
    """`condition`'s value once it is true, polled every `every` seconds for at most `limit`."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"{what} within {limit} s")
        time.sleep(every)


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
        self.x = X11.XOpenDisplay(self.name.encode())
        check(self.x, f"cannot open the display {self.name}")
        self.views = []  # every window started on it

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, timeout=30)

    def shot(self, box, path):
        """That part of the screen as the X server holds it now (a request answered in order after
        every one before it), its RGB bytes; kept in `path` (.ppm) too."""
        x, y, w, h = box
        image = X11.XGetImage(self.x, X11.XDefaultRootWindow(self.x), x, y, w, h, ALL_PLANES, Z_PIXMAP)
        check(bool(image), f"no picture of {w} x {h} at {x},{y} from the X server")
        i = image.contents
        try:
            check(i.width == w and i.height == h and i.bits_per_pixel == 32 and i.byte_order == 0 and
                  (i.red_mask, i.green_mask, i.blue_mask) == (0xFF0000, 0xFF00, 0xFF),
                  f"an X picture of {i.width} x {i.height}, {i.bits_per_pixel} bits, byte order {i.byte_order}")
            data = ctypes.string_at(i.data, i.bytes_per_line * h)
        finally:
            i.destroy_image(image)
        line = i.bytes_per_line
        rows = b"".join(data[j * line:j * line + 4 * w] for j in range(h))
        rgb = bytearray(3 * w * h)
        rgb[0::3], rgb[1::3], rgb[2::3] = rows[2::4], rows[1::4], rows[0::4]  # B, G, R, unused in memory
        picture = (w, h, bytes(rgb))
        write_ppm(os.path.splitext(path)[0] + ".ppm", picture)
        return picture

    def png(self, box, path):
        """That part of the screen as a PNG file (for the docs)."""
        write_png(path, self.shot(box, path))

    def programs(self, name):
        """The Unix processes of the Windows program `name` (its file's path, or name) on this
        display. (A display's number is used again once its server has ended: a program of another
        run, on the machine or of another build tree, may still be there with that number.)"""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read().split(b"\0")[0]
                if not command.lower().endswith(name.lower().encode()):
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if f"DISPLAY={self.name}".encode() in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:  # ended meanwhile
                pass
        return found

    def close(self):
        """The X server ended, and with it what still shows on it: a Wine desktop (explorer) whose
        programs have ended would wait a second more before it closes."""
        X11.XCloseDisplay(self.x)
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for view in self.views:
            try:
                view.process.wait(20)
            except subprocess.TimeoutExpired:
                pass


def pixels(path):
    """The picture's width, height and RGB bytes (any alpha dropped)."""
    with open(path, "rb") as f:
        return read_png(f.read())


def region(picture, box):
    w, h, raw = picture
    x, y, bw, bh = box
    return b"".join(raw[((y + j) * w + x) * 3:((y + j) * w + x + bw) * 3] for j in range(bh))


def differing(a, b):
    check(a[0] == b[0] and a[1] == b[1], f"sizes differ: {a[0]}x{a[1]} and {b[0]}x{b[1]}")
    if a[2] == b[2]:
        return 0
    return sum(1 for k in range(0, len(a[2]), 3) if a[2][k:k + 3] != b[2][k:k + 3])


def red_pixels(picture, box):
    data = region(picture, box)
    return sum(1 for k in range(0, len(data), 3) if data[k] > 150 and data[k + 1] < 70 and data[k + 2] < 70)


class View:
    """panelhost view --log on the display, its output lines read as they come."""

    def __init__(self, display, work, args, errors=False, program=PANELHOST, env=None, ready=READY):
        """With `ready` another pattern than the ready line's, the window is not placed: it ends
        before it is ready."""
        self.display = display
        self.lines = queue.Queue()
        self.all = []  # every line read so far
        self.errors = []  # with `errors`, its error output's lines, read apart from the rest
        self.next = 0  # the first line after the last one matched
        # A desktop of its own: one closed a moment ago may not be gone yet.
        desktop = f"panelhost-test-{os.getpid()}-{display.name[1:]}-{len(display.views)}"
        display.views.append(self)
        self.process = subprocess.Popen(
            [WINE_RUN, "explorer", f"/desktop={desktop},1280x1024", program, "view", *args, "--log"],
            cwd=work, env=dict(display.env, **(env or {})), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE if errors else subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        if errors:
            self.error_reader = threading.Thread(
                target=lambda: self.errors.extend(line.rstrip("\n") for line in self.process.stderr), daemon=True)
            self.error_reader.start()
        m = self.wait(ready, 60)
        self.matched = m
        if ready != READY:
            return
        self.x, self.y, self.w, self.h = map(int, m.groups()[:4])
        self.window = tuple(map(int, m.groups()[4:]))
        self.next = 0  # what came before it (a fault at the first update) is still to be seen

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

    def error_output(self, limit=20):
        """Its error output's lines to the end, once its display has closed (the end comes with
        its desktop's)."""
        self.error_reader.join(limit)
        check(not self.error_reader.is_alive(), f"the error output did not end within {limit} s")
        return self.errors

    def screen(self, x, y):
        """A window point (scale 1) as a point on the screen."""
        return self.x + x, self.y + y

    def shot(self, path):
        return self.display.shot((self.x, self.y, self.w, self.h), path)

    def shot_showing(self, path, expected, limit=20):
        """The panel area once it shows `expected` (pictures reach the X server a moment after
        the line that says why), or the last shot after `limit` seconds, for the caller's check."""
        deadline = time.monotonic() + limit
        while True:
            shot = self.shot(path)
            if differing(shot, expected) == 0 or time.monotonic() > deadline:
                return shot
            time.sleep(0.05)

    def settled(self, path, box=None, limit=60, updates=5):
        """The panel area once two shots `updates` window updates apart agree (needles at rest),
        within `box` if given (the heading drifts while the model runs). The updates are counted
        by the window itself: on a loaded machine a moment may hold none."""
        def part(shot):
            return shot if box is None else (box[2], box[3], region(shot, box))
        shot = self.shot(path)
        deadline = time.monotonic() + limit
        while True:
            first = self.tick_now()
            until(lambda: self.tick_now() >= first + updates, limit, f"{updates} more updates did not come", UPDATE_POLL)
            later = self.shot(path)
            if differing(part(shot), part(later)) == 0:
                return later
            check(time.monotonic() < deadline, f"the picture still changes after {limit} s")
            shot = later

    def type_into(self, box, text):
        """A value typed into a box of the side panel, over what it shows, and Enter."""
        self.display.xdotool("mousemove", *box, "click", "1", "key", "ctrl+a", "type", text)
        self.display.xdotool("key", "Return")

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
        """The pointer away from every gauge, so that no tooltip lies over the next picture (the
        pictures after it are taken once they show what is expected)."""
        self.mouse(("at", 2, 2))

    def key(self, name):
        self.display.xdotool("key", name)

    def tick_now(self):
        """The window's update count: S pressed, the count read from its line. (Each press writes
        a screenshot: waits for updates ask at most every UPDATE_POLL seconds, so that on a loaded
        machine the presses do not take the window's time from its updates.)"""
        self.key("s")
        return int(self.wait(r"^tick (\d+) screenshot ").group(1))

    def quit(self):
        """Q pressed: the window closes and panelhost ends (its desktop ends with the display)."""
        if self.process.poll() is None:
            self.key("q")
            self.wait(r"closed after \d+ ticks, \d+ redraws", 20)
            until(lambda: not self.display.programs(os.path.realpath(PANELHOST)), 20, "panelhost did not end")


def keep(d, v, work, name):
    """The whole window, once it has drawn two more updates (what the last line said shown in
    it), into $SHOTS (for the docs), if set."""
    if os.environ.get("SHOTS"):
        first = v.tick_now()
        until(lambda: v.tick_now() >= first + 2, 20, "two more updates did not come", UPDATE_POLL)
        os.makedirs(os.environ["SHOTS"], exist_ok=True)
        # Taken beside the test's own files and moved in whole: two cases (hang, fault) keep the
        # same picture and run at the same time.
        taken = os.path.join(work, name)
        d.png(v.window, taken)
        kept = os.path.join(os.environ["SHOTS"], name)
        shutil.copyfile(taken, f"{kept}.{os.getpid()}.part")
        os.replace(f"{kept}.{os.getpid()}.part", kept)


def run_wine(args, env=None, timeout=120, cwd=None):
    """A Windows program run to its end, its output read from a file: Wine may start a background
    process that keeps the program's output open long after it has ended. Its error output read
    through a pipe to the end, once the program has been waited for: wine-run relays it from a
    file of its own until the program's process is gone (a file of ours could still be empty when
    the status comes, and the relay waits while the process is not yet waited for)."""
    with tempfile.TemporaryFile("w+") as out:
        p = subprocess.Popen([WINE_RUN, *args], stdout=out, stderr=subprocess.PIPE, text=True, env=env, cwd=cwd)
        err = []
        reader = threading.Thread(target=lambda: err.append(p.stderr.read()), daemon=True)
        reader.start()
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            raise
        reader.join(timeout)
        check(not reader.is_alive(), f"{args[:2]}: its error output did not end")
        out.seek(0)
        return subprocess.CompletedProcess(args, p.returncode, out.read(), err[0])


class later:
    """`function(*args, **kwargs)` run on a thread of its own from now on; called, its value (or
    its exception) once it has ended. Reference pictures are made while the window starts."""

    def __init__(self, function, *args, **kwargs):
        self.result = None
        self.error = None

        def run():
            try:
                self.result = function(*args, **kwargs)
            except BaseException as e:  # raised again in the caller's thread
                self.error = e
        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()

    def __call__(self):
        self.thread.join()
        if self.error is not None:
            raise self.error
        return self.result


def panel_png(work, name, variables, gauges=GAUGES, ticks=1, status=0, scale=1, timeout=None):
    out = os.path.join(work, name)
    args = [PANELHOST, "panel", PANEL_CFG, "--gauges", gauges, "--ticks", str(ticks), "--scale", str(scale), "-o", out]
    if timeout is not None:
        args += ["--timeout", str(timeout)]
    for k, v in variables.items():
        args += ["--var", f"{k}={v}"]
    r = run_wine(args)
    check(r.returncode == status, f"panel: status {r.returncode}: {r.stdout}{r.stderr}")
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
    x = LEVRACK[0] + 48
    rows = [136, 110, 60, 22]
    value = lever_value(rows[-1])
    idle_png = later(panel_png, work, "idle.png", {})
    dragged_png = later(panel_png, work, "dragged.png", {128: value})
    bottom_png = later(panel_png, work, "bottom.png", {128: 0})
    v = View(d, work, [PANEL_CFG, "--gauges", GAUGES, "--no-engine"])
    idle = idle_png()
    before = v.shot_showing(os.path.join(work, "before.png"), idle)
    check(differing(before, idle) == 0, "the idle window differs from panel's picture")
    v.mouse(("at", x, LEVRACK[1] + rows[0]), "mousedown 1 sleep 0.1", *[("at", x, LEVRACK[1] + r) for r in rows[1:]],
            "mouseup 1")
    # Windows keeps only the latest of the moves waiting in the queue: every value sent is one of
    # the path's, in its order, from the press's row to the last row.
    v.wait(rf"key event 0x1011C throttle_left_set value {lever_value(rows[-1])} \(.*%\) from levrack")
    sent = [int(m.group(1)) for m in (re.search(r"key event 0x1011C throttle_left_set value (-?\d+)", line)
                                      for line in v.all) if m]
    path = [lever_value(r) for r in rows]
    check(sent[0] == path[0] and sent[-1] == path[-1], f"values sent {sent}, path {path}")
    check(all(a in path for a in sent) and sent == sorted(sent), f"values sent {sent} are not the path's {path} in order")
    v.rest()
    expected = dragged_png()
    after = v.shot_showing(os.path.join(work, "after.png"), expected)
    check(differing(after, expected) == 0, f"the window after the drag differs from panel --var 128={value}")
    knob = (LEVRACK[0] + 32, LEVRACK[1], 35, 150)
    check(region(after, knob) != region(before, knob), "the left throttle knob did not move")

    # Out of the window and released there: the last move is sent (a negative value is bounded
    # to 0 by the simulator model), and the drag is over: moves after it send nothing.
    v.mouse(("at", x, LEVRACK[1] + 100), "mousedown 1 sleep 0.1", "mousemove 700 1000 sleep 0.1", "mouseup 1 sleep 0.1")
    outside = 1000 - v.y - LEVRACK[1]
    v.wait(rf"key event 0x1011C throttle_left_set value {lever_value(outside)} \(.*%\) from levrack")
    v.mouse(("at", x, LEVRACK[1] + 40), ("at", x, LEVRACK[1] + 20), ("at", 2, 2))  # away: no tooltip in the picture
    bottom = bottom_png()
    check(differing(v.shot_showing(os.path.join(work, "released.png"), bottom), bottom) == 0,
          "after a release outside the window the throttle is not at the bottom")
    v.quit()
    check(not any("throttle_left_set value " + str(lever_value(40)) in line for line in v.all),
          "a move after the release was sent")


def case_click_hover(work, d):
    """A click on the rocker sends 0x100D6 and lights the panel; hovering shows the tooltip
    control with the rectangle's text and the declared cursor."""
    lights_png = later(panel_png, work, "lights.png", {10: 1})
    v = View(d, work, [PANEL_CFG, "--gauges", GAUGES, "--no-engine"])
    v.mouse(("at", LEVRACK[0] + 48, LEVRACK[1] + 120))
    v.wait(r'hover levrack at 48,120: cursor hand \(IDC_HAND\), tooltip 0xA019 "Throttle levers"')
    v.wait(r'tooltip shown "Throttle levers"', 5)
    v.mouse(("at", LITESW[0] + 20, LITESW[1] + 40), "click 1")
    v.wait(r"key event 0x100D6 panel_lights_toggle value 0 from litesw")
    v.rest()
    v.wait(r"hover 2,2: no gauge there")
    lights = lights_png()
    lit = v.shot_showing(os.path.join(work, "lit.png"), lights)
    check(differing(lit, lights) == 0, "after the click the window differs from panel --var 10=1")
    v.quit()


def case_zoom(work, d):
    """Zoomed in, the window shows what panel draws at scale 2, and a click there (only the
    rocker and the lit gauges composed and copied again) shows panel's picture with the lights on."""
    idle_png = later(panel_png, work, "idle2.png", {}, scale=2)
    lit_png = later(panel_png, work, "lit2.png", {10: 1}, scale=2)
    v = View(d, work, [PANEL_CFG, "--gauges", GAUGES, "--no-engine"])
    v.key("plus")
    v.wait(r"zoom 2")
    box = (v.x, v.y, 2 * v.w, 2 * v.h)
    idle = idle_png()
    shot = until(lambda: (lambda s: differing(s, idle) == 0 and s)(d.shot(box, os.path.join(work, "zoomed.png"))), 20,
                 "the zoomed window does not show panel --scale 2")
    d.xdotool("mousemove", v.x + 2 * (LITESW[0] + 20), v.y + 2 * (LITESW[1] + 40), "click", "1")
    v.wait(r"key event 0x100D6 panel_lights_toggle value 0 from litesw")
    d.xdotool("mousemove", v.x + 4, v.y + 4)
    lit = lit_png()
    until(lambda: differing(d.shot(box, os.path.join(work, "lit.png")), lit) == 0, 20,
          "after the click the zoomed window does not show panel --scale 2 --var 10=1")
    check(differing(shot, lit) > 0, "the lights change nothing at scale 2")
    v.quit()


def quick_panel(work):
    """A copy of the sample panel whose preview model (found beside the configuration, as
    always) answers faster: the same model with shorter lags, started with the left engine at
    rest at idle (its manifold pressure and speed set by [start] to the values the model's
    equations settle at with the throttle where [start] puts it), so that the needle rests at
    idle once it has turned there from the bottom of its scale, and a heading that drifts half
    a degree an update (the readout changes every other update while the model runs)."""
    folder = os.path.join(work, "twin")
    shutil.copytree(os.path.join(SOURCE_DIR, "panels", "twin"), folder)
    ini = os.path.join(folder, "preview-model.ini")
    text = open(ini).read()
    for name, value in [("speed_lag", 0.1), ("manifold_lag", 0.05), ("heading_drift", 9)]:
        text, n = re.subn(rf"^{name} = [0-9.]+", f"{name} = {value}", text, flags=re.M)
        check(n == 1, f"{name} is not set once in preview-model.ini")

    def number(name):
        found = re.findall(rf"^{name} = ([0-9.]+)", text, flags=re.M)
        check(len(found) == 1, f"{name} is not given once in preview-model.ini")
        return float(found[0])
    engine = {name: int(number(name)) for name in ["throttle", "manifold_pressure", "engine_speed"]}
    t = number(engine["throttle"]) / 16384  # the engine's mixture and propeller are full forward
    speed = number("idle_speed") + (number("full_throttle_speed") - number("idle_speed")) * t
    air = number("throttle_leak") + number("throttle_area") * t * t
    inhg = number("ambient_pressure") * air / (air + number("pumping") * speed / 1000)
    check(re.findall(r"^\[(\w+)\]", text, flags=re.M)[-1] == "start" and text.endswith("\n"),
          "preview-model.ini does not end with its [start] section")
    text += f"{engine['manifold_pressure']} = {round(inhg * number('manifold_scale'))}\n{engine['engine_speed']} = {round(speed)}\n"
    open(ini, "w").write(text)
    return os.path.join(folder, "panel.cfg")


def throttle_up(v):
    """The left throttle dragged from near its bottom to near its top, and the pointer away."""
    x = LEVRACK[0] + 48
    v.mouse(("at", x, LEVRACK[1] + 136), "mousedown 1 sleep 0.1", ("at", x, LEVRACK[1] + 70), ("at", x, LEVRACK[1] + 20),
            "mouseup 1")
    v.wait(rf"key event 0x1011C throttle_left_set value {lever_value(20)} \(.*%\) from levrack")
    v.rest()


def case_model(work, d):
    """The engine model moves the dial and the engine speed after the throttle drag."""
    v = View(d, work, [quick_panel(work), "--gauges", GAUGES])
    dial = BOOSTDIAL
    thousands = (200, 66, 10, 17)  # the engine speed readout's thousands digit (tachread at 180,52)
    idle = v.settled(os.path.join(work, "idle.png"), box=dial)
    throttle_up(v)

    # From idle (about 14 inHg, 860 RPM) towards about 27 inHg and 2490 RPM: the needle swings
    # far, more than any rest of the lag at idle, and the readout gets its thousands digit.
    check(red_pixels(idle, thousands) == 0, "at idle the engine speed readout shows a thousands digit")

    def moved():
        up = v.shot(os.path.join(work, "up.png"))
        return differing((dial[2], dial[3], region(up, dial)), (dial[2], dial[3], region(idle, dial))) > 400 and \
            red_pixels(up, thousands) > 10
    until(moved, 30, "the dial and the engine speed did not answer the throttle")
    keep(d, v, work, "view-model.png")
    v.quit()


def case_model_paused(work, d):
    """Paused, the model answers neither the throttle drag that case_model's answers nor the
    passing of time: once the lever is drawn where it was dragged to (and the needle has turned
    to idle), the picture stands still while the window goes on updating; P again runs the
    model again. (A case of its own, beside case_model: the two wait for the window's updates
    at the same time.)"""
    v = View(d, work, [quick_panel(work), "--gauges", GAUGES])
    v.key("p")
    v.wait(r"model paused")
    throttle_up(v)
    a = v.settled(os.path.join(work, "paused1.png"))
    first = v.tick_now()
    # Running, the heading would turn 6 degrees in these updates.
    until(lambda: v.tick_now() >= first + 12, 60, "12 more updates did not come", UPDATE_POLL)
    b = v.shot(os.path.join(work, "paused2.png"))
    check(differing(a, b) == 0, "the picture changed while the model was paused")
    v.key("p")
    v.wait(r"model running")
    v.quit()


# Values typed into the side panel: the box's variable, what is typed, and the line that says
# what the variable became and what the box shows (in its unit's decimals: 2 for inHg).
TYPED_IN_UNITS = [
    (187, "31200", r'variable 187 manifold_pressure = 31200 \(30 inHg\), typed; the box shows "30\.00 inHg"$'),
    (187, "27.5inHg", r'variable 187 manifold_pressure = 28600 \(27\.5 inHg\), typed; the box shows "27\.50 inHg"$'),
    (10, "on", r'variable 10 panel_lights = 1 \(on\), typed; the box shows "on"$')]
TYPED_OUT_OF_RANGE = [
    (187, "60 inHg", r'variable 187 manifold_pressure = 62400 \(60 inHg\), typed, outside its range 0 to 50 inHg; '
                     r'the box shows "60\.00 inHg"$')]


def strip(v):
    """The window's status strip under the panel, in screen pixels: its width at least 420."""
    return (v.x, v.y + v.h, max(v.w, 420), 150)


def case_variables(work, d, typing, refused=False, quick_again=False):
    """A value typed into the side panel, in the simulator's numbers, in the variable's unit or as
    off / on, is seen by the gauges at the next update and the box shows it in its unit; a value
    that does not read is refused with a line saying what was expected, shown in red in the
    status strip until a value is set, and the box shows the value typed before it again. A
    variable the aircraft model hides (the third source of the engine speed readout) has no box.
    (The log says what a box shows: the tests' Wine server has one
    clipboard for every test's window, so a copy from the box cannot be read back.) The values
    are typed in two windows at once, as two cases: the needle turns at most 6 degrees an
    update, and each window waits for it to reach the value typed."""
    # panel's picture after each value typed (the values typed so far), all made at once.
    values, expected = {}, []
    for k, (number, typed, _) in enumerate(typing):
        values[number] = typed.replace(" ", "")
        expected.append(later(panel_png, work, f"typed-panel-{k}.png", dict(values), ticks=60))
    v = View(d, work, [PANEL_CFG, "--gauges", GAUGES, "--no-engine"])
    boxes = {}
    for number, shown in [(10, "off"), (128, "0.0%"), (187, "0.00 inHg"), (429, "0 rpm")]:
        m = v.wait(rf'variable {number} value box at (\d+),(\d+) on the screen; the box shows "(.*)"')
        boxes[number] = (int(m.group(1)), int(m.group(2)))
        check(m.group(3) == shown, f"the box of {number} shows {m.group(3)!r}, not {shown!r}")
    listed = [int(n) for n in re.findall(r"variable (\d+) value box at ", "\n".join(v.all))]
    check(5 not in listed and 81 in listed, f"the boxes listed are {listed}: the hidden variable 5 among them")
    values = {}
    for (number, typed, logged), picture in zip(typing, expected):
        v.type_into(boxes[number], typed)
        v.wait(logged)
        values[number] = typed.replace(" ", "")
        # The needle turns at most 6 degrees an update: the picture is waited for.
        shot = v.shot_showing(os.path.join(work, "typed.png"), picture())
        check(differing(shot, picture()) == 0, f"the window with {typed} typed differs from panel --var {values}")
    if quick_again:
        # Typed into the same box again at once: its click comes within the double-click time of
        # the one before, on a box that gave up the focus at Enter; the value is taken all the same.
        for typed, shown in [("40 inHg", "40"), ("12 inHg", "12")]:
            v.type_into(boxes[187], typed)
            v.wait(rf'variable 187 manifold_pressure = \d+ \({shown} inHg\), typed; the box shows "{shown}\.00 inHg"$')
    if refused:
        check(red_pixels(d.shot(strip(v), os.path.join(work, "strip.png")), (0, 0, *strip(v)[2:])) == 0,
              "the status strip shows a message in red before any was refused")
        v.type_into(boxes[187], "30 psi")
        v.wait(r'variable 187 manifold_pressure not set: expected a number, or a number in inHg such as 50inHg, '
               r'got "30 psi"; the box shows "27\.50 inHg"$')
        until(lambda: red_pixels(d.shot(strip(v), os.path.join(work, "refused.png")), (0, 0, *strip(v)[2:])) > 100, 10,
              "the refusal is not shown in red in the status strip")
        keep(d, v, work, "view-variables.png")
        v.type_into(boxes[10], "off")
        v.wait(r'variable 10 panel_lights = 0 \(off\), typed; the box shows "off"$')
        until(lambda: red_pixels(d.shot(strip(v), os.path.join(work, "taken.png")), (0, 0, *strip(v)[2:])) == 0, 10,
              "the refusal stays in the status strip after a value was set")
    v.quit()


def case_reload(work, d):
    """A module overwritten while the window is open shows its new picture within two seconds,
    with the token variables kept; the configuration is watched as well."""
    gauges = gauge_copy(work)
    dial = os.path.join(gauges, "boostdial.gau")
    new_module = recoloured(dial, 108, 108)
    expected_dir = os.path.join(work, "expected")
    os.makedirs(expected_dir)
    for m in MODULES:
        shutil.copy(os.path.join(gauges, m + ".gau"), expected_dir)
    open(os.path.join(expected_dir, "boostdial.gau"), "wb").write(new_module)
    old_png = later(panel_png, work, "old-panel.png", {81: 123})
    new_png = later(panel_png, work, "new-panel.png", {81: 123}, gauges=expected_dir)
    v = View(d, work, [PANEL_CFG, "--gauges", gauges, "--no-engine", "--var", "81=123"])
    old_panel = old_png()
    old = v.shot_showing(os.path.join(work, "old.png"), old_panel)
    check(differing(old, old_panel) == 0, "the window differs from panel's picture")
    expected = new_png()
    check(region(expected, BOOSTDIAL) != region(old, BOOSTDIAL), "the recoloured module draws the same picture")
    write_in_place(dial, new_module)
    # The line comes once the new picture is drawn: within two seconds of the write.
    v.wait(r"reloaded panel\.cfg \[Window00\]: 6 gauges", 2)
    v.rest()
    check(differing(v.shot_showing(os.path.join(work, "new.png"), expected), expected) == 0, "the new picture is not shown")
    v.quit()


def case_damaged(work, d):
    """A module replaced by a damaged copy: its error in the window, the last good panel stays and
    answers the mouse; fixed again, it is loaded."""
    gauges = gauge_copy(work)
    good_png = later(panel_png, work, "good.png", {})
    v = View(d, work, [PANEL_CFG, "--gauges", gauges, "--no-engine"])
    lev = os.path.join(gauges, "levrack.gau")
    good = open(lev, "rb").read()
    write_in_place(lev, good[:3000])
    m = v.wait(r"reload failed: (.*)", 5)
    check("levrack.gau" in m.group(1) and "shadow" not in m.group(1).lower(), "the error does not name the module: " + m.group(1))
    good_panel = good_png()
    check(differing(v.shot_showing(os.path.join(work, "damaged.png"), good_panel), good_panel) == 0,
          "the last good panel is not shown")
    status = (v.x, v.y + v.h, v.w, 100)
    until(lambda: red_pixels(d.shot(status, os.path.join(work, "status.png")), (0, 0, v.w, 100)) > 20, 10,
          "no error is shown under the panel")
    keep(d, v, work, "view-damaged.png")
    v.mouse(("at", LITESW[0] + 20, LITESW[1] + 30), "click 1")
    v.wait(r"key event 0x100D6 panel_lights_toggle value 0 from litesw")
    v.rest()
    write_in_place(lev, good)
    v.wait(r"reloaded panel\.cfg", 5)
    v.quit()


def outside(picture, box):
    """The picture's pixels outside a box, row by row."""
    w, h, raw = picture
    x, y, bw, bh = box
    return b"".join(raw[j * w * 3:(j * w + x) * 3] + raw[(j * w + x + bw) * 3:(j + 1) * w * 3] if y <= j < y + bh
                    else raw[j * w * 3:(j + 1) * w * 3] for j in range(h))


def case_stopped(work, d, module, box, locate, patch, what, drag=None):
    """A gauge whose code faults or never returns is stopped and drawn marked, with the line that
    panel (or scenario) warns with for the same modules; the rest of the panel goes on as panel
    draws it with the gauge left out, and the window answers."""
    gauges = gauge_copy(work)
    path = os.path.join(gauges, module + ".gau")
    data = bytearray(open(path, "rb").read())
    at = locate(path)
    data[at:at + len(patch)] = patch
    open(path, "wb").write(data)
    hang = patch == LOOP
    # panel stops the same gauge and leaves it out (a mouse function: panel does not call it).
    expected_png = later(panel_png, work, "lights.png", {10: 1}, gauges=gauges, status=0 if drag else 5 if hang else 4,
                         timeout=0.5)  # the window's limit
    # What the panel command (or a scenario that makes the same drag) says of that gauge.
    cmd = [PANELHOST, "panel", PANEL_CFG, "--gauges", gauges, "--timeout", "0.5", "-o", os.path.join(work, "p.png")]
    if drag:
        scn = os.path.join(work, "drag.scn")
        open(scn, "w").write(f"1 drag {module}:{drag[0]},{drag[1]} {module}:{drag[2]},{drag[3]} over 2\n4 frame end\n")
        cmd = [PANELHOST, "scenario", PANEL_CFG, scn, "--gauges", gauges, "--timeout", "0.5", "-o", work]
    warned = later(run_wine, cmd)
    v = View(d, work, [PANEL_CFG, "--gauges", gauges, "--no-engine"])
    r = warned()
    check(r.returncode == (5 if hang else 4), f"{cmd[1]}: status {r.returncode}, {r.stderr!r}")
    warnings = re.findall(r"panelhost: warning: (.*)", r.stderr)
    check(len(warnings) == 1, f"{cmd[1]} does not warn once: {r.stderr!r}")
    if drag:
        v.mouse(("at", box[0] + drag[0], box[1] + drag[1]), "mousedown 1 sleep 0.1", ("at", box[0] + drag[2], box[1] + drag[3]),
                "mouseup 1")
    m = v.wait(r"fault: (.*)", 10)
    check(module in m.group(1) and what in m.group(1) and "stopped" in m.group(1), "unexpected message: " + m.group(1))
    check(m.group(1) == warnings[0], f"the window says {m.group(1)!r}, {cmd[1]} says {warnings[0]!r}")
    v.mouse(("at", LITESW[0] + 20, LITESW[1] + 30), "click 1")
    v.wait(r"key event 0x100D6 panel_lights_toggle value 0 from litesw")
    v.rest()
    expected = expected_png()
    shot = until(lambda: (lambda s: outside(s, box) == outside(expected, box) and s)(v.shot(os.path.join(work, "stopped.png"))),
                 20, "the rest of the panel is not what panel draws with the gauge left out")
    check(red_pixels(shot, box) > 300, "the stopped gauge is not marked")
    # What lies under the gauge: panel's picture of it left out (the scenario's, for a mouse function).
    under = pixels(os.path.join(work, "end.png")) if drag else expected
    inside, drawn = region(shot, box), region(under, box)
    same = sum(1 for k in range(0, len(inside), 3) if inside[k:k + 3] == drawn[k:k + 3])
    check(same > 0.6 * box[2] * box[3], f"only {same} pixels of the marked place show what lies under the gauge")
    # Under the status and the keys (two lines of 16 pixels), the message whole: long, it wraps.
    message = (v.x, v.y + v.h, v.w, 100)
    lines = [(0, 36 + 16 * k, v.w, 16) for k in range(2)]
    until(lambda: (lambda s: all(red_pixels(s, line) > 20 for line in lines))(d.shot(message, os.path.join(work, "message.png"))),
          10, "the message is not shown whole under the panel")
    keep(d, v, work, "view-stopped.png")
    v.quit()


def case_host_error(work, d):
    """A gauge whose install makes a host error (a bitmap the host refuses, found when its element
    list is installed) is left out by panel with one warning naming the configuration's line, and
    the rest drawn; the window leaves it out likewise, with the same line on its error output and
    under the panel, and goes on with the rest as panel draws it."""
    gauges = gauge_copy(work)
    dial = os.path.join(gauges, "boostdial.gau")
    data = bytearray(open(dial, "rb").read())
    header = struct.pack("<IiiHH", 40, 51, 37, 1, 8)  # the needle's bitmap
    at = data.find(header)
    check(at > 0 and data.find(header, at + 1) < 0, "the needle's bitmap is not found once")
    data[at + 14] = 24
    open(dial, "wb").write(data)
    warned = later(run_wine, [PANELHOST, "panel", PANEL_CFG, "--gauges", gauges, "-o", os.path.join(work, "p.png")])
    expected_png = later(panel_png, work, "lights.png", {10: 1}, gauges=gauges)
    v = View(d, work, [PANEL_CFG, "--gauges", gauges, "--no-engine"])
    r = warned()
    warnings = re.findall(r"panelhost: warning: (.*)", r.stderr)
    check(r.returncode == 0 and len(warnings) == 1, f"panel: status {r.returncode}, {r.stderr!r}")
    check(re.fullmatch(r".*panel\.cfg:\d+: gauge00 \(boostdial!boostdial\): .*24 bits per pixel.*; "
                       r"gauge00 is left out of the panel", warnings[0]), f"panel warns {warnings[0]!r}")
    m = v.wait(r"panelhost: warning: (.*)", 10)
    check(m.group(1) == warnings[0], f"the window says {m.group(1)!r}, panel said {warnings[0]!r}")
    v.mouse(("at", LITESW[0] + 20, LITESW[1] + 30), "click 1")
    v.wait(r"key event 0x100D6 panel_lights_toggle value 0 from litesw")
    v.rest()
    expected = expected_png()
    check(differing(v.shot_showing(os.path.join(work, "left_out.png"), expected), expected) == 0,
          "the window is not what panel draws with the dial left out")
    # The warning, whole and wrapped, under the status and the keys (two lines of 16 pixels).
    message = (v.x, v.y + v.h, v.w, 100)
    until(lambda: red_pixels(d.shot(message, os.path.join(work, "message.png")), (0, 36, v.w, 32)) > 40, 10,
          "the warning is not shown under the panel")
    v.quit()


def mouse_function(rect_x, rect_y):
    """The file offset of the mouse function of levrack's rectangle at that gauge point."""
    def locate(path):
        tree = json.loads(run_wine([PANELHOST, "inspect", path, "--json"]).stdout)["gauge"]["mouse_rectangles"]["tree"]
        found = []

        def walk(rects):
            for r in rects:
                x, y, w, h = r["gauge_box"]
                if r.get("mouse_function_rva") and x <= rect_x < x + w and y <= rect_y < y + h:
                    found.append(r["mouse_function_rva"])
                walk(r.get("children", []))
        walk(tree)
        check(len(found) == 1, f"{path}: {len(found)} mouse functions at {rect_x},{rect_y}")
        return section_offset(path, found[0])
    return locate


LOOP, ILLEGAL = b"\xEB\xFE", b"\x0F\x0B"  # jmp to itself; ud2


def case_help(work, d):
    """The window's keys are listed in `panelhost help view`; a wrong command line is refused."""
    # Every run at once.
    helped = later(run_wine, [PANELHOST, "help", "view"])
    missing = later(run_wine, [PANELHOST, "view", os.path.join(work, "nosuch.cfg")], env=d.env)
    refused = [(args, message, later(run_wine, [PANELHOST, *args])) for args, message in [
        (["view"], "expected one panel configuration or module"),
        (["view", PANEL_CFG, "--scale", "9"], "--scale"),
        (["view", PANEL_CFG, "--timeout"], "--timeout"),
        (["view", PANEL_CFG, "--timeout", "0.01"], "--timeout")]]
    out = helped().stdout
    for key in ["R or F5", "P or Pause", "S ", "+ and -", "Left, Right", "Q or Esc", "--log", "--engine", "--timeout",
                "--shots DIR", "--var VAR=VALUE"]:
        check(key in out, f"help view does not list {key!r}")
    for args, message, run in refused:
        r = run()
        check(r.returncode == 2 and message in r.stderr, f"{args}: status {r.returncode}, {r.stderr!r}")
    r = missing()
    check(r.returncode == 1 and "nosuch.cfg" in r.stderr and len(r.stderr.strip().splitlines()) == 1,
          f"a missing configuration: status {r.returncode}, {r.stderr!r}")


def case_interrupt(work, d):
    """Ctrl+C in the window's console (SIGINT to its process, which Wine hands to the console
    handler): the window closes as by Q, and panelhost says "interrupted" and ends."""
    v = View(d, work, [PANEL_CFG, "--gauges", GAUGES, "--no-engine"])
    program = os.path.realpath(PANELHOST)
    pids = d.programs(program)
    check(len(pids) == 1, f"panelhost's processes on the display: {pids}")
    os.kill(pids[0], signal.SIGINT)
    v.wait(r"^tick \d+ closed after \d+ ticks, \d+ redraws$", 20)
    v.wait(r"^panelhost: interrupted$", 10)
    until(lambda: not d.programs(program), 20, "panelhost did not end")


CONFIGS = os.path.join(SOURCE_DIR, "tests", "configs")
BACKDROP = (72, 76, 80)  # under what a panel leaves transparent (view/live_panel.h)


def config_windows():
    """Every window the files of tests/configs have notes for, with the code page to read it in:
    (file, window, code page or None), in order (tests/configs/README.md)."""
    found = []
    for name in sorted(f for f in os.listdir(CONFIGS) if f.endswith(".cfg")):
        lines = re.split(rb"\r\n|\r|\n", open(os.path.join(CONFIGS, name), "rb").read())
        codepage = next((int(l[17:]) for l in lines if l.startswith(b"; test codepage: ")), None)
        found += [(name, l[15:].decode().strip(), codepage) for l in lines if l.startswith(b"; test window: ")]
    return found


def aircraft_folder(work, name):
    """An aircraft's panel folder holding the file `name` of tests/configs, laid out as the files
    expect: the six modules, two in folders below, the background under our name and another."""
    folder = os.path.join(work, "aircraft-" + name[:-4])
    if os.path.exists(folder):  # made for another window of the file
        return os.path.join(folder, name)
    for sub in ("vendor/lights", "vendor/lamps"):
        os.makedirs(os.path.join(folder, sub))
    for m in MODULES:
        shutil.copy(os.path.join(GAUGES, m + ".gau"), folder)
    shutil.copy(os.path.join(GAUGES, "litesw.gau"), os.path.join(folder, "vendor/lights/switch.gau"))
    shutil.copy(os.path.join(GAUGES, "lampbtn.gau"), os.path.join(folder, "vendor/lamps/button.gau"))
    background = os.path.join(SOURCE_DIR, "panels", "twin", "background.bmp")
    shutil.copy(background, os.path.join(folder, "panelgauges_background.bmp"))
    shutil.copy(background, os.path.join(folder, "\u00e9cran.bmp"))
    open(os.path.join(folder, "broken.bmp"), "wb").write(open(background, "rb").read()[:60])
    shutil.copy(os.path.join(CONFIGS, name), folder)
    return os.path.join(folder, name)


def case_configs(work, d, part, parts):
    """Every `parts`-th window of the files of tests/configs, from the `part`-th, in the window, in
    an aircraft's panel folder as the files expect it: the window warns with panel's lines, in
    order, and shows them under the panel; it draws what panel draws (over its backdrop). A window
    that with the side panel is wider or taller than the screen is left to panel's tests: Wine
    makes such a window no larger than the screen."""
    for name, window, codepage in config_windows()[part::parts]:
        config = aircraft_folder(work, name)
        args = [config, "--window", window] + (["--codepage", str(codepage)] if codepage else [])
        png = os.path.join(work, f"{name}-{window}.png")
        drawn = run_wine([PANELHOST, "panel", *args, "--ticks", "30", "-o", png])
        check(drawn.returncode == 0, f"{name} [{window}]: panel: status {drawn.returncode}: {drawn.stderr}")
        warnings = re.findall(r"^panelhost: warning: (.*)$", drawn.stderr, re.M)
        width, height = map(int, re.search(r"\]: (\d+) x (\d+)$", drawn.stdout, re.M).groups())
        if width + 440 > 1200 or height + 150 > 1000:
            print(f"{name} [{window}]: {width} x {height}, with the side panel larger than the screen: not shown")
            continue
        v = View(d, work, [*args, "--no-engine"])
        for w in warnings:
            v.wait("^" + re.escape("panelhost: warning: " + w) + "$", 10)
        expected = read_png(open(png, "rb").read(), under=BACKDROP)
        shot = v.shot_showing(os.path.join(work, f"{name}-{window}-window.png"), expected)
        check(differing(shot, expected) == 0, f"{name} [{window}]: the window is not what panel draws")
        if warnings:
            message = (v.x, v.y + v.h, v.w, 100)
            until(lambda: red_pixels(d.shot(message, os.path.join(work, "message.png")), (0, 36, message[2], 32)) > 40,
                  10, f"{name} [{window}]: the warnings are not shown under the panel")
        v.quit()
        extra = [l for l in v.all if l.startswith("panelhost: warning: ")]
        check(len(extra) == len(warnings), f"{name} [{window}]: the window warns {len(extra)} times, panel {len(warnings)}")


def case_scenario_model(work, d):
    """scenario --engine runs the preview model the window runs: the throttle pushed up, the dial
    and the engine speed answer; without it they stay where the scenario leaves them."""
    scn = os.path.join(work, "up.scn")
    open(scn, "w").write("0 set 128=16384\n40 frame end\n")
    model = os.path.join(SOURCE_DIR, "panels", "twin", "preview-model.ini")
    bad = os.path.join(work, "bad.ini")
    open(bad, "w").write("[model]\nspeed_lag = fast\n")
    refused = later(run_wine, [PANELHOST, "scenario", PANEL_CFG, scn, "--gauges", GAUGES, "-o", work, "--engine", bad])
    still_png = later(panel_png, work, "still.png", {128: 16384}, ticks=41)
    runs = {name: (extra, later(run_wine, [PANELHOST, "scenario", PANEL_CFG, scn, "--gauges", GAUGES,
                                            "-o", os.path.join(work, name), *extra]))
            for name, extra in [("with", ["--engine", model]), ("without", [])]}
    pictures = {}
    for name, (extra, run) in runs.items():
        r = run()
        check(r.returncode == 0, f"scenario {extra}: {r.stdout}{r.stderr}")
        pictures[name] = pixels(os.path.join(work, name, "end.png"))
    still = still_png()
    check(differing(pictures["without"], still) == 0, "without --engine the scenario moved more than its throttle")
    for box in [BOOSTDIAL, (180, 52, 72, 65)]:
        check(region(pictures["with"], box) != region(still, box), f"the model did not move the gauge at {box}")
    r = refused()
    check(r.returncode == 1 and "bad.ini:2: speed_lag: expected a number" in r.stderr, f"a bad model file: {r.stderr!r}")


def case_utf8(work, d):
    """A panel configuration in a folder whose name is not ASCII, its background and module named
    so too, shows as panel draws it; a module alone there, renamed, is its one gauge, its file
    named right in the log, and answers a click."""
    folder = os.path.join(work, "p\u00e4nel dir")
    os.makedirs(folder)
    shutil.copy(os.path.join(SOURCE_DIR, "panels", "twin", "background.bmp"), os.path.join(folder, "b\u00e4ck ground.bmp"))
    shutil.copy(os.path.join(GAUGES, "lampbtn.gau"), os.path.join(folder, "l\u00e4mp.gau"))
    cfg = os.path.join(folder, "panel.cfg")
    with open(cfg, "w", encoding="utf-8") as f:
        f.write("[Window00]\nsize_mm=120,80\nfile=b\u00e4ck ground.bmp\ngauge00=l\u00e4mp!lampbtn, 10, 10\n")
    expected = os.path.join(work, "expected.png")
    r = run_wine([PANELHOST, "panel", cfg, "--ticks", "1", "-o", expected])
    check(r.returncode == 0, f"panel: status {r.returncode}: {r.stdout}{r.stderr}")
    v = View(d, work, [cfg, "--no-engine"])
    v.wait(r"ready: panel\.cfg \[Window00\] at")
    shown = v.shot_showing(os.path.join(work, "shown.png"), pixels(expected))
    check(differing(shown, pixels(expected)) == 0, "the window differs from panel's picture of the same configuration")
    v.quit()
    alone = os.path.join(folder, "L\u00e4mp \u2603.gau")
    shutil.copy(os.path.join(GAUGES, "lampbtn.gau"), alone)
    v = View(d, work, [alone, "--no-engine"])
    v.wait("ready: L\u00e4mp \u2603\\.gau at")
    v.mouse(("at", 10, 10), "click 1")
    v.wait(r"key event 0x100BF indicator_lamp_toggle value 0 from lampbtn")
    v.quit()


def case_unknown_kind(work, d):
    """A module with an element of a kind the host does not know, shown alone and in a panel: the
    window warns on its error output, once, with the line render (alone) or panel (in a panel)
    warns with, and goes on: drawn as they draw it, the mouse answered; a reload says no more.
    (Each window on a display of its own: its error output ends with its desktop, which ends with
    the display; with other programs on the Wine server it would outlive the window.)"""
    module = os.path.join(work, "unknown.gau")
    shutil.copy(UNKNOWN_MODULE, module)
    shutil.copy(os.path.join(SOURCE_DIR, "panels", "twin", "background.bmp"), work)
    cfg = os.path.join(work, "panel.cfg")
    with open(cfg, "w") as f:
        f.write("[Window00]\nsize_mm=120,80\nfile=background.bmp\ngauge00=unknown!unknown, 10, 10\n")
    # The source shown, what draws it (over the window's backdrop alone) and the point clicked.
    runs = [(module, [PANELHOST, "render", module, "--backdrop", "484C50", "-o", os.path.join(work, "render.png")], (10, 10)),
            (cfg, [PANELHOST, "panel", cfg, "--ticks", "1", "-o", os.path.join(work, "panel.png")], (20, 20))]
    drawn = [later(run_wine, command) for _, command, _ in runs]
    for (source, command, at), run in zip(runs, drawn):
        own = Display()
        try:
            v = View(own, work, [source, "--no-engine"], errors=True)
            r = run()
            check(r.returncode == 0, f"{command[1]}: status {r.returncode}: {r.stdout}{r.stderr}")
            warnings = [line for line in r.stderr.splitlines() if line.startswith("panelhost: ")]
            check(len(warnings) == 1 and "(type 9) is of a kind this host does not know" in warnings[0],
                  f"{command[1]} does not warn once of the unknown element: {r.stderr!r}")
            expected = pixels(command[-1])
            shown = v.shot_showing(os.path.join(work, "shown.png"), expected)
            check(differing(shown, expected) == 0, f"the window differs from {command[1]}'s picture")
            v.mouse(("at", *at), "click 1")
            v.wait(r"key event 0x100BF indicator_lamp_toggle value 0 from unknown")
            v.key("r")
            v.wait(r"reloaded ")
            v.quit()
        finally:
            own.close()
        # Its own lines (the desktop says the display went away).
        errors = [line for line in v.error_output() if line.startswith("panelhost: ")]
        check(errors == warnings, f"the window's error output is {errors!r}, not {warnings!r}")


def case_alone_shots(work, d):
    """A module shown alone that leaves most of itself transparent (the lever quadrant: its slots
    are the panel's) has a note saying its look needs a panel's background, logged and in the
    status strip; S saves the window's picture into the --shots folder, made when it is not
    there, each shot under the next number no file there has, and the line gives its whole
    path."""
    module = os.path.join(GAUGES, "levrack.gau")
    drawn = later(run_wine, [PANELHOST, "render", module, "--backdrop", "484C50", "-o", os.path.join(work, "render.png")])
    shots = os.path.join(work, "shots", "new")
    v = View(d, work, [module, "--no-engine", "--shots", os.path.relpath(shots, work)])
    v.wait(r"^tick \d+ note: levrack leaves 86% of its 277 x 150 pixels transparent: its look depends on the panel "
           r"background under it, which a gauge drawn alone does not have \(panelhost panel draws it in its window\)$")
    r = drawn()
    check(r.returncode == 0 and "note: levrack leaves 86% of its 277 x 150 pixels transparent" in r.stdout,
          f"render: status {r.returncode}: {r.stdout}{r.stderr}")
    expected = pixels(os.path.join(work, "render.png"))
    check(differing(v.shot_showing(os.path.join(work, "shown.png"), expected), expected) == 0,
          "the window differs from render's picture over the window's backdrop")
    saved = []
    for made_by_hand in ["view-002.png", None]:
        v.key("s")
        saved.append(v.wait(r"^tick \d+ screenshot (.*)$").group(1))
        if made_by_hand:  # a shot of an earlier run, say: not written over
            open(os.path.join(shots, made_by_hand), "wb").write(b"kept")
    check(saved == [os.path.join(shots, "view-001.png"), os.path.join(shots, "view-003.png")],
          f"the screenshots went to {saved}")
    check(open(os.path.join(shots, "view-002.png"), "rb").read() == b"kept", "a shot there before was written over")
    for path in saved:
        check(differing(pixels(path), expected) == 0, f"{path} is not the window's picture")
    keep(d, v, work, "view-alone.png")
    v.quit()


def case_heading_box(work, d, drift):
    """The side panel's heading box while the preview model turns the heading by `drift` degrees a
    second, watched as a person sees it: screenshots of the box as fast as they come, over 36 of
    the window's updates; never drawn blank or half drawn. The aircraft model's copy shows degrees
    to 4 decimals (a unit line of its own), so that the sample's drift changes the text at every
    update, as a box showing more decimals than its value holds still does. Slower than the box shows, its text
    stays and so does every pixel of it; faster, the text changes at every update, and every shot
    shows it whole: the unit, right-aligned, always the same pixels at the box's right end (where a
    text drawn in part, from its left, lacks it), and a digit before it."""
    ini = os.path.join(work, "preview-model.ini")
    text, n = re.subn(r"^heading_drift = [0-9.]+", f"heading_drift = {drift}",
                      open(os.path.join(SOURCE_DIR, "panels", "twin", "preview-model.ini")).read(), flags=re.M)
    check(n == 1, "heading_drift is not set once in preview-model.ini")
    open(ini, "w").write(text)
    model = os.path.join(work, "aircraft.model")
    open(model, "w").write(open(os.path.join(SOURCE_DIR, "panels", "twin", "aircraft.model")).read() + "unit deg 4\n")
    v = View(d, work, [PANEL_CFG, "--gauges", GAUGES, "--engine", ini, "--model", model])
    m = v.wait(r'variable 81 value box at (\d+),(\d+) on the screen; the box shows "(.*)"')
    check(m.group(3) == ("90.0000 deg" if drift < 1e-3 else "90.0278 deg"), f"the heading box shows {m.group(3)!r} at the start")
    box = (int(m.group(1)) - 47, int(m.group(2)) - 9, 94, 18)  # inside the box's edge
    v.rest()
    seen, first = {}, v.tick_now()  # each picture of the box, and how many shots showed it
    while v.tick_now() < first + 36:
        end = time.monotonic() + 0.5
        while time.monotonic() < end:
            picture = d.shot(box, os.path.join(work, "box.ppm"))[2]
            seen[picture] = seen.get(picture, 0) + 1
    for k, picture in enumerate(seen):
        write_png(os.path.join(work, f"box-{k}.png"), (box[2], box[3], picture))
    if drift < 1e-3:
        check(len(seen) == 1, f"the box's text stays, but its shots show {len(seen)} pictures "
                              f"({sorted(seen.values(), reverse=True)} shots; box-*.png)")
    else:
        check(len(seen) > 20, f"the box's text does not change at every update: {len(seen)} pictures")
        w, h = box[2], box[3]

        def ink(picture, x):
            return any(picture[3 * (y * w + x)] < 128 for y in range(h))

        def right_of(picture, x):
            return [picture[3 * (y * w + x):3 * (y + 1) * w] for y in range(h)]
        # The unit, in the picture shown longest: the ink right of the last gap of 3 blank columns.
        shown = max(seen, key=seen.get)
        inked = [x for x in range(w) if ink(shown, x)]
        gap = next((x for x in reversed(inked) if not {x - 1, x - 2, x - 3} & set(inked)), 0)
        check(10 <= inked[-1] + 1 - gap <= 30 and inked[0] < gap - 10, "no unit found at the right of the box (box-*.png)")
        for k, picture in enumerate(seen):
            whole = right_of(picture, gap) == right_of(shown, gap) and any(ink(picture, x) for x in range(gap - 8, gap - 3))
            check(whole, f"{seen[picture]} shots show the box blank or its text in part (box-{k}.png)")
    v.quit()


# --- the trust boundaries: a module that misbehaves on purpose (tests/hostile_module) ------


def hostile(folder, name):
    """The hostile module as <folder>/<name>.gau: what it does is chosen by that name."""
    path = os.path.join(folder, name + ".gau")
    shutil.copyfile(HOSTILE_MODULE, path)
    return path


def panel_of(folder, name, *gauges):
    """A panel configuration <folder>/<name>.cfg placing each module!gauge in a row."""
    path = os.path.join(folder, name + ".cfg")
    with open(path, "w") as f:
        f.write("[Window00]\nsize_mm=300,100\n" +
                "".join(f"gauge{k:02}={g}, {10 + 100 * k}, 10\n" for k, g in enumerate(gauges)))
    return path


def private_prefix(work):
    """A Wine prefix of this case's own, made from the build tree's by linking its files (none of
    which Wine writes in place), its registry copied: a file added to its system folder is its
    alone. Its server is ended by private_prefix_end."""
    shared = os.path.realpath(os.path.join(os.path.dirname(PANELHOST), "wineprefix"))
    own = os.path.join(work, "prefix")
    subprocess.run(["cp", "-al", shared, own], check=True)
    for name in os.listdir(own):
        path = os.path.join(own, name)
        if name.endswith(".reg"):
            os.remove(path)
            shutil.copyfile(os.path.join(shared, name), path)
        elif name.startswith(".run-anchor"):
            os.remove(path)
    return own


def private_prefix_end(prefix):
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix), timeout=60)
    subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=prefix), timeout=60)


def case_trust_impostor(work, d):
    """A module of the name asked for, planted beside a copy of panelhost.exe and (in a Wine prefix
    of this case's own) in the system folder, whose DllMain ends the process with status 66: from
    the gauges' folder, with a bare name, ./name and a relative --gauges, render, inspect,
    validate, panel and the window each load the file of that folder, never the planted one."""
    gauges = gauge_copy(work)
    panel_of(gauges, "panel", "boostdial!boostdial")
    program = os.path.join(work, "program")
    os.makedirs(program)
    shutil.copy(PANELHOST, program)
    hostile(program, "boostdial")
    prefix = private_prefix(work)
    hostile(os.path.join(prefix, "drive_c", "windows", "system32"), "boostdial")
    try:
        for planted, exe, env in (("beside a copy of panelhost.exe", os.path.join(program, "panelhost.exe"), None),
                                  ("in the system folder", PANELHOST, {"WINEPREFIX": prefix})):
            wine_env = dict(os.environ, **(env or {}))
            runs = [(["render", "boostdial.gau", "-o", "a.png"], "wrote a.png"),
                    (["render", "./boostdial.gau", "-o", "b.png"], "wrote b.png"),
                    (["inspect", "boostdial.gau"], "  gauge: boostdial"),
                    (["validate", "boostdial.gau"], " passed, 0 warned, 0 failed, 0 skipped"),
                    (["panel", "panel.cfg", "-o", "c.png"], "wrote c.png"),
                    (["panel", "gauges/panel.cfg", "--gauges", "gauges", "-o", "d.png"], "wrote d.png")]
            for args, said in runs:
                r = run_wine([exe, *args], env=wine_env, cwd=work if "gauges" in args else gauges)
                check(r.returncode == 0 and said in r.stdout,
                      f"{planted}: {' '.join(args)}: status {r.returncode}, {r.stdout!r}, {r.stderr!r}")
            v = View(d, gauges, ["boostdial.gau"], program=exe, env=env)
            check(v.w == 108 and v.h == 108, f"{planted}: the window shows {v.w} x {v.h}, not the dial")
            v.quit()
    finally:
        private_prefix_end(prefix)


def case_trust_load_check(work, d):
    """The window loads each new or changed module file first in a panelhost of its own: one whose
    DllMain hangs is left out, named, and the rest shown; a module the window shows, overwritten by
    one whose DllMain faults, is not loaded again, and the last good panel stays and answers."""
    gauges = gauge_copy(work)
    hostile(gauges, "loads_hang")
    # The lamp in a file whose name makes the hostile module fault in its DllMain, once it is that.
    lamp = os.path.join(gauges, "loads_fault.gau")
    shutil.copyfile(os.path.join(gauges, "lampbtn.gau"), lamp)
    config = panel_of(gauges, "panel", "litesw!litesw", "loads_hang!hostile", "loads_fault!lampbtn")
    v = View(d, work, [config, "--gauges", gauges, "--no-engine"])
    check(v.w == 300 and v.h == 100, f"the window is {v.w} x {v.h}")
    warned = v.wait(r"panelhost: warning: (.*gauge01.*)").group(1)
    check("loads_hang.gau: not loaded: loaded first in a panelhost of its own, which ended with status 5: " in warned
          and "did not return within 0.5 s" in warned and "panelhost-view" not in warned,
          f"the module whose DllMain hangs is not left out, named: {warned}")
    good = open(lamp, "rb").read()
    write_in_place(lamp, open(HOSTILE_MODULE, "rb").read())
    m = v.wait(r"reload failed: (.*)", 10)
    check("loads_fault.gau: not loaded: loaded first in a panelhost of its own, which ended with status 4: " in m.group(1)
          and "loading it, its DllMain or a TLS callback faulted" in m.group(1) and "panelhost-view" not in m.group(1),
          "unexpected: " + m.group(1))
    write_in_place(lamp, good)
    v.wait(r"reloaded panel\.cfg", 10)
    v.mouse(("at", 30, 40), "click 1")
    v.wait(r"key event 0x100D6 panel_lights_toggle value 0 from litesw")
    v.quit()


def case_trust_thread(work, d):
    """A module whose install starts a thread of its own is not unloaded under it when the window
    loads the panel again: the window says so, keeps it loaded, and goes on."""
    gauges = gauge_copy(work)
    hostile(gauges, "starts_thread")
    config = panel_of(gauges, "panel", "litesw!litesw", "starts_thread!hostile")
    v = View(d, work, [config, "--gauges", gauges, "--no-engine"])
    v.key("r")
    m = v.wait(r"warning: (.*)", 10)
    check("starts_thread.gau: a thread at module offset 0x" in m.group(1) and
          "that it started still runs; the module is left loaded" in m.group(1), "unexpected: " + m.group(1))
    v.wait(r"reloaded panel\.cfg .*: 2 gauges", 10)
    v.mouse(("at", 30, 40), "click 1")
    v.wait(r"key event 0x100D6 panel_lights_toggle value 0 from litesw")
    v.quit()


def case_trust_crash(work, d):
    """panelhost crashing in its own code (a module left the SSE precision exception unmasked):
    the window shows the line it ends with under the panel, with no crash dialog, until a key."""
    gauges = gauge_copy(work)
    hostile(gauges, "crashes_host")
    config = panel_of(gauges, "panel", "litesw!litesw", "crashes_host!hostile")
    v = View(d, work, [config, "--gauges", gauges, "--no-engine"])
    m = v.wait(r"panelhost ends: (crashed: .*)", 10)
    check("floating-point exception of SSE arithmetic" in m.group(1), "unexpected: " + m.group(1))
    check("the module code that ran last: " in m.group(1) and "crashes_host.gau: gauge \"hostile\"" in m.group(1),
          "the module code that ran last is not named: " + m.group(1))
    strip = (v.x, v.y + v.h, v.w, 60)
    until(lambda: red_pixels(d.shot(strip, os.path.join(work, "strip.png")), (0, 0, v.w, 60)) > 20, 10,
          "the line is not shown under the panel")
    d.png(v.window, os.path.join(work, "crashed.png"))
    v.key("q")
    until(lambda: not d.programs(os.path.realpath(PANELHOST)), 20, "panelhost did not end")


def wine_temp_folder():
    """The shared prefix's folder for temporary files, as a Unix path."""
    windows = run_wine(["cmd", "/c", "echo", "%TEMP%"]).stdout.strip()
    check(re.match(r"^[Cc]:\\", windows), f"no temporary folder: {windows!r}")
    return os.path.join(os.path.dirname(PANELHOST), "wineprefix", "drive_c", *windows[3:].split("\\"))


def case_trust_shadow(work, d):
    """The window's copies of its modules lie in a folder of its own, named unguessably, beside a
    lock file no one else may delete while it runs; folders of windows that no longer run are
    removed when one starts, its own when it closes; a window that ends in a hang names the
    user's file, not its copy, and leaves a folder the next one removes."""
    base = os.path.join(wine_temp_folder(), "panelhost-view")
    os.makedirs(base, exist_ok=True)
    stale = os.path.join(base, f"stale-{os.getpid()}")
    os.makedirs(os.path.join(stale, "1", "0"))
    open(stale + ".lock", "w").close()  # held by no one
    orphan = os.path.join(base, f"orphan-{os.getpid()}")
    os.makedirs(orphan)  # its lock gone
    gauges = gauge_copy(work)
    shutil.copyfile(os.path.join(gauges, "lampbtn.gau"), os.path.join(gauges, f"shadow{os.getpid()}.gau"))
    config = panel_of(gauges, "panel", f"shadow{os.getpid()}!lampbtn")
    v = View(d, work, [config, "--gauges", gauges, "--no-engine"])
    check(not os.path.exists(stale) and not os.path.exists(stale + ".lock") and not os.path.exists(orphan),
          "the folders of windows that no longer run are still there")
    own = [f for f in os.listdir(base) if os.path.exists(os.path.join(base, f, "1", "0", f"shadow{os.getpid()}.gau"))]
    check(len(own) == 1 and re.fullmatch(r"[0-9a-f]{32}", own[0]) and str(os.getpid()) not in own[0],
          f"not one folder of its own with a name of 128 random bits: {own}")
    folder = os.path.join(base, own[0])
    lock = folder + ".lock"
    run_wine(["cmd", "/c", "del", run_wine(["winepath", "-w", lock]).stdout.strip()])
    check(os.path.exists(lock), "another program could delete the running window's lock file")
    v.quit()
    check(not os.path.exists(folder) and not os.path.exists(lock), "the window's folder is left after it closed")
    hostile(gauges, "sleeps")
    config = panel_of(gauges, "asleep", "sleeps!hostile")
    v = View(d, work, [config, "--gauges", gauges, "--no-engine"], ready=r"panelhost: (.*cannot be stopped where it is.*)")
    said = v.matched.group(1)
    check(said.startswith(os.path.join(gauges, "sleeps.gau").replace("/", "\\") + ": gauge \"hostile\" string callback")
          or said.startswith(os.path.join(gauges, "sleeps.gau") + ": gauge"), "the user's file is not named: " + said)
    check("panelhost-view" not in said, "the copy is named: " + said)


def case_trust_debug(work, d):
    """What a module writes with OutputDebugString is in the window's log, with its gauge's name."""
    gauges = gauge_copy(work)
    hostile(gauges, "debug_prints")
    v = View(d, work, [panel_of(gauges, "panel", "debug_prints!hostile"), "--gauges", gauges, "--no-engine"])
    v.wait(r"^tick \d+ debug from hostile: hostile update \d$", 10)
    v.quit()


CASES = {
    "scenario_model": case_scenario_model,
    "utf8": case_utf8,
    "alone_shots": case_alone_shots,
    "unknown_kind": case_unknown_kind,
    "heading_box_still": lambda w, d: case_heading_box(w, d, 1e-6),
    "heading_box_turning": lambda w, d: case_heading_box(w, d, 0.5),  # the sample model's drift
    "help": case_help,
    "drag": case_drag,
    "click_hover": case_click_hover,
    "model": case_model,
    "model_paused": case_model_paused,
    "zoom": case_zoom,
    "variables": lambda w, d: case_variables(w, d, TYPED_IN_UNITS, refused=True),
    "variables_range": lambda w, d: case_variables(w, d, TYPED_OUT_OF_RANGE, quick_again=True),
    "reload": case_reload,
    "damaged": case_damaged,
    "hang": lambda w, d: case_stopped(w, d, "boostdial", BOOSTDIAL, lambda p: routine_offset(p, "update"), LOOP,
                                      "update routine: did not return within 0.5 s"),
    "fault": lambda w, d: case_stopped(w, d, "boostdial", BOOSTDIAL, lambda p: routine_offset(p, "update"), ILLEGAL,
                                       "update routine: illegal instruction"),
    "host_error": case_host_error,
    "interrupt": case_interrupt,
    "configs_a": lambda w, d: case_configs(w, d, 0, 3),
    "configs_b": lambda w, d: case_configs(w, d, 1, 3),
    "configs_c": lambda w, d: case_configs(w, d, 2, 3),
    "trust_impostor": case_trust_impostor,
    "trust_load_check": case_trust_load_check,
    "trust_thread": case_trust_thread,
    "trust_crash": case_trust_crash,
    "trust_shadow": case_trust_shadow,
    "trust_debug": case_trust_debug,
    "mouse_hang": lambda w, d: case_stopped(w, d, "levrack", LEVRACK + (277, 150), mouse_function(48, 120), LOOP,
                                            "mouse function: did not return within 0.5 s", drag=(48, 120, 48, 60)),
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
