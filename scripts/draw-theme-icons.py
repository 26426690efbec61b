#!/usr/bin/env python3
"""Draws the toolkit's bitmaps as PNG files (src/ui/icons): the window icon 101 (32 x 32), strip 200, 31 cells of 16 x 16
(error cross, printer, information, user, magnifiers, chevrons, warning, radio buttons,
triangles, documents and check marks), and strip 300, six 16 x 16 check boxes. Magenta
(255, 0, 255) is transparent. Run it again after changing a drawing; the PNG files are what the
build embeds."""
import math
import struct
import sys
import zlib

MAGENTA = (255, 0, 255)


class Strip:
    def __init__(self, cells):
        self.width, self.height = cells * 16, 16
        self.pixels = [[MAGENTA] * self.width for _ in range(self.height)]

    def set(self, cell, x, y, colour):
        if 0 <= x < 16 and 0 <= y < 16:
            self.pixels[y][cell * 16 + x] = colour

    def rect(self, cell, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(cell, x, y, colour)

    def frame(self, cell, x0, y0, x1, y1, colour):
        for x in range(x0, x1):
            self.set(cell, x, y0, colour)
            self.set(cell, x, y1 - 1, colour)
        for y in range(y0, y1):
            self.set(cell, x0, y, colour)
            self.set(cell, x1 - 1, y, colour)

    def disc(self, cell, cx, cy, r, colour, ring=None):
        for y in range(16):
            for x in range(16):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d <= r:
                    self.set(cell, x, y, colour)
                if ring and r - 1.2 < d <= r:
                    self.set(cell, x, y, ring)

    def line(self, cell, x0, y0, x1, y1, colour, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0)) * 2 + 1
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            for dx in range(width):
                for dy in range(width):
                    self.set(cell, int(round(x)) + dx, int(round(y)) + dy, colour)

    def triangle(self, cell, points, colour):
        (ax, ay), (bx, by), (cx, cy) = points
        for y in range(16):
            for x in range(16):
                px, py = x + 0.5, y + 0.5
                d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by)
                d2 = (px - cx) * (by - cy) - (bx - cx) * (py - cy)
                d3 = (px - ax) * (cy - ay) - (cx - ax) * (py - ay)
                neg = d1 < 0 or d2 < 0 or d3 < 0
                pos = d1 > 0 or d2 > 0 or d3 > 0
                if not (neg and pos):
                    self.set(cell, x, y, colour)

    def png(self, path):
        raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in self.pixels)
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(
                ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                      + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def radio(s, cell, selected, enabled):
    edge = (80, 96, 120) if enabled else (160, 160, 160)
    face = (255, 255, 255) if enabled else (230, 230, 230)
    s.disc(cell, 8, 8, 6.5, face, edge)
    if selected:
        s.disc(cell, 8, 8, 2.6, (30, 60, 140) if enabled else (150, 150, 150))


def check_box(s, cell, checked, enabled):
    edge = (80, 96, 120) if enabled else (160, 160, 160)
    s.rect(cell, 2, 2, 14, 14, (255, 255, 255) if enabled else (230, 230, 230))
    s.frame(cell, 2, 2, 14, 14, edge)
    if checked:
        mark = (30, 110, 40) if enabled else (150, 150, 150)
        s.line(cell, 4, 8, 7, 11, mark, 2)
        s.line(cell, 7, 11, 11, 4, mark, 2)


def document(s, cell, accent):
    s.rect(cell, 3, 1, 13, 15, (255, 255, 255))
    s.frame(cell, 3, 1, 13, 15, (110, 110, 110))
    for y in (4, 6, 8, 10, 12):
        s.line(cell, 5, y, 10, y, accent)


def draw_200():
    s = Strip(31)
    s.disc(0, 8, 8, 7, (200, 30, 30))
    s.line(0, 5, 5, 10, 10, (255, 255, 255), 2)
    s.line(0, 10, 5, 5, 10, (255, 255, 255), 2)
    s.rect(1, 4, 2, 12, 6, (255, 255, 255)); s.frame(1, 4, 2, 12, 6, (90, 90, 90))
    s.rect(1, 1, 6, 15, 12, (150, 150, 150)); s.frame(1, 1, 6, 15, 12, (70, 70, 70))
    s.rect(1, 4, 10, 12, 15, (255, 255, 255)); s.frame(1, 4, 10, 12, 15, (90, 90, 90))
    s.disc(2, 8, 8, 7, (40, 90, 200))
    s.rect(2, 7, 7, 9, 13, (255, 255, 255)); s.rect(2, 7, 3, 9, 5, (255, 255, 255))
    s.disc(3, 8, 5, 3.5, (230, 180, 140)); s.disc(3, 8, 15, 6.5, (60, 100, 170))
    for cell, glass in ((4, (70, 120, 200)), (5, (150, 150, 150))):
        s.disc(cell, 6, 6, 4.5, (230, 240, 255), glass)
        s.line(cell, 9, 9, 14, 14, glass, 2)
    s.line(6, 3, 5, 8, 10, (60, 60, 60), 2); s.line(6, 8, 10, 13, 5, (60, 60, 60), 2)
    s.triangle(7, ((8, 1), (1, 15), (15, 15)), (240, 200, 30))
    s.rect(7, 7, 5, 9, 11, (40, 40, 40)); s.rect(7, 7, 12, 9, 14, (40, 40, 40))
    radio(s, 8, True, True); radio(s, 9, False, True)
    radio(s, 10, True, False); radio(s, 11, False, False)
    s.line(12, 3, 5, 8, 10, (150, 150, 150), 2); s.line(12, 8, 10, 13, 5, (150, 150, 150), 2)
    s.triangle(13, ((5, 3), (5, 13), (12, 8)), (60, 60, 60))
    s.triangle(14, ((3, 5), (13, 5), (8, 12)), (60, 60, 60))
    accents = [(40, 90, 200), (30, 130, 60), (200, 120, 30), (150, 60, 160)]
    for index, cell in enumerate(range(15, 23)):
        document(s, cell, accents[index % 4])
    for index, cell in enumerate(range(23, 31)):
        check_box(s, cell, index % 2 == 1, index < 4)
    return s


def draw_300():
    s = Strip(6)
    s.rect(0, 2, 2, 14, 14, (255, 255, 255)); s.frame(0, 2, 2, 14, 14, (160, 160, 160))
    check_box(s, 1, False, True); check_box(s, 2, True, True)
    check_box(s, 3, False, False); check_box(s, 4, True, False)
    check_box(s, 5, True, True)
    s.rect(5, 3, 3, 13, 13, (220, 230, 250)); check_box(s, 5, True, True)
    return s


def draw_101():
    """The window icon, 32 x 32: a blue disc with a white arrow into a tray."""
    s = Strip(2)
    s.width = 32
    s.height = 32
    s.pixels = [[MAGENTA] * 32 for _ in range(32)]
    for y in range(32):
        for x in range(32):
            d = math.hypot(x + 0.5 - 16, y + 0.5 - 16)
            if d <= 15:
                s.pixels[y][x] = (40, 100, 200) if d <= 13.8 else (20, 60, 140)
    for y in range(7, 19):
        for x in range(14, 18):
            s.pixels[y][x] = (255, 255, 255)
    for y in range(15, 23):
        half = 22 - y
        for x in range(16 - half - 1, 16 + half + 1):
            s.pixels[y][x] = (255, 255, 255)
    for x in range(8, 24):
        s.pixels[24][x] = s.pixels[25][x] = (255, 255, 255)
    return s


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "src/ui/icons"
    draw_200().png(folder + "/strip200.png")
    draw_300().png(folder + "/strip300.png")
    draw_101().png(folder + "/icon101.png")
