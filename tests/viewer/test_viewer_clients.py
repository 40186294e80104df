#!/usr/bin/env python3
"""analyzer-host --view against local programs that do not play fair, while a run goes on: floods
of header lines, clients that send a byte a second, downloads by the dozen that are given up,
Ctrl-C in the middle of it all. Each case looks at what it would cost a real user: the process's
memory (VmRSS), how long a real request with the token waits, how long Ctrl-C takes, and the
run's outputs. Every case is bounded to a few seconds; all traffic stays on 127.0.0.1.

Usage: test_viewer_clients.py PROGRAM EXAMPLES_DIR [unittest arguments, e.g. a test class]
"""
import http.client
import os
import re
import signal
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import test_viewer_browser as viewer  # noqa: E402  (ViewerRun, the URL's pattern)

CLOCK_DUMP = ("$timescale 1 us $end\n$scope module top $end\n$var wire 1 ! clk $end\n"
              "$upscope $end\n$enddefinitions $end\n#0\n0!\n#1\n")
SUMMARY = re.compile(r"^Edgetally: (\d+) frames")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def raw_request(run, path, token=True, extra=""):
    headers = "Host: 127.0.0.1:%d\r\n" % run.port
    if token:
        headers += "X-Viewer-Token: %s\r\n" % run.token
    return ("GET %s HTTP/1.1\r\n%s%s\r\n" % (path, headers, extra)).encode()


def status_of(sock, timeout=5):
    """The status of the answer on `sock`, or None when the server closed it without one."""
    sock.settimeout(timeout)
    answer = b""
    try:
        while b"\r\n" not in answer:
            chunk = sock.recv(4096)
            if not chunk:
                break
            answer += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    match = re.match(rb"HTTP/1\.1 (\d{3}) ", answer)
    return int(match.group(1)) if match else None


def timed_info(run):
    """Seconds a real request (the page's own kind, with the token) takes to be answered."""
    began = time.monotonic()
    status, _ = run.request("/api/info")
    took = time.monotonic() - began
    if status != 200:
        raise AssertionError("/api/info answered %d" % status)
    return took


class SlowClients:
    """`count` connections that send a request one byte a second, until stopped."""

    def __init__(self, run, count):
        self.sockets = [socket.create_connection(("127.0.0.1", run.port)) for _ in range(count)]
        self.cut = [None] * count  # seconds after the start when the server closed each
        self.began = time.monotonic()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._trickle, args=(raw_request(run, "/"),),
                                       daemon=True)
        self.thread.start()

    def _trickle(self, request):
        for byte in range(len(request)):
            for i, sock in enumerate(self.sockets):
                if self.cut[i] is not None:
                    continue
                try:
                    sock.send(request[byte:byte + 1])
                    sock.settimeout(0.001)
                    if sock.recv(1) == b"":
                        self.cut[i] = time.monotonic() - self.began
                except socket.timeout:
                    pass
                except OSError:
                    self.cut[i] = time.monotonic() - self.began
            if self.done.wait(1):
                return

    def stop(self):
        self.done.set()
        self.thread.join()
        for sock in self.sockets:
            sock.close()


