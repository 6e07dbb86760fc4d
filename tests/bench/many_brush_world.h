// A hall whose collision tree has few leaves for thousands of brushes: a
// floor, walls, a ceiling and a few structural pillars split the tree;
// thousands of posts and beams are detail brushes, listed in every leaf
// they touch (a hundred and more per leaf) without splitting it. The floor
// is cut into a grid of box areas, each with its ground point free of the
// posts, all in one cluster. One description serves the map writer
// (tools/mapwriter.py) and the navigation writer (tools/navwriter.py).
// Used by bench_collision, bench_nav and the tests that compare their
// traces and visibility rows.
#pragma once

#include <stdio.h>

#include <string>

namespace manybrush {

struct World {
    int cells = 100;   // areas along each side of the floor
    int cell = 64;     // units per area
    int posts = 3600;  // detail posts at cell corners
    int beams = 1000;  // detail beams above head height
    int pillars = 3;   // structural pillars along each side
    int cutEvery = 0;  // every n-th post (0: none) has a corner cut off by a slanted side
    unsigned seed = 11;
};

inline std::string WorldJson(const World &w)
{
    const int size = w.cells * w.cell;
    const int height = 256;
    std::string json = "{\"brushes\": [";
    int count = 0;
    auto brush = [&](int x0, int y0, int z0, int x1, int y1, int z1, bool detail, bool cut = false) {
        char text[300], planes[120] = "";
        // the plane x + y = x1 + y1 - 4, facing +x +y
        if (cut)
            snprintf(planes, sizeof(planes), ", \"planes\": [[0.70710678, 0.70710678, 0, %.6f]]",
                     (x1 + y1 - 4) * 0.70710678);
        snprintf(text, sizeof(text),
                 "%s{\"mins\": [%d, %d, %d], \"maxs\": [%d, %d, %d], \"draw\": false%s%s}", count ? ", " : "",
                 x0, y0, z0, x1, y1, z1, detail ? ", \"detail\": true" : "", planes);
        json += text;
        count++;
    };
    // floor, ceiling and walls
    brush(-16, -16, -16, size + 16, size + 16, 0, false);
    brush(-16, -16, height, size + 16, size + 16, height + 16, false);
    brush(-16, -16, 0, 0, size + 16, height, false);
    brush(size, -16, 0, size + 16, size + 16, height, false);
    brush(0, -16, 0, size, 0, height, false);
    brush(0, size, 0, size, size + 16, height, false);
    // Structural pillars, each filling one cell, whose faces split the tree.
    auto pillarCell = [&](int i, int j) {
        for (int a = 1; a <= w.pillars; a++) {
            for (int b = 1; b <= w.pillars; b++) {
                if (i == a * w.cells / (w.pillars + 1) && j == b * w.cells / (w.pillars + 1))
                    return true;
            }
        }
        return false;
    };
    for (int i = 0; i < w.cells; i++) {
        for (int j = 0; j < w.cells; j++) {
            if (pillarCell(i, j))
                brush(i * w.cell, j * w.cell, 0, (i + 1) * w.cell, (j + 1) * w.cell, height, false);
        }
    }
    unsigned state = w.seed;
    auto next = [&](int n) {
        state = state * 1103515245u + 12345u;
        return (int)((state >> 8) % (unsigned)n);
    };
    // Posts at cell corners, of a few heights: lines between ground points
    // pass some and meet others.
    for (int p = 0; p < w.posts; p++) {
        int x = (1 + next(w.cells - 1)) * w.cell, y = (1 + next(w.cells - 1)) * w.cell;
        int top = 16 + 16 * next(8);
        brush(x - 6, y - 6, 0, x + 6, y + 6, top, true, w.cutEvery && p % w.cutEvery == 0);
    }
    // Beams under the ceiling, along either axis, a few cells long.
    for (int b = 0; b < w.beams; b++) {
        int x = next(w.cells - 4) * w.cell, y = next(w.cells - 4) * w.cell;
        int z = 160 + 8 * next(10);
        int length = (1 + next(4)) * w.cell;
        if (next(2))
            brush(x, y - 4, z, x + length, y + 4, z + 8, true);
        else
            brush(x - 4, y, z, x + 4, y + length, z + 8, true);
    }
    json += "], \"regions\": [{\"mins\": [0, 0, 0], \"maxs\": [" + std::to_string(size) + ", " +
            std::to_string(size) + ", " + std::to_string(height) + "], \"cluster\": 0, \"area\": 0}]";
    json += ", \"navigation\": {\"areas\": [";
    count = 0;
    for (int i = 0; i < w.cells; i++) {
        for (int j = 0; j < w.cells; j++) {
            if (pillarCell(i, j))
                continue;
            char text[160];
            snprintf(text, sizeof(text), "%s{\"mins\": [%d, %d, 24], \"maxs\": [%d, %d, 120]}", count ? ", " : "",
                     i * w.cell, j * w.cell, (i + 1) * w.cell, (j + 1) * w.cell);
            json += text;
            count++;
        }
    }
    return json + "]}}";
}

} // namespace manybrush
