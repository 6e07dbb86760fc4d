/* The sample client-game and (with SAMPLE_UI) user-interface modules: the
 * least a client needs to join a game and, in the client game, to show the
 * map from the player's eye; in the interface, the connection screen in the
 * sample font and the "servers" command that lists what the browser found.
 * Loaded as native libraries from the base path's game folder. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "include/cgame_api.h"
#include "include/cvar_types.h"
#include "include/module_records.h"
#include "include/renderer_types.h"
#include "include/shared.h"
#include "include/trace.h"
#include "include/ui_api.h"
#include "sample/game/sample_entities.h"

// The engine finds both entry points by name.

typedef int (*syscall_t)(int number, ...);
static syscall_t engine;

extern "C" __attribute__((visibility("default"))) void dllEntry(syscall_t syscallptr)
{
    engine = syscallptr;
}

// The value of key in an info string ("\\key\\value..."), "" when absent.
static void InfoValue(const char *info, const char *key, char *out, int size)
{
    out[0] = 0;
    size_t keyLength = strlen(key);
    const char *p = info;
    while (*p == '\\') {
        const char *k = p + 1, *kEnd = strchr(k, '\\');
        if (!kEnd)
            return;
        const char *v = kEnd + 1, *vEnd = strchr(v, '\\');
        if (!vEnd)
            vEnd = v + strlen(v);
        if ((size_t)(kEnd - k) == keyLength && !strncmp(k, key, keyLength)) {
            int n = (int)(vEnd - v) < size - 1 ? (int)(vEnd - v) : size - 1;
            memcpy(out, v, n);
            out[n] = 0;
            return;
        }
        p = vEnd;
    }
}

#ifdef SAMPLE_UI
// ---------------------------------------------------------------- text

// The sample font (fonts/fontImage_16.dat, written with the character
// sheet): each glyph's metrics are its picture's width and height in
// pixels and the pen's advance, its corners those of the picture on the
// sheet. The screen is the virtual 640 x 480 the engine's own 2D uses.
enum { FONT_POINT_SIZE = 16, METRIC_WIDTH = 0, METRIC_HEIGHT = 1, METRIC_ADVANCE = 2 };
static fontData_t font;
static shaderHandle_t whiteShader;
static rendererConfig_t screen;

static void SetColour(const float *rgba)
{
    engine(UIT_R_SET_COLOR, rgba);
}

static void StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                       shaderHandle_t shader)
{
    float sx = screen.vidWidth / 640.0f, sy = screen.vidHeight / 480.0f;
    engine(UIT_R_STRETCH_PIC, FloatAsBits(x * sx), FloatAsBits(y * sy), FloatAsBits(w * sx),
           FloatAsBits(h * sy), FloatAsBits(s1), FloatAsBits(t1), FloatAsBits(s2), FloatAsBits(t2), shader);
}

static int TextWidth(const char *text)
{
    int width = 0;
    for (const char *s = text; *s; s++) {
        if (IsColourCode(s))
            s++;
        else
            width += font.glyphs[(unsigned char)*s].metrics[METRIC_ADVANCE];
    }
    return width;
}

// One line centred on the screen, its top at y; colour codes are skipped.
static void DrawCentredText(int y, const char *text, const float *colour)
{
    int x = (640 - TextWidth(text)) / 2;
    SetColour(colour);
    for (const char *s = text; *s; s++) {
        if (IsColourCode(s)) {
            s++;
            continue;
        }
        const fontGlyph_t *g = &font.glyphs[(unsigned char)*s];
        if (g->metrics[METRIC_WIDTH] > 0 && g->metrics[METRIC_HEIGHT] > 0)
            StretchPic((float)x, (float)y, (float)g->metrics[METRIC_WIDTH], (float)g->metrics[METRIC_HEIGHT],
                       g->texCoords[0], g->texCoords[1], g->texCoords[2], g->texCoords[3], g->glyph);
        x += g->metrics[METRIC_ADVANCE];
    }
    SetColour(NULL);
}

// ---------------------------------------------------------------- connection screen

// While connecting the screen is the interface's own; while loading
// (overlay) the lines go over the client game's picture.
static void DrawConnectScreen(int overlay)
{
    engine(UIT_COPY_RENDERER_CONFIG, &screen);
    static uiConnectionInfo_t info;
    engine(UIT_GET_CONNECTION_INFO, &info);
    if (!overlay) {
        const float panel[4] = { 0.06f, 0.08f, 0.12f, 1 };
        SetColour(panel);
        StretchPic(0, 0, 640, 480, 0, 0, 1, 1, whiteShader);
        SetColour(NULL);
    }
    const float white[4] = { 1, 1, 1, 1 }, grey[4] = { 0.7f, 0.75f, 0.8f, 1 };
    char line[MAX_STRING_CHARS + 32];
    snprintf(line, sizeof(line), "%s %s", overlay ? "Loading" : "Connecting to", info.serverName);
    DrawCentredText(200, line, white);
    switch (info.connState) {
    case CONN_CONNECTING:
        snprintf(line, sizeof(line), "Awaiting challenge...%i", info.connectPacketCount);
        break;
    case CONN_CHALLENGING:
        snprintf(line, sizeof(line), "Awaiting connection...%i", info.connectPacketCount);
        break;
    case CONN_CONNECTED:
        snprintf(line, sizeof(line), "Awaiting gamestate...");
        break;
    case CONN_LOADING: {
        char serverInfo[MAX_INFO_STRING], map[64];
        engine(UIT_GET_CONFIG_STRING, CS_SERVERINFO, serverInfo, (int)sizeof(serverInfo));
        InfoValue(serverInfo, "mapname", map, sizeof(map));
        snprintf(line, sizeof(line), "Loading %s...", map);
        break;
    }
    case CONN_PRIMED:
        snprintf(line, sizeof(line), "Awaiting snapshot...");
        break;
    default:
        line[0] = 0;
    }
    DrawCentredText(224, line, grey);
    // The server's last word, such as why it refused the connection.
    DrawCentredText(256, info.messageString, grey);
}

// ---------------------------------------------------------------- servers

// "servers [local | global [0|1]]" pings the entries of the local scan's
// list, or of a master server's, through the engine's lists, a frame at a
// time: each step runs the list refresh and, while pings are out, queues
// itself behind a "wait". Then it prints one line per server.
enum { BROWSE_LIMIT_MSEC = 10000 };
static struct {
    int active, list, started;
} browse;

static void ArgCopy(int n, char *out, int size)
{
    engine(UIT_CMD_ARG_COPY, n, out, size);
}

static void PrintServers(void)
{
    static const char *const sources[SERVERLIST_COUNT] = { "on the local network", "from master server 0",
                                                          "in the favourites", "from master server 1" };
    int count = engine(UIT_SERVER_LIST_COUNT, browse.list);
    char line[256];
    snprintf(line, sizeof(line), "%d servers %s\n", count, sources[browse.list]);
    engine(UIT_PRINT, line);
    if (count <= 0)
        return;
    snprintf(line, sizeof(line), "%-21s %-24s %-12s %-7s %s\n", "address", "name", "map", "players", "ping");
    engine(UIT_PRINT, line);
    for (int i = 0; i < count; i++) {
        char info[MAX_INFO_STRING], address[64], name[64], map[64], clients[16], maxClients[16], ping[16];
        engine(UIT_LIST_SERVER_INFO, browse.list, i, info, (int)sizeof(info));
        InfoValue(info, "addr", address, sizeof(address));
        InfoValue(info, "hostname", name, sizeof(name));
        InfoValue(info, "mapname", map, sizeof(map));
        InfoValue(info, "clients", clients, sizeof(clients));
        InfoValue(info, "sv_maxclients", maxClients, sizeof(maxClients));
        InfoValue(info, "ping", ping, sizeof(ping));
        // -1: not pinged yet, 0: no answer in time.
        int ms = atoi(ping);
        char players[32];
        snprintf(players, sizeof(players), "%s/%s", clients, maxClients);
        snprintf(line, sizeof(line), "%-21s %-24s %-12s %-7s %s\n", address, name, map, players,
                 ms > 0 ? ping : ms == 0 ? "no answer" : "-");
        engine(UIT_PRINT, line);
    }
}

static void BrowseStep(int now)
{
    if (!browse.active)
        return;
    if (engine(UIT_REFRESH_LIST_PINGS, browse.list) && now - browse.started < BROWSE_LIMIT_MSEC) {
        engine(UIT_CBUF_EXECUTE_TEXT, EXECWHEN_APPEND, "wait\nservers_next\n");
        return;
    }
    browse.active = 0;
    PrintServers();
}

static void BrowseStart(int now)
{
    char source[32], master[8];
    ArgCopy(1, source, sizeof(source));
    ArgCopy(2, master, sizeof(master));
    if (!source[0] || !strcmp(source, "local")) {
        browse.list = SERVERLIST_LOCAL;
    } else if (!strcmp(source, "global") && (!master[0] || !strcmp(master, "0") || !strcmp(master, "1"))) {
        browse.list = !strcmp(master, "1") ? SERVERLIST_MASTER1 : SERVERLIST_MASTER0;
    } else {
        engine(UIT_PRINT, "usage: servers [local | global [0|1]]\n");
        return;
    }
    // Every entry is shown, so every entry is pinged afresh.
    engine(UIT_MARK_LIST_SERVER, browse.list, -1, 1);
    engine(UIT_RESET_LIST_PINGS, browse.list);
    browse.active = 1;
    browse.started = now;
    BrowseStep(now);
}

static int ConsoleCommand(int now)
{
    char command[32];
    ArgCopy(0, command, sizeof(command));
    if (!strcmp(command, "servers")) {
        BrowseStart(now);
        return 1;
    }
    if (!strcmp(command, "servers_next")) {
        BrowseStep(now);
        return 1;
    }
    return 0;
}

static void Init(void)
{
    memset(&font, 0, sizeof(font));
    engine(UIT_R_REGISTER_FONT, "sample", FONT_POINT_SIZE, &font);
    whiteShader = engine(UIT_R_REGISTER_SHADER_NOMIP, "white");
    engine(UIT_COPY_RENDERER_CONFIG, &screen);
    browse.active = 0;
}
#else
static configStringStore_t configStrings;
static gameSnapshot_t snapshot;
static rendererConfig_t screen;
// The sample models: a crate for each player, a skeletal totem in the yard.
static modelHandle_t crateModel, totemModel;
// The world loader refreshes the screen between its steps, which asks for
// frames before there is a world to draw them in.
static int worldLoaded;

// ---------------------------------------------------------------- blob shadows

// cg_shadows 1 leaves the shadows to the client game: a dark round mark on
// the floor under each crate, cut to the world's faces by the renderer.
static moduleCvar_t cg_shadows;
static shaderHandle_t shadowShader;

static void RegisterShadows(const char *mapPath)
{
    engine(CGT_CVAR_REGISTER_MIRROR, &cg_shadows, "cg_shadows", "1", 0);
    engine(CGT_CM_LOAD_MAP, mapPath); // the trace down needs the collision map
    shadowShader = engine(CGT_R_REGISTER_SHADER, "sample/shadow");
}

// The mark under a crate standing at origin: the floor found by a trace
// down, a square a little wider than the crate projected onto it, fainter
// the higher the crate floats.
static void AddShadow(const float origin[3])
{
    enum { MAX_POINTS = 128, MAX_FRAGMENTS = 16, MAX_FRAGMENT_POINTS = 64 };
    // The lift keeps the mark in front of the floor it lies on where the
    // shader's depth offset is too fine to, as with a 32-bit depth buffer
    // seen straight on.
    const float half = 20, reach = 128, lift = 0.25f;
    float end[3] = { origin[0], origin[1], origin[2] - reach };
    traceResult_t tr;
    engine(CGT_CM_TRACE_BOX, &tr, origin, end, NULL, NULL, 0, CONTENTS_SOLID);
    if (tr.startSolid || tr.fraction >= 1)
        return;
    const float *c = tr.endPos;
    // Wound clockwise seen along the projection, straight down by the width.
    float square[4][3] = { { c[0] - half, c[1] - half, c[2] },
                           { c[0] - half, c[1] + half, c[2] },
                           { c[0] + half, c[1] + half, c[2] },
                           { c[0] + half, c[1] - half, c[2] } };
    float projection[3] = { 0, 0, -2 * half };
    static float points[MAX_POINTS * MARK_POINT_FLOATS];
    static fragmentSpan_t fragments[MAX_FRAGMENTS];
    int count =
        engine(CGT_R_MARK_FRAGMENTS, 0, square, projection, MAX_POINTS, points, MAX_FRAGMENTS, fragments);
    uint8_t alpha = (uint8_t)(224 * (1 - tr.fraction));
    for (int i = 0; i < count && i < MAX_FRAGMENTS; i++) {
        // A negative count carries the renderer's texture coordinates; the
        // image is round, so a patch piece's come straight from x and y.
        int first = fragments[i].firstPoint, n = abs(fragments[i].numPoints);
        if (first < 0 || n < 3 || n > MAX_FRAGMENT_POINTS || first > MAX_POINTS - n)
            continue;
        polyVertex_t verts[MAX_FRAGMENT_POINTS];
        for (int j = 0; j < n; j++) {
            const float *p = &points[(first + j) * MARK_POINT_FLOATS];
            memcpy(verts[j].xyz, p, sizeof(verts[j].xyz));
            verts[j].xyz[2] += lift;
            verts[j].st[0] = fragments[i].numPoints < 0 ? p[3] : (p[0] - c[0]) / (2 * half) + 0.5f;
            verts[j].st[1] = fragments[i].numPoints < 0 ? p[4] : (p[1] - c[1]) / (2 * half) + 0.5f;
            memset(verts[j].color, 255, 3);
            verts[j].color[3] = alpha;
        }
        engine(CGT_R_ADD_POLY_TO_SCENE, shadowShader, n, verts);
    }
}

// A mark under every player's crate, the viewer's own too (it shows even
// where the crate itself is not drawn).
static void AddShadows(void)
{
    engine(CGT_CVAR_UPDATE, &cg_shadows);
    if (cg_shadows.intValue != 1 || !shadowShader)
        return;
    AddShadow(snapshot.ps.origin);
    for (int i = 0; i < snapshot.numEntities; i++)
        if (snapshot.entities[i].number < 64)
            AddShadow(snapshot.entities[i].pos.trBase);
}

static void LoadWorld(void)
{
    engine(CGT_COPY_CONFIG_STRING_STORE, &configStrings);
    engine(CGT_COPY_RENDERER_CONFIG, &screen);
    const char *info = configStrings.stringData + configStrings.stringOffsets[CS_SERVERINFO];
    char map[64], path[96];
    InfoValue(info, "mapname", map, sizeof(map));
    if (!map[0])
        return;
    snprintf(path, sizeof(path), "maps/%s.bsp", map);
    engine(CGT_R_LOAD_WORLD_MAP, path);
    crateModel = engine(CGT_R_REGISTER_MODEL, "models/sample/crate.md3");
    totemModel = engine(CGT_R_REGISTER_MODEL, "models/sample/totem.mds");
    RegisterShadows(path);
    worldLoaded = 1;
}

static void AddModel(modelHandle_t model, const float origin[3], int frame, int renderFlags)
{
    refEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    ent.reType = RT_MODEL;
    ent.model = model;
    ent.renderFlags = renderFlags;
    for (int i = 0; i < 3; i++) {
        ent.origin[i] = ent.lightOrigin[i] = origin[i];
        ent.axis[i][i] = ent.torsoAxis[i][i] = 1;
    }
    ent.frame = ent.previousFrame = ent.torsoFrame = ent.previousTorsoFrame = frame;
    engine(CGT_R_ADD_REF_ENTITY_TO_SCENE, &ent);
}

// A crate where every player stands (the viewer's own seen only in
// mirrors), and the totem in the yard, nodding every second.
static void AddModels(int serverTime)
{
    const playerState_t *ps = &snapshot.ps;
    AddModel(crateModel, ps->origin, 0, RF_THIRD_PERSON);
    for (int i = 0; i < snapshot.numEntities; i++) {
        const entityState_t *es = &snapshot.entities[i];
        if (es->number < 64) // entity numbers below 64 are the players
            AddModel(crateModel, es->pos.trBase, 0, 0);
    }
    AddShadows();
    const float yard[3] = { 260, 96, 0 };
    AddModel(totemModel, yard, (serverTime / 1000) & 1, 0);
}

// The level's entities in the snapshot: doors as their brush models (the
// name finds the world's model, loaded with the map) and the markers
// mirrors need.
static void AddLevelEntities(void)
{
    for (int i = 0; i < snapshot.numEntities; i++) {
        const entityState_t *es = &snapshot.entities[i];
        refEntity_t ent;
        memset(&ent, 0, sizeof(ent));
        for (int k = 0; k < 3; k++) {
            ent.origin[k] = ent.lightOrigin[k] = es->origin[k];
            ent.previousOrigin[k] = es->origin2[k];
            ent.axis[k][k] = 1;
        }
        if (es->eType == SAMPLE_ET_DOOR && es->modelindex > 0) {
            char name[16];
            snprintf(name, sizeof(name), "*%d", es->modelindex);
            ent.reType = RT_MODEL;
            ent.model = engine(CGT_R_REGISTER_MODEL, name);
        } else if (es->eType == SAMPLE_ET_PORTAL_SURFACE) {
            ent.reType = RT_PORTAL_SURFACE;
        } else {
            continue;
        }
        engine(CGT_R_ADD_REF_ENTITY_TO_SCENE, &ent);
    }
}

// The axes of pitch, yaw and roll in degrees: forward, left, up.
static void AnglesToAxis(const float angles[3], vector3_t axis[3])
{
    float p = angles[0] * (float)M_PI / 180, y = angles[1] * (float)M_PI / 180,
          r = angles[2] * (float)M_PI / 180;
    float sp = sinf(p), cp = cosf(p), sy = sinf(y), cy = cosf(y), sr = sinf(r), cr = cosf(r);
    axis[0][0] = cp * cy;
    axis[0][1] = cp * sy;
    axis[0][2] = -sp;
    axis[1][0] = sr * sp * cy - cr * sy;
    axis[1][1] = sr * sp * sy + cr * cy;
    axis[1][2] = sr * cp;
    axis[2][0] = cr * sp * cy + -sr * -sy;
    axis[2][1] = cr * sp * sy + -sr * cy;
    axis[2][2] = cr * cp;
}

// The scene from the player's eye in the latest snapshot.
static void DrawFrame(void)
{
    if (!worldLoaded)
        return;
    int number = 0, serverTime = 0;
    engine(CGT_CURRENT_SNAPSHOT_NUMBER, &number, &serverTime);
    if (!number || !engine(CGT_GET_SNAPSHOT, number, &snapshot))
        return;
    if (!screen.vidWidth)
        engine(CGT_COPY_RENDERER_CONFIG, &screen);
    sceneDef_t scene;
    memset(&scene, 0, sizeof(scene));
    scene.width = screen.vidWidth;
    scene.height = screen.vidHeight;
    scene.fovX = 90;
    scene.fovY = scene.width ? atanf((float)scene.height / scene.width) * 360 / (float)M_PI : 73.74f;
    const playerState_t *ps = &snapshot.ps;
    scene.viewOrigin[0] = ps->origin[0];
    scene.viewOrigin[1] = ps->origin[1];
    scene.viewOrigin[2] = ps->origin[2] + ps->viewheight;
    // The server game turns the box by the command's yaw alone: looking up
    // and down is the client's own, from its latest command.
    float angles[3] = { ps->viewangles[0], ps->viewangles[1], ps->viewangles[2] };
    usercmd_t cmd;
    if (engine(CGT_GET_USERCMD, engine(CGT_CURRENT_USERCMD_NUMBER), &cmd)) {
        float pitch = (float)(int16_t)(cmd.angles[0] + ps->delta_angles[0]) * (360.0f / 65536);
        angles[0] = pitch > 90 ? 90 : pitch < -90 ? -90 : pitch;
    }
    AnglesToAxis(angles, scene.viewAxis);
    scene.time = serverTime;
    memcpy(scene.areaMask, snapshot.areamask, sizeof(scene.areaMask));
    engine(CGT_R_CLEAR_SCENE);
    AddModels(serverTime);
    AddLevelEntities();
    engine(CGT_R_RENDER_SCENE, &scene);
}
#endif

extern "C" __attribute__((visibility("default"))) int vmMain(int command, int a0, int a1, int a2, int a3,
                                                             int a4, int a5, int a6, int a7, int a8, int a9,
                                                             int a10, int a11)
{
    (void)a0, (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8, (void)a9,
        (void)a10, (void)a11;
#ifdef SAMPLE_UI
    switch (command) {
    case UIE_GET_API_VERSION:
        return UI_API_VERSION;
    case UIE_INIT:
        Init();
        engine(UIT_PRINT, "sample ui: ready\n");
        return 0;
    case UIE_DRAW_CONNECT_SCREEN:
        DrawConnectScreen(a0);
        return 0;
    case UIE_CONSOLE_COMMAND:
        return ConsoleCommand(a0);
    default:
        return 0;
    }
#else
    switch (command) {
    case CGE_INIT:
        worldLoaded = 0;
        LoadWorld();
        engine(CGT_PRINT, "sample cgame: ready\n");
        return 0;
    case CGE_DRAW_FRAME:
        DrawFrame();
        return 0;
    case CGE_TELL_TARGET:
    case CGE_TELL_OTHER_TARGET:
        return -1;
    default:
        return 0;
    }
#endif
}
