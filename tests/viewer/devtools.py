"""A headless chromium driven through its DevTools protocol, over python3-websocket: just what the
viewer's browser tests need (open a page, evaluate script, send real mouse and key events, take
screenshots, allow downloads).
"""
import base64
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

import websocket


def find_chromium():
    """The browser to use: $CHROMIUM if set, else chromium (or chromium-browser) on PATH."""
    chosen = os.environ.get("CHROMIUM")
    if chosen:
        return chosen if os.access(chosen, os.X_OK) else None
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class DevToolsError(RuntimeError):
    pass


class SandboxUnavailable(DevToolsError):
    """chromium would not start because it cannot set up its sandbox (a user without namespaces,
    as inside a chroot)."""


class Browser:
    """One headless chromium with a fresh profile, and one page in it."""

    def __init__(self, chromium, width=1400, height=820, scheme="dark"):
        """`scheme`: the colour scheme the page is told the system prefers (dark or light)."""
        self.profile = tempfile.mkdtemp(prefix="viewer-chromium-")
        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--hide-scrollbars", "--remote-debugging-port=0",
                "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height)]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # chromium's sandbox refuses to run as root
        args.append("about:blank")
        self.process = None
        self.socket = None
        try:
            self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE)
            self.socket = websocket.create_connection(self._browser_socket(), timeout=30,
                                                      suppress_origin=True)
            self._open_page(width, height, scheme)
        except BaseException:
            # Nothing of a browser that did not come up stays behind: its process, its profile.
            self._discard()
            raise

    def _open_page(self, width, height, scheme):
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        self.page("Page.enable")
        self.page("Runtime.enable")
        self.page("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.set_scheme(scheme)

    def _browser_socket(self):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.process.poll() is not None:
                error = self.process.stderr.read().decode(errors="replace")[-2000:]
                sandbox = re.search(r"^.*(no usable sandbox|failed to move to new namespace|"
                                    r"suid sandbox).*$", error, re.IGNORECASE | re.MULTILINE)
                if sandbox:
                    raise SandboxUnavailable("chromium cannot use its sandbox here: " +
                                             sandbox.group(0).strip())
                raise DevToolsError("chromium ended: " + error)
            if os.path.exists(port_file):
                with open(port_file) as text:
                    lines = text.read().split()
                if len(lines) >= 2:
                    return "ws://127.0.0.1:%s%s" % (lines[0], lines[1])
            time.sleep(0.05)
        raise DevToolsError("chromium did not open its DevTools port")

    def set_scheme(self, scheme):
        """Tells the page the system prefers a dark or a light scheme."""
        self.page("Emulation.setEmulatedMedia",
                  {"features": [{"name": "prefers-color-scheme", "value": scheme}]})

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:  # noqa: BLE001 - it is going anyway
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        self._discard()

    def _discard(self):
        if self.process is not None:
            if self.process.poll() is None:
                self.process.kill()
            self.process.wait()
            self.process.stderr.close()
        if self.socket is not None:
            self.socket.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        while True:
            answer = json.loads(self.socket.recv())
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise DevToolsError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def page(self, method, params=None):
        return self.call(method, params, self.session)

    def evaluate(self, expression):
        """The value of a script expression in the page (awaited when it is a promise)."""
        result = self.page("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise DevToolsError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=20, what=None):
        """Waits until the expression is true in the page; returns its value."""
        deadline = time.time() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.time() > deadline:
                raise DevToolsError("timed out waiting for " + (what or expression))
            time.sleep(0.05)

    def navigate(self, url):
        self.page("Page.navigate", {"url": url})

    # Real input, as a user's mouse and keyboard make it.
    def wheel(self, x, y, delta_y, modifiers=0):
        self.page("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y,
                                               "deltaX": 0, "deltaY": delta_y,
                                               "modifiers": modifiers})

    def move(self, x, y, buttons=0):
        self.page("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y,
                                               "buttons": buttons,
                                               "button": "left" if buttons else "none"})

    def drag(self, x0, y0, x1, y1, steps=5):
        self.move(x0, y0)
        self.page("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x0, "y": y0,
                                               "button": "left", "buttons": 1, "clickCount": 1})
        for i in range(1, steps + 1):
            self.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, buttons=1)
        self.page("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x1, "y": y1,
                                               "button": "left", "buttons": 0, "clickCount": 1})

    def click_element(self, selector):
        box = self.evaluate("(() => { const r = document.querySelector(%s)"
                            ".getBoundingClientRect(); return [r.x + r.width / 2, "
                            "r.y + r.height / 2]; })()" % json.dumps(selector))
        self.click(box[0], box[1])

    def type_text(self, text):
        self.page("Input.insertText", {"text": text})

    def key(self, key, code=None, key_code=0, modifiers=0, text=None):
        """One key pressed and released, as the keyboard sends it: `key` as the page sees it
        (event.key), `text` what it types (none for keys such as Home)."""
        if text is None:
            text = key if len(key) == 1 else ""
        common = {"key": key, "code": code or "", "windowsVirtualKeyCode": key_code,
                  "modifiers": modifiers}
        self.page("Input.dispatchKeyEvent", dict(common, type="keyDown" if text else "rawKeyDown",
                                                 text=text))
        self.page("Input.dispatchKeyEvent", dict(common, type="keyUp"))

    def key_down(self, key, code, key_code):
        self.page("Input.dispatchKeyEvent", {"type": "keyDown", "key": key, "code": code,
                                             "windowsVirtualKeyCode": key_code, "text": key})

    def key_up(self, key, code, key_code):
        self.page("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                             "windowsVirtualKeyCode": key_code})

    def press(self, x, y, modifiers=0):
        self.page("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x, "y": y,
                                               "button": "left", "buttons": 1, "clickCount": 1,
                                               "modifiers": modifiers})

    def release(self, x, y, modifiers=0):
        self.page("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x, "y": y,
                                               "button": "left", "buttons": 0, "clickCount": 1,
                                               "modifiers": modifiers})

    def click(self, x, y, modifiers=0):
        self.move(x, y)
        self.press(x, y, modifiers)
        self.release(x, y, modifiers)

    def wheel_sideways(self, x, y, delta_x, modifiers=0):
        self.page("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y,
                                               "deltaX": delta_x, "deltaY": 0,
                                               "modifiers": modifiers})

    def press_enter(self):
        for kind in ("keyDown", "keyUp"):
            self.page("Input.dispatchKeyEvent", {"type": kind, "key": "Enter", "code": "Enter",
                                                 "windowsVirtualKeyCode": 13, "text": "\r"
                                                 if kind == "keyDown" else ""})

    def allow_downloads(self, folder):
        self.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})

    def screenshot(self, path):
        data = self.page("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))
