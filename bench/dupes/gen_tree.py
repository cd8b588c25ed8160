#!/usr/bin/env python3
"""Writes a deterministic tree with duplicate groups known by construction.

  gen_tree.py --out DIR [--seed S] [--scale X] [--corpus mixed|tail]

mixed: unique files (a share of them on a few common sizes, so that sizes
collide without content doing so), groups of 2 to 5 identical copies spread
over the folders, a few large groups, and pairs that agree in their first
16 KiB and more but differ later.
tail: sets of 2 to 4 files of one size, half of them identical copies and
half differing only in their last 16 bytes, so the first-16-KiB pass removes
little and nearly every byte is read whole; a few of them 64 MiB files.
The expected groups go to DIR/../NAME.manifest.json; an existing tree with a
matching manifest is kept.
"""
import argparse
import json
import math
import os
import random
import shutil
import sys

PREFIX = 16384


def log_uniform(rng, lo, hi):
    return int(math.exp(rng.uniform(math.log(lo), math.log(hi))))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--corpus", choices=["mixed", "tail"], default="mixed")
    a = ap.parse_args()

    params = {"seed": a.seed, "scale": a.scale, "version": 1}
    if a.corpus != "mixed":
        params["corpus"] = a.corpus
    manifest_path = a.out.rstrip("/") + ".manifest.json"
    if os.path.isdir(a.out) and os.path.exists(manifest_path):
        with open(manifest_path) as f:
            m = json.load(f)
        if m.get("params") == params:
            print(f"tree kept: {a.out}", file=sys.stderr)
            return
    shutil.rmtree(a.out, ignore_errors=True)

    rng = random.Random(a.seed)
    tree = Tree(a.out, rng)
    (tail if a.corpus == "tail" else mixed)(tree, rng, a.scale)
    tree.finish(params, manifest_path)


class Tree:
    """The folders, the files written into them and the expected groups."""

    def __init__(self, out, rng):
        self.out, self.rng = out, rng
        self.folders = []
        for top in range(30):
            for sub in range(20):
                self.folders.append(os.path.join(out, f"d{top:02d}", f"s{sub:02d}"))
        for d in self.folders:
            os.makedirs(d, exist_ok=True)
        self.files = self.total = self.serial = 0
        self.groups = self.redundant = self.wasted = 0

    def write(self, content):
        path = os.path.join(self.rng.choice(self.folders), f"f{self.serial:07d}.bin")
        self.serial += 1
        with open(path, "wb") as f:
            f.write(content)
        self.files += 1
        self.total += len(content)

    def group(self, size, copies):
        content = self.rng.randbytes(size)
        for _ in range(copies):
            self.write(content)
        self.groups += 1
        self.redundant += copies - 1
        self.wasted += size * (copies - 1)

    def finish(self, params, manifest_path):
        m = {"params": params, "files": self.files, "bytes": self.total, "folders": len(self.folders) + 30,
             "groups": self.groups, "redundantFiles": self.redundant, "totalWasted": self.wasted}
        with open(manifest_path, "w") as f:
            json.dump(m, f)
        print(f"tree written: {self.out}: {self.files} files, {self.total / 2**20:.0f} MiB, "
              f"{self.groups} duplicate groups", file=sys.stderr)


def tail(tree, rng, scale):
    # Unique sizes between the sets, so that sizes rarely collide by chance.
    for _ in range(int(1900 * scale)):
        tree.write(rng.randbytes(log_uniform(rng, 4096, 256 * 1024)))

    def near(size, copies):
        content = bytearray(rng.randbytes(size))
        for _ in range(copies):
            content[-16:] = rng.randbytes(16)
            tree.write(bytes(content))

    for _ in range(int(1690 * scale)):
        tree.group(log_uniform(rng, 2 * PREFIX, 512 * 1024), rng.randint(2, 4))
        near(log_uniform(rng, 2 * PREFIX, 512 * 1024), rng.randint(2, 4))
    for _ in range(max(1, int(3 * scale))):
        tree.group(64 * 1024 * 1024, 2)
    for _ in range(max(1, int(2 * scale))):
        near(64 * 1024 * 1024, 2)


def mixed(tree, rng, scale):
    common_sizes = [log_uniform(rng, 256, 256 * 1024) for _ in range(200)]
    for _ in range(int(20000 * scale)):
        size = rng.choice(common_sizes) if rng.random() < 0.4 else log_uniform(rng, 256, 256 * 1024)
        tree.write(rng.randbytes(size))
    for _ in range(int(1500 * scale)):
        tree.group(log_uniform(rng, 1024, 1024 * 1024), rng.randint(2, 5))
    for _ in range(max(1, int(4 * scale))):
        tree.group(32 * 1024 * 1024 + rng.randint(0, 4096), 2)

    # Same size, same first 16 KiB (and more): only a whole read tells them apart.
    for _ in range(int(300 * scale)):
        size = log_uniform(rng, 2 * PREFIX, 512 * 1024)
        content = bytearray(rng.randbytes(size))
        tree.write(bytes(content))
        at = rng.randint(PREFIX, size - 1)
        content[at] ^= 0xFF
        tree.write(bytes(content))


if __name__ == "__main__":
    main()
