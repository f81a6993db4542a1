#!/usr/bin/env python3
"""Packs xfonts-shinonome's 16-dot bitmaps into the page's font script:
shnm8x16r (JIS X 0201: roman and katakana, 8 x 16) and shnmk16 (JIS X 0208,
16 x 16), each glyph as the PC-98's character generator holds it, one bit a
dot, the leftmost the highest.

    font.py FONT_DIR OUT.js

OUT.js sets KUKAKU_FONT = {box: the arms of each frame piece U+2500-257F
(box_arms), ank: base64 of 256 x 16 bytes, kanji: base64 of
94 x 94 x 32 bytes, by (row - 1) * 94 + (cell - 1)}.
"""
import base64
import gzip
import os
import struct
import sys
import unicodedata

PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS, PCF_BDF_ACCELERATORS = 1 << 2, 1 << 3, 1 << 5, 1 << 8
PCF_COMPRESSED_METRICS = 0x100


def tables(data):
    if data[:4] != b"\x01fcp":
        raise SystemExit("not a PCF font")
    (count,) = struct.unpack_from("<I", data, 4)
    out = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
        out[kind] = (fmt, offset)
    return out


def order(fmt):
    return ">" if fmt & 4 else "<"


def metrics(data, fmt_offset):
    fmt, at = fmt_offset
    e = order(struct.unpack_from("<I", data, at)[0])
    fmt = struct.unpack_from("<I", data, at)[0]
    at += 4
    out = []
    if fmt & PCF_COMPRESSED_METRICS:
        (n,) = struct.unpack_from(e + "H", data, at)
        at += 2
        for i in range(n):
            l, r, w, a, d = (b - 0x80 for b in data[at:at + 5])
            out.append((l, r, w, a, d))
            at += 5
    else:
        (n,) = struct.unpack_from(e + "I", data, at)
        at += 4
        for i in range(n):
            l, r, w, a, d, _ = struct.unpack_from(e + "hhhhhH", data, at)
            out.append((l, r, w, a, d))
            at += 12
    return out


def bitmaps(data, fmt_offset):
    _, at = fmt_offset
    fmt = struct.unpack_from("<I", data, at)[0]
    e = order(fmt)
    (n,) = struct.unpack_from(e + "I", data, at + 4)
    offsets = struct.unpack_from(e + "%dI" % n, data, at + 8)
    sizes = struct.unpack_from(e + "4I", data, at + 8 + 4 * n)
    base = at + 8 + 4 * n + 16
    pad = 1 << (fmt & 3)
    msb_bit = bool(fmt & 8)
    return [base + o for o in offsets], pad, msb_bit, sizes


def encodings(data, fmt_offset):
    _, at = fmt_offset
    fmt = struct.unpack_from("<I", data, at)[0]
    e = order(fmt)
    min2, max2, min1, max1, default = struct.unpack_from(e + "5H", data, at + 4)
    at += 14
    out = {}
    for b1 in range(min1, max1 + 1):
        for b2 in range(min2, max2 + 1):
            (g,) = struct.unpack_from(e + "H", data, at)
            at += 2
            if g != 0xFFFF:
                out[(b1 << 8) | b2] = g
    return out


def ascent(data, fmt_offset):
    _, at = fmt_offset
    fmt = struct.unpack_from("<I", data, at)[0]
    e = order(fmt)
    return struct.unpack_from(e + "i", data, at + 4 + 8)[0]


def glyphs(path, width):
    data = gzip.open(path).read()
    t = tables(data)
    m = metrics(data, t[PCF_METRICS])
    offs, pad, msb_bit, _ = bitmaps(data, t[PCF_BITMAPS])
    enc = encodings(data, t[PCF_BDF_ENCODINGS])
    font_ascent = ascent(data, t[PCF_BDF_ACCELERATORS])
    row_bytes = width // 8
    out = {}
    for code, g in enc.items():
        l, r, w, a, d = m[g]
        stride = (((r - l) + 7) // 8 + pad - 1) // pad * pad
        cell = bytearray(16 * row_bytes)
        for y in range(a + d):
            top = font_ascent - a + y
            if not 0 <= top < 16:
                continue
            line = data[offs[g] + y * stride: offs[g] + (y + 1) * stride]
            for x in range(r - l):
                byte = line[x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if msb_bit else (byte >> (x % 8)) & 1
                px = l + x
                if bit and 0 <= px < width:
                    cell[top * row_bytes + px // 8] |= 0x80 >> (px % 8)
        out[code] = bytes(cell)
    return out


def box_arms():
    """The arms of U+2500-257F, four digits each (left, up, right, down: 0
    none, 1 light, 2 heavy, 3 double), read from the characters' names."""
    weights = {"LIGHT": 1, "SINGLE": 1, "HEAVY": 2, "DOUBLE": 3}
    arms_of = {"LEFT": [0], "UP": [1], "RIGHT": [2], "DOWN": [3], "HORIZONTAL": [0, 2], "VERTICAL": [1, 3]}
    out = []
    for cp in range(0x2500, 0x2580):
        name = unicodedata.name(chr(cp)).replace("BOX DRAWINGS ", "")
        arms = [0, 0, 0, 0]
        if "DIAGONAL" not in name:
            words = name.replace("DOUBLE DASH", "DASH").split()
            overall = next((weights[w] for w in words if w in weights), 1)
            for segment in " ".join(words).split(" AND "):
                seg = segment.split()
                weight = next((weights[w] for w in seg if w in weights), overall)
                for w in seg:
                    for a in arms_of.get(w, []):
                        arms[a] = weight
        out.append("".join(str(a) for a in arms))
    return "".join(out)


def main():
    font_dir, target = sys.argv[1], sys.argv[2]
    ank = glyphs(os.path.join(font_dir, "shnm8x16r.pcf.gz"), 8)
    kanji = glyphs(os.path.join(font_dir, "shnmk16.pcf.gz"), 16)
    ank_bytes = b"".join(ank.get(c, bytes(16)) for c in range(256))
    kanji_bytes = b"".join(kanji.get(((row + 0x20) << 8) | (cell + 0x20), bytes(32))
                           for row in range(1, 95) for cell in range(1, 95))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w") as f:
        f.write("// xfonts-shinonome's shnm8x16r and shnmk16 (public domain), made by web/font.py.\n")
        f.write("var KUKAKU_FONT = {box: \"%s\",\nank: \"%s\",\nkanji: \"%s\"};\n" %
                (box_arms(), base64.b64encode(ank_bytes).decode(), base64.b64encode(kanji_bytes).decode()))


if __name__ == "__main__":
    main()
