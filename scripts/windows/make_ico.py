#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Renders the application icon for varnel.exe: make_ico.py SVG ICO [SIZE...]

Each size is drawn from the SVG by rsvg-convert (Debian's librsvg2-bin); the icon holds them as
32-bit images with alpha, and the 256-pixel one as PNG, as Windows expects. Run at build time:
nothing generated is committed.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

DEFAULT_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)


def read_png_rgba(data):
    """Rows of (r, g, b, a) tuples of an 8-bit RGBA (colour type 6), non-interlaced PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ValueError("expected 8-bit RGBA without interlacing, got depth %d type %d" % (depth, colour))
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 0xFF
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = line
    return rows


def dib(rows):
    """An icon image as Windows stores it: BITMAPINFOHEADER (height doubled), BGRA rows bottom-up,
    then the (unused, all clear) 1-bit mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_stride * size)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    svg, out = sys.argv[1], sys.argv[2]
    sizes = [int(s) for s in sys.argv[3:]] or list(DEFAULT_SIZES)
    renderer = shutil.which("rsvg-convert")
    if renderer is None:
        sys.exit("make_ico.py: rsvg-convert is missing (Debian package librsvg2-bin)")
    images = []
    with tempfile.TemporaryDirectory() as folder:
        for size in sizes:
            png = os.path.join(folder, "%d.png" % size)
            subprocess.run([renderer, "-w", str(size), "-h", str(size), "-f", "png", "-o", png, svg], check=True)
            with open(png, "rb") as f:
                data = f.read()
            images.append((size, data if size >= 256 else dib(read_png_rgba(data))))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = b""
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 means 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    with open(out + ".part", "wb") as f:
        f.write(directory + blobs)
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
