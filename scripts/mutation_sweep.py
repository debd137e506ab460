#!/usr/bin/env python3
"""Every truncation of the embedded blob and a number of random one-byte
changes of it, each through quenzel-tool inspect, jit (both programs) and
render at 64 x 36. Each run must end with status 0, or status 1 with exactly
one message line and nothing on standard output: never a signal, a
sanitizer report, more than the time limit or more than the memory limit.

    python3 scripts/mutation_sweep.py BUILD [--changes N] [--jobs J] [--seed S]
                                      [--every K]

BUILD is a build folder holding tools/quenzel-tool (release or sanitizer
build). --every K takes only every K-th truncation (for a quick sample).
Prints one summary line per command and every failing mutant.
"""
import argparse
import multiprocessing
import os
import random
import resource
import signal
import subprocess
import sys
import tempfile
import time

TIME_LIMIT_S = 20
MEMORY_LIMIT_KB = 1 << 20  # 1 GB of resident memory

COMMANDS = {
    "inspect": ["inspect", "{blob}"],
    "jit init": ["jit", "{blob}", "--program", "init"],
    "jit frame": ["jit", "{blob}", "--program", "frame"],
    "render": ["render", "{blob}", "--time", "1", "--size", "64x36", "-o", "{png}"],
}


def run_one(tool, args, work):
    """Runs the tool; returns (verdict, detail, seconds, max_rss_kb)."""
    out_path = os.path.join(work, "out.txt")
    err_path = os.path.join(work, "err.txt")
    start = time.monotonic()
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        proc = subprocess.Popen([tool] + args, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        try:
            proc.wait(timeout=TIME_LIMIT_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            return "hang", "", TIME_LIMIT_S, 0
    seconds = time.monotonic() - start
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # the largest child so far
    status = proc.returncode
    with open(out_path, "rb") as f:
        out = f.read()
    with open(err_path, "rb") as f:
        err = f.read()
    if status < 0:
        return "signal %s" % signal.Signals(-status).name, err[:200], seconds, rss
    if b"Sanitizer" in err or b"runtime error" in err:
        return "sanitizer", err[:300], seconds, rss
    if status == 0:
        return "ok", "", seconds, rss
    if status != 1:
        return "status %d" % status, err[:200], seconds, rss
    if err.count(b"\n") != 1 or not err.endswith(b"\n") or out:
        return "not one line", err[:200], seconds, rss
    return "message", err.decode("utf-8", "replace").strip(), seconds, rss


def sweep(job):
    tool, name, data = job
    work = tempfile.mkdtemp(prefix="qz-sweep-")
    blob = os.path.join(work, "m.blob")
    with open(blob, "wb") as f:
        f.write(data)
    results = []
    for command, template in COMMANDS.items():
        args = [a.format(blob=blob, png=os.path.join(work, "o.png")) for a in template]
        results.append((command,) + run_one(tool, args, work))
    for entry in os.listdir(work):
        os.remove(os.path.join(work, entry))
    os.rmdir(work)
    return name, results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--changes", type=int, default=3000)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--seed", type=int, default=10)
    parser.add_argument("--every", type=int, default=1)
    a = parser.parse_args()
    tool = os.path.join(a.build, "tools", "quenzel-tool")
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "embedded.blob")
        subprocess.run([tool, "extract", "-o", path], check=True, stdout=subprocess.DEVNULL)
        with open(path, "rb") as f:
            blob = f.read()

    jobs = [(tool, "truncated to %d" % n, blob[:n]) for n in range(0, len(blob), a.every)]
    rng = random.Random(a.seed)
    for _ in range(a.changes):
        at = rng.randrange(len(blob))
        value = rng.choice([v for v in range(256) if v != blob[at]])
        jobs.append((tool, "byte %d = 0x%02x" % (at, value),
                     blob[:at] + bytes([value]) + blob[at + 1:]))

    tally = {c: {} for c in COMMANDS}
    slowest = {c: 0.0 for c in COMMANDS}
    failures = []
    started = time.monotonic()
    with multiprocessing.Pool(a.jobs) as pool:
        for name, results in pool.imap_unordered(sweep, jobs, chunksize=8):
            for command, verdict, detail, seconds, rss in results:
                key = verdict if verdict in ("ok", "message") else "FAIL " + verdict
                tally[command][key] = tally[command].get(key, 0) + 1
                slowest[command] = max(slowest[command], seconds)
                if key.startswith("FAIL"):
                    failures.append("%s | %s | %s | %r" % (name, command, verdict, detail))
    print("%d mutants (%d truncations, %d one-byte changes) of the %d-byte blob in %.0f s"
          % (len(jobs), len(jobs) - a.changes, a.changes, len(blob), time.monotonic() - started))
    for command in COMMANDS:
        print("%-10s %s; slowest %.2f s" % (command, dict(sorted(tally[command].items())),
                                           slowest[command]))
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print("largest resident size of any run: %d MB (limit %d MB)" % (peak // 1024,
                                                                    MEMORY_LIMIT_KB // 1024))
    for line in failures:
        print("FAIL", line)
    sys.exit(1 if failures or peak > MEMORY_LIMIT_KB else 0)


if __name__ == "__main__":
    main()
