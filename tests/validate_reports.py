#!/usr/bin/env python3
"""panelhost validate --json and --junit FILE, read by the readers a script or a CI system uses
(Python's json and its expat XML parser): for a good module, one that warns (its ProductName names
another gauge, which the host contract's check reports) and a damaged one (cut in half, so one
check fails and those after it are not run), each says what the text report says.

    validate_reports.py      with PANELHOST, GAUGES, WINE_RUN and OUTPUT in the environment"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ET

PANELHOST = os.environ["PANELHOST"]
GAUGES = os.environ["GAUGES"]
WINE_RUN = os.environ["WINE_RUN"]
OUTPUT = os.path.join(os.environ["OUTPUT"], "validate-reports")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def validate(*args):
    """Its status and output, read from files: Wine may start a background process that keeps a
    pipe open long after the program has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        run = subprocess.run([WINE_RUN, PANELHOST, "validate", *args], cwd=OUTPUT, stdout=out, stderr=err,
                             timeout=900)
        out.seek(0)
        return run.returncode, out.read().decode("utf-8").replace("\r\n", "\n")


HOST_CONTRACT = "host contract: "


def text_checks(text):
    """The text report's checks: {module: [(name, result, level, message), ...]}, a host contract
    check's message without the words that give its level."""
    modules, current = {}, None
    for line in text.split("\n"):
        if line and not line.startswith(" ") and not re.match(r"\d+ (modules|gauges in)", line):
            current = modules.setdefault(line, [])
        elif line.startswith("  ") and line[2:6] in ("pass", "FAIL", "WARN", "skip"):
            message = line[21:]
            level = "host contract" if message.startswith(HOST_CONTRACT) else "format"
            current.append((line[8:20].rstrip(), line[2:6].lower(), level, message.removeprefix(HOST_CONTRACT)))
    return modules


def main():
    shutil.rmtree(OUTPUT, ignore_errors=True)
    os.makedirs(OUTPUT)
    good = "lampbtn.gau"
    shutil.copy(os.path.join(GAUGES, good), OUTPUT)
    with open(os.path.join(GAUGES, "boostdial.gau"), "rb") as f:
        data = f.read()
    # The version resource's ProductName (UTF-16) naming another gauge.
    warns = "boostdial.gau"
    utf16 = lambda text: text.encode("utf-16-le")
    with open(os.path.join(OUTPUT, warns), "wb") as f:
        f.write(data.replace(utf16("boostdial"), utf16("hdgread\0\0")))
    # A name with the characters XML and JSON escape.
    bad = "cut&'half.gau"
    with open(os.path.join(OUTPUT, bad), "wb") as f:
        f.write(data[: len(data) // 2])
    modules = [good, warns, bad]

    # Both runs at once: the text report, and the JSON and JUnit ones.
    reports = {}
    other = threading.Thread(target=lambda: reports.update(json=validate("--json", "--junit", "report.xml", *modules)))
    other.start()
    status, text = validate(*modules)
    other.join()
    check(status == 1, f"text report: status {status}")
    expected = text_checks(text)
    check(list(expected) == modules, f"text report: modules {list(expected)}")
    check(all(r == "pass" for _, r, _, _ in expected[good]), f"text report: {good} not all passed")
    warned = [c for c in expected[warns] if c[1] != "pass"]
    check(len(warned) == 1 and warned[0][:3] == ("product name", "warn", "host contract")
          and 'ProductName "hdgread"' in warned[0][3], f"text report: {warns} {warned}")
    check(expected[bad][0][:3] == ("file", "fail", "format") and "beyond the end" in expected[bad][0][3],
          f"text report: {bad} first check {expected[bad][0]}")
    check(text.endswith("3 modules: 2 passed, 1 failed, 1 warning\n"), f"text report: summary {text[-60:]!r}")

    if "json" not in reports:
        print("FAIL: validate --json --junit did not run to its end")
        return 1
    status, out = reports["json"]
    check(status == 1, f"--json: status {status}")
    doc = json.loads(out)  # the whole output is one document
    check(doc["schema"] == 2, f"json: schema {doc.get('schema')}")
    check([m["module"] for m in doc["modules"]] == modules, "json: modules")
    check((doc["passed"], doc["failed"], doc["warnings"]) == (2, 1, 1),
          f"json: passed/failed/warnings {doc['passed']}, {doc['failed']}, {doc['warnings']}")
    for m in doc["modules"]:
        checks = [(c["name"], c["result"], c["level"], c["message"]) for c in m["checks"]]
        check(checks == expected[m["module"]], f"json: {m['module']} checks differ:\n{checks}\n{expected[m['module']]}")
        counted = {r: sum(1 for _, x, _, _ in checks if x == r) for r in ("pass", "warn", "fail", "skip")}
        check((m["passed"], m["warned"], m["failed"], m["skipped"]) == tuple(counted.values()),
              f"json: {m['module']} counts")
        check(m["result"] == ("fail" if counted["fail"] else "pass"), f"json: {m['module']} result")

    root = ET.parse(os.path.join(OUTPUT, "report.xml")).getroot()  # well-formed, or it raises
    check(root.tag == "testsuites", f"junit: root {root.tag}")
    suites = root.findall("testsuite")
    check([s.get("name") for s in suites] == modules, "junit: suites")
    total = {"tests": 0, "failures": 0, "skipped": 0}
    for s in suites:
        cases = s.findall("testcase")
        found = []
        for c in cases:
            failure, skipped = c.find("failure"), c.find("skipped")
            check(c.get("classname") == s.get("name"), f"junit: classname {c.get('classname')}")
            level = c.find("properties/property[@name='level']").get("value")
            if failure is not None:
                check(failure.text == failure.get("message"), "junit: failure text and message differ")
                found.append((c.get("name"), "fail", level, failure.get("message")))
            elif skipped is not None:
                found.append((c.get("name"), "skip", level, skipped.get("message")))
            else:  # a pass, or a warning: a passing testcase
                found.append((c.get("name"), "pass", level, c.find("system-out").text or ""))
        passing = [(n, "pass" if r == "warn" else r, l, m) for n, r, l, m in expected[s.get("name")]]
        check(found == passing, f"junit: {s.get('name')} differs:\n{found}\n{passing}")
        n = {"tests": len(cases), "failures": sum(1 for _, r, _, _ in found if r == "fail"),
             "skipped": sum(1 for _, r, _, _ in found if r == "skip")}
        for k, v in n.items():
            check(s.get(k) == str(v), f"junit: {s.get('name')} {k}={s.get(k)}, counted {v}")
            total[k] += v
        check(s.get("errors") == "0", "junit: errors")
    for k, v in total.items():
        check(root.get(k) == str(v), f"junit: testsuites {k}={root.get(k)}, counted {v}")
    fails = sum(1 for checks in expected.values() for _, r, _, _ in checks if r == "fail")
    check(total["failures"] == fails and fails > 0 and total["skipped"] > 0, f"junit: totals {total}")

    for f in failures:
        print("FAIL:", f)
    print("validate reports:", "ok" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
