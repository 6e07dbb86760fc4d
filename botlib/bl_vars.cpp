// Library variables: the library's own named settings, kept in one list and
// set by the host through the export table at any time.
#include <string.h>

#include "botlib/bl_local.h"

// Keeps named settings in one linked list, each with its text, the number parsed from it and a
// changed mark. Lookups, the Require calls and Assign all go through BotLibVar_Find; a missing
// name is created by the latter two and merely answered with a default by the others. New
// variables go to the front, and the list holds them until BotLibVar_FreeAll.
static botLibVar_t *botlibvarheap;

// Takes digits with at most one point; any other character, a sign or space included, makes the
// whole result 0. For "12.5" value goes 1, 12, then 12 + 5 x 0.1 = 12.5, while "-3" and "1.2.3"
// give 0.
float BotLibVar_ParseNumber(const char *text)
{
    long double value = 0;
    long double fraction = 0; // the place of the next fraction digit
    int point = 0;
    if (!text || !text[0])
        return 0;
    for (const char *p = text; *p; p++) {
        if (*p >= '0' && *p <= '9') {
            if (point) {
                value += (*p - '0') * fraction;
                fraction /= 10;
            } else {
                value = value * 10 + (*p - '0');
            }
        } else if (*p == '.' && !point) {
            point = 1;
            fraction = 0.1L;
        } else {
            return 0;
        }
    }
    return (float)value;
}

// Names match without regard to case, so "MaxClients" and "maxclients" are one variable.
botLibVar_t *BotLibVar_Find(const char *name)
{
    for (botLibVar_t *v = botlibvarheap; v; v = v->next) {
        if (!Ys_stricmp(v->name, name))
            return v;
    }
    return nullptr;
}

// The text belongs to the variable and BotLibVar_Assign frees it, so a caller that keeps it must
// copy it.
const char *BotLibVar_Text(const char *name)
{
    botLibVar_t *v = BotLibVar_Find(name);
    return v ? v->string : "";
}

float BotLibVar_Number(const char *name)
{
    botLibVar_t *v = BotLibVar_Find(name);
    return v ? v->value : 0;
}

// Doesn't free a former string; BotLibVar_Assign does that first. A variable made from its default
// also counts as changed.
static void BotLibVar_SetText(botLibVar_t *v, const char *value)
{
    int len = (int)strlen(value);
    v->string = (char *)BotMem_Alloc(len + 1);
    memcpy(v->string, value, len + 1);
    v->value = BotLibVar_ParseNumber(v->string);
    v->changed = 1;
}

// The name sits in the same block right behind the struct, so freeing the variable frees it too.
// The string is still null here, and both callers set it at once.
static botLibVar_t *BotLibVar_Create(const char *name)
{
    int len = (int)strlen(name);
    botLibVar_t *v = (botLibVar_t *)BotMem_AllocCleared(sizeof(botLibVar_t) + len + 1);
    v->name = (char *)(v + 1);
    memcpy(v->name, name, len + 1);
    v->next = botlibvarheap;
    botlibvarheap = v;
    return v;
}

// The default counts only when the variable doesn't exist yet; a value the host set earlier wins.
botLibVar_t *BotLibVar_Require(const char *name, const char *defaultText)
{
    botLibVar_t *v = BotLibVar_Find(name);
    if (v)
        return v;
    v = BotLibVar_Create(name);
    BotLibVar_SetText(v, defaultText);
    return v;
}

const char *BotLibVar_RequireText(const char *name, const char *defaultText)
{
    return BotLibVar_Require(name, defaultText)->string;
}

float BotLibVar_RequireNumber(const char *name, const char *defaultText)
{
    return BotLibVar_Require(name, defaultText)->value;
}

int BotLibVar_RequireCount(const char *name, const char *defaultText)
{
    // A larger count would overflow the table's size in bytes, and one past
    // the int range would not even truncate to a count.
    float value = BotLibVar_RequireNumber(name, defaultText);
    // Too large a count gives 0, not the limit. A fraction is cut off, so "32.9" gives 32.
    if (!(value < (float)BOTLIB_MAX_TABLE_RECORDS + 1))
        return 0;
    return (int)value;
}

void BotLibVar_Assign(const char *name, const char *value)
{
    botLibVar_t *v = BotLibVar_Find(name);
    if (v)
        BotMem_Free(v->string);
    else
        v = BotLibVar_Create(name);
    BotLibVar_SetText(v, value);
}

int BotLibVar_WasChanged(const char *name)
{
    botLibVar_t *v = BotLibVar_Find(name);
    return v ? v->changed : 0;
}

void BotLibVar_ClearChanged(const char *name)
{
    botLibVar_t *v = BotLibVar_Find(name);
    if (v)
        v->changed = 0;
}

void BotLibVar_FreeAll(void)
{
    while (botlibvarheap) {
        botLibVar_t *v = botlibvarheap;
        // The head moves on before the block that holds next is freed.
        botlibvarheap = v->next;
        BotMem_Free(v->string);
        BotMem_Free(v);
    }
}
