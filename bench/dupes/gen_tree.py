#!/usr/bin/env python3
"""Writes a deterministic tree with duplicate groups known by construction.

  gen_tree.py --out DIR [--seed S] [--scale X]

Unique files (a share of them on a few common sizes, so that sizes collide
without content doing so), groups of 2 to 5 identical copies spread over the
folders, a few large groups, and pairs that agree in their first 16 KiB and
more but differ later. The expected groups go to DIR/../NAME.manifest.json;
an existing tree with a matching manifest is kept.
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
    a = ap.parse_args()

    params = {"seed": a.seed, "scale": a.scale, "version": 1}
    manifest_path = a.out.rstrip("/") + ".manifest.json"
    if os.path.isdir(a.out) and os.path.exists(manifest_path):
        with open(manifest_path) as f:
            m = json.load(f)
        if m.get("params") == params:
            print(f"tree kept: {a.out}", file=sys.stderr)
            return
    shutil.rmtree(a.out, ignore_errors=True)

    rng = random.Random(a.seed)
    n_unique = int(20000 * a.scale)
    n_groups = int(1500 * a.scale)
    n_near = int(300 * a.scale)
    n_big = max(1, int(4 * a.scale))

    folders = []
    for top in range(30):
        for sub in range(20):
            folders.append(os.path.join(a.out, f"d{top:02d}", f"s{sub:02d}"))
    for d in folders:
        os.makedirs(d, exist_ok=True)
    common_sizes = [log_uniform(rng, 256, 256 * 1024) for _ in range(200)]

    files = total = 0
    serial = 0

    def write(content):
        nonlocal files, total, serial
        path = os.path.join(rng.choice(folders), f"f{serial:07d}.bin")
        serial += 1
        with open(path, "wb") as f:
            f.write(content)
        files += 1
        total += len(content)

    for _ in range(n_unique):
        size = rng.choice(common_sizes) if rng.random() < 0.4 else log_uniform(rng, 256, 256 * 1024)
        write(rng.randbytes(size))

    groups = redundant = wasted = 0

    def group(size, copies):
        nonlocal groups, redundant, wasted
        content = rng.randbytes(size)
        for _ in range(copies):
            write(content)
        groups += 1
        redundant += copies - 1
        wasted += size * (copies - 1)

    for _ in range(n_groups):
        group(log_uniform(rng, 1024, 1024 * 1024), rng.randint(2, 5))
    for _ in range(n_big):
        group(32 * 1024 * 1024 + rng.randint(0, 4096), 2)

    # Same size, same first 16 KiB (and more): only a whole read tells them apart.
    for _ in range(n_near):
        size = log_uniform(rng, 2 * PREFIX, 512 * 1024)
        content = bytearray(rng.randbytes(size))
        write(bytes(content))
        at = rng.randint(PREFIX, size - 1)
        content[at] ^= 0xFF
        write(bytes(content))

    m = {"params": params, "files": files, "bytes": total, "folders": len(folders) + 30, "groups": groups,
         "redundantFiles": redundant, "totalWasted": wasted}
    with open(manifest_path, "w") as f:
        json.dump(m, f)
    print(f"tree written: {a.out}: {files} files, {total / 2**20:.0f} MiB, {groups} duplicate groups",
          file=sys.stderr)


if __name__ == "__main__":
    main()
