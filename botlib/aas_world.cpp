// The navigation worlds' record and the current world: the two worlds, the
// selection between them, their state queries and the fatal print. It calls
// no other unit of the navigation, so every unit may read the world.
#include <stdarg.h>
#include <stdio.h>

#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

aasWorld_t aasworlds[2];
aasWorld_t *aasworld = &aasworlds[0];

void AAS_PrintFatal(const char *fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    botimport.Print(BOTPRINT_FATAL, "%s", text);
}

void AAS_SetCurrentWorld(int world)
{
    if (world < 0 || world > 1) {
        AAS_PrintFatal("AAS_SetCurrentWorld: index out of range\n");
        return;
    }
    aasworld = &aasworlds[world];
}

int AAS_WorldLoaded(void)
{
    return aasworld->loaded;
}

int AAS_WorldReady(void)
{
    return aasworld->initialised;
}

float AAS_WorldTime(void)
{
    return aasworld->time;
}

int AAS_ModelIndexForName(const char *name)
{
    return 0;
}
