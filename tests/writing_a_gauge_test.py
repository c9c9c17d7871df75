#!/usr/bin/env python3
"""docs/writing-a-gauge.md as an author follows it: every command of its sh blocks, in order, in
a copy of the tree with a build of its own (scripts/new-gauge makes fuelqty, built alone and
with the package target), then what they made: the gauge drawn by render and by panel as the dial
it was made from, its window opened on a display of the test's own and closed with Q, validate's
checks passed, the release zip holding it beside the gauges it held, and the build stopped by a
bitmap that no longer matches its picture.

    writing_a_gauge_test.py SOURCE_DIR SCRATCH_DIR

The copy (SCRATCH_DIR/src, its build in SCRATCH_DIR/src/build) is kept between runs and brought
up to date at each, as the package test keeps its own: only what changed is built again."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

source, scratch = (os.path.abspath(p) for p in sys.argv[1:3])
copy = os.path.join(scratch, "src")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)
    return ok


def build_tree(path):
    return os.path.isfile(os.path.join(path, "CMakeCache.txt"))


def sync(src, dst, top=True):
    """dst made to hold what src holds (a file copied when its size or time differs), but version
    control and build trees; at the top, dst's own build/ is kept."""
    os.makedirs(dst, exist_ok=True)
    keep = set()
    for entry in os.listdir(src):
        s, d = os.path.join(src, entry), os.path.join(dst, entry)
        if entry == ".git" or (os.path.isdir(s) and build_tree(s)) or (top and entry == "build"):
            continue
        keep.add(entry)
        if os.path.isdir(s) and not os.path.islink(s):
            sync(s, d, False)
        elif not os.path.exists(d) or (os.stat(s).st_size, int(os.stat(s).st_mtime)) != (os.stat(d).st_size, int(os.stat(d).st_mtime)):
            shutil.copy2(s, d)
    for entry in os.listdir(dst):
        if entry not in keep and not (top and entry == "build"):
            path = os.path.join(dst, entry)
            shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)


def blocks(markdown):
    """The doc's sh blocks, in order."""
    return re.findall(r"^```sh\n(.*?)^```", markdown, flags=re.M | re.S)


def run(script, env, timeout=1500):
    """A block run by bash in the copy, stopping at the first command that fails: its status and
    its output. (Through a file: a Windows program's error output is relayed until the program's
    process is waited for.)"""
    with tempfile.TemporaryFile("w+") as out:
        r = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=copy, env=env, stdout=out,
                           stderr=subprocess.STDOUT, timeout=timeout)
        out.seek(0)
        return r.returncode, out.read()


