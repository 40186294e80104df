#!/usr/bin/env python3
"""End-to-end tests of analyzer-host: the built program run as a user runs it, on captures the
tests write.

Usage: test_analyzer_host.py PROGRAM EXAMPLES_DIR [unittest arguments, e.g. a test class]
"""
import array
import fcntl
import gzip
import os
import re
import selectors
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

PROGRAM = ""
EXAMPLES = ""
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

CLOCK = "--set=Count pulses on=clk"
SUMMARY = re.compile(r"^Edgetally: (\d+) frames?, the last frame's value (\S+), (\d+) samples "
                     r"analysed in \d+\.\d\d s((?:; .+?: \d+ rising and \d+ falling edges)*)$")


def vcd(body, header_vars=None, timescale="1 us"):
    """A dump with a clock and a reset line, then `body` (lines after $enddefinitions)."""
    if header_vars is None:
        header_vars = ['$var wire 1 ! clk $end', '$var wire 1 " rst $end']
    head = ["$timescale %s $end" % timescale, "$scope module top $end", *header_vars,
            "$upscope $end", "$enddefinitions $end"]
    return "\n".join(head + body) + "\n"


# A clock rising at 5, 15, 25 and falling at 10, 20; the capture ends at #30 (31 samples).
CLOCK_VCD = vcd(["#0", "0!", '1"', "#2", '0"', "#5", "1!", "#10", "0!", "#15", "1!", "#20", "0!",
                 "#25", "1!", "#30"])
CLOCK_FRAMES = "start\tend\ttext\n0\t5\t0\n5\t15\t1\n15\t25\t2\n"


def run(args, stdin=None, cwd=None, env=None, timeout=60):
    """Runs the program; returns (status, stdout, stderr) as text."""
    data = stdin.encode() if isinstance(stdin, str) else stdin
    done = subprocess.run([PROGRAM, *args], input=data, capture_output=True, cwd=cwd, env=env,
                          timeout=timeout)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(
        errors="replace")


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="analyzer-host-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content):
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(self.path(name), mode) as out:
            out.write(content)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), newline="") as f:
            return f.read()

    def assertSucceeds(self, args, stdin=None, **kwargs):
        status, out, err = run(args, stdin, **kwargs)
        self.assertEqual(status, 0, err)
        return out, err


