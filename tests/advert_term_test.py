# SPDX-License-Identifier: GPL-2.0-or-later
"""advert-term as a user meets it: run in a pseudo-terminal of a fixed
size as each kind of terminal (TERM, COLORTERM, locale, pixel size), its
output fed to pyte (a VT terminal emulator), the cells compared with
advert-capture's screen for the same frame, scaled the same way; what the
terminal is sent at the start and at the end taken from terminfo (tput);
keys, signals, job control and a closed terminal end or pause it with the
terminal put back. As a door, on a socket or pipes: a frame of its output
saved as an .ANS file and rendered by ansilove, compared with the
advert's frame; what it sends, its rate, the caller's key, a dropped
connection and a slow reader.

Usage: advert_term_test.py ADVERT_TERM ADVERT_CAPTURE VERSION
"""
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import pyte
from pyte.graphics import FG_BG_256

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "support"))
from advert_screens import Captures, Display, fit_picture, read_png  # noqa: E402

ADVERT_TERM = CAPTURE = VERSION = None
CUBE = [0, 95, 135, 175, 215, 255]
# The VGA text colours in ANSI order, as 8 and 16-colour cells are meant.
TEXT_COLOURS = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170), (0, 170, 170),
                (170, 170, 170), (85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85), (85, 85, 255),
                (255, 85, 255), (85, 255, 255), (255, 255, 255)]
HALVES = {"\u2580": "upper", "\u2584": "lower", "\u2588": "full", " ": "blank"}


def dist(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b))


