#!/usr/bin/env python3
"""Draws the demo skin's images as PNG files (demo/skin): the launcher's background (640 x 420,
transparent outside rounded corners, which gives the window its shape), the play button in its
four states (160 x 44) and the minimize and close buttons in three states (24 x 24). Run it
again after changing a drawing; the PNG files are what the skin ships."""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a)."""
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def inside_rounded(x, y, w, h, r):
    cx = min(max(x, r), w - 1 - r)
    cy = min(max(y, r), h - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def background():
    w, h = 640, 420
    top, bottom = (24, 38, 64), (10, 16, 28)
    header = (34, 58, 98)
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if not inside_rounded(x, y, w, h, 14):
                row.append((0, 0, 0, 0))
                continue
            colour = mix(top, bottom, y / h)
            if y < 40:
                colour = mix(header, top, y / 40)
            if y == 40:
                colour = (70, 110, 170)
            # A soft glow in the top right corner.
            d = math.hypot(x - 560, y - 20)
            if d < 220:
                colour = mix(colour, (60, 90, 140), (1 - d / 220) * 0.35)
            # The panel for the news page and the panel of settings.
            if 20 <= x < 420 and 52 <= y < 308:
                colour = (236, 240, 246) if x not in (20, 419) and y not in (52, 307) else (90, 120, 170)
            if 436 <= x < 620 and 52 <= y < 308:
                colour = (230, 236, 244) if x not in (436, 619) and y not in (52, 307) else (90, 120, 170)
            # A thin frame around the window.
            if not inside_rounded(x, y, w, h, 14) or not inside_rounded(x - 1, y - 1, w - 2, h - 2, 13):
                colour = (90, 130, 190)
            row.append(colour + (255,))
        rows.append(row)
    return w, h, rows


def button(w, h, face_top, face_bottom, border, text_colour, glyph):
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if not inside_rounded(x, y, w, h, 8):
                row.append((0, 0, 0, 255))  # pure black: see-through through the mask
                continue
            colour = mix(face_top, face_bottom, y / h)
            if not inside_rounded(x - 1, y - 1, w - 2, h - 2, 7):
                colour = border
            row.append(colour + (255,))
        rows.append(row)
    glyph(rows, text_colour)
    return w, h, rows


def play_glyph(rows, colour):
    # A triangle pointing right, and the word drawn as bars would be too small: the skin's
    # button text is drawn by the launcher; the image carries the arrow only.
    h = len(rows)
    cx, cy = 26, h // 2
    for y in range(h):
        for x in range(len(rows[0])):
            dy = abs(y - cy)
            if cx - 8 <= x <= cx + 8 and dy <= (cx + 8 - x) * 0.6 and dy <= 9:
                rows[y][x] = colour + (255,)


def small(kind, face, border, mark):
    w = h = 24
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if not inside_rounded(x, y, w, h, 5):
                row.append((0, 0, 0, 255))
                continue
            colour = face if inside_rounded(x - 1, y - 1, w - 2, h - 2, 4) else border
            if kind == "close" and 7 <= x <= 16 and 7 <= y <= 16 and (abs(x - y) <= 1 or abs(x + y - 23) <= 1):
                colour = mark
            if kind == "min" and 7 <= x <= 16 and 15 <= y <= 16:
                colour = mark
            row.append(colour + (255,))
        rows.append(row)
    return w, h, rows


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "demo", "skin")
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "background.png"), *background())
    states = {
        "normal": ((255, 196, 64), (214, 130, 20), (120, 70, 10), (70, 35, 0)),
        "hover": ((255, 214, 110), (236, 156, 40), (140, 90, 20), (70, 35, 0)),
        "click": ((200, 130, 20), (240, 180, 60), (100, 60, 10), (60, 30, 0)),
        "disable": ((130, 136, 146), (96, 100, 110), (70, 74, 82), (160, 164, 170)),
    }
    for state, (top, bottom, border, text) in states.items():
        write_png(os.path.join(folder, "play_%s.png" % state), *button(160, 44, top, bottom, border, text, play_glyph))
    smalls = {
        "normal": ((40, 64, 104), (90, 130, 190), (220, 230, 245)),
        "hover": ((70, 100, 150), (120, 160, 220), (255, 255, 255)),
        "click": ((26, 40, 70), (90, 130, 190), (200, 210, 230)),
    }
    for kind in ("close", "min"):
        for state, (face, border, mark) in smalls.items():
            if kind == "close" and state == "hover":
                face = (170, 50, 50)
            write_png(os.path.join(folder, "%s_%s.png" % (kind, state)), *small(kind, face, border, mark))


if __name__ == "__main__":
    main()
