// The 2D drawing on a 640 x 480 virtual screen and the debug graph, all
// through the renderer's export table (nothing while none is loaded),
// beneath every unit that draws.
#include "client/client.h"

// Scales virtual coordinates to window pixels and hands the renderer textured rectangles.
// Pictures, boxes and sized characters pass through SCR_VirtualToWindow, while small characters
// and the graph are given in window pixels already. The drawing calls that set a colour for boxes,
// text or the graph background reset it with a null colour afterwards. Graph samples go into a
// ring that SCR_AddGraphSample fills and SCR_PlotDebugGraph reads from the newest back.
// SCR_RegisterGraphSettings has to run before the graph is queried or plotted, because both read
// the settings without a null test.
#define CHAR_CELL 0.0625f // one of the 16 x 16 cells of the character set

typedef struct {
    float value;
    int colour;
} graphSample_t;

static graphSample_t scr_graph[SCR_GRAPH_SAMPLES];
// Counts the samples added and is masked only on use, so SCR_GRAPH_SAMPLES must be a power of two.
static int scr_graphCount;

static consoleVar_t *scr_timegraph, *scr_debuggraph, *scr_graphheight, *scr_graphscale, *scr_graphshift;

// ---------------------------------------------------------------- renderer calls

void SCR_SetColour(const float *rgba)
{
    if (cls.rendererLoaded && cls.re.RE_SetColor)
        cls.re.RE_SetColor(rgba);
}

void SCR_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader)
{
    if (cls.rendererLoaded && cls.re.RE_StretchPic)
        cls.re.RE_StretchPic(x, y, w, h, s1, t1, s2, t2, shader);
}

// ---------------------------------------------------------------- pictures and characters

void SCR_VirtualToWindow(float *x, float *y, float *w, float *h)
{
    // The factors are 1/640 and 1/480: a 1280 x 960 window gives a scale of 2 both ways.
    float xscale = cls.rendererConfig.vidWidth * 0.0015625f;
    float yscale = cls.rendererConfig.vidHeight * 0.0020833333f;
    // A null pointer leaves that value out, so a caller can convert just a position or just a
    // size.
    if (x)
        *x *= xscale;
    if (y)
        *y *= yscale;
    if (w)
        *w *= xscale;
    if (h)
        *h *= yscale;
}

void SCR_DrawPicture(float x, float y, float w, float h, int shader)
{
    SCR_VirtualToWindow(&x, &y, &w, &h);
    SCR_StretchPic(x, y, w, h, 0, 0, 1, 1, shader);
}

void SCR_DrawNamedPicture(float x, float y, float w, float h, const char *name)
{
    // Stays 0 while no renderer is loaded; the drawing call then does nothing either.
    int shader = 0;
    if (cls.rendererLoaded && cls.re.RE_RegisterShader)
        shader = cls.re.RE_RegisterShader(name);
    SCR_DrawPicture(x, y, w, h, shader);
}

void SCR_FillBox(float x, float y, float w, float h, const float *colour)
{
    SCR_SetColour(colour);
    SCR_VirtualToWindow(&x, &y, &w, &h);
    // The texture coordinates are all 0, so the white shader adds no pattern and the colour alone
    // fills the box.
    SCR_StretchPic(x, y, w, h, 0, 0, 0, 0, cls.whiteShader);
    SCR_SetColour(nullptr);
}

// Expects 0 to 255, which its callers ensure by masking. For 'A' (65) the column is 1 and the row
// 4, giving s 0.0625 and t 0.25.
static void SCR_CharCell(int ch, float *s, float *t)
{
    *s = (ch & 15) * CHAR_CELL;
    *t = (ch >> 4) * CHAR_CELL;
}

void SCR_PutSmallChar(int x, int y, int ch)
{
    // A char may be signed, so a byte above 127 can arrive negative: -1 becomes cell 255.
    ch &= 255;
    if (ch == ' ' || y < -SMALLCHAR_HEIGHT)
        return;
    float s, t;
    SCR_CharCell(ch, &s, &t);
    // There is no scaling here, so small text keeps its pixel size at every resolution.
    SCR_StretchPic((float)x, (float)y, SMALLCHAR_WIDTH, SMALLCHAR_HEIGHT, s, t, s + CHAR_CELL, t + CHAR_CELL,
                   cls.charSetShader);
}

void SCR_PutChar(int x, int y, float size, int ch)
{
    ch &= 255;
    // Tested before the scaling, while y and size are both still in virtual units.
    if (ch == ' ' || y < -size)
        return;
    float ax = (float)x, ay = (float)y, aw = size, ah = size;
    SCR_VirtualToWindow(&ax, &ay, &aw, &ah);
    float s, t;
    SCR_CharCell(ch, &s, &t);
    SCR_StretchPic(ax, ay, aw, ah, s, t, s + CHAR_CELL, t + CHAR_CELL, cls.charSetShader);
}

// ---------------------------------------------------------------- text

