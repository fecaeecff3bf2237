# SPDX-License-Identifier: GPL-2.0-or-later
"""advert as a user meets it, on a virtual X display (Xvfb): full screen
by default, a development window (ADVERT_WINDOW) resized to wide, tall,
tiny and huge sizes and covered by another window; after each, a screenshot
of the display (xwd) must show every pixel outside the picture black and
the picture equal to advert-capture's screen for that frame, scaled the
same way, in 24-bit and 16-bit displays alike.

Usage: advert_window_test.py ADVERT ADVERT_CAPTURE
"""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "support"))
from advert_screens import Captures, Display, fit_picture  # noqa: E402

ADVERT = CAPTURE = None


class Advert:
    def __init__(self, display, window=None):
        env = dict(display.env)
        if window:
            env["ADVERT_WINDOW"] = window
        self.display = display
        self.proc = subprocess.Popen([ADVERT], env=env, stderr=subprocess.PIPE)
        self.started = time.monotonic()
        self.stopped_s = 0.0
        self.window = display.tool("xdotool", "search", "--sync", "--name", "^advert$").split()[0].decode()

    def running_s(self):
        return time.monotonic() - self.started - self.stopped_s

    def stop(self):
        self.proc.send_signal(signal.SIGSTOP)
        self.stopped_at = time.monotonic()

    def go_on(self):
        self.proc.send_signal(signal.SIGCONT)
        self.stopped_s += time.monotonic() - self.stopped_at

    def geometry(self):
        fields = dict(line.split("=") for line in
                      self.display.tool("xdotool", "getwindowgeometry", "--shell", self.window).decode().split())
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
            self.proc.kill()
        self.proc.wait()


class AdvertWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.captures = Captures(CAPTURE)

    def picture_matches(self, shot, window, pixels, colours):
        """Every pixel of the window outside the picture black, the picture
        that of `pixels` and `colours` at nearest neighbour."""
        wx, wy, ww, wh = window
        px, py, pw, ph = fit_picture(ww, wh)
        black = shot.pack((0, 0, 0))
        packed = [shot.pack(c) for c in colours]
        columns = [x * 320 // pw for x in range(pw)]
        rows = {}
        # Sparse rows first, so a wrong frame is turned down quickly.
        for y in sorted(range(wh), key=lambda y: (y % 16 != 0, y)):
            line = shot.row(wy + y, wx, ww)
            if not py <= y < py + ph:
                if line != black * ww:
                    return False
                continue
            sy = (y - py) * 200 // ph
            if sy not in rows:
                src = pixels[sy * 320:(sy + 1) * 320]
                rows[sy] = black * px + b"".join(packed[src[x]] for x in columns) + black * (ww - px - pw)
            if line != rows[sy]:
                return False
        return True

    def check_picture(self, advert, what):
        """Stops advert, takes a screenshot and finds the frame it shows; a
        picture caught half put is retried."""
        for attempt in range(6):
            estimate = int(advert.running_s() * 70)
            advert.stop()
            time.sleep(0.05)
            window = advert.geometry()
            shot = advert.display.screenshot()
            frame = self.captures.find(lambda p, c: self.picture_matches(shot, window, p, c), estimate,
                                       before=estimate)
            advert.go_on()
            if frame is not None:
                print("%s: frame %d, estimated %d" % (what, frame, estimate), file=sys.stderr)
                return window, frame
            time.sleep(0.1)
        self.fail("%s: no frame near %d matches the window %s" % (what, estimate, window))

    def test_full_screen_on_24_and_16_bit_displays(self):
        for width, height, depth in [(1280, 720, 24), (800, 700, 16), (1024, 768, 24)]:
            with self.subTest(display="%dx%dx%d" % (width, height, depth)):
                display = Display(width, height, depth)
                try:
                    advert = Advert(display)
                    try:
                        time.sleep(0.8)
                        window, frame = self.check_picture(advert, "full screen")
                        self.assertEqual(window, (0, 0, width, height), "the whole screen")
                        self.assertGreater(frame, 20, "the picture moves")
                        subprocess.run(["xdotool", "key", "space"], env=display.env, check=True)
                        advert.proc.wait(timeout=10)
                        self.assertEqual(advert.proc.returncode, 0)
                    finally:
                        advert.close()
                finally:
                    display.close()

    def test_window_after_resizes_and_an_expose(self):
        display = Display(4000, 2500, 24)
        try:
            advert = Advert(display, "640x480")
            try:
                # At the top left, so that even the huge size stays on the screen.
                display.tool("xdotool", "windowmove", "--sync", advert.window, "0", "0")
                time.sleep(0.5)
                last = 0
                steps = [("first", None), ("wide", (1500, 400)), ("tall", (300, 1100)), ("tiny", (30, 17)),
                         ("huge", (3900, 2400)), ("covered and uncovered", "expose"), ("back to 4:3", (800, 600))]
                for what, change in steps:
                    with self.subTest(step=what):
                        if change == "expose":
                            # A red window over it while it stands still, then
                            # gone: what it covered must be drawn again.
                            advert.stop()
                            cover = subprocess.Popen(["xterm", "-bg", "red", "-geometry", "300x100+0+0"],
                                                     env=display.env)
                            display.tool("xdotool", "search", "--sync", "--pid", str(cover.pid))
                            time.sleep(0.3)
                            cover.terminate()
                            cover.wait()
                            time.sleep(0.1)
                            advert.go_on()
                            time.sleep(0.05)
                        elif change:
                            display.tool("xdotool", "windowsize", "--sync", advert.window, *map(str, change))
                        time.sleep(0.3)
                        window, frame = self.check_picture(advert, what)
                        if change and change != "expose":
                            self.assertEqual(window[2:], change)
                        self.assertGreater(frame, last)
                        last = frame
            finally:
                advert.close()
        finally:
            display.close()

    def test_a_wrong_window_setting_is_one_line_and_status_1(self):
        for value in ["abc", "640", "640x", "x480", "0x480", "640x480x", "99999x10", "-5x5", "640 x480", ""]:
            with self.subTest(value=value):
                env = {k: v for k, v in os.environ.items() if k != "ADVERT_WINDOW"}
                env["ADVERT_WINDOW"] = value
                r = subprocess.run([ADVERT], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.decode(), "advert: ADVERT_WINDOW must be WIDTHxHEIGHT, such as "
                                 "640x480 (it is '%s')\n" % value)


if __name__ == "__main__":
    # advert_window_test.py ADVERT CAPTURE [TEST...]
    ADVERT, CAPTURE = sys.argv[1], sys.argv[2]
    signal.signal(signal.SIGHUP, signal.SIG_DFL)  # whatever this runs under (nohup)
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
