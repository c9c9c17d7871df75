#!/usr/bin/env python3
"""Links out of the folders panelhost is given, as a person (or a hostile archive) makes them:
Unix symbolic links, which Wine follows as Windows follows its links. A module a configuration
names through a link (its file, or a folder part of its name) is read through it, as the panel
system reads it; install does not write through a link to a file outside the panel folder.

    links_test.py      with PANELHOST, GAUGES, RELEASE and WINE_RUN in the environment
"""
import os
import shutil
import subprocess
import sys
import tempfile

PANELHOST, GAUGES, RELEASE, WINE_RUN = (os.environ[k] for k in ("PANELHOST", "GAUGES", "RELEASE", "WINE_RUN"))


def run(args, cwd):
    """panelhost run to its end, its output through files (Wine may hold a pipe open after it)."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        status = subprocess.run([WINE_RUN, PANELHOST, *args], stdout=out, stderr=err, cwd=cwd, timeout=120).returncode
        out.seek(0), err.seek(0)
        return status, out.read(), err.read()


def main():
    failures = []
    work = tempfile.mkdtemp(prefix="links-test-")
    try:
        outside, panel = os.path.join(work, "outside"), os.path.join(work, "panel")
        os.makedirs(outside), os.makedirs(panel)
        shutil.copy(os.path.join(GAUGES, "litesw.gau"), os.path.join(outside, "switch.gau"))
        os.symlink("../outside", os.path.join(panel, "vendor"))
        os.symlink("../outside/switch.gau", os.path.join(panel, "switch.gau"))
        with open(os.path.join(panel, "panel.cfg"), "w") as f:
            f.write("[Window00]\nsize_mm=100,100\ngauge00=vendor\\switch!litesw, 0, 0\ngauge01=switch!litesw, 50, 0\n")
        status, out, err = run(["panel", "panel/panel.cfg", "--strict", "-o", "p.png"], work)
        if status != 0 or err:
            failures.append(f"panel does not read the modules through their links: status {status}, {err!r}")
        for key in ("gauge00", "gauge01"):
            if f"{key}  panel/" not in out:
                failures.append(f"panel does not place {key}: {out!r}")
        # install: boostdial.gau in the panel folder is a link to a file outside it.
        shutil.copy(os.path.join(GAUGES, "boostdial.gau"), os.path.join(outside, "boostdial.gau"))
        with open(os.path.join(outside, "boostdial.gau"), "r+b") as f:
            f.seek(100), f.write(b"x")  # not the release's: install would write it
        os.remove(os.path.join(panel, "switch.gau"))
        os.symlink("../outside/boostdial.gau", os.path.join(panel, "boostdial.gau"))
        before = {n: open(os.path.join(panel, n), "rb").read() for n in os.listdir(panel) if os.path.isfile(os.path.join(panel, n))}
        status, out, err = run(["install", "panel", "--from", RELEASE], work)
        expected = "panel/boostdial.gau: lies outside panel (through a link); install writes inside the folders it is given alone"
        if status != 1 or expected not in err:
            failures.append(f"install: status {status}, {err!r}")
        after = {n: open(os.path.join(panel, n), "rb").read() for n in os.listdir(panel) if os.path.isfile(os.path.join(panel, n))}
        if after != before:
            failures.append("install wrote into the panel folder")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
