// A world of square rooms of 64-unit floor cells in a grid, each room a
// cluster, neighbouring rooms joined by doorway cells marked as cluster
// portals, as a description for the navigation-file builder
// (tools/navwriter.py). Used by the navigation tests and bench_nav.
#pragma once

#include <stdio.h>

#include <string>

namespace navrooms {

struct Rooms {
    int across = 2, down = 2; // rooms
    int cells = 4;            // cells along a room's side
    int doors = 1;            // doorways between two neighbouring rooms
    // Every n-th cell (0: none) gets no-entry contents, alternating the two
    // kinds, so routes ask for more than one set of travel flags.
    int noEntryEvery = 0;
    // One more room with no doorway: a cluster nothing else reaches.
    bool island = false;
};

inline std::string RoomsJson(const Rooms &w)
{
    const int cell = 64, gap = 32, side = w.cells * cell + gap;
    std::string json = "{\"navigation\": {\"areas\": [";
    int count = 0;
    auto box = [&](int x0, int y0, int x1, int y1, int contents) {
        char text[200];
        snprintf(text, sizeof(text), "%s{\"mins\": [%d, %d, 24], \"maxs\": [%d, %d, 120], \"contents\": %d}",
                 count ? ", " : "", x0, y0, x1, y1, contents);
        json += text;
        count++;
    };
    int n = 0;
    auto room = [&](int rx, int ry) {
        for (int i = 0; i < w.cells; i++) {
            for (int j = 0; j < w.cells; j++) {
                int contents = 0;
                if (w.noEntryEvery && ++n % w.noEntryEvery == 0)
                    contents = (n / w.noEntryEvery) % 2 ? 0x100 : 0x400;
                box(rx * side + i * cell, ry * side + j * cell, rx * side + (i + 1) * cell,
                    ry * side + (j + 1) * cell, contents);
            }
        }
    };
    for (int rx = 0; rx < w.across; rx++) {
        for (int ry = 0; ry < w.down; ry++)
            room(rx, ry);
    }
    if (w.island)
        room(w.across + 1, 0);
    // Doorways: 32-unit cells in the gaps, spread along the shared wall.
    for (int rx = 0; rx < w.across; rx++) {
        for (int ry = 0; ry < w.down; ry++) {
            for (int d = 0; d < w.doors; d++) {
                int at = (d + 1) * w.cells / (w.doors + 1) * cell;
                int x = rx * side + w.cells * cell, y = ry * side + w.cells * cell;
                if (rx + 1 < w.across)
                    box(x, ry * side + at, x + gap, ry * side + at + cell, 8);
                if (ry + 1 < w.down)
                    box(rx * side + at, y, rx * side + at + cell, y + gap, 8);
            }
        }
    }
    json += "]}}";
    return json;
}

} // namespace navrooms
