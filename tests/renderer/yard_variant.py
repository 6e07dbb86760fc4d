#!/usr/bin/env python3
"""Writes the sample yard with its player start moved and turned.

Usage: yard_variant.py SOURCE_DIR OUT.bsp X Y Z ANGLE

Everything else is the sample map's own description, written by the
project's map writer.
"""

import json
import os
import sys


def main(argv):
    if len(argv) != 7:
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
    with open(argv[2], "wb") as f:
        f.write(mapwriter.write_map(desc))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