class Inputs(Case):
    """Every way a capture arrives."""

    def test_vcd_file(self):
        capture = self.write("c.vcd", CLOCK_VCD)
        out, err = self.assertSucceeds([capture, CLOCK, "--frames", "-"])
        self.assertEqual(out, CLOCK_FRAMES)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        match = SUMMARY.match(lines[0])
        self.assertTrue(match, lines[0])
        self.assertEqual(match.groups(), ("3", "2", "31", "; clk: 3 rising and 2 falling edges"))
        # A clock that starts high: its first change falls.
        capture = self.write("high.vcd", vcd(["#0", "1!", "#5", "0!", "#10", "1!", "#15", "0!",
                                              "#20"]))
        _, err = self.assertSucceeds([capture, CLOCK])
        self.assertEqual(SUMMARY.match(err.strip()).group(4),
                         "; clk: 1 rising and 2 falling edges")

    def test_vcd_from_standard_input(self):
        out, _ = self.assertSucceeds(["-", CLOCK, "--frames", "-"], stdin=CLOCK_VCD)
        self.assertEqual(out, CLOCK_FRAMES)

    def test_pipe_is_analysed_as_it_arrives(self):
        """Frames of the first part come out while the writer still holds the pipe open."""
        first = vcd(["#0", "0!", "#5", "1!", "#10", "0!", "#15", "1!", "#20"])
        rest = "0!\n#25\n1!\n#30\n"
        proc = subprocess.Popen([PROGRAM, "-", CLOCK, "--frames", "-", "-q"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            proc.stdin.write(first.encode())
            proc.stdin.flush()
            seen = read_until(proc.stdout, b"5\t15\t1\n", timeout=30)
            self.assertTrue(seen.endswith(b"5\t15\t1\n"), seen)
            self.assertIsNone(proc.poll())
            proc.stdin.write(rest.encode())
            proc.stdin.close()
            tail = proc.stdout.read()
            self.assertEqual(proc.wait(timeout=30), 0, proc.stderr.read())
        finally:
            proc.kill()
            proc.wait()
            proc.stdout.close()
            proc.stderr.close()
        self.assertEqual((seen + tail).decode(), CLOCK_FRAMES)

    def test_raw_file_and_pipe(self):
        # D1 is the clock: low, high, high, low, high, low; D0 toggles every sample.
        samples = bytes([0b00, 0b11, 0b10, 0b01, 0b10, 0b01])
        capture = self.write("c.bin", samples)
        args = ["--raw-channels", "2", "--sample-rate", "1000", "--set", "Count pulses on=D1",
                "--frames", "-"]
        expected = "start\tend\ttext\n0\t1\t0\n1\t4\t1\n"
        out, _ = self.assertSucceeds([capture, *args])
        self.assertEqual(out, expected)
        out, _ = self.assertSucceeds(["-", *args], stdin=samples)
        self.assertEqual(out, expected)

    def test_raw_sample_of_several_bytes(self):
        # Channel 9 sits in the second byte of each sample.
        samples = bytes([0, 0, 0, 2, 0, 0, 0, 2])
        out, _ = self.assertSucceeds(["-", "--raw-channels", "10", "--sample-rate", "10",
                                      "--set", "Count pulses on=9", "--frames", "-"], stdin=samples)
        self.assertEqual(out, "start\tend\ttext\n0\t1\t0\n1\t3\t1\n")

    def test_simulation(self):
        # The simulated clock changes level every tenth of a second, starting low.
        out, err = self.assertSucceeds(["--simulate", "1000", "--sample-rate", "1000",
                                        "--set", "Count pulses on=D2", "--frames", "-"])
        self.assertEqual(out, "start\tend\ttext\n0\t100\t0\n100\t300\t1\n300\t500\t2\n"
                              "500\t700\t3\n700\t900\t4\n")
        # Beside the frames, what there was to count on the channel the analyzer uses: the clock
        # rises at 100, 300, 500, 700 and 900 and falls between.
        self.assertEqual(SUMMARY.match(err.strip()).groups(),
                         ("5", "4", "1000", "; D2: 5 rising and 4 falling edges"))

    def test_simulation_default_rate(self):
        out, _ = self.assertSucceeds(["--simulate", "3000001", "--set", "Count pulses on=D0",
                                      "--frames", "-"])
        self.assertEqual(out, "start\tend\ttext\n0\t1000000\t0\n1000000\t3000000\t1\n")

    def test_resampled_vcd(self):
        # 10 ns steps read at 1 MHz: changes at 5 us and 15 us.
        capture = self.write("c.vcd", vcd(["#0", "0!", "#500", "1!", "#1000", "0!", "#1500", "1!",
                                           "#2000"], timescale="10 ns"))
        out, _ = self.assertSucceeds([capture, CLOCK, "--sample-rate", "1000000", "--frames", "-"])
        self.assertEqual(out, "start\tend\ttext\n0\t5\t0\n5\t15\t1\n")

    def test_duplicate_references_are_named_by_scope_path(self):
        capture = self.write("c.vcd", "\n".join([
            "$timescale 1 us $end", "$scope module top $end", "$scope module a $end",
            "$var wire 1 ! clk $end", "$upscope $end", "$scope module b $end",
            "$var wire 1 # clk $end", "$upscope $end", "$upscope $end", "$enddefinitions $end",
            "#0", "0!", "0#", "#3", "1#", "#4", "0#", "#6", "1#", "#7"]) + "\n")
        out, _ = self.assertSucceeds([capture, "--set", "Count pulses on=top.b.clk",
                                      "--frames", "-"])
        self.assertEqual(out, "start\tend\ttext\n0\t3\t0\n3\t6\t1\n")
        out, _ = self.assertSucceeds([capture, "--list-settings"])
        self.assertIn("(channel: top.a.clk, top.b.clk)", out)

    def test_skipped_signals_warn_with_their_line_and_quiet_silences_them(self):
        capture = self.write("c.vcd", vcd(["#0", "0!", "b0 #", "#5", "1!", "#6"], header_vars=[
            "$var wire 1 ! clk $end", "$var wire 4 # bus [3:0] $end"]))
        _, err = self.assertSucceeds([capture, CLOCK])
        self.assertEqual(err.splitlines()[0], "analyzer-host: %s:4: warning: skipping 1 variable "
                                              "that is not a 1-bit signal: 1 vector (bus[3:0])"
                         % capture)
        _, err = self.assertSucceeds([capture, CLOCK, "-q"])
        self.assertEqual(err, "")

    def test_a_fine_timescale_gets_a_rate_of_its_own(self):
        """1 ps steps, every time a multiple of 400 ps: a file is looked at first and read at
        2.5 GHz, one sample per step; a pipe cannot be, and is read at 4 GHz, times rounded to the
        nearest sample. Either way a note says so, once, and -q silences it."""
        dump = vcd(["#0", "0!", "#400", "1!", "#800", "0!", "#1200", "1!", "#1600"],
                   header_vars=["$var wire 1 ! clk $end"], timescale="1 ps")
        capture = self.write("c.vcd", dump)
        out, err = self.assertSucceeds([capture, CLOCK, "--frames", "-"])
        self.assertEqual(out, "start\tend\ttext\n0\t1\t0\n1\t3\t1\n")
        self.assertEqual(err.splitlines()[0], "analyzer-host: %s: note: the timescale 1 ps gives no "
                         "whole 32-bit rate in Hz; read at 2500000000 Hz, where every timestamp of "
                         "the dump is a sample" % capture)
        self.assertEqual(len(err.splitlines()), 2, err)
        out, err = self.assertSucceeds(["-", CLOCK, "--frames", "-"], stdin=dump)
        self.assertEqual(out, "start\tend\ttext\n0\t2\t0\n2\t5\t1\n")
        self.assertIn("note: the timescale 1 ps gives no whole 32-bit rate in Hz; read at "
                      "4000000000 Hz, the finest 32-bit rate that divides its own", err)
        _, err = self.assertSucceeds([capture, CLOCK, "-q"])
        self.assertEqual(err, "")

    def test_time_unit_reads_times_as_samples(self):
        """An FPGA logic-analyzer core writes sample numbers as picoseconds."""
        dump = vcd(["#0", "0!", "#3", "1!", "#5", "0!", "#7", "1!", "#9"],
                   header_vars=["$var wire 1 ! clk $end"], timescale="1 ps")
        capture = self.write("c.vcd", dump)
        out, err = self.assertSucceeds([capture, CLOCK, "--time-unit", "10ns", "--frames", "-",
                                        "--export", self.path("e.csv")])
        self.assertEqual(out, "start\tend\ttext\n0\t3\t0\n3\t7\t1\n")
        self.assertEqual(self.read("e.csv"), "Time [s],Value\n0.00000000,0\n0.00000003,1\n")
        self.assertEqual(len(err.splitlines()), 1, err)
        # Without a $timescale a unit is 1 ns unless --time-unit says otherwise.
        bare = "\n".join(["$var wire 1 ! clk $end", "$enddefinitions $end", "#0", "0!", "#3000",
                          "1!", "#4000"]) + "\n"
        out, err = self.assertSucceeds(["-", CLOCK, "--frames", "-"], stdin=bare)
        self.assertEqual(out, "start\tend\ttext\n0\t3000\t0\n")
        self.assertIn(":2: warning: no $timescale: one time unit is read as 1 ns (give the unit "
                      "with --time-unit)", err)
        for unit in ("1us", "1\u00b5s", "1\u03bcs", "1US", "1000 ns", "0.001ms"):
            with self.subTest(unit=unit):
                out, err = self.assertSucceeds(["-", CLOCK, "--time-unit", unit, "--frames", "-"],
                                               stdin=bare)
                self.assertEqual(out, "start\tend\ttext\n0\t3000\t0\n")
                self.assertNotIn("warning", err)
        # A unit of 500 us: the second frame starts 1 ms in.
        slow = "\n".join(["$var wire 1 ! clk $end", "$enddefinitions $end", "#0", "0!", "#2", "1!",
                          "#3", "0!", "#4", "1!", "#5"]) + "\n"
        self.assertSucceeds(["-", CLOCK, "--time-unit", "500us", "--export", self.path("slow.csv")],
                            stdin=slow)
        self.assertEqual(self.read("slow.csv"), "Time [s],Value\n0.0000,0\n0.0010,1\n")

    def test_reports_of_unused_channels_are_summed_up(self):
        """Thousands of signals print a handful of lines: x on unused channels says nothing,
        their lost changes make one warning for them all; x on the clock is told."""
        names = ["$var wire 1 ! clk $end"] + ["$var wire 1 s%d n%d $end" % (i, i)
                                              for i in range(2000)]
        body = ["#0", "x!"] + ["xs%d" % i for i in range(2000)] + ["#1000", "1!"]
        body += ["1s%d" % i for i in range(2000)] + ["#1001"]
        body += ["0s%d" % i for i in range(2000)] + ["#2000", "0!", "#3000"]
        capture = self.write("c.vcd", vcd(body, header_vars=names))
        out, err = self.assertSucceeds([capture, CLOCK, "--sample-rate", "1000", "--frames", "-"])
        self.assertEqual(out, "start\tend\ttext\n0\t1\t0\n")
        lines = err.splitlines()
        self.assertEqual(len(lines), 3, err)
        self.assertEqual(lines[0], "analyzer-host: %s:2007: warning: clk is 'x'; unknown and "
                                   "high-impedance values read as low" % capture)
        self.assertEqual(lines[1], "analyzer-host: %s: warning: changes lost at 1000 Hz on 2000 "
                                   "channels the analyzer does not use, two or more on one sample: "
                                   "n0 (2), n1 (2), n2 (2), n3 (2), n4 (2) and 1995 more" % capture)
        self.assertTrue(SUMMARY.match(lines[2]), lines[2])

    def test_names_as_tools_write_them(self):
        """Blanks kept (sigrok's "USB D-"), a unique tail of a scope path selects its channel, a
        name in several scopes lists them, two of one name in one scope are told apart, and a
        name wins over an index."""
        capture = self.write("c.vcd", "\n".join([
            "$timescale 1 us $end", "$scope module top $end", "$var wire 1 ! clk $end",
            "$var wire 1 # d $end", "$var wire 1 $ d $end", "$scope module u_div $end",
            "$var wire 1 % clk $end", "$var wire 1 & q $end", "$upscope $end", "$upscope $end",
            "$var wire 1 ' USB D- $end", "$var wire 1 ( 0 $end", "$enddefinitions $end",
            "#0", "0!", "0%", "0'", "0(", "#2", "1%", "1(", "#3", "0%", "#4", "1%", "1'", "#5"]) + "\n")
        out, _ = self.assertSucceeds([capture, "--list-settings"])
        self.assertIn("(channel: top.clk, top.d, top.d#2, top.u_div.clk, q, USB D-, 0)", out)
        for name, frames in [("u_div.clk", "0\t2\t0\n2\t4\t1\n"), ("top.u_div.clk",
                             "0\t2\t0\n2\t4\t1\n"), ("USB D-", "0\t4\t0\n"), ("0", "0\t2\t0\n"),
                             ("top.d#2", ""), ("u_div.q", ""),
                             ("top.u_div.q", "")]:
            with self.subTest(name=name):
                out, _ = self.assertSucceeds([capture, "--set", "Count pulses on=" + name,
                                              "--frames", "-"])
                self.assertEqual(out, "start\tend\ttext\n" + frames)
        status, _, err = run([capture, CLOCK])
        self.assertEqual(status, 2, err)
        self.assertEqual(err, "analyzer-host: --set \"Count pulses on=clk\": 'clk' names several "
                              "channels in %s: top.clk, top.u_div.clk (give more of the scope "
                              "path)\n" % capture)

    @unittest.skipUnless(shutil.which("iverilog") and shutil.which("vvp"), "needs iverilog")
    def test_an_iverilog_dump_at_1_ps_counts_what_the_testbench_counts(self):
        """`timescale 1ns/1ps with a 7 ns clock: the dump's times are picoseconds, its rate is
        chosen from them (2 GHz: every time is a multiple of 500 ps), the clock is reached by the tail of its path, and the count is the one
        the testbench itself prints."""
        self.write("tb.v", "\n".join([
            "`timescale 1ns/1ps",
            "module div(input clk, output reg q); initial q = 0;",
            "  always @(posedge clk) q <= ~q; endmodule",
            "module tb; reg clk = 1; reg [7:0] bus = 0; integer n = 0; real r = 0.5;",
            "  div u_div(.clk(clk), .q());",
            "  always #3.5 clk = ~clk;",
            "  always @(posedge clk) begin n = n + 1; bus = bus + 1; end",
            "  initial begin $dumpfile(\"tb.vcd\"); $dumpvars(0, tb);",
            "    #1000 $display(\"rising edges %0d\", n); $finish; end",
            "endmodule"]) + "\n")
        subprocess.run(["iverilog", "-o", self.path("tb.vvp"), self.path("tb.v")], check=True,
                       timeout=60)
        shown = subprocess.run(["vvp", self.path("tb.vvp")], cwd=self.dir, capture_output=True,
                               text=True, check=True, timeout=60).stdout
        edges = int(re.search(r"rising edges (\d+)", shown).group(1))
        for name in ("u_div.clk", "tb.clk"):
            with self.subTest(name=name):
                _, err = self.assertSucceeds([self.path("tb.vcd"), "--set",
                                              "Count pulses on=" + name])
                self.assertEqual(SUMMARY.match(err.splitlines()[-1]).group(1), str(edges), err)
                self.assertIn("read at 2000000000 Hz, where every timestamp of the dump is a "
                              "sample", err)

    def test_the_example_gives_its_golden_csv(self):
        out_csv = self.path("clock_reset.csv")
        self.assertSucceeds([os.path.join(EXAMPLES, "clock_reset.vcd"),
                             "--set", "Count pulses on=clk", "--set", "Reset=rst",
                             "--set", "Reset on=High", "--export", out_csv])
        with open(os.path.join(EXAMPLES, "clock_reset.csv"), newline="") as golden:
            self.assertEqual(self.read("clock_reset.csv"), golden.read())


class RealDumps(Case):
    """Dumps as real tools write them (tests/app/fixtures, small copies of their forms), and the
    faults where a capture cannot show what the dump holds: each row its status, its frames and
    its messages, exact."""

    @staticmethod
    def lost_at(times):
        """A 1 ps dump whose pulses at `times` lie within one sample of 4 GHz."""
        body = ["#0", "0!"]
        for i, t in enumerate(times):
            body += ["#%d" % t, "1!" if i % 2 == 0 else "0!"]
        body += ["#4000", "1!", "#5000", "0!", "#6000", "1!"]
        return vcd(body, header_vars=["$var wire 1 ! c $end"], timescale="1ps")

    def test_table(self):
        lost = ("%s: c lost 4 changes at 4000000000 Hz (two or more changes of one channel on one "
                "sample), so the counts would be wrong and nothing is exported; --time-unit reads "
                "the dump's times as longer steps")
        note = ("%s: note: the timescale 1 ps gives no whole 32-bit rate in Hz; read at 4000000000 "
                "Hz, the finest 32-bit rate that divides its own (times between samples go to the "
                "nearest)")
        rows = [
            # Changes after the first timestamp that land on sample 0 are lost like any other.
            (self.write("lost0.vcd", self.lost_at([10, 12, 14, 16])), ["--set=Count pulses on=c"],
             1, None, [note, lost]),
            (self.write("lost1010.vcd", self.lost_at([1010, 1012, 1014, 1016])),
             ["--set=Count pulses on=c"], 1, None,
             [note, lost]),
            # A Vivado logic-analyzer export writes each sample as 1 ps: at 4 GHz all of it lands
            # on sample 0; read with the core's own sample period it counts every pulse.
            (os.path.join(FIXTURES, "vivado_ila.vcd"), ["--set=Count pulses on=pulse"], 1, None,
             ["%s:13: warning: skipping 1 variable that is not a 1-bit signal: 1 vector "
              "(data[7:0])", note,
              "%s: pulse lost 24 changes at 4000000000 Hz (two or more changes of one channel on "
              "one sample), so the counts would be wrong and nothing is exported; --time-unit "
              "reads the dump's times as longer steps"]),
            (os.path.join(FIXTURES, "vivado_ila.vcd"),
             ["--set=Count pulses on=pulse", "--time-unit", "1ns"], 0,
             [(0, 3, 0)] + [(10 * i + 3, 10 * i + 13, i + 1) for i in range(11)],
             ["%s:13: warning: skipping 1 variable that is not a 1-bit signal: 1 vector "
              "(data[7:0])"]),
            # Migen's simulator raises and drops a strobe within one timestamp: read as its net
            # level, said once; its clock counts as the simulation ran it.
            (os.path.join(FIXTURES, "migen_style.vcd"),
             ["--set=Count pulses on=sys_clk", "--set=Reset=sys_rst", "--set=Reset on=High"], 0,
             [(0, 5, 0), (5, 15, 0), (15, 25, 0)] +
             [(10 * i + 5, 10 * i + 15, i - 1) for i in range(2, 11)],
             ["%s:11: warning: skipping 1 variable that is not a 1-bit signal: 1 vector "
              "(counter)",
              "%s: warning: zero-width pulses (changes of one channel at one time of the dump) "
              "read as the level each ends with: 2 on 1 channel the analyzer does not use"]),
            (os.path.join(FIXTURES, "migen_style.vcd"), ["--set=Count pulses on=strobe"], 0, [],
             ["%s:11: warning: skipping 1 variable that is not a 1-bit signal: 1 vector "
              "(counter)",
              "%s: warning: zero-width pulses (changes of one channel at one time of the dump) "
              "read as the level each ends with: strobe 2"]),
            # Yosys gives `en` its first value at #5, after the others have theirs at #0: it
            # reads high from sample 0 on, with no rising edge invented at 5.
            (os.path.join(FIXTURES, "yosys_late_signal.vcd"), ["--set=Count pulses on=en"], 0,
             [], []),
            (os.path.join(FIXTURES, "yosys_late_signal.vcd"),
             ["--set=Count pulses on=en", "--set=Count on=Falling edge"], 0, [(0, 55, 0)], []),
        ]
        for capture, args, status, frames, messages in rows:
            with self.subTest(capture=os.path.basename(capture), args=args):
                got, out, err = run([capture, *args, "--frames", "-"])
                self.assertEqual(got, status, err)
                lines = err.splitlines()
                if status == 0:
                    self.assertTrue(lines[-1].startswith("Edgetally: "), lines[-1])
                    lines = lines[:-1]
                prefix = "analyzer-host: "
                self.assertEqual(lines, [prefix + m % capture for m in messages])
                if frames is not None:
                    rows_out = [tuple(int(f) if f.isdigit() else f for f in line.split("\t"))
                                for line in out.splitlines()[1:]]
                    self.assertEqual(rows_out, frames)


class Outputs(Case):
    """Frames, export, radix, trigger, progress."""

    def test_export_writes_time_and_count(self):
        capture = self.write("c.vcd", CLOCK_VCD)
        out, _ = self.assertSucceeds([capture, CLOCK, "--export", self.path("e.csv")])
        self.assertEqual(out, "", "standard output carries only what was asked for there")
        self.assertEqual(self.read("e.csv"),
                         "Time [s],Value\n0.000000,0\n0.000005,1\n0.000015,2\n")

    def test_trigger_and_radix_reach_frames_and_export(self):
        capture = self.write("c.vcd", CLOCK_VCD)
        out, _ = self.assertSucceeds([capture, CLOCK, "--trigger", "10", "--radix", "hex",
                                      "--export", self.path("e.csv"), "--frames", "-"])
        self.assertEqual(out, "start\tend\ttext\n0\t5\t0x00\n5\t15\t0x01\n15\t25\t0x02\n")
        self.assertEqual(self.read("e.csv"),
                         "Time [s],Value\n-0.000010,0x00\n-0.000005,0x01\n0.000005,0x02\n")

    def test_every_radix(self):
        capture = self.write("c.vcd", CLOCK_VCD)
        for radix, last in [("dec", "2"), ("hex", "0x02"), ("bin", "0b00000010"),
                            ("ascii", "0x02"), ("asciihex", "0x02")]:
            with self.subTest(radix=radix):
                out, _ = self.assertSucceeds([capture, CLOCK, "--radix", radix, "--frames", "-"])
                self.assertEqual(out.splitlines()[-1], "15\t25\t" + last)

    def test_measure_prints_one_line_where_standard_output_is_free(self):
        capture = self.write("c.vcd", CLOCK_VCD)
        # From the first rising edge to the last sample: in samples, and the same in time with
        # the trigger at 10; a window in time takes every sample it touches.
        line = ("5:31: 26 samples, 26 µs, 38.4615385 kHz; clk 3 rising 2 falling; 2 frames; "
                "count 1 at 5, 2 at 31, difference +1\n")
        for args in (["--measure", "5:"], ["--trigger", "10", "--measure", "-5us:1s"],
                     ["--measure", "5.5us:"]):
            with self.subTest(args=args):
                out, err = self.assertSucceeds([capture, CLOCK, *args])
                self.assertEqual(out, line)
                self.assertRegex(err, SUMMARY)
        # With the frames on standard output, the line goes before the summary on standard error.
        out, err = self.assertSucceeds([capture, CLOCK, "--frames", "-", "--measure", "0:10"])
        self.assertEqual(out, CLOCK_FRAMES)
        self.assertEqual(err.splitlines()[0], "0:10: 10 samples, 10 µs, 100 kHz; clk 1 rising 0 "
                         "falling; 2 frames; count 0 at 0, 1 at 10, difference +1")
        self.assertRegex(err.splitlines()[1], SUMMARY)

    def test_a_long_table_is_whole_and_in_order(self):
        # 300000 frames: many at once from a file, and through a pipe a few at a time as well as
        # many, which the program puts together apart from each other.
        pairs = 300000
        capture = self.write("long.bin", bytes([0, 1]) * pairs)
        args = ["--raw-channels", "1", "--sample-rate", "1000000", "--set", "Count pulses on=D0"]

        def table(text):
            lines = ["start\tend\ttext", "0\t1\t" + text(0)]
            lines += ["%d\t%d\t%s" % (2 * k - 1, 2 * k + 1, text(k)) for k in range(1, pairs)]
            return "\n".join(lines) + "\n"

        decimal = table(str)
        for name, source, stdin, radix, expected in [
                ("file to a file", capture, None, "dec", decimal),
                ("file to a file, hexadecimal", capture, None, "hex",
                 table(lambda k: "0x%02X" % k)),
                ("pipe to a file", "-", bytes([0, 1]) * pairs, "dec", decimal),
        ]:
            with self.subTest(name):
                self.assertSucceeds([source, *args, "--radix", radix, "--frames",
                                     self.path("f.tsv")], stdin=stdin)
                self.assertEqual(self.read("f.tsv"), expected)
        out, _ = self.assertSucceeds([capture, *args, "--frames", "-"])
        self.assertEqual(out, decimal)

    def test_frames_to_a_file_and_no_frames(self):
        capture = self.write("c.vcd", vcd(["#0", "0!", "#9"]))
        self.assertSucceeds([capture, CLOCK, "--frames", self.path("f.tsv"),
                             "--export", self.path("e.csv")])
        self.assertEqual(self.read("f.tsv"), "start\tend\ttext\n")
        self.assertEqual(self.read("e.csv"), "Time [s],Value\n")

    def test_documents_replace_their_file_and_keep_its_permissions(self):
        capture = self.write("c.vcd", CLOCK_VCD)
        export = "Time [s],Value\n0.000000,0\n0.000005,1\n0.000015,2\n"
        kept = self.write("kept.csv", "old\n")
        os.chmod(kept, 0o640)
        real = self.write("real.csv", "old\n")
        os.symlink(real, self.path("link.csv"))
        os.symlink("made.csv", self.path("dangling.csv"))  # relative: beside the link
        old_mask = os.umask(0o027)
        try:
            table = [
                # target, the file that gets the export, its permissions afterwards
                ("kept.csv", "kept.csv", 0o640),
                ("link.csv", "real.csv", 0o644),
                ("dangling.csv", "made.csv", 0o640),
                ("new.csv", "new.csv", 0o640),
            ]
            for target, written, mode in table:
                with self.subTest(target):
                    self.assertSucceeds([capture, CLOCK, "--export", self.path(target)])
                    self.assertEqual(self.read(written), export)
                    self.assertEqual(os.stat(self.path(written)).st_mode & 0o777, mode)
        finally:
            os.umask(old_mask)
        self.assertEqual(os.readlink(self.path("link.csv")), real)
        self.assertEqual(os.readlink(self.path("dangling.csv")), "made.csv")
        self.assertEqual(sorted(os.listdir(self.dir)), ["c.vcd", "dangling.csv", "kept.csv",
                                                        "link.csv", "made.csv", "new.csv",
                                                        "real.csv"])
        # Standard output: the document follows what was there, as a shell's >> expects.
        with open(self.path("appended"), "w") as out:
            out.write("before\n")
        with open(self.path("appended"), "a") as out:
            done = subprocess.run([PROGRAM, capture, CLOCK, "-q", "--export", "-"], stdout=out,
                                  stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("appended"), "before\n" + export)

    def test_a_dump_without_value_changes_is_an_empty_capture(self):
        capture = self.write("c.vcd", vcd([]))
        out, err = self.assertSucceeds([capture, CLOCK, "--frames", "-"])
        self.assertEqual(out, "start\tend\ttext\n")
        self.assertIn("0 samples analysed", err)

    def test_progress_only_when_asked_or_on_a_terminal(self):
        capture = self.write("c.vcd", CLOCK_VCD)
        _, err = self.assertSucceeds([capture, CLOCK, "--progress", "always", "--export",
                                      self.path("e.csv")])
        self.assertIn("analysing", err)
        # The bar is drawn at once for the first frame written (later ones within a tenth of a
        # second are not drawn): one of three.
        self.assertIn("\rexporting [##########....................]  33%  1/3 frames\r", err)
        for mode in (["--progress", "never"], ["--progress", "auto"], ["-q", "--progress",
                                                                       "always"]):
            with self.subTest(mode=mode):
                _, err = self.assertSucceeds([capture, CLOCK, *mode])
                self.assertNotIn("analysing", err)

    def test_help_and_version(self):
        # The whole text, layout included, byte for byte; after a change to the options, remake it
        # with: build/bin/analyzer-host --help > tests/app/help.txt
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "help.txt"),
                  newline="") as golden:
            expected = golden.read()
        for args in (["--help"], ["-h"]):
            with self.subTest(args):
                done = subprocess.run([PROGRAM, *args], capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertEqual(done.stdout.decode(), expected)
        out, _ = self.assertSucceeds(["--version"])
        self.assertRegex(out, r"^analyzer-host \d+\.\d+\.\d+\n$")

    def test_help_tells_the_inputs_an_example_and_the_settings(self):
        out, _ = self.assertSucceeds(["--help"])
        for kind in ("VCD", "gzip", "FST", "sigrok session (.sr)", "--raw-channels",
                     "--input-format", "--driver"):
            self.assertIn(kind, out)
        self.assertIn('The settings of Edgetally: "Count pulses on", "Reset", "Count on", '
                      '"Reset on", "Prescaler"', " ".join(out.split()))
        # The example is one whole run, and it runs as shown.
        example = re.search(r"\nExample: .*\n  (analyzer-host .*?)\n\n", out, re.S).group(1)
        args = shlex.split(example.replace("\\\n", " "))[1:]
        args = [os.path.join(EXAMPLES, "clock_reset.vcd") if a.endswith(".vcd") else a
                for a in args]
        args[args.index("--export") + 1] = self.path("clock_reset.csv")
        self.assertSucceeds(args)
        with open(os.path.join(EXAMPLES, "clock_reset.csv")) as golden:
            self.assertEqual(self.read("clock_reset.csv"), golden.read())
        # Without its module the help still comes, and says where the titles are.
        out, _ = self.assertSucceeds(["--help", "--module", self.path("missing.so")])
        self.assertIn("The settings' titles: see --list-settings (the module: ", out)

    def test_manual_page_has_the_options_of_help(self):
        help_text, _ = self.assertSucceeds(["--help"])
        page, _ = self.assertSucceeds(["--manual-page"])
        built = os.path.join(os.path.dirname(PROGRAM), os.pardir, "share", "man", "man1",
                             "analyzer-host.1")
        with open(built) as f:
            self.assertEqual(f.read(), page, "the built manual page is not the program's")
        in_help = re.findall(r"(?m)^  (?:-\w, )?(--[a-z-]+|CAPTURE)", help_text)
        in_page = [name.replace("\\-", "-") for name in
                   re.findall(r"(?m)^\\fB(?:\\-\w, )?((?:\\-)+(?:[a-z]|\\-)+|CAPTURE)", page)]
        self.assertGreater(len(in_help), 30)
        self.assertEqual(in_page, in_help)
        self.assertNotIn("--manual-page", help_text)
        self.assertRegex(page, r'^\.TH ANALYZER\\-HOST 1 ')
        if shutil.which("groff"):
            rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=page,
                                      capture_output=True, text=True)
            self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))


