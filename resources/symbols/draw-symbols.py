# Draws the program's symbol bitmaps: check box and radio faces 212-214, symbol buttons 215-223
# (24 x 22 frames stacked: up, pressed, disabled, latched), clock faces 290-293, the time limit's
# dial face 551 and the marks 552-554, each as a monochrome bitmap (n), a 16-colour bitmap
# (n + 1000) and, where the symbol has one, a mask (n + 3000: black where the symbol draws, white
# where it leaves the screen).
import math, struct, sys, os
out = sys.argv[1]
VGA = [(0,0,0),(128,0,0),(0,128,0),(128,128,0),(0,0,128),(128,0,128),(0,128,128),(192,192,192),
       (128,128,128),(255,0,0),(0,255,0),(255,255,0),(0,0,255),(255,0,255),(0,255,255),(255,255,255)]
def bmp(path, rows, bpp, palette):
    h = len(rows); w = len(rows[0])
    stride = ((w * bpp + 31) // 32) * 4
    data = b''
    for r in reversed(rows):
        bits = 0; nb = 0; line = bytearray()
        for v in r:
            bits = (bits << bpp) | v; nb += bpp
            if nb == 8: line.append(bits); bits = 0; nb = 0
        if nb: line.append(bits << (8 - nb))
        line += b'\0' * (stride - len(line))
        data += bytes(line)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bpp, 0, len(data), 2835, 2835, len(palette), 0)
    off = 14 + 40 + len(pal)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off) + info + pal + data)
# A symbol is a grid of colour indexes (VGA), -1 where it is transparent (white in the opaque forms).
def grid(w, h, fn):
    return [[fn(x, y) for x in range(w)] for y in range(h)]
def box(checked, pressed, disabled):
    ink = 8 if disabled else 0
    def f(x, y):
        if x in (0, 12) or y in (0, 12): return ink
        if checked and (abs(x - y) <= 0 or abs(x + y - 12) <= 0) and 2 <= x <= 10: return ink
        return 7 if pressed else 15
    return grid(13, 13, f)
def radio(checked, pressed, disabled):
    ink = 8 if disabled else 0
    def f(x, y):
        d = math.hypot(x - 6, y - 6)
        if d > 6.4: return -1
        if d > 5.2: return ink
        if checked and d < 2.6: return ink
        return 7 if pressed else 15
    return grid(13, 13, f)
def clock(kind):
    def f(x, y):
        d = math.hypot(x - 15.5, y - 15.5)
        if d > 16: return -1
        if d > 14.5: return 0
        if kind == 1 and abs(x - 15.5) < 1 and y < 16: return 0   # the hand at noon
        if kind == 2 and abs(y - 15.5) < 1 and x > 15: return 0
        for k in range(12):
            a = k * math.pi / 6
            if math.hypot(x - 15.5 - 12 * math.sin(a), y - 15.5 + 12 * math.cos(a)) < 1.1: return 0
        return 7 if kind == 3 else 15
    return grid(32, 32, f)
def dial_face():  # mark 51, the face of a time limit's dial: hot spot (13, 17), the dial's centre
    # A stopwatch: crown and stem above a rimmed face with twelve ticks around a black disc on
    # which the time limit's white wedge grows.
    def f(x, y):
        d = math.hypot(x - 13, y - 17)
        if y <= 2 and 10 <= x <= 16: return 0
        if 3 <= y <= 4 and 12 <= x <= 14: return 0
        if d > 13: return -1
        if d > 11.6: return 0
        if d < 7: return 0
        for k in range(12):
            a = k * math.pi / 6
            if math.hypot(x - 13 - 9.5 * math.sin(a), y - 17 + 9.5 * math.cos(a)) < 0.9: return 0
        return 15
    return grid(27, 34, f)
def check_mark():  # an earlier picture of mark 51, kept for reference

    def f(x, y):
        if abs(y - (x + 8)) <= 1 and 4 <= x <= 9: return 2
        if abs(y - (27 - 2 * x + 8)) <= 1 and 9 <= x <= 15: return 2
        return -1
    return grid(16, 20, f)
