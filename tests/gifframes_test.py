#!/usr/bin/env python3
"""tools/gifframes, the preview's GIF writer: frames files made here, the GIF read back by
ImageMagick, each frame put together over the ones before (coalesced), against the pictures the
frames stand for; and the files it refuses, each with one line and status 1.

    gifframes_test.py GIFFRAMES
"""
import os
import subprocess
import sys
import tempfile

gifframes = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def frames_file(width, height, frames, header=None):
    """frames: (x, y, w, h, pixels) with pixels a list of (r, g, b, a), row by row."""
    out = (header or "panelhost-frames 1 %d %d\n" % (width, height)).encode()
    for x, y, w, h, pixels in frames:
        out += b"frame %d %d %d %d\n" % (x, y, w, h) + bytes(c for p in pixels for c in p)
    return out


def run(data, *args):
    with tempfile.TemporaryDirectory() as d:
        frames, gif = os.path.join(d, "frames"), os.path.join(d, "out.gif")
        with open(frames, "wb") as f:
            f.write(data)
        r = subprocess.run([gifframes, frames, gif, *args], capture_output=True, text=True)
        coalesced, delays = None, None
        if r.returncode == 0:
            coalesced = subprocess.run(["convert", gif, "-coalesce", "rgba:-"], capture_output=True, check=True).stdout
            delays = subprocess.run(["identify", "-format", "%T ", gif], capture_output=True, text=True,
                                    check=True).stdout.split()
            with open(gif, "rb") as f:  # the application extension that says: loop for ever
                delays.append("loops" if b"NETSCAPE2.0\x03\x01\x00\x00" in f.read() else "once")
        return r, coalesced, delays


# Fewer colours than the palette holds: each comes back exactly.
red, green, blue, grey, white = (248, 0, 0, 255), (0, 248, 0, 255), (0, 0, 248, 255), (64, 72, 80, 255), (248, 248, 248, 255)
W, H = 8, 6
first = [grey] * (W * H)
for i in range(W):
    first[i] = red  # the top row red
second = list(first)
for y in range(2, 5):  # a rectangle 3..6 x 2..4: blue, but its middle column stays grey
    for x in range(3, 7):
        second[y * W + x] = grey if x == 4 else blue
third = list(second)
third[5 * W + 7] = white  # one pixel, the bottom right corner

def part(picture, x, y, w, h):
    return [picture[(y + j) * W + x + i] for j in range(h) for i in range(w)]


data = frames_file(W, H, [
    (0, 0, W, H, first),
    (3, 2, 4, 3, part(second, 3, 2, 4, 3)),
    (0, 0, 1, 1, part(second, 0, 0, 1, 1)),  # nothing changed: one pixel, the same
    (7, 5, 1, 1, part(third, 7, 5, 1, 1)),
])
r, coalesced, delays = run(data, "7")
check(r.returncode == 0, "a good frames file: " + r.stderr)
if r.returncode == 0:
    expected = [first, second, second, third]
    size = W * H * 4
    check(len(coalesced) == size * len(expected), "%d bytes read back, %d expected" % (len(coalesced), size * 4))
    for k, picture in enumerate(expected):
        got = coalesced[k * size:(k + 1) * size]
        check(got == bytes(c for p in picture for c in p), "frame %d is not the picture" % k)
    check(delays == ["7"] * 4 + ["loops"], "each frame 7 hundredths, looping for ever: %s" % delays)

# More colours than the palette's 128 (a 20 x 20 gradient of 400, steps of 12): each pixel comes
# back near its own colour, at most one and a half steps off (a palette colour for about three of
# them), and the pixels that did not change stay as they were.
G = 20
gradient = [(x * 12, y * 12, 128, 255) for y in range(G) for x in range(G)]
moved = list(gradient)
moved[0] = (255, 255, 255, 255)
r, coalesced, _ = run(frames_file(G, G, [(0, 0, G, G, gradient), (0, 0, 1, 1, [moved[0]])]))
check(r.returncode == 0, "a gradient: " + r.stderr)
if r.returncode == 0:
    worst = max(abs(a - b) for k, picture in enumerate([gradient, moved])
                for a, b in zip(coalesced[k * G * G * 4:(k + 1) * G * G * 4], bytes(c for p in picture for c in p)))
    print("gradient: at most %d levels off" % worst)
    check(worst <= 18, "a gradient's pixels %d levels off" % worst)

# The delay by default: 11 hundredths.
r, _, delays = run(frames_file(2, 1, [(0, 0, 2, 1, [red, blue])]))
check(r.returncode == 0 and delays == ["11", "loops"], "the default delay: %s %s" % (r.stderr, delays))

refused = [
    ("not a frames file", b"P6 8 6\n", "is not a panelhost frames file"),
    ("another version", frames_file(2, 1, [(0, 0, 2, 1, [red, red])], "panelhost-frames 2 2 1\n"),
     "is not a panelhost frames file"),
    ("a zero width", frames_file(0, 1, [], "panelhost-frames 1 0 1\n"), "is not a panelhost frames file"),
    ("no frame", frames_file(2, 1, []), "holds no frame"),
    ("a frame past the right edge", frames_file(2, 1, [(1, 0, 2, 1, [red, red])]), "holds a frame outside the picture"),
    ("a frame of no pixels", frames_file(2, 1, [(0, 0, 0, 1, [])]), "holds a frame outside the picture"),
    ("a frame cut short", frames_file(2, 1, [(0, 0, 2, 1, [red, red])])[:-3], "ends inside a frame"),
    ("something after the frames", frames_file(2, 1, [(0, 0, 2, 1, [red, red])]) + b"junk", "holds something that is not a frame"),
]
for name, data, message in refused:
    r, _, _ = run(data)
    err = r.stderr.strip()
    check(r.returncode == 1 and err.startswith("gifframes: ") and err.endswith(message) and "\n" not in err,
          "%s: status %d, %r" % (name, r.returncode, err))
r, _, _ = run(frames_file(2, 1, [(0, 0, 2, 1, [red, red])]), "70000")
check(r.returncode == 1 and "the delay must be" in r.stderr, "a delay out of range: " + r.stderr)
r = subprocess.run([gifframes], capture_output=True, text=True)
check(r.returncode == 2 and r.stderr.startswith("usage: gifframes"), "no arguments: " + r.stderr)

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
