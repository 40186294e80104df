#!/usr/bin/env python3
"""analyzer-host --view in a real browser: a headless chromium, driven through its DevTools
protocol, loads the page of a run and is used as a user uses it (wheel, drag, clicks, typing);
what it shows is held against what the program writes with --frames and --export.

Usage: test_viewer_browser.py PROGRAM EXAMPLES_DIR [unittest arguments, e.g. a test class]
       test_viewer_browser.py PROGRAM EXAMPLES_DIR --screenshots DIR   (pictures for docs/)

Without chromium, or where it cannot use its sandbox (a user inside a chroot), the browser groups
are skipped, except in CI ($CI set), where they fail.
"""
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    import devtools
    WEBSOCKET_MISSING = None
except ImportError as error:  # python3-websocket
    devtools = None
    WEBSOCKET_MISSING = str(error)

PROGRAM = ""
EXAMPLES = ""
URL = re.compile(r"viewing at (http://127\.0\.0\.1:(\d+)/#([0-9a-f]{32})) \(Ctrl-C ends\)$")
EXAMPLE_SETTINGS = ["--set=Count pulses on=clk", "--set=Reset=rst", "--set=Reset on=High"]


def chromium_or_skip():
    if devtools is None:
        reason = "python3-websocket is missing (%s)" % WEBSOCKET_MISSING
    else:
        chromium = devtools.find_chromium()
        if chromium:
            return chromium
        reason = "no chromium on PATH and $CHROMIUM not set"
    skip_outside_ci(reason)


def skip_outside_ci(reason):
    if os.environ.get("CI"):
        raise AssertionError("the browser tests must run in CI: " + reason)
    raise unittest.SkipTest(reason)


def new_browser(chromium):
    """A headless chromium; where it is installed but cannot sandbox itself (a user inside a
    chroot), the tests skip with that reason, except in CI."""
    try:
        return devtools.Browser(chromium)
    except devtools.SandboxUnavailable as error:
        skip_outside_ci(str(error))


class ViewerRun:
    """analyzer-host with --view, its URL read from standard error."""

    def __init__(self, args, feed=None):
        """`feed`: the start of a capture on standard input, which stays open (self.feed)."""
        self.process = subprocess.Popen([PROGRAM, *args, "--view", "--progress=never"],
                                        stdin=subprocess.PIPE if feed is not None else None,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        self.feed = self.process.stdin
        if feed is not None:
            self.feed.write(feed)
            self.feed.flush()
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        try:
            match = self.wait_line(URL)
        except BaseException:
            # A run that never showed its URL is nobody's to stop: end it here.
            self.process.kill()
            self.process.wait()
            raise
        self.url, self.port, self.token = match.group(1), int(match.group(2)), match.group(3)

    def _read(self):
        for line in self.process.stderr:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def wait_line(self, pattern, timeout=30):
        deadline = time.time() + timeout
        with self.changed:
            while True:
                for line in self.lines:
                    if line is None:
                        raise AssertionError("analyzer-host ended: %s" % self.lines)
                    match = pattern.search(line)
                    if match:
                        return match
                left = deadline - time.time()
                if left <= 0:
                    raise AssertionError("no line %r in %s" % (pattern.pattern, self.lines))
                self.changed.wait(left)

    def request(self, path, token=True, host=None, method="GET", origin=None):
        """(status, body) of one request as any local client could make it."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        headers = {"Host": host or "127.0.0.1:%d" % self.port}
        if token:
            headers["X-Viewer-Token"] = self.token if token is True else token
        if origin:
            headers["Origin"] = origin
        connection.request(method, path, headers=headers)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, body

    def stop(self):
        """Ctrl-C, as the user ends it; returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise


def read_frames(path):
    """--frames output: (start, end, text) per frame."""
    with open(path) as tsv:
        lines = tsv.read().splitlines()[1:]
    return [(int(start), int(end), text) for start, end, text in
            (line.split("\t") for line in lines)]


class BrowserCase(unittest.TestCase):
    screenshots = None

    def setUp(self):
        # The browser first: when it cannot start, no program runs.
        self.chromium = chromium_or_skip()
        self.prepare(new_browser(self.chromium))

    def prepare(self, browser):
        self.browser = browser
        self.dir = tempfile.mkdtemp(prefix="viewer-test-")
        self.runs = []

    def tearDown(self):
        if self.browser:
            self.browser.close()
        for run in self.runs:
            self.assertEqual(run.stop(), 0, "analyzer-host after Ctrl-C")
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self, args, feed=None):
        run = ViewerRun(args, feed)
        self.runs.append(run)
        return run

    def open(self, run):
        self.browser.navigate(run.url)
        self.browser.wait_for("window.edgetally && edgetally.state.info !== null", what="the page")
        self.settle()
        return self.browser

    def settle(self):
        """Waits until every answer the page asked for has come and been drawn."""
        self.browser.wait_for("edgetally.idle() && edgetally.state.info !== null")
        time.sleep(0.05)
        self.browser.wait_for("edgetally.idle()")

    def view(self):
        return self.browser.evaluate("[edgetally.state.view.start, edgetally.state.view.end, "
                                     "edgetally.plotLeft, edgetally.plotWidth()]")

    def x_of(self, sample, view=None):
        start, end, left, width = view or self.view()
        return left + (sample - start) * width / (end - start)

    def lane_y(self, lane, offset):
        return 46 + 72 * lane + offset  # LANES_TOP + LANE_HEIGHT * lane + offset in the lane

    def shot(self, name):
        if BrowserCase.screenshots:
            self.browser.screenshot(os.path.join(BrowserCase.screenshots, name))


