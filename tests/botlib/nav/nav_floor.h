// A large open floor cut into strips of box areas of uneven widths and
// depths, terraced by steps of 16 units and ledges of 32, with a side room
// of 64-unit cells behind a doorway cell marked as a cluster portal: one
// big cluster and a small one, as a description for the navigation-file
// builder (tools/navwriter.py). Used by the navigation tests and bench_nav.
#pragma once

#include <stdio.h>

#include <string>

namespace navfloor {

struct Floor {
    int strips = 84;      // strips along the floor
    int width = 8000;     // units along a strip
    int noEntryEvery = 0; // every n-th floor area (0: none) gets no-entry contents, alternating the kinds
    unsigned seed = 5;
};

inline std::string FloorJson(const Floor &f)
{
    std::string json = "{\"navigation\": {\"areas\": [";
    int count = 0;
    auto box = [&](int x0, int y0, int x1, int y1, int height, int contents) {
        char text[200];
        snprintf(text, sizeof(text), "%s{\"mins\": [%d, %d, %d], \"maxs\": [%d, %d, %d], \"contents\": %d}",
                 count ? ", " : "", x0, y0, 24 + height, x1, y1, 120 + height, contents);
        json += text;
        count++;
    };
    unsigned state = f.seed;
    auto pick = [&](const int *values, int n) {
        state = state * 1103515245u + 12345u;
        return values[(state >> 16) % (unsigned)n];
    };
    static const int widths[] = { 16, 32, 32, 48, 64, 96, 192, 320 };
    static const int depths[] = { 32, 64, 64, 128 };
    int y = 0, n = 0;
    for (int s = 0; s < f.strips; s++) {
        int depth = pick(depths, 4);
        for (int x = 0; x < f.width;) {
            int w = pick(widths, 8);
            if (w > f.width - x)
                w = f.width - x;
            int contents = 0;
            if (f.noEntryEvery && ++n % f.noEntryEvery == 0)
                contents = (n / f.noEntryEvery) % 2 ? 0x100 : 0x400;
            box(x, y, x + w, y + depth, 16 * ((x / 576 + y / 448) % 3), contents);
            x += w;
        }
        y += depth;
    }
    // The side room below the floor's first strip, behind a doorway at
    // floor height.
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 6; j++)
            box(64 + i * 64, -32 - (j + 1) * 64, 128 + i * 64, -32 - j * 64, 0, 0);
    }
    box(256, -32, 320, 0, 0, 8);
    return json + "]}}";
}

} // namespace navfloor
