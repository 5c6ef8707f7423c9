#!/usr/bin/env python3
"""Names the UI-thread stack samples that `VESK_BENCH_STALLS=1 bench/ui_latency` prints.

    VESK_BENCH_STALLS=1 xvfb-run -a build/bench/ui_latency 1 2> stalls.txt
    bench/ui_latency/stalls.py stalls.txt

Each stall (the samples that share one start time) is listed with its length in samples
(2 ms apart) and the functions of its stacks, most frequent first. With --brief, only the
program's own frames of each sample, outermost first, for stalls of at least 3 samples.
"""
import collections
import subprocess
import sys

names = {}


def name_all(frames):
    by_module = collections.defaultdict(set)
    for f in frames:
        if f not in names and "+0x" in f:
            module, off = f.rsplit("+", 1)
            by_module[module].add(off)
    for module, offs in by_module.items():
        offs = sorted(offs)
        try:
            out = subprocess.run(["addr2line", "-Cf", "-e", module] + offs, capture_output=True, text=True).stdout
        except OSError:
            out = ""
        lines = out.splitlines()
        for i, off in enumerate(offs):
            fn = lines[2 * i] if 2 * i < len(lines) else "??"
            names[module + "+" + off] = fn if fn != "??" else module.rsplit("/", 1)[-1] + "+" + off


OWN = ("App::", "vesk_", "ui::", "win::")


def brief(stalls):
    for start, samples in stalls.items():
        if len(samples) < 3:
            continue
        print("stall from %s ms: %d samples" % (start, len(samples)))
        for s in samples:
            own = [names.get(f, f).split("(")[0] for f in reversed(s)]
            own = [f for f in own if f.startswith(OWN) and "guard::" not in f]
            print("    " + " > ".join(own[:6]))


def main():
    stalls = collections.OrderedDict()
    if sys.argv[1] == "--brief":
        del sys.argv[1]
        only_brief = True
    else:
        only_brief = False
    for line in open(sys.argv[1]):
        words = line.split()
        if not words or words[0] != "stall":
            continue
        stalls.setdefault(words[1], []).append(words[2:])
    name_all({f for samples in stalls.values() for s in samples for f in s})
    if only_brief:
        brief(stalls)
        return
    skip = ("backtrace", "on_signal", "__restore_rt", "killpg")
    for start, samples in stalls.items():
        print("stall from %s ms: %d samples" % (start, len(samples)))
        count = collections.Counter()
        for s in samples:
            for fn in {names.get(f, f) for f in s}:
                if not any(k in fn for k in skip):
                    count[fn] += 1
        for fn, n in count.most_common(int(sys.argv[2]) if len(sys.argv) > 2 else 30):
            print("  %3d  %s" % (n, fn[:150]))


main()