class ExampleCapture(BrowserCase):
    """The example capture, finished: what the page shows and everything a user does on it."""

    # One run and one browser for the group; every test loads the page afresh.
    # The browser comes first: when it cannot start, no program runs. When the set-up fails later,
    # tearDownClass does not run, so the set-up undoes itself.
    @classmethod
    def setUpClass(cls):
        cls.chromium = chromium_or_skip()
        cls.shared_browser = new_browser(cls.chromium)
        cls.shared = None
        cls.host = None
        try:
            cls.shared = tempfile.mkdtemp(prefix="viewer-example-")
            cls.host = ViewerRun([os.path.join(EXAMPLES, "clock_reset.vcd"), *EXAMPLE_SETTINGS,
                                  "--frames", os.path.join(cls.shared, "frames.tsv"),
                                  "--export", os.path.join(cls.shared, "export.csv")])
            cls.host.wait_line(re.compile(r"^Edgetally: 45 frames"))
            cls.frames = read_frames(os.path.join(cls.shared, "frames.tsv"))
        except BaseException:
            cls.release()
            raise

    @classmethod
    def release(cls):
        """Closes the browser, stops the program and removes the folder; the program's status."""
        cls.shared_browser.close()
        status = 0
        try:
            if cls.host is not None:
                status = cls.host.stop()
        finally:
            if cls.shared is not None:
                shutil.rmtree(cls.shared, ignore_errors=True)
        return status

    @classmethod
    def tearDownClass(cls):
        status = cls.release()
        if status != 0:
            raise AssertionError("analyzer-host exited with %d after Ctrl-C" % status)

    def setUp(self):
        self.prepare(self.shared_browser)
        self.browser.navigate("about:blank")
        self.browser.navigate(self.host.url)
        self.browser.wait_for("window.edgetally && edgetally.state.info !== null", what="the page")
        self.settle()

    def tearDown(self):
        self.browser = None
        super().tearDown()

    def drawn(self):
        return self.browser.evaluate("edgetally.state.drawn")

    def check_bubbles(self, radix_text=str):
        """Every single-frame bubble sits over its frame with the frame's text, and every frame
        the view shows wide enough has one."""
        view = self.view()
        start, end, left, width = view
        drawn = [b for b in self.drawn() if b["first"] == b["last"]]
        self.assertTrue(drawn)
        seen = set()
        for bubble in drawn:
            f_start, f_end, text = self.frames[bubble["first"]]
            # Where the frame's ends are in the view, the bubble's are there too.
            if f_start >= start:
                self.assertAlmostEqual(bubble["x0"], self.x_of(f_start, view), delta=0.01)
            if f_end + 1 <= end:
                self.assertAlmostEqual(bubble["x1"], self.x_of(f_end + 1, view), delta=0.01)
            if bubble["text"]:
                self.assertEqual(bubble["text"], radix_text(text))
            if bubble["x1"] - bubble["x0"] >= 30:
                self.assertEqual(bubble["text"], radix_text(text), bubble)
            seen.add(bubble["first"])
        for i, (f_start, f_end, _) in enumerate(self.frames):
            if f_end + 1 > start and f_start < end and \
                    (min(f_end + 1, end) - max(f_start, start)) * width / (end - start) >= 3:
                self.assertIn(i, seen)

    def test_whole_capture_bubbles_and_traces(self):
        self.assertEqual(self.view()[:2], [0, 401])
        self.check_bubbles()
        self.shot("viewer.png")
        # The table's first page: the frames in order with their texts.
        rows = self.browser.evaluate("[...document.querySelectorAll('.row')].map(r => "
                                     "[...r.children].map(c => c.textContent))")
        self.assertGreaterEqual(len(rows), 10)
        for index, start, text in rows:
            self.assertEqual(text, self.frames[int(index)][2])
            self.assertEqual(start, "%g µs" % self.frames[int(index)][0] if
                             self.frames[int(index)][0] else "0 µs")

    def test_wheel_zooms_about_the_pointer_down_to_samples(self):
        b = self.browser
        pointer = round(self.x_of(100))
        anchor = None
        for _ in range(4):  # each notch of -500 shrinks the view to 37%, to the limit at the 3rd
            b.wheel(pointer, self.lane_y(0, 40), -500)
            self.settle()
            start, end, left, width = self.view()
            under = start + (pointer - left) * (end - start) / width
            if anchor is not None:
                self.assertAlmostEqual(under, anchor, delta=1e-6)  # the sample under the pointer
            anchor = under
        start, end, left, width = self.view()
        self.assertAlmostEqual(width / (end - start), 40, delta=0.01)  # the deepest zoom
        self.check_bubbles()
        # At sample zoom the trace is drawn level by level: clk is high at 105..109 and low at
        # 100..104 (rising at 5 + 10 k, falling at 10 k).
        colour = self.browser.evaluate(
            "(() => { const c = document.getElementById('canvas').getContext('2d');"
            "const at = (s, y) => Array.from(c.getImageData(edgetally.xOf(s + 0.5), y, 1, 1).data"
            ".slice(0, 3)); return [at(102, %d), at(107, %d), at(102, %d), at(107, %d)]; })()"
            % (self.lane_y(0, 62), self.lane_y(0, 38), self.lane_y(0, 38), self.lane_y(0, 62)))
        # The trace's blue (0x56B4E9, drawn 1.5 pixels wide) against the plot's 0x1c1f26.
        blue = [pixel[2] for pixel in colour]
        self.assertGreater(blue[0], 150)
        self.assertGreater(blue[1], 150)
        self.assertLess(blue[2], 100)
        self.assertLess(blue[3], 100)
        # And out again to the whole capture, no further.
        for _ in range(2):
            b.wheel(pointer, self.lane_y(0, 40), 1500)
        self.settle()
        self.assertEqual(self.view()[:2], [0, 401])

    def test_drag_pans(self):
        b = self.browser
        b.evaluate("edgetally.setView(100, 200)")
        self.settle()
        start, end, left, width = self.view()
        b.drag(left + 500, self.lane_y(0, 40), left + 300, self.lane_y(0, 40))
        self.settle()
        moved = self.view()
        self.assertAlmostEqual(moved[0], start + 200 * (end - start) / width, delta=0.01)
        self.assertAlmostEqual(moved[1] - moved[0], end - start, delta=0.01)
        self.check_bubbles()
        # The cursor tells the time and the count under the pointer.
        b.move(round(self.x_of(167.5)), self.lane_y(0, 40))
        b.wait_for("document.getElementById('cursor-label').textContent.includes('frame')")
        self.assertRegex(b.evaluate("document.getElementById('cursor-label').textContent"),
                         r"^167\.\d+ µs · sample 167 · frame 19: 1$")

    def test_row_click_centres_the_view_and_marks_the_row(self):
        b = self.browser
        for index in (7, 0):
            b.click_element('.row[data-index="%d"]' % index)
            self.settle()
            start, end, _, _ = self.view()
            f_start, f_end, _ = self.frames[index]
            self.assertAlmostEqual((start + end) / 2, (f_start + f_end + 1) / 2, delta=0.01)
            self.assertEqual(b.evaluate("document.querySelector('.row.current').dataset.index"),
                             str(index))
            self.check_bubbles()
        # Panning on moves the mark with the frame under the view's centre.
        b.evaluate("edgetally.setView(300, 340)")
        self.settle()
        centre = next(i for i, (s, e, _) in enumerate(self.frames) if s <= 320 <= e and
                      (i + 1 == len(self.frames) or self.frames[i + 1][0] > 320))
        self.assertEqual(b.evaluate("document.querySelector('.row.current').dataset.index"),
                         str(centre))

    def test_search_finds_the_next_frame_with_a_count(self):
        b = self.browser
        b.click_element("#search-value")
        b.type_text("8")
        centre = b.evaluate("edgetally.state.centreFrame")
        eights = [i for i, (_, _, text) in enumerate(self.frames) if text == "8"]
        after = [i for i in eights if i > centre]
        self.assertTrue(0 < len(after) < len(eights))
        for expected in after + eights[:1]:  # and round again from the top
            b.press_enter()
            b.wait_for("document.getElementById('search-status').textContent.startsWith('frame')")
            self.settle()
            self.assertEqual(b.evaluate("edgetally.state.centreFrame"), expected)
            self.assertEqual(b.evaluate("document.querySelector('.row.current').dataset.index"),
                             str(expected))
            b.evaluate("document.getElementById('search-status').textContent = ''")
        b.evaluate("document.getElementById('search-value').value = '99'")
        b.click_element("#search-next")
        b.wait_for("document.getElementById('search-status').textContent.startsWith('no frame')")

    def test_radix_changes_bubbles_and_table(self):
        b = self.browser
        b.evaluate("(() => { const s = document.getElementById('radix'); s.value = 'hex';"
                   "s.dispatchEvent(new Event('change')); })()")
        self.settle()
        self.check_bubbles(lambda text: "0x%02X" % int(text))
        texts = b.evaluate("[...document.querySelectorAll('.row .text')].map(c => c.textContent)")
        self.assertEqual(texts[:3], ["0x00", "0x01", "0x02"])

    def download(self, button, name):
        folder = self.path("downloads")
        os.makedirs(folder, exist_ok=True)
        self.browser.allow_downloads(folder)
        self.browser.click_element(button)
        path = os.path.join(folder, name)
        deadline = time.time() + 20
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.05)
        with open(path, "rb") as got:
            return got.read()

    def test_export_download_is_the_export(self):
        with open(os.path.join(self.shared, "export.csv"), "rb") as expected:
            self.assertEqual(self.download("#download-export", "clock_reset.csv"), expected.read())

    def test_svg_download_is_the_view(self):
        self.browser.evaluate("edgetally.setView(60, 100)")
        self.settle()
        text = self.download("#download-svg", "view-60-100.svg").decode()
        self.assertIn("samples 60 to 99 of 401", text)
        self.assertIn(">8</text>", text)

    def test_page_requests_without_the_token_are_refused(self):
        status = self.browser.evaluate("fetch('/api/info').then(r => r.status)")
        self.assertEqual(status, 403)
        status = self.browser.evaluate(
            "fetch('/api/info', {headers: {'X-Viewer-Token': 'x'.repeat(32)}}).then(r => r.status)")
        self.assertEqual(status, 403)


