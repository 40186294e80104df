#!/usr/bin/env python3
"""What analyzer-host does with bad input: every malformed capture and every bad option ends in
one clear line on standard error and its exit status, never a crash, a hang or a success, and
with the process's peak memory bounded whatever the input's size.

Usage: test_bad_input.py PROGRAM EXAMPLES_DIR PEAK_MIB [unittest arguments]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = ""
EXAMPLES = ""
CLOCK = "--set=Count pulses on=clk"
MiB = 1024 * 1024
# Peak resident memory allowed for any of these runs: the program, its libraries and its buffers,
# nowhere near the size of the bigger inputs (more under a sanitizer, whose shadow memory counts).
PEAK_LIMIT = 64 * MiB


def run_measured(args, stdin_path=None):
    """Runs the program and returns (status, stdout, stderr, peak resident bytes)."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    out_file = tempfile.TemporaryFile()
    err_file = tempfile.TemporaryFile()
    try:
        child = subprocess.Popen([PROGRAM, *args], stdin=stdin, stdout=out_file, stderr=err_file)
        try:
            _, raw_status, usage = os.wait4(child.pid, 0)
        except BaseException:
            child.kill()
            raise
        child.returncode = os.waitstatus_to_exitcode(raw_status)
        out_file.seek(0)
        err_file.seek(0)
        return (child.returncode, out_file.read().decode(errors="replace"),
                err_file.read().decode(errors="replace"), usage.ru_maxrss * 1024)
    finally:
        if stdin_path:
            stdin.close()
        out_file.close()
        err_file.close()


HEADER = ("$timescale 1 us $end\n$scope module top $end\n$var wire 1 ! clk $end\n"
          "$var wire 1 \" rst $end\n$upscope $end\n$enddefinitions $end\n")


