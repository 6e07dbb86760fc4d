#!/usr/bin/env python3
"""Writes TGA, BMP and PCX files of a known picture into a folder, each
with a NAME.rgba beside it: the picture's R, G, B, A bytes, top row first.

usage: image_fixtures.py <folder>
"""
import os
import struct
import sys

W, H = 13, 7  # odd sizes, so that row ends and run ends fall apart


def picture(grey=False, alpha=True):
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            r, g, b = (x * 19 + y * 7) % 256, (y * 37 + 11) % 256, (x * y * 5 + 3) % 256
            if x < 4 and y == 2:  # a flat stretch for the run-length coders
                r, g, b = 200, 100, 50
            if grey:
                g = b = r
            a = (x * 29 + y * 53) % 256 if alpha else 255
            row.append((r, g, b, a))
        rows.append(row)
    return rows


def rgba(rows):
    return bytes(c for row in rows for px in row for c in px)


def tga_header(type_, bits, top=False, idlen=0):
    return struct.pack('<BBBHHBHHHHBB', idlen, 0, type_, 0, 0, 0, 0, 0, W, H, bits,
                       0x20 if top else 0) + b'I' * idlen


def tga_pixel(px, bits):
    r, g, b, a = px
    if bits == 8:
        return bytes([r])
    if bits == 24:
        return bytes([b, g, r])
    return bytes([b, g, r, a])


def file_rows(rows, top):
    return rows if top else list(reversed(rows))


def tga_raw(rows, type_, bits, top=False, idlen=0):
    data = b''.join(tga_pixel(px, bits) for row in file_rows(rows, top) for px in row)
    return tga_header(type_, bits, top, idlen) + data


def tga_rle(rows, bits, top=False):
    # Packets run across row ends on purpose: the coder sees one stream.
    stream = [px for row in file_rows(rows, top) for px in row]
    out = bytearray(tga_header(10, bits, top))
    i = 0
    while i < len(stream):
        n = 1
        while i + n < len(stream) and n < 128 and stream[i + n] == stream[i]:
            n += 1
        if n >= 2:
            out.append(0x80 | (n - 1))
            out += tga_pixel(stream[i], bits)
            i += n
            continue
        n = 1
        while i + n < len(stream) and n < 5 and (i + n + 1 >= len(stream) or stream[i + n] != stream[i + n + 1]):
            n += 1
        out.append(n - 1)
        for px in stream[i:i + n]:
            out += tga_pixel(px, bits)
        i += n
    return bytes(out)


def bmp(rows, bits, negative_height=False):
    body = bytearray()
    palette = b''
    if bits == 8:
        colours = sorted({px[:3] for row in rows for px in row})
        index = {c: i for i, c in enumerate(colours)}
        palette = b''.join(bytes([c[2], c[1], c[0], 0]) for c in colours)
        palette += b'\0' * (1024 - len(palette))
    # Bottom row first, or top row first under a negative height; no padding.
    for row in (rows if negative_height else reversed(rows)):
        for r, g, b, a in row:
            if bits == 8:
                body.append(index[(r, g, b)])
            elif bits == 16:
                body += struct.pack('<H', ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
            elif bits == 24:
                body += bytes([b, g, r])
            else:
                body += bytes([b, g, r, a])
    offset = 54 + len(palette)
    size = offset + len(body)
    head = struct.pack('<2sIIIIiiHHIIiiII', b'BM', size, 0, offset, 40, W,
                       -H if negative_height else H, 1, bits, 0, len(body), 2835, 2835, 0, 0)
    return head + palette + bytes(body)


def bmp16_expected(rows):
    out = []
    for row in rows:
        o = []
        for r, g, b, a in row:
            v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
            o.append(((v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xFF, 255))
        out.append(o)
    return out


def pcx(rows):
    colours = sorted({px[:3] for row in rows for px in row})
    index = {c: i for i, c in enumerate(colours)}
    head = bytearray(128)
    head[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into('<HHHH', head, 4, 0, 0, W - 1, H - 1)
    struct.pack_into('<H', head, 66, W)
    head[65] = 1
    body = bytearray()
    for row in rows:
        idx = [index[px[:3]] for px in row]
        x = 0
        while x < len(idx):
            n = 1
            while x + n < len(idx) and n < 63 and idx[x + n] == idx[x]:
                n += 1
            if n > 1 or idx[x] >= 0xC0:
                body += bytes([0xC0 | n, idx[x]])
            else:
                body.append(idx[x])
            x += n
    palette = b''.join(bytes(c) for c in colours)
    palette += b'\0' * (768 - len(palette))
    return bytes(head) + bytes(body) + b'\x0c' + palette


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    colour, opaque, grey = picture(), picture(alpha=False), picture(grey=True, alpha=False)
    files = {
        't2_24_bottom.tga': (tga_raw(opaque, 2, 24), opaque),
        't2_24_top.tga': (tga_raw(opaque, 2, 24, top=True), opaque),
        't2_32_bottom.tga': (tga_raw(colour, 2, 32), colour),
        't2_32_top.tga': (tga_raw(colour, 2, 32, top=True), colour),
        't2_32_id.tga': (tga_raw(colour, 2, 32, idlen=9), colour),
        't3_8_bottom.tga': (tga_raw(grey, 3, 8), grey),
        't3_8_top.tga': (tga_raw(grey, 3, 8, top=True), grey),
        't10_24_bottom.tga': (tga_rle(opaque, 24), opaque),
        't10_32_bottom.tga': (tga_rle(colour, 32), colour),
        't10_32_top.tga': (tga_rle(colour, 32, top=True), colour),
        'b8.bmp': (bmp(opaque, 8), opaque),
        'b16.bmp': (bmp(opaque, 16), bmp16_expected(opaque)),
        'b24.bmp': (bmp(opaque, 24), opaque),
        'b24_negative.bmp': (bmp(opaque, 24, negative_height=True), opaque),
        'b32.bmp': (bmp(colour, 32), colour),
        'p8.pcx': (pcx(opaque), opaque),
    }
    for name, (data, rows) in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
        with open(os.path.join(folder, name + '.rgba'), 'wb') as f:
            f.write(rgba(rows))
    print(' '.join(sorted(files)))


if __name__ == '__main__':
    main()
