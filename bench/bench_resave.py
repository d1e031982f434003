#!/usr/bin/env python3
"""Re-saving a 50 MB scene against its floor, as separate processes, in one run.

    bench/bench_resave.py [--build build] [--tovaedit PATH] [--reps 7]

The scene is the one bench_scenefile times (20 characters of 10 pictures, 50.7 MB), written
by `bench_scenefile --write-scene=PATH`. Alternating repetitions of

    resave:  tovaedit --resave big.sdt out.sdt        (reads, checks every picture, writes, fsyncs)
    floor:   cat big.sdt > /dev/null; cp big.sdt copy.sdt; sync copy.sdt   (read + copy + fsync)
    read:    cat big.sdt > /dev/null                   (the floor of opening)
    start:   tovaedit --help                           (the maker's own start-up, no scene)

print the medians of wall time and CPU time (user + system of the processes) and the ratios
resave / floor, and how many shared libraries `tovaedit --help` loads (the dynamic loader's own
report, LD_DEBUG=files), FFmpeg's among them. The page cache is warm (each file is read once
before timing).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def timed(argv, env, stdout=None):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=stdout or subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed with {proc.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def libraries(argv, env):
    """The shared libraries a run of argv loads, as the dynamic loader reports them."""
    out = subprocess.run(argv, env=dict(env, LD_DEBUG="files"), stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=True).stderr.decode(errors="replace")
    return {m.group(1) for m in re.finditer(r"file=(\S+) \[\d+\];\s+(?:needed|dynamically loaded) by", out)}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--tovaedit", help="the tovaedit to time (default: BUILD/bin/tovaedit)")
    ap.add_argument("--reps", type=int, default=7)
    a = ap.parse_args()
    tovaedit = a.tovaedit or os.path.join(a.build, "bin", "tovaedit")
    maker = os.path.join(a.build, "bin", "bench_scenefile")

    with tempfile.TemporaryDirectory(prefix="tova-resave-") as tmp:
        env = dict(os.environ)
        runtime = os.path.join(tmp, "runtime")
        os.mkdir(runtime, 0o700)
        env.update(XDG_RUNTIME_DIR=runtime, XDG_CACHE_HOME=os.path.join(tmp, "cache"),
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"), QT_QPA_PLATFORM="offscreen")
        scene = os.path.join(tmp, "big.sdt")
        subprocess.run([maker, "--write-scene=" + scene], env=env, check=True, stdout=subprocess.DEVNULL)
        out = os.path.join(tmp, "out.sdt")
        copy = os.path.join(tmp, "copy.sdt")
        devnull = open(os.devnull, "wb")

        def resave():
            return timed([tovaedit, "--resave", scene, out], env)

        def floor():
            w1, c1 = timed(["cat", scene], env, stdout=devnull)
            w2, c2 = timed(["cp", scene, copy], env)
            w3, c3 = timed(["sync", copy], env)
            return w1 + w2 + w3, c1 + c2 + c3

        def read():
            return timed(["cat", scene], env, stdout=devnull)

        def start():
            return timed([tovaedit, "--help"], env)

        resave(), floor()  # warm the cache and the programs
        runs = {"resave": [], "floor": [], "read": [], "start": []}
        for _ in range(a.reps):
            runs["resave"].append(resave())
            runs["floor"].append(floor())
            runs["read"].append(read())
            runs["start"].append(start())
        if open(out, "rb").read() != open(scene, "rb").read():
            sys.exit("the re-saved scene differs from the scene")
        libs = libraries([tovaedit, "--help"], env)

    med = {k: (statistics.median(w for w, _ in v) * 1000, statistics.median(c for _, c in v) * 1000)
           for k, v in runs.items()}
    print(f"scene 50.7 MB, {a.reps} alternating repetitions, load {os.getloadavg()[0]:.2f}")
    for k, (w, c) in med.items():
        print(f"{k:7s} wall {w:8.1f} ms   CPU {c:8.1f} ms")
    print(f"resave / (read + copy + fsync): wall {med['resave'][0] / med['floor'][0]:.2f} x, "
          f"CPU {med['resave'][1] / med['floor'][1]:.2f} x")
    ffmpeg = sorted(l for l in libs if re.match(r"lib(avutil|avcodec|avformat|avfilter|avdevice|swscale|swresample|postproc)\.so", l))
    print(f"tovaedit --help loads {len(libs)} shared libraries; FFmpeg's: {', '.join(ffmpeg) or 'none'}")
    print(f"resave less the maker's start-up / (read + copy + fsync): "
          f"wall {(med['resave'][0] - med['start'][0]) / med['floor'][0]:.2f} x, "
          f"CPU {(med['resave'][1] - med['start'][1]) / med['floor'][1]:.2f} x")


if __name__ == "__main__":
    main()