class LiveCapture(BrowserCase):
    """A dump fed slowly through a pipe: the page grows with the capture."""

    def test_table_and_traces_grow(self):
        run = self.start(["-", "--set=Count pulses on=clk"],
                         feed="$timescale 1 us $end\n$scope module top $end\n"
                              "$var wire 1 ! clk $end\n$upscope $end\n$enddefinitions $end\n"
                              "#0\n0!\n#1\n")
        feed = run.feed
        b = self.open(run)
        counts = []
        t = 0
        for chunk in range(6):
            for _ in range(20):
                feed.write("#%d\n1!\n#%d\n0!\n" % (t + 5, t + 10))
                t += 10
            feed.write("#%d\n" % t)
            feed.flush()
            b.wait_for("edgetally.state.info.frames >= %d" % (20 * (chunk + 1)), what="frames")
            self.settle()
            counts.append(b.evaluate("[edgetally.state.info.frames, edgetally.state.view.end, "
                                     "edgetally.state.info.finished, "
                                     "document.querySelectorAll('.row').length]"))
            time.sleep(0.3)
        for (frames, end, finished, rows), (later_frames, later_end, _, _) in zip(counts,
                                                                                  counts[1:]):
            self.assertFalse(finished)
            self.assertGreater(later_frames, frames)
            self.assertGreater(later_end, end)  # the whole capture stays in view as it grows
        self.assertGreater(counts[-1][3], counts[0][3] if counts[0][3] < 20 else 0)
        self.shot("viewer-live.png")
        feed.close()
        b.wait_for("edgetally.state.info.finished && !edgetally.state.info.running",
                   what="the end of the capture")
        self.settle()
        frames = run.wait_line(re.compile(r"^Edgetally: (\d+) frames")).group(1)
        self.assertEqual(b.evaluate("edgetally.state.info.frames"), int(frames))
        self.assertIn(frames + " frames", b.evaluate("document.getElementById('status').textContent"))


