#!/usr/bin/env python3
"""Makes the two release zips in OUT from a build:

  <name>-gauges-<version>.zip          gauges/*.gau (the --gauges: the build passes those that
                                       gauges/gauges.list marks "release"), panel/panel.cfg (a
                                       fragment for an aircraft's panel configuration),
                                       panel/background.bmp, INSTALL.txt, LICENSE, SHA256SUMS
  <name>-panelhost-<version>-win32.zip panelhost.exe, README.md, docs/, panels/twin/ (the
                                       sample panel folder, whatever it holds), LICENSE

and OUT/SHA256SUMS for the two zips. The zips are reproducible: entries in name order, one
fixed time stamp (SOURCE_DATE_EPOCH, else 1980-01-01), fixed permissions, nothing from the
build machine's paths.
"""
import argparse
import hashlib
import os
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


def panel_fragment(sample_cfg, name, version):
    """The sample panel's window as lines for an aircraft's panel configuration: the sample's
    own header comment (which speaks of this repository) replaced by one for the user."""
    lines = sample_cfg.decode("utf-8").splitlines()
    first = next(i for i, line in enumerate(lines) if line.startswith("["))
    head = [f"// One panel window with the six gauges of {name} {version}: its size, its background",
            "// and a gaugeNN= line for each gauge. INSTALL.txt says where these lines go.", ""]
    return crlf("\n".join(head + lines[first:]) + "\n")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--name", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--source", required=True, help="the source tree")
    p.add_argument("--build", required=True, help="the build tree (gauges/, panelhost.exe)")
    p.add_argument("--out", required=True)
    p.add_argument("--gauges", required=True, nargs="+", metavar="GAUGE", help="the gauges the release ships")
    a = p.parse_args()

    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))  # 1980-01-01, the zip format's first day
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    src = lambda *parts: os.path.join(a.source, *parts)
    licence = read(src("LICENSE"))
    sample = src("panels", "twin")

    gauges = {f"gauges/{g}.gau": read(os.path.join(a.build, "gauges", f"{g}.gau")) for g in a.gauges}
    gauges["panel/panel.cfg"] = panel_fragment(read(os.path.join(sample, "panel.cfg")), a.name, a.version)
    gauges["panel/background.bmp"] = read(os.path.join(sample, "background.bmp"))
    with open(src("tools", "dist", "INSTALL.txt.in"), encoding="utf-8") as f:
        install = f.read().replace("@VERSION@", a.version).replace("@COUNT@", str(len(a.gauges)))
        gauges["INSTALL.txt"] = crlf(install.replace("@MODULES@", " ".join(g + ".gau" for g in a.gauges)))
    gauges["LICENSE"] = licence
    gauges["SHA256SUMS"] = sha256sums(gauges)

    host = {"panelhost.exe": read(os.path.join(a.build, "panelhost.exe")), "README.md": read(src("README.md")),
            "LICENSE": licence}
    for base, rel in ((src("docs"), "docs"), (sample, "panels/twin")):
        for root, dirs, names in os.walk(base):
            dirs.sort()
            for n in names:
                full = os.path.join(root, n)
                host[rel + "/" + os.path.relpath(full, base).replace(os.sep, "/")] = read(full)

    os.makedirs(a.out, exist_ok=True)
    zips = {f"{a.name}-gauges-{a.version}.zip": gauges, f"{a.name}-panelhost-{a.version}-win32.zip": host}
    for zip_name, files in zips.items():
        write_zip(os.path.join(a.out, zip_name), files, stamp)
    with open(os.path.join(a.out, "SHA256SUMS"), "wb") as f:
        f.write(sha256sums({n: read(os.path.join(a.out, n)) for n in zips}))
    for zip_name in zips:
        print(f"{os.path.join(a.out, zip_name)}: {os.path.getsize(os.path.join(a.out, zip_name))} bytes")


if __name__ == "__main__":
    main()
