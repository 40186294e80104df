#!/usr/bin/env python3
"""Dumps made by real tools, counted by analyzer-host and held against the tools themselves.

The testbenches (edges_tb.v for Icarus Verilog and Verilator, edges_tb.vhdl for GHDL) count their
own clock edges and print the counts, so the simulator is the oracle: analyzer-host's frames on
the dump must give the same numbers. sigrok-cli's demo device makes captures at rates whose
sample times the VCD rounds; the same capture as raw binary is the oracle there.

The testbenches are compiled at test time into WORK_DIR (the Verilator model once: it is kept
there while edges_tb.v is unchanged).

Usage: test_real_tools.py PROGRAM SOURCE_DIR WORK_DIR [unittest arguments, e.g. a test class]
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = ""
SOURCES = ""
WORK = ""

RATE_1GHZ = "--sample-rate=1000000000"
RESET_HIGH = ["--set=Reset on=High"]


def run_tool(args, cwd, timeout=240):
    """Runs a tool; its standard output, or a failure with what it said."""
    done = subprocess.run(args, cwd=cwd, capture_output=True, timeout=timeout)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(args), done.returncode,
                                                        done.stdout.decode(errors="replace"),
                                                        done.stderr.decode(errors="replace")))
    return done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")


def printed_counts(output):
    """The testbench's `edges=E count=C slow=S` as a dict."""
    match = re.search(r"edges=(\d+) count=(\d+) slow=(\d+)", output)
    if not match:
        raise AssertionError("the testbench printed no counts:\n" + output)
    return dict(zip(("edges", "count", "slow"), map(int, match.groups())))


def folder(name):
    path = os.path.join(WORK, name)
    os.makedirs(path, exist_ok=True)
    return path


# Simulations: each makes one dump and returns (dump path, the counts the testbench printed).
# Results are kept for the run, as several rows read one dump.
_made = {}


def icarus(timescale, half, dump_at=0, start=0):
    def make():
        where = folder("icarus-%s-%d-%d-%d" % (timescale.split("/")[0], half, dump_at, start))
        defines = ["-DTIMESCALE=%s" % timescale, "-DHALF=%d" % half]
        if dump_at:
            defines.append("-DDUMP_AT=%d" % dump_at)
        if start:
            defines.append("-DSTART=%d" % start)
        run_tool(["iverilog", "-g2005", *defines, "-o", "tb.vvp",
                  os.path.join(SOURCES, "edges_tb.v")], where)
        output = run_tool(["vvp", "-n", "tb.vvp"], where)
        return os.path.join(where, "dump.vcd"), printed_counts(output)
    return make


def ghdl(form):
    def make():
        where = folder("ghdl")
        library = os.path.join(where, "work-obj08.cf")
        source = os.path.join(SOURCES, "edges_tb.vhdl")
        if not os.path.exists(library) or os.path.getmtime(library) < os.path.getmtime(source):
            run_tool(["ghdl", "-a", "--std=08", os.path.join(SOURCES, "edges_tb.vhdl")], where)
            run_tool(["ghdl", "-e", "--std=08", "edges_tb"], where)
        dump = os.path.join(where, "dump." + form)
        output = run_tool(["ghdl", "-r", "--std=08", "edges_tb", "--%s=%s" % (form, dump)], where)
        return dump, printed_counts(output)
    return make


def verilator_fst():
    def make():
        where = folder("verilator")
        model = os.path.join(where, "obj", "Vtb")
        source = os.path.join(SOURCES, "edges_tb.v")
        if not os.path.exists(model) or os.path.getmtime(model) < os.path.getmtime(source):
            run_tool(["verilator", "--binary", "--timing", "--trace-fst", "-Wno-fatal",
                      "--top-module", "tb", "-DDUMPFILE=\"dump.fst\"", "-Mdir", "obj",
                      "-j", "2", source], where)
        output = run_tool([model], where)
        return os.path.join(where, "dump.fst"), printed_counts(output)
    return make


# name: (the tool, how to make its dump)
SIMULATIONS = {
    "icarus 1 ps": ("icarus", icarus("1ps/1ps", 3333)),
    "icarus 1 fs": ("icarus", icarus("1fs/1fs", 3333000)),
    "icarus late $dumpvars": ("icarus", icarus("1ps/1ps", 3333, dump_at=50000)),
    "icarus reset at 7 ps": ("icarus", icarus("1ps/1ps", 3333, start=7)),
    "ghdl vcd": ("ghdl", ghdl("vcd")),
    "ghdl fst": ("ghdl", ghdl("fst")),
    "verilator fst": ("verilator", verilator_fst()),
}


