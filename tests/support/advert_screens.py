"""What advert's screen holds after N frames, from advert-capture --dump,
and where a host puts the 320x200 picture: the helpers of the tests that
look at advert-term in a terminal and advert in a window."""
import os
import subprocess
import tempfile

WIDTH, HEIGHT = 320, 200
DUMP_BYTES = WIDTH * HEIGHT + 256 * 3


def to8(v):
    """A 6-bit DAC value widened to 8 bits, 63 -> 255."""
    return (v << 2) | (v >> 4)


def fit_picture(out_w, out_h, unit_h=1, unit_w=1):
    """The largest rectangle (x, y, w, h) that shows 4:3 on out_w x out_h
    units, each unit_h high and unit_w wide, centred."""
    w, h = out_w, out_w * 3 * unit_w // (4 * unit_h)
    if h > out_h:
        h = out_h
        w = out_h * 4 * unit_h // (3 * unit_w)
    return ((out_w - w) // 2, (out_h - h) // 2, w, h)


class Captures:
    """Screens after N frames, from runs of advert-capture, kept."""

    def __init__(self, capture_binary):
        self.binary = capture_binary
        self.screens = {}

    def after(self, frames):
        """(pixels, colours): 64,000 palette indices and 256 (r, g, b)
        tuples in 8 bits."""
        if frames not in self.screens:
            with tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "screen.bin")
                subprocess.run([self.binary, "--frames", str(frames), "--dump", path], check=True)
                with open(path, "rb") as f:
                    dump = f.read()
            assert len(dump) == DUMP_BYTES, len(dump)
            dac = dump[WIDTH * HEIGHT:]
            colours = [tuple(to8(dac[3 * i + k]) for k in range(3)) for i in range(256)]
            self.screens[frames] = (dump[:WIDTH * HEIGHT], colours)
        return self.screens[frames]

    def find(self, matches, estimate, before=60, after=20):
        """The frame count near `estimate` whose screen `matches` accepts,
        nearest first, or None."""
        low = max(1, estimate - before)
        for n in sorted(range(low, estimate + after + 1), key=lambda n: abs(n - estimate)):
            if matches(*self.after(n)):
                return n
        return None
