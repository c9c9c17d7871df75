#!/usr/bin/env python3
"""tools/convert-picture, an author's picture made into a gauge bitmap: pictures written here in
every form it takes (PNG of 8 and 16 bits, with and without alpha, grey and paletted; BMP of 1, 4,
8, 24 and 32 bits, top-down, and run-compressed in 8 and 4 bits), each bitmap it writes read back
field by field and pixel by pixel; the transparency and black rules and their counts; a picture of
too many colours quantised the same on any number of threads; the files it refuses; --check; and
the build's hold of a committed bitmap on its picture (cmake/pictures.cmake, in a project of its
own, built twice).

    convert_picture_test.py CONVERT_PICTURE SOURCE_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

converter, source_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


# ---------------------------------------------------------------------------------------------
# Pictures, written here. A picture is (width, height, pixels): pixels (r, g, b, a), top row first.

def png(width, height, rows, colour_type, depth=8, palette=None, transparency=None):
    """rows: the bytes of each row as the PNG holds them (no filter byte)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", bytes(c for p in palette for c in p))
    if transparency:
        out += chunk(b"tRNS", transparency)
    return out + chunk(b"IDAT", zlib.compress(b"".join(b"\0" + r for r in rows))) + chunk(b"IEND", b"")


def png_rgba(picture, depth=8):
    w, h, px = picture
    if depth == 16:
        rows = [b"".join(bytes([c, c]) for p in px[y * w:(y + 1) * w] for c in p) for y in range(h)]
    else:
        rows = [bytes(c for p in px[y * w:(y + 1) * w] for c in p) for y in range(h)]
    return png(w, h, rows, 6, depth)


def bmp_header(w, h, bits, compression, image, colours, header=40):
    palette_size = 4 * colours
    offset = 14 + header + palette_size
    info = struct.pack("<IiiHHIIiiII", header, w, h, 1, bits, compression, len(image), 2835, 2835, colours, 0)
    info += b"\0" * (header - 40)
    return b"BM" + struct.pack("<IHHI", offset + len(image), 0, 0, offset) + info


def bmp_indexed(w, h, bits, index, palette, compression=0, image=None):
    """index: palette indices, top row first; image: the pixel bytes as stored, made here if None."""
    if image is None:
        stride = (w * bits + 31) // 32 * 4
        rows = []
        for y in reversed(range(h)):
            bitsrow = 0
            for x in range(w):
                bitsrow = bitsrow << bits | index[y * w + x]
            bitsrow <<= stride * 8 - w * bits
            rows.append(bitsrow.to_bytes(stride, "big"))
        image = b"".join(rows)
    pal = b"".join(bytes([b, g, r, 0]) for r, g, b in palette)
    return bmp_header(w, h, bits, compression, image, len(palette)) + pal + image