class LiveRun(unittest.TestCase):
    """A capture still coming in through a pipe, so that the run goes on through every case."""

    @classmethod
    def setUpClass(cls):
        cls.host = viewer.ViewerRun(["-", "--set=Count pulses on=clk"], feed=CLOCK_DUMP)
        t = 0
        for _ in range(1000):
            cls.host.feed.write("#%d\n1!\n#%d\n0!\n" % (t + 5, t + 10))
            t += 10
        cls.host.feed.flush()

    @classmethod
    def tearDownClass(cls):
        cls.host.feed.close()
        cls.host.wait_line(SUMMARY)
        status = cls.host.stop()
        if status != 0:
            raise AssertionError("analyzer-host exited with %d after Ctrl-C" % status)

    def test_header_floods_and_long_lines_are_refused_before_they_cost_memory(self):
        run = self.host
        before = rss_kib(run.process.pid)
        highest = [before]
        sampling = threading.Event()

        def sample():
            while not sampling.wait(0.005):
                highest[0] = max(highest[0], rss_kib(run.process.pid))

        sampler = threading.Thread(target=sample)
        sampler.start()
        floods = [
            # (what, the start of a request that is never finished, the status it gets)
            ("200 000 header lines", raw_request(run, "/api/info", extra="X-A: b\r\n" * 200_000),
             431),
            ("one header of 4 MB", raw_request(run, "/", extra="X-A: " + "b" * 4_000_000), 431),
            ("a request line of 4 MB", ("GET /" + "a" * 4_000_000).encode(), 414),
            ("a body of 4 MB, which no request of the viewer's has",
             raw_request(run, "/api/info", extra="Content-Length: 4000000\r\n") + b"b" * 4_000_000,
             413),
        ]
        try:
            for what, flood, expected in floods:
                with self.subTest(what):
                    # Four at once, each sending all it can in a thread of its own; the answer
                    # comes while they still send.
                    sockets = [socket.create_connection(("127.0.0.1", run.port))
                               for _ in range(4)]

                    def send(sock):
                        try:
                            sock.sendall(flood)
                        except OSError:
                            pass  # the server has answered and closed

                    senders = [threading.Thread(target=send, args=(s,)) for s in sockets]
                    for sender in senders:
                        sender.start()
                    statuses = [status_of(s) for s in sockets]
                    for sender in senders:
                        sender.join()
                    for sock in sockets:
                        sock.close()
                    self.assertEqual(statuses, [expected] * 4)
        finally:
            sampling.set()
            sampler.join()
        # Before, one flood took the process to 1.2 GB; a few MB is the connections' own memory
        # (more under a sanitizer, whose shadow memory counts).
        allowed = 16384 if os.environ.get("EDGETALLY_SANITIZED") else 4096
        self.assertLess(highest[0] - before, allowed, "VmRSS grew from %d kB to %d kB" %
                        (before, highest[0]))
        self.assertLess(timed_info(run), 1)

    def test_slow_clients_hold_up_no_request_and_are_cut_off_at_the_deadline(self):
        run = self.host
        slow = SlowClients(run, 20)
        try:
            waits = []
            while time.monotonic() - slow.began < 1.5:
                waits.append(timed_info(run))
                time.sleep(0.25)
            self.assertLess(max(waits), 1, waits)
            # No slow client gets past the deadline for a whole request, however it trickles.
            while time.monotonic() - slow.began < 6 and None in slow.cut:
                time.sleep(0.1)
        finally:
            slow.stop()
        self.assertNotIn(None, slow.cut)
        # The deadline is 2 s; the rest is room for a loaded machine of two cores.
        self.assertLess(max(slow.cut), 5, slow.cut)

    def test_kept_alive_answers_do_not_wait_for_acknowledgements(self):
        # With Nagle's algorithm on, each answer after the first waited some 40 ms for the
        # client's delayed acknowledgement of the one before.
        connection = http.client.HTTPConnection("127.0.0.1", self.host.port, timeout=10)
        headers = {"Host": "127.0.0.1:%d" % self.host.port, "X-Viewer-Token": self.host.token}
        waits = []
        for _ in range(21):
            began = time.monotonic()
            connection.request("GET", "/api/info", headers=headers)
            response = connection.getresponse()
            response.read()
            waits.append(time.monotonic() - began)
            self.assertEqual(response.status, 200)
        connection.close()
        # 40 ms a wait with the acknowledgements waited for; well under that without.
        self.assertLess(sorted(waits)[10], 0.025, waits)


