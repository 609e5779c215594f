#!/usr/bin/env python3
"""Times two commands in paired, alternating runs (A B, B A, A B, ...), so a
load on the machine falls on both alike, and prints for each the median wall
time and the median CPU time (user + system) of its runs, and the median of
the per-pair ratios B/A of both.

  paired_runs.py [--runs N] -- COMMAND A ... -- COMMAND B ...

Output goes to /dev/null. Exits 1 when a run fails.
"""

import os
import statistics
import subprocess
import sys
import time


def run(cmd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("paired_runs.py: %s failed" % " ".join(cmd))
    return wall, usage.ru_utime + usage.ru_stime


def main(argv):
    runs = 10
    args = argv[1:]
    if len(args) >= 2 and args[0] == "--runs":
        runs = int(args[1])
        args = args[2:]
    if not args or args[0] != "--" or "--" not in args[1:]:
        print(__doc__)
        return 2
    split = args.index("--", 1)
    a, b = args[1:split], args[split + 1:]
    times = {"A": [], "B": []}
    for i in range(runs):
        order = (("A", a), ("B", b)) if i % 2 == 0 else (("B", b), ("A", a))
        for name, cmd in order:
            times[name].append(run(cmd))
    for name, cmd in (("A", a), ("B", b)):
        wall = statistics.median(t[0] for t in times[name])
        cpu = statistics.median(t[1] for t in times[name])
        print("%s wall_s=%.3f cpu_s=%.3f  %s" % (name, wall, cpu, " ".join(cmd)))
    ratio_wall = statistics.median(tb[0] / ta[0] for ta, tb in zip(times["A"], times["B"]))
    ratio_cpu = statistics.median(tb[1] / ta[1] for ta, tb in zip(times["A"], times["B"]) if ta[1] > 0)
    print("runs=%d B/A wall=%.2f cpu=%.2f" % (runs, ratio_wall, ratio_cpu))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
