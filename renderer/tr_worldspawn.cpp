// The world-spawn keys of the entity text (shader remaps, the light-grid
// cell size), the entity-token export, and the light-grid lump.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "core/mathlib.h"
#include "core/parser.h"
#include "core/strings.h"
#include "renderer/tr_worldspawn.h"
#include "renderer/tr_builtin.h"
#include "renderer/tr_local.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_world.h"

void R_LoadWorldSpawnKeys(const char *text, int length)
{
    worldMap_t *w = &trw.map;
    w->lightGridSize[0] = 64;
    w->lightGridSize[1] = 64;
    w->lightGridSize[2] = 128;
    // Copied up to its end or its first zero byte, and terminated.
    w->entityString = (char *)ri->Hunk_Alloc(length + 1, 1);
    // The search stops after length bytes, so text without a zero byte is not read past its end;
    // the extra byte allocated above then holds the terminator.
    const char *end = (const char *)memchr(text, 0, length);
    int used = end ? (int)(end - text) : length;
    memcpy(w->entityString, text, used);
    w->entityString[used] = 0;
    w->entityParsePoint = w->entityString;

    const char *p = w->entityString;
    char *token = Com_ParseToken(&p, 1);
    if (!token || strcmp(token, "{"))
        return;
    for (;;) {
        char key[1024], value[1024];
        token = Com_ParseToken(&p, 1);
        if (!token || !token[0] || !strcmp(token, "}"))
            break;
        Ys_strncpyz(key, token, sizeof(key));
        token = Com_ParseToken(&p, 1);
        if (!token || !token[0] || !strcmp(token, "}"))
            break;
        Ys_strncpyz(value, token, sizeof(value));
        // Both remap tests compare only the key's beginning, so a key such as remapshader2 matches
        // too. A value without a semicolon ends the loop, and a gridsize after it is not read.
        if (!strncmp(key, "vertexremapshader", strlen("vertexremapshader"))) {
            if (!strchr(value, ';')) {
                ri->Printf(PRINT_WARNING, "WARNING: no semi colon in vertexshaderremap '%s'\n", value);
                break;
            }
            continue;
        }
        if (!strncmp(key, "remapshader", strlen("remapshader"))) {
            char *semi = strchr(value, ';');
            if (!semi) {
                ri->Printf(PRINT_WARNING, "WARNING: no semi colon in shaderremap '%s'\n", value);
                break;
            }
            *semi = 0;
            // Names bound to the registry's 64 bytes; longer ones are refused.
            if (strlen(value) < MAX_IMAGE_NAME && strlen(semi + 1) < MAX_IMAGE_NAME)
                R_RemapShader(value, semi + 1, "0");
            continue;
        }
        if (!Ys_stricmp(key, "gridsize")) {
            // Components sscanf does not reach stay 0 and fail the test below: "32 32" sets x and
            // y to 32, while z keeps 128 after a warning.
            float size[3] = { 0, 0, 0 };
            sscanf(value, "%f %f %f", &size[0], &size[1], &size[2]);
            // A cell size of zero or less would divide by zero: keep the default.
            for (int k = 0; k < 3; k++) {
                if (size[k] > 0 && isfinite(size[k])) {
                    w->lightGridSize[k] = size[k];
                } else {
                    ri->Printf(PRINT_WARNING, "WARNING: bad gridsize component '%s', keeping %g\n", value,
                               w->lightGridSize[k]);
                }
            }
        }
    }
}

// The read position is kept in the world, so all callers share one pass through the text. A size
// of zero or less skips a token without writing to buffer.
int RE_GetEntityToken(char *buffer, int size)
{
    worldMap_t *w = trw.world;
    if (size > 0)
        buffer[0] = 0;
    if (!w || !w->entityString)
        return 0;
    const char *p = w->entityParsePoint;
    char *token = p ? Com_ParseToken(&p, 1) : NULL;
    if (size > 0)
        Ys_strncpyz(buffer, token ? token : "", size);
    w->entityParsePoint = (char *)p;
    if (!p || !token || !token[0]) {
        w->entityParsePoint = w->entityString;
        return 0;
    }
    return 1;
}

void R_LoadLightGridLump(const uint8_t *data, int length)
{
    worldMap_t *w = &trw.map;
    for (int k = 0; k < 3; k++)
        w->lightGridInverseSize[k] = 1.0f / w->lightGridSize[k];
    const brushModel_t *world = &w->bmodels[0];
    int64_t cells = 1;
    // Grid points lie on multiples of the cell size inside the bounds, both ends counted. With
    // size 64 and bounds -100 to 200, the origin is -64, top is 192 and n is 256 / 64 + 1 = 5.
    for (int k = 0; k < 3; k++) {
        w->lightGridOrigin[k] = w->lightGridSize[k] * ceilf(world->bounds[0][k] / w->lightGridSize[k]);
        float top = w->lightGridSize[k] * floorf(world->bounds[1][k] / w->lightGridSize[k]);
        float n = (top - w->lightGridOrigin[k]) / w->lightGridSize[k] + 1;
        // Bounds beyond any real map give no grid rather than a wrapped count.
        w->lightGridBounds[k] = n > 0 && n < 65536 ? (int)n : 0;
        cells *= w->lightGridBounds[k];
    }
    if (cells * BSP_GRIDCELL_BYTES != length) {
        ri->Printf(PRINT_WARNING, "WARNING: light grid mismatch\n");
        w->lightGridData = NULL;
        return;
    }
    // An empty grid matches an empty lump and still gets one byte.
    w->lightGridData = (uint8_t *)ri->Hunk_Alloc(length > 0 ? length : 1, 1);
    memcpy(w->lightGridData, data, length);
    for (int64_t i = 0; i < cells; i++) {
        uint8_t *cell = w->lightGridData + i * BSP_GRIDCELL_BYTES;
        // Each cell starts with two RGB colours, shifted in turn; the 255 only fills the fourth
        // byte, and the cell's bytes after the sixth stay as loaded.
        uint8_t c[4] = { cell[0], cell[1], cell[2], 255 }, out[4];
        R_ShiftLightingColor(c, out);
        memcpy(cell, out, 3);
        uint8_t d[4] = { cell[3], cell[4], cell[5], 255 };
        R_ShiftLightingColor(d, out);
        memcpy(cell + 3, out, 3);
    }
}