def bmp_direct(picture, bits, top_down=False):
    w, h, px = picture
    stride = (w * bits // 8 + 3) & ~3
    rows = []
    for y in (range(h) if top_down else reversed(range(h))):
        row = b"".join(bytes([p[2], p[1], p[0]] + ([p[3]] if bits == 32 else [])) for p in px[y * w:(y + 1) * w])
        rows.append(row + b"\0" * (stride - len(row)))
    image = b"".join(rows)
    return bmp_header(w, -h if top_down else h, bits, 0, image, 0) + image


def rle(w, h, index, bits):
    """Run-compressed rows (BI_RLE8 or BI_RLE4), bottom row first: each row as runs of one
    value, a row of distinct values as an absolute run, a move right over index 255 (skipped,
    left transparent by the reader), an end of line after each row and the end of the bitmap."""
    out = b""
    for y in reversed(range(h)):
        row, x = index[y * w:(y + 1) * w], 0
        while x < w:
            if row[x] is None:  # skipped pixels
                n = 1
                while x + n < w and row[x + n] is None:
                    n += 1
                out += bytes([0, 2, n, 0])
                x += n
                continue
            n = 1
            while x + n < w and row[x + n] == row[x] and n < 255:
                n += 1
            if n >= 3 or x + n == w or row[x + n] is None:
                value = row[x] if bits == 8 else row[x] << 4 | row[x]
                out += bytes([n, value])
                x += n
                continue
            n = 3 if x + 3 <= w and None not in row[x:x + 3] else 1  # an absolute run of three
            if n == 1:
                out += bytes([1, row[x] if bits == 8 else row[x] << 4 | row[x]])
                x += 1
                continue
            values = row[x:x + 3]
            data = bytes(values) if bits == 8 else bytes([values[0] << 4 | values[1], values[2] << 4])
            out += bytes([0, 3]) + data + b"\0" * (len(data) & 1)
            x += 3
        out += b"\0\0"
    return out + b"\0\1"


# ---------------------------------------------------------------------------------------------
# What the converter writes, read back.

def read_bitmap(data):
    """The fields of an 8-bit BMP and its pixels as (r, g, b) top row first, with its indices."""
    f = struct.unpack("<2sIHHIIiiHHIIiiII", data[:54])
    fields = dict(zip(["type", "file_size", "r1", "r2", "offset", "header", "width", "height", "planes", "bits",
                       "compression", "image_size", "xppm", "yppm", "used", "important"], f))
    palette = [(data[54 + 4 * i + 2], data[54 + 4 * i + 1], data[54 + 4 * i]) for i in range(256)]
    w, h = fields["width"], fields["height"]
    stride = (w + 3) & ~3
    index = []
    for y in range(h):
        at = fields["offset"] + (h - 1 - y) * stride
        index += list(data[at:at + w])
    return fields, palette, index


def run(*args, env=None):
    r = subprocess.run([converter, *args], capture_output=True, text=True, env=env)
    return r.returncode, r.stdout, r.stderr


def convert(data, name="in.png", extra_env=None):
    """Writes data as a picture, converts it: (status, stdout, stderr, bitmap bytes or None)."""
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, name), os.path.join(d, "out.bmp")
        with open(src, "wb") as f:
            f.write(data)
        env = dict(os.environ, **(extra_env or {}))
        status, stdout, stderr = run(src, out, env=env)
        made = open(out, "rb").read() if os.path.exists(out) else None
        return status, stdout.replace(d + "/", ""), stderr.replace(d + "/", ""), made


def expected_after_rules(picture):
    """What each pixel must come out as: transparent black below alpha 128, opaque pure black as
    (8, 8, 8), every other colour as it is."""
    out = []
    for r, g, b, a in picture[2]:
        if a < 128:
            out.append((0, 0, 0))
        elif (r, g, b) == (0, 0, 0):
            out.append((8, 8, 8))
        else:
            out.append((r, g, b))
    return out


def check_format(what, made, width, height):
    fields, palette, index = read_bitmap(made)
    expect = dict(type=b"BM", file_size=len(made), offset=14 + 40 + 1024, header=40, width=width, height=height,
                  planes=1, bits=8, compression=0, used=256)
    for k, v in expect.items():
        check(fields[k] == v, f"{what}: {k} is {fields[k]!r}, expected {v!r}")
    check(len(made) == 1078 + ((width + 3) & ~3) * height, f"{what}: {len(made)} bytes")
    check(palette[0] == (0, 0, 0), f"{what}: palette entry 0 is {palette[0]}, not the transparent black")
    used = set(index) - {0}
    check(all(palette[i] != (0, 0, 0) for i in used), f"{what}: an opaque pixel takes a pure-black entry")
    return palette, index


# A small picture of few colours: a grey face, a red mark, a white ring, opaque pure black in a
# corner block, and a transparent edge with partly transparent pixels at both sides of 128.
W, H = 13, 9
grey, red, white, black = (96, 100, 104, 255), (200, 30, 30, 255), (240, 240, 236, 255), (0, 0, 0, 255)
few = []
for y in range(H):
    for x in range(W):
        if x == 0:
            few.append((50, 60, 70, [0, 1, 127, 128, 200, 255, 0, 64, 127][y]))
        elif x < 3 and y < 3:
            few.append(black)
        elif (x + y) % 5 == 0:
            few.append(red)
        elif y == H - 1:
            few.append(white)
        else:
            few.append(grey)