def square(colour):  # marks 52 and 53: hot spot (3, 3)
    return grid(7, 7, lambda x, y: colour if 1 <= x <= 5 and 1 <= y <= 5 else (0 if x in (0, 6) or y in (0, 6) else -1))
def cross():
    return grid(7, 7, lambda x, y: 9 if x == y or x + y == 6 else -1)
def marker():  # mark 54, the text-entry marker: hot spot (10, 4)
    return grid(11, 9, lambda x, y: 0 if x <= 10 and abs(y - 4) <= (10 - x) * 4 // 10 and x >= 2 else -1)
symbols = {}
symbols[212] = (box(0, 0, 0), False); symbols[213] = (box(1, 0, 0), False)
symbols[214] = (radio(0, 0, 0), False)
def strip(glyph):
    frames = []
    for state in range(4):  # 0 up, 1 pressed, 2 disabled, 3 latched
        def f(x, y, state=state):
            if x in (0, 23) or y in (0, 21): return 0
            raised = state != 1
            if (x == 1 or y == 1): return 15 if raised else 8
            if (x == 22 or y == 20): return 8 if raised else 15
            d = 1 if state == 1 else 0
            if glyph(x - 12 - d, y - 11 - d): return 8 if state == 2 else 0
            return 8 if state == 3 else 7
        frames += grid(24, 22, f)
    return frames
glyphs = {
    215: lambda x, y: abs(y) <= x + 5 and x <= 4 and x >= -5,       # left arrow
    216: lambda x, y: abs(y) <= 5 - x and x >= -4 and x <= 5,       # right arrow
    217: lambda x, y: abs(x) <= y + 5 and y <= 4 and y >= -5,       # up arrow
    218: lambda x, y: abs(x) <= 5 - y and y >= -4 and y <= 5,       # down arrow
    219: lambda x, y: (x == -5 and abs(y) <= 5) or (abs(y) <= x + 3 and -3 <= x <= 5),  # to the first
    220: lambda x, y: (x == 5 and abs(y) <= 5) or (abs(y) <= 3 - x and -5 <= x <= 3),   # to the last
    221: lambda x, y: abs(y) <= (5 - x) // 2 + 1 and -4 <= x <= 5,  # play
    222: lambda x, y: abs(x) <= 4 and abs(y) <= 4,                  # stop
    223: lambda x, y: abs(x) <= 1 and -5 <= y <= 5 and y != 2,      # information
}
for n in range(215, 224):
    symbols[n] = (strip(glyphs[n]), False)
for k in range(4): symbols[290 + k] = (clock(k), True)
symbols[551] = (dial_face(), True); symbols[552] = (square(10), True); symbols[553] = (cross(), True)
symbols[554] = (marker(), True)
lines = []
for n, (g, masked) in sorted(symbols.items()):
    colour = [[15 if v < 0 else v for v in r] for r in g]
    mono = [[1 if v < 0 or v in (7, 15, 10, 11, 14) else 0 for v in r] for r in g]
    bmp(os.path.join(out, 'sym%d.bmp' % n), mono, 1, [(0, 0, 0), (255, 255, 255)])
    bmp(os.path.join(out, 'sym%d.bmp' % (n + 1000)), colour, 4, VGA)
    lines.append('resource RT_BITMAP %d bitmap symbols/sym%d.bmp' % (n, n))
    lines.append('resource RT_BITMAP %d bitmap symbols/sym%d.bmp' % (n + 1000, n + 1000))
    if masked:
        mask = [[1 if v < 0 else 0 for v in r] for r in g]
        bmp(os.path.join(out, 'sym%d.bmp' % (n + 3000)), mask, 1, [(0, 0, 0), (255, 255, 255)])
        lines.append('resource RT_BITMAP %d bitmap symbols/sym%d.bmp' % (n + 3000, n + 3000))
print('\n'.join(lines))