class Settings(Case):
    """The widgets as the host's dialog offers them, the settings string in and out."""

    LISTING = (
        "Count pulses on = {clock}    (channel: {channels})\n"
        "Reset = {reset}    (channel: {channels}, or none)\n"
        "Count on = {edge}    (list: Rising edge (0), Falling edge (1))\n"
        "Reset on = {level}    (list: Low (0), High (1))\n"
        "Prescaler = {prescaler}    (integer: from 1 to 2147483647)\n"
        "export option 0: Export as text/csv file (.txt text, .csv csv)\n")

    def test_list_settings_without_capture(self):
        # The settings of a raw capture need no capture either.
        for extra in ([], ["--raw-channels", "8", "--sample-rate", "1000000"]):
            with self.subTest(extra=extra):
                out, _ = self.assertSucceeds(["--list-settings", *extra])
                self.assertEqual(out, self.LISTING.format(
                    clock="none", reset="none", channels="a channel of the capture",
                    edge="Rising edge", level="Low", prescaler="1"))

    def test_list_settings_shows_set_values_and_the_capture_channels(self):
        capture = self.write("c.vcd", CLOCK_VCD)
        out, _ = self.assertSucceeds([capture, "--list-settings", "--set", " count PULSES on =1",
                                      "--set", "Reset=rst", "--set", "Count on=falling EDGE",
                                      "--set", "Reset on=1", "--set", "prescaler= 12"])
        self.assertEqual(out, self.LISTING.format(
            clock="rst", reset="rst", channels="clk, rst", edge="Falling edge", level="High",
            prescaler="12"))

    def test_settings_out_then_in_reproduce_the_run(self):
        capture = self.write("c.vcd", CLOCK_VCD)
        saved = self.path("s.txt")
        first, _ = self.assertSucceeds([capture, CLOCK, "--set", "Count on=Falling edge",
                                        "--settings-out", saved, "--frames", "-"])
        self.assertEqual(first, "start\tend\ttext\n0\t10\t0\n10\t20\t1\n")
        again, _ = self.assertSucceeds([capture, "--settings-in", saved, "--frames", "-"])
        self.assertEqual(again, first)
        # --set applies after the loaded string.
        out, _ = self.assertSucceeds([capture, "--settings-in", saved, "--set",
                                      "Count on=Rising edge", "--frames", "-"])
        self.assertEqual(out, CLOCK_FRAMES)
        out, _ = self.assertSucceeds(["--settings-in", saved, "--list-settings"])
        self.assertIn("Count on = Falling edge", out)

    def test_reset_prescaler_and_none(self):
        capture = self.write("c.vcd", vcd(["#0", "0!", '0"'] + [
            "#%d\n%s!" % (t, "1" if t % 2 else "0") for t in range(1, 14)] + ["#14"]))
        out, _ = self.assertSucceeds([capture, CLOCK, "--set", "Reset=rst", "--set",
                                      "Reset on=High", "--set", "Prescaler=3", "--frames", "-"])
        values = [line.split("\t")[2] for line in out.splitlines()[1:]]
        self.assertEqual(values, ["0", "0", "0", "1", "1", "1", "2"])
        out, _ = self.assertSucceeds([capture, CLOCK, "--set", "Reset=rst", "--set", "Reset=none",
                                      "--set", "Prescaler=3", "--frames", "-"])
        values = [line.split("\t")[2] for line in out.splitlines()[1:]]
        self.assertEqual(values, ["0", "1", "2", "3", "4", "5", "6"])