few_picture = (W, H, few)
few_expected = expected_after_rules(few_picture)
few_transparent = sum(1 for p in few if p[3] < 128)


def check_pixels(what, made, expected, width, height):
    palette, index = check_format(what, made, width, height)
    got = [palette[i] for i in index]
    wrong = [i for i in range(len(expected)) if got[i] != expected[i]]
    check(not wrong, f"{what}: {len(wrong)} pixels differ, the first at {wrong[:1]}: "
                     f"{[got[i] for i in wrong[:1]]} for {[expected[i] for i in wrong[:1]]}")
    check(all((i == 0) == (expected[k] == (0, 0, 0)) for k, i in enumerate(index)),
          f"{what}: palette entry 0 is not exactly the transparent pixels")


# Every form of PNG, the same few-colour picture (or as much of it as the form holds).
status, out, err, made = convert(png_rgba(few_picture))
check(status == 0 and made, f"RGBA PNG: status {status}, {err}")
if made:
    check_pixels("RGBA PNG", made, few_expected, W, H)
check("6 opaque pure-black pixels made (8, 8, 8)" in out, "RGBA PNG: the black count said: " + out)
check("6 partly transparent pixels: 4 made transparent (alpha below 128), 2 opaque" in out,
      "RGBA PNG: the partly transparent pixels said: " + out)
check(f"and pure black for {few_transparent} transparent pixels" in out and "quantised" not in out,
      "RGBA PNG: the summary: " + out)

status, out, err, made = convert(png_rgba(few_picture, 16))
check(status == 0 and made and read_bitmap(made)[2] and made == convert(png_rgba(few_picture))[3],
      f"16-bit RGBA PNG: status {status}, {err}, or other bytes than the 8-bit one's")

opaque = (W, H, [p[:3] + (255,) for p in few])
paletted_colours = sorted(set(p[:3] for p in opaque[2]))
paletted = png(W, H, [bytes(paletted_colours.index(p[:3]) for p in opaque[2][y * W:(y + 1) * W]) for y in range(H)],
               3, palette=paletted_colours, transparency=bytes([255] * len(paletted_colours)))
grey_levels = (W, H, [(v, v, v, 255) for v in [(x * 20 + y) % 256 for y in range(H) for x in range(W)]])
grey_png = png(W, H, [bytes(p[0] for p in grey_levels[2][y * W:(y + 1) * W]) for y in range(H)], 0)
for what, data, picture in [("paletted PNG", paletted, opaque), ("grey PNG", grey_png, grey_levels),
                            ("24-bit BMP", bmp_direct(opaque, 24), opaque),
                            ("24-bit top-down BMP", bmp_direct(opaque, 24, top_down=True), opaque),
                            ("32-bit BMP", bmp_direct(few_picture, 32), few_picture)]:
    status, out, err, made = convert(data, "in.bmp" if "BMP" in what else "in.png")
    check(status == 0 and made, f"{what}: status {status}, {err}")
    if made:
        check_pixels(what, made, expected_after_rules(picture), W, H)

