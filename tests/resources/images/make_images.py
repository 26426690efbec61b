#!/usr/bin/env python3
"""Writes the image corpus of the resource tests into this folder.

BMP and PNG files are written here byte by byte; JPEG files through cjpeg (libjpeg-turbo-progs),
which is needed only to regenerate them. The expected results are in expected.csv.
"""
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def bmp(width, height, bits, rows, palette=(), used=0, compression=0, offset=None, info_size=40):
    """rows: file rows bottom-up, already packed; padded here to 4 bytes."""
    row_size = (width * bits + 31) // 32 * 4
    body = b"".join(r + b"\0" * (row_size - len(r)) for r in rows)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    data_offset = 14 + info_size + len(pal) if offset is None else offset
    info = struct.pack("<IiiHHIIiiII", info_size, width, height, 1, bits, compression,
                       len(body), 2835, 2835, used, 0)
    info += b"\0" * (info_size - 40)
    header = struct.pack("<2sIHHI", b"BM", data_offset + len(body), 0, 0, data_offset)
    return header + info + pal + body


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour, rows, extra=b""):
    raw = b"".join(b"\0" + r for r in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ppm(width, height, pixels, grey=False):
    magic = b"P5" if grey else b"P6"
    return magic + b"\n%d %d\n255\n" % (width, height) + bytes(pixels)


def main():
    # 24 bits, 3 wide: file rows of 9 bytes padded to 12; the last file row is the top row.
    write("bmp24_3x2.bmp", bmp(3, 2, 24, [bytes([1, 2, 3, 4, 5, 6, 7, 8, 9]),
                                           bytes([10, 11, 12, 13, 14, 15, 16, 17, 18])]))
    # 1 bit, 10 wide, used colours 0: two palette entries, rows of 4 bytes.
    write("bmp1_10x2.bmp", bmp(10, 2, 1, [bytes([0b10000000, 0b01000000]),
                                          bytes([0b01010101, 0b11000000])],
                               palette=[(0, 0, 0), (255, 255, 255)]))
    # 4 bits, used colours 3.
    write("bmp4_5x1.bmp", bmp(5, 1, 4, [bytes([0x01, 0x20, 0x10])],
                              palette=[(255, 0, 0), (0, 255, 0), (0, 0, 255)], used=3))
    write("bmp8_2x2.bmp", bmp(2, 2, 8, [bytes([0, 1]), bytes([1, 0])],
                              palette=[(10, 20, 30), (40, 50, 60)], used=2))
    write("bmp32_2x1.bmp", bmp(2, 1, 32, [bytes([1, 2, 3, 4, 5, 6, 7, 128])]))
    # A larger information header (V5, 124 bytes): the palette follows it.
    write("bmp8_v5header.bmp", bmp(1, 1, 8, [bytes([1])], palette=[(0, 0, 0), (9, 8, 7)],
                                   used=2, info_size=124))
    write("bmp16_bitfields.bmp", bmp(2, 1, 16, [bytes(4)], compression=3))
    write("bmp16.bmp", bmp(2, 1, 16, [bytes(4)]))
    write("bmp_rle8.bmp", bmp(2, 1, 8, [bytes(2)], palette=[(0, 0, 0)], compression=1))
    write("bmp_truncated.bmp", bmp(3, 2, 24, [bytes(9), bytes(9)])[:-10])
    good = bmp(2, 2, 24, [bytes(6), bytes(6)])
    # Negative height (top-down rows).
    write("bmp_topdown.bmp", good[:22] + struct.pack("<i", -2) + good[26:])
    # A width that would need gigabytes.
    write("bmp_huge.bmp", good[:18] + struct.pack("<i", 1 << 30) + good[22:])
    write("bmp_badsignature.bmp", b"MB" + good[2:])

    rgb_rows = [bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3]) for _ in range(3)]
    write("png_rgb_4x3.png", png(4, 3, 8, 2, rgb_rows))
    write("png_rgba_2x1.png", png(2, 1, 8, 6, [bytes([200, 100, 50, 0, 10, 20, 30, 40])]))
    palette = chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 7, 7, 7]))
    trns = chunk(b"tRNS", bytes([0, 128, 200]))
    write("png_palette_trns.png", png(5, 1, 8, 3, [bytes([0, 1, 2, 3, 4])], palette + trns))
    write("png_palette4.png", png(3, 1, 4, 3, [bytes([0x12, 0x00])], palette))
    write("png_gray2_4x1.png", png(4, 1, 2, 0, [bytes([0b00011011])]))
    write("png_grayalpha_1x1.png", png(1, 1, 8, 4, [bytes([77, 99])]))
    write("png_rgb16_1x1.png", png(1, 1, 16, 2, [bytes([0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC])]))
    full = png(4, 3, 8, 2, rgb_rows)
    write("png_truncated.png", full[:-30])
    bad_crc = bytearray(full)
    bad_crc[29] ^= 0xFF  # inside the IHDR checksum
    write("png_badcrc.png", bytes(bad_crc))
    write("png_huge.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(
        ">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)) + chunk(b"IEND", b""))

    for name, data, grey, options in [
            ("jpeg_rgb_8x8.jpg", ppm(8, 8, [200, 30, 40] * 64), False, []),
            ("jpeg_gray_8x8.jpg", ppm(8, 8, [90] * 64, grey=True), True, ["-grayscale"])]:
        src = os.path.join(HERE, "source.ppm")
        with open(src, "wb") as f:
            f.write(data)
        out = subprocess.run(["cjpeg", "-quality", "100"] + options + [src],
                             check=True, capture_output=True).stdout
        os.remove(src)
        write(name, out)
    # A 64 x 64 gradient cut in its scan data.
    src = os.path.join(HERE, "source.ppm")
    with open(src, "wb") as f:
        f.write(ppm(64, 64, [v for y in range(64) for x in range(64) for v in (x * 4, y * 4, 0)]))
    jpeg = subprocess.run(["cjpeg", "-quality", "90", src], check=True, capture_output=True).stdout
    os.remove(src)
    write("jpeg_truncated.jpg", jpeg[:len(jpeg) * 3 // 4])
    write("jpeg_header_only.jpg", jpeg[:2])

    write("image.pcx", bytes([10, 5, 1, 8]) + bytes(124))
    write("image.tga", bytes([0, 0, 2]) + bytes(15) + bytes(12))


if __name__ == "__main__":
    main()
