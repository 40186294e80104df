#!/usr/bin/env python3
"""Turns edgetally-bench's JSON output into the benchmark table, one row per measurement, each
with its ratio to the baseline measured in the same run and its target.

    report.py RESULTS.json [MORE.json...] [--tiny] [--note TEXT]...

Prints a Markdown table. With --tiny the sizes are too small for the targets to mean anything:
the table is printed with every target marked "not judged".
"""
import argparse
import json
import sys

MIB = 1024 * 1024


def load(paths):
    data = {"benchmarks": []}
    for path in paths:
        with open(path) as f:
            data["benchmarks"] += json.load(f)["benchmarks"]
    runs = {}
    errors = []
    have_medians = any(b.get("aggregate_name") == "median" for b in data["benchmarks"])
    for b in data["benchmarks"]:
        # With repetitions, each benchmark's median stands for it.
        if have_medians:
            if b.get("aggregate_name") != "median":
                continue
        elif b.get("run_type", "iteration") != "iteration":
            continue
        # "worker/plain/10000000/iterations:3/manual_time" -> "worker/plain/10000000"
        name = "/".join(p for p in b.get("run_name", b["name"]).split("/")
                        if not p.startswith(("iterations:", "manual_time", "real_time", "repeats:")))
        if b.get("error_occurred"):
            errors.append(f"{name}: {b.get('error_message', 'failed')}")
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        b["seconds"] = b["real_time"] * scale
        runs[name] = b
    return runs, errors


def count(n):
    for unit, size in (("G", 10**9), ("M", 10**6), ("k", 10**3)):
        if n >= size and n % size == 0:
            return f"{n // size}{unit}"
    return str(n)


def rate(value, unit):
    for prefix, size in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if value >= size:
            return f"{value / size:.1f} {prefix}{unit}"
    return f"{value:.0f} {unit}"


def size(b):
    return f"{b / MIB:.0f} MiB" if b >= MIB else f"{b / 1024:.0f} KiB"


def secs(s):
    if s < 1e-3:
        return f"{s * 1e6:.0f} us"
    return f"{s * 1000:.1f} ms" if s < 1 else f"{s:.2f} s"


class Table:
    def __init__(self, tiny):
        self.tiny = tiny
        self.rows = []
        self.failed = []

    def add(self, row, measured, baseline, ratio, target=None, ok=None):
        if target is None or ok is None:
            result = ""
        elif self.tiny:
            result = "not judged"
        else:
            result = "pass" if ok else "FAIL"
            if not ok:
                self.failed.append(row)
        self.rows.append((row, measured, baseline, ratio, target or "", result))

    def print(self):
        head = ("row", "measured", "baseline (same run)", "ratio", "target", "result")
        print("| " + " | ".join(head) + " |")
        print("|" + "|".join("---" for _ in head) + "|")
        for r in self.rows:
            print("| " + " | ".join(r) + " |")


