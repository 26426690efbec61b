#!/usr/bin/env python3
"""Compares two PNG pictures (8-bit RGB or RGBA, as the launcher writes them) with a tolerance:
pixels whose channels differ by more than 24 may make up at most 1% of the picture.
With CLIENTUPDATE_UPDATE_GOLDEN=1 the actual picture replaces the expected one instead.
usage: compare-png.py ACTUAL EXPECTED"""
import os
import shutil
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is no PNG file")
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            if depth != 8 or kind not in (2, 6):
                raise ValueError(path + ": only 8-bit RGB and RGBA")
        elif name == b"IDAT":
            idat += body
        at += 12 + length
    step = 4 if kind == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind_of_filter, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    return width, height, step, rows


def main():
    if os.environ.get("CLIENTUPDATE_UPDATE_GOLDEN", "").lower() in ("1", "true", "yes", "on"):
        shutil.copyfile(sys.argv[1], sys.argv[2])
        print("golden picture written: " + sys.argv[2])
        return 0
    w1, h1, s1, a = read_png(sys.argv[1])
    w2, h2, s2, b = read_png(sys.argv[2])
    if (w1, h1) != (w2, h2):
        print("sizes differ: %dx%d against %dx%d" % (w1, h1, w2, h2))
        return 1
    different = 0
    for y in range(h1):
        for x in range(w1):
            if any(abs(a[y][x * s1 + c] - b[y][x * s2 + c]) > 24 for c in range(3)):
                different += 1
    if different > w1 * h1 // 100:
        print("%d pixels differ" % different)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