class Show(Case):
    """--show with a capture: every channel, the text that selects it and its transitions, then
    the rate and why; nothing analysed, nothing written but the listing."""

    HEAD = "# index\tname\tpath\ttail\ttransitions\n"

    def test_the_example(self):
        out, err = self.assertSucceeds([os.path.join(EXAMPLES, "clock_reset.vcd"), "--show"])
        self.assertEqual(out, self.HEAD + "0\tclk\tbench.clk\tclk\t80\n"
                                          "1\trst\tbench.rst\trst\t10\n"
                                          "# 401 samples at 1000000 Hz: given by the capture\n")
        self.assertEqual(err, "")

    def test_shared_names_get_paths_and_the_tails_that_select_them(self):
        """Each tail shown is what --set takes for that channel: a name in two scopes needs its
        path, one signal in two scopes (Verilator's TOP.clk and TOP.top.clk) is selected by the
        shorter tail, and a tail that is also an index needs more words."""
        capture = self.write("c.vcd", "\n".join([
            "$timescale 1 ns $end", "$scope module TOP $end", "$var wire 1 ! clk $end",
            "$var wire 1 # d $end", "$var wire 1 $ d $end",
            "$scope module top $end", "$var wire 1 ! clk $end", "$upscope $end",
            "$scope module u_div $end", "$var wire 1 % ck $end", "$var wire 1 & q $end",
            "$var wire 1 ( d $end", "$var wire 1 + 2 $end", "$upscope $end",
            "$scope module x $end", "$var wire 1 ) q $end", "$var wire 1 + 2 $end",
            "$upscope $end", "$upscope $end", "$var wire 1 * USB D- $end", "$enddefinitions $end",
            "#0", "0!", "0%", "0&", "0+", "x*", "#2", "1!", "1%", "1*", "1+", "#3", "0%", "#4",
            "0!", "1%", "#5"]))
        out, err = self.assertSucceeds([capture, "--show"])
        self.assertEqual(err, "analyzer-host: %s:27: warning: USB D- is 'x'; unknown and "
                              "high-impedance values read as low\n" % capture)
        rows = [
            # index, name, path, tail, transitions
            ("0", "TOP.clk", "TOP.clk", "clk", "2"),
            ("1", "TOP.d", "TOP.d", "TOP.d", "0"),
            ("2", "TOP.d#2", "TOP.d#2", "d#2", "0"),
            ("3", "TOP.top.clk", "TOP.top.clk", "top.clk", "2"),
            ("4", "ck", "TOP.u_div.ck", "ck", "3"),
            ("5", "TOP.u_div.q", "TOP.u_div.q", "u_div.q", "0"),
            ("6", "TOP.u_div.d", "TOP.u_div.d", "u_div.d", "0"),
            ("7", "TOP.u_div.2", "TOP.u_div.2", "u_div.2", "1"),
            ("8", "TOP.x.q", "TOP.x.q", "x.q", "0"),
            ("9", "TOP.x.2", "TOP.x.2", "x.2", "1"),
            ("10", "USB D-", "USB D-", "USB D-", "1"),
        ]
        self.assertEqual(out, self.HEAD + "".join("\t".join(row) + "\n" for row in rows) +
                         "# 6 samples at 1000000000 Hz: given by the capture\n")
        for index, name, _, tail, _ in rows:
            with self.subTest(tail=tail):
                out, _ = self.assertSucceeds([capture, "--set", "Count pulses on=" + tail,
                                              "--list-settings"])
                self.assertEqual(out.splitlines()[0].split("    ")[0], "Count pulses on = " + name)

    def test_every_input_and_why_its_rate(self):
        fine = vcd(["#0", "0!", "#400", "1!", "#800", "0!", "#1200"],
                   header_vars=["$var wire 1 ! clk $end"], timescale="1 ps")
        fine_rows = self.HEAD + "0\tclk\ttop.clk\tclk\t2\n"
        raw = bytes([0b00, 0b11, 0b10, 0b01])
        raw_rows = self.HEAD + "0\tD0\tD0\tD0\t3\n1\tD1\tD1\tD1\t2\n"
        table = [
            # what, arguments, standard input, the listing
            ("a file read where every timestamp is a sample", [self.write("f.vcd", fine)], None,
             fine_rows + "# 4 samples at 2500000000 Hz: the timescale 1 ps gives no whole 32-bit "
                         "rate in Hz; read at 2500000000 Hz, where every timestamp of the dump is "
                         "a sample\n"),
            ("a pipe at the finest rate that divides", ["-"], fine,
             fine_rows + "# 6 samples at 4000000000 Hz: the timescale 1 ps gives no "
             "whole 32-bit rate in Hz; read at 4000000000 Hz, the finest 32-bit rate that divides "
             "its own (times between samples go to the nearest)\n"),
            ("resampled", [self.write("r.vcd", fine), "--sample-rate", "2500000000"], None,
             fine_rows + "# 4 samples at 2500000000 Hz: given with --sample-rate\n"),
            ("a time unit given", ["-", "--time-unit", "1us"], fine,
             fine_rows + "# 1201 samples at 1000000 Hz: from the time unit given with "
                         "--time-unit\n"),
            ("raw from a file", [self.write("c.bin", raw), "--raw-channels", "2", "--sample-rate",
                                 "1000"], None, raw_rows + "# 4 samples at 1000 Hz: given with "
                                                           "--sample-rate\n"),
            ("raw from a pipe", ["-", "--raw-channels", "2", "--sample-rate", "1000"], raw,
             raw_rows + "# 4 samples at 1000 Hz: given with --sample-rate\n"),
        ]
        for what, args, stdin, listing in table:
            with self.subTest(what):
                out, err = self.assertSucceeds([*args, "--show"], stdin=stdin)
                self.assertEqual(out, listing)
                self.assertEqual(err, "", "the rate's note is in the listing")

    def test_thousands_of_channels_each_with_its_transitions(self):
        """4500 signals in 90 scopes of 50, every name in every scope: each is listed with its
        path, its tail and its own count; x on all and pulses of no width on some are one warning
        each, and the listing still exits 0; so are changes lost where the rate merges them."""
        scopes, per_scope = 90, 50
        codes = ["s%d" % i for i in range(scopes * per_scope)]
        head = ["$timescale 1 us $end", "$scope module tb $end"]
        for s in range(scopes):
            head.append("$scope module u%d $end" % s)
            head += ["$var wire 1 %s n%d $end" % (codes[s * per_scope + n], n)
                     for n in range(per_scope)]
            head.append("$upscope $end")
        head += ["$upscope $end", "$enddefinitions $end"]
        # Channel i toggles i % 7 times, once a step; three that stay low pulse at #100.
        body = ["#0"] + ["x" + code for code in codes]
        for step in range(1, 7):
            body.append("#%d" % step)
            body += ["%d%s" % (step % 2, code) for i, code in enumerate(codes) if i % 7 >= step]
        body += ["#100"] + ["1%s\n0%s" % (code, code) for code in codes[0:21:7]] + ["#101"]
        capture = self.write("wide.vcd", "\n".join(head + body) + "\n")
        out, err = self.assertSucceeds([capture, "--show"])
        lines = out.splitlines()
        self.assertEqual(lines[0], self.HEAD.rstrip("\n"))
        self.assertEqual(lines[-1], "# 102 samples at 1000000 Hz: given by the capture")
        expected = ["%d\ttb.u%d.n%d\ttb.u%d.n%d\tu%d.n%d\t%d" % (i, i // per_scope, i % per_scope,
                                                               i // per_scope, i % per_scope,
                                                               i // per_scope, i % per_scope,
                                                               i % 7) for i in range(len(codes))]
        self.assertEqual(lines[1:-1], expected)
        self.assertEqual(err.splitlines(), [
            "analyzer-host: %s: warning: 4500 channels have unknown or high-impedance values, "
            "which read as low: tb.u0.n0, tb.u0.n1, tb.u0.n2, tb.u0.n3, tb.u0.n4 and 4495 more"
            % capture,
            "analyzer-host: %s: warning: zero-width pulses (changes of one channel at one time of "
            "the dump) read as the level each ends with: tb.u0.n0 1, tb.u0.n7 1, tb.u0.n14 1"
            % capture])
        lossy = self.write("lossy.vcd", vcd(["#0", "0!", '0"', "#1000", "1!", "#1400", "0!",
                                             "#3000"]))
        _, err = self.assertSucceeds([lossy, "--show", "--sample-rate", "1000"])
        self.assertEqual(err.splitlines(), [
            "analyzer-host: %s: warning: changes lost at 1000 Hz on 1 channel, two or more on "
            "one sample, so the transitions counted are fewer than the dump's changes: clk (2); "
            "a finer --sample-rate keeps them apart" % lossy])
        # Piped into a reader that stops early, the listing ends quietly.
        done = subprocess.run("%s %s --show | head -1" % (PROGRAM, capture), shell=True,
                              capture_output=True, timeout=60)
        self.assertEqual(done.stdout.decode(), self.HEAD)


