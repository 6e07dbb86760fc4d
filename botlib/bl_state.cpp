// The library's shared state and checks: the host services it was handed,
// its globals, the set-up and number checks every operation makes, its
// clock and its random numbers.
#include <stdlib.h>

#include "botlib/bl_local.h"
#include "include/platform_api.h"

botLibImports_t botimport;
botLibGlobals_t botlibglobals;
int bot_developer;

int BotLib_IsSetUp(const char *operation)
{
    if (!botlibglobals.setUp) {
        botimport.Print(BOTPRINT_ERROR, "%s: bot library used before being setup\n", operation);
        return 0;
    }
    return 1;
}

// Entity and client numbers are checked alike, named by their kind.
static int BotLib_NumberInRange(int number, int count, const char *kind, const char *operation)
{
    if (number < 0 || number > count - 1) {
        botimport.Print(BOTPRINT_ERROR, "%s: invalid %s number %d, [0, %d]\n", operation, kind, number, count - 1);
        return 0;
    }
    return 1;
}

int BotLib_ValidEntityNumber(int number, const char *operation)
{
    return BotLib_NumberInRange(number, botlibglobals.maxEntities, "entity", operation);
}

int BotLib_ValidClientNumber(int number, const char *operation)
{
    return BotLib_NumberInRange(number, botlibglobals.maxClients, "client", operation);
}

int BotLib_Milliseconds(void)
{
    static int started;
    static int base;
    int now = Sys_ElapsedMsec();
    if (!started) {
        started = 1;
        base = now;
    }
    return now - base;
}

// ---------------------------------------------------------------- random numbers

float BotLib_Random(void)
{
    return (float)(rand() & 0x7fff) / 32767.0f;
}

float BotLib_CRandom(void)
{
    return 2.0f * (BotLib_Random() - 0.5f);
}
