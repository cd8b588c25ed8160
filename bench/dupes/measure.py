#!/usr/bin/env python3
"""Times the duplicate finders on one tree, interleaved, warm cache.

  measure.py --tree DIR --invoke PATH [--runs R] [--peers jdupes,rdfind,rmlint,fdupes]

Quillvane runs through quillvane-invoke as the page would: scan_drive then
find_duplicates in a new process (scan + find, process start included), and
find_duplicates once more in the same process on the cached scan (find
alone). The peers run with their defaults, recursive, output to a file.
Each tool's found groups are checked against the tree's manifest. Also
printed: how many cores Quillvane's process kept busy (its processor time
over the wall time) and the machine's load average, which other work on a
shared machine raises.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def count_blocks(path):
    """Groups and files of fdupes-style output: blank-line separated blocks."""
    groups = files = 0
    in_block = False
    with open(path, errors="replace") as f:
        for line in f:
            if line.strip():
                files += 1
                if not in_block:
                    groups += 1
                in_block = True
            else:
                in_block = False
    return groups, files


def count_rdfind(path):
    groups = files = 0
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("#"):
                continue
            kind = line.split(" ", 1)[0]
            if kind == "DUPTYPE_FIRST_OCCURRENCE":
                groups += 1
                files += 1
            elif kind.startswith("DUPTYPE_"):
                files += 1
    return groups, files


def cpu_seconds(pid):
    """User and system time of a live process, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Quillvane:
    def __init__(self, invoke, tree, scratch):
        self.invoke = invoke
        self.env = dict(os.environ)
        for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            self.env[k] = os.path.join(scratch, k.lower())
        self.env["QUILLVANE_DRIVES"] = "C=" + tree
        # The whole tree, as the peers search it (no system-folder rule).
        self.find = json.dumps({"cmd": "find_duplicates", "args": {
            "driveLetter": "C", "minSize": 1, "limitGroups": 1 << 40, "includeSystem": True}})
        self.report = None
        self.busy = []

    def run(self):
        t0 = time.perf_counter()
        p = subprocess.Popen([self.invoke], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=self.env, text=True, bufsize=1)
        p.stdin.write(json.dumps({"cmd": "scan_drive", "args": {"driveLetter": "C"}}) + "\n")
        scan = json.loads(p.stdout.readline())
        p.stdin.write(self.find + "\n")
        first = json.loads(p.stdout.readline())
        both = time.perf_counter() - t0
        c1 = cpu_seconds(p.pid)
        t1 = time.perf_counter()
        p.stdin.write(self.find + "\n")
        again = json.loads(p.stdout.readline())
        alone = time.perf_counter() - t1
        self.busy.append((cpu_seconds(p.pid) - c1) / alone)
        p.stdin.close()
        p.wait()
        for a in (scan, first, again):
            if "ok" not in a:
                sys.exit(f"quillvane-invoke failed: {str(a)[:300]}")
        self.report = again["ok"]
        return both, alone


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tree", required=True)
    ap.add_argument("--invoke", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--peers", default="jdupes,rdfind,rmlint,fdupes",
                    help="peers to run; jdupes is always among them")
    a = ap.parse_args()
    with open(a.tree.rstrip("/") + ".manifest.json") as f:
        manifest = json.load(f)

    scratch = tempfile.mkdtemp(prefix="qv-dupes-bench-")
    out = lambda name: os.path.join(scratch, name)
    peers = {
        "jdupes": (["jdupes", "-r", "-q", a.tree], out("jdupes.txt"), count_blocks),
        "rdfind": (["rdfind", "-dryrun", "true", "-outputname", out("rdfind.txt"), a.tree], None, count_rdfind),
        "rmlint": (["rmlint", "-T", "df", "-o", "fdupes:" + out("rmlint.txt"), a.tree], None, count_blocks),
        "fdupes": (["fdupes", "-r", "-q", a.tree], out("fdupes.txt"), count_blocks),
    }
    wanted = set(a.peers.split(",")) | {"jdupes"}
    peers = {k: v for k, v in peers.items() if k in wanted}
    versions = {}
    for name in peers:
        q = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
        versions[name] = q.stdout.strip() or "?"

    qv = Quillvane(a.invoke, a.tree, scratch)
    times = {k: [] for k in ["quillvane scan + find", "quillvane find alone", *peers]}
    found = {}

    def run_peer(name):
        cmd, stdout_file, _ = peers[name]
        t0 = time.perf_counter()
        with open(stdout_file or os.devnull, "w") as so:
            subprocess.run(cmd, stdout=so, stderr=subprocess.DEVNULL, cwd=scratch, check=False)
        return time.perf_counter() - t0

    load_before = os.getloadavg()[0]
    # Round 0 warms the page cache and is not counted.
    for r in range(a.runs + 1):
        both, alone = qv.run()
        if r:
            times["quillvane scan + find"].append(both)
            times["quillvane find alone"].append(alone)
        for name in peers:
            t = run_peer(name)
            if r:
                times[name].append(t)
            print(f"round {r}: {name} {t:.2f}s", file=sys.stderr)

    rep = qv.report
    found["quillvane scan + find"] = found["quillvane find alone"] = (
        len(rep["groups"]), sum(len(g["files"]) for g in rep["groups"]))
    ok = (len(rep["groups"]) == manifest["groups"] and rep["redundantFiles"] == manifest["redundantFiles"]
          and rep["totalWasted"] == manifest["totalWasted"])
    for name, (cmd, stdout_file, counter) in peers.items():
        path = stdout_file or (out("rdfind.txt") if name == "rdfind" else out("rmlint.txt"))
        found[name] = counter(path)

    load_after = os.getloadavg()[0]
    med = {k: statistics.median(v) for k, v in times.items()}
    best = min(med[p] for p in peers)
    best_name = min(peers, key=lambda p: med[p])
    expected_files = manifest["groups"] + manifest["redundantFiles"]
    print(f"tree: {manifest['files']} files, {manifest['bytes'] / 2**20:.0f} MiB, {manifest['folders']} folders, "
          f"{manifest['groups']} duplicate groups of {expected_files} files (seed {manifest['params']['seed']})")
    print(f"cores: {os.cpu_count()}; load average {load_before:.1f} before, {load_after:.1f} after; "
          f"{a.runs} interleaved runs after 1 warm-up, medians, warm cache")
    print(f"{'tool':<28}{'seconds':>10}{'x best peer':>13}{'x jdupes':>10}{'groups':>9}{'files':>9}")
    for k in times:
        g, n = found[k]
        label = k if k.startswith("quillvane") else f"{k} {versions[k]}"
        print(f"{label:<28}{med[k]:>10.3f}{med[k] / best:>13.2f}{med[k] / med['jdupes']:>10.2f}{g:>9}{n:>9}")
    print(f"quillvane find alone kept {statistics.median(qv.busy[1:] or qv.busy):.1f} cores busy (median)")
    print(f"best peer: {best_name}; quillvane report matches the manifest: {'yes' if ok else 'NO'}")
    if not ok:
        sys.exit(1)


if __name__ == "__main__":
    main()
