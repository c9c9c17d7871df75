#!/usr/bin/env python3
"""Makes the two release zips in OUT from a build, and OUT/SHA256SUMS for the two zips:

  <name>-gauges-<version>.zip          gauges/ (the --gauges: the build passes those that
                                       gauges/gauges.list marks "release"), panel/panel.cfg (a
                                       fragment for an aircraft's panel configuration),
                                       panel/panelgauges_background.bmp, INSTALL.txt, LICENSE,
                                       SHA256SUMS
  <name>-panelhost-<version>-win32.zip panelhost.exe, README.txt (tools/dist/README-panelhost.txt),
                                       docs/, panels/twin/ (the sample panel folder, whatever it
                                       holds), LICENSE

With --unpacked DIR the gauges zip's files are also written into DIR as the zip unpacks, the
release folder `panelhost install --from` takes.

Both are written from one list, `contents` below; `--list` prints it as JSON (each zip's items
and the entries they make) for the tests, which hold the zips and the README's lists to it. The
zips are reproducible: entries in name order, one fixed time stamp (SOURCE_DATE_EPOCH, else
1980-01-01), fixed permissions, nothing from the build machine's paths.
"""
import argparse
import hashlib
import json
import os
import shutil
import time
import zipfile

def read(path):
    with open(path, "rb") as f:
        return f.read()


def crlf(text):
    """Text for Windows users: CR LF line ends."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def sha256sums(files):
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in sorted(files.items())).encode()


def write_zip(path, files, stamp):
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for name in sorted(files):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the permissions below are read
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, files[name], compresslevel=9)
    os.replace(tmp, path)


# The fragment's window as it goes into an aircraft's panel configuration: its title, an ident of
# its own (not the aircraft's own main window's) and its background under a name that no
# aircraft's files have. INSTALL.txt and panelhost install say the same.
TITLE, IDENT, BACKGROUND = "Engine Panel", "10720", "panelgauges_background.bmp"


def panel_fragment(sample_cfg, name, version):
    """The sample panel's window as lines for an aircraft's panel configuration: the sample's
    own header comment (which speaks of this repository) replaced by one for the user, its one
    title line, ident and background name ours."""
    lines = sample_cfg.decode("utf-8").splitlines()
    window = next(i for i, line in enumerate(lines) if line.lower().startswith("[window0"))
    head = [f"// One panel window with the six gauges of {name} {version}: its title, its size, its",
            "// background and a gaugeNN= line for each gauge. INSTALL.txt says where these lines go.", "",
            "[Window Titles]", f"Window00={TITLE}", ""]
    body = []
    for line in lines[window:]:
        key = line.split("=", 1)[0].strip().lower()
        body.append(f"ident={IDENT}" if key == "ident" else f"file={BACKGROUND}" if key == "file" else line)
    return crlf("\n".join(head + body) + "\n")


# The checksums file of a zip: made last, from every other entry of it.
CHECKSUMS = "SHA256SUMS"


def folder(base, rel):
    """Every file under `base`, as entries under `rel`/, each read when the zip is written."""
    entries = {}
    for root, dirs, names in os.walk(base):
        dirs.sort()
        for n in names:
            full = os.path.join(root, n)
            entries[rel + "/" + os.path.relpath(full, base).replace(os.sep, "/")] = lambda full=full: read(full)
    return entries


def contents(a):
    """What each zip holds, item by item in the order the README lists them: an item is a file or
    a folder (its name ends in "/"), with the entries it puts in the zip and, for each, how its
    bytes are made (only when the zip is written)."""
    src = lambda *parts: os.path.join(a.source, *parts)
    built = lambda *parts: lambda: read(os.path.join(a.build, *parts))
    sample = src("panels", "twin")
    licence = lambda: read(src("LICENSE"))

    def install_text():
        with open(src("tools", "dist", "INSTALL.txt.in"), encoding="utf-8") as f:
            text = f.read().replace("@VERSION@", a.version).replace("@COUNT@", str(len(a.gauges)))
        return crlf(text.replace("@MODULES@", " ".join(g + ".gau" for g in a.gauges)))

    gauges = [
        ("gauges/", {f"gauges/{g}.gau": built("gauges", f"{g}.gau") for g in a.gauges}),
        ("panel/panel.cfg", {"panel/panel.cfg": lambda: panel_fragment(read(os.path.join(sample, "panel.cfg")),
                                                                        a.name, a.version)}),
        (f"panel/{BACKGROUND}", {f"panel/{BACKGROUND}": lambda: read(os.path.join(sample, "background.bmp"))}),
        ("INSTALL.txt", {"INSTALL.txt": install_text}),
        ("LICENSE", {"LICENSE": licence}),
        (CHECKSUMS, {CHECKSUMS: None}),
    ]
    host = [
        ("panelhost.exe", {"panelhost.exe": built("panelhost.exe")}),
        ("README.txt", {"README.txt": lambda: crlf(read(src("tools", "dist", "README-panelhost.txt")).decode("utf-8")
                                                   .replace("@VERSION@", a.version))}),
        ("docs/", folder(src("docs"), "docs")),
        ("panels/twin/", folder(sample, "panels/twin")),
        ("LICENSE", {"LICENSE": licence}),
    ]
    return {f"{a.name}-gauges-{a.version}.zip": gauges, f"{a.name}-panelhost-{a.version}-win32.zip": host}


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--name", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--source", required=True, help="the source tree")
    p.add_argument("--build", help="the build tree (gauges/, panelhost.exe)")
    p.add_argument("--out")
    p.add_argument("--gauges", required=True, nargs="+", metavar="GAUGE", help="the gauges the release ships")
    p.add_argument("--list", action="store_true", help="print what each zip holds as JSON; write nothing")
    p.add_argument("--unpacked", help="also write the gauges zip's files into this folder, as unpacked")
    a = p.parse_args()
    zips = contents(a)
    if a.list:
        print(json.dumps({name: {"items": [item for item, _ in items],
                                 "entries": sorted(e for _, entries in items for e in entries)}
                          for name, items in zips.items()}, indent=1))
        return
    if not a.build or not (a.out or a.unpacked):
        p.error("--build, and --out or --unpacked, are needed to write the zips or the release folder")

    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))  # 1980-01-01, the zip format's first day
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    for zip_name, items in zips.items():
        makers = {e: make for _, entries in items for e, make in entries.items()}
        if not a.out and CHECKSUMS not in makers:
            continue  # the release folder alone: the gauges zip's files
        files = {e: make() for e, make in makers.items() if make}
        if CHECKSUMS in makers:
            files[CHECKSUMS] = sha256sums(files)
        if a.out:
            os.makedirs(a.out, exist_ok=True)
            write_zip(os.path.join(a.out, zip_name), files, stamp)
            print(f"{os.path.join(a.out, zip_name)}: {os.path.getsize(os.path.join(a.out, zip_name))} bytes")
        if a.unpacked and CHECKSUMS in makers:  # the gauges zip, in a folder of nothing else
            shutil.rmtree(a.unpacked, ignore_errors=True)
            for entry, data in files.items():
                path = os.path.join(a.unpacked, *entry.split("/"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
    if a.out:
        with open(os.path.join(a.out, "SHA256SUMS"), "wb") as f:
            f.write(sha256sums({n: read(os.path.join(a.out, n)) for n in zips}))


if __name__ == "__main__":
    main()
