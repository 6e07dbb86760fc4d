#!/usr/bin/env python3
"""Writes the sample yard with its player start moved and turned.

Usage: yard_variant.py SOURCE_DIR OUT.bsp X Y Z ANGLE [--fogless-flares]

With --fogless-flares the map has no fog, and a flare in each room and the
block in the first room name fog 0 all the same (as map compilers write
flares on maps without fog).

Everything else is the sample map's own description, written by the
project's map writer.
"""

import json
import os
import sys


def main(argv):
    fogless = "--fogless-flares" in argv[7:]
    if len(argv) != 7 + fogless:
        sys.stderr.write(__doc__)
        return 2
    source = argv[1]
    sys.path.insert(0, os.path.join(source, "tools"))
    import mapwriter
    with open(os.path.join(source, "sample", "maps", "yard.json")) as f:
        desc = json.load(f)
    for e in desc["entities"]:
        if e.get("classname") == "info_player_start":
            e["origin"] = " ".join(argv[3:6])
            e["angle"] = argv[6]
            break
    if fogless:
        desc["fogs"] = []
        desc["flares"] = [{"origin": [256, 400, 150], "color": [1, 1, 1], "fog": 0},
                          {"origin": [800, 400, 150], "color": [1, 0.5, 0.2], "fog": 0}]
        for b in desc["brushes"]:
            if b["mins"] == [200, 200, 0]:
                b["fog"] = 0
    with open(argv[2], "wb") as f:
        f.write(mapwriter.write_map(desc))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
