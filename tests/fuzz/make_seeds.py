#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs into tests/fuzz/corpus/<target>/.

The seeds are small, well-formed files of every kind each reader accepts,
plus a few it must refuse. The BMP seeds are cut from the committed sheets
in assets/. Inputs that once broke a property are not made here: they are
kept in the corpus as found (named after what they broke).

    python3 tests/fuzz/make_seeds.py
"""
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent
ASSETS = HERE.parent.parent / "assets"
CORPUS = HERE / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# --- INI: "section\0key\0value\0" then the file -----------------------------

SECTION = bytes.fromhex("838B837C8382835A815B836F815B82CC8FEE95F1")  # ルポモセーバーの情報 in code page 932
FREQUENCY = bytes.fromhex("8F6F8CBB95709378")  # 出現頻度


def ini_seeds():
    settings = b"[" + SECTION + b"]\r\nINTERVAL=30\r\n" + FREQUENCY + b"=30\r\n"
    write("ini", "settings-file", settings)  # no header: the interval is written
    cases = {
        "frequency-crlf": (SECTION, FREQUENCY, b"12", settings),
        "new-key-lf": (b"Main", b"Speed", b"7",
                       b"; comment\n# another\n[main]\nname = \"quoted value\"\n\n[Other]\nspeed=1\n"),
        "bom-first-section": (b"main", b"k", b"v", b"\xEF\xBB\xBF[Main]\r\nK=1\r\n"),
        "no-final-line-end": (b"s", b"k", b"2", b"[s]\r\nk=1"),
        "section-last-no-end": (b"s", b"new", b"3", b"[t]\nx=1\n[s]"),
        "new-section": (b"fresh", b"k", b"v", b"[t]\r\nx=1\r\n"),
        "empty-file": (b"s", b"k", b"v", b""),
        "duplicate-sections": (b"S", b"b", b"9", b"[s]\na=1\n[t]\nb=2\n[S]\nb=3\n"),
        "blank-lines-in-section": (b"s", b"z", b"1", b"[s]\r\na=1\r\n\r\n  \r\n[t]\r\n"),
        "trail-byte-letters": (b"\x83a", b"\x83A", b"1", b"[\x83A]\r\n\x83a=5\r\n[\x83a]\r\n\x83A=6\r\n"),
        "big-numbers": (SECTION, b"INTERVAL", b"-2147483648",
                        b"[" + SECTION + b"]\r\nINTERVAL=99999999999999999999\r\n"),
        "nul-and-noise": (b"s", b"k", b"1", b"[s]\r\nk\x00=\x01\x02\r\n\xff\xfe=\r\n"),
    }
    for name, (section, key, value, contents) in cases.items():
        write("ini", name, section + b"\0" + key + b"\0" + value + b"\0" + contents)


# --- Command lines: the raw line, program name first ------------------------

def command_line_seeds():
    lines = {
        "saver": b"rupomosaver /s",
        "settings-dash": b"rupomosaver -C",
        "password": b"rupomosaver  \t/a",
        "preview-handle": b"\"C:\\Program Files\\Rupomo\\RupomoSaver.scr\" /p 1234",
        "settings-parent": b"RupomoSaver.scr /c:5678",
        "quoted-switch": b"prog \"/s\" extra \"\"",
        "open-quote": b"prog \"/s",
        "program-only": b"rupomosaver",
        "empty": b"",
        "control-characters": b"prog\x01/S\x7f\x1f/p",
        "hack-options": b"rupomosaver --root --window-id 0x2a00007 --interval 30 --frequency 5",
        "hack-options-equals": b"rupomosaver -root -window-id=123 -interval=1 -frequency=100",
        "hack-window-and-numbers": b"rupomosaver --window-id 0x2A --interval -5 --frequency 99999999999 -window-id 77",
        "hack-root-alone": b"rupomosaver -root",
        "hack-no-settings-file": b"rupomosaver --root --no-settings-file --frequency 7",
        "hack-missing-value": b"rupomosaver -root --frequency",
        "hack-bad-window": b"rupomosaver -window-id 0x80000000",
    }
    for name, line in lines.items():
        write("command_line", name, line)


# --- BMP: cut from the sheets ------------------------------------------------

def read_bmp8(path):
    data = path.read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    assert struct.unpack_from("<H", data, 28)[0] == 8
    palette = [data[54 + 4 * i: 58 + 4 * i] for i in range(256)]
    row_bytes = (width + 3) & ~3
    rows = []  # top row first
    for y in range(height):
        start = offset + (height - 1 - y) * row_bytes
        rows.append(data[start:start + width])
    return palette, rows


def bmp(width, height, bits, rows, palette=None, info_size=40, compression=0, masks=None, top_down=False):
    """rows: top row first, each a bytes of packed pixels (1, 3 or 4 bytes each)."""
    row_bytes = (width * bits + 31) // 32 * 4
    pixel_rows = [r + b"\0" * (row_bytes - len(r)) for r in rows]
    if not top_down:
        pixel_rows.reverse()
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1, bits, compression,
                       row_bytes * height, 2835, 2835, len(palette) if palette else 0, 0)
    extra = b""
    if masks is not None:
        extra = struct.pack("<III", *masks)
        if info_size > 40:
            extra += b"\0" * (info_size - 52)  # alpha mask, colour space and the rest
    elif info_size > 40:
        extra = b"\0" * (info_size - 40)
    pal = b"".join(palette) if palette else b""
    offset = 14 + len(info) + len(extra) + len(pal)
    body = b"".join(pixel_rows)
    return struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset) + info + extra + pal + body


def bmp_seeds():
    palette, rows = read_bmp8(ASSETS / "RupomoSaver.bmp")
    # A 24 x 20 piece of the first character frame, where the figure is.
    crop = [row[12:36] for row in rows[30:50]]
    w, h = 24, 20
    write("bmp", "char-8bit", bmp(w, h, 8, crop, palette))
    write("bmp", "char-8bit-top-down", bmp(w, h, 8, crop, palette, top_down=True))
    rgb = [b"".join(palette[i][:3] for i in row) for row in crop]
    write("bmp", "char-24bit", bmp(w, h, 24, rgb))
    write("bmp", "char-32bit", bmp(w, h, 32, [b"".join(palette[i][:3] + b"\xff" for i in row) for row in crop]))
    bgrx = [b"".join(palette[i][:3] + b"\0" for i in row) for row in crop]
    masks = (0x00FF0000, 0x0000FF00, 0x000000FF)
    write("bmp", "char-32bit-bitfields", bmp(w, h, 32, bgrx, compression=3, masks=masks))
    write("bmp", "char-32bit-v4", bmp(w, h, 32, bgrx, info_size=108, compression=3, masks=masks))
    write("bmp", "char-24bit-v5", bmp(w, h, 24, rgb, info_size=124))

    effect_palette, effect_rows = read_bmp8(ASSETS / "Effect.bmp")
    piece = [row[16:32] for row in effect_rows[16:32]]
    write("bmp", "effect-8bit", bmp(16, 16, 8, piece, effect_palette))
    # A short palette: the piece's colours only.
    used = sorted({i for row in piece for i in row})
    index = {old: new for new, old in enumerate(used)}
    write("bmp", "effect-short-palette",
          bmp(16, 16, 8, [bytes(index[i] for i in row) for row in piece], [effect_palette[i] for i in used]))

    good = bmp(w, h, 8, crop, palette)
    write("bmp", "bad-truncated", good[: len(good) - 7])
    write("bmp", "bad-signature", b"MB" + good[2:])
    write("bmp", "bad-rle8", bmp(w, h, 8, crop, palette, compression=1))
    write("bmp", "bad-depth-16", bmp(2, 2, 16, [b"\0\0\0\0", b"\0\0\0\0"]))


# --- PNG: written here, every colour type --------------------------------------

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_row(values, depth):
    if depth >= 8:
        return b"".join(v.to_bytes(depth // 8, "big") for v in values)
    out, acc, bits = bytearray(), 0, 0
    for v in values:
        acc, bits = (acc << depth) | v, bits + depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(width, height, depth, colour_type, samples, extra=b"", interlace=False):
    """samples(x, y) gives the values of one pixel (a tuple of channels)."""
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            raw += b"\0" + pack_row([v for x in xs for v in samples(x, y)], depth)
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlace else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def png_seeds():
    w, h = 9, 7
    for depth in (1, 2, 4, 8, 16):
        top = (1 << depth) - 1
        write("png", f"gray-{depth}", png(w, h, depth, 0, lambda x, y: ((x * 3 + y * 5) % (top + 1),)))
    for depth in (8, 16):
        top = (1 << depth) - 1
        write("png", f"rgb-{depth}",
              png(w, h, depth, 2, lambda x, y: (x * top // w, y * top // h, (x + y) * top // (w + h))))
        write("png", f"gray-alpha-{depth}", png(w, h, depth, 4, lambda x, y: (x * top // w, y * top // h)))
        write("png", f"rgba-{depth}",
              png(w, h, depth, 6, lambda x, y: (x * top // w, 0, y * top // h, (x * y * top) // (w * h))))
    plte = chunk(b"PLTE", bytes(v for i in range(16) for v in (i * 16, 255 - i * 16, (i * 40) % 256)))
    for depth in (1, 2, 4, 8):
        write("png", f"palette-{depth}", png(w, h, depth, 3, lambda x, y: ((x + y) % min(16, 1 << depth),), plte))
    write("png", "palette-trns", png(w, h, 4, 3, lambda x, y: ((x * y) % 16,), plte + chunk(b"tRNS", bytes(range(0, 256, 32)))))
    write("png", "rgb-trns-gamma",
          png(w, h, 8, 2, lambda x, y: (x * 20, y * 30, 7), chunk(b"gAMA", struct.pack(">I", 45455)) +
              chunk(b"tRNS", struct.pack(">HHH", 20, 30, 7))))
    write("png", "rgb-srgb-interlaced", png(w, h, 8, 2, lambda x, y: (x * 25, y * 35, 200), chunk(b"sRGB", b"\0"),
                                            interlace=True))
    write("png", "gray-2-interlaced", png(w, h, 2, 0, lambda x, y: ((x ^ y) & 3,), interlace=True))
    write("png", "one-pixel", png(1, 1, 8, 2, lambda x, y: (1, 2, 3)))
    # Refused: a side beyond the limit (before any pixel is read), and a cut file.
    write("png", "bad-too-wide", png(16385, 1, 1, 0, lambda x, y: (0,))[:64])
    good = png(w, h, 8, 2, lambda x, y: (x, y, 0))
    write("png", "bad-truncated", good[: len(good) // 2])


if __name__ == "__main__":
    ini_seeds()
    command_line_seeds()
    bmp_seeds()
    png_seeds()