class LargeCapture(BrowserCase):
    """Ten million edges: the whole capture in view, a frame found deep in it, read at samples."""

    EDGES = 10_000_000

    def test_find_and_read_a_frame_among_ten_million(self):
        capture = self.path("big.bin")
        with open(capture, "wb") as out:
            out.write(bytes([0, 1]) * self.EDGES)
        run = self.start(["--raw-channels", "1", "--sample-rate", "100000000", capture,
                          "--set=Count pulses on=D0"])
        run.wait_line(re.compile(r"^Edgetally: %d frames" % self.EDGES), timeout=60)
        b = self.open(run)
        self.assertEqual(self.view()[:2], [0, 2 * self.EDGES])
        # At full zoom-out the answers stay bounded by the pixels.
        sizes = b.evaluate("[edgetally.state.traces[0].steps.length, "
                           "edgetally.state.spans[0].length, edgetally.plotWidth()]")
        self.assertLessEqual(sizes[0], sizes[2])
        self.assertLessEqual(sizes[1], sizes[2])
        b.click_element("#search-value")
        b.type_text("9876543")
        b.press_enter()
        b.wait_for("document.getElementById('search-status').textContent.startsWith('frame')",
                   timeout=40)
        self.settle()
        self.assertEqual(b.evaluate("edgetally.state.centreFrame"), 9876543)
        drawn = b.evaluate("edgetally.state.drawn.filter(d => d.first === 9876543)")
        self.assertEqual(len(drawn), 1)
        self.assertEqual(drawn[0]["text"], "9876543")
        # Frame 9876543 starts at its rising edge, sample 2 * 9876543 - 1.
        self.assertAlmostEqual(drawn[0]["x0"], self.x_of(2 * 9876543 - 1), delta=0.01)
        self.assertIn("20000000 samples at 100 MHz · 10000000 frames",
                      b.evaluate("document.getElementById('status').textContent"))
        self.shot("viewer-10m.png")


