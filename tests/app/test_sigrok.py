#!/usr/bin/env python3
"""analyzer-host capturing through libsigrok: the demo device (a real driver in the real library,
no hardware), sigrok session files and libsigrok's input formats, with sigrok-cli as the oracle.
The demo device paces itself in real time, so live captures stay short.

Usage: test_sigrok.py PROGRAM EXAMPLES_DIR SANITIZED(0|1) [unittest arguments, e.g. a test class]
"""
import io
import os
import re
import selectors
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import warnings
import zipfile
import zlib

PROGRAM = ""
EXAMPLES = ""
SANITIZED = False
D0 = "--set=Count pulses on=D0"
DEMO = ["--driver", "demo", "--config", "samplerate=1m"]
EXPORT_LINE = re.compile(r"^-?\d+\.\d+,\d+$")


def run(args, stdin=None, timeout=60):
    done = subprocess.run([PROGRAM, *args], input=stdin, capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(
        errors="replace")


def sigrok_cli(*args, binary=False):
    done = subprocess.run(["sigrok-cli", *args], capture_output=True, timeout=60, check=True)
    return done.stdout if binary else done.stdout.decode()


def counter_edges(*source, channel="D0"):
    """(sample, count) of every rising edge, as sigrok-cli's counter decoder reports them."""
    out = sigrok_cli(*source, "-P", "counter:data=%s:data_edge=rising" % channel,
                     "-A", "counter=edge_count", "--protocol-decoder-samplenum")
    edges = []
    for line in out.splitlines():
        match = re.match(r"^(\d+)-(\d+) counter-1: (\d+)$", line)
        if match:
            edges.append((int(match.group(2)), int(match.group(3))))
    return edges


def demo_frames(samples):
    """The frames that counting on the demo device's D0 makes of its first `samples` samples:
    one for each rising edge before the end (the first from sample 0, the last edge's left
    open). Its pattern repeats every 64 samples, so the edges of a few periods give the count
    for any length."""
    period, repeats = 64, 16
    edges = [sample for sample, _ in counter_edges("-d", "demo", "--config", "samplerate=1m",
                                                   "--samples", str(period * repeats))]
    first = [edge for edge in edges if edge < period]
    assert edges == [edge + period * k for k in range(repeats) for edge in first], edges
    whole, rest = divmod(samples, period)
    return whole * len(first) + sum(1 for edge in first if edge < rest)


def frame_starts(frames_text):
    """(start, count) of every frame after the first, which starts at sample 0."""
    rows = [line.split("\t") for line in frames_text.splitlines()[1:]]
    return [(int(start), int(text)) for start, _, text in rows[1:]]


def read_until(stream, marker, timeout):
    selector = selectors.DefaultSelector()
    selector.register(stream, selectors.EVENT_READ)
    data = b""
    deadline = time.monotonic() + timeout
    while marker not in data and time.monotonic() < deadline:
        if selector.select(timeout=max(0.0, deadline - time.monotonic())):
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                break
            data += chunk
    selector.close()
    return data


def high_water_kib(pid):
    """The process's peak resident size so far (VmHWM), in KiB; 0 once it has ended."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="analyzer-host-sigrok-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), newline="") as f:
            return f.read()

    def assertSucceeds(self, args, stdin=None):
        status, out, err = run(args, stdin)
        self.assertEqual(status, 0, err)
        return out, err

    def assertWholeExport(self, name, frames):
        """The export is whole lines, one per frame of the frames table, in order."""
        content = self.read(name)
        self.assertTrue(content.endswith("\n"))
        lines = content.splitlines()
        self.assertEqual(lines[0], "Time [s],Value")
        for text in lines[1:]:
            self.assertRegex(text, EXPORT_LINE)
        counts = [int(line.split(",")[1]) for line in lines[1:]]
        self.assertEqual(counts, [int(row.split("\t")[2]) for row in frames.splitlines()[1:]])
        return lines


class Device(Case):
    """Captures of a fixed size from the demo device."""

    def test_counts_match_sigrok_clis_counter_decoder(self):
        for channel in ("D0", "D3"):
            with self.subTest(channel=channel):
                out, err = self.assertSucceeds([*DEMO, "--samples", "20k", "--set",
                                                "Count pulses on=" + channel, "--frames", "-"])
                expected = counter_edges("-d", "demo", "--config", "samplerate=1m", "--samples",
                                         "20000", channel=channel)
                self.assertGreater(len(expected), 100)
                # The last edge opens a frame that the capture's end leaves open.
                self.assertEqual(frame_starts(out), expected[:-1])
                self.assertIn("20000 samples analysed", err)

    def test_rates_are_read_exactly(self):
        # Whole numbers throughout: a fraction with its multiplier is no rounded double.
        args = ["--driver", "demo", "--samples", "100", D0, "--export", "-"]
        exact, _ = self.assertSucceeds([*args, "--config", "samplerate=1500"])
        self.assertIn("\n0.0027,1\n", exact)  # sample 4 of 1500 a second
        for text in ("1.5k", "1.5 kHz", "0.0000015g"):
            with self.subTest(text):
                self.assertEqual(self.assertSucceeds([*args, "--config", "samplerate=" + text])[0],
                                 exact)

    def test_time_limits_the_capture(self):
        for time in ("50ms", "50", "0.05S", "50000us", "50000\u00b5s"):
            with self.subTest(time=time):
                _, err = self.assertSucceeds([*DEMO, "--time", time, D0])
                self.assertIn(", 50000 samples analysed", err)

    def test_channels_picks_the_captured_logic_channels(self):
        out, _ = self.assertSucceeds([*DEMO, "--samples", "100", "--channels", "D1,D0",
                                      "--list-settings"])
        self.assertIn("Count pulses on = none    (channel: D0, D1)\n", out)
        status, _, err = run([*DEMO, "--samples", "100", "--channels", "D0,D1",
                              "--set", "Count pulses on=D2"])
        self.assertEqual(status, 2, err)
        self.assertIn("no channel 'D2' in demo (channels: D0, D1)", err)

    def test_trigger_is_where_export_times_count_from(self):
        # sigrok-cli marks the trigger under its bits output: "T:    ^ 4".
        bits = sigrok_cli("-d", "demo", "--config", "samplerate=1m", "--samples", "1000",
                          "--channels", "D0,D1", "--triggers", "D0=r", "-O", "bits")
        trigger = int(re.search(r"^T:\s*\^ (\d+)$", bits, re.M).group(1))
        self.assertGreater(trigger, 0)
        self.assertSucceeds([*DEMO, "--samples", "1000", "--channels", "D0,D1", "--triggers",
                             "D0=r", D0, "--export", self.path("e.csv")])
        lines = self.read("e.csv").splitlines()
        self.assertEqual(lines[1], "-%.6f,0" % (trigger / 1e6))
        self.assertEqual(lines[2], "0.000000,1", "the trigger is D0's first rising edge")

    def test_scan_and_show(self):
        out, _ = self.assertSucceeds(["--scan", "--driver", "demo"])
        self.assertEqual(out, "demo  Demo device  channels D0 D1 D2 D3 D4 D5 D6 D7 (analog, not "
                              "captured: A0 A1 A2 A3 A4)\n")
        out, _ = self.assertSucceeds(["--scan"])
        self.assertIn(out.splitlines()[0].split("  ")[0], out)
        self.assertIn("demo  Demo device", out)
        out, _ = self.assertSucceeds(["--driver", "demo", "--show"])
        self.assertIn("  samplerate: from 1 Hz to 1 GHz in steps of 1 Hz (now ", out)
        self.assertIn("  triggermatch: 0 1 r f e\n", out)
        self.assertRegex(out, r"  pattern \(channel group Logic\): sigrok, random, .*\(now sigrok\)")

    def test_progress_shows_samples_captured_and_frames_analysed(self):
        _, err = self.assertSucceeds([*DEMO, "--config", "samplerate=100k", "--samples", "50k",
                                      D0, "--progress", "always"])
        self.assertRegex(err, r"capturing .*\d+ samples captured, \d+ frames analysed")


class Live(Case):
    """Captures from the demo device without a size: how they start and how they end."""

    def start(self, *extra):
        return subprocess.Popen([PROGRAM, "--driver", "demo", "--config", "samplerate=200k", D0,
                                 "--progress", "always", *extra],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, proc, timeout=30):
        # Read while waiting: a long end draws progress enough to fill a pipe.
        try:
            _, err = proc.communicate(timeout=timeout)
        finally:
            proc.kill()
            proc.wait()
            proc.stdout.close()
            proc.stderr.close()
        return proc.returncode, err.decode(errors="replace")


class Continuous(Live):
    """A capture without a size runs until Ctrl-C."""

    def test_first_ctrl_c_ends_the_capture_and_the_run_completes(self):
        proc = self.start("--export", self.path("e.csv"), "--frames", self.path("f.tsv"))
        seen = read_until(proc.stderr, b"frames analysed", timeout=30)
        self.assertIn(b"samples captured", seen)
        time.sleep(0.3)
        proc.send_signal(signal.SIGINT)
        status, err = self.finish(proc)
        self.assertEqual(status, 0, err)
        frames = self.read("f.tsv")
        lines = self.assertWholeExport("e.csv", frames)
        self.assertGreater(len(lines), 100)
        summary = re.search(r"Edgetally: (\d+) frames, the last frame's value \d+, (\d+) samples analysed", err)
        self.assertEqual(int(summary.group(1)), len(lines) - 1)
        self.assertEqual(frames.count("\n") - 1, len(lines) - 1)

    def test_second_ctrl_c_interrupts(self):
        # The second Ctrl-C comes during the export of about a million frames.
        proc = self.start("--config", "samplerate=2m", "--channels", "D0", "--export",
                          self.path("e.csv"))
        read_until(proc.stderr, b"frames analysed", timeout=30)
        time.sleep(2)
        proc.send_signal(signal.SIGINT)
        seen = read_until(proc.stderr, b"exporting", timeout=30)
        self.assertIn(b"exporting", seen)
        proc.send_signal(signal.SIGINT)
        status, err = self.finish(proc)
        self.assertEqual(status, 130, err)
        self.assertTrue(err.rstrip().endswith("analyzer-host: interrupted"), err[-200:])
        # A cancelled export is no document: the target stays as it was (here: absent).
        self.assertFalse(os.path.exists(self.path("e.csv")))

    def test_first_ctrl_c_stops_a_fast_device_at_once(self):
        # At 1 GHz the demo device delivers more than the analysis takes in: the queue between
        # them is full, and the device's driver has fallen behind by more every second.
        proc = self.start("--config", "samplerate=1g", "--channels", "D0", "--frames",
                          self.path("f.tsv"))
        read_until(proc.stderr, b"frames analysed", timeout=30)
        # A sanitizer slows the analysis far below the capture, and all that was captured is
        # still analysed after the stop: there the stop is timed, not the end of the run.
        time.sleep(0 if SANITIZED else 3)
        proc.send_signal(signal.SIGINT)
        asked = time.monotonic()
        seen = read_until(proc.stderr, b"(Ctrl-C again interrupts)", timeout=30)
        told = time.monotonic() - asked
        status, err = self.finish(proc, timeout=300 if SANITIZED else 30)
        ended = time.monotonic() - asked
        self.assertEqual(status, 0, err)
        line = re.search(r"analyzer-host: capture stopped after (\d+) samples; the (\d+) samples "
                         r"still queued \(([\d.]+) (MiB|KiB|bytes)\) are being analysed \(Ctrl-C "
                         r"again interrupts\)", seen.decode(errors="replace"))
        self.assertIsNotNone(line, seen[-300:])
        # Bounds with room for a loaded machine of two cores: before, the stop waited behind a
        # minute and more of queued data.
        self.assertLess(told, 5, "the stop is told at once")
        if not SANITIZED:
            self.assertLess(ended, 15, "and the run ends soon after")
        summary = re.search(r"Edgetally: (\d+) frames, .*?(\d+) samples analysed", err)
        stopped_at, queued = int(line.group(1)), int(line.group(2))
        # Under a sanitizer the stop comes as soon as the first frames are out.
        self.assertGreater(stopped_at, 10000 if SANITIZED else 1000000)
        self.assertLessEqual(queued, stopped_at)
        # What the device sent before it saw the stop belongs to the capture.
        self.assertGreaterEqual(int(summary.group(2)), stopped_at)
        frames = self.read("f.tsv")
        self.assertTrue(frames.endswith("\n"))
        self.assertEqual(frames.count("\n") - 1, int(summary.group(1)))

    def test_ctrl_c_during_a_capture_of_fixed_size_interrupts(self):
        proc = subprocess.Popen([PROGRAM, "--driver", "demo", "--config", "samplerate=100k",
                                 "--samples", "100m", D0, "--progress", "always"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        read_until(proc.stderr, b"frames analysed", timeout=30)
        proc.send_signal(signal.SIGINT)
        status, err = self.finish(proc)
        self.assertEqual(status, 130, err)
        self.assertTrue(err.rstrip().endswith("analyzer-host: interrupted"), err[-200:])


class MemoryBound(Live):
    """A capture without a size that reaches its memory budget ends there, with its outputs,
    and says why."""

    def test_memory_limit_ends_the_capture_with_its_outputs(self):
        # Small enough that the capture reaches it in seconds (some 6 M samples) under a
        # sanitizer too, whose runs are the slowest: the analysis keeps up with the device.
        limit = 3
        proc = subprocess.Popen([PROGRAM, *DEMO, "--config", "samplerate=10m", D0,
                                 "--memory-limit", "%dM" % limit, "--export", self.path("e.csv"),
                                 "--frames", self.path("f.tsv")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The peak as the process's own high-water mark. Not wait4's maximum: a child started by
        # vfork counts the test's own peak, from before its exec, as its own.
        peak_kib = 0
        # A sanitizer's run on two cores beside the rest of the suite has taken over 90 s.
        deadline = time.monotonic() + (240 if SANITIZED else 60)
        while proc.poll() is None and time.monotonic() < deadline:
            peak_kib = max(peak_kib, high_water_kib(proc.pid))
            time.sleep(0.01)
        status, err = self.finish(proc)
        self.assertEqual(status, 1, err)
        match = re.fullmatch(r"analyzer-host: demo: memory ran short after (\d+) samples: the "
                             r"capture held ([\d.]+) MiB of transitions, frames and queued data, "
                             r"and the limit is %d.0 MiB \(--memory-limit\); the outputs hold "
                             r"the analysis of these samples\n" % limit, err)
        self.assertIsNotNone(match, err)
        self.assertGreaterEqual(float(match.group(2)), limit)
        lines = self.assertWholeExport("e.csv", self.read("f.tsv"))
        # Every sample captured was analysed, and no more.
        self.assertEqual(len(lines) - 1, demo_frames(int(match.group(1))))
        # The program's own memory comes on top of the limit: libraries, buffers, the queue's
        # round (more under a sanitizer, whose shadow memory counts).
        allowed = limit + (400 if SANITIZED else 60)
        self.assertGreater(peak_kib, 0)
        self.assertLess(peak_kib // 1024, allowed)


class QueueBound(Live):
    """A device that outruns the analysis past the bounded queue ends the capture there, with
    its outputs, and says why."""

    def test_a_device_faster_than_the_analysis_ends_the_capture_and_says_so(self):
        # The frames go to a FIFO whose reader pauses: the main thread waits on it, takes nothing
        # from the queue, and the device, which cannot be made to wait, meets the queue's bound.
        # The pause has to outlast the filling of the queue and the second the device then waits
        # for room: should it end first, the analysis keeps up and the capture goes on. At 100 MHz
        # the queue's 4 Mi transitions (17 M samples of D0) fill in a fifth of a second, which
        # leaves the pause room for a loaded machine; at 10 MHz they took most of it.
        fifo = self.path("frames.fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            proc = self.start("--config", "samplerate=100m", "--frames", fifo, "--export",
                              self.path("e.csv"))
            time.sleep(4)
            os.set_blocking(reader, True)
            chunks = []  # some 50 MB: joined once, not copied again at every chunk
            while True:
                chunk = os.read(reader, 1 << 16)
                if not chunk:
                    break
                chunks.append(chunk)
            frames = b"".join(chunks)
        finally:
            os.close(reader)
        # Under a sanitizer what was captured takes long to analyse after the capture ends.
        status, err = self.finish(proc, timeout=300 if SANITIZED else 30)
        self.assertEqual(status, 1, err)
        self.assertRegex(err.splitlines()[-1], r"^analyzer-host: demo: the device delivered "
                         r"samples faster than they could be analysed, so the capture ended "
                         r"there; the outputs hold the analysis of the \d+ samples that arrived$")
        self.assertWholeExport("e.csv", frames.decode())


class Files(Case):
    """Sigrok session files and libsigrok's input formats read as captures."""

    def test_session_made_by_sigrok_cli_counts_as_its_vcd(self):
        # The session holds the analog channels too, which are not captured; its VCD is made
        # from a capture of the logic channels alone, as sigrok-cli's VCD export mixes analog
        # values into its text.
        session = self.path("demo.sr")
        sigrok_cli("-d", "demo", "--config", "samplerate=1m", "--samples", "5000", "-o", session)
        vcd = self.path("demo.vcd")
        with open(vcd, "wb") as out:
            out.write(sigrok_cli("-d", "demo", "--config", "samplerate=1m", "--samples", "5000",
                                 "-C", "D0,D1,D2,D3,D4,D5,D6,D7", "-O", "vcd", binary=True))
        # Known by its content, whatever its name.
        renamed = self.path("capture.bin")
        shutil.copy(session, renamed)
        for channel in ("D0", "D5"):
            with self.subTest(channel=channel):
                args = ["--set", "Count pulses on=" + channel, "--frames", "-"]
                from_vcd, _ = self.assertSucceeds([vcd, *args])
                from_session, err = self.assertSucceeds([session, *args])
                self.assertEqual(from_session, from_vcd)
                self.assertIn("5000 samples analysed", err)
                from_renamed, _ = self.assertSucceeds([renamed, *args])
                self.assertEqual(from_renamed, from_vcd)
                self.assertEqual(frame_starts(from_session),
                                 counter_edges("-i", session, channel=channel)[:-1])

    def test_session_of_two_byte_samples(self):
        session = self.path("wide.sr")
        sigrok_cli("-d", "demo:logic_channels=16:analog_channels=0", "--config", "samplerate=1m",
                   "--samples", "5000", "-o", session)
        out, _ = self.assertSucceeds([session, "--set", "Count pulses on=D12", "--frames", "-"])
        self.assertEqual(frame_starts(out), counter_edges("-i", session, channel="D12")[:-1])

    def test_session_with_gaps_in_its_channel_numbers(self):
        """Probes 1, 3, 4, 6 of 8: each channel's data stays under its own name."""
        vcd = self.path("gaps.vcd")
        subprocess.run([sys.executable, os.path.join(EXAMPLES, "make_gaps_sr.py"),
                        self.path("gaps.sr"), vcd], check=True)
        with open(self.path("gaps.sr"), "rb") as made, \
                open(os.path.join(EXAMPLES, "gaps.sr"), "rb") as checked_in:
            self.assertEqual(zip_members(made), zip_members(checked_in))
        session = os.path.join(EXAMPLES, "gaps.sr")
        out, _ = self.assertSucceeds([session, "--list-settings"])
        self.assertIn("(channel: rst, clk, data, cs)", out)
        out, _ = self.assertSucceeds([session, "--show"])
        self.assertEqual(out, "# index\tname\tpath\ttail\ttransitions\n0\trst\trst\trst\t2\n"
                              "1\tclk\tclk\tclk\t33\n2\tdata\tdata\tdata\t16\n3\tcs\tcs\tcs\t1\n"
                              "# 100 samples at 1000 Hz: given by the capture\n")
        transitions = [line.split("\t")[4] for line in out.splitlines()[1:-1]]
        out, _ = self.assertSucceeds([vcd, "--show"])
        self.assertEqual([line.split("\t")[4] for line in out.splitlines()[1:-1]], transitions)
        for clock in ("rst", "clk", "data", "cs"):
            with self.subTest(clock=clock):
                args = ["--set", "Count pulses on=" + clock, "--frames", "-"]
                self.assertEqual(self.assertSucceeds([session, *args])[0],
                                 self.assertSucceeds([vcd, *args])[0])
        out, _ = self.assertSucceeds([session, "--set", "Count pulses on=clk", "--set",
                                      "Reset=rst", "--set", "Reset on=High", "--frames", "-"])
        self.assertEqual(out.splitlines()[1:4], ["0\t3\t0", "3\t9\t1", "9\t15\t2"])

    def test_large_session_is_read_whole(self):
        # 48 MiB of samples, checked on several threads before libsigrok reads them.
        session = self.path("large.sr")
        with open(session, "wb") as out:
            out.write(large_session())
        _, err = self.assertSucceeds([session, D0])
        self.assertIn("50331648 samples analysed", err)
        self.assertIn("D0: 6144 rising and 6143 falling edges", err)

    def test_session_in_zip64_form_is_read(self):
        # Local headers whose sizes stand in a zip64 extra field.
        small = self.path("small.sr")
        sigrok_cli("--driver", "demo", "--samples", "5000", "-o", small)
        zip64 = self.path("zip64.sr")
        with zipfile.ZipFile(small) as source, zipfile.ZipFile(zip64, "w") as out:
            for info in source.infolist():
                copy = zipfile.ZipInfo(info.filename, info.date_time)
                copy.compress_type = info.compress_type
                with out.open(copy, "w", force_zip64=True) as member:
                    member.write(source.read(info))
        args = [D0, "--frames", "-"]
        self.assertEqual(self.assertSucceeds([zip64, *args])[0],
                         self.assertSucceeds([small, *args])[0])

    def test_session_declaring_more_probes_than_its_samples_hold(self):
        """An old session: 16 probes in 1-byte samples. The eight that fit are read, the others
        are absent, and only using one of those is refused."""
        names = ["A", "B", "C", "CLK", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P"]
        metadata = ("[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n"
                    "total probes=16\nsamplerate=1 kHz\n" +
                    "".join("probe%d=%s\n" % (i + 1, name) for i, name in enumerate(names)) +
                    "unitsize=1\n")
        # CLK (index 3) toggles every second sample, A every fifth.
        samples = bytes((i // 2 % 2) << 3 | (i % 5 == 0) for i in range(200))
        session = self.path("old.sr")
        with zipfile.ZipFile(session, "w", zipfile.ZIP_DEFLATED) as out:
            out.writestr("version", "2")
            out.writestr("metadata", metadata)
            out.writestr("logic-1-1", samples)
        self.assertIn("Channels: 16\n", sigrok_cli("-i", session, "--show"))
        for channel in ("CLK", "A"):
            with self.subTest(channel=channel):
                out, err = self.assertSucceeds([session, "--set", "Count pulses on=" + channel,
                                                "--frames", "-"])
                self.assertEqual(frame_starts(out),
                                 counter_edges("-i", session, channel=channel)[:-1])
                self.assertEqual(err.splitlines()[0], "analyzer-host: %s: warning: 1-byte samples "
                                 "hold the channels with index 0 to 7 only: I, J, K, L, M, N, O, "
                                 "P are not in the capture" % session)
        for args, name, label in ((["--set", "Count pulses on=P"], "P", "Clock"),
                                  (["--set", "Count pulses on=CLK", "--set", "Reset=I"], "I",
                                   "Reset")):
            with self.subTest(args=args):
                status, out, err = run([session, *args, "--export", self.path("e.csv")])
                self.assertEqual(status, 2, err)
                self.assertEqual(err, "analyzer-host: %s: %s is not in the capture (1-byte samples "
                                 "hold the channels with index 0 to 7 only), so it cannot be the "
                                 "%s channel\n" % (session, name, label))
                self.assertFalse(os.path.exists(self.path("e.csv")))

    def test_csv_through_libsigroks_input_format(self):
        csv = sigrok_cli("-d", "demo", "--config", "samplerate=1m", "--samples", "3000",
                         "-C", "D0,D1,D2,D3,D4,D5,D6,D7", "-O", "csv:label=channel", binary=True)
        path = self.path("demo.csv")
        with open(path, "wb") as out:
            out.write(csv)
        expected = counter_edges("-I", "csv:samplerate=1000000", "-i", path)
        self.assertGreater(len(expected), 100)
        args = ["--input-format", "csv:samplerate=1m", D0, "--frames", "-"]
        from_file, err = self.assertSucceeds([path, *args])
        self.assertEqual(frame_starts(from_file), expected[:-1])
        self.assertIn("3000 samples analysed", err)
        from_pipe, _ = self.assertSucceeds(["-", *args], stdin=csv)
        self.assertEqual(from_pipe, from_file)
        # Every channel with its transitions.
        out, _ = self.assertSucceeds(["-", "--input-format", "csv:samplerate=1m", "--show"],
                                     stdin=csv)
        lines = out.splitlines()
        self.assertEqual([line.split("\t")[:4] for line in lines[1:-1]],
                         [[str(i), "D%d" % i, "D%d" % i, "D%d" % i] for i in range(8)])
        # Its transitions alternate: one fewer, as many as or one more than twice its rising edges.
        self.assertIn(int(lines[1].split("\t")[4]) - 2 * len(expected), (-1, 0, 1))
        self.assertEqual(lines[-1], "# 3000 samples at 1000000 Hz: given by the capture")
        # With its analog channels, sigrok-cli's CSV holds their values as lines of text.
        with_analog = sigrok_cli("-d", "demo", "--samples", "100", "-O", "csv", binary=True)
        status, out, err = run(["-", *args], stdin=with_analog)
        self.assertEqual((status, out), (1, ""), err)
        self.assertRegex(err, r"^analyzer-host: <stdin>: the input module refuses the data: .*"
                              r"\(input/csv: Invalid text 'A\d: .*'.*\); sigrok-cli writes analog "
                              r"channels into its CSV as text: pass sigrok-cli --channels D0,\.\.\. "
                              r"with the logic channels alone\n$")


def zip_members(f):
    archive = zipfile.ZipFile(f)
    return {name: archive.read(name) for name in archive.namelist()}


def rewritten(session, member, change):
    """The session with `member`'s data changed (None: left out), its sizes and CRC made to fit."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(session)) as source, zipfile.ZipFile(out, "w") as target:
        for info in source.infolist():
            data = source.read(info)
            if info.filename == member:
                data = change(data)
            if data is not None:
                target.writestr(info, data)
    return out.getvalue()


def large_session():
    """A session of six deflated logic members of 8 MiB each, D0 toggling every 4096 samples."""
    metadata = ("[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n"
                "total probes=8\nsamplerate=1 MHz\nprobe1=D0\nunitsize=1\n")
    chunk = (bytes(4096) + bytes([1]) * 4096) * 1024
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        target.writestr("version", "2")
        target.writestr("metadata", metadata)
        for k in range(1, 7):
            target.writestr("logic-1-%d" % k, chunk)
    return out.getvalue()


def member_data(session, member):
    """(offset, size) of the member's data in the archive."""
    info = zipfile.ZipFile(io.BytesIO(session)).getinfo(member)
    name_size, extra_size = struct.unpack_from("<HH", session, info.header_offset + 26)
    return info.header_offset + 30 + name_size + extra_size, info.compress_size


def flip_deflate(session, member):
    """The session with one byte of the member's deflate stream flipped so that zlib refuses it
    (`unzip -t`: invalid compressed data)."""
    start, size = member_data(session, member)
    for at in range(start + size // 2, start + size):
        damaged = bytearray(session)
        damaged[at] ^= 0xff
        try:
            zlib.decompressobj(-15).decompress(bytes(damaged[start:start + size]))
        except zlib.error:
            return bytes(damaged)
    raise AssertionError("no byte of %s damages its deflate stream" % member)


def flip_stored(session, member):
    """The session with its members stored, and one bit of the member's data flipped: its CRC
    no longer fits."""
    stored = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(session)) as source, zipfile.ZipFile(stored, "w") as target:
        for info in source.infolist():
            target.writestr(info.filename, source.read(info), compress_type=zipfile.ZIP_STORED)
    damaged = bytearray(stored.getvalue())
    start, _ = member_data(bytes(damaged), member)
    damaged[start + 7] ^= 0x01
    return bytes(damaged)


def with_compressed_size(session, member, size, local=False, central=False):
    """The session with the member's compressed size set in its local header, its central
    directory entry, or both."""
    damaged = bytearray(session)
    info = zipfile.ZipFile(io.BytesIO(session)).getinfo(member)
    if local:
        struct.pack_into("<I", damaged, info.header_offset + 18, size)
    if central:
        at = session.index(b"PK\x01\x02")
        while True:
            name_size, extra_size, comment_size = struct.unpack_from("<HHH", session, at + 28)
            if session[at + 46:at + 46 + name_size] == member.encode():
                break
            at += 46 + name_size + extra_size + comment_size
        struct.pack_into("<I", damaged, at + 20, size)
    return bytes(damaged)


class Errors(Case):
    """One line, its status, and nothing written."""

    def test_error_table(self):
        export = self.path("e.csv")
        # What libsigrok's csv module is not given: it would ask for 52 GB for the columns of
        # the first, and hold a line of any length whole.
        wide = self.path("wide.csv")
        with open(wide, "w") as out:
            out.write(",".join(["1"] * 100000) + "\n" + ",".join(["0"] * 100000) + "\n")
        long_line = self.path("long.csv")
        with open(long_line, "w") as out:
            out.write("1,0\n0,1\n" + "1" * (2 << 20) + "\n")
        table = [
            ([wide, "--input-format", "csv:samplerate=1k", "--set", "Count pulses on=0"], 1,
             "analyzer-host: %s: line 1 has more than 1024 columns, which the input module is "
             "not given" % wide),
            ([long_line, "--input-format", "csv:samplerate=1k", "--set", "Count pulses on=0"], 1,
             "analyzer-host: %s: line 3 is longer than 1 MiB, which the input module is not "
             "given" % long_line),
            (["--driver", "nosuch"], 2, "analyzer-host: --driver: no driver named 'nosuch' in "
             "libsigrok (analyzer-host --scan lists the devices found)"),
            ([*DEMO, "--config", "colour=red"], 2,
             "analyzer-host: --config colour=red: no option 'colour' (see --driver demo --show)"),
            ([*DEMO, "--config", "samplerate=fast"], 2, "analyzer-host: --config samplerate=fast: "
             "samplerate takes a number (k, m, g for thousands, millions, billions), not 'fast'"),
            ([*DEMO, "--config", "samplerate=0"], 2, "analyzer-host: --config samplerate=0: demo "
             "refuses the value (hwdriver: Cannot set 'samplerate' to 0)"),
            ([*DEMO, "--config", "samplerate=18446744073709551616"], 2, "analyzer-host: --config "
             "samplerate=18446744073709551616: samplerate '18446744073709551616' is out of range "
             "(at most 18446744073709551615)"),
            ([*DEMO, "--config", "samplerate=20000000000g"], 2, "analyzer-host: --config "
             "samplerate=20000000000g: samplerate '20000000000g' is out of range (at most "
             "18446744073709551615)"),
            ([*DEMO, "--config", "samplerate=18446744073709551615"], 1, "analyzer-host: demo: a "
             "sample rate of 18446744073709551615 Hz is more than a 32-bit rate holds"),
            ([*DEMO, "--config", "samplerate=1.0001k"], 2, "analyzer-host: --config "
             "samplerate=1.0001k: samplerate takes a number (k, m, g for thousands, millions, "
             "billions), not '1.0001k'"),
            ([*DEMO, "--config", "conn=1.5"], 2, "analyzer-host: --config conn=1.5: demo cannot "
             "set 'conn' (see --driver demo --show)"),
            ([*DEMO, "--channels", "A0"], 2, "analyzer-host: --channels: A0 is an analog channel; "
             "only logic channels are captured (D0, D1, D2, D3, D4, D5, D6, D7)"),
            ([*DEMO, "--triggers", "D0=x"], 2,
             "analyzer-host: --triggers: 'D0=x': demo triggers on one of 0 1 r f e per channel"),
            ([*DEMO, "--samples", "2x"], 2, "analyzer-host: --samples takes a number of samples "
             "such as 5000, 20k or 2m, not '2x'"),
            (["--samples", "100", D0], 2,
             "analyzer-host: --samples sets up a device capture; give --driver"),
            ([os.path.join(EXAMPLES, "gaps.sr"), "--triggers", "D0=r", D0], 2,
             "analyzer-host: --triggers sets up a device capture; give --driver"),
            ([*DEMO, os.path.join(EXAMPLES, "gaps.sr")], 2, "analyzer-host: --driver captures "
             "from a device; do not give a capture too ('%s')" % os.path.join(EXAMPLES, "gaps.sr")),
            ([*DEMO, "--input-format", "csv"], 2, "analyzer-host: --driver captures from a device "
             "and goes with neither --simulate, --raw-channels nor --input-format"),
            (["--input-format", "csv", D0], 2, "analyzer-host: --input-format needs a capture to "
             "read"),
            ([*DEMO, "--samples", "10", "--time", "1s"], 2, "analyzer-host: give --samples or "
             "--time, not both (neither: a continuous capture)"),
            ([*DEMO, "--triggers", "D0=r", "--trigger", "5"], 2,
             "analyzer-host: --trigger and --triggers both set the trigger; give one"),
            ([*DEMO, "--time", "500us"], 2, "analyzer-host: --time takes whole milliseconds, "
             "which the device counts its time in, not '500us'"),
            ([*DEMO, "--time", "2 hours"], 2, "analyzer-host: --time takes a duration such as "
             "500ms, 2s or 1min, not '2 hours'"),
            (["--show"], 2, "analyzer-host: --show lists the channels of a capture or a device; "
                            "give CAPTURE or --driver"),
            ([*DEMO, "--memory-limit", "0"], 2, "analyzer-host: --memory-limit takes a size such "
             "as 512M or 4G (k, M, G: KiB, MiB, GiB), not '0'"),
            ([os.path.join(EXAMPLES, "clock_reset.vcd"), "--memory-limit", "1G", D0], 2,
             "analyzer-host: --memory-limit applies to captures through libsigrok (--driver, a "
             ".sr session, --input-format)"),
            (["--driver", "fx2lafw", D0], 1, "analyzer-host: --driver fx2lafw: no device found"),
            ([os.path.join(EXAMPLES, "gaps.sr"), "--input-format", "nosuch"], 2,
             "analyzer-host: --input-format: libsigrok has no input format 'nosuch' (binary, "
             "chronovu-la8, csv, trace32_ad, vcd, wav, raw_analog, logicport, null)"),
            ([os.path.join(EXAMPLES, "gaps.sr"), "--input-format", "csv:colour=red"], 2, None),
            ([os.path.join(EXAMPLES, "gaps.sr"), "--input-format", "raw_analog"], 2,
             "analyzer-host: --input-format: raw_analog gives no logic channels, and only logic "
             "channels are analysed"),
        ]
        for args, status, message in table:
            with self.subTest(args=args):
                got_status, out, err = run([*args, "--export", export])
                self.assertEqual(got_status, status, err)
                self.assertEqual(out, "")
                if message is not None:
                    self.assertEqual(err.rstrip("\n"), message)
                else:
                    self.assertEqual(len(err.splitlines()), 1, err)
                self.assertFalse(os.path.exists(export))

    def test_damaged_session_files(self):
        """Each gives one line naming the file and exit 1, before libsigrok reads any of it, for a
        run and for --show alike."""
        head = "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n"
        good = head + "total probes=8\nsamplerate=1 kHz\nprobe1=a\nunitsize=1\n"
        with open(os.path.join(EXAMPLES, "gaps.sr"), "rb") as f:
            checked_in = f.read()
        # A session as sigrok-cli writes it: logic-1-1 to logic-1-5, deflated, beside the
        # analog members.
        small = self.path("small.sr")
        sigrok_cli("--driver", "demo", "--samples", "20000", "-o", small)
        with open(small, "rb") as f:
            whole = f.read()
        self.assertIn("logic-1-5", zipfile.ZipFile(small).namelist())
        large = large_session()
        table = [
            ("cut.sr", checked_in[:len(checked_in) // 2],
             r"the archive's central directory is missing or cut short \(a truncated session\?\)"),
            ("garbage.sr", {"metadata": "garbage\n"},
             r"not a sigrok session that libsigrok can read: data is invalid \(session-file: "
             r"Failed to parse metadata: .*\)"),
            ("no-logic.sr", {"metadata": good, "logic-1-1": None},
             r"virtual-session: No capture file 'logic-1' in session file '.*'"),
            ("far-probe.sr", {"metadata": good.replace("total probes=8", "total probes=100") +
                              "probe80=b\n"},
             r"metadata: \[device 1\] total probes=100: more than the 64 logic channels that are "
             r"read"),
            ("fast.sr", {"metadata": good.replace("1 kHz", "10 GHz")},
             r"a sample rate of 10000000000 Hz is more than a 32-bit rate holds"),
            ("no-rate.sr", {"metadata": good.replace("samplerate=1 kHz\n", "")},
             r"the capture does not tell its sample rate \(give --sample-rate, or the input "
             r"format's samplerate option\)"),
            # libsigrok would read these as no samples, or as samples out of place.
            ("no-unitsize.sr", {"metadata": good.replace("unitsize=1\n", "")},
             r"metadata: \[device 1\] gives no unitsize for its logic data"),
            ("partial-sample.sr", {"metadata": good.replace("unitsize=1", "unitsize=3")},
             r"logic-1-1: 16 bytes, no whole number of the 3-byte samples that the metadata's "
             r"unitsize gives"),
            ("twice.sr", {"metadata": good, "logic-1-1": [bytes(16), bytes(16)]},
             r"logic-1-1: two members of the archive have this name"),
            ("unitsize.sr", rewritten(whole, "metadata", lambda d: d.replace(
                b"unitsize=1", b"unitsize=1000000")),
             r"metadata: \[device 1\] unitsize=1000000: a sample is 1 to 8 bytes wide \(8 bytes "
             r"hold the 64 logic channels that are read\)"),
            # libsigrok would spend minutes on making the channels, deaf to Ctrl-C.
            ("probes.sr", rewritten(whole, "metadata", lambda d: d.replace(
                b"total probes=8", b"total probes=1000000")),
             r"metadata: \[device 1\] total probes=1000000: more than the 64 logic channels that "
             r"are read"),
            ("analog.sr", rewritten(whole, "metadata", lambda d: d.replace(
                b"total analog=5", b"total analog=100000")),
             r"metadata: \[device 1\] total analog=100000: more than 256 analog channels"),
            # The archive itself damaged.
            ("flipped.sr", flip_deflate(whole, "logic-1-2"),
             r"logic-1-2: damaged compressed data \(.+\)"),
            ("removed.sr", rewritten(whole, "logic-1-3", lambda d: None),
             r"logic-1-3: missing, while logic-1-4 follows \(logic data lost\)"),
            ("short.sr", with_compressed_size(whole, "logic-1-2", 10, local=True, central=True),
             r"logic-1-2: its compressed data is cut short: the 10 bytes its directory entry "
             r"gives end inside it \(a damaged session\)"),
            ("local-header.sr", with_compressed_size(whole, "logic-1-2", 10, local=True),
             r"logic-1-2: its local header and the central directory disagree \(compressed size "
             r"10, not \d+\): a damaged session"),
            ("bad-crc.sr", flip_stored(whole, "logic-1-2"),
             r"logic-1-2: its data does not match its CRC-32 \(a damaged session\)"),
            # Big enough to be checked on several threads: the first damaged member is named.
            ("two-damaged.sr", flip_deflate(flip_deflate(large, "logic-1-6"), "logic-1-3"),
             r"logic-1-3: damaged compressed data \(.+\)"),
        ]
        for name, content, message in table:
            with self.subTest(name=name):
                session = self.path(name)
                if isinstance(content, bytes):
                    with open(session, "wb") as out:
                        out.write(content)
                else:
                    members = {"version": "2", "logic-1-1": bytes(range(16))}
                    members.update(content)
                    with zipfile.ZipFile(session, "w") as out:
                        for member, data in members.items():
                            for copy in (data if isinstance(data, list) else [data]):
                                if copy is not None:
                                    with warnings.catch_warnings():
                                        warnings.simplefilter("ignore")  # a duplicate name
                                        out.writestr(member, copy)
                # A listing of the channels fails as the run does, listing nothing.
                for args in (["--set", "Count pulses on=a", "--frames", "-"], ["--show"]):
                    status, out, err = run([session, *args])
                    self.assertEqual(status, 1, err)
                    self.assertEqual(out, "")
                    self.assertRegex(err, r"^analyzer-host: %s: %s\n$"
                                     % (re.escape(session), message))

    def test_the_libsigrok_part_is_loaded_only_when_asked_for(self):
        # The program installed without its libsigrok part: a dump is analysed as ever, and a
        # device or a session file fails with one line naming the places looked at.
        bin_dir, lib_dir = self.path("prefix/bin"), self.path("prefix/lib")
        os.makedirs(bin_dir)
        os.makedirs(lib_dir)
        shutil.copy(PROGRAM, bin_dir)
        build_bin = os.path.dirname(PROGRAM)
        for name in os.listdir(build_bin):
            if name.startswith(("libAnalyzer.", "libEdgetallyAnalyzer.")):
                shutil.copy(os.path.join(build_bin, name), lib_dir)
        program = os.path.join(bin_dir, os.path.basename(PROGRAM))
        dump = os.path.join(EXAMPLES, "clock_reset.vcd")
        done = subprocess.run([program, dump, "--set", "Count pulses on=clk"], capture_output=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        for args in ([*DEMO, "--samples", "1000", D0], ["--driver", "demo", "--scan"]):
            done = subprocess.run([program, *args], capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertRegex(done.stderr.decode(),
                             r"^analyzer-host: cannot find the program's libsigrok part: neither "
                             r".*/prefix/bin/analyzer-host-sigrok\.so nor "
                             r".*/prefix/bin/\.\./lib/analyzer-host-sigrok\.so exists\n$")
        # Put in the lib folder, as installed, it is found there.
        shutil.copy(os.path.join(build_bin, "analyzer-host-sigrok.so"), lib_dir)
        done = subprocess.run([program, *DEMO, "--samples", "1000", D0], capture_output=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_device_that_stops_early(self):
        # limit_frames=1: the demo device stops after its first frame of 1000 samples.
        frames = self.path("f.tsv")
        status, _, err = run([*DEMO, "--config", "limit_frames=1", "--samples", "100k", D0,
                              "--export", self.path("e.csv"), "--frames", frames])
        self.assertEqual(status, 1, err)
        self.assertEqual(err, "analyzer-host: demo: the device stopped after 1000 of the 100000 "
                              "samples asked for; the outputs hold the analysis of the 1000 "
                              "samples that arrived\n")
        lines = self.assertWholeExport("e.csv", self.read("f.tsv"))
        expected = counter_edges("-d", "demo", "--config", "samplerate=1m", "--samples", "1000")
        self.assertEqual(len(lines) - 1, len(expected))


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    EXAMPLES = os.path.abspath(sys.argv[2])
    SANITIZED = sys.argv[3] == "1"
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
