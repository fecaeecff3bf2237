# SPDX-License-Identifier: GPL-2.0-or-later
"""Turns an X window dump (xwd, 24- or 32-bit TrueColor) into an RGB PNG,
optionally cropped: xwd_to_png.py IN.xwd OUT.png [X Y W H]"""
import struct
import sys
import zlib


def channel(value, mask):
    shift = (mask & -mask).bit_length() - 1
    bits = bin(mask).count("1")
    return ((value & mask) >> shift) << (8 - bits)


def main():
    data = open(sys.argv[1], "rb").read()
    f = struct.unpack(">25I", data[:100])
    header_size, width, height = f[0], f[4], f[5]
    lsb_first, bpp, bytes_per_line, masks, ncolors = f[7] == 0, f[11], f[12], f[14:17], f[19]
    x0, y0, w, h = (map(int, sys.argv[3:7]) if len(sys.argv) > 6 else (0, 0, width, height))
    pixels = data[header_size + 12 * ncolors:]
    step = bpp // 8
    rows = []
    for y in range(y0, y0 + h):
        line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
        out = bytearray(b"\0")  # filter type 0
        for x in range(x0, x0 + w):
            v = int.from_bytes(line[x * step:(x + 1) * step], "little" if lsb_first else "big")
            out += bytes(channel(v, m) for m in masks)
        rows.append(bytes(out))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    open(sys.argv[2], "wb").write(png)


if __name__ == "__main__":
    main()
