"""advert-term as a user meets it: run in a pseudo-terminal of a fixed
size, its output fed to pyte (a VT terminal emulator that keeps 24-bit
colours), the cells compared with advert-capture's screen for the same
frame, scaled the same way; keys, signals and a closed terminal end it
with the terminal put back.

Usage: advert_term_test.py ADVERT_TERM ADVERT_CAPTURE VERSION
"""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

import pyte
from pyte.graphics import FG_BG_256

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "support"))
from advert_screens import Captures, fit_picture  # noqa: E402

ADVERT_TERM = CAPTURE = VERSION = None
UPPER_HALF = "\u2580"
LEAVE = b"\x18\x1b[0m\x1b[?25h\x1b[?1049l"
CUBE = [0, 95, 135, 175, 215, 255]


def nearest_256(rgb):
    """The 256-colour index nearest to rgb: the 6x6x6 cube or the greys."""
    def dist(a, b):
        return sum((x - y) ** 2 for x, y in zip(a, b))
    level = [min(range(6), key=lambda i: abs(CUBE[i] - v)) for v in rgb]
    cube = tuple(CUBE[i] for i in level)
    k = min(23, max(0, (sum(rgb) // 3 - 8 + 5) // 10))
    grey = (8 + 10 * k,) * 3
    if dist(grey, rgb) < dist(cube, rgb):
        return 232 + k
    return 16 + 36 * level[0] + 6 * level[1] + level[2]


class CellMap:
    """Which screen pixel each half cell shows (None: a black border),
    for a terminal of `columns` x `rows`."""

    def __init__(self, columns, rows, direct):
        px, py, pw, ph = fit_picture(columns, 2 * rows)
        self.direct = direct

        def source(x, y):
            if px <= x < px + pw and py <= y < py + ph:
                return ((y - py) * 200 // ph) * 320 + (x - px) * 320 // pw
            return None
        self.rows = [[(source(x, 2 * y), source(x, 2 * y + 1)) for x in range(columns)] for y in range(rows)]

    def name(self, rgb):
        return "%02x%02x%02x" % rgb if self.direct else FG_BG_256[nearest_256(rgb)]

    def matches(self, shown, pixels, colours):
        """True when every cell of `shown` has the colours of the screen."""
        names = [self.name(c) for c in colours]
        black = self.name((0, 0, 0))

        def at(source):
            return black if source is None else names[pixels[source]]
        for row, shown_row in zip(self.rows, shown):
            for (upper, lower), cell in zip(row, shown_row):
                if (at(upper), at(lower)) != cell:
                    return False
        return True


def shown_cells(screen):
    cells = []
    for y in range(screen.lines):
        row = []
        for x in range(screen.columns):
            c = screen.buffer[y][x]
            row.append((c.fg if c.data == UPPER_HALF else c.bg, c.bg))
        cells.append(row)
    return cells


class PtyRun:
    """The program on a new pseudo-terminal as its controlling terminal."""

    def __init__(self, columns, rows, env=None, ignore_sighup=False):
        self.master, self.slave = os.openpty()
        self.set_size(columns, rows)
        self.modes_before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self.running_s = 0.0

        def child_setup():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if ignore_sighup:
                signal.signal(signal.SIGHUP, signal.SIG_IGN)
        full_env = {k: v for k, v in os.environ.items() if k != "COLORTERM"}
        full_env.update(env or {})
        self.proc = subprocess.Popen([ADVERT_TERM], stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, preexec_fn=child_setup, env=full_env)

    def set_size(self, columns, rows):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if ready:
                try:
                    self.output += os.read(self.master, 1 << 16)
                except OSError:
                    return

    def run_for(self, seconds):
        start = time.monotonic()
        self.read_for(seconds)
        self.running_s += time.monotonic() - start

    def drain(self, quiet=0.3):
        """Reads until nothing comes for `quiet` seconds."""
        while True:
            ready, _, _ = select.select([self.master], [], [], quiet)
            if not ready:
                return
            try:
                chunk = os.read(self.master, 1 << 16)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk

    def wait(self, timeout=5):
        end = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < end:
            self.read_for(0.05)
        self.drain(0.1)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("advert-term did not end")
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class AdvertTerm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.captures = Captures(CAPTURE)

    def assert_restored(self, run):
        self.assertTrue(run.output.endswith(LEAVE), repr(bytes(run.output[-80:])))
        self.assertEqual(termios.tcgetattr(run.slave), run.modes_before, "terminal modes put back")

    def match_picture(self, run, screen, stream, columns, rows, direct):
        """Stops the program, takes all it wrote and finds the frame whose
        screen the terminal's cells show; a picture cut short by the stop
        is retried."""
        fed = 0
        for attempt in range(8):
            run.proc.send_signal(signal.SIGSTOP)
            run.drain()
            stream.feed(bytes(run.output[fed:]))
            fed = len(run.output)
            shown = shown_cells(screen)
            estimate = int(run.running_s * 70)
            cells = CellMap(columns, rows, direct)
            frame = self.captures.find(lambda pixels, colours: cells.matches(shown, pixels, colours), estimate)
            run.proc.send_signal(signal.SIGCONT)
            if frame is not None:
                print("frame %d, estimated %d" % (frame, estimate), file=sys.stderr)
                return frame
            run.run_for(0.1)
        self.fail("no frame near %d matches the terminal's cells at %dx%d" % (estimate, columns, rows))

    def test_cells_match_the_captured_screen_before_and_after_a_resize(self):
        cases = [
            # (COLORTERM, columns, rows, then columns, rows)
            ("truecolor", 80, 25, 161, 50),
            ("24bit", 47, 13, 240, 75),
            (None, 100, 30, 60, 40),  # 256 colours
        ]
        for colorterm, columns, rows, columns2, rows2 in cases:
            with self.subTest(colorterm=colorterm, size=(columns, rows)):
                direct = colorterm is not None
                run = PtyRun(columns, rows, {"COLORTERM": colorterm} if colorterm else {})
                try:
                    screen = pyte.Screen(columns, rows)
                    stream = pyte.ByteStream(screen)
                    run.run_for(0.8)
                    first = self.match_picture(run, screen, stream, columns, rows, direct)
                    self.assertGreater(first, 20, "the picture moves")
                    run.run_for(0.2)
                    run.proc.send_signal(signal.SIGSTOP)
                    run.drain()
                    stream.feed(bytes(run.output))
                    run.output.clear()
                    run.set_size(columns2, rows2)  # SIGWINCH, taken when it runs again
                    screen.resize(rows2, columns2)
                    run.proc.send_signal(signal.SIGCONT)
                    run.run_for(0.5)
                    later = self.match_picture(run, screen, stream, columns2, rows2, direct)
                    self.assertGreater(later, first)
                    os.write(run.master, b" ")
                    self.assertEqual(run.wait(), 0)
                    self.assert_restored(run)
                finally:
                    run.close()

    def test_keys_end_it_with_the_terminal_restored(self):
        cases = [(b"q", 0), (b"\r", 0), (b"\x1b[A", 0), (b"\x1bOP", 0), (b"\x00", 0), (b"\x03", 255)]
        for typed, status in cases:
            with self.subTest(typed=typed):
                run = PtyRun(80, 25, {"COLORTERM": "truecolor"})
                try:
                    run.read_for(0.3)
                    os.write(run.master, typed)
                    self.assertEqual(run.wait(), status)
                    self.assert_restored(run)
                finally:
                    run.close()

    def test_a_terminal_that_falls_behind_does_not_hold_up_a_key(self):
        # Nothing is read for a while: pictures are dropped, not queued, the
        # key still ends it, and the modes come back even though the way
        # back cannot be written to a terminal that takes nothing.
        run = PtyRun(160, 50, {"COLORTERM": "truecolor"})
        try:
            time.sleep(1.0)
            os.write(run.master, b"q")
            run.proc.wait(timeout=10)
            self.assertEqual(run.proc.returncode, 0)
            self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
        finally:
            run.close()

    def test_signals_end_it_with_the_terminal_restored(self):
        # SIGINT is Ctrl+Break (255); SIGTERM and SIGHUP end it as they
        # would any program, after the terminal is put back.
        cases = [(signal.SIGINT, 255), (signal.SIGTERM, -signal.SIGTERM), (signal.SIGHUP, -signal.SIGHUP)]
        for sig, status in cases:
            with self.subTest(signal=sig):
                run = PtyRun(80, 25)
                try:
                    run.read_for(0.3)
                    run.proc.send_signal(sig)
                    self.assertEqual(run.wait(), status)
                    self.assert_restored(run)
                finally:
                    run.close()

    def test_a_closed_terminal_ends_it(self):
        # The terminal goes away: SIGHUP ends it, or, when SIGHUP is
        # ignored (nohup), the dead terminal does, with status 1.
        for ignore_sighup, status in [(False, -signal.SIGHUP), (True, 1)]:
            with self.subTest(ignore_sighup=ignore_sighup):
                run = PtyRun(80, 25, ignore_sighup=ignore_sighup)
                try:
                    run.read_for(0.3)
                    os.close(run.master)
                    run.proc.wait(timeout=5)
                    self.assertEqual(run.proc.returncode, status)
                finally:
                    run.close()

    def test_a_huge_terminal_costs_bounded_memory(self):
        # An SSH client may report any size up to 65535 x 65535: what is
        # kept stays bounded (the picture has 320 x 200 pixels), and a key
        # still ends it with the terminal put back.
        for columns, rows in [(65535, 65535), (10000, 10000)]:
            with self.subTest(size=(columns, rows)):
                run = PtyRun(columns, rows, {"COLORTERM": "truecolor"})
                try:
                    run.read_for(1.5)
                    with open("/proc/%d/status" % run.proc.pid) as f:
                        peak_kb = int(next(line for line in f if line.startswith("VmHWM:")).split()[1])
                    self.assertLess(peak_kb, 64 * 1024, "peak resident memory in kB")
                    os.write(run.master, b"q")
                    self.assertEqual(run.wait(timeout=20), 0)
                    self.assert_restored(run)
                finally:
                    run.close()

    def test_help_version_and_a_wrong_option(self):
        cases = [
            # (arguments, status, what standard output begins with, standard error)
            (["--help"], 0, b"usage: advert-term ", b""),
            (["-h"], 0, b"usage: advert-term ", b""),
            (["--vers"], 0, b"advert-term (Quorvane) " + VERSION.encode() + b"\n", b""),
            (["--bogus"], 2, b"", b"advert-term: unknown option '--bogus'\nusage: advert-term "),
            (["extra"], 2, b"", b"advert-term: unknown option 'extra'\nusage: advert-term "),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                r = subprocess.run([ADVERT_TERM] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=10)
                self.assertEqual(r.returncode, status)
                self.assertTrue(r.stdout.startswith(out), r.stdout)
                self.assertTrue(r.stderr.startswith(err), r.stderr)
                if out == b"":
                    self.assertEqual(r.stdout, b"")

    def test_not_a_terminal_one_line_and_status_1(self):
        for stdin in (subprocess.DEVNULL, None):
            r = subprocess.run([ADVERT_TERM], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stdout, b"")
            self.assertEqual(r.stderr, b"advert-term: standard output is not a terminal\n")


if __name__ == "__main__":
    ADVERT_TERM, CAPTURE, VERSION = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
