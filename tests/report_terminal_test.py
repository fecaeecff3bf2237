# SPDX-License-Identifier: GPL-2.0-or-later
"""The worked example's report as a caller's terminal shows it.

Usage: report_terminal_test.py REPORT_EXAMPLE

REPORT_EXAMPLE writes the report of a real quorvane run; the report is
decoded from code page 437 and fed to pyte, a VT terminal emulator, on an
80 x 25 screen.
"""
import os
import subprocess
import sys
import tempfile
import unittest

import pyte


class BlinkScreen(pyte.Screen):
    """A pyte screen that also keeps the blink attribute (SGR 5 on, 0 and 25
    off), which pyte's own character attributes leave out."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.blinking = False
        self.blink = set()  # (line, column) of the cells drawn blinking

    def select_graphic_rendition(self, *attrs):
        for attr in attrs or (0,):
            if attr in (0, 25):
                self.blinking = False
            elif attr == 5:
                self.blinking = True
        super().select_graphic_rendition(*attrs)

    def draw(self, data):
        for ch in data:
            super().draw(ch)
            cell = (self.cursor.y, self.cursor.x - 1)
            if self.blinking:
                self.blink.add(cell)
            else:
                self.blink.discard(cell)


# The worked example's bars, in their order: label and count.
BARS = (("Downloads", 3), ("Uploads", 0), ("Posts", 2))


def bar_text(label, count):
    """A bar line's text: the label ending in column 11, the count, the
    vertical line; the cells are blanks."""
    return "%11s(%2d) │" % (label + ": ", count)


def screen_of(report_bytes):
    screen = BlinkScreen(80, 25)
    pyte.Stream(screen).feed(report_bytes.decode("cp437"))
    return screen


class WorkedExampleOnATerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "report.ans")
            subprocess.run([sys.argv[1], out], check=True)
            with open(out, "rb") as f:
                cls.report = f.read()
        cls.screen = screen_of(cls.report)
        cls.lines = cls.screen.display

    def row(self, text):
        for y, line in enumerate(self.lines):
            if text in line:
                return y
        self.fail("no line holds %r" % text)

    def test_text_of_the_lines(self):
        expected = ["Welcome", "Today's Stats", ""]
        expected += [bar_text(label, count) for label, count in BARS]
        expected += [
            " " * 16 + "└" + "─" * 46,
            " " * 17 + "More Uploads Wanted Today",
            " " * 17 + "More Posts Wanted Today",
            "",
            "",
            " " * 25 + "Quorvane 1.50 by KRT Software",
            "",  # the cursor's line after the last line feed
        ]
        self.assertEqual([line.rstrip() for line in self.lines[:len(expected)]],
                         [line.rstrip() for line in expected])
        self.assertEqual(self.screen.cursor.y, len(expected) - 1)

    def test_title_is_bold(self):
        y = self.row("Today's Stats")
        x = self.lines[y].index("Today's Stats")
        for i in range(len("Today's Stats")):
            self.assertTrue(self.screen.buffer[y][x + i].bold, "column %d" % (x + i))
        self.assertFalse(self.screen.buffer[0][0].bold)  # the header before it

    def test_bar_cells_are_blue_and_end_black(self):
        for label, count in BARS:
            y = self.row(label + ":")
            cells = self.screen.buffer[y]
            self.assertEqual(cells[16].data, "│", label)
            self.assertNotEqual(cells[16].bg, "blue", label)
            for x in range(17, 17 + count):
                self.assertEqual(cells[x].bg, "blue", "%s column %d" % (label, x))
                self.assertEqual(cells[x].data, " ")
            self.assertNotEqual(cells[17 + count].bg, "blue", label)

    def test_wanted_words_blink_red(self):
        for word in ("Uploads", "Posts"):
            y = self.row("More " + word + " Wanted")
            x = self.lines[y].index(word)
            for i in range(len(word)):
                cell = self.screen.buffer[y][x + i]
                self.assertEqual(cell.fg, "red", word)
                self.assertIn((y, x + i), self.screen.blink, word)
            for other in (x - 5, x + len(word) + 1):  # "More" and "Wanted"
                self.assertNotIn((y, other), self.screen.blink, word)
                self.assertNotEqual(self.screen.buffer[y][other].fg, "red", word)
                self.assertTrue(self.screen.buffer[y][other].bold, word)

    def test_axis_corner_stands_under_the_vertical_lines(self):
        axis = self.row("└")
        corner = self.lines[axis].index("└")
        for label, _ in BARS:
            self.assertEqual(self.lines[self.row(label + ":")].index("│"), corner, label)
        self.assertEqual(corner, 16)
        self.assertEqual(self.lines[axis][corner + 1:corner + 47], "─" * 46)

    def test_credit_text_begins_in_column_26(self):
        self.assertEqual(self.lines[self.row("Quorvane 1.50")].index("Quorvane"), 25)


if __name__ == "__main__":
    # report_terminal_test.py REPORT_EXAMPLE [TEST...]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])