class Display:
    """An X server of the test's own, ended by its process id."""

    def __init__(self):
        r, w = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.name = ":" + f.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def window_of(env, limit=60):
    """The window panelhost view opened, once it shows."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "panelhost view"], env=env,
                           capture_output=True, text=True)
        if r.stdout.split():
            return r.stdout.split()[0]
        time.sleep(0.2)
    return None


def run_window(script, env):
    """The view block: the window opened, looked at (a screenshot kept in SCRATCH_DIR), closed
    with Q; its status and output."""
    with tempfile.TemporaryFile("w+") as out:
        p = subprocess.Popen(["bash", "-euo", "pipefail", "-c", script], cwd=copy, env=env, stdout=out,
                             stderr=subprocess.STDOUT)
        window = window_of(env)
        if check(window is not None, "the window of panelhost view did not open"):
            time.sleep(1)
            subprocess.run(["import", "-window", "root", os.path.join(scratch, "view.png")], env=env)
            subprocess.run(["xdotool", "mousemove", "--window", window, "20", "20", "key", "q"], env=env)
        try:
            p.wait(60)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        out.seek(0)
        return p.returncode, out.read()


def bmp_pixels(path):
    """An 8-bit BMP's colours, pixel by pixel: the picture, whatever the palette's order."""
    data = open(path, "rb").read()
    offset, width, height = int.from_bytes(data[10:14], "little"), int.from_bytes(data[18:22], "little"), int.from_bytes(data[22:26], "little")
    palette = [data[54 + 4 * i:54 + 4 * i + 3] for i in range(256)]
    stride = (width + 3) & ~3
    return [palette[data[offset + y * stride + x]] for y in range(height) for x in range(width)]


def main():
    sync(source, copy)
    env = dict(os.environ)
    env.pop("WINEPREFIX", None)  # the copy's own prefix, in its build tree
    display = Display()
    env["DISPLAY"] = display.name
    try:
        # The tree built as the doc begins from: of what scripts/build makes, the modules and
        # panelhost (not the tests, which the doc does not run).
        listed = " ".join(l.split("#")[0].split()[0] for l in open(os.path.join(copy, "gauges", "gauges.list"))
                          if l.split("#")[0].strip())
        status, out = run(("" if build_tree(os.path.join(copy, "build")) else "cmake --preset default >/dev/null && ") +
                          f"cmake --build build --target panelhost {listed} >/dev/null", env)
        if not check(status == 0, "the copy does not build: " + out):
            return
        doc = open(os.path.join(copy, "docs", "writing-a-gauge.md"), encoding="utf-8").read()
        outputs = []
        for block in blocks(doc):
            window = re.search(r"panelhost\.exe view ", block)
            status, out = (run_window if window else run)(block, env)
            outputs.append(out)
            if not check(status == 0, f"the doc's block\n{block}stops with status {status}:\n{out}"):
                return
        check_results(outputs, doc, env)
    finally:
        display.close()


def check_results(outputs, doc, env):
    out = "\n".join(outputs)
    gauge = os.path.join(copy, "gauges", "fuelqty")
    # What the doc shows new-gauge printing is what it prints.
    shown = re.search(r"^```sh\nscripts/new-gauge fuelqty\n```\n\n```\n(.*?)^```", doc, flags=re.M | re.S)
    check(shown and shown.group(1) == outputs[0], "new-gauge prints other lines than the doc shows:\n" + outputs[0])
    check(open(os.path.join(copy, "gauges", "gauges.list")).read().endswith("fuelqty    release\n"),
          "fuelqty is not the last gauge of gauges.list, marked release")
    # Made again from the starting face, the bitmap shows what the dial's shows.
    check(bmp_pixels(os.path.join(gauge, "dial.bmp")) == bmp_pixels(os.path.join(source, "gauges", "boostdial", "dial.bmp")),
          "the bitmap made from the PNG of the starting face is not that face")
    check(re.search(r"wrote fuelqty\.png \(108 x 108\)", out), "render did not draw the 108 x 108 gauge")
    check("gauge: fuelqty\n" in out.replace("\r\n", "\n"), "inspect does not name the gauge fuelqty")
    # In the sample panel in the dial's place, the same picture as the sample panel's.
    status, sample = run("cmake/wine-run build/panelhost.exe panel panels/twin/panel.cfg --gauges build/gauges -o sample.png", env)
    check(status == 0 and open(os.path.join(copy, "fuelqty-panel.png"), "rb").read() ==
          open(os.path.join(copy, "sample.png"), "rb").read(), "the panel with fuelqty is not the sample panel's picture")
    check(re.search(r"\d+ passed, (0 warned, )?0 failed", out), "validate did not pass every check of fuelqty")
    zips = [z for z in os.listdir(os.path.join(copy, "build", "dist")) if re.match(r"panelgauges-gauges-.*\.zip$", z)]
    if check(len(zips) == 1, f"the gauges zip: {zips}"):
        with zipfile.ZipFile(os.path.join(copy, "build", "dist", zips[0])) as z:
            names = z.namelist()
            install = z.read("INSTALL.txt").decode()
        listed = [l.split("#")[0].split()[0] for l in open(os.path.join(copy, "gauges", "gauges.list")) if l.split("#")[0].strip()]
        check(set(f"gauges/{g}.gau" for g in listed) <= set(names) and "gauges/fuelqty.gau" in names,
              f"the zip holds {names}")
        check("gauges/fuelqty.gau" in out and "fuelqty.gau" in install, "the listing or INSTALL.txt leaves fuelqty out")
    # A bitmap edited by hand stops the build, naming it and its picture; made again, it builds.
    with open(os.path.join(gauge, "dial.bmp"), "r+b") as f:
        f.seek(3000)
        byte = f.read(1)
        f.seek(3000)
        f.write(bytes([byte[0] ^ 1]))
    status, log = run("cmake --build build --target fuelqty", env)
    check(status != 0 and "gauges/fuelqty/dial.bmp no longer matches its source picture gauges/fuelqty/dial.png" in log,
          "a bitmap edited by hand did not stop the build: " + log)
    status, log = run("scripts/convert-picture gauges/fuelqty/dial.png gauges/fuelqty/dial.bmp && "
                      "cmake --build build --target fuelqty", env)
    check(status == 0, "made again, the bitmap does not build: " + log)


if __name__ == "__main__":
    main()
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print("writing-a-gauge: every command of the doc ran, and what it made holds")
