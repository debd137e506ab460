#!/usr/bin/env python3
"""Writes texture.png: the 64 x 64 engraving tile of the show's gold sphere.

The tile is a seigaiha motif (overlapping fans of concentric arcs) that
repeats 2 x 4 times inside the image, so the sphere shader can wrap it
around the sphere seamlessly. Channels, all read linear after sRGB decode:
  R  groove field: 1 on an engraved arc, falling linearly to 0 midway
     between arcs, so a filtered lookup can cut sharp lines at any scale
  G  ring shade: which arc of its fan a texel lies on, outer arcs brighter
  B  fan id: a value per fan, used to vary the polish from fan to fan
  A  255 everywhere, so premultiplied decoders keep the colour as written

The file must be exactly 1,079 bytes; the image compresses to less and a
tEXt chunk pads it to the size.  Standard library only: python3 make_texture.py
"""
import math
import struct
import sys
import zlib

SIZE = 64          # pixels, width and height
TILE_W = 32        # horizontal period of the motif, pixels
TILE_H = 16        # vertical period: two offset rows of fans
RADIUS = 16.0      # fan radius, pixels
RINGS = 4          # arcs per fan
TARGET = 1079      # exact file size, bytes


def fan_at(x, y):
    """The frontmost fan covering pixel centre (x, y): (dx, dy, fan key)."""
    best = None
    # Fans further down the image are drawn later and overlap the ones above.
    for row in range(-2, SIZE // (TILE_H // 2) + 3):
        cy = row * (TILE_H // 2)
        shift = (TILE_W // 2) if row % 2 else 0
        for col in range(-2, SIZE // TILE_W + 3):
            cx = col * TILE_W + shift
            dx, dy = x - cx, y - cy
            if dy <= 0.5 and dx * dx + dy * dy < RADIUS * RADIUS:
                # Keyed by position within the whole image, which wraps.
                key = (cx % SIZE, row % 4)
                best = (dx, dy, key)
    return best


def texel(x, y):
    px, py = x + 0.5, y + 0.5
    hit = fan_at(px, py)
    if hit is None:
        return (0, 0, 0, 255)
    dx, dy, key = hit
    d = math.hypot(dx, dy) / RADIUS * RINGS        # 0 at the centre, RINGS at the rim
    ring = min(int(d), RINGS - 1)
    # Distance in pixels to the nearest arc; the rim counts as one.
    spacing = RADIUS / RINGS
    edge = abs(d - round(d)) * spacing
    profile = 1.0 - edge / (0.5 * spacing)         # 1 on an arc, 0 midway between
    # Stored sRGB-encoded: the texture is sampled with sRGB decode.
    # Kept to steps of 4 levels: finer than the lines need, and it packs.
    groove = min(255, 4 * int(round(63.75 * profile ** (1 / 2.2))))
    shade = 64 + ring * 56
    fan_id = 15 + (key[0] * 7 + key[1] * 13) % 9 * 30
    return (groove, shade, fan_id, 255)


def rows():
    return [[texel(x, y) for x in range(SIZE)] for y in range(SIZE)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def filtered(image, ftype):
    """Raw scanlines with one PNG filter type applied to every row."""
    out = bytearray()
    prev = bytes(SIZE * 4)
    for row in image:
        line = bytes(c for px in row for c in px)
        out.append(ftype)
        for i, v in enumerate(line):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            if ftype == 0:
                out.append(v)
            elif ftype == 1:
                out.append((v - a) & 255)
            elif ftype == 2:
                out.append((v - b) & 255)
            else:
                raise ValueError(ftype)
        prev = line
    return bytes(out)


def png_bytes(image):
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    # Keep whichever filter compresses smallest; the size is what matters here.
    idat = min((zlib.compress(filtered(image, f), 9) for f in (0, 1, 2)), key=len)
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    tail = chunk(b"IDAT", idat) + chunk(b"IEND", b"")
    keyword = b"Comment\x00"
    room = TARGET - len(head) - len(tail) - 12 - len(keyword)
    if room < 0:
        sys.exit("texture compresses to %d bytes, over the budget" % (TARGET + -room))
    note = (b"quenzel engraving tile: seigaiha, R groove G ring B fan " + b"." * room)[:room]
    return head + chunk(b"tEXt", keyword + note) + tail


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "texture.png"
    data = png_bytes(rows())
    with open(out, "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (out, len(data)))


if __name__ == "__main__":
    main()