class FinishedRun(unittest.TestCase):
    """Half a million frames, written with --export and --frames, then served until Ctrl-C."""

    EDGES = 500_000

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        capture = os.path.join(self.folder.name, "edges.bin")
        with open(capture, "wb") as out:
            out.write(bytes([0, 1]) * self.EDGES)
        self.export = os.path.join(self.folder.name, "counts.csv")
        self.frames = os.path.join(self.folder.name, "frames.txt")
        self.host = viewer.ViewerRun(["--raw-channels", "1", "--sample-rate", "100000000", capture,
                                     "--set=Count pulses on=D0", "--export", self.export,
                                     "--frames", self.frames])
        self.host.wait_line(SUMMARY, timeout=60)

    def tearDown(self):
        status = self.host.stop()
        self.folder.cleanup()
        self.assertEqual(status, 0)  # the sanitizers' findings end it otherwise

    def export_requests(self, radix, count):
        """`count` connections, each asking for the export in `radix`."""
        sockets = []
        for _ in range(count):
            sock = socket.create_connection(("127.0.0.1", self.host.port))
            sock.sendall(raw_request(self.host, "/api/export?radix=" + radix))
            sockets.append(sock)
        return sockets

    def test_one_export_serves_every_download_and_abandoned_ones_stop(self):
        run = self.host
        pid = run.process.pid
        # The first download of a radix writes its export...
        began = cpu_seconds(pid)
        status, first = run.request("/api/export?radix=dec")
        written = cpu_seconds(pid) - began
        self.assertEqual(status, 200)
        with open(self.export, "rb") as out:
            self.assertEqual(first, out.read())
        # ... which every later one is given, ranges or not.
        began = cpu_seconds(pid)
        answers = []

        def download(headers):
            connection = http.client.HTTPConnection("127.0.0.1", run.port, timeout=30)
            connection.request("GET", "/api/export?radix=dec", headers=dict(
                headers, Host="127.0.0.1:%d" % run.port, **{"X-Viewer-Token": run.token}))
            response = connection.getresponse()
            answers.append((response.status, response.getheader("Content-Length"),
                            response.read()))
            connection.close()

        ranges = [{}, {"Range": "bytes=100000000-"},
                  {"Range": "bytes=" + ",".join("%d-%d" % (i, i) for i in range(1000))}]
        clients = [threading.Thread(target=download, args=(ranges[i % 3],)) for i in range(6)]
        for client in clients:
            client.start()
        for client in clients:
            client.join()
        self.assertLess(cpu_seconds(pid) - began, written / 2)
        self.assertEqual(answers, [(200, str(len(first)), first)] * 6)

        # Clients that give up on a radix not written yet leave nothing running behind them.
        began = cpu_seconds(pid)
        sockets = self.export_requests("hex", 50)
        time.sleep(0.2)
        for sock in sockets:
            sock.close()
        time.sleep(0.3)
        settled = cpu_seconds(pid)
        self.assertLess(settled - began, written)
        time.sleep(0.5)
        self.assertLess(cpu_seconds(pid) - settled, 0.1)
        self.assertLess(timed_info(run), 1)

    def test_ctrl_c_waits_for_no_client(self):
        run = self.host
        slow = SlowClients(run, 20)
        pending = [sock for radix in ("bin", "hex", "ascii")
                   for sock in self.export_requests(radix, 2)]
        time.sleep(0.3)
        try:
            began = time.monotonic()
            run.process.send_signal(signal.SIGINT)
            status = run.process.wait(timeout=10)
            took = time.monotonic() - began
        finally:
            slow.stop()
            for sock in pending:
                sock.close()
        self.assertEqual(status, 0)
        # Before, the exports pending and the slow clients held it up for tens of seconds.
        self.assertLess(took, 3)
        with open(self.export) as out:
            lines = out.read().splitlines()
        self.assertEqual(len(lines), self.EDGES + 1)
        self.assertEqual(lines[-1].split(",")[1], str(self.EDGES - 1))
        with open(self.frames) as out:
            self.assertEqual(sum(1 for _ in out), self.EDGES + 1)  # and the heading


def main():
    viewer.PROGRAM, viewer.EXAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)


if __name__ == "__main__":
    main()
