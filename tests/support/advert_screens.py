# SPDX-License-Identifier: GPL-2.0-or-later
"""What advert's screen holds after N frames, from advert-capture --dump,
and where a host puts the 320x200 picture: the helpers of the tests that
look at advert-term in a terminal and advert in a window; a virtual X
display and its screenshots."""
import os
import struct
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


class Xwd:
    """A screenshot in X window dump format: a header of 25 big-endian
    32-bit fields, the window name, the colour map, then the pixels."""

    def __init__(self, data):
        f = struct.unpack(">25I", data[:100])
        header_size = f[0]
        self.width, self.height = f[4], f[5]
        self.lsb_first = f[7] == 0
        self.bits_per_pixel, self.bytes_per_line = f[11], f[12]
        self.masks = f[14:17]
        ncolors = f[19]
        start = header_size + 12 * ncolors
        self.pixels = data[start:start + self.bytes_per_line * self.height]
        self.bytes_per_pixel = self.bits_per_pixel // 8

    def pack(self, rgb):
        """The bytes of one pixel of colour rgb (8 bits a channel)."""
        value = 0
        for mask, channel in zip(self.masks, rgb):
            bits = bin(mask).count("1")
            shift = (mask & -mask).bit_length() - 1
            value |= (channel >> (8 - bits)) << shift
        return value.to_bytes(self.bytes_per_pixel, "little" if self.lsb_first else "big")

    def rgb_at(self, x, y):
        """The colour of one pixel, 8 bits a channel (padding bits aside)."""
        value = int.from_bytes(self.row(y, x, 1), "little" if self.lsb_first else "big")
        out = []
        for mask in self.masks:
            bits = bin(mask).count("1")
            shift = (mask & -mask).bit_length() - 1
            out.append(((value & mask) >> shift) << (8 - bits))
        return tuple(out)

    def row(self, y, x, w):
        start = y * self.bytes_per_line + x * self.bytes_per_pixel
        return self.pixels[start:start + w * self.bytes_per_pixel]


class Display:
    """An Xvfb server of its own."""

    def __init__(self, width, height, depth):
        read_fd, write_fd = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp",
             "-screen", "0", "%dx%dx%d" % (width, height, depth)],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.name = ":" + number.decode().strip()
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "ADVERT_WINDOW")}
        self.env["DISPLAY"] = self.name

    def tool(self, *args):
        return subprocess.run(args, env=self.env, check=True, stdout=subprocess.PIPE, timeout=20).stdout

    def screenshot(self):
        return Xwd(self.tool("xwd", "-root", "-silent"))

    def close(self):
        self.server.terminate()
        self.server.wait()
