#!/usr/bin/env python3
"""scripts/new-gauge in a copy of the tree's gauges, sample panel and scripts, the build tree
beside them the first build's (which it only reads: the templates' modules are built already):
a gauge made from each of the six, renamed through and through, listed for the release, with a
model file panelhost reads and the list of what is left to rename that inspect gives; and what
it refuses, each in one line with nothing written.

    new_gauge_test.py SOURCE_DIR BUILD_DIR SCRATCH_DIR"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

source, build, scratch = (os.path.abspath(p) for p in sys.argv[1:4])
failures = []
TEMPLATES = ["boostdial", "levrack", "hdgread", "tachread", "lampbtn", "litesw"]


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)
    return ok


def make_copy():
    """What new-gauge reads and writes, copied; the first build's tree linked in as build/."""
    shutil.rmtree(scratch, ignore_errors=True)
    for part in ["gauges", "panels", "scripts", "cmake"]:
        shutil.copytree(os.path.join(source, part), os.path.join(scratch, part), symlinks=True)
    os.symlink(build, os.path.join(scratch, "build"))


def run(*args):
    """new-gauge in the copy (its output through files: it runs Windows programs)."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        status = subprocess.run([os.path.join(scratch, "scripts", "new-gauge"), *args], cwd=scratch, stdout=out,
                                stderr=err).returncode
        out.seek(0), err.seek(0)
        return status, out.read(), err.read()


def wine(*args):
    with tempfile.TemporaryFile("w+") as out:
        status = subprocess.run([os.path.join(source, "cmake", "wine-run"), "--build-tree", build, *args], stdout=out,
                                stderr=subprocess.STDOUT).returncode
        out.seek(0)
        return status, out.read()


def snapshot():
    """Every file of the copy but the linked build tree, by its bytes."""
    files = {}
    for top in ["gauges", "panels", "scripts", "cmake"]:
        for folder, _, names in os.walk(os.path.join(scratch, top)):
            for n in names:
                path = os.path.join(folder, n)
                files[os.path.relpath(path, scratch)] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return files


def refusals():
    os.makedirs(os.path.join(scratch, "gauges", "stray"))  # a folder no list names
    open(os.path.join(scratch, "panels", "twin", "taken.model"), "w").write("# an author's own\n")
    before = snapshot()
    cases = [
        (["Fuel"], 1, "'Fuel' is not a gauge name"),
        (["9lives"], 1, "'9lives' is not a gauge name"),
        (["fuel-qty"], 1, "'fuel-qty' is not a gauge name"),
        (["a" * 32], 1, f"'{'a' * 32}' is not a gauge name"),
        ([""], 1, "'' is not a gauge name"),
        (["con"], 1, "con is a Windows device name"),
        (["lpt9"], 1, "lpt9 is a Windows device name"),
        (["levrack"], 1, "there is a gauge levrack already"),
        (["stray"], 1, "there is a gauge stray already"),
        (["taken"], 1, "panels/twin/taken.model is there already"),
        (["fuelqty", "--like", "nosuch"], 1, "there is no gauge nosuch to start from: the gauges are " + ", ".join(TEMPLATES)),
        ([], 2, "the following arguments are required: NAME"),
        (["a", "b"], 2, "unrecognized arguments: b"),
    ]
    for args, expected_status, reason in cases:
        status, out, err = run(*args)
        lines = [l for l in err.splitlines() if not l.startswith("usage:")]
        check(status == expected_status and len(lines) == 1 and reason in lines[0] and out == "",
              f"new-gauge {args}: status {status}, {err!r}, {out!r}")
    check(snapshot() == before, "a refusal wrote something")


def made_like(like, name):
    status, out, err = run(name, "--like", like)
    if not check(status == 0, f"new-gauge {name} --like {like}: status {status}: {err}"):
        return
    folder, template = os.path.join(scratch, "gauges", name), os.path.join(source, "gauges", like)
    made, had = sorted(os.listdir(folder)), sorted(os.listdir(template))
    check(made == sorted(name + f[len(like):] if f.startswith(like + ".") else f for f in had),
          f"{name}: files {made} for {like}'s {had}")
    for f in made:
        text = open(os.path.join(folder, f), "rb").read()
        original = open(os.path.join(template, like + f[len(name):] if f.startswith(name + ".") else f), "rb").read()
        if f.endswith(".bmp"):
            check(text == original, f"{name}/{f} is not {like}'s picture")
        else:
            check(not re.search(rb"\b" + like.encode() + rb"\b", text.split(b"\n", 1)[1] if f.endswith((".cpp", ".rc")) else text),
                  f"{name}/{f} still names {like}")
    check(open(os.path.join(folder, "CMakeLists.txt")).read() ==
          open(os.path.join(template, "CMakeLists.txt")).read().replace(f"add_gauge({like} SOURCES {like}.cpp",
                                                                        f"add_gauge({name} SOURCES {name}.cpp"),
          f"{name}'s build file is not {like}'s for {name}")
    listed = open(os.path.join(scratch, "gauges", "gauges.list")).read().splitlines()
    check(listed.count(f"{name:<10} release") == 1, f"{name} is not listed once as a gauge the release ships")
    # Its model reads, and holds the template's entries, as the summary of inspect gives them.
    status, model_out = wine(os.path.join(build, "panelhost.exe"), "model", "--model", os.path.join(scratch, "panels", "twin", f"{name}.model"))
    check(status == 0, f"{name}.model does not read: {model_out}")
    status, described = wine(os.path.join(build, "panelhost.exe"), "inspect", os.path.join(build, "gauges", f"{like}.gau"), "--json")
    summary = json.loads(described)["summary"]
    model = open(os.path.join(scratch, "panels", "twin", f"{name}.model")).read().split(f"# {name}: made from {like}")[1]
    for kind, texts in [("variable", summary["variables_read"]), ("event", summary["events_sent"]), ("tooltip", summary["tooltips"])]:
        for text in texts:
            number = text.split()[0]
            check(re.search(rf"^# {kind} {re.escape(number)}\s", model, re.M | re.I), f"{name}.model lacks {kind} {number}")
            check(text in out, f"new-gauge {name} does not list {text!r} to rename: {out}")
    functions = set(re.findall(r"__stdcall\s+(\w+)\s*\(", open(os.path.join(template, f"{like}.cpp")).read()))
    check(all(f in out for f in functions), f"new-gauge {name} does not list {like}'s functions {functions}: {out}")


def main():
    make_copy()
    refusals()
    for like in TEMPLATES:
        made_like(like, f"my_{like}")
    # A list whose last line lacks its line end gets one before the new line; the longest name.
    with open(os.path.join(scratch, "gauges", "gauges.list"), "rb+") as f:
        text = f.read().rstrip(b"\n")
        f.seek(0), f.truncate(), f.write(text)
    long = "z" + "9" * 30
    status, out, err = run(long, "--like", "litesw")
    check(status == 0 and open(os.path.join(scratch, "gauges", "gauges.list")).read().endswith(f"\n{long} release\n"),
          f"the longest name after a last line without its end: {status} {err}")
    if not failures:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
    if failures:
        print(f"{len(failures)} failed (the copy in {scratch})")
        sys.exit(1)
    print("new-gauge: every case passed")
