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


def read_png(path):
    """(width, height, rows): an 8-bit RGB or palette PNG (as ansilove
    writes) decoded, each row a list of (r, g, b)."""
    import struct
    import zlib
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind, []).append(data[at + 8:at + 8 + length])
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"][0])
    assert interlace == 0 and colour_type in (2, 3) and depth in (1, 2, 4, 8), (colour_type, depth)
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    channels = 3 if colour_type == 2 else 1
    bpp = max(1, channels * depth // 8)  # bytes a pixel, for the filters
    stride = (width * channels * depth + 7) // 8
    previous, rows, at = bytearray(stride), [], 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        previous = line
        if colour_type == 2:
            rows.append([tuple(line[3 * x:3 * x + 3]) for x in range(width)])
        else:
            palette = chunks[b"PLTE"][0]
            per_byte = 8 // depth
            row = []
            for x in range(width):
                v = (line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & ((1 << depth) - 1)
                row.append(tuple(palette[3 * v:3 * v + 3]))
            rows.append(row)
    return width, height, rows
