#!/usr/bin/env python3
"""analyzer-host --view in a real browser: a headless chromium, driven through its DevTools
protocol, loads the page of a run and is used as a user uses it (wheel, drag, clicks, typing);
what it shows is held against what the program writes with --frames and --export.

Usage: test_viewer_browser.py PROGRAM EXAMPLES_DIR [unittest arguments, e.g. a test class]
       test_viewer_browser.py PROGRAM EXAMPLES_DIR --screenshots DIR   (pictures for docs/, at
                                                                    1920x1080 and 1280x720)

Without chromium, or where it cannot use its sandbox (a user inside a chroot), the browser groups
are skipped, except in CI ($CI set), where they fail.
"""
import http.client
import json
import math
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
# Under a sanitizer every text the analyzer makes costs several times as much: a search through
# millions of frames gets time in proportion.
SANITIZED = bool(os.environ.get("EDGETALLY_SANITIZED"))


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
        return devtools.Browser(chromium, *BrowserCase.size)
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
    size = (1400, 820)  # the window; the pictures are taken at 1920x1080 and 1280x720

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

    def canvas_top(self):
        return self.browser.evaluate("document.getElementById('canvas').getBoundingClientRect().top")

    def lane_y(self, lane, offset, page=True):
        """The height `offset` in lane `lane`: on the page (for input events) or on the canvas."""
        y = 46 + 72 * lane + offset  # LANES_TOP + LANE_HEIGHT * lane + offset in the lane
        return y + self.canvas_top() if page else y

    def shot(self, name):
        """docs/NAME-1080p.png (or -720p): the page as it is now, at the size of this pass."""
        if BrowserCase.screenshots:
            stem, extension = os.path.splitext(name)
            self.browser.screenshot(os.path.join(BrowserCase.screenshots, "%s-%dp%s" % (
                stem, BrowserCase.size[1], extension)))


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
            f_start, _, text = self.frames[bubble["first"]]
            past = self.past(bubble["first"])
            # Where the frame's ends are in the view, the bubble's are there too: from its start
            # to the next frame's, so that neighbours do not overlap.
            if f_start >= start:
                self.assertAlmostEqual(bubble["x0"], self.x_of(f_start, view), delta=0.01)
            if past <= end:
                self.assertAlmostEqual(bubble["x1"], self.x_of(past, view), delta=0.01)
            if bubble["text"]:
                self.assertEqual(bubble["text"], radix_text(text))
            if bubble["x1"] - bubble["x0"] >= 30:
                self.assertEqual(bubble["text"], radix_text(text), bubble)
            seen.add(bubble["first"])
        for i, (f_start, _, _) in enumerate(self.frames):
            past = self.past(i)
            if past > start and f_start < end and \
                    (min(past, end) - max(f_start, start)) * width / (end - start) >= 3:
                self.assertIn(i, seen)

    def past(self, i):
        """Where frame i's bubble ends: the next frame's start; the last one's end sample + 1."""
        return self.frames[i + 1][0] if i + 1 < len(self.frames) else self.frames[i][1] + 1

    def test_whole_capture_bubbles_and_traces(self):
        b = self.browser
        self.assertEqual(self.view()[:2], [0, 401])
        self.check_bubbles()
        self.shot("viewer.png")
        # The table's first page: the frames in order with their texts.
        rows = self.browser.evaluate("[...document.querySelectorAll('.row')].map(r => "
                                     "[...r.children].map(c => c.textContent))")
        self.assertGreaterEqual(len(rows), 10)
        # One unit per column, in its header; at 1 MHz whole microseconds tell samples apart.
        self.assertEqual(b.evaluate("[...document.querySelectorAll('#rows-head span')]"
                                    ".map(s => s.textContent)"),
                         ["frame", "start (µs)", "end (µs)", "length (µs)", "value"])
        for index, start, end, length, text in rows:
            f_start, f_end, f_text = self.frames[int(index)]
            self.assertEqual([start, end, length, text],
                             [str(f_start), str(f_end), str(f_end - f_start), f_text])

    def test_wheel_zooms_about_the_pointer_down_to_samples(self):
        b = self.browser
        pointer = round(self.x_of(100))
        anchor = None
        for _ in range(4):  # a notch of -500 shrinks the view to 2%: the limit at once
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
            % (self.lane_y(0, 62, False), self.lane_y(0, 38, False), self.lane_y(0, 38, False),
               self.lane_y(0, 62, False)))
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

    def test_a_view_moved_before_the_screen_draws_is_asked_for_too(self):
        # The second move comes after the first one's requests went and before the screen's
        # next frame: what the page settles on is the data of the view it shows.
        self.browser.evaluate("(() => { edgetally.setView(100, 200); "
                              "setTimeout(() => edgetally.setView(140, 240), 0); })()")
        self.settle()
        self.assertEqual(self.view()[:2], [140, 240])
        self.check_bubbles()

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
        # Back again with Previous: the eight before the one marked.
        b.evaluate("document.getElementById('search-value').value = '8'")
        b.click_element("#search-previous")
        b.wait_for("document.getElementById('search-status').textContent.startsWith('frame')")
        self.settle()
        self.assertEqual(b.evaluate("edgetally.state.centreFrame"), eights[-1])
        b.evaluate("document.getElementById('search-status').textContent = ''")
        b.click_element("#search-previous")
        b.wait_for("document.getElementById('search-status').textContent.startsWith('frame')")
        self.settle()
        self.assertEqual(b.evaluate("edgetally.state.centreFrame"), eights[-2])

    def test_radix_changes_bubbles_and_table(self):
        b = self.browser
        b.evaluate("(() => { const s = document.getElementById('radix'); s.value = 'hex';"
                   "s.dispatchEvent(new Event('change')); })()")
        self.settle()
        self.check_bubbles(lambda text: "0x%02X" % int(text))
        texts = b.evaluate("[...document.querySelectorAll('.row .text')].map(c => c.textContent)")
        self.assertEqual(texts[:3], ["0x00", "0x01", "0x02"])
        # A message about a search in the old radix goes; in hex, 7 is 0x07.
        b.evaluate("document.getElementById('search-status').textContent = 'frame 3 reads 3'")
        b.evaluate("(() => { const s = document.getElementById('radix'); s.value = 'dec';"
                   "s.dispatchEvent(new Event('change')); s.value = 'hex';"
                   "s.dispatchEvent(new Event('change')); })()")
        self.settle()
        self.assertEqual(b.evaluate("document.getElementById('search-status').textContent"), "")
        b.click_element("#search-value")
        b.type_text("7")
        b.press_enter()
        b.wait_for("document.getElementById('search-status').textContent.startsWith('frame')")
        self.settle()
        self.assertEqual(self.frames[b.evaluate("edgetally.state.centreFrame")][2], "7")

    def measure_option(self, window):
        """What --measure prints for this window of the example."""
        done = subprocess.run([PROGRAM, os.path.join(EXAMPLES, "clock_reset.vcd"),
                               *EXAMPLE_SETTINGS, "--measure", window, "-q"],
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.rstrip("\n")

    def readout(self):
        return self.browser.evaluate("document.getElementById('readout').hidden ? null : "
                                     "document.getElementById('readout').textContent")

    def test_markers_measure_what_the_option_prints(self):
        b = self.browser
        y = self.lane_y(0, 50)
        # Two clicks anywhere: the markers go to the nearest sample boundaries, and the readout
        # holds what --measure prints for the same window.
        b.click(round(self.x_of(30.1)), y)
        self.settle()
        self.assertEqual(b.evaluate("edgetally.state.markers"), [30])
        self.assertIn("click again for B", self.readout())
        b.click(round(self.x_of(171.8)), y)
        self.settle()
        a, z = b.evaluate("edgetally.state.markers")
        line = b.evaluate("edgetally.state.measurement.line")
        self.assertEqual(line, self.measure_option("%d:%d" % (a, z)))
        self.assertEqual(self.measure_option("%gus:%gus" % (a, z)), line)  # the same in time
        # The lines are where the markers are, and the readout below the lanes, off the axis.
        readout = self.readout()
        m = b.evaluate("edgetally.state.measurement")
        self.assertIn("Δt %s · 1/Δt %s · %d samples" % (m["duration"], m["frequency"], z - a),
                      readout)
        self.assertIn("Clock (clk): %d rising, %d falling" % (
            m["edges"][0]["rising"], m["edges"][0]["falling"]), readout)
        self.assertIn("difference %s" % m["difference"], readout)
        top = b.evaluate("document.getElementById('readout').getBoundingClientRect().top")
        self.assertGreater(top, self.lane_y(2, 0))
        self.shot("viewer-markers.png")
        # Snapping (the toggle, or S held) puts a marker on the nearest edge of the lane under
        # the pointer: from rising edge to rising edge is one period, one frame, a count of 1.
        b.click_element("#snap")
        b.click(round(self.x_of(16.2)), y)  # starts afresh: both markers were set
        b.click(round(self.x_of(23.9)), y)
        self.settle()
        self.assertEqual(b.evaluate("edgetally.state.markers"), [15, 25])
        self.assertEqual(b.evaluate("edgetally.state.measurement.line"),
                         "15:25: 10 samples, 10 µs, 100 kHz; clk 1 rising 1 falling; rst 0 "
                         "rising 0 falling; 1 frames; count 2 at 15, 3 at 25, difference +1")
        b.click_element("#snap")
        # On the reset lane with S held; shift-click moves B.
        b.key_down("s", "KeyS", 83)
        b.click(round(self.x_of(158.6)), self.lane_y(1, 50), modifiers=8)
        b.key_up("s", "KeyS", 83)
        self.settle()
        self.assertEqual(b.evaluate("edgetally.state.markers"), [15, 158])  # rst falls at 158
        # Dragging a marker moves it, and the readout follows.
        b.drag(round(self.x_of(15)), y, round(self.x_of(75)), y)
        self.settle()
        self.assertEqual(b.evaluate("edgetally.state.markers"), [75, 158])
        self.assertEqual(b.evaluate("edgetally.state.measurement.line"),
                         self.measure_option("75:158"))
        self.assertIn("count 8 (frame 8) at 75", self.readout())  # the count reached at a reset
        self.assertEqual(self.view()[:2], [0, 401])  # neither a click nor a marker's drag pans
        b.key("Escape", "Escape", 27)
        self.settle()
        self.assertEqual(b.evaluate("edgetally.state.markers"), [])
        self.assertIsNone(self.readout())

    def test_keys(self):
        b = self.browser
        b.evaluate("edgetally.setView(100, 200)")
        self.settle()

        def centre_and_span():
            start, end, _, _ = self.view()
            return (start + end) / 2, end - start

        def press(key, code, key_code, text=None):
            b.key(key, code, key_code, text=text)
            self.settle()
            return centre_and_span()

        self.assertEqual(press("+", "Equal", 187), (150, 50))  # about the centre: no pointer
        self.assertEqual(press("-", "Minus", 189), (150, 100))
        self.assertEqual(press("ArrowRight", "ArrowRight", 39), (160, 100))
        self.assertEqual(press("ArrowLeft", "ArrowLeft", 37), (150, 100))
        self.assertEqual(press("PageDown", "PageDown", 34), (240, 100))
        self.assertEqual(press("PageUp", "PageUp", 33), (150, 100))
        # The clock's edges (5 + 5k) and the frames, stepped from the view's centre.
        self.assertEqual(press("]", "BracketRight", 221), (155, 100))
        self.assertEqual(press("]", "BracketRight", 221), (160, 100))
        self.assertEqual(press("[", "BracketLeft", 219), (155, 100))
        self.assertEqual(press("[", "BracketLeft", 219), (150, 100))
        frame = b.evaluate("edgetally.state.centreFrame")
        press("n", "KeyN", 78)
        self.assertEqual(b.evaluate("edgetally.state.centreFrame"), frame + 1)
        press("N", "KeyN", 78)
        self.assertEqual(b.evaluate("edgetally.state.centreFrame"), frame)
        # g: a frame, a sample, a time; a mistake is said in the box, which stays open.
        for text, centre in (("#7", (self.frames[7][0] + self.frames[8][0]) / 2),
                             ("300", 300), ("212.5us", 212.5)):
            b.key("g", "KeyG", 71)
            b.wait_for("document.activeElement.id === 'goto-value'")
            b.type_text(text)
            b.press_enter()
            self.settle()
            self.assertTrue(b.evaluate("document.getElementById('goto').hidden"))
            self.assertAlmostEqual(centre_and_span()[0], centre, delta=0.51, msg=text)
        b.key("g", "KeyG", 71)
        b.type_text("soon")
        b.press_enter()
        self.assertIn("a time with a unit", b.evaluate(
            "document.getElementById('goto-status').textContent"))
        b.key("Escape", "Escape", 27)
        self.assertTrue(b.evaluate("document.getElementById('goto').hidden"))
        press("?", "Slash", 191)
        self.assertFalse(b.evaluate("document.getElementById('help').hidden"))
        press("?", "Slash", 191)
        self.assertTrue(b.evaluate("document.getElementById('help').hidden"))
        self.assertEqual(press("f", "KeyF", 70), (200.5, 401))
        b.evaluate("edgetally.setView(100, 200)")
        self.settle()
        self.assertEqual(press("Home", "Home", 36, text=""), (200.5, 401))
        # The toolbar's zoom buttons, about the centre.
        b.click_element("#zoom-in")
        self.settle()
        self.assertEqual(centre_and_span(), (200.5, 200.5))
        b.click_element("#zoom-out")
        self.settle()
        self.assertEqual(centre_and_span(), (200.5, 401))

    def test_axis_drag_zooms_and_sideways_wheels_pan(self):
        b = self.browser
        axis = self.canvas_top() + 20
        b.drag(self.x_of(100), axis, self.x_of(180), axis)
        self.settle()
        start, end, _, _ = self.view()
        self.assertAlmostEqual(start, 100, delta=0.5)  # to the pixel the pointer is on
        self.assertAlmostEqual(end, 180, delta=0.5)
        y = self.lane_y(0, 40)
        _, _, _, width = self.view()
        b.wheel(400, y, 100, modifiers=8)  # shift
        self.settle()
        self.assertAlmostEqual(self.view()[0], start + 100 * (end - start) / width, delta=0.01)
        b.wheel_sideways(400, y, -200)
        self.settle()
        self.assertAlmostEqual(self.view()[0], start - 100 * (end - start) / width, delta=0.01)
        self.assertAlmostEqual(self.view()[1] - self.view()[0], end - start, delta=0.01)

    def test_bubbles_at_sample_zoom_do_not_overlap(self):
        b = self.browser
        b.evaluate("edgetally.setView(60, 90)")
        self.settle()
        self.check_bubbles()
        drawn = sorted(self.drawn(), key=lambda d: d["x0"])
        for left, right in zip(drawn, drawn[1:]):
            self.assertLessEqual(left["x1"], right["x0"] + 1e-6, (left, right))
        # The count reached at the reset: one sample, its own bubble, its text readable.
        reset = [d for d in drawn if d["first"] == 8]
        self.assertEqual(len(reset), 1)
        self.assertEqual(reset[0]["text"], "8")
        self.assertAlmostEqual(reset[0]["x1"] - reset[0]["x0"], self.view()[3] / 30, delta=0.01)

    def test_a_light_system_gets_a_light_page(self):
        b = self.browser
        pixel = ("Array.from(document.getElementById('canvas').getContext('2d')"
                 ".getImageData(5, 5, 1, 1).data.slice(0, 3))")
        self.assertEqual(b.evaluate(pixel), [0x15, 0x17, 0x1c])
        try:
            b.set_scheme("light")  # the page follows at once, without a reload
            b.wait_for("%s[0] === 0xf6" % pixel)
            self.assertEqual(b.evaluate("getComputedStyle(document.body).backgroundColor"),
                             "rgb(246, 247, 249)")
        finally:
            b.set_scheme("dark")

    def test_banner_says_finished(self):
        self.assertEqual(self.browser.evaluate("document.getElementById('banner').textContent"),
                         "finished: 401 samples, 45 frames")
        self.assertTrue(self.browser.evaluate("document.getElementById('empty').hidden"))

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
        feed.close()
        b.wait_for("edgetally.state.info.finished && !edgetally.state.info.running",
                   what="the end of the capture")
        self.settle()
        frames = run.wait_line(re.compile(r"^Edgetally: (\d+) frames")).group(1)
        self.assertEqual(b.evaluate("edgetally.state.info.frames"), int(frames))
        self.assertIn(frames + " frames", b.evaluate("document.getElementById('status').textContent"))


    def test_the_url_comes_before_the_first_byte_of_a_pipe(self):
        run = self.start(["-", "--set=Count pulses on=clk"], feed="")  # nothing written yet
        self.assertEqual(run.request("/api/info"), (200, b'{"waiting":true,"state":"waiting"}'))
        self.assertEqual(run.request("/api/rows?first=0&count=1&radix=dec"),
                         (503, b"waiting for the capture\n"))
        b = self.browser
        b.navigate(run.url)
        b.wait_for("!!document.getElementById('banner') && "
                   "document.getElementById('banner').textContent === 'waiting for the capture…'",
                   what="the waiting banner")
        run.feed.write("$timescale 1 us $end\n$var wire 1 ! clk $end\n$enddefinitions $end\n"
                       "#0\n0!\n" + "".join("#%d\n1!\n#%d\n0!\n" % (t + 5, t + 10)
                                             for t in range(0, 300, 10)))
        run.feed.close()
        frames = run.wait_line(re.compile(r"^Edgetally: (\d+) frames")).group(1)
        b.wait_for("edgetally.state.info !== null && edgetally.state.info.finished && "
                   "!edgetally.state.info.running", what="the run")
        self.settle()
        self.assertEqual(b.evaluate("edgetally.state.info.frames"), int(frames))
        self.assertEqual(b.evaluate("edgetally.state.info.lanes.length"), 1)


class LiveStates(BrowserCase):
    """The banner through a run's states, the view and the table following a live capture at
    their end, and a page whose program is gone."""

    HEADER = ("$timescale 1 us $end\n$scope module top $end\n$var wire 1 ! clk $end\n"
              "$upscope $end\n$enddefinitions $end\n")

    def banner(self):
        return self.browser.evaluate("[document.getElementById('banner').className, "
                                     "document.getElementById('banner').textContent]")

    def test_follow_at_the_end_then_finished_then_gone(self):
        run = self.start(["-", "--set=Count pulses on=clk"], feed=self.HEADER + "#0\n0!\n#1\n")
        b = self.open(run)
        t = 0

        def periods(count):
            nonlocal t
            for _ in range(count):
                run.feed.write("#%d\n1!\n#%d\n0!\n" % (t + 5, t + 10))
                t += 10
            run.feed.write("#%d\n" % t)
            run.feed.flush()
            b.wait_for("edgetally.state.info.length >= %d" % t, what="sample %d" % t)
            self.settle()

        periods(60)
        kind, text = self.banner()
        self.assertEqual(kind, "live")
        self.assertRegex(text, r"^live: reading the capture · [\d.]+ k? ?samples/s · \d+ s since this "
                               r"page opened · \d+ samples, \d+ frames so far$")
        # Zoomed in at the end: the view keeps its zoom and moves on with the newest samples; the
        # table at its last row shows the newest frame.
        length = b.evaluate("edgetally.state.info.length")
        b.evaluate("edgetally.setView(%d, %d)" % (length - 40, length))
        b.evaluate("(() => { const s = document.getElementById('rows-scroll'); "
                   "s.scrollTop = s.scrollHeight; })()")
        self.settle()
        periods(30)
        start, end, _, _ = self.view()
        length = b.evaluate("edgetally.state.info.length")
        self.assertEqual((start, end), (length - 40, length))
        frames = b.evaluate("edgetally.state.info.frames")
        self.assertEqual(b.evaluate("[...document.querySelectorAll('.row')].pop().dataset.index"),
                         str(frames - 1))
        self.shot("viewer-live.png")
        # Not at the end: the view stays where the user put it.
        b.evaluate("edgetally.setView(100, 140)")
        self.settle()
        periods(10)
        self.assertEqual(self.view()[:2], [100, 140])
        run.feed.close()
        b.wait_for("document.getElementById('banner').className === 'finished'", what="finished")
        frames = run.wait_line(re.compile(r"^Edgetally: (\d+) frames")).group(1)
        self.assertEqual(self.banner()[1], "finished: %d samples, %s frames" % (t + 1, frames))
        # The program gone: the page says so, greys the data and asks for no other view.
        self.runs.remove(run)
        run.process.kill()
        run.process.wait()
        b.wait_for("document.getElementById('banner').className === 'gone'", timeout=10,
                   what="the banner of a program gone")
        self.assertIn("analyzer-host has ended", self.banner()[1])
        self.assertIn("Run analyzer-host --view again", self.banner()[1])
        self.assertTrue(b.evaluate("document.body.classList.contains('gone')"))
        b.evaluate("edgetally.setView(0, 10)")
        self.assertEqual(self.view()[:2], [100, 140])

    def test_a_device_capture_stopped_by_the_user(self):
        if "--driver" not in subprocess.run([PROGRAM, "--help"], capture_output=True,
                                            text=True).stdout:
            self.skipTest("analyzer-host is built without libsigrok")
        run = self.start(["--driver", "demo", "--config", "samplerate=200k",
                          "--set=Count pulses on=D0"])
        b = self.open(run)
        b.wait_for("document.getElementById('banner').textContent.startsWith('live: reading')",
                   what="the live banner")
        run.process.send_signal(signal.SIGINT)  # the first Ctrl-C ends a continuous capture
        b.wait_for("document.getElementById('banner').className === 'stopped' && "
                   "edgetally.state.info.finished && !edgetally.state.info.running",
                   what="the stopped banner")
        self.assertRegex(self.banner()[1], r"^stopped by the user: \d+ samples, \d+ frames$")

    def test_an_empty_capture_says_so(self):
        capture = self.path("empty.vcd")
        with open(capture, "w") as out:
            out.write(self.HEADER)
        b = self.open(self.start([capture, "--set=Count pulses on=clk"]))
        self.assertEqual(self.banner(), ["finished", "finished: 0 samples, 0 frames"])
        self.assertEqual(b.evaluate("[document.getElementById('empty').hidden, "
                                    "document.getElementById('empty').textContent]"),
                         [False, "The capture holds no samples."])
        # Nothing drawn where a 0-1 µs axis was: the canvas is one colour.
        self.assertEqual(b.evaluate(
            "(() => { const c = document.getElementById('canvas'); const d = c.getContext('2d')"
            ".getImageData(0, 0, c.width, 120).data; const set = new Set(); for (let i = 0; "
            "i < d.length; i += 4) set.add(d[i] * 65536 + d[i + 1] * 256 + d[i + 2]); "
            "return set.size; })()"), 1)


class Channels(BrowserCase):
    """The channel chooser: the capture's kept channels added as lanes, drawn from their
    transitions; lanes resized by their lower edge."""

    BANK = 300  # top.bank.s0 to s299 after clk: more than --view keeps without naming them
    EDGES = {7: [23, 61, 140], 299: [50, 120]}  # the bank signals that change, and when

    def capture(self):
        path = self.path("bank.vcd")
        lines = ["$timescale 1 us $end", "$scope module top $end", "$var wire 1 ! clk $end",
                 "$scope module bank $end"]
        lines += ["$var wire 1 b%d s%d $end" % (i, i) for i in range(self.BANK)]
        lines += ["$upscope $end", "$upscope $end", "$enddefinitions $end", "#0", "0!"]
        lines += ["0b%d" % i for i in range(self.BANK)]
        changes = {}
        for signal, samples in self.EDGES.items():
            for n, sample in enumerate(samples):
                changes.setdefault(sample, []).append("%db%d" % ((n + 1) % 2, signal))
        for t in range(1, 201):
            step = ["%d!" % (1 if t % 10 == 5 else 0)] if t % 5 == 0 else []
            step += changes.get(t, [])
            if step:
                lines += ["#%d" % t] + step
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")
        return path

    def level(self, signal, sample):
        return sum(1 for edge in self.EDGES[signal] if edge <= sample) % 2

    def search(self, text):
        b = self.browser
        b.evaluate("(() => { const s = document.getElementById('chooser-search'); s.value = '';"
                   " s.focus(); })()")
        b.type_text(text)
        self.settle()
        return b.evaluate("[document.getElementById('chooser-status').textContent, Array.from("
                          "document.querySelectorAll('#chooser-list li')).map((li) => "
                          "[Number(li.dataset.index), li.textContent])]")

    def lane_pixels(self, lane, samples):
        """For each sample: whether the lane's trace is drawn at its high and at its low level."""
        row = self.browser.evaluate("edgetally.layout()")[lane]
        high, low = row["top"] + 38, row["top"] + row["height"] - 10
        red = self.browser.evaluate(
            "(() => { const c = document.getElementById('canvas').getContext('2d');"
            "const r = window.devicePixelRatio || 1;"
            "const at = (s, y) => c.getImageData(Math.round(edgetally.xOf(s + 0.5) * r),"
            " Math.round(y * r), 1, 1).data[0];"
            "return %s.map((s) => [at(s, %d), at(s, %d)]); })()" % (json.dumps(samples), high, low))
        # The second lane's orange (0xE69F00) against the plot's 0x1c1f26.
        return [(h > 150, l > 150) for h, l in red]

    def test_chooser_adds_lanes_drawn_from_their_transitions(self):
        b = self.open(self.start([self.capture(), "--set=Count pulses on=clk", "--view",
                                  "--view-channels", "bank.s299"]))
        b.click_element("#channels")
        status, items = self.search("BANK.S29")
        # s29 and s299 kept (one among the first 256, one named), s290 to s298 not.
        self.assertEqual(status, "11 of 301 channels")
        self.assertEqual([index for index, _ in items], [30] + list(range(291, 301)))
        self.assertEqual(items[0][1], "top.bank.s29Add")
        self.assertEqual(items[1][1], "top.bank.s290not kept: --view-channels s290")
        self.assertEqual(items[-1][1], "top.bank.s299Add")
        b.click_element('#chooser-list li[data-index="300"] button')
        self.settle()
        status, items = self.search("bank.s7")
        b.click_element('#chooser-list li[data-index="8"] button')
        self.settle()
        self.assertEqual([row["key"] for row in b.evaluate("edgetally.layout()")],
                         ["lane0", "channel300", "channel8"])
        # Every pixel column of the whole capture: the level the dump gives, high or low.
        samples = [s for s in range(0, 200, 3) if all(abs(s - e) > 1 for e in self.EDGES[299])]
        self.assertEqual(self.lane_pixels(1, samples),
                         [(self.level(299, s) == 1, self.level(299, s) == 0) for s in samples])
        # Removed from the chooser, its lane goes; the next takes its place.
        self.search("s299")
        b.click_element('#chooser-list li[data-index="300"] button')
        self.settle()
        self.assertEqual([row["key"] for row in b.evaluate("edgetally.layout()")],
                         ["lane0", "channel8"])
        b.key("Escape", "Escape", 27)
        self.assertTrue(b.evaluate("document.getElementById('chooser').hidden"))

        # The clock's lower edge, dragged down in the names' column, makes it taller.
        top = self.canvas_top()
        b.drag(85, top + 46 + 72 - 1, 85, top + 46 + 72 + 59)
        self.settle()
        rows = b.evaluate("edgetally.layout()")
        self.assertEqual([(row["top"], row["height"]) for row in rows], [(46, 132), (178, 72)])
        samples = [s for s in range(0, 200, 3) if all(abs(s - e) > 1 for e in self.EDGES[7])]
        self.assertEqual(self.lane_pixels(1, samples),
                         [(self.level(7, s) == 1, self.level(7, s) == 0) for s in samples])
        # The plot takes the window's height.
        self.assertEqual(b.evaluate("document.getElementById('canvas').clientHeight"),
                         b.evaluate("document.getElementById('plot').clientHeight"))


class LargeCapture(BrowserCase):
    """Ten million edges: the whole capture in view, a frame found deep in it, read at samples."""

    EDGES = 10_000_000

    def test_a_hundred_million_samples_to_single_samples_in_twenty_notches(self):
        capture = self.path("long.vcd")
        with open(capture, "w") as out:
            out.write("$timescale 1 ns $end\n$var wire 1 ! clk $end\n$enddefinitions $end\n"
                      "#0\n0!\n#50000000\n1!\n#100000000\n")
        b = self.open(self.start([capture, "--set=Count pulses on=clk"]))
        self.assertEqual(self.view()[:2], [0, 100000001])
        _, _, left, width = self.view()
        notches = 0
        while width / (self.view()[1] - self.view()[0]) < 40 and notches < 30:
            b.wheel(round(left + width / 2), self.lane_y(0, 40), -100)
            self.settle()
            notches += 1
        self.assertLessEqual(notches, 20)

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
        # A burst of wheel steps at the whole capture: each step drawn, the table's page asked
        # for once, after the burst. The page takes steps less than 150 ms apart for one burst;
        # a loaded machine can hand it the test's steps further apart than that, and each
        # burst may then have its page.
        b.evaluate("(() => { window.asked = []; const fetch = window.fetch; window.fetch = "
                   "(url, options) => { window.asked.push(String(url).split('?')[0]); "
                   "return fetch(url, options); }; edgetally.state.stepTimes = []; "
                   "window.wheels = []; document.getElementById('canvas').addEventListener("
                   "'wheel', () => window.wheels.push(Date.now())); })()")
        _, _, left, width = self.view()
        for _ in range(6):  # off the centre: the centre frame changes at every step
            b.wheel(round(left + width / 4), self.lane_y(0, 40), -20)
            time.sleep(0.03)
        self.settle()
        asked = b.evaluate("window.asked")
        wheels = b.evaluate("window.wheels")
        self.assertEqual(len(wheels), 6)
        bursts = 1 + sum(1 for earlier, later in zip(wheels, wheels[1:]) if later - earlier >= 150)
        self.assertGreaterEqual(asked.count("/api/rows"), 1, asked)
        self.assertLessEqual(asked.count("/api/rows"), bursts, (asked, wheels))
        self.assertEqual(asked[-1], "/api/rows")
        start, end, _, _ = self.view()
        self.assertAlmostEqual((end - start) / (2 * self.EDGES), math.exp(-6 * 20 * 0.009),
                               delta=1e-6)
        times = b.evaluate("edgetally.state.stepTimes")
        self.assertTrue(times)
        sys.stderr.write("wheel steps over %d frames drawn in %s ms\n" % (
            self.EDGES, ", ".join("%.1f" % t for t in times)))
        b.key("f", "KeyF", 70)
        self.settle()
        b.click_element("#search-value")
        b.type_text("9876543")
        b.press_enter()
        b.wait_for("document.getElementById('search-status').textContent.startsWith('frame')",
                   timeout=160 if SANITIZED else 40)
        self.settle()
        self.assertEqual(b.evaluate("edgetally.state.centreFrame"), 9876543)
        drawn = b.evaluate("edgetally.state.drawn.filter(d => d.first === 9876543)")
        self.assertEqual(len(drawn), 1)
        # Two samples at the deepest zoom: its text where it fits (not in a 1280-pixel window),
        # and under the pointer in any case.
        if drawn[0]["x1"] - drawn[0]["x0"] >= 53:
            self.assertEqual(drawn[0]["text"], "9876543")
        b.move(round((drawn[0]["x0"] + drawn[0]["x1"]) / 2),
               self.lane_y(0, 16))
        b.wait_for("document.getElementById('cursor-label').textContent.includes('frame')")
        self.assertTrue(b.evaluate("document.getElementById('cursor-label').textContent")
                        .endswith("frame 9876543: 9876543"))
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
            (["--view-channels", "clk"], "--view-channels keeps channels for --view; give --view too"),
            (["--view", "--view-channels", "clk,,rst"],
             "--view-channels takes channel names separated by commas"),
            (["--view", "--view-channels", "rst,nothing"],
             "--view-channels: no channel 'nothing' in %s (channels: clk, rst)"
             % os.path.join(EXAMPLES, "clock_reset.vcd")),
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
        tests = ["ExampleCapture.test_whole_capture_bubbles_and_traces",
                 "ExampleCapture.test_markers_measure_what_the_option_prints",
                 "LiveStates.test_follow_at_the_end_then_finished_then_gone",
                 "LargeCapture.test_find_and_read_a_frame_among_ten_million"]
        ok = True
        for size in ((1920, 1080), (1280, 720)):
            BrowserCase.size = size
            result = unittest.main(argv=[sys.argv[0], *tests], verbosity=2, exit=False).result
            ok = ok and result.wasSuccessful()
        sys.exit(0 if ok else 1)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