class Errors(Case):
    """Every class of failure: its exit status and its one line on standard error."""

    def test_error_table(self):
        good = self.write("good.vcd", CLOCK_VCD)
        back = self.write("back.vcd", vcd(["#0", "1!", "#100", "0!", "#90"]))
        unknown_id = self.write("id.vcd", vcd(["#0", "1?"]))
        lossy = self.write("lossy.vcd", vcd(["#0", "0!", '0"', "#1000", "1!", "#1400", "0!",
                                             "#1600", "1!", '1"', "#1700", '0"', "#3000"]))
        garbage = self.write("garbage.vcd", b"\x7fELF\x02\x01\x01\x00binary")
        cut = self.write("cut.bin", bytes([1, 0, 1]))
        foreign = self.write("foreign.txt", "not our settings")
        clock_only = self.write("clock.vcd", vcd(["#0", "0!", "#5"],
                                                 header_vars=["$var wire 1 ! clk $end"]))
        other_channel = self.write("other.txt", "")
        status, _, err = run([good, CLOCK, "--set", "Reset=rst", "--settings-out", other_channel])
        self.assertEqual(status, 0, err)
        host_library = os.path.join(os.path.dirname(PROGRAM), os.path.basename(
            [f for f in os.listdir(os.path.dirname(PROGRAM)) if f.startswith("libAnalyzer.")][0]))
        missing_dir = os.path.join(self.dir, "missing", "x.csv")

        table = [
            # Usage: exit 2.
            (["--bogus"], 2, "analyzer-host: unknown option '--bogus' (see --help)"),
            ([good, "--frames"], 2, "analyzer-host: --frames needs a value"),
            ([], 2, "analyzer-host: no capture given: name a VCD file, - for standard input, or "
                    "use --simulate (see --help)"),
            ([good, good], 2, "analyzer-host: more than one capture given ('%s' and '%s')"
             % (good, good)),
            ([good, "--radix", "oct"], 2, "analyzer-host: --radix takes dec, hex, bin, ascii or "
                                          "asciihex, not 'oct'"),
            ([good, "--progress", "maybe"], 2, "analyzer-host: --progress takes auto, always or "
                                               "never, not 'maybe'"),
            ([good, "--trigger", "-1"], 2, "analyzer-host: --trigger takes a sample from 0 to "
                                           "18446744073709551615, not '-1'"),
            ([good, "--sample-rate", "4294967296"], 2, "analyzer-host: --sample-rate takes a rate "
             "in Hz from 1 to 4294967295, not '4294967296'"),
            (["--raw-channels", "0", "--sample-rate", "5", good], 2,
             "analyzer-host: --raw-channels takes a channel count from 1 to 64, not '0'"),
            (["--raw-channels", "8", good], 2, "analyzer-host: --raw-channels needs --sample-rate: "
                                               "raw captures do not tell their rate"),
            (["--simulate", "10", good], 2, "analyzer-host: --simulate makes its own capture; do "
                                            "not give one ('%s')" % good),
            (["--show"], 2, "analyzer-host: --show lists the channels of a capture or a device; "
                            "give CAPTURE or --driver"),
            ([good, "--show", "--simulate", "5"], 2, "analyzer-host: --show lists the channels of "
             "a capture or a device and does not go with --simulate"),
            ([good, "--show", CLOCK], 2, "analyzer-host: --show lists the channels and runs no "
                                         "analysis; it does not go with --set"),
            ([good, "--show", "--export", "-"], 2, "analyzer-host: --show lists the channels "
             "and runs no analysis; it does not go with --export"),
            ([good, "--show", "--list-settings"], 2, "analyzer-host: --show lists the channels and "
             "runs no analysis; it does not go with --list-settings"),
            (["--scan", "--show"], 2, "analyzer-host: give --scan or --show, not both"),
            ([good, "--scan"], 2, "analyzer-host: --scan lists devices and reads no capture"),
            ([good, "--show", "--settings-out", self.path("s.txt"), "--frames", "-"], 2,
             "analyzer-host: --show lists the channels and runs no analysis; it does not go with "
             "--settings-out"),
            ([good, CLOCK, "--view-port", "8080"], 2, "analyzer-host: --view-port picks the port "
             "--view listens on; give --view too"),
            ([good, CLOCK, "--window", "1:2", "--measure", "1:2"], 2, "analyzer-host: --window "
             "picks the part of the capture --svg draws; give --svg too"),
            (["--raw-channels", "8", "--sample-rate", "5"], 2,
             "analyzer-host: --raw-channels needs a capture to read"),
            (["--raw-channels", "8", "--simulate", "5"], 2, "analyzer-host: --raw-channels reads a "
             "capture and does not go with --simulate"),
            ([good, "--input-format", "csv", "--simulate", "5"], 2, "analyzer-host: "
             "--input-format goes with neither --raw-channels nor --simulate"),
            ([good, CLOCK, "--view", "--view-port", "0"], 2, "analyzer-host: --view-port takes a "
             "port from 1 to 65535, not '0'"),
            ([good, CLOCK, "--view", "--view-port", "65536"], 2, "analyzer-host: --view-port takes "
             "a port from 1 to 65535, not '65536'"),
            ([good, "--set", "Prescaler"], 2,
             "analyzer-host: --set takes \"TITLE=VALUE\", not 'Prescaler'"),
            ([good, "--set", "Colour=red"], 2, "analyzer-host: --set \"Colour=red\": no setting "
                                               "titled 'Colour' (see --list-settings)"),
            ([good, "--set", "Count on=Up"], 2, "analyzer-host: --set \"Count on=Up\": 'Count on' "
             "has no entry 'Up' (choose Rising edge (0), Falling edge (1))"),
            ([good, "--set", "Count on=2"], 2, "analyzer-host: --set \"Count on=2\": 'Count on' "
             "has no entry '2' (choose Rising edge (0), Falling edge (1))"),
            ([good, "--set", "Prescaler=0"], 2, "analyzer-host: --set \"Prescaler=0\": 'Prescaler' "
             "takes a whole number from 1 to 2147483647, not '0'"),
            ([good, "--set", "Prescaler=1.5"], 2, "analyzer-host: --set \"Prescaler=1.5\": "
             "'Prescaler' takes a whole number from 1 to 2147483647, not '1.5'"),
            ([good, "--set", "Count pulses on=data"], 2, "analyzer-host: --set \"Count pulses "
             "on=data\": no channel 'data' in %s (channels: clk, rst)" % good),
            ([good, "--set", "Count pulses on=2"], 2, "analyzer-host: --set \"Count pulses on=2\": "
             "no channel '2' in %s (channels: clk, rst)" % good),
            ([good, "--set", "Count pulses on=none"], 2, "analyzer-host: --set \"Count pulses "
             "on=none\": 'Count pulses on' needs a channel"),
            # Refused settings: exit 2.
            # The clock never chosen: the analyzer's text, then how to choose it.
            ([good], 2, "analyzer-host: settings refused: Clock and Reset can't be assigned to the "
                        "same input. `Count pulses on` is not set: choose its channel with --set "
                        "\"Count pulses on=NAME\" (--show lists the channels)"),
            (["--simulate", "10"], 2, "analyzer-host: settings refused: Clock and Reset can't be "
             "assigned to the same input. `Count pulses on` is not set: choose its channel with "
             "--set \"Count pulses on=NAME\" (--list-settings lists the channels)"),
            ([good, CLOCK, "--set", "Reset=clk"], 2, "analyzer-host: settings refused: Clock and "
             "Reset can't be assigned to the same input. (see --list-settings and --set)"),
            ([good, "--settings-in", foreign, CLOCK], 2,
             "analyzer-host: %s: the analyzer refused this settings string "
             "(OrvaneEdgetallyAnalyzer: Provided with a settings string that doesn't belong to us;)"
             % foreign),
            ([clock_only, "--settings-in", other_channel], 2,
             "analyzer-host: the Reset channel is device 1 channel 1, which %s does not have"
             % clock_only),
            # Unreadable or malformed captures: exit 1, naming the file and the line.
            ([self.path("absent.vcd"), CLOCK], 1,
             "analyzer-host: %s: No such file or directory" % self.path("absent.vcd")),
            ([self.dir, CLOCK], 1, "analyzer-host: %s: Is a directory" % self.dir),
            ([back, CLOCK], 1, "analyzer-host: %s:11: timestamp goes backwards (#90 after #100)"
             % back),
            ([back, "--show"], 1, "analyzer-host: %s:11: timestamp goes backwards (#90 after "
                                  "#100)" % back),
            ([unknown_id, CLOCK], 1, "analyzer-host: %s:8: unknown identifier code '?'"
             % unknown_id),
            # Lost changes on a channel the analyzer uses: its counts would be wrong.
            ([lossy, CLOCK, "--sample-rate", "1000", "--export", self.path("lossy.csv"), "-q"], 1,
             "analyzer-host: %s: clk lost 2 changes at 1000 Hz (two or more changes of one channel "
             "on one sample), so the counts would be wrong and nothing is exported; a finer "
             "--sample-rate keeps them apart" % lossy),
            ([lossy, CLOCK, "--set", "Reset=rst", "--sample-rate", "1000", "-q"], 1,
             "analyzer-host: %s: clk lost 2 and rst lost 2 changes at 1000 Hz (two or more changes "
             "of one channel on one sample), so the counts would be wrong and nothing is exported; "
             "a finer --sample-rate keeps them apart" % lossy),
            ([good, CLOCK, "--time-unit", "5 parsecs"], 2, "analyzer-host: --time-unit takes a "
             "duration such as 10ns or 1us, not '5 parsecs': unknown unit 'parsecs' (s, ms, us, "
             "ns, ps or fs)"),
            ([good, CLOCK, "--time-unit", "0ns"], 2, "analyzer-host: --time-unit takes a duration "
             "such as 10ns or 1us, not '0ns': the number must be positive"),
            (["--raw-channels", "8", "--sample-rate", "5", good, "--time-unit", "1ns"], 2,
             "analyzer-host: --time-unit reads the times of a VCD capture and does not go with "
             "--raw-channels"),
            ([garbage, CLOCK], 1, "analyzer-host: %s:1: unexpected '\\x7fELF\\x02\\x01\\x01\\x00binary' in the "
             "header of the value change dump" % garbage),
            (["--raw-channels", "9", "--sample-rate", "5", cut, "--set", "Count pulses on=D0"], 1,
             "analyzer-host: %s: the input ends inside a sample (1 byte left over; each sample "
             "is 2 bytes)" % cut),
            # Unwritable output: exit 1.
            ([good, CLOCK, "--frames", missing_dir], 1,
             "analyzer-host: %s: No such file or directory" % missing_dir),
            ([good, CLOCK, "--export", missing_dir], 1,
             "analyzer-host: %s: No such file or directory" % missing_dir),
            ([good, CLOCK, "--export", self.dir], 1, "analyzer-host: %s: Is a directory"
             % self.dir),
            ([good, CLOCK, "--settings-out", missing_dir], 1,
             "analyzer-host: %s: No such file or directory" % missing_dir),
            ([good, CLOCK, "--frames", "/dev/full"], 1,
             "analyzer-host: /dev/full: No space left on device"),
            ([good, CLOCK, "--settings-out", "/dev/full"], 1,
             "analyzer-host: /dev/full: No space left on device"),
            ([good, CLOCK, "--export", "/dev/full"], 1,
             "analyzer-host: /dev/full: the analyzer could not write its export: No space left on "
             "device"),
            ([good, CLOCK, "--settings-in", self.path("absent.txt")], 1,
             "analyzer-host: %s: No such file or directory" % self.path("absent.txt")),
            # Modules: exit 1, naming the path and the reason.
            ([good, CLOCK, "--module", self.path("absent.so")], 1, None),
            ([good, CLOCK, "--module", good], 1, None),
            ([good, CLOCK, "--module", host_library], 1, None),
        ]
        for args, status, message in table:
            with self.subTest(args=args):
                got_status, out, err = run(args)
                self.assertEqual(got_status, status, err)
                self.assertEqual(out, "")
                if message is not None:
                    self.assertEqual(err.rstrip("\n"), message)
                else:
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertTrue(err.startswith("analyzer-host: "), err)
                    self.assertIn(args[-1], err)
        self.assertFalse(os.path.exists(self.path("lossy.csv")), "no export of wrong counts")

    def test_module_errors_name_their_reason(self):
        good = self.write("good.vcd", CLOCK_VCD)
        _, _, err = run([good, CLOCK, "--module", good])
        self.assertIn(good, err)
        host_dir = os.path.dirname(PROGRAM)
        host_library = [f for f in os.listdir(host_dir) if f.startswith("libAnalyzer.")][0]
        _, _, err = run([good, CLOCK, "--module", os.path.join(host_dir, host_library)])
        self.assertIn("CreateAnalyzer", err)

    def test_the_working_folder_is_no_place_for_libraries(self):
        # A folder that holds libraries of its own, or files named as they are, is where a user
        # may well run the program; they are not loaded.
        good = self.write("good.vcd", CLOCK_VCD)
        for name in ("libz.so.1", "libstdc++.so.6", "libAnalyzer.so", "libEdgetallyAnalyzer.so"):
            self.write(name, "not a library\n")
        out, _ = self.assertSucceeds([good, CLOCK, "--frames", "-"], cwd=self.dir)
        self.assertEqual(out, CLOCK_FRAMES)

    def test_a_run_without_the_viewer_loads_no_web_server(self):
        # libmicrohttpd and the TLS stack under it are loaded only by --view (whose own tests
        # serve the page): the loader names every file it opens.
        good = self.write("good.vcd", CLOCK_VCD)
        for args in (["--version"], [good, CLOCK, "--frames", "-"]):
            with self.subTest(args[0]):
                _, err = self.assertSucceeds(args, env={**os.environ, "LD_DEBUG": "files"})
                opened = re.findall(r"file=(\S+)", err)
                self.assertIn("libAnalyzer.so", opened)
                self.assertFalse([name for name in opened
                                  if name.startswith(("libmicrohttpd", "libgnutls"))], opened)

    def test_installed_layout_finds_the_module_in_lib(self):
        bin_dir = os.path.join(self.dir, "prefix", "bin")
        lib_dir = os.path.join(self.dir, "prefix", "lib")
        os.makedirs(bin_dir)
        os.makedirs(lib_dir)
        build_bin = os.path.dirname(PROGRAM)
        shutil.copy(PROGRAM, bin_dir)
        for name in os.listdir(build_bin):
            if name.startswith(("libAnalyzer.", "libEdgetallyAnalyzer.")):
                shutil.copy(os.path.join(build_bin, name), lib_dir)
        # Found by the program's own search path, as where it is installed: no LD_LIBRARY_PATH.
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        done = subprocess.run([os.path.join(bin_dir, os.path.basename(PROGRAM)), "--list-settings"],
                              capture_output=True, env=env, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"Count pulses on = none", done.stdout)
        os.remove(os.path.join(lib_dir, [n for n in os.listdir(lib_dir)
                                         if n.startswith("libEdgetallyAnalyzer.")][0]))
        done = subprocess.run([os.path.join(bin_dir, os.path.basename(PROGRAM)), "--list-settings"],
                              capture_output=True, env=env, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"analyzer-host: cannot find the Edgetally module", done.stderr)


