# SPDX-License-Identifier: GPL-2.0-or-later
"""advert-term's drawings other than the half blocks (--sixel ...), as a
user meets them. Each drawing is a class here, of DrawingTests: its option
in the usage and the help; refused with --door, or run as a door, as its
entry says; in a pseudo-terminal, its last picture decoded (shown()) and
compared with advert-capture's screen of the same frame. A drawing's own
tests besides: --sixel's images decoded here (DEC sixel format, after the
VT330/VT340 Programmer Reference Manual, chapter 14), and read back from
the pixels of a real xterm (xterm -ti vt340) on a virtual X display.

Usage: advert_drawings_test.py ADVERT_TERM ADVERT_CAPTURE VERSION [TEST...]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import advert_term_test as term  # noqa: E402
from advert_screens import Captures, Display  # noqa: E402

KIND = term.Kind("xterm-256color", None, "C.UTF-8", 256, "utf8")
DCS, ST = b"\x1bP", b"\x1b\\"


class SixelImage:
    """One sixel image decoded: its raster attributes, its registers
    (percent RGB), and per pixel the register drawn there (None: not
    drawn). Fails on a register used before it is defined in the image."""

    def __init__(self, data):
        params, body = data.split(b"q", 1)
        self.params = params
        self.registers, self.pixels = {}, {}
        self.raster = None
        at, x, band, colour = 0, 0, 0, None
        number = re.compile(rb"[0-9;]*")
        while at < len(body):
            ch = body[at:at + 1]
            if ch == b'"':
                m = number.match(body, at + 1)
                self.raster = tuple(int(v) for v in m.group().split(b";"))
                at = m.end()
            elif ch == b"#":
                m = number.match(body, at + 1)
                fields = [int(v) for v in m.group().split(b";")]
                at = m.end()
                if len(fields) == 5:
                    assert fields[1] == 2, "RGB colours only: %r" % fields
                    self.registers[fields[0]] = tuple(fields[2:])
                else:
                    assert fields[0] in self.registers, "register %d used undefined" % fields[0]
                    colour = fields[0]
            elif ch == b"!":
                m = re.compile(rb"[0-9]+").match(body, at + 1)
                count = int(m.group())
                at = m.end()
                x = self.put(body[at], x, band, colour, count)
                at += 1
            elif ch == b"$":
                x, at = 0, at + 1
            elif ch == b"-":
                x, band, at = 0, band + 1, at + 1
            else:
                x = self.put(body[at], x, band, colour, 1)
                at += 1

    def put(self, byte, x, band, colour, count):
        assert 0x3F <= byte <= 0x7E, "sixel byte %r" % byte
        bits = byte - 0x3F
        for dx in range(count):
            for k in range(6):
                if bits >> k & 1:
                    self.pixels[(x + dx, 6 * band + k)] = colour
        return x + count

    def rgb(self, x, y):
        """The 8-bit colour of a pixel, from its register's percentages."""
        r = self.pixels.get((x, y))
        return None if r is None else tuple(round(v * 255 / 100) for v in self.registers[r])


def close_to(a, b, most=3):
    return a is not None and all(abs(x - y) <= most for x, y in zip(a, b))


def images(output):
    """Each whole sixel image in output: (where the cursor was put before
    it, its bytes)."""
    found, at = [], 0
    while True:
        start = output.find(DCS, at)
        end = output.find(ST, start)
        if start < 0 or end < 0:
            return found
        moves = re.findall(rb"\x1b\[(\d+);(\d+)H", output[max(0, start - 16):start])
        found.append((tuple(int(v) for v in moves[-1]) if moves else None, bytes(output[start + 2:end])))
        at = end + 2


class DrawingTests:
    """What every drawing is checked for. A drawing's class sets `option`
    (its name, "sixel"), `door` (whether a door may draw with it) and
    `kind` (the terminal it is run in), and gives shown(): the last
    picture it drew in `output`, as a test of a captured screen."""
    option, door, kind = None, False, KIND

    @classmethod
    def setUpClass(cls):
        cls.captures = Captures(term.CAPTURE)

    def shown(self, output):
        """A function of a captured screen (pixels, colours), true where
        the last picture in `output` is that screen."""
        raise NotImplementedError

    def run_term(self, *args):
        return subprocess.run([term.ADVERT_TERM] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=10)

    def test_in_the_usage_and_the_help(self):
        r = self.run_term("--help")
        self.assertEqual(r.returncode, 0)
        usage, rest = r.stdout.split(b"\n", 1)
        self.assertRegex(usage, rb"[[ ]--%s[] ]" % self.option.encode())
        self.assertRegex(rest, rb"\n  --%s +\S" % self.option.encode())

    def test_with_door(self):
        if not self.door:
            r = self.run_term("--" + self.option, "--door")
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stdout, b"")
            option = b"--" + self.option.encode()
            self.assertTrue(r.stderr.startswith(b"advert-term: %s is for a terminal, not a door: give %s or --door\n"
                                                b"usage: advert-term " % (option, option)), r.stderr)
            return
        run = term.DoorRun(["--" + self.option])
        try:
            run.read_for(1.0)
            self.assertGreater(len(run.output), 0, "a door's picture")
            run.send(b"x")
            self.assertEqual(run.wait(), 0)
        finally:
            run.close()

    def test_each_picture_is_the_captured_screen(self):
        # A terminal of 80x25 cells of 8x17 pixels.
        run = term.PtyRun(80, 25, args=["--" + self.option], pixels=(640, 425), kind=self.kind)
        try:
            run.run_for(1.0)
            run.signal(signal.SIGSTOP)
            run.drain()
            estimate = int(run.running_s * 70)
            frame = self.captures.find(self.shown(bytes(run.output)), estimate, before=150, after=30)
            self.assertIsNotNone(frame, "no frame near %d is the last picture" % estimate)
            self.assertGreater(frame, 20, "the picture moves")
            run.signal(signal.SIGCONT)
            os.write(run.master, b"q")
            self.assertEqual(run.wait(), 0)
            self.assertTrue(run.output.startswith(self.kind.enter()))
            self.assertTrue(run.output.endswith(self.kind.leave()))
        finally:
            run.close()


