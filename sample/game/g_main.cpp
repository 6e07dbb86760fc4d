// The sample server game: just enough game to show the engine hosting a
// map. It hands the engine its entities and player states, accepts every
// client, puts each at one of the map's player starts (or, on a map
// without one, at a deathmatch spot) and walks it around by its user
// commands, stopping at walls; the attack button fires a shot along the
// view, which leaves an impact mark where it strikes for a moment. The
// map's door opens and closes from the server console; its mirrors'
// markers go to the clients that see them.
#include <stdint.h>
#include <string.h>

#include "include/game_api.h"
#include "include/module_records.h"
#include "include/trace.h"
#include "sample/game/sample_entities.h"

#define SAMPLE_MAX_CLIENTS 64
#define PLAYER_SPEED       320.0f
#define MASK_PLAYERSOLID   (CONTENTS_SOLID | BODY_CONTENTS)
#define SHOT_RANGE         4096.0f
#define SHOT_INTERVAL      100 // msec between one player's shots
#define IMPACT_LIFE        300 // msec an impact mark stays

typedef int (*engineCall_t)(int number, ...);

static engineCall_t engine;
static gameEntity_t ents[MAX_GENTITIES];
static playerState_t clients[SAMPLE_MAX_CLIENTS];
static int nextShotTime[SAMPLE_MAX_CLIENTS];
static int levelTime;
// The spawn spots of the best kind the map has, in the map's order; client
// n starts at spot n modulo their count.
#define MAX_SPAWN_SPOTS 64
static float spawnOrigins[MAX_SPAWN_SPOTS][3];
static float spawnYaws[MAX_SPAWN_SPOTS];
static int numSpawnSpots;
static char refusal[256];

// Floats cross as their bit patterns: a variadic float would become a double.
static int Bits(float f)
{
    int i;
    memcpy(&i, &f, sizeof(i));
    return i;
}