def gzipped(data):
    return gzip.compress(data, mtime=0)


def fst_of(vcd_path, fst_path):
    """The dump converted by GTKWave's vcd2fst."""
    subprocess.run(["vcd2fst", vcd_path, fst_path], check=True, capture_output=True, timeout=60)
    with open(fst_path, "rb") as f:
        return f.read()


FAKE_FST2VCD = """#!/bin/sh
# Stands in for fst2vcd: tells its pid, writes the start of a dump, then %s
echo $$ > "%s"
printf '$timescale 1 us $end\n$var wire 1 ! clk $end\n$enddefinitions $end\n#0\n0!\n#5\n1!\n#10\n0!\n#15\n1!\n#16\n'
%s
"""


class Compressed(Case):
    """A dump compressed with gzip, or written as FST, reads as the dump itself, from a file or a
    pipe; damage is one clear line; fst2vcd ends with the program."""

    ARGS = ["--set=Count pulses on=clk", "--set=Reset=rst", "--set=Reset on=High", "--frames", "-"]

    def example(self):
        with open(os.path.join(EXAMPLES, "clock_reset.vcd"), "rb") as f:
            return f.read()

    def test_every_encoding_gives_the_frames_of_the_plain_dump(self):
        plain = self.example()
        expected, _ = self.assertSucceeds([os.path.join(EXAMPLES, "clock_reset.vcd"), *self.ARGS])
        expected_listing, _ = self.assertSucceeds([os.path.join(EXAMPLES, "clock_reset.vcd"),
                                                   "--show"])
        half = plain.index(b"#200\n")
        fst = fst_of(os.path.join(EXAMPLES, "clock_reset.vcd"), self.path("example.fst"))
        cases = [
            ("gzip", gzipped(plain)),
            ("two gzip members", gzipped(plain[:half]) + gzipped(plain[half:])),
            ("an empty member first", gzipped(b"") + gzipped(plain)),
            ("gzip of gzip", gzipped(gzipped(plain))),
            ("FST from vcd2fst", fst),
            ("gzip of FST", gzipped(fst)),
        ]
        for name, data in cases:
            for how in ("file", "pipe"):
                with self.subTest(name, how=how):
                    if how == "file":
                        out, err = self.assertSucceeds([self.write("c", data), *self.ARGS])
                    else:
                        out, err = self.assertSucceeds(["-", *self.ARGS], stdin=data)
                    self.assertEqual(out, expected)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    listing, err = self.assertSucceeds(
                        [self.write("c", data) if how == "file" else "-", "--show"],
                        stdin=data if how == "pipe" else None)
                    self.assertEqual(listing, expected_listing)
                    self.assertEqual(err, "")

    def test_magic_bytes_split_across_pipe_writes(self):
        """The content is told apart even when its first bytes arrive one at a time."""
        data = gzipped(self.example())
        expected, _ = self.assertSucceeds([os.path.join(EXAMPLES, "clock_reset.vcd"), *self.ARGS])
        proc = subprocess.Popen([PROGRAM, "-", *self.ARGS], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            for byte in data[:3]:
                proc.stdin.write(bytes([byte]))
                proc.stdin.flush()
                time.sleep(0.15)
            proc.stdin.write(data[3:])
            proc.stdin.close()
            out = proc.stdout.read()
            self.assertEqual(proc.wait(timeout=30), 0, proc.stderr.read())
        finally:
            proc.kill()
            proc.wait()
            proc.stdout.close()
            proc.stderr.close()
        self.assertEqual(out.decode(), expected)

    def fake_fst2vcd(self, then, folder="bin"):
        """A directory holding a stand-in fst2vcd, and the file it writes its pid to."""
        bin_dir = os.path.join(self.dir, folder)
        os.makedirs(bin_dir, exist_ok=True)
        pid_file = self.path("fst2vcd.pid")
        script = os.path.join(bin_dir, "fst2vcd")
        with open(script, "w") as out:
            out.write(FAKE_FST2VCD % (then, pid_file, then))
        os.chmod(script, 0o755)
        return bin_dir, pid_file

    def test_damage_and_failures_are_one_clear_line(self):
        plain = self.example()
        packed = gzipped(plain)
        fst = fst_of(os.path.join(EXAMPLES, "clock_reset.vcd"), self.path("example.fst"))
        damaged = bytearray(packed)
        damaged[len(damaged) // 2] ^= 0xff
        no_tools = os.path.join(self.dir, "empty")
        os.makedirs(no_tools)
        crashing, _ = self.fake_fst2vcd("kill -SEGV $$", "crashing")
        failing, _ = self.fake_fst2vcd("echo 'no good: /proc/self/fd/3' >&2; exit 3", "failing")
        cases = [
            ("truncated gzip", packed[:len(packed) // 2], None,
             "c: the compressed data ends early (a truncated .gz file?)"),
            ("damaged gzip", bytes(damaged), None, "c: damaged gzip data ("),
            ("garbage after the gzip data", packed + b"garbage", None,
             "c: data after the end of the compressed stream that is not gzip"),
            ("truncated FST", fst[:200], None,
             "c: fst2vcd could not convert this FST dump (exit status 255): Could not open 'c', "
             "exiting."),
            ("fst2vcd not installed", fst, no_tools,
             "c: an FST dump, which is read through GTKWave's fst2vcd; it is not installed "
             "(Debian package gtkwave)"),
            ("fst2vcd crashes", fst, crashing,
             "c: fst2vcd could not convert this FST dump (killed by signal 11 (Segmentation "
             "fault))"),
            ("fst2vcd fails", fst, failing,
             "c: fst2vcd could not convert this FST dump (exit status 3): no good: c"),
        ]
        for name, data, path, message in cases:
            with self.subTest(name):
                env = dict(os.environ, PATH=path) if path else None
                self.write("c", data)
                status, out, err = run(["c", CLOCK], cwd=self.dir, env=env)
                self.assertEqual(status, 1, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("analyzer-host: " + message), err)

    def test_fst2vcd_ends_with_the_program(self):
        """Ctrl-C, or settings refused while fst2vcd still writes: it is killed, not left behind."""
        fst = fst_of(os.path.join(EXAMPLES, "clock_reset.vcd"), self.path("example.fst"))
        bin_dir, pid_file = self.fake_fst2vcd("exec sleep 60")
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        cases = [("Ctrl-C", [CLOCK, "--frames", "-"], 130),
                 ("settings refused", ["--set=Count pulses on=clk", "--set=Reset=clk"], 2)]
        for name, args, expected_status in cases:
            with self.subTest(name):
                if os.path.exists(pid_file):
                    os.unlink(pid_file)
                proc = subprocess.Popen([PROGRAM, self.write("c.fst", fst), *args], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    if expected_status == 130:
                        seen = read_until(proc.stdout, b"5\t15\t1\n", timeout=30)
                        self.assertTrue(seen.endswith(b"5\t15\t1\n"), seen)
                        proc.send_signal(signal.SIGINT)
                    status = proc.wait(timeout=30)
                    err = proc.stderr.read()
                finally:
                    proc.kill()
                    proc.wait()
                    proc.stdout.close()
                    proc.stderr.close()
                self.assertEqual(status, expected_status, err)
                with open(pid_file) as f:
                    pid = int(f.read())
                with self.assertRaises(ProcessLookupError, msg="fst2vcd still runs"):
                    os.kill(pid, 0)


def read_until(stream, marker, timeout):
    """Reads from a pipe until `marker` ends what was read, or the timeout passes."""
    selector = selectors.DefaultSelector()
    selector.register(stream, selectors.EVENT_READ)
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(marker) and time.monotonic() < deadline:
        if selector.select(timeout=max(0.0, deadline - time.monotonic())):
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                break
            data += chunk
    selector.close()
    return data


def bytes_written(proc):
    """What `proc`'s finished write calls have written so far; None once it has ended."""
    try:
        with open("/proc/%d/io" % proc.pid) as io:
            return int(re.search(r"^wchar: (\d+)$", io.read(), re.M).group(1))
    except OSError:
        return None


def wait_blocked_on_full_pipe(proc, timeout=60):
    """Waits until `proc` sleeps in a write to its full standard output; returns the bytes the
    pipe holds then."""
    deadline = time.monotonic() + timeout
    level = array.array("i", [0])
    before = None
    while time.monotonic() < deadline:
        with open("/proc/%d/wchan" % proc.pid) as wchan:
            blocked = "pipe_write" in wchan.read()
        fcntl.ioctl(proc.stdout.fileno(), termios.FIONREAD, level)
        # Twice the same, a while apart: not a writer just woken by a read.
        if blocked and before == level[0]:
            return level[0]
        before = level[0] if blocked else None
        time.sleep(0.05)
    raise AssertionError("analyzer-host never blocked on its standard output")


class Interrupts(Case):
    """Ctrl-C: exit 130, leaving whole lines behind."""

    def test_sigint_during_a_long_export_leaves_the_old_file(self):
        # 4 million samples with a rising edge every second one: 2 million frames to export.
        capture = self.write("long.bin", bytes([0, 1]) * 2000000)
        export = self.write("long.csv", "an export of an earlier run\n")
        proc = subprocess.Popen([PROGRAM, capture, "--raw-channels", "1", "--sample-rate",
                                 "1000000", "--set", "Count pulses on=D0", "--export", export,
                                 "--progress", "always"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            seen = read_until(proc.stderr, b"frames", timeout=120)
            self.assertIn(b"exporting", seen)
            proc.send_signal(signal.SIGINT)
            status = proc.wait(timeout=60)
            err = seen + proc.stderr.read()
        finally:
            proc.kill()
            proc.wait()
            proc.stdout.close()
            proc.stderr.close()
        self.assertEqual(status, 130, err)
        self.assertTrue(err.rstrip().endswith(b"analyzer-host: interrupted"), err[-200:])
        self.assertEqual(self.read("long.csv"), "an export of an earlier run\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["long.bin", "long.csv"])

    def test_sigint_while_frames_wait_on_a_full_pipe_ends_the_line(self):
        # 100000 frames, far more than a pipe holds. Nobody reads, so a write of the table blocks;
        # the pipe is drained a page at a time until it is full in the middle of a line, and
        # Ctrl-C comes there: the program writes the rest of that line, and no more.
        capture = self.write("long.bin", bytes([0, 1]) * 200000)
        lines = ["start\tend\ttext", "0\t1\t0"] + ["%d\t%d\t%d" % (2 * k - 1, 2 * k + 1, k)
                                                 for k in range(1, 100000)]
        table = ("\n".join(lines) + "\n").encode()
        proc = subprocess.Popen([PROGRAM, capture, "--raw-channels", "1", "--sample-rate",
                                 "1000000", "--set", "Count pulses on=D0", "--frames", "-"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out = b""
            for _ in range(20):
                level = wait_blocked_on_full_pipe(proc)
                if table[len(out) + level - 1:len(out) + level] != b"\n":
                    break
                out += os.read(proc.stdout.fileno(), 4096)
            else:
                self.fail("the pipe never filled up in the middle of a line")
            # Read on only once the interrupted write has returned, or the pipe would take more.
            written = bytes_written(proc)
            proc.send_signal(signal.SIGINT)
            deadline = time.monotonic() + 60
            while (proc.poll() is None and bytes_written(proc) == written
                   and time.monotonic() < deadline):
                time.sleep(0.01)
            rest, err = proc.communicate(timeout=60)
            out += rest
        finally:
            proc.kill()
            proc.wait()
        self.assertEqual(proc.returncode, 130, err)
        self.assertEqual(err, b"analyzer-host: interrupted\n")
        self.assertTrue(out.endswith(b"\n"), out[-40:])
        self.assertLess(len(out), len(table))
        self.assertEqual(out, table[:len(out)])

    def test_sigint_while_a_pipe_stalls(self):
        proc = subprocess.Popen([PROGRAM, "-", CLOCK, "--frames", "-"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            proc.stdin.write(vcd(["#0", "0!", "#5", "1!", "#10", "0!", "#15", "1!", "#16"]).encode())
            proc.stdin.flush()
            seen = read_until(proc.stdout, b"5\t15\t1\n", timeout=30)
            self.assertTrue(seen.endswith(b"5\t15\t1\n"), seen)
            proc.send_signal(signal.SIGINT)
            status = proc.wait(timeout=30)
            err = proc.stderr.read()
        finally:
            proc.kill()
            proc.wait()
            proc.stdin.close()
            proc.stdout.close()
            proc.stderr.close()
        self.assertEqual(status, 130, err)
        self.assertEqual(err, b"analyzer-host: interrupted\n")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    EXAMPLES = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
