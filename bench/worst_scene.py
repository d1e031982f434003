#!/usr/bin/env python3
# Writes the scenes whose cost the README states: the most characters a scene may hold, each
# with ten 1 x 1 pictures and a full track, and files with more characters than that.
#   worst_scene.py OUT.sdt [CHARACTERS] [PICTURES_PER_CHARACTER] [SIDE]
# The defaults are the worst legal scene: 4096 characters of ten pictures. SIDE makes every
# picture a 24-bit bitmap of SIDE x SIDE (79 fills the scene's 256 megapixels with 40,960 of them)
# and stands each character still in a cell of its own of a 64 x 64 grid, so none covers another
# in a frame of 64 x SIDE pixels square and every picture gets drawn.
import struct
import sys


def delta(v):
    out = b""
    for n in (3, 2, 1, 0):
        if v >= n * 128:
            b = (v >> (7 * n)) & 0x7F
            out += bytes([b | 0x80 if n else b])
    return out


def item(group, ident, payload=b""):
    return bytes([group, ident, len(payload)]) + payload


def block(kind, payload):
    return bytes([0xFF, kind]) + struct.pack(">i", len(payload)) + payload


def bmp(rgb, side=1):
    row = (side * 3 + 3) // 4 * 4
    info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, row * side, 2835, 2835, 0, 0)
    # Rows of their own colour: no picture is one colour, so its outline (the top left pixel's
    # colour) leaves the other rows to draw.
    pixels = b"".join(bytes([rgb[0], rgb[1], (rgb[2] + y) & 255]) * side + b"\0" * (row - side * 3) for y in range(side))
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54) + info + pixels


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
    pictures = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    side = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    track = block(2, delta(600) + b"".join(struct.pack("<dd", (t % 100) / 100, 0.5) for t in range(600)))
    with open(out, "wb") as f:
        f.write(b"TVsd" + struct.pack(">i", 131))
        f.write(item(0x80, 0, delta(60)) + item(0x81, 0, b"\0") + item(0x81, 1, b"\0\0\0\0"))
        f.write(item(0x81, 2, b"\0") + item(0x81, 3, b"\x03BGM"))
        for i in range(count):
            name = b"c%d" % i
            f.write(item(0x82, 0) + item(0x82, 2, bytes([len(name)]) + name) + item(0x82, 1, b"\1"))
            if side > 1:
                cell = struct.pack("<dd", (i % 64) / 64, (i // 64) / 64)
                track = block(2, delta(600) + cell * 600)
            for j in range(pictures):
                f.write(item(0x82, 3, b"\x04.bmp") + block(1, bmp(((i * 7) & 255, j * 20, 200), side)))
            f.write(track + item(0x82, 0x7F))


main()