# Indexed BMPs: 1, 4 and 8 bits, and run-compressed in 8 and 4 bits, with skipped pixels.
sixteen = [(16 * i, 255 - 16 * i, (40 * i) % 256) for i in range(16)]
sixteen[3] = (0, 0, 0)  # pure black, opaque in a BMP: made (8, 8, 8)
index16 = [(x * 3 + y * 5) % 16 for y in range(H) for x in range(W)]
expect16 = [(8, 8, 8) if sixteen[i] == (0, 0, 0) else sixteen[i] for i in index16]
two = [(10, 20, 30), (250, 240, 230)]
index2 = [(x ^ y) & 1 for y in range(H) for x in range(W)]
runs_index = [None if (y == 2 and 4 <= x < 7) else (5 if x < 6 else (x + y) % 16) for y in range(H) for x in range(W)]
runs_expect = [(0, 0, 0) if i is None else (8, 8, 8) if sixteen[i] == (0, 0, 0) else sixteen[i] for i in runs_index]
run_pixels = rle(W, H, runs_index, 8)
run_nibbles = rle(W, H, runs_index, 4)
for what, data, expect in [
        ("1-bit BMP", bmp_indexed(W, H, 1, index2, two), [two[i] for i in index2]),
        ("4-bit BMP", bmp_indexed(W, H, 4, index16, sixteen), expect16),
        ("8-bit BMP", bmp_indexed(W, H, 8, index16, sixteen), expect16),
        ("RLE8 BMP", bmp_indexed(W, H, 8, None, sixteen, 1, run_pixels), runs_expect),
        ("RLE4 BMP", bmp_indexed(W, H, 4, None, sixteen, 2, run_nibbles), runs_expect)]:
    status, out, err, made = convert(data, "in.bmp")
    check(status == 0 and made, f"{what}: status {status}, {err}")
    if made:
        check_pixels(what, made, expect, W, H)

# A picture of more colours than a palette holds: quantised to 255 opaque entries and said so,
# the transparent pixels still entry 0 alone, every pixel near its colour, and the same bytes on
# one thread and on eight.
QW, QH = 64, 48
many = (QW, QH, [(0, 0, 0, 0) if x < 4 else (x * 4, y * 5, (x + y) * 2, 255) for y in range(QH) for x in range(QW)])
results = [convert(png_rgba(many), extra_env={"OMP_NUM_THREADS": str(n)}) for n in (1, 8)]
status, out, err, made = results[0]
check(status == 0 and made, f"many colours: status {status}, {err}")
check(made == results[1][3], "many colours: other bytes on eight threads than on one")
check("2880 colours, more than the 255 a palette holds beside the transparent black: quantised to" in out,
      "many colours: the quantising said: " + out)
if made:
    palette, index = check_format("many colours", made, QW, QH)
    opaque_entries = set(index) - {0}
    check(len(opaque_entries) <= 255 and len(opaque_entries) > 200, f"many colours: {len(opaque_entries)} entries used")
    check(all((i == 0) == (p[3] == 0) for i, p in zip(index, many[2])), "many colours: entry 0 is not the transparent pixels")
    error = [sum(abs(a - b) for a, b in zip(palette[i], p[:3])) for i, p in zip(index, many[2]) if p[3]]
    check(max(error) <= 48 and sum(error) / len(error) <= 12,
          f"many colours: pixels far from their colours (worst {max(error)}, mean {sum(error) / len(error):.1f})")
    again = convert(png_rgba(many))[3]
    check(again == made, "many colours: another run gave other bytes")

# What it refuses: each with one line and nothing written.
text = b"not a picture at all\n"
truncated = bmp_indexed(W, H, 8, None, sixteen, 1, bytes([2, 5, 0, 9, 1, 2]))  # 9 pixels as they are, 2 there
bad_index = bmp_indexed(W, H, 8, None, sixteen, 1, bytes([4, 200, 0, 1]))
for what, data, name, reason in [("a text file", text, "in.png", "is not a PNG or BMP picture it can read"),
                                 ("a run cut short", truncated, "in.bmp", "is a run-compressed BMP cut short"),
                                 ("an index past the palette", bad_index, "in.bmp", "names a palette entry it does not have")]:
    status, out, err, made = convert(data, name)
    check(status == 1 and made is None and err.startswith(f"convert-picture: {name}: {reason}") and err.count("\n") == 1,
          f"{what}: status {status}, {err!r}, {'a bitmap written' if made else 'none written'}")
