#!/usr/bin/env python3
"""The README's lists of what each release zip holds are the packaging's own list
(tools/dist/make_dist.py --list), item by item in its order, under the zip's current name.

    readme_zips_test.py SOURCE_DIR NAME VERSION GAUGE...

A list in the README is the bullets that follow the paragraph beginning with the zip's name in
backquotes, each bullet's first backquoted word an item: `- \`docs/\`: ...`.
"""
import json
import os
import re
import subprocess
import sys

source, name, version, gauges = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]


def readme_lists(text):
    """Each zip named at the start of a paragraph, with the items of the bullets after it."""
    lists, zip_name = {}, None
    for line in text.splitlines():
        named = re.match(r"`([^`]+\.zip)`", line)
        bullet = re.match(r"- `([^`]+)`", line)
        if named:
            zip_name = named.group(1)
            lists[zip_name] = []
        elif zip_name and bullet:
            lists[zip_name].append(bullet.group(1))
        elif zip_name and lists[zip_name] and not line.startswith("  "):
            zip_name = None  # the first line after the bullets and their continuations
    return lists


listed = json.loads(subprocess.run([sys.executable, os.path.join(source, "tools", "dist", "make_dist.py"), "--list",
                                    "--name", name, "--version", version, "--source", source, "--gauges", *gauges],
                                   capture_output=True, text=True, check=True).stdout)
with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
    readme = readme_lists(f.read())
failures = []
for zip_name, packed in listed.items():
    if readme.get(zip_name) != packed["items"]:
        failures.append(f"README.md lists {readme.get(zip_name)} for {zip_name}; the packaging writes {packed['items']}")
for zip_name in readme.keys() - listed.keys():
    failures.append(f"README.md lists {zip_name}, which the packaging does not make")
for f in failures:
    print("FAIL: " + f)
print(f"{len(listed)} zips: the README lists what each holds" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