class Sixel(DrawingTests, unittest.TestCase):
    option, door = "sixel", False

    def shown(self, output):
        # The image centred (column 21, row 7 of 8x17 cells), every
        # register it uses defined in it, every pixel of 320x200 drawn in
        # the advert's colour.
        shown = images(output)
        self.assertGreater(len(shown), 5, "images sent")
        place, data = shown[-1]
        self.assertEqual(place, (7, 21))
        image = SixelImage(data)
        self.assertEqual(image.params, b"0;1")
        self.assertEqual(image.raster, (1, 1, 320, 200))
        self.assertLessEqual(len(image.registers), 16)
        self.assertEqual(set(image.pixels), {(x, y) for x in range(320) for y in range(200)})
        # Every image defines its registers (SixelImage() fails otherwise).
        for _, data in shown:
            SixelImage(data)

        def matches(pixels, colours):
            return all(close_to(image.rgb(x, y), colours[pixels[y * 320 + x]])
                       for y in range(200) for x in range(320))
        return matches

    def test_xterm_as_a_vt340(self):
        if not (shutil.which("Xvfb") and shutil.which("xterm") and shutil.which("xdotool")):
            self.skipTest("Xvfb, xterm or xdotool is not installed (scripts/setup.sh --test installs them)")
        display = Display(1024, 768, 24)
        try:
            env = dict(display.env)
            env.update(KIND.env())
            xterm = subprocess.Popen(
                ["xterm", "-ti", "vt340", "-tn", KIND.term, "-geometry", "80x25+0+0", "-fa", "DejaVu Sans Mono",
                 "-fs", "10", "-b", "0", "-bw", "0", "+sb", "-e", term.ADVERT_TERM, "--sixel"], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                window = display.tool("xdotool", "search", "--sync", "--class", "xterm").split()[0].decode()
                pid = term.child_named({xterm.pid}, "advert-term")
                started = time.monotonic()
                time.sleep(1.0)
                fields = dict(line.split("=") for line in
                              display.tool("xdotool", "getwindowgeometry", "--shell", window).decode().split())
                left, top = int(fields["X"]), int(fields["Y"])
                width, height = int(fields["WIDTH"]), int(fields["HEIGHT"])
                cell_w, cell_h = width // 80, height // 25
                # Centred to the cell, a row clear of the bottom.
                x0 = left + (width - 320) // 2 // cell_w * cell_w
                y0 = top + min((height - 200) // 2 // cell_h, 25 - 1 - -(-200 // cell_h)) * cell_h

                def shown():
                    shot = display.screenshot()
                    return [[shot.rgb_at(x0 + x, y0 + y) for x in range(320)] for y in range(200)]

                def matches(screen):
                    return lambda pixels, colours: all(
                        close_to(screen[y][x], colours[pixels[y * 320 + x]], 4)
                        for y in range(200) for x in range(320))
                stopped_s, frame = 0.0, None
                for attempt in range(8):
                    os.kill(pid, signal.SIGSTOP)
                    stop = time.monotonic()
                    time.sleep(0.5)
                    screen = shown()
                    estimate = int((stop - started - stopped_s) * 70)
                    frame = self.captures.find(matches(screen), estimate, before=200, after=200)
                    os.kill(pid, signal.SIGCONT)
                    stopped_s += time.monotonic() - stop
                    if frame is not None:
                        print("xterm: frame %d, estimated %d" % (frame, estimate), file=sys.stderr)
                        break
                    time.sleep(0.2)
                self.assertIsNotNone(frame, "no frame matches xterm's pixels")
                self.assertGreater(frame, 20, "the picture moves")
                display.tool("xdotool", "windowfocus", "--sync", window)
                display.tool("xdotool", "key", "q")
                self.assertEqual(xterm.wait(timeout=20), 0)
            finally:
                if xterm.poll() is None:
                    xterm.kill()
                    xterm.wait()
        finally:
            display.close()


if __name__ == "__main__":
    # advert_drawings_test.py ADVERT_TERM CAPTURE VERSION [TEST...]: the
    # tests named after the three (Sixel.test_xterm_as_a_vt340), or all.
    term.ADVERT_TERM, term.CAPTURE, term.VERSION = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    # SIGHUP at its default for the programs under test, as advert_term_test.py.
    signal.signal(signal.SIGHUP, signal.SIG_DFL)
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