def nearest_256(rgb):
    """The 256-colour index nearest to rgb: the 6x6x6 cube or the greys."""
    level = [min(range(6), key=lambda i: abs(CUBE[i] - v)) for v in rgb]
    cube = tuple(CUBE[i] for i in level)
    k = min(23, max(0, (sum(rgb) // 3 - 8 + 5) // 10))
    grey = (8 + 10 * k,) * 3
    if dist(grey, rgb) < dist(cube, rgb):
        return 232 + k
    return 16 + 36 * level[0] + 6 * level[1] + level[2]


def nearest_text(rgb, n):
    return min(range(n), key=lambda i: (dist(rgb, TEXT_COLOURS[i]), i))


def tput(term, capability):
    """What terminfo (through ncurses' own tput) holds, b"" for none (-x:
    clear is the clear capability alone, without clearing scrollback)."""
    r = subprocess.run(["tput", "-x", "-T", term, capability], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.stdout if r.returncode == 0 else b""


def no_cursor_shape(sequence):
    """The Linux console's cursor shape ("ESC [ ? n c") taken out: st
    answers it as a device attributes request."""
    return re.sub(rb"\x1b\[\?[0-9]+c", b"", sequence)


class Kind:
    """A kind of terminal: its environment and what it should get."""

    def __init__(self, term, colorterm, locale, colours, charset):
        self.term, self.colorterm, self.locale = term, colorterm, locale
        self.colours, self.charset = colours, charset  # "direct"/256/16/8; "utf8"/"cp437"/"plain"
        self.alternate = bool(tput(term, "smcup")) and bool(tput(term, "rmcup"))

    def env(self):
        env = {"TERM": self.term, "LC_ALL": self.locale}
        if self.colorterm:
            env["COLORTERM"] = self.colorterm
        return env

    def leave(self):
        """What the terminal is sent last: a cut sequence cancelled, the
        attributes reset, the screen cleared, the cursor shown, the main
        screen."""
        sgr0 = tput(self.term, "sgr0")
        back = tput(self.term, "rmcup") if self.alternate else b""
        return b"\x18" + sgr0 + tput(self.term, "clear") + no_cursor_shape(tput(self.term, "cnorm")) + back

    def enter(self):
        return (tput(self.term, "smcup") if self.alternate else b"") + no_cursor_shape(tput(self.term, "civis"))

    def name(self, rgb):
        """pyte's name for the colour a cell should show for rgb."""
        if self.colours == "direct":
            return "%02x%02x%02x" % rgb
        if self.colours == 256:
            return FG_BG_256[nearest_256(rgb)]
        return FG_BG_256[nearest_text(rgb, self.colours)]

    def units(self):
        return 1 if self.charset == "plain" else 2


KINDS = [
    Kind("xterm-256color", "truecolor", "C.UTF-8", "direct", "utf8"),
    Kind("xterm-256color", None, "C.UTF-8", 256, "utf8"),
    Kind("xterm-16color", None, "C.UTF-8", 16, "utf8"),
    Kind("xterm-direct", None, "C.UTF-8", "direct", "utf8"),
    Kind("screen", None, "C.UTF-8", 8, "utf8"),         # no erase in colour (bce)
    Kind("linux", None, "C", 8, "plain"),                 # no alternate screen; ASCII
    Kind("ansi", None, "C", 8, "cp437"),                  # a PC ANSI terminal: code page 437
    Kind("xterm-256color", "24bit", "POSIX", "direct", "plain"),
]


class PaletteScreen(pyte.Screen):
    """pyte, told the 8 and 16 colours apart: SGR 30-37, 40-47, 90-97 and
    100-107 kept as the palette indices they are."""

    def select_graphic_rendition(self, *attrs, **kwargs):
        out, i = [], 0
        while i < len(attrs):
            a = attrs[i]
            if a in (38, 48) and i + 1 < len(attrs):
                n = 3 if attrs[i + 1] == 5 else 5
                out += attrs[i:i + n]
                i += n
                continue
            for low, layer, base in ((30, 38, 0), (40, 48, 0), (90, 38, 8), (100, 48, 8)):
                if low <= a <= low + 7:
                    out += [layer, 5, base + a - low]
                    break
            else:
                out.append(a)
            i += 1
        super().select_graphic_rendition(*out, **kwargs)


class Terminal:
    """A pyte screen fed what the program wrote, in the kind's charset."""

    def __init__(self, kind, columns, rows):
        self.kind = kind
        self.screen = PaletteScreen(columns, rows)
        self.stream = pyte.Stream(self.screen)
        self.pending = b""

    def feed(self, data):
        data = self.pending + bytes(data)
        if self.kind.charset == "utf8":
            # A character cut at the end waits for the rest.
            cut = len(data)
            lead = cut
            while lead > 0 and cut - lead < 3 and data[lead - 1] & 0xC0 == 0x80:
                lead -= 1
            if lead > 0 and data[lead - 1] >= 0xC0:
                first = data[lead - 1]
                length = 2 if first < 0xE0 else 3 if first < 0xF0 else 4
                if cut - (lead - 1) < length:
                    cut = lead - 1
            self.pending = data[cut:]
            self.stream.feed(data[:cut].decode("utf-8"))
        else:
            self.pending = b""
            self.stream.feed(data.decode("cp437"))

    def resize(self, columns, rows):
        self.screen.resize(rows, columns)

    def cells(self):
        """Per cell the colours it shows, top first: (upper, lower), or
        (colour,) for plain cells."""
        rows = []
        for y in range(self.screen.lines):
            row = []
            for x in range(self.screen.columns):
                c = self.screen.buffer[y][x]
                how = HALVES.get(c.data, "other")
                if self.kind.charset == "plain":
                    row.append((c.bg,) if how == "blank" else ("?",))
                elif how == "upper":
                    row.append((c.fg, c.bg))
                elif how == "lower":
                    row.append((c.bg, c.fg))
                elif how == "full":
                    row.append((c.fg, c.fg))
                elif how == "blank":
                    row.append((c.bg, c.bg))
                else:
                    row.append(("?", "?"))
            rows.append(row)
        return rows


class CellMap:
    """Which screen pixel each unit of each cell shows (None: the black
    margin) on `columns` x `rows` cells of `shape` (height, width)."""

    def __init__(self, kind, columns, rows, shape=(2, 1)):
        units = kind.units()
        px, py, pw, ph = fit_picture(columns, units * rows, shape[0], units * shape[1])
        self.kind, self.pw, self.ph, self.shape = kind, pw, ph, shape

        def source(x, y):
            if px <= x < px + pw and py <= y < py + ph:
                return ((y - py) * 200 // ph) * 320 + (x - px) * 320 // pw
            return None
        self.rows = [[tuple(source(x, units * y + k) for k in range(units)) for x in range(columns)]
                     for y in range(rows)]
        # Too coarse for the font (fewer than 16 pixel rows for the band):
        # the band is text, which advert_door_test.py reads.
        self.text_rows = band_rows(py, ph, units) if ph < 400 else set()

    def matches(self, shown, pixels, colours):
        names = [self.kind.name(c) for c in colours]
        black = self.kind.name((0, 0, 0))
        for y, (row, shown_row) in enumerate(zip(self.rows, shown)):
            if y in self.text_rows:
                continue
            for sources, cell in zip(row, shown_row):
                if tuple(black if s is None else names[pixels[s]] for s in sources) != cell:
                    return False
        return True


class PtyRun:
    """The program on a new pseudo-terminal as its controlling terminal.
    With job_control, under a small shell of its own that gives it a
    process group of its own in the foreground (so that SIGTSTP stops it,
    as in an interactive shell)."""

    LEADER = ("import os, sys\n"
              "pid = os.fork()\n"
              "if pid == 0:\n"
              "    os.setpgid(0, 0)\n"
              "    os.tcsetpgrp(0, os.getpgrp())\n"
              "    os.execv(sys.argv[1], sys.argv[1:])\n"
              "os.setpgid(pid, pid)\n"
              "os.write(int(os.environ['REPORT_FD']), b'%d\\n' % pid)\n"
              "while True:\n"
              "    _, status = os.waitpid(pid, os.WUNTRACED | os.WCONTINUED)\n"
              "    if os.WIFEXITED(status) or os.WIFSIGNALED(status):\n"
              "        sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)\n")

    def __init__(self, columns, rows, env=None, ignore_sighup=False, args=(), pixels=(0, 0), kind=KINDS[0],
                 job_control=False):
        self.master, self.slave = os.openpty()
        self.set_size(columns, rows, pixels)
        self.modes_before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self.fed = 0  # how much of output a Terminal has been fed
        self.running_s = 0.0

        def child_setup():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT, SIGABRT: no core file
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            if ignore_sighup:
                signal.signal(signal.SIGHUP, signal.SIG_IGN)
        full_env = {k: v for k, v in os.environ.items() if k not in ("COLORTERM", "LANG", "LC_CTYPE")}
        full_env.update(kind.env())
        full_env.update(env or {})
        command = [ADVERT_TERM] + list(args)
        pass_fds = ()
        if job_control:
            report_r, report_w = os.pipe()
            full_env["REPORT_FD"] = str(report_w)
            command = [sys.executable, "-c", self.LEADER] + command
            pass_fds = (report_w,)
            full_env["PYTHONUNBUFFERED"] = "1"
        self.proc = subprocess.Popen(command, stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                     preexec_fn=child_setup, env=full_env, pass_fds=pass_fds)
        self.pid = self.proc.pid
        if job_control:
            os.close(report_w)
            with os.fdopen(report_r) as f:
                self.pid = int(f.readline())

    def set_size(self, columns, rows, pixels=(0, 0)):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, pixels[0], pixels[1]))

    def signal(self, sig):
        os.kill(self.pid, sig)

    def state(self):
        with open("/proc/%d/stat" % self.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if ready:
                try:
                    self.output += os.read(self.master, 1 << 16)
                except OSError:
                    return

    def wait_for_picture(self, timeout=20):
        """Reads until the first picture is complete (the cursor parked),
        so that the terminal is surely taken."""
        end = time.monotonic() + timeout
        while b"\x1b[H" not in self.output[4:] and time.monotonic() < end:
            self.read_for(0.05)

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

    def wait(self, timeout=10):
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
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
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

    def assert_restored(self, run, kind=KINDS[0]):
        self.assertTrue(run.output.endswith(kind.leave()), repr(bytes(run.output[-80:])))
        self.assertEqual(termios.tcgetattr(run.slave), run.modes_before, "terminal modes put back")

    def match_picture(self, run, terminal, cells):
        """Stops the program, takes all it wrote and finds the frame whose
        screen the terminal's cells show; a picture cut short by the stop
        is retried."""
        estimate = 0
        for attempt in range(8):
            run.signal(signal.SIGSTOP)
            run.drain()
            terminal.feed(run.output[run.fed:])
            run.fed = len(run.output)
            shown = terminal.cells()
            estimate = int(run.running_s * 70)
            # A loaded machine runs fewer frames than the time would give.
            frame = self.captures.find(lambda pixels, colours: cells.matches(shown, pixels, colours), estimate,
                                       before=150, after=30)
            run.signal(signal.SIGCONT)
            if frame is not None:
                print("frame %d, estimated %d" % (frame, estimate), file=sys.stderr)
                return frame
            run.run_for(0.1)
        self.fail("no frame near %d matches the terminal's cells" % estimate)

    def test_each_kind_of_terminal_shows_the_captured_screen(self):
        # (kind, columns, rows, then columns, rows after a resize)
        cases = [(kind, 80, 25, None) for kind in KINDS]
        cases[0] = (KINDS[0], 80, 25, (161, 50))
        cases[1] = (KINDS[1], 100, 30, (60, 40))
        cases[4] = (KINDS[4], 47, 13, (120, 40))
        for kind, columns, rows, resize in cases:
            with self.subTest(term=kind.term, colorterm=kind.colorterm, locale=kind.locale, size=(columns, rows)):
                if not tput(kind.term, "colors"):
                    self.skipTest("no terminfo entry %s (Debian's ncurses-term has it)" % kind.term)
                run = PtyRun(columns, rows, kind=kind)
                try:
                    terminal = Terminal(kind, columns, rows)
                    run.run_for(0.8)
                    first = self.match_picture(run, terminal, CellMap(kind, columns, rows))
                    self.assertGreater(first, 20, "the picture moves")
                    self.assertTrue(run.output.startswith(kind.enter()), repr(bytes(run.output[:40])))
                    if resize:
                        run.signal(signal.SIGSTOP)
                        run.drain()
                        terminal.feed(run.output[run.fed:])  # what it has not had: pending holds a cut character
                        run.output.clear()
                        run.fed = 0
                        run.set_size(*resize)  # SIGWINCH, taken when it runs again
                        terminal.resize(*resize)
                        run.signal(signal.SIGCONT)
                        run.run_for(0.5)
                        later = self.match_picture(run, terminal, CellMap(kind, *resize))
                        self.assertGreater(later, first)
                    os.write(run.master, b" ")
                    self.assertEqual(run.wait(), 0)
                    self.assert_restored(run, kind)
                    # No cursor shape (linux's "ESC [ ? 1 c"), which st
                    # answers onto the shell's input.
                    self.assertIsNone(re.search(rb"\x1b\[\?[0-9]+c", bytes(run.output)))
                    # The last bytes, from the first that begins a character.
                    tail = bytes(run.output[-200:])
                    while tail and tail[0] & 0xC0 == 0x80:
                        tail = tail[1:]
                    terminal.pending = b""
                    terminal.feed(tail)
                    if not kind.alternate:
                        # Without an alternate screen: cleared, the cursor home.
                        self.assertEqual(terminal.screen.display, [" " * terminal.screen.columns] * terminal.screen.lines)
                        self.assertEqual((terminal.screen.cursor.x, terminal.screen.cursor.y), (0, 0))
                finally:
                    run.close()

    def test_the_cell_shape_from_the_terminals_pixel_size(self):
        # The terminal reports its pixels: the picture keeps 4:3 with cells
        # of that shape (xterm's 10x17, kitty's 9x20), in the cells drawn.
        kind = KINDS[0]
        for cell_w, cell_h in [(10, 17), (9, 20), (8, 16)]:
            with self.subTest(cell=(cell_w, cell_h)):
                run = PtyRun(80, 25, kind=kind, pixels=(80 * cell_w, 25 * cell_h))
                try:
                    terminal = Terminal(kind, 80, 25)
                    run.run_for(0.6)
                    cells = CellMap(kind, 80, 25, (cell_h, cell_w))
                    self.match_picture(run, terminal, cells)
                    shown = cells.pw * cell_w / (cells.ph * cell_h / 2)
                    self.assertAlmostEqual(shown, 4 / 3, delta=0.04)
                    os.write(run.master, b"q")
                    self.assertEqual(run.wait(), 0)
                finally:
                    run.close()

    def test_a_terminal_without_pixels_is_asked_for_its_text_area(self):
        # VTE (xfce4-terminal, lxterminal, GNOME Terminal) reports no pixels
        # in TIOCGWINSZ but answers "CSI 14 t" with "CSI 4 ; height ; width
        # t": the picture takes that cell shape, and the answer is no key.
        kind = KINDS[0]
        run = PtyRun(80, 25, kind=kind)
        try:
            end = time.monotonic() + 5
            while b"\x1b[14t" not in run.output and time.monotonic() < end:
                run.read_for(0.05)
            self.assertIn(b"\x1b[14t", run.output)
            os.write(run.master, b"\x1b[4;425;720t")  # 9x17 cells
            terminal = Terminal(kind, 80, 25)
            run.run_for(0.6)
            self.assertIsNone(run.proc.poll(), "the answer is no key")
            cells = CellMap(kind, 80, 25, (17, 9))
            self.match_picture(run, terminal, cells)
            self.assertAlmostEqual(cells.pw * 9 / (cells.ph * 17 / 2), 4 / 3, delta=0.04)
            self.assertEqual(run.output.count(b"\x1b[14t"), 1, "asked once for a size")
            os.write(run.master, b"q")
            self.assertEqual(run.wait(), 0)
        finally:
            run.close()
        # A terminal that tells its pixels is not asked.
        run = PtyRun(80, 25, kind=kind, pixels=(800, 425))
        try:
            run.run_for(0.5)
            os.write(run.master, b"q")
            self.assertEqual(run.wait(), 0)
            self.assertNotIn(b"\x1b[14t", run.output)
        finally:
            run.close()

    def test_the_cursor_is_parked_at_the_top_left_after_each_picture(self):
        # Stopped between two pictures, the cursor is at the top left; a
        # stop in the middle of one (a loaded machine) is tried again.
        kind = KINDS[1]
        run = PtyRun(80, 25, kind=kind)
        try:
            terminal = Terminal(kind, 80, 25)
            for _ in range(5):
                for attempt in range(10):
                    run.run_for(0.15)
                    run.signal(signal.SIGSTOP)
                    run.drain()
                    terminal.feed(run.output)
                    run.output.clear()
                    cursor = (terminal.screen.cursor.x, terminal.screen.cursor.y)
                    run.signal(signal.SIGCONT)
                    if cursor == (0, 0):
                        break
                self.assertEqual(cursor, (0, 0))
        finally:
            run.close()

    def test_a_stop_from_outside_never_cuts_a_character(self):
        # SIGSTOP and SIGCONT while the terminal is behind (not read, so a
        # picture is half written): what was cut is finished before the
        # whole picture again, so the stream stays whole UTF-8.
        kind = KINDS[1]
        self.assertEqual(kind.charset, "utf8")
        run = PtyRun(80, 25, kind=kind)
        try:
            run.wait_for_picture()
            for _ in range(8):
                time.sleep(0.3)  # nothing read: the terminal falls behind
                run.signal(signal.SIGSTOP)
                time.sleep(0.05)
                run.signal(signal.SIGCONT)
                run.read_for(0.2)
            os.write(run.master, b"q")
            self.assertEqual(run.wait(), 0)
            bytes(run.output).decode("utf-8")  # raises on a cut character
        finally:
            run.close()

    def test_job_control_gives_the_terminal_back_and_takes_it_again(self):
        # SIGTSTP: the terminal as it was (main screen, cursor, cooked
        # modes), stopped; SIGCONT: taken again, the whole picture drawn,
        # and one key still ends it.
        kind = KINDS[0]
        run = PtyRun(80, 25, kind=kind, job_control=True)
        try:
            run.run_for(0.5)
            run.output.clear()
            run.signal(signal.SIGTSTP)
            deadline = time.monotonic() + 10
            while run.state() != "T" and time.monotonic() < deadline:
                run.run_for(0.05)
            self.assertEqual(run.state(), "T", "stopped")
            run.drain()
            self.assert_restored(run, kind)
            run.output.clear()
            run.signal(signal.SIGCONT)
            start = time.monotonic()
            run.wait_for_picture()
            run.running_s += time.monotonic() - start
            self.assertTrue(run.output.startswith(kind.enter()), repr(bytes(run.output[:40])))
            modes = termios.tcgetattr(run.slave)
            self.assertEqual(modes[3] & (termios.ICANON | termios.ECHO), 0, "raw again")
            terminal = Terminal(kind, 80, 25)
            self.match_picture(run, terminal, CellMap(kind, 80, 25))
            os.write(run.master, b"q")
            self.assertEqual(run.wait(), 0)
            self.assert_restored(run, kind)
        finally:
            run.close()

    def test_keys_end_it_with_the_terminal_restored(self):
        cases = [(b"q", 0), (b"\r", 0), (b"\x1b[A", 0), (b"\x1bOP", 0), (b"\x00", 0), (b"\x03", 255)]
        for typed, status in cases:
            with self.subTest(typed=typed):
                run = PtyRun(80, 25)
                try:
                    run.wait_for_picture()
                    os.write(run.master, typed)
                    self.assertEqual(run.wait(), status)
                    self.assert_restored(run)
                finally:
                    run.close()

    def test_a_terminal_that_falls_behind_does_not_hold_up_a_key(self):
        # Nothing is read for a while: pictures are dropped, not queued, the
        # key still ends it, and the modes come back even though the way
        # back cannot be written to a terminal that takes nothing.
        run = PtyRun(160, 50)
        try:
            time.sleep(1.0)
            os.write(run.master, b"q")
            run.proc.wait(timeout=10)
            self.assertEqual(run.proc.returncode, 0)
            self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
        finally:
            run.close()

    def test_caps_on_pictures_and_bytes_a_second(self):
        # Upper bounds only: a loaded machine sends less, never more.
        seconds = 3.0
        for args, most in [(["--fps", "10"], None), (["--rate", "20000"], 20000 * seconds)]:
            with self.subTest(args=args):
                run = PtyRun(80, 25, args=args)
                try:
                    run.read_for(1.0)  # the first, whole picture
                    run.output.clear()
                    run.read_for(seconds)
                    parks = run.output.count(b"\x1b[H")
                    if most is None:
                        # Pictures at least a tenth of a second apart, less
                        # half a refresh for an early retrace.
                        self.assertLessEqual(parks, seconds / (0.1 - 1 / 140) + 2, "pictures in %.0f s" % seconds)
                        self.assertGreater(parks, 0)
                    else:
                        self.assertLessEqual(len(run.output), most + 8000, "bytes in %.0f s" % seconds)
                    os.write(run.master, b"q")
                    self.assertEqual(run.wait(), 0)
                finally:
                    run.close()

    def test_signals_end_it_with_the_terminal_restored(self):
        # SIGINT is Ctrl+Break (255); every other signal whose default
        # action ends a process ends it as it would any program (the same
        # signal, so the status tells), after the terminal is put back.
        # (SIGSEGV, SIGBUS and SIGFPE too, but not here: under the
        # sanitizers their own handler, taken after the terminal is back,
        # ends it with status 1.)
        ending = [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2,
                  signal.SIGXCPU, signal.SIGPROF, signal.SIGVTALRM, signal.SIGPWR, signal.SIGRTMIN,
                  signal.SIGRTMIN + 5, signal.SIGRTMAX, signal.SIGABRT]
        cases = [(signal.SIGINT, 255)] + [(sig, -sig) for sig in ending]
        for sig, status in cases:
            with self.subTest(signal=sig):
                run = PtyRun(80, 25)
                try:
                    run.wait_for_picture()
                    run.signal(sig)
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
                    run.wait_for_picture()
                    os.close(run.master)
                    run.proc.wait(timeout=10)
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

    def test_a_long_way_back_is_written_whole(self):
        # A terminfo entry whose way back (here its rmcup) is longer than
        # any fixed buffer: all of it comes, after a key and after a signal.
        if not tput("xterm-256color", "colors"):
            self.skipTest("no terminfo entry xterm-256color")
        with tempfile.TemporaryDirectory() as tmp:
            source = subprocess.run(["infocmp", "-x", "xterm-256color"], check=True, stdout=subprocess.PIPE,
                                    timeout=20).stdout.decode()
            source = re.sub(r"^xterm-256color\|", "xterm-longway|", source, flags=re.M)
            rmcup = "rmcup=\\E[?1049l" + "\\E[0m" * 200 + ","
            source = re.sub(r"rmcup=[^,]*,", lambda m: rmcup, source)
            with open(os.path.join(tmp, "longway.src"), "w") as f:
                f.write(source)
            subprocess.run(["tic", "-x", "-o", tmp, os.path.join(tmp, "longway.src")], check=True, timeout=20,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            env = {"TERMINFO": tmp, "TERM": "xterm-longway"}

            def cap(name):
                return subprocess.run(["tput", "-x", name], env=dict(os.environ, **env), check=True,
                                      stdout=subprocess.PIPE, timeout=20).stdout
            leave = b"\x18" + cap("sgr0") + cap("clear") + cap("cnorm") + cap("rmcup")
            self.assertGreater(len(leave), 512)
            for end, status in [(b"q", 0), (signal.SIGTERM, -signal.SIGTERM)]:
                with self.subTest(end=end):
                    run = PtyRun(80, 25, env=env)
                    try:
                        run.wait_for_picture()
                        if end == b"q":
                            os.write(run.master, end)
                        else:
                            run.signal(end)
                        self.assertEqual(run.wait(), status)
                        self.assertTrue(run.output.endswith(leave), repr(bytes(run.output[-80:])))
                        self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
                    finally:
                        run.close()

    def test_a_terminal_without_colours_is_refused(self):
        run = PtyRun(80, 25, {"TERM": "vt100"})
        try:
            self.assertEqual(run.wait(), 1)
            self.assertEqual(bytes(run.output), b"advert-term: the terminal type 'vt100' has no colours\r\n")
            self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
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
            (["-xh"], 2, b"", b"advert-term: unknown option '-x'\nusage: advert-term "),
            (["-hx"], 2, b"", b"advert-term: unknown option '-x'\nusage: advert-term "),
            (["--fps", "0"], 2, b"", b"advert-term: --fps wants a whole number from 1 to 70, not '0'\n"),
            (["--fps=71"], 2, b"", b"advert-term: --fps wants a whole number from 1 to 70, not '71'\n"),
            (["--rate", "-5"], 2, b"", b"advert-term: --rate wants bytes a second"),
            (["--rate"], 2, b"", b"advert-term: option '--rate' needs a value\n"),
            (["--size", "80x25"], 2, b"", b"advert-term: --size is for a door's screen: give --door with it\n"),
            (["--door", "--size", "80"], 2, b"", b"advert-term: --size wants COLUMNSxROWS"),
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


DOOR_LEAVE = b"\x1b[0m\x1b[H\x1b[2J"
PARK = b"\x1b[H"


class DoorRun:
    """advert-term --door with a socket, or two pipes, as the caller's
    connection."""

    def __init__(self, args=(), link="socket"):
        self.link = link
        command = [ADVERT_TERM, "--door"] + list(args)
        if link == "socket":
            self.ours, theirs = socket.socketpair()
            self.proc = subprocess.Popen(command, stdin=theirs, stdout=theirs)
            theirs.close()
            self.read_fd = self.write_fd = self.ours.fileno()
        else:
            in_r, self.write_fd = os.pipe()
            self.read_fd, out_w = os.pipe()
            self.proc = subprocess.Popen(command, stdin=in_r, stdout=out_w)
            os.close(in_r)
            os.close(out_w)
        self.output = bytearray()

    def read_for(self, seconds, chunk=1 << 16, pause=0.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.read_fd], [], [], 0.02)
            if ready:
                try:
                    data = os.read(self.read_fd, chunk)
                except OSError:
                    return
                if not data:
                    return
                self.output += data
                if pause:
                    time.sleep(pause)

    def send(self, data):
        os.write(self.write_fd, data)

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            return int(next(line for line in f if line.startswith("VmRSS:")).split()[1])

    def wait(self, timeout=10):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("advert-term --door did not end")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.link == "socket":
            self.ours.close()
        else:
            for fd in (self.read_fd, self.write_fd):
                try:
                    os.close(fd)
                except OSError:
                    pass


def band_rows(py, ph, units=2):
    """The cell rows a door draws the scroll band (screen rows 185..192)
    in, as text: those of a half cell that shows one of its rows."""
    return {u // units for u in range(py, py + ph) if 185 <= (u - py) * 200 // ph <= 192}


def parks(output):
    """Where each picture ends: the cursor parked at the top left."""
    at, ends = 0, []
    while True:
        at = output.find(PARK, at)
        if at < 0:
            return ends
        at += len(PARK)
        ends.append(at)


class AdvertDoor(unittest.TestCase):
    # How far (Euclidean, 8-bit RGB) the colour ansilove shows in a half
    # cell may be from the advert's own pixel there: the nearest of the 16
    # BBS colours is at most 92 away from any of the advert's colours, and
    # a cell of two bright colours shows one half in a dark colour (at
    # most 150 away); over the whole screen they stay close.
    MOST_DISTANCE = 160
    MOST_MEAN_DISTANCE = 20

    @classmethod
    def setUpClass(cls):
        cls.captures = Captures(CAPTURE)

    def compare(self, png, columns, rows, pixels, colours):
        """(largest, mean) distance of the half cells, and the share lit."""
        width, height, image = png
        _, _, pw, ph = px_py_pw_ph = fit_picture(columns, 2 * rows)
        px, py = px_py_pw_ph[0], px_py_pw_ph[1]
        cell_w, cell_h = width // columns, 16
        largest, total, lit, n = 0, 0, 0, 0
        text = band_rows(py, ph)
        for y in range(2 * rows):
            if y // 2 in text:
                continue  # the band as text: its own test (advert_door_test.py)
            for x in range(columns):
                want = (0, 0, 0)
                if px <= x < px + pw and py <= y < py + ph:
                    want = colours[pixels[((y - py) * 200 // ph) * 320 + (x - px) * 320 // pw]]
                image_y = (y // 2) * cell_h + (4 if y % 2 == 0 else 12)
                if image_y >= height:
                    got = (0, 0, 0)  # rows ansilove did not reach are black
                else:
                    got = image[image_y][x * cell_w + cell_w // 2]
                d = dist(want, got) ** 0.5
                largest, total, n = max(largest, d), total + d, n + 1
                lit += want != (0, 0, 0)
        return largest, total / n, lit / n

    def test_a_frame_rendered_by_ansilove_matches_the_advert(self):
        if not shutil.which("ansilove"):
            self.skipTest("ansilove is not installed (scripts/setup.sh --test installs it)")
        for columns, rows in [(80, 25), (80, 50), (132, 44)]:
            with self.subTest(size=(columns, rows)):
                run = DoorRun(["--rate", "100000000", "--size", "%dx%d" % (columns, rows)])
                try:
                    run.read_for(1.5)
                    run.send(b" ")
                    self.assertEqual(run.wait(), 0)
                finally:
                    run.close()
                ends = parks(run.output)
                self.assertGreater(len(ends), 40, "pictures sent")
                k = 40
                with tempfile.TemporaryDirectory() as tmp:
                    ans, png = os.path.join(tmp, "frame.ans"), os.path.join(tmp, "frame.png")
                    with open(ans, "wb") as f:
                        f.write(run.output[:ends[k]])
                    subprocess.run(["ansilove", "-q", "-c", str(columns), "-o", png, ans], check=True,
                                   stdout=subprocess.DEVNULL)
                    image = read_png(png)
                # The frame it shows: the nearest of those it may be (a
                # picture or two may have been dropped on the way).
                best = min(range(max(1, k - 30), k + 10),
                           key=lambda n: self.compare(image, columns, rows, *self.captures.after(n))[1])
                largest, mean, lit = self.compare(image, columns, rows, *self.captures.after(best))
                print("door %dx%d: picture %d is frame %d: distance at most %.0f, mean %.1f, %.0f%% lit"
                      % (columns, rows, k, best, largest, mean, 100 * lit), file=sys.stderr)
                self.assertGreater(lit, 0.1, "a picture with its bars lit")
                self.assertLessEqual(largest, self.MOST_DISTANCE)
                self.assertLessEqual(mean, self.MOST_MEAN_DISTANCE)
                # The comparison tells pictures apart: the black first
                # frame is far from it.
                self.assertGreater(self.compare(image, columns, rows, *self.captures.after(1))[1], 2 * mean)

    def test_what_a_door_sends(self):
        # ANSI-BBS only: cursor position and motion, erase, colours; code
        # page 437 blocks and blanks, the band's letters; no terminal queries, no bare line
        # feed; the screen cleared at the end.
        run = DoorRun(["--rate", "100000000"])
        try:
            run.read_for(1.0)
            run.send(b"q")
            self.assertEqual(run.wait(), 0)
            run.read_for(0.5)
        finally:
            run.close()
        out = bytes(run.output)
        self.assertTrue(out.startswith(b"\x1b[0m\x1b[2J"))
        self.assertTrue(out.endswith(DOOR_LEAVE), out[-40:])
        finals, at = set(), 0
        while at < len(out):
            byte = out[at]
            if byte == 0x1B:
                self.assertEqual(out[at + 1:at + 2], b"[", "at %d" % at)
                end = at + 2
                while out[end] in b"0123456789;":
                    end += 1
                finals.add(chr(out[end]))
                at = end + 1
            else:
                # The band's text is printable ASCII.
                self.assertTrue(byte in b" \xdb\xdc\xdf" or 0x20 <= byte < 0x7F, "byte %02x at %d" % (byte, at))
                at += 1
        self.assertLessEqual(finals, set("HCJKm"), "no queries, nothing but ANSI-BBS")
        self.assertNotIn(b"\n", out.replace(b"\r\n", b""), "line ends are CR LF")

    def test_any_byte_from_the_caller_ends_it_with_0(self):
        for link in ("socket", "pipe"):
            for typed in (b"q", b"\x03", b"\x00", b"\x1b", b"\r"):
                with self.subTest(link=link, typed=typed):
                    run = DoorRun(link=link)
                    try:
                        run.read_for(0.3)
                        run.send(typed)
                        self.assertEqual(run.wait(), 0)
                        run.read_for(1.0)
                        self.assertTrue(run.output.endswith(DOOR_LEAVE), run.output[-40:])
                    finally:
                        run.close()

    def test_a_dropped_connection_ends_it_cleanly(self):
        def hang_up_socket(run):
            run.ours.close()

        def end_of_input(run):
            os.close(run.write_fd)

        def reader_gone(run):
            os.close(run.read_fd)
        for link, drop in [("socket", hang_up_socket), ("pipe", end_of_input), ("pipe", reader_gone)]:
            with self.subTest(link=link, drop=drop.__name__):
                run = DoorRun(link=link)
                try:
                    run.read_for(0.3)
                    drop(run)
                    self.assertEqual(run.wait(), 0)
                finally:
                    if link == "socket":
                        run.ours = socket.socket()  # the one closed above
                    run.close()

    def test_the_boards_connection_stays_blocking_whatever_ends_the_door(self):
        # The door shares the caller's connection (one open file
        # description) with the board: it never makes it non-blocking,
        # neither while it runs with the link full nor when SIGKILL ends it.
        def blocking(fd):
            return not fcntl.fcntl(fd, fcntl.F_GETFL) & os.O_NONBLOCK
        for link in ("socket", "pipe"):
            with self.subTest(link=link):
                if link == "socket":
                    ours, theirs = socket.socketpair()
                    board = [theirs.fileno()]
                    proc = subprocess.Popen([ADVERT_TERM, "--door", "--rate", "100000000"], stdin=theirs,
                                            stdout=theirs)
                    read_fd, closing = ours.fileno(), [ours, theirs]
                else:
                    in_r, in_w = os.pipe()
                    out_r, out_w = os.pipe()
                    board = [in_r, out_w]
                    proc = subprocess.Popen([ADVERT_TERM, "--door", "--rate", "100000000"], stdin=in_r,
                                            stdout=out_w)
                    read_fd, closing = out_r, [in_r, in_w, out_r, out_w]
                try:
                    self.assertTrue(select.select([read_fd], [], [], 10)[0], "the door writes")
                    os.read(read_fd, 100)
                    time.sleep(1.0)  # nothing more read: the link is full
                    self.assertIsNone(proc.poll())
                    self.assertTrue(all(blocking(fd) for fd in board), "blocking while it runs")
                    proc.kill()
                    self.assertEqual(proc.wait(timeout=10), -signal.SIGKILL)
                    self.assertTrue(all(blocking(fd) for fd in board), "blocking after SIGKILL")
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    for c in closing:
                        c.close() if hasattr(c, "close") else os.close(c)

    def test_the_default_rate_is_a_modems(self):
        # 2880 bytes a second (28,800 bit/s): an upper bound only.
        run = DoorRun()
        try:
            run.read_for(3.0)  # the first, whole picture
            before = len(run.output)
            seconds = 4.0
            run.read_for(seconds)
            sent = len(run.output) - before
            self.assertGreater(sent, 0)
            self.assertLessEqual(sent, 2880 * seconds + 6000)
            run.send(b"q")
            self.assertEqual(run.wait(), 0)
        finally:
            run.close()

    def test_a_slow_reader_never_builds_a_backlog(self):
        # The caller's link takes 512 bytes every 50 ms (about 10 kB/s):
        # memory stays flat, a picture waits until the last one has left,
        # so what is still on its way when the key comes is at most a
        # picture, and the key ends it.
        for link in ("socket", "pipe"):
            with self.subTest(link=link):
                run = DoorRun(["--rate", "100000000"], link=link)
                try:
                    run.read_for(1.0, chunk=512, pause=0.05)
                    rss_before = run.rss_kb()
                    run.read_for(3.0, chunk=512, pause=0.05)
                    rss_after = run.rss_kb()
                    self.assertLess(rss_after - rss_before, 1024, "kB more memory")
                    ends = parks(run.output)
                    largest = max(b - a for a, b in zip([0] + ends, ends))
                    time.sleep(1.0)  # nothing read
                    run.send(b"q")
                    self.assertEqual(run.wait(), 0)
                    before = len(run.output)
                    run.read_for(2.0)
                    still_on_its_way = len(run.output) - before
                    self.assertLessEqual(still_on_its_way, largest + len(DOOR_LEAVE) + 512)
                    self.assertTrue(run.output.endswith(DOOR_LEAVE))
                finally:
                    run.close()


def child_named(parent, name, timeout=20):
    """The pid of the process `name` started by `parent` (or below it)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            comm, rest = stat.split("(", 1)[1].rsplit(")", 1)
            if comm == name[:15] and int(rest.split()[1]) in parent:
                return int(entry)
        time.sleep(0.05)
    raise AssertionError("%s did not start" % name)


def tmux_in(tmp, socket, pane_term):
    """The tmux command line of a server of its own in `tmp` (socket name
    `socket`, panes of type `pane_term`, no status line) and the environment
    to run it in."""
    config = os.path.join(tmp, "tmux.conf")
    with open(config, "w") as f:
        f.write("set -g default-terminal %s\nset -g status off\n" % pane_term)
    env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "COLORTERM")}
    env.update({"LC_ALL": "C.UTF-8", "TMUX_TMPDIR": tmp})
    return ["tmux", "-u", "-L", socket, "-f", config], env


class RealTerminals(unittest.TestCase):
    """advert-term in terminals no one here wrote: xterm on a virtual X
    display, read back from its pixels, and tmux, read back from its own
    record of the pane; each compared with advert-capture's frame."""

    @classmethod
    def setUpClass(cls):
        cls.captures = Captures(CAPTURE)

    def find_frame(self, pid, started, stopped_s, shown_of, cells):
        """Stops the program, lets the terminal catch up, and finds the
        frame whose screen it shows."""
        estimate = 0
        for attempt in range(8):
            os.kill(pid, signal.SIGSTOP)
            stop = time.monotonic()
            time.sleep(0.5)
            shown = shown_of()
            estimate = int((stop - started - stopped_s) * 70)
            # It started before it was found, and a terminal under load
            # may hold it back: a wide window both ways.
            frame = self.captures.find(lambda pixels, colours: cells.matches(shown, pixels, colours), estimate,
                                       before=200, after=200)
            os.kill(pid, signal.SIGCONT)
            stopped_s += time.monotonic() - stop
            if frame is not None:
                print("frame %d, estimated %d" % (frame, estimate), file=sys.stderr)
                return frame
            time.sleep(0.2)
        self.fail("no frame near %d matches the terminal's screen" % estimate)

    def test_xterm(self):
        if not (shutil.which("Xvfb") and shutil.which("xterm") and shutil.which("xdotool")):
            self.skipTest("Xvfb, xterm or xdotool is not installed (scripts/setup.sh --test installs them)")
        # 256 colours (Debian's xterm shows 24-bit ones as the nearest of
        # its 256), UTF-8; its cells are 8x17 pixels, as it reports.
        kind = KINDS[1]
        display = Display(1024, 768, 24)
        try:
            env = dict(display.env)
            env.update(kind.env())
            xterm = subprocess.Popen(
                ["xterm", "-tn", kind.term, "-geometry", "80x25+0+0", "-fa", "DejaVu Sans Mono", "-fs", "10",
                 "-b", "0", "-bw", "0", "+sb", "-e", ADVERT_TERM], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                window = display.tool("xdotool", "search", "--sync", "--class", "xterm").split()[0].decode()
                pid = child_named({xterm.pid}, "advert-term")
                started = time.monotonic()
                time.sleep(1.0)
                fields = dict(line.split("=") for line in
                              display.tool("xdotool", "getwindowgeometry", "--shell", window).decode().split())
                left, top = int(fields["X"]), int(fields["Y"])
                cell_w, cell_h = int(fields["WIDTH"]) // 80, int(fields["HEIGHT"]) // 25

                def shown():
                    # Each half cell's colour, a quarter of the cell in from
                    # its top or bottom (clear of the glyph's edge).
                    shot = display.screenshot()
                    return [[tuple(kind.name(shot.rgb_at(left + x * cell_w + cell_w // 2, top + y * cell_h + part))
                                   for part in (cell_h // 4, 3 * cell_h // 4))
                             for x in range(80)] for y in range(25)]
                self.find_frame(pid, started, 0.0, shown, CellMap(kind, 80, 25, (cell_h, cell_w)))
                # A key through the X server (XTEST), as typed.
                display.tool("xdotool", "windowfocus", "--sync", window)
                display.tool("xdotool", "key", "q")
                self.assertEqual(xterm.wait(timeout=20), 0)
            finally:
                if xterm.poll() is None:
                    xterm.kill()
                    xterm.wait()
        finally:
            display.close()

    def test_a_vte_terminal_answers_for_its_pixels(self):
        # lxterminal (VTE, as xfce4-terminal and GNOME Terminal) reports no
        # pixels in TIOCGWINSZ: the text area asked for (CSI 14 t) gives
        # the cell shape, so the picture keeps 4:3; the answer is no key.
        if not (shutil.which("Xvfb") and shutil.which("lxterminal") and shutil.which("xdotool")):
            self.skipTest("Xvfb, lxterminal or xdotool is not installed (scripts/setup.sh --test installs them)")
        kind = KINDS[0]  # VTE says COLORTERM=truecolor
        display = Display(1024, 768, 24)
        with tempfile.TemporaryDirectory() as home:
            os.makedirs(os.path.join(home, ".config", "lxterminal"))
            with open(os.path.join(home, ".config", "lxterminal", "lxterminal.conf"), "w") as f:
                f.write("[general]\nfontname=Monospace 10\nhidemenubar=true\nhidescrollbar=true\n"
                        "hidepointer=false\ndisablef10=true\ndisablealt=true\n")
            try:
                env = dict(display.env)
                env.update({"HOME": home, "LC_ALL": "C.UTF-8", "XDG_CONFIG_HOME": os.path.join(home, ".config")})
                env.pop("COLORTERM", None)
                term = subprocess.Popen(["lxterminal", "--no-remote", "--geometry=80x25", "-e", ADVERT_TERM], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    window = display.tool("xdotool", "search", "--sync", "--class", "lxterminal").split()[-1].decode()
                    pid = child_named({term.pid}, "advert-term")
                    started = time.monotonic()
                    time.sleep(1.5)
                    self.assertTrue(os.path.exists("/proc/%d" % pid), "the answer is no key")
                    fields = dict(line.split("=") for line in
                                  display.tool("xdotool", "getwindowgeometry", "--shell", window).decode().split())
                    left, top = int(fields["X"]), int(fields["Y"])
                    cell_w, cell_h = int(fields["WIDTH"]) // 80, int(fields["HEIGHT"]) // 25

                    def shown():
                        shot = display.screenshot()
                        return [[tuple(kind.name(shot.rgb_at(left + x * cell_w + cell_w // 2, top + y * cell_h + part))
                                       for part in (cell_h // 4, 3 * cell_h // 4))
                                 for x in range(80)] for y in range(25)]
                    print("lxterminal cells %dx%d" % (cell_w, cell_h), file=sys.stderr)
                    self.find_frame(pid, started, 0.0, shown, CellMap(kind, 80, 25, (cell_h, cell_w)))
                finally:
                    if term.poll() is None:
                        term.kill()
                        term.wait()
            finally:
                display.close()

    def test_st_with_the_linux_entry_gets_no_question(self):
        # st takes the linux entry's cursor-shape sequences ("ESC [ ? 1 c")
        # for a device attributes request and answers "ESC [ ? 6 c" onto
        # the shell's input; what is waiting there after the end is read.
        st = shutil.which("stterm") or shutil.which("st")
        if not (shutil.which("Xvfb") and st and shutil.which("xdotool")):
            self.skipTest("Xvfb, st (stterm) or xdotool is not installed (scripts/setup.sh --test installs them)")
        display = Display(1024, 768, 24)
        with tempfile.TemporaryDirectory() as tmp:
            typed = os.path.join(tmp, "typed")
            script = ("TERM=linux '%s'; stty -icanon -echo min 0 time 10; "
                      "dd bs=256 count=1 of='%s' 2>/dev/null" % (ADVERT_TERM, typed))
            try:
                env = dict(display.env)
                env["LC_ALL"] = "C"
                term = subprocess.Popen([st, "-c", "advert-st", "-g", "80x25+0+0", "-e", "sh", "-c", script], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    window = display.tool("xdotool", "search", "--sync", "--class", "advert-st").split()[0].decode()
                    child_named({child_named({term.pid}, "sh")}, "advert-term")
                    time.sleep(1.0)
                    display.tool("xdotool", "windowfocus", "--sync", window)
                    display.tool("xdotool", "key", "q")
                    self.assertEqual(term.wait(timeout=20), 0)
                finally:
                    if term.poll() is None:
                        term.kill()
                        term.wait()
            finally:
                display.close()
            with open(typed, "rb") as f:
                answered = f.read()
        self.assertNotIn(b"\x1b[?", answered, "no answer typed at the shell")

    def test_tmux(self):
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed (scripts/setup.sh --test installs it)")
        # tmux's own terminal types: 8 colours without erasing in colour,
        # and 256 colours.
        for pane_term, kind in [("screen", Kind("screen", None, "C.UTF-8", 8, "utf8")),
                                ("tmux-256color", Kind("tmux-256color", None, "C.UTF-8", 256, "utf8"))]:
            with self.subTest(term=pane_term):
                with tempfile.TemporaryDirectory() as tmp:
                    tmux, env = tmux_in(tmp, "advert", pane_term)
                    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", ADVERT_TERM], env=env,
                                   check=True, timeout=20)
                    try:
                        server = int(subprocess.run(tmux + ["display", "-p", "#{pid}"], env=env, check=True,
                                                    stdout=subprocess.PIPE, timeout=20).stdout)
                        pid = child_named({server}, "advert-term")
                        started = time.monotonic()
                        time.sleep(1.0)

                        def shown():
                            pane = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-N", "-t", "0"], env=env,
                                                  check=True, stdout=subprocess.PIPE, timeout=20).stdout
                            terminal = Terminal(kind, 80, 25)
                            terminal.feed(pane.rstrip(b"\n").replace(b"\n", b"\r\n"))  # attributes run on across lines
                            return terminal.cells()
                        self.find_frame(pid, started, 0.0, shown, CellMap(kind, 80, 25))
                        subprocess.run(tmux + ["send-keys", "-t", "0", "q"], env=env, check=True, timeout=20)
                        end = time.monotonic() + 20
                        while time.monotonic() < end and os.path.exists("/proc/%d" % pid):
                            time.sleep(0.1)
                        self.assertFalse(os.path.exists("/proc/%d" % pid), "a key ended it")
                    finally:
                        subprocess.run(tmux + ["kill-server"], env=env, stderr=subprocess.DEVNULL, timeout=20)

    def test_tmux_grown_during_a_run_keeps_no_picture_in_its_history(self):
        # tmux 3.3a: a pane that grows during the run took picture rows into
        # its history above the shell's lines, unless the screen is cleared
        # before the main screen comes back.
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed (scripts/setup.sh --test installs it)")
        with tempfile.TemporaryDirectory() as tmp:
            tmux, env = tmux_in(tmp, "advert-grow", "tmux-256color")
            script = "echo before-the-advert; '%s'; echo after-the-advert; sleep 60" % ADVERT_TERM
            subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "sh", "-c", script], env=env,
                           check=True, timeout=20)
            try:
                time.sleep(1.0)
                subprocess.run(tmux + ["resize-window", "-t", "0", "-x", "130", "-y", "40"], env=env, check=True,
                               timeout=20)
                time.sleep(1.0)
                subprocess.run(tmux + ["send-keys", "-t", "0", "q"], env=env, check=True, timeout=20)
                end = time.monotonic() + 20
                history = ""
                while time.monotonic() < end and "after-the-advert" not in history:
                    time.sleep(0.2)
                    history = subprocess.run(tmux + ["capture-pane", "-p", "-S", "-", "-t", "0"], env=env,
                                             check=True, stdout=subprocess.PIPE, timeout=20).stdout.decode()
                self.assertIn("before-the-advert", history)
                self.assertIn("after-the-advert", history)
                self.assertNotIn("\u2580", history, "no picture rows in the pane or its history")
            finally:
                subprocess.run(tmux + ["kill-server"], env=env, stderr=subprocess.DEVNULL, timeout=20)

    def test_gnu_screen_without_altscreen_keeps_no_picture(self):
        # Debian's screenrc has no altscreen, so screen ignores smcup and
        # rmcup: the screen is cleared at the end instead, not left showing
        # the last picture (the shell's lines cannot come back there).
        if not shutil.which("screen"):
            self.skipTest("GNU screen is not installed (scripts/setup.sh --test installs it)")
        with tempfile.TemporaryDirectory() as tmp:
            sockets = os.path.join(tmp, "sockets")
            os.mkdir(sockets, 0o700)
            env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "STY", "COLORTERM")}
            env.update({"LC_ALL": "C.UTF-8", "SCREENDIR": sockets})
            script = "'%s'; echo after-the-advert; sleep 60" % ADVERT_TERM
            server = subprocess.Popen(["screen", "-U", "-D", "-m", "-S", "advert", "sh", "-c", script], env=env)
            try:
                def hardcopy(name):
                    path = os.path.join(tmp, name)
                    end = time.monotonic() + 10
                    while time.monotonic() < end and not os.path.exists(path):
                        subprocess.run(["screen", "-S", "advert", "-X", "hardcopy", path], env=env, timeout=20,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        time.sleep(0.2)
                    with open(path, "rb") as f:
                        return f.read()
                time.sleep(1.5)
                during = hardcopy("during.txt")
                self.assertTrue(any(b > 0x7F for b in during), "the picture is shown")
                subprocess.run(["screen", "-S", "advert", "-X", "stuff", "q"], env=env, check=True, timeout=20)
                end = time.monotonic() + 20
                after = b""
                while time.monotonic() < end and b"after-the-advert" not in after:
                    time.sleep(0.3)
                    if os.path.exists(os.path.join(tmp, "after.txt")):
                        os.unlink(os.path.join(tmp, "after.txt"))
                    after = hardcopy("after.txt")
                self.assertIn(b"after-the-advert", after)
                self.assertFalse(any(b > 0x7F for b in after), "no picture left on the screen")
            finally:
                subprocess.run(["screen", "-S", "advert", "-X", "quit"], env=env, timeout=20,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    server.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    server.kill()
                    server.wait()


if __name__ == "__main__":
    # advert_term_test.py ADVERT_TERM CAPTURE VERSION [TEST...]: the tests
    # named after the three (AdvertTermTest.test_tmux), or all of them.
    ADVERT_TERM, CAPTURE, VERSION = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    # The programs under test get SIGHUP at its default, whatever this runs
    # under (nohup, su): advert-term rightly keeps an ignored SIGHUP, and a
    # test that wants it ignored says so.
    signal.signal(signal.SIGHUP, signal.SIG_DFL)
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
