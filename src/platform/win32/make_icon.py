#!/usr/bin/env python3
"""Cuts the program icon out of the character sheet.

Usage: make_icon.py SHEET.bmp OUT.ico
       make_icon.py SHEET.bmp OUT.png SIZE
       make_icon.py SHEET.bmp OUT.bmp WIDTHxHEIGHT

Takes the standing character (frame 10: x 0..64, y 96..144 of the sheet),
makes its key colour (the frame's top-left pixel) transparent, crops it to
the figure, centres it on a square and writes a Windows icon with 256, 48, 32 and
16 pixel images of 32 bits (colour and alpha; the 256 pixel one as PNG, as
Windows keeps it), or one SIZE x SIZE PNG for a Linux desktop. Pixel art
stays pixel art: whole-number enlargements where the figure fits, and where
it must shrink, each pixel the colour most of its block has (an average
would blur it and add colours the sheet never had). The third form writes
the installer's side picture: the figure four times as large over an evening
sky, as a 24-bit BMP.
"""
import struct
import sys
import zlib

FRAME = (0, 96, 64, 48)  # left, top, width, height of the standing frame
SIZES = (256, 48, 32, 16)


def read_bmp(path):
    """Returns (width, height, rows of (r, g, b) tuples, top row first)."""
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        raise SystemExit(f"{path}: not a BMP file")
    pixel_offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if compression not in (0, 3):
        raise SystemExit(f"{path}: compressed BMPs are not read here")
    colours_used = struct.unpack_from("<I", data, 46)[0] if header_size >= 40 else 0
    palette = []
    if bits <= 8:
        count = colours_used or (1 << bits)
        start = 14 + header_size
        for i in range(count):
            b, g, r = data[start + 4 * i:start + 4 * i + 3]
            palette.append((r, g, b))
    top_down = height < 0
    height = abs(height)
    stride = ((width * bits + 31) // 32) * 4
    rows = []
    for y in range(height):
        src = y if top_down else height - 1 - y
        row_start = pixel_offset + src * stride
        row = []
        for x in range(width):
            if bits == 8:
                row.append(palette[data[row_start + x]])
            elif bits == 4:
                byte = data[row_start + x // 2]
                row.append(palette[(byte >> 4) if x % 2 == 0 else (byte & 15)])
            elif bits in (24, 32):
                p = row_start + x * (bits // 8)
                b, g, r = data[p:p + 3]
                row.append((r, g, b))
            else:
                raise SystemExit(f"{path}: {bits}-bit BMPs are not read here")
        rows.append(row)
    return width, height, rows


def cut_frame(rows):
    left, top, width, height = FRAME
    key = rows[top][left]
    opaque = [(x, y) for y in range(height) for x in range(width) if rows[top + y][left + x] != key]
    if not opaque:
        raise SystemExit("the icon's frame is empty")
    x0, x1 = min(x for x, _ in opaque), max(x for x, _ in opaque) + 1
    y0, y1 = min(y for _, y in opaque), max(y for _, y in opaque) + 1
    side = max(x1 - x0, y1 - y0) + 2
    dx, dy = (side - (x1 - x0)) // 2, (side - (y1 - y0)) // 2
    square = [[(0, 0, 0, 0)] * side for _ in range(side)]
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = rows[top + y][left + x]
            square[dy + y - y0][dx + x - x0] = (0, 0, 0, 0) if (r, g, b) == key else (r, g, b, 255)
    return square


def fit(square, size):
    """The picture at size x size: enlarged by a whole number and centred
    where it fits, so the pixels stay sharp; where only the figure fits, it
    without the margin; shrunk otherwise."""
    side = len(square)
    if side > size:
        figure = [row[1:-1] for row in square[1:-1]]
        if len(figure) > size:
            return scale(figure, size)
        square, side = figure, len(figure)
    factor = size // side
    offset = (size - side * factor) // 2
    out = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(side * factor):
        for x in range(side * factor):
            out[offset + y][offset + x] = square[y // factor][x // factor]
    return out


def luminance(pixel):
    r, g, b, _ = pixel
    return r * 299 + g * 587 + b * 114


def scale(square, size):
    """Shrinks a square RGBA picture to size x size, a block of the source
    for each pixel: opaque where at least half the block is, in the colour
    most of its opaque pixels have (the lighter of equals). One pixel picked
    per block instead drew a one-pixel outline as a band across the face."""
    side = len(square)
    edges = [i * side // size for i in range(size + 1)]
    out = []
    for ty in range(size):
        row = []
        for tx in range(size):
            block = [square[y][x] for y in range(edges[ty], edges[ty + 1]) for x in range(edges[tx], edges[tx + 1])]
            opaque = [pixel for pixel in block if pixel[3] == 255]
            if 2 * len(opaque) < len(block):
                row.append((0, 0, 0, 0))
                continue
            counts = {}
            for pixel in opaque:
                counts[pixel] = counts.get(pixel, 0) + 1
            row.append(max(counts, key=lambda pixel: (counts[pixel], luminance(pixel))))
        out.append(row)
    return out


def icon_image(picture):
    size = len(picture)
    xor = bytearray()
    for row in reversed(picture):  # bottom-up rows
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(picture):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def png_image(picture):
    """An 8-bit RGBA PNG, no filtering, no time stamp."""
    size = len(picture)
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in picture)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def side_picture(square, width, height):
    """The figure, each pixel a 4 x 4 block, standing on the ground under a
    sky that darkens upwards, width x height; rows top-down, RGB."""
    figure = [row[1:-1] for row in square[1:-1]]
    factor = 4
    left = (width - len(figure[0]) * factor) // 2
    top = height * 3 // 4 - len(figure) * factor
    ground = top + len(figure) * factor
    rows = []
    for y in range(height):
        shade = y * 255 // max(1, height - 1)
        sky = (24 + shade * 64 // 255, 32 + shade * 96 // 255, 72 + shade * 128 // 255)
        if y >= ground:
            sky = (88, 128, 72) if y < ground + factor else (56, 88, 56)
        row = []
        for x in range(width):
            fy, fx = (y - top) // factor, (x - left) // factor
            inside = 0 <= fy < len(figure) and 0 <= fx < len(figure[0]) and y >= top and x >= left
            pixel = figure[fy][fx] if inside else (0, 0, 0, 0)
            row.append(pixel[:3] if pixel[3] == 255 else sky)
        rows.append(row)
    return rows


def bmp_image(rows):
    """A 24-bit bottom-up BMP of RGB rows."""
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)) + header + pixels


def main():
    if len(sys.argv) == 4 and sys.argv[2].lower().endswith(".bmp"):
        _, _, rows = read_bmp(sys.argv[1])
        width, height = (int(v) for v in sys.argv[3].split("x"))
        with open(sys.argv[2], "wb") as f:
            f.write(bmp_image(side_picture(cut_frame(rows), width, height)))
        return
    if len(sys.argv) == 4:
        _, _, rows = read_bmp(sys.argv[1])
        with open(sys.argv[2], "wb") as f:
            f.write(png_image(fit(cut_frame(rows), int(sys.argv[3]))))
        return
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    _, _, rows = read_bmp(sys.argv[1])
    square = cut_frame(rows)
    # 256 is written as 0 in the directory's byte.
    images = [(png_image if size == 256 else icon_image)(fit(square, size)) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