class BadInput(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="analyzer-host-bad-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as out:
            out.write(content if isinstance(content, bytes) else content.encode())
        return path

    def write_big(self, name, piece, times, head=b"", tail=b""):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as out:
            out.write(head)
            for _ in range(times):
                out.write(piece)
            out.write(tail)
        return path

    def check(self, args, status, message, stdin_path=None):
        got, out, err, peak = run_measured(args, stdin_path)
        self.assertEqual(got, status, err)
        lines = err.splitlines()
        self.assertTrue(lines and all(line.startswith("analyzer-host: ") for line in lines), err)
        self.assertIn(message, lines[-1])
        self.assertNotIn("internal error", err)
        self.assertLess(peak, PEAK_LIMIT, "peak memory %d MiB" % (peak // MiB))
        return err

    def test_malformed_captures(self):
        huge_line = self.write_big("huge-line.vcd", b"x" * MiB, 100)
        huge_body_line = self.write_big("huge-body.vcd", b"1!" * (MiB // 2), 100,
                                        head=HEADER.encode() + b"#0\n")
        many_words = self.write_big("many-words.vcd", b"word " * 1000 + b"\n", 20000,
                                    head=b"$timescale 1 us $end\n$comment\n")
        table = [
            ("empty file", self.write("empty.vcd", ""), "empty input"),
            ("garbage bytes", self.write("garbage.vcd", bytes(range(256)) * 64), "unexpected"),
            ("100 MB garbage line", huge_line, "longer than 1 MiB"),
            ("100 MB body line", huge_body_line, "longer than 1 MiB"),
            ("unterminated comment of 20000 lines", many_words, "missing $enddefinitions"),
            ("huge timestamp", self.write("t.vcd", HEADER + "#0\n#99999999999999999999999\n"),
             "timestamp #99999999999999999999999 is too large"),
            ("largest timestamp", self.write("m.vcd", HEADER + "#18446744073709551615\n"),
             "is too large"),
            ("huge vector size", self.write("v.vcd", HEADER.replace(
                "$enddefinitions", "$var wire 99999999999999999999 # bus $end\n$enddefinitions")),
             "bad size '99999999999999999999' in $var"),
            ("backward time", self.write("b.vcd", HEADER + "#5\n1!\n#3\n"),
             "timestamp goes backwards (#3 after #5)"),
            ("unknown identifier", self.write("u.vcd", HEADER + "#0\n1?\n"),
             "unknown identifier code '?'"),
            ("no $enddefinitions", self.write("n.vcd", "$timescale 1 us $end\n$var wire 1 ! clk "
                                              "$end\n"), "missing $enddefinitions"),
            ("cut inside the last timestamp", self.write("c.vcd", HEADER + "#0\n1!\n#1234\n0!\n#12"),
             "the capture ends inside a timestamp ('#12' after #1234)"),
            ("unterminated section", self.write("s.vcd", "$timescale 1 us"), "has no $end"),
            ("timescale without unit", self.write("ts.vcd", HEADER.replace("1 us", "1")),
             "bad $timescale '1': no unit"),
        ]
        for name, path, message in table:
            with self.subTest(name):
                err = self.check([path, CLOCK], 1, message)
                self.assertIn(path, err)

    def test_truncated_anywhere(self):
        # Cut the example at every offset: each cut is either still a dump (a shorter capture)
        # or one clear error; never a crash or a success claimed for an unusable capture.
        with open(os.path.join(EXAMPLES, "clock_reset.vcd"), "rb") as f:
            whole = f.read()
        cuts = sorted(set(list(range(0, 400, 7)) + list(range(0, len(whole), len(whole) // 60))))
        for cut in cuts:
            with self.subTest(cut=cut):
                path = self.write("cut.vcd", whole[:cut])
                status, _, err, peak = run_measured([path, CLOCK, "-q"])
                self.assertIn(status, (0, 1, 2), err)
                self.assertNotIn("internal error", err)
                self.assertLess(peak, PEAK_LIMIT)
                if status != 0:
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertTrue(err.startswith("analyzer-host: "), err)

    def test_huge_raw_capture_from_a_pipe_keeps_memory_bounded(self):
        # 64 MiB of raw samples with no transition: the capture holds transitions, not samples.
        path = self.write_big("flat.raw", b"\0" * MiB, 64)
        status, _, err, peak = run_measured(["--raw-channels", "8", "--sample-rate", "1000000",
                                             "-", "--set", "Count pulses on=D0", "-q"], path)
        self.assertEqual(status, 0, err)
        self.assertLess(peak, PEAK_LIMIT)

    def test_bad_options(self):
        good = self.write("good.vcd", HEADER + "#0\n0!\n#5\n1!\n#9\n")
        table = [
            ([good], 2, "settings refused"),
            ([good, "--set", "Nonsense=1"], 2, "Nonsense"),
            ([good, "--set", "Count pulses on=nope"], 2, "nope"),
            ([good, CLOCK, "--set", "Prescaler=0"], 2, "Prescaler"),
            ([good, CLOCK, "--set", "Prescaler=99999999999999999999"], 2, "Prescaler"),
            ([good, CLOCK, "--set", "Count on=sideways"], 2, "sideways"),
            ([good, CLOCK, "--radix", "roman"], 2, "roman"),
            ([good, CLOCK, "--trigger", "-1"], 2, "-1"),
            ([good, CLOCK, "--sample-rate", "0"], 2, "sample-rate"),
            ([good, CLOCK, "--sample-rate", "99999999999"], 2, "sample-rate"),
            ([good, CLOCK, "--raw-channels", "65", "--sample-rate", "5"], 2, "raw-channels"),
            ([good, CLOCK, "--raw-channels", "8"], 2, "--sample-rate"),
            ([good, CLOCK, "--simulate", "10"], 2, "simulate"),
            ([CLOCK], 2, "capture"),
            ([good, good, CLOCK], 2, good),
            ([good, CLOCK, "--no-such-option"], 2, "--no-such-option"),
            ([good, CLOCK, "--export"], 2, "--export"),
            ([good, CLOCK, "--window", "5:2", "--svg", os.path.join(self.dir, "p.svg")], 2,
             "--window"),
        ]
        for args, status, message in table:
            with self.subTest(args=args):
                self.check(args, status, message)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    EXAMPLES = sys.argv[2]
    PEAK_LIMIT = int(sys.argv[3]) * MiB
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])
