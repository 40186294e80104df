#!/usr/bin/env python3
"""What analyzer-host does with bad input and faults: every malformed capture, every bad option
and every fault (a full disk, a signal, a reader that pauses or goes away, memory running out)
ends in one clear line on standard error and its exit status, never a crash, a hang or a
success, with the process's peak memory bounded whatever the input's size, and nothing the user
had on disk lost.

Usage: test_bad_input.py PROGRAM EXAMPLES_DIR PEAK_MIB SANITIZED [unittest arguments]
"""
import hashlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = ""
EXAMPLES = ""
SANITIZED = False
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


def run_piped(args, prefix=(), stdin=None, timeout=120):
    """Runs the program (behind `prefix`, e.g. prlimit) with pipes for its output, which no file
    size limit touches; returns (status, stdout bytes, stderr text)."""
    done = subprocess.run([*prefix, PROGRAM, *args], input=stdin, capture_output=True,
                          timeout=timeout)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")


def wait_until(predicate, timeout=30):
    """Waits for `predicate`; where the kernel hides what a process waits in, the timeout alone
    makes sure the process got there."""
    deadline = time.monotonic() + timeout
    while not predicate() and time.monotonic() < deadline:
        time.sleep(0.01)


def read_stderr_until(proc, marker, timeout=120):
    """Reads the child's standard error until `marker` shows; returns what was read."""
    data = b""
    deadline = time.monotonic() + timeout
    while marker not in data and time.monotonic() < deadline:
        chunk = os.read(proc.stderr.fileno(), 65536)
        if not chunk:
            break
        data += chunk
    return data


