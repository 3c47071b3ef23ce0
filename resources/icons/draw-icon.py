# Draws the program's own icon (icon 2, the main window's class icon): an open book with a
# quill, as 32 x 32 and 16 x 16 images of 16 colours. Writes the icon image resources
# icon2-32.ico-image and icon2-16.ico-image (a DIB header of twice the height, the colour table,
# the colour rows bottom-up, then the 1-bpp AND rows: 1 where the screen shows through).
# Run in this folder: python3 draw-icon.py
import struct
VGA = [(0,0,0),(128,0,0),(0,128,0),(128,128,0),(0,0,128),(128,0,128),(0,128,128),(192,192,192),
       (128,128,128),(255,0,0),(0,255,0),(255,255,0),(0,0,255),(255,0,255),(0,255,255),(255,255,255)]
BLACK, MAROON, NAVY, SILVER, GREY, BLUE, YELLOW, WHITE = 0, 1, 4, 7, 8, 12, 11, 15
def picture(n):
    # A grid of colour indexes, -1 transparent, drawn on a 32-unit canvas scaled to n.
    g = [[-1] * n for _ in range(n)]
    def put(x, y, c):
        if 0 <= x < n and 0 <= y < n: g[y][x] = c
    s = n / 32.0
    # The book: two pages rising from the spine at the middle, a dark-blue cover below them.
    for X in range(n):
        u = (X + 0.5) / s                   # canvas x
        d = abs(u - 16)                     # distance from the spine
        top = 12 + d * 0.25                 # pages curve down towards the spine's edges
        bottom = 27 - d * 0.12
        for Y in range(n):
            v = (Y + 0.5) / s
            if 2 <= u <= 30 and top <= v <= bottom:
                edge = u < 2 + 1 / s or u > 30 - 1 / s or v < top + 1 / s
                spine = d < 0.6 / s + 0.4
                put(X, Y, GREY if edge or spine else WHITE)
            elif 1 <= u <= 31 and bottom < v <= bottom + 2.5:
                put(X, Y, NAVY)
    # Lines of text on the pages.
    for row in (16, 19, 22):
        for X in range(n):
            u = (X + 0.5) / s
            if 5 <= u <= 13 or 19 <= u <= 27:
                Y = int(row * s + (abs(u - 16) * 0.25 - 1) * s)
                if 0 <= Y < n and g[Y][X] == WHITE: put(X, Y, SILVER if n < 32 else GREY)
    # The quill: a yellow feather leaning from the lower middle to the top right, a black nib.
    for i in range(int(24 * s)):
        t = i / (24 * s)
        u, v = 15 + t * 14, 22 - t * 20
        w = max(1, int((0.5 + 2.5 * t * (1 - t) * 2) * s))
        for k in range(-w, w + 1):
            put(int(u * s) + k, int(v * s), YELLOW if abs(k) < w else MAROON)
    put(int(15 * s), int(22 * s), BLACK); put(int(15 * s), int(23 * s), BLACK)
    return g
def image(n):
    g = picture(n)
    stride = ((n * 4 + 31) // 32) * 4
    mstride = ((n + 31) // 32) * 4
    xor = b''; andm = b''
    for r in reversed(g):
        line = bytearray()
        for i in range(0, n, 2):
            a = max(r[i], 0); b = max(r[i + 1], 0)
            line.append((a << 4) | b)
        xor += bytes(line) + b'\0' * (stride - len(line))
        m = bytearray(mstride)
        for x, v in enumerate(r):
            if v < 0: m[x // 8] |= 0x80 >> (x % 8)
        andm += bytes(m)
    pal = b''.join(struct.pack('<BBBB', b, g_, r_, 0) for (r_, g_, b) in VGA)
    info = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, len(xor) + len(andm), 0, 0, 0, 0)
    return info + pal + xor + andm
for n in (32, 16):
    with open('icon2-%d.ico-image' % n, 'wb') as f: f.write(image(n))
    if n == 32:
        for row in picture(n): print(''.join('.' if v < 0 else '0123456789abcdef'[v] for v in row))