class Safety(unittest.TestCase):
    """What any local program (or a web page in a browser) can and cannot get from the server."""

    @classmethod
    def setUpClass(cls):
        cls.server = ViewerRun([os.path.join(EXAMPLES, "clock_reset.vcd"), *EXAMPLE_SETTINGS])

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        if status != 0:
            raise AssertionError("analyzer-host exited with %d after Ctrl-C" % status)

    def test_refusals(self):
        run = self.server
        port = run.port
        cases = [
            # (what, request arguments, status)
            ("the page itself", dict(path="/", token=False), 200),
            ("data with the token", dict(path="/api/info"), 200),
            ("data without the token", dict(path="/api/info", token=False), 403),
            ("data with a wrong token", dict(path="/api/info", token="0" * 32), 403),
            ("a rebound name", dict(path="/api/info", host="attacker.example:%d" % port), 403),
            ("a rebound name, page", dict(path="/", token=False, host="attacker.example"), 403),
            ("another port", dict(path="/api/info", host="127.0.0.1:%d" % (port + 1)), 403),
            ("another origin", dict(path="/api/info", origin="http://attacker.example"), 403),
            ("a write", dict(path="/api/info", method="POST"), 405),
            ("a delete", dict(path="/", method="DELETE", token=False), 405),
            ("a file name", dict(path="/../../etc/passwd", token=False), 404),
            ("a bad parameter", dict(path="/api/trace?lane=9&start=0&end=1&columns=1"), 400),
            ("an unknown request", dict(path="/api/files"), 404),
        ]
        for what, arguments, status in cases:
            with self.subTest(what):
                got, body = run.request(**arguments)
                self.assertEqual(got, status, body)
        _, body = run.request("/api/info")
        self.assertEqual(json.loads(body)["frames"], 45)

    def test_ctrl_c_ends_with_success(self):
        run = ViewerRun([os.path.join(EXAMPLES, "clock_reset.vcd"), *EXAMPLE_SETTINGS, "-q"])
        run.wait_line(URL)
        time.sleep(0.2)
        self.assertEqual(run.stop(), 0)
        with run.changed:
            self.assertEqual([line for line in run.lines if line], [run.lines[0]])

    def test_usage_errors(self):
        cases = [
            (["--view-port", "8080"], "--view-port picks the port --view listens on; give --view too"),
            (["--view", "--view-port", "0"], "--view-port takes a port from 1 to 65535, not '0'"),
            (["--view", "--view-port", "65536"],
             "--view-port takes a port from 1 to 65535, not '65536'"),
            (["--view=yes"], "--view takes no value"),
            (["--view", "--list-settings"],
             "--list-settings prints the settings and exits; it does not go with --view"),
        ]
        for args, message in cases:
            with self.subTest(args):
                done = subprocess.run([PROGRAM, os.path.join(EXAMPLES, "clock_reset.vcd"),
                                       *EXAMPLE_SETTINGS, *args],
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr, "analyzer-host: " + message + "\n")

    def test_port_taken(self):
        done = subprocess.run([PROGRAM, os.path.join(EXAMPLES, "clock_reset.vcd"),
                               *EXAMPLE_SETTINGS, "--view", "--view-port", str(self.server.port)],
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "analyzer-host: --view: cannot listen on 127.0.0.1:%d: "
                                      "Address already in use\n" % self.server.port)


def main():
    global PROGRAM, EXAMPLES
    PROGRAM, EXAMPLES = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    if rest[:1] == ["--screenshots"]:
        BrowserCase.screenshots = os.path.abspath(rest[1])
        rest = ["ExampleCapture.test_whole_capture_bubbles_and_traces",
                "LiveCapture", "LargeCapture"]
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
