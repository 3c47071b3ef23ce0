#!/usr/bin/env python3
"""Compares a screenshot of the X screen (xwd) with a headless capture (PNG), pixel for pixel.

  compare.py [--cursor CX CY] SHOT.xwd CAPTURE.png X Y W H [SCALE [HX HY]]

The capture's area (X, Y, W, H) must equal the screenshot's area at (HX, HY) (default X, Y)
with every capture pixel shown SCALE times (default 1) in both directions. Prints the first
difference and exits 1 when they differ. The host screen shows the program's cursor, which
headless captures leave out: --cursor skips the 32 x 32 capture pixels from (CX, CY)."""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, 'rb').read()
    h = struct.unpack('>25I', data[:100])
    header_size, fmt, depth, width, height = h[0], h[2], h[3], h[4], h[5]
    byte_order, bpp, bpl, ncolors = h[7], h[11], h[12], h[19]
    if fmt != 2 or bpp not in (24, 32):
        sys.exit('xwd: only 24- and 32-bit ZPixmap screenshots')
    step = bpp // 8
    off = header_size + ncolors * 12
    pix = data[off:off + bpl * height]
    order = '<' if byte_order == 0 else '>'

    def at(x, y):
        o = y * bpl + x * step
        b = pix[o:o + 3] if order == '<' else pix[o + step - 3:o + step][::-1]
        return b[0] | (b[1] << 8) | (b[2] << 16)
    return width, height, at


def read_png(path):
    data = open(path, 'rb').read()
    pos, idat, w, h, ctype = 8, b'', 0, 0, 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or interlace or ctype not in (2, 6):
                sys.exit('png: only 8-bit RGB or RGBA, not interlaced')
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    bpp = 3 if ctype == 2 else 4
    stride = w * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(h):
        f = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[x] = (line[x] + pr) & 255
        rows.append(line)
        prev = line

    def at(x, y):
        r = rows[y]
        return (r[x * bpp] << 16) | (r[x * bpp + 1] << 8) | r[x * bpp + 2]
    return w, h, at


def main():
    cursor = None
    if sys.argv[1] == '--cursor':
        cursor = (int(sys.argv[2]), int(sys.argv[3]))
        del sys.argv[1:4]
    shot, cap = sys.argv[1], sys.argv[2]
    x0, y0, w, h = (int(v) for v in sys.argv[3:7])
    scale = int(sys.argv[7]) if len(sys.argv) > 7 else 1
    hx = int(sys.argv[8]) if len(sys.argv) > 8 else x0
    hy = int(sys.argv[9]) if len(sys.argv) > 9 else y0
    _, _, host = read_xwd(shot)
    _, _, want = read_png(cap)
    for y in range(h):
        for x in range(w):
            if cursor and 0 <= x0 + x - cursor[0] < 32 and 0 <= y0 + y - cursor[1] < 32:
                continue
            a = want(x0 + x, y0 + y)
            for k in range(scale * scale):
                b = host(hx + x * scale + k % scale, hy + y * scale + k // scale)
                if a != b:
                    print('differs at capture (%d, %d): %06x, host shows %06x' % (x0 + x, y0 + y, a, b))
                    return 1
    return 0


sys.exit(main())