with tempfile.TemporaryDirectory() as d:
    src = os.path.join(d, "face.png")
    with open(src, "wb") as f:
        f.write(png_rgba(few_picture))
    for args, status_wanted, reason in [
            ([src], 2, "usage: convert-picture IN OUT.bmp"),
            ([src, os.path.join(d, "face.png2")], 2, "the bitmap to write must be named .bmp"),
            ([os.path.join(d, "none.png"), os.path.join(d, "x.bmp")], 1, "none.png: cannot be read"),
            ([src, os.path.join(d, "no-folder", "x.bmp")], 1, "x.bmp: cannot be written")]:
        status, out, err = run(*args)
        check(status == status_wanted and reason in err and len(err.splitlines()) in (1, 6),
              f"{args[1:]}: status {status}, {err!r}")
    check(sorted(os.listdir(d)) == ["face.png"], f"files left behind: {os.listdir(d)}")

    # In place: a BMP the editor saved compressed, made the bitmap under its own name.
    in_place = os.path.join(d, "rle.bmp")
    with open(in_place, "wb") as f:
        f.write(bmp_indexed(W, H, 8, None, sixteen, 1, run_pixels))
    status, out, err = run(in_place, in_place)
    check(status == 0, f"in place: status {status}, {err}")
    check_pixels("in place", open(in_place, "rb").read(), runs_expect, W, H)
    check(os.stat(in_place).st_mode & 0o044 == 0o044 & ~os.umask(os.umask(0)) & 0o777,
          "in place: the bitmap is not readable as a new file is")

    # --check: silent and 0 for the bitmap its picture makes; 1 and both named for another.
    bitmap = os.path.join(d, "face.bmp")
    run(src, bitmap)
    status, out, err = run("--check", src, bitmap)
    check(status == 0 and out == "" and err == "", f"--check of a match: status {status}, {out!r}, {err!r}")
    shutil.copy(in_place, bitmap)
    status, out, err = run("--check", src, bitmap)
    check(status == 1 and err == f"convert-picture: {bitmap} no longer matches its source picture {src}; make it again: "
                                  f"scripts/convert-picture {src} {bitmap}\n",
          f"--check of another bitmap: status {status}, {err!r}")

# The build's hold: a project that checks its folder's pictures as a gauge's build does; built
# once green, then its bitmap edited by hand: the build stops, naming both; made again, green.
with tempfile.TemporaryDirectory() as d:
    project = os.path.join(d, "src")
    os.makedirs(project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write(f"""cmake_minimum_required(VERSION 3.25)
project(pictures NONE)
set(CONVERT_PICTURE {converter})
add_custom_target(picture_converter)
include({source_dir}/cmake/pictures.cmake)
add_custom_target(module ALL)
check_pictures(module)
""")
    with open(os.path.join(project, "face.png"), "wb") as f:
        f.write(png_rgba(few_picture))
    shutil.copy(os.path.join(project, "face.png"), os.path.join(project, "alone.png"))  # no bitmap: not a pair
    run(os.path.join(project, "face.png"), os.path.join(project, "face.bmp"))
    build = os.path.join(d, "build")

    def cmake(*args):
        r = subprocess.run(["cmake", *args], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr

    status, log = cmake("-G", "Ninja", "-S", project, "-B", build)
    check(status == 0, "the pictures project does not configure: " + log)
    status, log = cmake("--build", build)
    check(status == 0 and "Checking face.bmp against its source picture face.png" in log,
          "the first build of the pictures project: " + log)
    # A file's time is the kernel's coarse clock (a few milliseconds a step): the edit must come a
    # step after the build's check, as a person's does, or the build takes it for older.
    time.sleep(0.05)
    with open(os.path.join(project, "face.bmp"), "r+b") as f:
        f.seek(2000)
        f.write(b"\x01")
    status, log = cmake("--build", build)
    check(status != 0 and "convert-picture: face.bmp no longer matches its source picture face.png; make it again: "
                          "scripts/convert-picture face.png face.bmp" in log,
          "a bitmap edited by hand does not stop the build: " + log)
    run(os.path.join(project, "face.png"), os.path.join(project, "face.bmp"))
    status, log = cmake("--build", build)
    check(status == 0, "made again, the build is still stopped: " + log)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("convert-picture: every case passed")
