#!/usr/bin/env python3
# Writes small metafiles that reach record kinds the writers' files do not hold: bitmaps of
# every depth, raster operations, gradients, regions, text, arcs, brushes. Seeds for fuzz_emf.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def rec(kind, *words, tail=b""):
    body = struct.pack("<%dI" % len(words), *(w & 0xFFFFFFFF for w in words)) + tail
    body += b"\0" * (-len(body) % 4)
    return struct.pack("<II", kind, 8 + len(body)) + body


def header():
    h = struct.pack("<II4i4iIIIIHHIIIiiii", 1, 88, 0, 0, 95, 95, 0, 0, 2540, 2540, 0x464D4520, 0x10000, 0, 0, 8, 0, 0, 0, 0,
                    960, 960, 254, 254)
    return h


def emf(records):
    data = header() + b"".join(records) + rec(14, 0, 16, 20)
    return data[:48] + struct.pack("<I", len(data)) + data[52:]


def dib(bits, compression, width, height, table, pixels, masks=()):
    bmi = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 0, 0, len(table), 0)
    bmi += b"".join(struct.pack("<I", m) for m in masks) + b"".join(struct.pack("<I", c) for c in table)
    return bmi, pixels + b"\0" * (-len(pixels) % 4)


def stretchdibits(bmi, px, rop=0xCC0020):
    off = 80
    return rec(81, 0, 0, 30, 20, 0, 0, 0, 0, 3, 2, off, len(bmi), off + len(bmi), len(px), 0, rop, 30, 20,
               tail=bmi + px)


def blt(kind, bmi, px, rop):
    words = [0, 0, 30, 20, 0, 0, 30, 20, rop, 0, 0]
    xform = struct.pack("<6f", 1, 0, 0, 1, 0, 0)
    fixed_len = 8 + 4 * 11 + 24 + 4 * 6 + (8 if kind != 76 else 0)
    tail_words = [0xFFFFFF, 0, fixed_len, len(bmi), fixed_len + len(bmi), len(px)]
    extra = struct.pack("<ii", 3, 2) if kind != 76 else b""
    return rec(kind, *words, tail=xform + struct.pack("<6I", *tail_words) + extra + bmi + px)


RGBW = [0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF]
seeds = {
    "dibs": [stretchdibits(*dib(1, 0, 3, 2, [0xFF0000, 0xFF], b"\xa0\0\0\0\x40\0\0\0")),
             stretchdibits(*dib(4, 0, 3, 2, RGBW, b"\x30\x10\0\0\x01\x20\0\0")),
             stretchdibits(*dib(8, 1, 3, 2, RGBW, bytes([1, 3, 1, 0, 0, 2, 1, 0, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1]))),
             stretchdibits(*dib(4, 2, 3, 2, RGBW, bytes([1, 0x30, 1, 0, 0, 0, 0, 3, 1, 0x20, 0, 1]))),
             stretchdibits(*dib(16, 3, 3, 2, [], b"\xff\xff\0\xf8\xe0\x07\0\0" * 2, (0xF800, 0x7E0, 0x1F))),
             stretchdibits(*dib(24, 0, 3, -2, [], b"\xff" * 9 + b"\0\0\0" + b"\x10" * 9 + b"\0\0\0"), 0x8800C6),
             stretchdibits(*dib(32, 0, 3, 2, [], b"\x80" * 24), 0xEE0086)],
    "blits": [blt(76, *dib(8, 0, 3, 2, RGBW, b"\0\1\2\0\3\0\1\0"), 0x660046),
              blt(77, *dib(24, 0, 3, 2, [], b"\x20" * 24), 0xCC0020),
              blt(114, *dib(32, 0, 3, 2, [], b"\x40\x40\x40\x80" * 6), 0x01FF0000),
              blt(116, *dib(24, 0, 3, 2, [], b"\x20" * 24), 0x202020),
              rec(76, 0, 0, 30, 20, 5, 5, 30, 20, 0xF00021, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 0, 0, 0, 0)],
    "gradients": [rec(118, 0, 0, 96, 96, 3, 1, 2, 0, 0, 0xFF00, 0, 96, 0, 0xFF000000, 0, 0, 96, 0xFF00, 0xFF00, 0, 1, 2),
                  rec(118, 0, 0, 96, 96, 2, 1, 0, 0, 0, 0xFF00, 0, 96, 40, 0, 0xFF00, 0, 1)],
    "regions": [rec(75, 48, 5, 32, 1, 2, 32, 0, 0, 96, 96, 10, 10, 30, 50, 60, 10, 70, 20),
                rec(71, 0, 0, 96, 96, 48, 0x80000004, 32, 1, 1, 16, 0, 0, 96, 96, 5, 5, 20, 20),
                rec(29, 20, 20, 40, 40), rec(30, 0, 0, 90, 90), rec(26, 3, 3)],
    "shapes": [rec(39, 1, 2, 0xFF, 4), rec(37, 1), rec(47, 8, 8, 88, 88, 88, 48, 48, 8), rec(46, 8, 8, 88, 88, 8, 48, 48, 88),
               rec(45, 8, 8, 88, 88, 88, 48, 48, 8), rec(55, 8, 8, 88, 88, 88, 48, 48, 8), rec(57, 2),
               rec(44, 10, 10, 60, 50, 10, 10), rec(41, 48, 48, 20, 0, 0x43340000),
               rec(56, 0, 0, 96, 96, 4, 10, 10, 50, 10, 50, 50, 10, 50, tail=bytes([6, 2, 2, 3])),
               rec(95, 2, 0, 0, 0, 0, 0x10007, 4, 0, 0xFF00, 0, 2, 8, 4), rec(37, 2), rec(4, 0, 0, 96, 96, 2, 0, 0, 90, 90)],
    "text": [rec(82, 1, -20, 0, 900, 900, 700, 0x80000101, 0, 0, tail="ＭＳ Ｐゴシック".encode("utf-16le") + b"\0" * 50),
             rec(37, 1), rec(22, 0x19), rec(18, 2),
             rec(84, 0, 0, 96, 96, 2, 0, 0, 10, 40, 2, 76, 6, 0, 0, 50, 50, 80, tail="日本".encode("utf-16le") + struct.pack("<2i", 20, 20)),
             rec(83, 0, 0, 96, 96, 1, 0, 0, 10, 40, 4, 76, 0x104, 80, tail=b"\x93\xfa\x96\x7b" + struct.pack("<4i", 10, 10, 10, 10))],
    "mapping": [rec(17, 7), rec(9, 200, 100), rec(11, 96, -96), rec(12, 0, 96), rec(31, 1, 2, 3, 4), rec(32, 2, 1, 1, 2),
                rec(35, *struct.unpack("<6i", struct.pack("<6f", 0.7, 0.7, -0.7, 0.7, 10, 0))), rec(33),
                rec(36, *struct.unpack("<6i", struct.pack("<6f", 2, 0, 0, 2, 0, 0)), 2), rec(34, -1),
                rec(59), rec(27, 10, 10), rec(89, 0, 0, 96, 96, 3, 50, 10, 50, 50, 10, 50), rec(61), rec(60), rec(67, 5),
                rec(86, 0, 0, 96, 96, 3, 0, 0, 90, 0, 0, 90)],
}

for name, records in seeds.items():
    with open(os.path.join(HERE, "seed_%s.emf" % name), "wb") as f:
        f.write(emf(records))
