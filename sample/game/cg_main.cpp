/* The sample client-game and (with SAMPLE_UI) user-interface modules: the
 * least a client needs to join a game and, in the client game, to show the
 * map from the player's eye; loaded as native libraries from the base
 * path's game folder. */
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "include/cgame_api.h"
#include "include/module_records.h"
#include "include/renderer_types.h"
#include "include/ui_api.h"

// The engine finds both entry points by name.

typedef int (*syscall_t)(int number, ...);
static syscall_t engine;

extern "C" __attribute__((visibility("default"))) void dllEntry(syscall_t syscallptr)
{
    engine = syscallptr;
}

#ifndef SAMPLE_UI
static configStringStore_t configStrings;
static gameSnapshot_t snapshot;
static rendererConfig_t screen;
// The sample models: a crate for each player, a skeletal totem in the yard.
static modelHandle_t crateModel, totemModel;
// The world loader refreshes the screen between its steps, which asks for
// frames before there is a world to draw them in.
static int worldLoaded;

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
    const float yard[3] = { 260, 96, 0 };
    AddModel(totemModel, yard, (serverTime / 1000) & 1, 0);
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
    AnglesToAxis(ps->viewangles, scene.viewAxis);
    scene.time = serverTime;
    memcpy(scene.areaMask, snapshot.areamask, sizeof(scene.areaMask));
    engine(CGT_R_CLEAR_SCENE);
    AddModels(serverTime);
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
        engine(UIT_PRINT, "sample ui: ready\n");
        return 0;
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