static float Float(int bits)
{
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

static void Print(const char *text)
{
    engine(GT_PRINT, text);
}

static float ParseFloat(const char **p)
{
    // A small reader: the module links nothing but the engine's calls.
    const char *s = *p;
    while (*s == ' ')
        s++;
    float sign = 1;
    if (*s == '-') {
        sign = -1;
        s++;
    }
    float value = 0;
    while (*s >= '0' && *s <= '9')
        value = value * 10 + (float)(*s++ - '0');
    if (*s == '.') {
        float scale = 0.1f;
        for (s++; *s >= '0' && *s <= '9'; s++, scale *= 0.1f)
            value += scale * (float)(*s - '0');
    }
    *p = s;
    return sign * value;
}

// The level's own entities are numbered after the players'.
#define FIRST_LEVEL_ENTITY SAMPLE_MAX_CLIENTS

static int numLevelEntities;
static gameEntity_t *door;
static int doorOpen;

static void ParseVector(const char *text, float out[3])
{
    const char *p = text;
    for (int i = 0; i < 3; i++)
        out[i] = ParseFloat(&p);
}

static gameEntity_t *NewLevelEntity(void)
{
    if (FIRST_LEVEL_ENTITY + numLevelEntities >= ENTITYNUM_NONE)
        return nullptr;
    return &ents[FIRST_LEVEL_ENTITY + numLevelEntities++];
}

// The door starts open: linked once so that the server learns the two areas
// it joins, then opened and taken out of the world.
static void SpawnDoor(const char *model)
{
    if (door || model[0] != '*' || !(door = NewLevelEntity()))
        return;
    door->s.eType = SAMPLE_ET_DOOR;
    engine(GT_SET_BRUSH_MODEL, door, model);
    engine(GT_LINK_ENTITY, door);
    engine(GT_SET_ENTITY_AREA_PORTAL, door, 1);
    engine(GT_UNLINK_ENTITY, door);
    doorOpen = 1;
}

// A mirror's marker: its origin, sent to every client that sees it.
static void SpawnPortalSurface(const float origin[3])
{
    gameEntity_t *ent = NewLevelEntity();
    if (!ent)
        return;
    ent->s.eType = SAMPLE_ET_PORTAL_SURFACE;
    for (int i = 0; i < 3; i++) {
        ent->s.origin[i] = ent->s.origin2[i] = origin[i];
        ent->s.pos.trBase[i] = ent->r.linkOrigin[i] = origin[i];
    }
    ent->r.serverFlags |= SVF_PORTAL;
    engine(GT_LINK_ENTITY, ent);
}

// How good the spawn spot found so far is: a player start beats a
// deathmatch spot, which beats none.
enum { SPOT_NONE, SPOT_DEATHMATCH, SPOT_START };

static void SpawnEntity(const char *classname, const char *origin, const char *model, const char *angle,
                        int *spotFound)
{
    float at[3] = { 0, 0, 0 };
    if (origin[0])
        ParseVector(origin, at);
    int spot = !strcmp(classname, "info_player_start")        ? SPOT_START
               : !strcmp(classname, "info_player_deathmatch") ? SPOT_DEATHMATCH
                                                              : SPOT_NONE;
    if (spot != SPOT_NONE) {
        // A better kind starts the list again.
        if (origin[0] && spot > *spotFound) {
            numSpawnSpots = 0;
            *spotFound = spot;
        }
        if (origin[0] && spot == *spotFound && numSpawnSpots < MAX_SPAWN_SPOTS) {
            for (int i = 0; i < 3; i++)
                spawnOrigins[numSpawnSpots][i] = at[i];
            const char *p = angle;
            spawnYaws[numSpawnSpots++] = ParseFloat(&p);
        }
    } else if (!strcmp(classname, "func_door")) {
        SpawnDoor(model);
    } else if (!strcmp(classname, "misc_portal_surface") && origin[0]) {
        SpawnPortalSurface(at);
    }
}

// Walks the map's entity text: the player starts (else the deathmatch
// spots), a door, mirrors.
static void SpawnLevelEntities(void)
{
    char key[256], value[256];
    char classname[256] = "", origin[256] = "", model[256] = "", angle[256] = "";
    int spotFound = SPOT_NONE;
    // Without any spot: one above the origin.
    spawnOrigins[0][0] = spawnOrigins[0][1] = 0;
    spawnOrigins[0][2] = 32;
    spawnYaws[0] = 0;
    numSpawnSpots = 0;
    numLevelEntities = 0;
    door = nullptr;
    doorOpen = 0;
    while (engine(GT_GET_ENTITY_TOKEN, key, (int)sizeof(key))) {
        if (!strcmp(key, "{")) {
            classname[0] = origin[0] = model[0] = angle[0] = 0;
            continue;
        }
        if (!strcmp(key, "}")) {
            SpawnEntity(classname, origin, model, angle, &spotFound);
            continue;
        }
        if (!engine(GT_GET_ENTITY_TOKEN, value, (int)sizeof(value)))
            break;
        if (!strcmp(key, "classname"))
            memcpy(classname, value, sizeof(classname));
        else if (!strcmp(key, "origin"))
            memcpy(origin, value, sizeof(origin));
        else if (!strcmp(key, "model"))
            memcpy(model, value, sizeof(model));
        else if (!strcmp(key, "angle"))
            memcpy(angle, value, sizeof(angle));
    }
}

// "door open" and "door close" on the server console. Closing links the
// door solid and shuts the area portal it stands in; opening undoes both.
// Only a change of state moves the portal's count.
static int ConsoleCommand(void)
{
    char name[64], arg[64];
    engine(GT_CMD_ARG_COPY, 0, name, (int)sizeof(name));
    if (strcmp(name, "door"))
        return 0;
    engine(GT_CMD_ARG_COPY, 1, arg, (int)sizeof(arg));
    if (!door) {
        Print("sample game: no door on this map\n");
        return 1;
    }
    if (!strcmp(arg, "close")) {
        if (doorOpen) {
            engine(GT_LINK_ENTITY, door);
            engine(GT_SET_ENTITY_AREA_PORTAL, door, 0);
            doorOpen = 0;
        }
        Print("sample game: door closed\n");
    } else if (!strcmp(arg, "open")) {
        if (!doorOpen) {
            engine(GT_SET_ENTITY_AREA_PORTAL, door, 1);
            engine(GT_UNLINK_ENTITY, door);
            doorOpen = 1;
        }
        Print("sample game: door opened\n");
    } else {
        Print("usage: door open|close\n");
    }
    return 1;
}

// A restart keeps the collision model and its portal counts: an open door
// gives its count back, so the next start's opening is the only one.
static void Shutdown(int restart)
{
    if (restart && door && doorOpen)
        engine(GT_SET_ENTITY_AREA_PORTAL, door, 0);
    door = nullptr;
}

static void LinkPlayer(int n)
{
    gameEntity_t *ent = &ents[n];
    playerState_t *ps = &clients[n];
    for (int i = 0; i < 3; i++) {
        ent->s.origin[i] = ps->origin[i];
        ent->s.pos.trBase[i] = ps->origin[i];
        ent->r.linkOrigin[i] = ps->origin[i];
    }
    engine(GT_LINK_ENTITY, ent);
}

static void GameInit(int time)
{
    memset(ents, 0, sizeof(ents));
    memset(clients, 0, sizeof(clients));
    memset(nextShotTime, 0, sizeof(nextShotTime));
    levelTime = time;
    for (int i = 0; i < MAX_GENTITIES; i++) {
        ents[i].s.number = i;
        ents[i].r.ownerEntity = ENTITYNUM_NONE;
    }
    // The server must know the entities before any of them is linked.
    engine(GT_SET_GAME_DATA_POINTERS, ents, MAX_GENTITIES, (int)sizeof(gameEntity_t), clients,
           (int)sizeof(playerState_t));
    SpawnLevelEntities();
    Print("sample game: ready\n");
}

static int ClientConnect(int n)
{
    char text[256];
    engine(GT_CVAR_STRING_VALUE, "g_sampleRefuse", text, (int)sizeof(text));
    if (text[0]) {
        memcpy(refusal, text, sizeof(refusal));
        return (int)(intptr_t)refusal;
    }
    memset(&clients[n], 0, sizeof(clients[n]));
    clients[n].clientNum = n;
    nextShotTime[n] = 0;
    return 0;
}

// Lets the box down onto the floor below the spawn point: a box resting
// exactly on the floor starts every move's trace in solid.
static void DropToFloor(int n)
{
    playerState_t *ps = &clients[n];
    gameEntity_t *ent = &ents[n];
    float start[3] = { ps->origin[0], ps->origin[1], ps->origin[2] + 16 };
    float end[3] = { ps->origin[0], ps->origin[1], ps->origin[2] - 256 };
    traceResult_t tr;
    engine(GT_TRACE_BOX, &tr, start, ent->r.mins, ent->r.maxs, end, n, MASK_PLAYERSOLID);
    if (tr.startSolid || tr.allSolid)
        return;
    for (int i = 0; i < 3; i++)
        ps->origin[i] = tr.endPos[i];
}

static void ClientBegin(int n)
{
    playerState_t *ps = &clients[n];
    gameEntity_t *ent = &ents[n];
    int spot = numSpawnSpots ? n % numSpawnSpots : 0;
    float spawnYaw = spawnYaws[spot];
    for (int i = 0; i < 3; i++)
        ps->origin[i] = spawnOrigins[spot][i];
    ps->viewheight = 40;
    // The start's facing: the client's own angles plus this offset.
    usercmd_t cmd;
    engine(GT_GET_USERCMD, n, &cmd);
    ps->delta_angles[1] = ((int)(spawnYaw * 65536.0f / 360.0f) - cmd.angles[1]) & 65535;
    ps->viewangles[1] = spawnYaw;
    ent->s.number = n;
    ent->s.eType = 1;
    ent->s.clientNum = n;
    ent->r.mins[0] = ent->r.mins[1] = -15;
    ent->r.mins[2] = -24;
    ent->r.maxs[0] = ent->r.maxs[1] = 15;
    ent->r.maxs[2] = 32;
    ent->r.contents = BODY_CONTENTS;
    DropToFloor(n);
    LinkPlayer(n);
}

// Impact marks take the slots after the level's entities; a mark lives
// until its time is up (freed in the frame) or its slot is the oldest.
#define MAX_IMPACTS 64

static gameEntity_t *NewImpact(void)
{
    int first = FIRST_LEVEL_ENTITY + numLevelEntities;
    gameEntity_t *oldest = nullptr;
    for (int n = first; n < first + MAX_IMPACTS && n < ENTITYNUM_NONE; n++) {
        gameEntity_t *ent = &ents[n];
        if (ent->s.eType != SAMPLE_ET_IMPACT)
            return ent;
        if (!oldest || ent->s.time < oldest->s.time)
            oldest = ent;
    }
    return oldest;
}

static void FreeExpiredImpacts(void)
{
    int first = FIRST_LEVEL_ENTITY + numLevelEntities;
    for (int n = first; n < first + MAX_IMPACTS && n < ENTITYNUM_NONE; n++) {
        gameEntity_t *ent = &ents[n];
        if (ent->s.eType == SAMPLE_ET_IMPACT && levelTime - ent->s.time >= IMPACT_LIFE) {
            engine(GT_UNLINK_ENTITY, ent);
            ent->s.eType = 0;
        }
    }
}

// A shot from the eye along the view, stopped by walls and bodies.
static void FireShot(int n, float c, float s)
{
    playerState_t *ps = &clients[n];
    float start[3] = { ps->origin[0], ps->origin[1], ps->origin[2] + (float)ps->viewheight };
    float end[3] = { start[0] + c * SHOT_RANGE, start[1] + s * SHOT_RANGE, start[2] };
    float none[3] = { 0, 0, 0 };
    traceResult_t tr;
    engine(GT_TRACE_BOX, &tr, start, none, none, end, n, MASK_PLAYERSOLID);
    gameEntity_t *mark = NewImpact();
    if (!mark)
        return;
    engine(GT_UNLINK_ENTITY, mark);
    mark->s.eType = SAMPLE_ET_IMPACT;
    mark->s.time = levelTime;
    mark->s.otherEntityNum = n;
    for (int i = 0; i < 3; i++) {
        mark->s.origin[i] = mark->s.pos.trBase[i] = mark->r.linkOrigin[i] = tr.endPos[i];
        mark->s.origin2[i] = start[i];
    }
    engine(GT_LINK_ENTITY, mark);
}

// Moves the player along its view yaw by its movement keys, as far as the
// walls let it.
static void ClientThink(int n)
{
    usercmd_t cmd;
    playerState_t *ps = &clients[n];
    gameEntity_t *ent = &ents[n];
    engine(GT_GET_USERCMD, n, &cmd);

    int msec = cmd.serverTime - ps->commandTime;
    ps->commandTime = cmd.serverTime;
    if (msec <= 0)
        return;
    if (msec > 200)
        msec = 200;
    int attack = cmd.buttons & SAMPLE_BUTTON_ATTACK;

    float yaw =
        (float)((cmd.angles[1] + ps->delta_angles[1]) & 65535) * (360.0f / 65536.0f) * 3.14159265f / 180.0f;
    float c = Float(engine(GT_COS, Bits(yaw)));
    float s = Float(engine(GT_SIN, Bits(yaw)));
    float forward = cmd.forwardmove / 127.0f, right = cmd.rightmove / 127.0f;
    float dt = msec / 1000.0f;
    float end[3];
    end[0] = ps->origin[0] + (c * forward + s * right) * PLAYER_SPEED * dt;
    end[1] = ps->origin[1] + (s * forward - c * right) * PLAYER_SPEED * dt;
    end[2] = ps->origin[2];
    ps->viewangles[1] = yaw * 180.0f / 3.14159265f;

    traceResult_t tr;
    engine(GT_TRACE_BOX, &tr, ps->origin, ent->r.mins, ent->r.maxs, end, n, MASK_PLAYERSOLID);
    if (!tr.startSolid) {
        for (int i = 0; i < 3; i++)
            ps->origin[i] = tr.endPos[i];
    }
    LinkPlayer(n);
    if (attack && cmd.serverTime >= nextShotTime[n]) {
        nextShotTime[n] = cmd.serverTime + SHOT_INTERVAL;
        FireShot(n, c, s);
    }
}

extern "C" __attribute__((visibility("default"))) void dllEntry(engineCall_t call)
{
    engine = call;
}

extern "C" __attribute__((visibility("default"))) int vmMain(int command, int a0, int a1, int a2, int a3,
                                                             int a4, int a5, int a6, int a7, int a8, int a9,
                                                             int a10, int a11)
{
    (void)a1;
    (void)a2;
    (void)a3;
    (void)a4;
    (void)a5;
    (void)a6;
    (void)a7;
    (void)a8;
    (void)a9;
    (void)a10;
    (void)a11;
    switch (command) {
    case GE_INIT:
        GameInit(a0);
        return 0;
    case GE_CLIENT_CONNECT:
        return ClientConnect(a0);
    case GE_CLIENT_BEGIN:
        ClientBegin(a0);
        return 0;
    case GE_CLIENT_THINK:
        ClientThink(a0);
        return 0;
    case GE_RUN_FRAME:
        levelTime = a0;
        FreeExpiredImpacts();
        return 0;
    case GE_SHUTDOWN:
        Shutdown(a0);
        return 0;
    case GE_CONSOLE_COMMAND:
        return ConsoleCommand();
    case GE_CLIENT_DISCONNECT:
        engine(GT_UNLINK_ENTITY, &ents[a0]);
        return 0;
    default:
        return 0;
    }
}
