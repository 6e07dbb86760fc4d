#!/usr/bin/env python3
"""Independent model of the channel scramble, for golden bytes.

Reads lines "KEY START TEXTHEX DATAHEX" from stdin (TEXTHEX may be "-" for
an empty text) and prints one line of hex per input line: the data with
every byte from START on XORed by the evolving key.

The rule: the key is one byte. A pointer walks the text; at each message
position p (from START to the end), a terminator sends the walk back to
the text's first character; the character counts as '.' when it is '%' or
above 127; the key becomes key ^ ((c << (p & 1)) & 0xff), and the byte at
p is XORed with the key; then the walk advances.
"""
import sys


def scramble(key, start, text, data):
    out = bytearray(data)
    key &= 0xFF
    walk = bytes(text) + b"\0"
    i = 0
    for p in range(start, len(out)):
        if walk[i] == 0:
            i = 0
        c = walk[i]
        if c != 0:
            i += 1
        if c > 127 or c == ord("%"):
            c = ord(".")
        key ^= (c << (p & 1)) & 0xFF
        out[p] ^= key
    return bytes(out)


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        key, start = int(parts[0]), int(parts[1])
        text = b"" if parts[2] == "-" else bytes.fromhex(parts[2])
        data = bytes.fromhex(parts[3]) if len(parts) > 3 else b""
        print(scramble(key, start, text, data).hex())


if __name__ == "__main__":
    main()
