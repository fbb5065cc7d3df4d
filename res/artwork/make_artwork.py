#!/usr/bin/env python3
"""Draws Zavo's artwork: the application icon (group 125: 16, 32, 48 and 128 pixels, 32 bits
with alpha) and the About box picture (bitmap 127: 1152 x 648, 16 colours).

The motif: a rounded blue square carrying a white "Z" crossed by an amber scanner beam.
Run from anywhere: python3 res/artwork/make_artwork.py (writes res/icons/zavo.ico and
res/bitmaps/about.bmp). Output is deterministic, so the files can be checked in."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.dirname(HERE)

NAVY = (0x17, 0x2f, 0x5c)
BLUE = (0x2b, 0x6c, 0xc4)
WHITE = (0xff, 0xff, 0xff)
AMBER = (0xf6, 0xad, 0x35)

# Shapes in unit coordinates (0..1 over the logo square).
Z_SHAPE = [
    [(0.27, 0.24), (0.73, 0.24), (0.73, 0.35), (0.27, 0.35)],
    [(0.27, 0.65), (0.73, 0.65), (0.73, 0.76), (0.27, 0.76)],
    [(0.59, 0.35), (0.73, 0.35), (0.41, 0.65), (0.27, 0.65)],
]
BEAM = (0.14, 0.485, 0.86, 0.535)  # left, top, right, bottom


def in_polygon(x, y, poly):
    inside = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def in_rounded_square(x, y, margin, radius):
    lo, hi = margin, 1.0 - margin
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def logo_sample(x, y):
    """Colour (r, g, b, a) of the logo at unit point x, y."""
    if not in_rounded_square(x, y, 0.04, 0.2):
        return (0, 0, 0, 0)
    t = y
    base = tuple(round(BLUE[k] + (NAVY[k] - BLUE[k]) * t) for k in range(3))
    l, top, r, b = BEAM
    if l <= x <= r and top <= y <= b:
        return AMBER + (255,)
    if any(in_polygon(x, y, p) for p in Z_SHAPE):
        return WHITE + (255,)
    return base + (255,)


def render_icon(size):
    ss = 4 if size <= 48 else 3
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    r, g, b, a = logo_sample((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = ss * ss
            alpha = acc[3] / n
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(acc[k] / acc[3]) for k in range(3)) + (round(alpha),))
        rows.append(row)
    return rows


def icon_entry(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + mask


def write_icon(path, sizes):
    images = [icon_entry(render_icon(s)) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    for img in images:
        out += img
    with open(path, "wb") as f:
        f.write(out)


# ---- the About picture: 16 colours, ordered dithering between the background shades ----------

PALETTE = [
    (0x10, 0x22, 0x44), (0x17, 0x2f, 0x5c), (0x1d, 0x3d, 0x75), (0x22, 0x4b, 0x8e),
    (0x27, 0x5a, 0xa8), (0x2b, 0x6c, 0xc4), (0x4a, 0x86, 0xd6), (0x7d, 0xa9, 0xe3),
    (0xff, 0xff, 0xff), (0xf6, 0xad, 0x35), (0xc9, 0x7f, 0x1a), (0xe2, 0xe8, 0xf0),
    (0x9a, 0xa8, 0xba), (0x5c, 0x6b, 0x80), (0x30, 0x3a, 0x48), (0x00, 0x00, 0x00),
]
BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]

# Block letters "ZAVO" in unit coordinates of one letter cell (width 1, height 1.3).
LETTERS = {
    "Z": [[(0, 0), (1, 0), (1, 0.22), (0, 0.22)], [(0, 1.08), (1, 1.08), (1, 1.3), (0, 1.3)],
          [(0.7, 0.22), (1, 0.22), (0.3, 1.08), (0, 1.08)]],
    "A": [[(0.38, 0), (0.62, 0), (1, 1.3), (0.76, 1.3), (0.5, 0.38), (0.24, 1.3), (0, 1.3)],
          [(0.28, 0.78), (0.72, 0.78), (0.78, 0.98), (0.22, 0.98)]],
    "V": [[(0, 0), (0.24, 0), (0.5, 0.92), (0.76, 0), (1, 0), (0.62, 1.3), (0.38, 1.3)]],
}


def in_letter_o(x, y):
    outer = in_rounded_unit(x, y, 0, 0, 1, 1.3, 0.45)
    inner = in_rounded_unit(x, y, 0.24, 0.22, 0.76, 1.08, 0.22)
    return outer and not inner


def in_rounded_unit(x, y, l, t, r, b, rad):
    if x < l or x > r or y < t or y > b:
        return False
    cx = min(max(x, l + rad), r - rad)
    cy = min(max(y, t + rad), b - rad)
    return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad


def about_pixel(px, py, w, h):
    # The logo: a 360-pixel square at the left.
    lx, ly, ls = 120, 144, 360
    if lx <= px < lx + ls and ly <= py < ly + ls:
        r, g, b, a = logo_sample((px - lx + 0.5) / ls, (py - ly + 0.5) / ls)
        if a:
            if (r, g, b) == WHITE:
                return 8
            if (r, g, b) == AMBER:
                return 9
            shade = 5 - ((py - ly) * 4 // ls)  # the logo's own gradient, in four bands
            return shade
    # The word "ZAVO" to the right of the logo.
    cell, gap, top = 110, 34, 250
    x0 = 560
    for i, ch in enumerate("ZAVO"):
        cx0 = x0 + i * (cell + gap)
        if cx0 <= px < cx0 + cell and top <= py < top + int(cell * 1.3):
            ux, uy = (px - cx0 + 0.5) / cell, (py - top + 0.5) / cell
            hit = in_letter_o(ux, uy) if ch == "O" else any(in_polygon(ux, uy, p) for p in LETTERS[ch])
            if hit:
                return 8
    # The scanner beam under the word, and its fainter echoes.
    if 560 <= px < 1116:
        for k, (yy, colour) in enumerate(((430, 9), (446, 10), (458, 10))):
            if yy <= py < yy + (8 - 3 * k if k else 8):
                return colour
    # Background: a diagonal gradient over palette entries 0..4, dithered.
    t = (px / w) * 0.35 + (py / h) * 0.65
    level = (1 - t) * 4.0
    base = int(level)
    frac = level - base
    threshold = (BAYER4[py % 4][px % 4] + 0.5) / 16
    return min(4, base + (1 if frac > threshold else 0))


def write_about(path, w=1152, h=648):
    stride = ((w * 4 + 31) // 32) * 4
    rows = []
    for py in range(h):
        line = bytearray(stride)
        for px in range(w):
            idx = about_pixel(px, py, w, h)
            if px % 2 == 0:
                line[px // 2] = idx << 4
            else:
                line[px // 2] |= idx
        rows.append(line)
    pixels = b"".join(reversed(rows))
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(pixels), 2835, 2835, 16, 16)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + palette + pixels)


if __name__ == "__main__":
    write_icon(os.path.join(RES, "icons", "zavo.ico"), [16, 32, 48, 128])
    write_about(os.path.join(RES, "bitmaps", "about.bmp"))
