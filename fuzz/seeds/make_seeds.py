#!/usr/bin/env python3
# Writes the seed files of fuzz_scene (whole scene files) and fuzz_legacy (a version byte, then
# the legacy layout after the version). Small on purpose: tracks of a few points, 4 x 4 pictures.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def bmp(w=4, h=4):
    row = (w * 3 + 3) // 4 * 4
    pixels = b"".join(bytes([(x * 60) & 255, (y * 60) & 255, 200]) for y in range(h) for x in range(w))
    rows = b"".join(pixels[y * w * 3:(y + 1) * w * 3] + b"\0" * (row - w * 3) for y in range(h))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(rows), 0, 0, 54) + info + rows


def midi():
    track = bytes.fromhex("00 90 3C 40 60 80 3C 40 00 FF 2F 00")
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track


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


def dstr(s):
    return bytes([len(s)]) + s


def track(points):
    return delta(len(points)) + b"".join(struct.pack("<dd", x, y) for x, y in points)


header = b"TVsd" + struct.pack(">i", 131)
settings = item(0x80, 0, delta(60)) + item(0x81, 0, b"\x02") + item(0x81, 1, struct.pack(">I", 0x00123456))
music = item(0x81, 2, b"\x01") + item(0x81, 3, dstr("春".encode("cp932"))) + block(3, midi())
charactor = (item(0x82, 0) + item(0x82, 2, dstr("キャラクタ".encode("cp932"))) + item(0x82, 1, b"\x01")
             + item(0x82, 3, dstr(b".bmp")) + block(1, bmp()) + block(2, track([(0.5, 0.5), (0.25, 0.75), (0.0, 1.0)]))
             + item(0x82, 0x7F))

seeds = {
    "scene/empty.sdt": header + settings + item(0x81, 2, b"\x00") + item(0x81, 3, dstr(b"BGM")),
    "scene/full.sdt": header + settings + item(0x81, 4, dstr(b".bmp")) + block(0, bmp(3, 2)) + music + charactor
    + charactor,
    # Items without group bytes, unknown items and blocks, an item before any character.
    "scene/lenient.sdt": header + item(0x81, 0, b"\x02") + bytes.fromhex("01 04 00 00 00 FF 09 03 AA BB CC")
    + item(0x90, 0, b"\x11") + block(7, b"\x01\x02") + item(0x82, 1, b"\x00") + charactor,
    "scene/legacy110.sdt": b"TVsd" + struct.pack(">i", 110),
}


def legacy(version, with_back, padding=0):
    body = delta(60) + delta(1)
    if version >= 110:
        body += b"\x00"
    pic = bmp()
    body += delta(1) + struct.pack(">i", len(pic) + padding) + pic + b"\xEE" * padding
    body += track([(0.1, 0.2), (0.3, 0.4)])
    body += b"\x02" + struct.pack(">I", 0) + (b"\x01" if with_back else b"\x00")
    if with_back:
        back = bmp(2, 2)
        body += struct.pack(">i", len(back)) + back
    return body


seeds["scene/legacy110.sdt"] += legacy(110, True)
seeds["legacy/v110.bin"] = bytes([110]) + legacy(110, True)
seeds["legacy/v100.bin"] = bytes([100]) + legacy(100, False, padding=5)

for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
