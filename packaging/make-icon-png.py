#!/usr/bin/env python3
"""Writes the desktop entry's icons, packaging/icons/zavo-<size>.png, from the program's own icon
res/icons/zavo.ico (32-bit images with alpha), so the menu and the tray show the same artwork.
Run after res/artwork/make_artwork.py changes the icon; the output is deterministic."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICO = os.path.join(HERE, "..", "res", "icons", "zavo.ico")


def png(width, height, rgba_rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    data = open(ICO, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, "not an icon file"
    for i in range(count):
        _, _, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        entry = data[offset:offset + size]
        if entry[:8] == b"\x89PNG\r\n\x1a\n":
            width = struct.unpack_from(">I", entry, 16)[0]
            out = entry
        else:
            hdr, width, height2, _, bpp = struct.unpack_from("<IiiHH", entry, 0)
            assert bpp == 32, "only 32-bit icon images are converted"
            height = height2 // 2  # the image is followed by its mask
            rows = []
            for y in range(height):
                src = entry[hdr + (height - 1 - y) * width * 4:][:width * 4]
                rows.append(b"".join(bytes((src[x + 2], src[x + 1], src[x], src[x + 3])) for x in range(0, width * 4, 4)))
            out = png(width, height, rows)
        with open(os.path.join(HERE, "icons", "zavo-%d.png" % width), "wb") as f:
            f.write(out)


if __name__ == "__main__":
    main()
