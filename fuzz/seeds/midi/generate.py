#!/usr/bin/env python3
# Writes the hostile songs found by trying, small enough to be seeds of fuzz_midi: a song of no
# time, notes piled on one tick, a tempo of zero, events at the edge of the limit per tenth of a
# second. The test fixtures (tests/data/midi) are seeds as well, and so is overstated_track_length.mid,
# found by the fuzzer: FluidSynth read it (its track length 2 GB, its events in running status
# after meta events) otherwise than the check did, and looped within one block for ever.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def song(events, division=96):
    track = b"".join(vlq(d) + e for d, e in events) + b"\0\xff\x2f\0"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) + b"MTrk" + struct.pack(">I", len(track)) + track


def notes(count, ticks_after):
    # running status: one status byte, then key and velocity for each further note
    return song([(0, b"\x90\x3c\x40")] + [(0, b"\x3c\x40")] * (count - 1)
                + [(ticks_after, b"\x80\x3c\x40")])


SEEDS = {
    "zero_ticks.mid": song([]),
    "one_tick_2000_notes.mid": notes(2000, 1),
    "edge_1999_notes.mid": notes(1999, 20),
    "tempo_zero.mid": song([(0, b"\xff\x51\x03\x00\x00\x00"), (0, b"\x90\x3c\x40"), (96, b"\x80\x3c\x40")]),
    "short_loop.mid": song([(0, b"\x90\x3c\x40"), (1, b"\x80\x3c\x40")]),
}

for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