// Draws the characters of text that are no colour codes, advance apart;
// with colour given, colour codes select colours (keeping its alpha).
static void SCR_DrawCharacters(int x, int y, float advance, const char *text, const float *colour, int small)
{
    float pen = (float)x;
    for (const char *s = text; *s;) {
        // A colour code takes two characters of the string and moves the pen by nothing, with or
        // without a colour given.
        if (IsColourCode(s)) {
            if (colour) {
                vector4_t c;
                Vector4Copy(textColours[ColourIndex(s[1])], c);
                c[3] = colour[3];
                SCR_SetColour(c);
            }
            s += 2;
            continue;
        }
        if (small)
            SCR_PutSmallChar((int)pen, y, *s);
        else
            SCR_PutChar((int)pen, y, advance, *s);
        // The pen drops its fraction after each character: an advance of 8.5 from 0 gives 8, then
        // 16, not 17.
        pen = (float)(int)(pen + advance);
        s++;
    }
}

// The black shadow is drawn first, so the text covers it, and takes the text's alpha so that both
// fade together. colour is read here and must not be null. With force set, colour codes are
// skipped and the given colour holds throughout.
void SCR_DrawTextExt(int x, int y, float size, const char *text, const float *colour, int force)
{
    vector4_t shadow = { 0, 0, 0, colour[3] };
    SCR_SetColour(shadow);
    SCR_DrawCharacters(x + 2, y + 2, size, text, nullptr, 0);
    SCR_SetColour(colour);
    SCR_DrawCharacters(x, y, size, text, force ? nullptr : colour, 0);
    SCR_SetColour(nullptr);
}

void SCR_DrawLargeText(int x, int y, const char *text, float alpha)
{
    vector4_t colour = { 1, 1, 1, alpha };
    SCR_DrawTextExt(x, y, BIGCHAR_WIDTH, text, colour, 0);
}

void SCR_DrawLargeTextColour(int x, int y, const char *text, const float *colour)
{
    SCR_DrawTextExt(x, y, BIGCHAR_WIDTH, text, colour, 1);
}

void SCR_DrawSmallTextExt(int x, int y, const char *text, const float *colour, int force)
{
    SCR_SetColour(colour);
    SCR_DrawCharacters(x, y, SMALLCHAR_WIDTH, text, force ? nullptr : colour, 1);
    SCR_SetColour(nullptr);
}

int SCR_VisibleLength(const char *text)
{
    return Ys_VisibleLength(text);
}

int SCR_LargeTextWidth(const char *text)
{
    return BIGCHAR_WIDTH * SCR_VisibleLength(text);
}

void SCR_DrawRecordingNotice(void)
{
    if (!conn.demoRecording)
        return;
    char text[MAX_STRING_CHARS];
    Com_sprintf(text, sizeof(text), "RECORDING %s: %ik", conn.demoName, FS_Position(conn.demoFile) / 1024);
    // Characters are 8 units wide, so 4 units per character centre the line: 20 characters start
    // at 240.
    SCR_DrawTextExt(320 - 4 * (int)strlen(text), 20, 8, text, textColours[7], 1);
}

// ---------------------------------------------------------------- debug graph

void SCR_RegisterGraphSettings(void)
{
    scr_timegraph = Cvar_Get("timegraph", "0", CVF_CHEAT);
    scr_debuggraph = Cvar_Get("debuggraph", "0", CVF_CHEAT);
    scr_graphheight = Cvar_Get("graphheight", "32", CVF_CHEAT);
    scr_graphscale = Cvar_Get("graphscale", "1", CVF_CHEAT);
    scr_graphshift = Cvar_Get("graphshift", "0", CVF_CHEAT);
}

int SCR_GraphShown(void)
{
    return scr_debuggraph->intValue || scr_timegraph->intValue || Cvar_IntValue("cl_debugMove");
}

void SCR_AddGraphSample(float value, int colour)
{
    graphSample_t *s = &scr_graph[scr_graphCount & (SCR_GRAPH_SAMPLES - 1)];
    s->value = value;
    s->colour = colour;
    scr_graphCount++;
}

void SCR_PlotDebugGraph(void)
{
    int w = cls.rendererConfig.vidWidth, h = cls.rendererConfig.vidHeight;
    int g = scr_graphheight->intValue;
    SCR_SetColour(textColours[0]);
    SCR_StretchPic(0, (float)(h - g), (float)w, (float)g, 0, 0, 0, 0, cls.whiteShader);
    SCR_SetColour(nullptr);
    if (g <= 0)
        return; // no room for bars (and no division by zero)
    for (int a = 0; a < w; a++) {
        // Column 0 is the newest sample, at the right edge. The mask also turns a negative index
        // into a valid slot before the ring has filled.
        const graphSample_t *s = &scr_graph[(scr_graphCount - 1 - a) & (SCR_GRAPH_SAMPLES - 1)];
        float v = s->value * scr_graphscale->intValue + scr_graphshift->intValue;
        // Lifts a negative value by whole graph heights so that the remainder below is not
        // negative: with g 32, -40 gains 64 and becomes 24.
        if (v < 0)
            v += g * (1 + (int)(-v / g));
        // Values beyond the height wrap round instead of being cut off: 70 in a graph of 32 draws
        // a bar of 6.
        int bar = (int)v % g;
        SCR_StretchPic((float)(w - 1 - a), (float)(h - bar), 1, (float)bar, 0, 0, 0, 0, cls.whiteShader);
    }
}
