// Bitmap fonts: pre-built files of glyph metrics and glyph shader names,
// registered once per renderer start and copied out to the modules.
#include <stdio.h>
#include <string.h>
#include "core/strings.h"
#include "renderer/tr_font.h"
#include "renderer/tr_local.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_shader.h"

// Loads prebuilt bitmap font files and keeps a copy of each in a table, so a size already loaded
// is answered from memory. A request turns the point size into a file path and searches the table
// for it. On a miss it decodes the file straight into the caller's font, replaces the glyph
// handles with freshly registered shaders, and stores the finished result.
static fontData_t registeredFonts[MAX_REGISTERED_FONTS];
static int numFonts;

void R_StartFonts(void)
{
    // Resetting the count is enough: lookups stop at numFonts, and old slots are overwritten as
    // new fonts arrive.
    numFonts = 0;
}
void R_StopFonts(void)
{
    numFonts = 0;
}

static int ReadFontInt32(const uint8_t **cursor)
{
    // Fixed little-endian order, whatever the host's. There is no bounds check; the caller's file
    // size test has to cover it.
    const uint8_t *p = *cursor;
    *cursor += 4;
    return (int)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

static float ReadFontFloat(const uint8_t **cursor)
{
    int bits = ReadFontInt32(cursor);
    float f;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    memcpy(&f, &bits, 4);
    return f;
}

void RE_RegisterFont(const char *fontName, int pointSize, fontData_t *font)
{
    R_FinishCommands();
    if (pointSize <= 0)
        pointSize = 12;
    char path[MAX_IMAGE_NAME];
    // The path is also the table key, so sizes 0 and 12 share one entry.
    snprintf(path, sizeof(path), "fonts/fontImage_%i.dat", pointSize);
    // An already registered font is answered even when the table is full.
    for (int i = 0; i < numFonts; i++) {
        if (!Ys_stricmp(path, registeredFonts[i].name)) {
            memcpy(font, &registeredFonts[i], sizeof(fontData_t));
            return;
        }
    }
    if (numFonts >= MAX_REGISTERED_FONTS) {
        ri->Printf(PRINT_ALL, "RE_RegisterFont: Too many fonts registered already.\n");
        return;
    }
    void *buffer = NULL;
    int length = ri->FS_ReadFile(path, NULL);
    if (length != FONT_FILE_SIZE) {
        ri->Printf(PRINT_DEVELOPER, "RE_RegisterFont: FreeType code not available\n");
        return;
    }
    length = ri->FS_ReadFile(path, &buffer);
    if (length != FONT_FILE_SIZE || !buffer) {
        if (buffer)
            ri->FS_FreeFile(buffer);
        ri->Printf(PRINT_DEVELOPER, "RE_RegisterFont: FreeType code not available\n");
        return;
    }
    const uint8_t *cursor = (const uint8_t *)buffer;
    for (int i = 0; i < GLYPHS_PER_FONT; i++) {
        fontGlyph_t *g = &font->glyphs[i];
        for (int k = 0; k < 7; k++)
            g->metrics[k] = ReadFontInt32(&cursor);
        for (int k = 0; k < 4; k++)
            g->texCoords[k] = ReadFontFloat(&cursor);
        // Only keeps the cursor in step for the glyphs re-registered below, whose handles are
        // replaced.
        g->glyph = ReadFontInt32(&cursor);
        memcpy(g->shaderName, cursor, GLYPH_SHADER_NAME_CHARS);
        cursor += GLYPH_SHADER_NAME_CHARS;
    }
    font->glyphScale = ReadFontFloat(&cursor);
    memcpy(font->name, cursor, FONT_NAME_CHARS);
    // Overwrites the file's own name with the path, which is what later lookups compare.
    snprintf(font->name, sizeof(font->name), "%s", path);
    ri->FS_FreeFile(buffer);

    for (int i = 0; i < GLYPHS_PER_FONT - 1; i++) {
        // The file's name field may fill all 32 bytes without an end.
        char name[GLYPH_SHADER_NAME_CHARS + 1];
        memcpy(name, font->glyphs[i].shaderName, GLYPH_SHADER_NAME_CHARS);
        name[GLYPH_SHADER_NAME_CHARS] = 0;
        font->glyphs[i].glyph = RE_RegisterShaderNoMip(name);
    }
    // Stored last, so cached copies already carry this start's shader handles.
    memcpy(&registeredFonts[numFonts++], font, sizeof(fontData_t));
}
