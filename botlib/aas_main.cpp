// The two navigation worlds' life cycle: set-up, loading a map's worlds,
// the per-frame step that finishes their preparation, shutdown, and the
// string-index table.
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_cluster.h"
#include "botlib/aas_debug_reach.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_file.h"
#include "botlib/aas_local.h"
#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_optimize.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routetable.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

int AAS_ZeroStub(void)
{
    return 0;
}

// ---------------------------------------------------------------- set-up and loading

int AAS_SetupWorlds(void)
{
    AAS_SetCurrentWorld(0);
    aasWorld_t *w = defaultaasworld;
    w->maxClients = BotLibVar_RequireCount("maxclients", "128");
    w->maxEntities = BotLibVar_RequireCount("maxentities", "1024");
    if (w->entities)
        BotMem_Free(w->entities);
    w->entities = (aasEntity_t *)BotMem_HunkAllocCleared(w->maxEntities * (int)sizeof(aasEntity_t));
    AAS_InvalidateAllEntities();
    w->numFrames = 0;
    return BOTLIB_OK;
}

int AAS_LoadWorldFiles(const char *worldName)
{
    aasWorld_t *w = aasworld;
    Ys_strncpyz(w->mapName, worldName, sizeof(w->mapName));
    AAS_ClearEntityLinks();
    AAS_LoadMapEntities();
    char path[64];
    if (snprintf(path, sizeof(path), "maps/%s.aas", worldName) >= (int)sizeof(path)) {
        AAS_PrintFatal("can't open maps/%s.aas: the name is too long\n", worldName);
        return BOTLIB_NAV_CANNOT_OPEN;
    }
    int code = AAS_LoadNavigationFile(path);
    if (code)
        return code;
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", path);
    Ys_strncpyz(w->fileName, path, sizeof(w->fileName));
    return BOTLIB_OK;
}

int AAS_LoadWorlds(const char *mapName)
{
    if (!mapName)
        return 0;
    int failed = 0, anyLoaded = 0;
    for (int n = 0; n < 2; n++) {
        AAS_SetCurrentWorld(n);
        aasWorld_t *w = aasworld;
        char worldName[300];
        snprintf(worldName, sizeof(worldName), "%.255s_b%i", mapName, n);
        AAS_ReleaseRouting();
        w->initialised = 0;
        int code = AAS_LoadWorldFiles(worldName);
        if (code) {
            w->loaded = 0;
            failed = code;
            continue;
        }
        anyLoaded = 1;
        AAS_InitPhysicsSettings();
        AAS_InitLinkHeap();
        AAS_InitAreaEntityLinks();
        AAS_StartReachability();
        AAS_StartClusterUnit();
    }
    // What follows the load (the level items) belongs to the world that
    // holds the map's navigation; most maps have only world 0's file.
    AAS_SetCurrentWorld(aasworlds[0].loaded || !aasworlds[1].loaded ? 0 : 1);
    return anyLoaded ? BOTLIB_OK : failed;
}

// Finishes a loaded world's preparation.
static void AAS_ContinueWorldSetup(void)
{
    aasWorld_t *w = aasworld;
    if (!w->loaded || w->initialised)
        return;
    if (AAS_ContinueReachability())
        return;
    AAS_ComputeClusters();
    if (!w->loaded)
        return;
    // "nowrite": a host that keeps no files (a tool looking at the worlds)
    // has nothing written, so no write is tried and none fails.
    if ((w->saveFile || BotLibVar_Number("forcewrite")) && !BotLibVar_Number("nowrite")) {
        if (!BotLibVar_RequireNumber("nooptimize", "1"))
            AAS_OptimizeNavigationData();
        if (AAS_WriteNavigationFile(w->fileName))
            botimport.Print(BOTPRINT_MESSAGE, "%s written succesfully\n", w->fileName);
        else
            botimport.Print(BOTPRINT_ERROR, "couldn't write %s\n", w->fileName);
    }
    AAS_SetupRouting();
    w->initialised = 1;
    botimport.Print(BOTPRINT_MESSAGE, "AAS initialized.\n");
}

int AAS_StartWorldsFrame(float time)
{
    for (int n = 0; n < 2; n++) {
        AAS_SetCurrentWorld(n);
        aasworld->time = time;
        AAS_InvalidateAllEntities();
        AAS_ContinueWorldSetup();
        // The budget of new area caches is the module's until the next
        // step, whatever the world's set-up spent of it.
        AAS_ResetFrameRouting();
    }
    // Both worlds count frames, so an entity update of the first frame
    // links even an entity that never moves.
    aasworlds[0].numFrames++;
    aasworlds[1].numFrames++;
    return 0;
}

void AAS_ShutdownWorlds(void)
{
    for (int n = 0; n < 2; n++) {
        AAS_SetCurrentWorld(n);
        aasWorld_t *w = aasworld;
        AAS_FreeRouteTable();
        AAS_ReleaseRouting();
        AAS_StopClusterUnit();
        AAS_StopReachability();
        AAS_FreeMapEntities();
        AAS_FreeLinkHeap();
        AAS_FreeAreaEntityLinks();
        AAS_FreeNavigationData();
        for (int i = 0; i < AAS_MAX_STRING_INDEXES; i++)
            BotMem_Free(w->stringIndexes[i]);
        if (n == 0)
            BotMem_Free(w->entities);
        memset(w, 0, sizeof(*w));
    }
    // The physics settings come from a loaded world and go with it, as
    // does the cycle through an area's links, timed by its clock.
    memset(&aassettings, 0, sizeof(aassettings));
    AAS_ForgetReachabilityCycle();
    AAS_SetCurrentWorld(0);
    botimport.Print(BOTPRINT_MESSAGE, "AAS shutdown.\n");
}

// ---------------------------------------------------------------- string indexes

void AAS_SetStringIndexes(int count, const char *const *strings)
{
    aasWorld_t *w = aasworld;
    if (count > AAS_MAX_STRING_INDEXES)
        count = AAS_MAX_STRING_INDEXES;
    for (int i = 0; i < count; i++) {
        if (!strings[i])
            continue;
        BotMem_Free(w->stringIndexes[i]);
        int size = (int)strlen(strings[i]) + 1;
        w->stringIndexes[i] = (char *)BotMem_Alloc(size);
        memcpy(w->stringIndexes[i], strings[i], size);
    }
    w->stringIndexesSetUp = 1;
}

const char *AAS_StringForIndex(const char *caller, char **table, int size, int index)
{
    if (!aasworld->stringIndexesSetUp) {
        botimport.Print(BOTPRINT_ERROR, "%s: index %d not setup\n", caller, index);
        return "";
    }
    if (index < 0 || index >= size) {
        botimport.Print(BOTPRINT_ERROR, "%s: index %d out of range\n", caller, index);
        return "";
    }
    if (table[index])
        return table[index];
    if (index)
        botimport.Print(BOTPRINT_ERROR, "%s: reference to unused index %d\n", caller, index);
    return "";
}

int AAS_IndexForString(const char *caller, char **table, int size, const char *text)
{
    if (!aasworld->stringIndexesSetUp) {
        botimport.Print(BOTPRINT_ERROR, "%s: index not setup \"%s\"\n", caller, text);
        return 0;
    }
    for (int i = 0; i < size; i++) {
        if (table[i] && !Ys_stricmp(table[i], text))
            return i;
    }
    return 0;
}