def simulate(name):
    if name not in _made:
        _made[name] = SIMULATIONS[name][1]()
    return _made[name]


def frames_of(dump, args, how):
    """analyzer-host's frames on the dump as (start, end, value) rows, read from a file or piped,
    as it is or gzip-compressed on the way ("gzip file", "gzip pipe")."""
    with open(dump, "rb") as f:
        data = f.read()
    if how == "file":
        command, stdin = [PROGRAM, dump], None
    elif how == "gzip file":
        with open(dump + ".gz", "wb") as f:
            f.write(gzip.compress(data))
        command, stdin = [PROGRAM, dump + ".gz"], None
    else:
        command, stdin = [PROGRAM, "-"], (gzip.compress(data) if how == "gzip pipe" else data)
    done = subprocess.run([*command, "-q", "--frames", "-", *args], input=stdin,
                          capture_output=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError("analyzer-host %s failed (%d): %s" % (
            " ".join(args), done.returncode, done.stderr.decode(errors="replace")))
    lines = done.stdout.decode().splitlines()
    assert lines[0] == "start\tend\ttext", lines[:1]
    return [tuple(int(field) for field in line.split("\t")) for line in lines[1:]]


# What a row compares:
#   "edges"/"slow": one frame per rising edge, so as many frames as the testbench counted;
#   "count": with the reset: the last frame carries the count before the last edge, so it is one
#            less than the testbench's counter.
def check_read_apart(test, dumps):
    """The dumps read from their files on several threads, in chunks from one byte long on, give
    what one reader gives (ParallelVcdFileTest, run on them; when the suite is built with it)."""
    program = os.environ.get("EDGETALLY_INPUT_TESTS")
    if not program:
        return
    done = subprocess.run(
        [program, "--gtest_filter=ParallelVcdFile.ReadsEveryDumpAsOneReaderDoes"],
        env={**os.environ, "EDGETALLY_MORE_DUMPS": ":".join(dumps)}, capture_output=True,
        timeout=240)
    test.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace")[-4000:])


def held_against(frames, kind, counts):
    if kind == "count":
        return frames[-1][2] + 1, counts["count"]
    return len(frames), counts[kind]


# name, simulation, how the dump arrives, analyzer settings, what is compared, the branch whose
# reader the row needs (None: this one).
ROWS = [
    # Icarus: a 1 ps timescale resampled at 1 GHz, so that times round; x and z at the start.
    ("plain count", "icarus 1 ps", "file", ["--set=Count pulses on=tb.clk", RATE_1GHZ], "edges",
     None),
    ("reset held over edges", "icarus 1 ps", "file",
     ["--set=Count pulses on=tb.clk", "--set=Reset=tb.rst", *RESET_HIGH, RATE_1GHZ], "count", None),
    ("1 fs timescale", "icarus 1 fs", "file",
     ["--set=Count pulses on=tb.clk", "--set=Reset=tb.rst", *RESET_HIGH, RATE_1GHZ], "count", None),
    ("late $dumpvars", "icarus late $dumpvars", "file",
     ["--set=Count pulses on=tb.clk", RATE_1GHZ], "edges", None),
    ("same-named scopes, by their path", "icarus 1 ps", "file",
     ["--set=Count pulses on=tb.b.core.clk", RATE_1GHZ], "slow", None),
    ("escaped identifier", "icarus 1 ps", "file", ["--set=Count pulses on=\\slow.clk", RATE_1GHZ],
     "slow", None),
    ("gzip through a pipe", "icarus 1 ps", "gzip pipe",
     ["--set=Count pulses on=tb.clk", "--set=Reset=tb.rst", *RESET_HIGH, RATE_1GHZ], "count", None),
    ("1 ps: the rate from the dump", "icarus 1 ps", "file",
     ["--set=Count pulses on=tb.clk", "--set=Reset=tb.rst", *RESET_HIGH], "count", "reader"),
    ("1 fs: the rate from the dump", "icarus 1 fs", "file", ["--set=Count pulses on=tb.clk"],
     "edges", "reader"),
    ("1 ps, gzip file: the rate from the dump", "icarus 1 ps", "gzip file",
     ["--set=Count pulses on=tb.clk", "--set=Reset=tb.rst", *RESET_HIGH], "count", "reader"),
    ("same-named scopes, by a dotted tail", "icarus 1 ps", "file",
     ["--set=Count pulses on=b.core.clk", RATE_1GHZ], "slow", "reader"),
    # GHDL: 1 fs always; 'U' and 'X' at the start, an enumeration it leaves out with a comment.
    ("GHDL", "ghdl vcd", "file",
     ["--set=Count pulses on=edges_tb.clk", "--set=Reset=edges_tb.rst", *RESET_HIGH, RATE_1GHZ],
     "count", None),
    ("GHDL, extended identifier", "ghdl vcd", "pipe",
     ["--set=Count pulses on=\\slow.clk\\", RATE_1GHZ], "slow", None),
    # GHDL's FST leaves the top scope out, and holds a string of size 0.
    ("GHDL FST", "ghdl fst", "file",
     ["--set=Count pulses on=clk", "--set=Reset=rst", *RESET_HIGH, RATE_1GHZ], "count", "reader"),
    ("GHDL: the rate from the dump", "ghdl vcd", "file",
     ["--set=Count pulses on=edges_tb.clk", "--set=Reset=edges_tb.rst", *RESET_HIGH], "count",
     "reader"),
    # Verilator: --trace-fst, two-state, everything under TOP.
    ("Verilator FST", "verilator fst", "file",
     ["--set=Count pulses on=TOP.tb.clk", "--set=Reset=TOP.tb.rst", *RESET_HIGH, RATE_1GHZ],
     "count", None),
    ("Verilator FST through a pipe", "verilator fst", "pipe",
     ["--set=Count pulses on=TOP.tb.b.core.clk", RATE_1GHZ], "slow", None),
    ("Verilator escaped identifier", "verilator fst", "file",
     ["--set=Count pulses on=slow.clk", RATE_1GHZ], "slow", None),
    ("Verilator FST: the rate from the dump", "verilator fst", "file",
     ["--set=Count pulses on=TOP.tb.clk"], "edges", "reader"),
]


def rows_of(tool):
    return [row for row in ROWS if SIMULATIONS[row[1]][0] == tool]


class Simulators(unittest.TestCase):
    """Each row: a testbench's dump, analysed, against what the testbench counted."""

    def check(self, tool):
        rows = rows_of(tool)
        self.assertTrue(rows)
        for name, simulation, how, args, kind, needs in rows:
            with self.subTest(name, simulation=simulation, needs=needs or "this branch"):
                dump, counts = simulate(simulation)
                self.assertGreater(counts[kind], 3, "the testbench counted too little to tell")
                frames = frames_of(dump, args, how)
                got, expected = held_against(frames, kind, counts)
                self.assertEqual(got, expected, "%s: analyzer-host %d, %s %d" % (
                    name, got, simulation, expected))
        dumps = sorted({simulate(row[1])[0] for row in rows})
        dumps = [dump for dump in dumps if dump.endswith(".vcd")]
        if dumps:
            with self.subTest("read apart", dumps=dumps):
                check_read_apart(self, dumps)

    def test_icarus(self):
        self.check("icarus")
        self.check_change_within_the_first_sample()

    def check_change_within_the_first_sample(self):
        """The reset rises 7 ps after the dump begins: at 1 GHz, or the 4 GHz a dump of 1 ps
        steps is read at, that lands on sample 0 beside the levels the dump starts with, where no
        transition can show it, so the run fails and says so."""
        dump, _ = simulate("icarus reset at 7 ps")
        for args, rate in (([RATE_1GHZ], "1000000000"), ([], "4000000000")):
            with self.subTest(rate=rate):
                done = subprocess.run([PROGRAM, dump, "-q", "--set=Count pulses on=tb.clk",
                                       "--set=Reset=tb.rst", *RESET_HIGH, *args],
                                      capture_output=True, timeout=120)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("tb.rst lost 1 changes at %s Hz" % rate, done.stderr.decode())

    def test_ghdl(self):
        self.check("ghdl")

    def test_verilator(self):
        self.check("verilator")


class Sigrok(unittest.TestCase):
    """sigrok-cli's demo device: one capture written as VCD (whose times the writer rounds to its
    timescale) and as raw binary; both give the same frames, each within one VCD time unit."""

    RATES = [("3 MHz, 1 ns units", "3m", 3e6), ("7 MHz, 1 ns units", "7m", 7e6),
             ("300 kHz, 10 ns units", "300k", 3e5)]
    CHANNELS = ["D0", "D1", "D2", "D3"]

    def test_vcd_and_raw_agree(self):
        where = tempfile.mkdtemp(prefix="realtools-sigrok-", dir=folder("sigrok"))
        self.addCleanup(shutil.rmtree, where, True)
        for name, rate_text, rate in self.RATES:
            session = os.path.join(where, rate_text + ".sr")
            run_tool(["sigrok-cli", "-d", "demo", "--config", "samplerate=" + rate_text,
                      "--samples", "5000", "--channels", ",".join(self.CHANNELS), "-o", session],
                     where)
            vcd = os.path.join(where, rate_text + ".vcd")
            raw = os.path.join(where, rate_text + ".bin")
            run_tool(["sigrok-cli", "-i", session, "-O", "vcd", "-o", vcd], where)
            run_tool(["sigrok-cli", "-i", session, "-O", "binary", "-o", raw], where)
            with open(vcd) as f:
                unit = re.search(r"\$timescale\s+(\d+)\s*(s|ms|us|ns|ps)\s", f.read())
            seconds = int(unit.group(1)) * {"s": 1, "ms": 1e-3, "us": 1e-6, "ns": 1e-9,
                                            "ps": 1e-12}[unit.group(2)]
            for channel in self.CHANNELS:
                with self.subTest(name, channel=channel):
                    clock = ["--set=Count pulses on=" + channel]
                    from_vcd = frames_of(vcd, clock, "file")
                    from_raw = frames_of(raw, [*clock, "--raw-channels", str(len(self.CHANNELS)),
                                               "--sample-rate", str(int(rate))], "file")
                    self.assertGreater(len(from_raw), 10)
                    self.assertEqual(len(from_vcd), len(from_raw))
                    for vcd_frame, raw_frame in zip(from_vcd, from_raw):
                        self.assertEqual(vcd_frame[2], raw_frame[2])
                        self.assertLess(abs(vcd_frame[1] * seconds - raw_frame[1] / rate),
                                        seconds * 1.001, (vcd_frame, raw_frame))
            with self.subTest(name, read="apart"):
                check_read_apart(self, [vcd])


    def test_vcd_with_analog_lines_through_a_pipe(self):
        """With every channel of the demo device, sigrok-cli's VCD holds lines of analog values
        ("A0: -10.0000 V DC"): piped in, they are skipped with one warning, and the logic channels
        count as they do without them."""
        where = tempfile.mkdtemp(prefix="realtools-sigrok-", dir=folder("sigrok"))
        self.addCleanup(shutil.rmtree, where, True)
        session = os.path.join(where, "all.sr")
        run_tool(["sigrok-cli", "-d", "demo", "--samples", "5000", "-o", session], where)
        logic = os.path.join(where, "logic.vcd")
        run_tool(["sigrok-cli", "-i", session, "--channels", "D0,D1,D2,D3,D4,D5,D6,D7", "-O",
                  "vcd", "-o", logic], where)
        whole = subprocess.run(["sigrok-cli", "-i", session, "-O", "vcd"], capture_output=True,
                               timeout=120, check=True).stdout
        self.assertIn(b"\nA0: ", whole)
        for channel in ("D0", "D3"):
            with self.subTest(channel=channel):
                done = subprocess.run([PROGRAM, "-", "--frames", "-",
                                       "--set=Count pulses on=" + channel], input=whole,
                                      capture_output=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("lines of analog values as sigrok-cli writes them into a VCD",
                              done.stderr.decode())
                expected = frames_of(logic, ["--set=Count pulses on=" + channel], "file")
                self.assertGreater(len(expected), 10)
                lines = done.stdout.decode().splitlines()[1:]
                self.assertEqual([tuple(map(int, line.split("\t"))) for line in lines], expected)
        with_analog = os.path.join(where, "all.vcd")
        with open(with_analog, "wb") as f:
            f.write(whole)
        check_read_apart(self, [logic, with_analog])


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    SOURCES = os.path.abspath(sys.argv[2])
    WORK = os.path.abspath(sys.argv[3])
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
