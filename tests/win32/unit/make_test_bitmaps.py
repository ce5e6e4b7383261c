#!/usr/bin/env python3
"""Writes the small BMP files that the backend's resource test compiles in.

Usage: make_test_bitmaps.py OUT_DIR

Each file has its pixels right behind its colour table, the layout in which
a bitmap resource turns back into the same file byte for byte.
"""
import os
import struct
import sys


def bmp(header, palette, pixels):
    offset = 14 + len(header) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + palette + pixels


def info_header(width, height, bits, colours_used=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, colours_used, 0)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        # 24 bits: no colour table.
        "TRUECOLOR.bmp": bmp(info_header(3, 2, 24), b"",
                             bytes(range(1, 10)) + b"\0\0\0" + bytes(range(11, 20)) + b"\0\0\0"),
        # 4 bits, the full table of 16 colours implied by a count of 0.
        "SIXTEEN.bmp": bmp(info_header(2, 2, 4), bytes(range(64)), b"\x12\0\0\0\x34\0\0\0"),
        # 8 bits with only 3 colours in the table.
        "SHORTTABLE.bmp": bmp(info_header(4, 1, 8, 3), bytes(range(12)), b"\0\1\2\1"),
        # The old 12-byte header, with 3-byte colour entries.
        "CORE.bmp": bmp(struct.pack("<IHHHH", 12, 2, 1, 1, 1), b"\0\0\0\xff\xff\xff", b"\x40\0\0\0"),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
