// Entry points of subsystems that do not exist yet, as the server sees
// them. Each answers what the server expects of a missing subsystem.
#include "include/botlib_api.h"

// No bot library: the server runs without one.
botLibExports_t *BotLibGetExports(int apiVersion, const botLibImports_t *imports)
{
    (void)apiVersion;
    (void)imports;
    return nullptr;
}