def scan_ratio(run):
    """A run's time over the bare scan's: the median of the rounds timed in turns where the
    benchmark kept it, else the ratio of the means."""
    if "scan_ratio" in run:
        return run["scan_ratio"], f" (median of {run['rounds']:.0f} rounds)"
    return run["seconds"] / run["bare_seconds"], ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results", nargs="+")
    parser.add_argument("--tiny", action="store_true")
    parser.add_argument("--note", action="append", default=[])
    args = parser.parse_args()
    runs, errors = load(args.results)
    t = Table(args.tiny)

    def get(name):
        return runs.get(name)

    row_sizes = sorted({int(n.split("/")[-1]) for n in runs if n.startswith("worker/reset/")})
    host_sizes = sorted({int(n.split("/")[-1]) for n in runs if n.startswith("host/analysis/")})

    # 1. The worker, against the bare loop timed in turns with it.
    for n in row_sizes:
        for loop in ("plain", "reset"):
            w = get(f"worker/{loop}/{n}")
            if not w:
                continue
            frames, bare = w["frames"], w["bare_seconds"]
            ratio = bare / w["seconds"]
            stored = f", {w['frame_bytes']:.2f} B/frame" if "frame_bytes" in w else ""
            t.add(f"1 worker, {loop} loop, {count(n)} edges",
                  rate(frames / w["seconds"], "frames/s") + f" ({w['seconds'] / frames * 1e9:.1f} ns/frame{stored})",
                  rate(frames / bare, "frames/s") + f" ({bare / frames * 1e9:.1f} ns/frame, 40 B/frame, bare loop)",
                  f"{ratio:.2f}", ">= 0.5", ratio >= 0.5)
        w = get(f"worker/plain/{n}")
        if w and "transition_bytes" in w:
            stored = w["transition_bytes"]
            t.add(f"1 capture of {count(n)} edges, stored", f"{stored:.2f} B/transition",
                  "8 B/transition (a 64-bit sample each)", f"{stored / 8:.2f}", "<= 1", stored <= 8)

    # 2. The VCD reader, against the bare scan timed in turns with it.
    for n in row_sizes:
        for sink, label, target in (("null", "VCD reader", ">= 0.5"),
                                    ("capture", "VCD reader into the capture", None)):
            r = get(f"vcd_reader/{sink}/{n}")
            if not r:
                continue
            data, bare = r["file_bytes"], r["bare_seconds"]
            ratio = bare / r["seconds"]
            t.add(f"2 {label}, {count(n)} edges ({size(data)})",
                  rate(data / r["seconds"], "B/s"), rate(data / bare, "B/s") + " (read + memchr)",
                  f"{ratio:.2f}", target, ratio >= 0.5)

    # 3. The export, against the bare write timed in turns with it.
    for n in row_sizes:
        e = get(f"export/{n}")
        if not e:
            continue
        lines, bare = e["lines"], e["bare_seconds"]
        ratio = bare / e["seconds"]
        t.add(f"3 export, {count(n)} frames",
              rate(lines / e["seconds"], "lines/s") + f" ({e['seconds'] / lines * 1e6:.2f} us/line)",
              rate(lines / bare, "lines/s") + f" ({bare / lines * 1e6:.2f} us/line, a write per line)",
              f"{ratio:.2f}", ">= 0.85", ratio >= 0.85)

    # 4. analyzer-host end to end, against the baselines of rows 1 to 3 at the same size.
    walls = {}
    for n in host_sizes:
        a, x = get(f"host/analysis/{n}"), get(f"host/export/{n}")
        read, work, write = get(f"vcd_reader/capture/{n}"), get(f"worker/plain/{n}"), get(f"bare_write/{n}")
        if not (a and read and work):
            continue
        base = read["bare_seconds"] + work["bare_seconds"]
        walls[("analysis", n)] = a["seconds"]
        ratio = a["seconds"] / base
        t.add(f"4 analyzer-host, {count(n)} edges, analysis",
              secs(a["seconds"]), f"{secs(base)} (bare scan + bare frame loop)",
              f"{ratio:.2f} x", "<= 1.0 x", ratio <= 1.0)
        if "bare_seconds" in a:
            # One thread finding the file's line ends, timed in turns with each run: the median of
            # the rounds' ratios. Below 10M edges the program's start (its libraries, its threads)
            # outweighs the file.
            scan = a["bare_seconds"]
            ratio, rounds = scan_ratio(a)
            t.add(f"4 analyzer-host, {count(n)} edges, analysis, against one thread's scan",
                  secs(a["seconds"]), f"{secs(scan)} (read + memchr, in turns)",
                  f"{ratio:.2f} x{rounds}", "<= 1.0 x" if n >= 10**7 else None, ratio <= 1.0)
        if x and write:
            walls[("export", n)] = x["seconds"]
            base_x = base + write["seconds"]
            t.add(f"4 analyzer-host, {count(n)} edges, with --export",
                  secs(x["seconds"]), f"{secs(base_x)} (+ bare write)",
                  f"{x['seconds'] / base_x:.2f} x")
        for kind, run in (("analysis", a), ("with --export", x)):
            if not run:
                continue
            peak = run["peak_rss"]
            limit = 56 * n + 64 * MIB
            t.add(f"4 analyzer-host, {count(n)} edges, {kind}, peak memory",
                  f"{peak / MIB:.0f} MiB ({peak / n:.1f} B/edge)",
                  f"{limit / MIB:.0f} MiB (56 B/edge + 64 MiB)",
                  f"{peak / limit:.2f}", "<= 1", peak <= limit)
        stages = (read["seconds"], work["seconds"])
        total, slower = sum(stages), max(stages)
        t.add(f"4 analyzer-host, {count(n)} edges, overlap of reading and analysing",
              secs(a["seconds"]),
              f"read {secs(stages[0])} + analyse {secs(stages[1])} = {secs(total)}",
              f"{a['seconds'] / slower:.2f} x the slower stage, {a['seconds'] / total:.2f} x the sum",
              "about the slower stage")

    # 5. A simulator's dump of 3000 signals, analysed on its clock alone, and the look at its
    # timestamps that chooses its rate, each against the bare scan of the same file.
    for name, b in sorted(runs.items()):
        if not name.startswith("wide/host/"):
            continue
        data, bare = b["file_bytes"], b["bare_seconds"]
        time_ratio, rounds = scan_ratio(b)
        ratio = 1 / time_ratio
        # At least the pace of one thread finding the file's line ends.
        t.add(f"5 analyzer-host, dump of 3000 signals ({size(data)}), clock only",
              rate(data / b["seconds"], "B/s") + f" ({secs(b['seconds'])})",
              rate(data / bare, "B/s") + f" ({secs(bare)}, read + memchr)",
              f"{ratio:.2f}{rounds}", ">= 1.0", ratio >= 1.0)
        show = get("wide/show/" + name.split("/")[-1])
        if show:
            share = show["seconds"] / b["seconds"]
            t.add(f"5 --show of that dump (every channel's transitions)",
                  secs(show["seconds"]) + f", peak {show['peak_rss'] / MIB:.0f} MiB",
                  f"{secs(b['seconds'])} (its analysis)", f"{share:.2f} x the analysis")
        step = get("wide/time_step/" + name.split("/")[-1])
        if step:
            share = step["seconds"] / b["seconds"]
            t.add(f"5 time step look-ahead of that dump", secs(step["seconds"]),
                  f"{secs(b['seconds'])} (its analysis)", f"{share:.2f} of the analysis",
                  "<= 0.2", share <= 0.2)
    # 6. A header of many declarations read into the host's capture.
    for name, b in sorted(runs.items()):
        if not name.startswith("header/"):
            continue
        t.add(f"6 header of {count(int(b['signals']))} declarations ({size(b['file_bytes'])})",
              secs(b["seconds"]), f"{secs(b['bare_seconds'])} (read + memchr)",
              f"{b['seconds'] / b['bare_seconds']:.0f} x", "< 1 s", b["seconds"] < 1.0)

    # Linear growth: each size against the next one up.
    for kind in ("analysis", "export"):
        sizes = [n for n in host_sizes if (kind, n) in walls]
        for small, big in zip(sizes, sizes[1:]):
            growth = walls[(kind, big)] / walls[(kind, small)]
            limit = 1.1 * big / small
            t.add(f"4 analyzer-host {kind}, {count(big)} against {count(small)} edges",
                  f"{growth:.2f} x the time", f"{big / small:.0f} x the edges",
                  f"{growth / (big / small):.2f}", f"<= {limit:.0f} x", growth <= limit)

    # 7. A sigrok session read through libsigrok, against sigrok-cli's counter decoder on the
    # same file and against analyzer-host reading the same samples as raw binary.
    for name in sorted(runs):
        if not name.startswith("sigrok/"):
            continue
        r = runs[name]
        n, bare = int(r["samples"]), r["bare_seconds"]
        if name.startswith("sigrok/against_counter/"):
            t.add(f"7 analyzer-host on a {count(n)}-sample .sr session",
                  secs(r["seconds"]), f"{secs(bare)} (sigrok-cli -P counter, same file)",
                  f"{bare / r['seconds']:.1f} x faster", ">= 1 x", r["seconds"] <= bare)
        else:
            ratio = r["seconds"] / bare
            t.add(f"7 libsigrok's session path (thread, handoff), {count(n)} samples",
                  secs(r["seconds"]), f"{secs(bare)} (the same samples as raw binary)",
                  f"{ratio:.2f} x", "<= 1.5 x", ratio <= 1.5)
    # 8. The viewer's answers, against a bisection per column and formatting as many numbers as
    #    they hold, over the whole capture, a thousandth of it and single samples.
    viewer_sizes = sorted({int(n.split("/")[-1]) for n in runs if n.startswith("viewer/")})
    answers = (("trace", "trace"), ("frames", "bubbles"), ("rows", "table page"), ("at", "frame at the centre"))
    zooms = (("whole", "the whole capture"), ("thousandth", "a thousandth"), ("samples", "sample zoom"))
    for n in viewer_sizes:
        for name, what in answers:
            for zoom, label in zooms:
                v = get(f"viewer/{name}/{zoom}/{n}")
                if not v:
                    continue
                bare = v["bare_seconds"]
                t.add(f"8 viewer, {what} of {label}, {count(n)} edges, 1200 columns",
                      f"{secs(v['seconds'])} ({v['bytes'] / 1024:.1f} KiB)",
                      f"{secs(bare)} (a bisection per column, formatting {v['numbers']:.0f} numbers)",
                      f"{v['seconds'] / bare:.1f} x", "<= 5 ms", v["seconds"] <= 0.005)
        # A step of the table's search: the frames of its budget looked at, which the page asks
        # for again until the end; the budget is meant to keep a step near 20 ms.
        s = get(f"viewer/search/{n}")
        if s:
            t.add(f"8 viewer, a step of the table's search, {count(n)} edges",
                  secs(s["seconds"]), "", f"{s['items_per_second'] / 1e6:.1f} M frames/s",
                  "<= 20 ms", s["seconds"] <= 0.020)

    # 9. The --frames table, against a bare buffered writer formatting the same rows.
    for name in sorted(runs):
        if not name.startswith("frames/table/"):
            continue
        f = runs[name]
        frames, bare = f["frames"], f["bare_seconds"]
        ratio = f["seconds"] / bare
        t.add(f"9 --frames table, {count(int(frames))} frames ({size(f['bytes'])})",
              f"{secs(f['seconds'])} ({f['seconds'] / frames * 1e9:.0f} ns/row)",
              f"{secs(bare)} ({bare / frames * 1e9:.0f} ns/row, std::to_chars into a 64 KiB buffer)",
              f"{ratio:.2f} x", "<= 1.3 x", ratio <= 1.3)

    # 10. Memory per counted edge, all told: analyzer-host's peak less its peak on a tiny capture
    #     of the same source, over the edges.
    sources = (("vcd", "a VCD file"), ("raw", "raw binary"), ("sr", "a .sr session"),
               ("demo", "the demo device"))
    for source, label in sources:
        for name in sorted((n for n in runs if n.startswith(f"memory/{source}/")),
                           key=lambda n: int(n.split("/")[-1])):
            m = runs[name]
            n = int(m["edges"])
            per_edge = (m["peak_rss"] - m["base_rss"]) / n
            t.add(f"10 memory per counted edge, {label}, {count(n)} edges",
                  f"{per_edge:.2f} B/edge (peak {m['peak_rss'] / MIB:.0f} MiB, {secs(m['seconds'])})",
                  f"{m['base_rss'] / MIB:.0f} MiB (the peak on a tiny capture); 56 B/edge before",
                  f"{per_edge / 8:.2f} of 8 B", "<= 8 B/edge", per_edge <= 8)

    # 11. 10^7 to 10^9 edges of a VCD written into a pipe as it is read: each size, then each step.
    scaling = sorted((int(runs[n]["edges"]), runs[n]) for n in runs if n.startswith("scaling/"))

    def middle(run):
        """The median of the runs of a size where there were several."""
        return run.get("median_seconds", run["seconds"])

    for n, r in scaling:
        net = r["peak_rss"] - r["base_rss"]
        t.add(f"11 analyzer-host, {count(n)} edges of a VCD through a pipe",
              f"{secs(middle(r))}, peak {r['peak_rss'] / MIB:.0f} MiB ({net / n:.2f} B/edge)",
              f"{r['base_rss'] / MIB:.0f} MiB (the peak on a tiny capture)",
              f"{n / middle(r) / 1e6:.1f} M edges/s", "<= 8 B/edge", net / n <= 8)
    for (small, a), (big, b) in zip(scaling, scaling[1:]):
        grow_time = middle(b) / middle(a)
        grow_memory = (b["peak_rss"] - b["base_rss"]) / max(a["peak_rss"] - a["base_rss"], 1)
        limit = 1.1 * big / small
        t.add(f"11 scaling, {count(big)} against {count(small)} edges",
              f"{grow_time:.2f} x the time, {grow_memory:.2f} x the memory",
              f"{big / small:.0f} x the edges",
              f"{max(grow_time, grow_memory) / (big / small):.2f}", f"<= {limit:.0f} x each",
              grow_time <= limit and grow_memory <= limit)

    # 12. A capture from the demo device until Ctrl-C: how fast memory grows against the edges.
    c = get("continuous/demo")
    if c:
        per_edge = c["growth_per_second"] / c["edges_per_second"]
        t.add(f"12 --driver demo at 1 GHz until Ctrl-C after {c['captured_seconds']:.0f} s",
              f"{c['growth_per_second'] / MIB:.1f} MiB/s growth ({per_edge:.2f} B/edge), "
              f"peak {c['peak_rss'] / MIB:.0f} MiB",
              f"{c['edges_per_second'] / 1e6:.1f} M edges/s counted "
              f"({c['samples'] / c['captured_seconds'] / 1e6:.0f} M samples/s)",
              f"{per_edge / 8:.2f} of 8 B", "<= 8 B/edge", per_edge <= 8)

    t.print()
    for note in args.note:
        print(f"\nNote: {note}")
    for error in errors:
        print(f"\nError: {error}")
    if args.tiny:
        print("\nTiny sizes: the table shows that everything builds and runs; its targets are judged "
              "only at full size.")
    elif t.failed:
        print(f"\n{len(t.failed)} of the targets missed: " + "; ".join(t.failed))
    else:
        print("\nEvery target met.")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