def blocked_in(pid, waits):
    """Whether the process waits in one of the kernel functions `waits`."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return f.read().strip() in waits
    except OSError:
        return False


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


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
        # libsigrok reads a session from its file: from a pipe its bytes are no dump.
        with self.subTest("a session from a pipe"):
            self.check(["-", CLOCK], 1, "<stdin>:1: unexpected 'PK\\x03\\x04",
                       os.path.join(EXAMPLES, "gaps.sr"))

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
            ([good], 2, "`Count pulses on` is not set"),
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
            ([good, CLOCK, "--measure", "5:2"], 2,
             "--measure \"5:2\": the start must come before the end"),
            ([good, CLOCK, "--measure", "1 parsec:2"], 2, "--measure \"1 parsec:2\""),
            ([good, CLOCK, "--measure", "20:30"], 2,
             "--measure \"20:30\": no sample of the capture (0 to 9) lies in the window"),
        ]
        for args, status, message in table:
            with self.subTest(args=args):
                self.check(args, status, message)

    def test_usage_errors_come_before_any_output(self):
        """Every usage error, including an output that is a file the run reads or another output,
        ends the run before anything is written: the outputs are not made and the run's files
        are as they were."""
        good = self.write("good.vcd", HEADER + "#0\n0!\n#5\n1!\n#9\n")
        clock_only = self.write("clock.vcd", "$timescale 1 us $end\n$var wire 1 ! clk $end\n"
                                "$enddefinitions $end\n#0\n0!\n#5\n1!\n#9\n")
        with_reset = os.path.join(self.dir, "with-reset.settings")
        status, _, err = run_piped([good, CLOCK, "--set", "Reset=rst", "--settings-out",
                                    with_reset])
        self.assertEqual(status, 0, err)
        foreign = self.write("foreign.settings", "not our settings")
        module_dir = os.path.dirname(PROGRAM)
        module = shutil.copy(os.path.join(module_dir, [
            name for name in os.listdir(module_dir)
            if name.startswith("libEdgetallyAnalyzer.")][0]), self.dir)
        link = os.path.join(self.dir, "link.vcd")
        os.symlink(good, link)
        out = os.path.join(self.dir, "out")
        os.mkdir(out)
        dangling = os.path.join(self.dir, "dangling")
        os.symlink(os.path.join("out", "made"), dangling)
        every_output = ["--frames", os.path.join(out, "f.tsv"), "--export",
                        os.path.join(out, "e.csv"), "--svg", os.path.join(out, "p.svg"),
                        "--settings-out", os.path.join(out, "s.txt")]
        table = [
            ("a window before the capture", [good, CLOCK, "--window", "-1s:-0.5s"],
             "--window \"-1s:-0.5s\": it ends before the capture's first sample", None),
            ("a window in microseconds before the capture",
             [good, CLOCK, "--window", "-500US:-2\u00b5s"],
             "--window \"-500US:-2\u00b5s\": it ends before the capture's first sample", None),
            ("a measure before the capture", [good, CLOCK, "--measure", "-1s:-0.5s"],
             "--measure \"-1s:-0.5s\": it ends before the capture's first sample", None),
            ("settings naming a channel the capture lacks", [clock_only, "--settings-in",
                                                             with_reset],
             "the Reset channel is device 1 channel 1, which %s does not have" % clock_only,
             None),
            ("no such channel", [good, "--set", "Count pulses on=nosuch"], "no channel 'nosuch'",
             None),
            ("settings refused", [good], "settings refused", None),
            ("the channel listing asked for an analysis's outputs", [good, "--show"],
             "--show lists the channels and runs no analysis; it does not go with --frames", None),
            ("a foreign settings string", [good, CLOCK, "--settings-in", foreign],
             "%s: the analyzer refused this settings string" % foreign, None),
            ("frames onto the capture", [good, CLOCK, "--frames", good],
             "--frames '%s' is the capture: writing it would destroy it" % good, None),
            ("settings onto the capture", [good, CLOCK, "--settings-out", good],
             "--settings-out '%s' is the capture" % good, None),
            ("export onto a symlink to the capture", [good, CLOCK, "--export", link],
             "--export '%s' is the capture" % link, None),
            ("picture onto the capture read from standard input", ["-", CLOCK, "--svg", good],
             "--svg '%s' is the capture" % good, good),
            ("export onto the settings read", [good, "--settings-in", with_reset, CLOCK,
                                               "--export", with_reset],
             "--export '%s' is the file of --settings-in" % with_reset, None),
            ("export onto the module", [good, CLOCK, "--module", module, "--export", module],
             "--export '%s' is the module" % module, None),
            ("two outputs, one file", [good, CLOCK, "--svg", os.path.join(out, "x"), "--export",
                                       os.path.join(self.dir, "out", ".", "x")],
             "--svg '%s' is the same file as --export '%s'"
             % (os.path.join(out, "x"), os.path.join(self.dir, "out", ".", "x")), None),
            ("two outputs, one file made through a dangling symlink",
             [good, CLOCK, "--svg", dangling, "--export", os.path.join(out, "made")],
             "--svg '%s' is the same file as --export '%s'" % (dangling,
                                                               os.path.join(out, "made")), None),
            ("two outputs on standard output", [good, CLOCK, "--frames", "-", "--export", "-"],
             "--frames and --export both write to standard output", None),
        ]
        before = {name: digest(os.path.join(self.dir, name)) for name in os.listdir(self.dir)
                  if os.path.isfile(os.path.join(self.dir, name))}
        for name, args, message, stdin in table:
            with self.subTest(name):
                # Rows of wrong settings ask for every output; rows of clashing files ask for
                # the outputs they name.
                clash = " is " in message or "both write" in message
                err = self.check(args if clash else [*args, *every_output], 2, message, stdin)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(os.listdir(out), [])
                after = {n: digest(os.path.join(self.dir, n)) for n in before}
                self.assertEqual(after, before)
        # Devices and FIFOs may be shared: two outputs to /dev/null are fine.
        status, _, err = run_piped([good, CLOCK, "--frames", "/dev/null", "--export",
                                    "/dev/null", "--svg", "/dev/null", "--settings-out",
                                    "/dev/full"])
        self.assertEqual(status, 1, err)
        self.assertEqual(err, "analyzer-host: /dev/full: No space left on device\n")
        status, _, err = run_piped([good, CLOCK, "--frames", "/dev/null", "--export",
                                    "/dev/null", "--svg", "/dev/null"])
        self.assertEqual(status, 0, err)
        # Written in place, never replaced by a regular file.
        for device in ("/dev/null", "/dev/full"):
            self.assertTrue(stat.S_ISCHR(os.stat(device).st_mode), device)

    def test_names_from_the_capture_are_escaped_and_cut(self):
        # 25000 signals, two of them named with a terminal-title and a clear-screen escape.
        names = ["\x1b]0;pwned\x07", "\x1b[2J"] + ["s%d" % i for i in range(25000)]
        codes = []
        for i in range(len(names)):
            code = ""
            i += 1
            while i:
                i, digit = divmod(i - 1, 94)
                code += chr(33 + digit)
            codes.append(code)
        capture = self.write("many.vcd", "$timescale 1 us $end\n" + "".join(
            "$var wire 1 %s %s $end\n" % (c, n) for c, n in zip(codes, names)) +
            "$enddefinitions $end\n#0\n#5\n")
        status, out, err, _ = run_measured([capture, "--set", "Count pulses on=nosuch"])
        self.assertEqual(status, 2, err[:300])
        self.assertEqual(len(err.splitlines()), 1)
        self.assertIn("(channels: \\x1b]0;pwned\\x07, \\x1b[2J, s0, s1, s2, s3, s4, s5, and "
                      "24994 more)", err)
        status, out, err, _ = run_measured([capture, "--list-settings"])
        self.assertEqual(status, 0, err)
        self.assertIn("\\x1b[2J, s0,", out)
        self.assertIn(", and 24970 more", out)
        for text in (out, err):
            self.assertFalse(re.search("[\x00-\x09\x0b-\x1f\x7f]", text), text[:300])
            self.assertLess(max(len(line) for line in text.splitlines() or [""]), 2000)


def in_pipe_write(pid):
    return blocked_in(pid, ("pipe_write", "anon_pipe_write", "pipe_wait", "pipe_wait_writable"))


def in_fifo_open(pid):
    return blocked_in(pid, ("wait_for_partner", "fifo_open"))


class Faults(unittest.TestCase):
    """Faults while a run writes. Whatever stops a run, each document it was to write (--export,
    --svg, --settings-out) holds what it held before, or the whole document; no temporary file
    stays behind where the program could remove it; --frames holds whole lines only."""

    FRAMES = 300000  # raw samples 0, 1 repeated: one frame for each pair

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="analyzer-host-fault-")
        self.capture = os.path.join(self.dir, "long.bin")
        with open(self.capture, "wb") as out:
            out.write(bytes([0, 1]) * self.FRAMES)
        self.args = [self.capture, "--raw-channels", "1", "--sample-rate", "1000000",
                     "--set", "Count pulses on=D0"]

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def reference(self, option, args=None):
        """What an undisturbed run writes for `option`."""
        status, out, err = run_piped([*(args or self.args), option, "-"])
        self.assertEqual(status, 0, err)
        return out

    def folder(self, name):
        path = os.path.join(self.dir, name)
        os.mkdir(path)
        return path

    def old(self, folder, name):
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(b"old\n")
        return path

    def small_disk(self, free):
        """A folder with `free` bytes left for new data, and the prefix the run goes behind: a
        64 KiB tmpfs where the machine lets the test mount one, else a file size limit."""
        folder = self.folder("disk")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder],
                                 capture_output=True).returncode == 0
        if mounted:
            self.addCleanup(subprocess.run, ["umount", folder])
            self.old(folder, "out")  # the target's old content takes one page
            with open(os.path.join(folder, "filler"), "wb") as out:
                out.write(b"\0" * (64 * 1024 - 4096 - free))
            return folder, []
        if shutil.which("prlimit") is None:
            self.skipTest("cannot mount a tmpfs here and prlimit is missing")
        self.old(folder, "out")
        return folder, ["prlimit", "--fsize=%d" % free]

    def assertHolds(self, folder, expected):
        """The folder holds exactly these files (name: content), the filler aside."""
        names = sorted(set(os.listdir(folder)) - {"filler"})
        self.assertEqual(names, sorted(expected))
        for name, content in expected.items():
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), content, name)

    def assertWholeLinePrefix(self, text, whole):
        self.assertTrue(text.endswith(b"\n"), text[-80:])
        self.assertTrue(whole.startswith(text), "not a prefix: ends %r" % text[-80:])

    def test_a_full_disk(self):
        full_frames = self.reference("--frames")
        table = [
            # option, bytes left, the last line
            ("--export", 8192, r"out: the analyzer could not write its export: "
                               r"(No space left on device|File too large)$"),
            ("--svg", 0, r"out: (No space left on device|File too large)$"),
            ("--settings-out", 0, r"out: (No space left on device|File too large)$"),
            ("--frames", 8192, r"out: (No space left on device|File too large)$"),
        ]
        for option, free, line in table:
            with self.subTest(option):
                folder, prefix = self.small_disk(free)
                target = os.path.join(folder, "out")
                status, _, err = run_piped([*self.args, option, target], prefix)
                self.assertEqual(status, 1, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertRegex(err.strip(), "^analyzer-host: " + re.escape(folder) + "/" + line)
                if option == "--frames":
                    # Streamed: cut back to the last whole line that fitted.
                    with open(target, "rb") as f:
                        frames = f.read()
                    self.assertGreater(len(frames), 0)
                    self.assertWholeLinePrefix(frames, full_frames)
                    self.assertHolds(folder, {"out": frames})
                else:
                    self.assertHolds(folder, {"out": b"old\n"})
                self.doCleanups()
                shutil.rmtree(folder)

    def test_memory_running_out(self):
        if SANITIZED:
            self.skipTest("a sanitizer's allocator ends the program itself when memory runs out")
        if shutil.which("prlimit") is None:
            self.skipTest("prlimit is missing")
        folder = self.folder("oom")
        target = self.old(folder, "out.csv")
        limit = ["prlimit", "--as=%d" % (400 * MiB)]
        # A simulation of 2^64-2 samples, and a capture that never ends, toggling every sample.
        status, _, err = run_piped(["--simulate", "18446744073709551614", "--sample-rate", "10",
                                    "--set", "Count pulses on=D0", "--export", target], limit)
        self.assertEqual(status, 1, err)
        self.assertRegex(err, r"^analyzer-host: out of memory while simulating, after \d+ "
                              r"samples\n$")
        self.assertHolds(folder, {"out.csv": b"old\n"})
        endless = subprocess.Popen(["yes", "\x01"], stdout=subprocess.PIPE)
        try:
            done = subprocess.run([*limit, PROGRAM, "-", "--raw-channels", "1", "--sample-rate",
                                   "1000000", "--set", "Count pulses on=D0", "--export", target],
                                  stdin=endless.stdout, capture_output=True, timeout=300)
        finally:
            endless.kill()
            endless.wait()
            endless.stdout.close()
        err = done.stderr.decode(errors="replace")
        self.assertEqual(done.returncode, 1, err)
        self.assertRegex(err, r"^analyzer-host: (out of memory while reading and analysing "
                              r"<stdin>, after \d+ samples and \d+ frames|the analysis failed "
                              r"after \d+ frames: the analyzer's worker ran out of memory)\n$")
        self.assertHolds(folder, {"out.csv": b"old\n"})

    def start(self, args, **kwargs):
        proc = subprocess.Popen([PROGRAM, *args], stdout=kwargs.get("stdout", subprocess.DEVNULL),
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.addCleanup(self.reap, proc)
        return proc

    @staticmethod
    def reap(proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        for stream in (proc.stdout, proc.stderr):
            if stream:
                stream.close()

    def test_signals_during_an_export(self):
        # Long enough (2 million frames) that the signal comes well before the export's end.
        long_capture = os.path.join(self.dir, "longer.bin")
        with open(long_capture, "wb") as out:
            out.write(bytes([0, 1]) * 2000000)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                folder = self.folder(sig.name)
                target = self.old(folder, "out.csv")
                proc = self.start([long_capture, *self.args[1:], "--export", target,
                                   "--progress", "always"])
                self.assertIn(b"exporting", read_stderr_until(proc, b"exporting"))
                proc.send_signal(sig)
                self.assertEqual(proc.wait(timeout=60), -sig)
                left = set(os.listdir(folder)) - {"out.csv"}
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"old\n")
                if sig == signal.SIGTERM:
                    self.assertEqual(left, set())
                    continue
                # Nothing could remove it then, but it is plainly not the export; the next run to
                # the target removes it, and never the file of a run still going (here, stopped).
                self.assertTrue(left and all(n.startswith(".out.csv.partial-") for n in left),
                                left)
                going = self.start([long_capture, *self.args[1:], "--export", target,
                                    "--progress", "always"])
                self.assertIn(b"exporting", read_stderr_until(going, b"exporting"))
                going.send_signal(signal.SIGSTOP)
                ours = set(os.listdir(folder)) - {"out.csv"}
                self.assertEqual(len(ours), 1)
                self.assertFalse(ours & left)
                status, _, err = run_piped([*self.args, "--export", target, "-q"])
                self.assertEqual(status, 0, err)
                self.assertEqual(set(os.listdir(folder)) - {"out.csv"}, ours)
                going.kill()

    def test_two_exporters_on_one_file(self):
        other = os.path.join(self.dir, "other.bin")
        with open(other, "wb") as out:
            out.write(bytes([0, 0, 1]) * self.FRAMES)
        other_args = [other, *self.args[1:]]
        exports = {self.reference("--export"), self.reference("--export", other_args)}
        self.assertEqual(len(exports), 2)
        folder = self.folder("shared")
        target = os.path.join(folder, "out.csv")
        for _ in range(3):
            first = self.start([*self.args, "--export", target, "-q"])
            second = self.start([*other_args, "--export", target, "-q"])
            self.assertEqual(first.wait(timeout=120), 0)
            self.assertEqual(second.wait(timeout=120), 0)
            self.assertEqual(os.listdir(folder), ["out.csv"])
            with open(target, "rb") as f:
                self.assertIn(f.read(), exports)

    def test_readers_that_pause_or_go_away(self):
        full_frames = self.reference("--frames")
        full_export = self.reference("--export")
        # A paused consumer of --frames -, interrupted: a whole-line prefix, no hole.
        proc = self.start([*self.args, "--frames", "-"], stdout=subprocess.PIPE)
        wait_until(lambda: in_pipe_write(proc.pid))
        proc.send_signal(signal.SIGINT)
        out = proc.stdout.read()
        self.assertEqual(proc.wait(timeout=60), 130)
        self.assertEqual(proc.stderr.read(), b"analyzer-host: interrupted\n")
        self.assertWholeLinePrefix(out, full_frames)
        self.assertLess(len(out), len(full_frames))
        # A reader that goes away (| head -1): a quiet end, and the export still written.
        export = os.path.join(self.dir, "e.csv")
        proc = self.start([*self.args, "--frames", "-", "--export", export],
                          stdout=subprocess.PIPE)
        self.assertEqual(proc.stdout.readline(), b"start\tend\ttext\n")
        proc.stdout.close()
        self.assertEqual(proc.wait(timeout=120), 141)
        self.assertEqual(proc.stderr.read(), b"")
        with open(export, "rb") as f:
            self.assertEqual(f.read(), full_export)

    def test_ctrl_c_while_a_fifo_opens(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        target = self.old(self.dir, "kept")
        table = [
            ("the capture", [fifo, "--set", "Count pulses on=0"]),
            ("--settings-in", [*self.args, "--settings-in", fifo]),
            ("--settings-out", [*self.args, "--settings-out", fifo, "--export", target]),
            ("--frames", [*self.args, "--frames", fifo, "--export", target]),
            ("--export", [*self.args, "--export", fifo]),
            ("--svg", [*self.args, "--svg", fifo, "--export", target]),
        ]
        for name, args in table:
            with self.subTest(name):
                proc = self.start(args)
                wait_until(lambda: in_fifo_open(proc.pid) or proc.poll() is not None)
                proc.send_signal(signal.SIGINT)
                self.assertEqual(proc.wait(timeout=60), 130)
                self.assertEqual(proc.stderr.read(), b"analyzer-host: interrupted\n")
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"old\n")
                self.assertEqual(sorted(os.listdir(self.dir)), ["fifo", "kept", "long.bin"])


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    EXAMPLES = os.path.abspath(sys.argv[2])
    PEAK_LIMIT = int(sys.argv[3]) * MiB
    SANITIZED = sys.argv[4] not in ("", "0", "OFF")
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]])
