# Reads a journal pair the way an outside tool would: "journal.dat" as
# 24-byte little-endian event records (time, kind, value, value2, data
# length, pointer field) each followed by its data, "journaldata.dat" as
# 32-bit lengths each followed by that many bytes. Prints what it found;
# exits 1 at the first record that does not fit the layout.
import struct
import sys

events = open(sys.argv[1], 'rb').read()
pos = 0
kinds = []
while pos < len(events):
    if pos + 24 > len(events):
        print('short record at', pos)
        sys.exit(1)
    time, kind, value, value2, length, pointer = struct.unpack_from('<iiiiiI', events, pos)
    pos += 24
    if pointer != 0 or not 0 <= kind <= 6 or length < 0 or pos + length > len(events):
        print('bad record at', pos - 24, (time, kind, value, value2, length, pointer))
        sys.exit(1)
    data = events[pos:pos + length]
    pos += length
    kinds.append(kind)
    if kind == 5:
        print('console', data.split(b'\0')[0].decode())
print('events', len(kinds), 'empty', kinds.count(0))

data = open(sys.argv[2], 'rb').read()
pos = 0
while pos < len(data):
    (length,) = struct.unpack_from('<i', data, pos)
    pos += 4
    if length < 0 or pos + length > len(data):
        print('bad data record at', pos - 4)
        sys.exit(1)
    print('cfg', length, data[pos:pos + length].decode(errors='replace').split('\n')[0])
    pos += length
