// Map queries through the host services, and the store of the map's
// entities parsed from its entity text.
#include <stdlib.h>
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"

// Passes traces, contents and visibility queries on to the host through botimport, and answers key
// lookups on the map's entities from its own parsed copy of their text. AAS_LoadMapEntities copies
// the text and parses it twice: the first pass validates and measures, the second fills one block
// with key and value records. Entity numbers start at 1, so 0 can mean none. The vector, float and
// integer getters fetch their text through AAS_MapEntityValue. All parsed state is in mapEntities;
// until a load succeeds in parsing, no entity number is valid.
#define MAX_MAP_ENTITIES       2048
#define MAP_ENTITY_VALUE_CHARS 128

// The key and value strings lie directly behind their record in the shared block, so a record is
// not freed by itself: freeing mapEntities.pairs releases them all.
typedef struct mapEntityPair_s {
    char *key;
    char *value;
    struct mapEntityPair_s *next;
} mapEntityPair_t;

// All zero is the empty state. numEntities is one more than the highest entity number, and
// entities holds the head of each entity's record chain, with slot 0 unused. textLength includes
// the terminator.
typedef struct {
    int loaded;
    int textLength;
    char *text;
    char *pairs;
    int numEntities;
    mapEntityPair_t *entities[MAX_MAP_ENTITIES];
} mapEntityStore_t;

static mapEntityStore_t mapEntities;

// ---------------------------------------------------------------- host wrappers

void AAS_HostTrace(botTrace_t *trace, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                   const vector3_t end, int passEntity, int contentMask)
{
    botimport.Trace(trace, start, mins, maxs, end, passEntity, contentMask);
}

int AAS_EntityCollisionTrace(int entityNum, const vector3_t start, const vector3_t mins, const vector3_t maxs,
                             const vector3_t end, int contentMask, botTrace_t *trace)
{
    botTrace_t t;
    memset(&t, 0, sizeof(t));
    botimport.EntityTrace(&t, start, mins, maxs, end, entityNum, contentMask);
    // The caller must have set trace->fraction beforehand. Only a strictly nearer hit replaces the
    // result: 0.4 replaces 0.6, while another 0.6 leaves the earlier trace in place.
    if (t.fraction < trace->fraction) {
        *trace = t;
        return 1;
    }
    return 0;
}

int AAS_ContentsAtPoint(const vector3_t point)
{
    return botimport.PointContents(point);
}

int AAS_PointsInPVS(const vector3_t a, const vector3_t b)
{
    return botimport.InPVS(a, b);
}

int AAS_PointsAudible(const vector3_t a, const vector3_t b)
{
    return 1;
}

void AAS_ModelBounds(int modelIndex, const vector3_t angles, vector3_t mins, vector3_t maxs, vector3_t origin)
{
    botimport.BSPModelBounds(modelIndex, angles, mins, maxs, origin);
}

void *AAS_LinkLeaves(const vector3_t mins, const vector3_t maxs, int entityNum)
{
    return nullptr;
}

void AAS_ReleaseLeafLinks(void *leaves) {}

int AAS_MapZeroStubA(void)
{
    return 0;
}

int AAS_MapZeroStubB(void)
{
    return 0;
}

// ---------------------------------------------------------------- the store

void AAS_FreeMapEntities(void)
{
    // AAS_LoadMapEntities also comes here before the first load, with both pointers null. The
    // memset restores that state, so a repeated call does not free a block twice.
    BotMem_Free(mapEntities.pairs);
    BotMem_Free(mapEntities.text);
    memset(&mapEntities, 0, sizeof(mapEntities));
}

// Drops what was parsed but keeps the text, so it serves both to start a parse and to undo a
// failed one.
static void AAS_ReleasePairs(void)
{
    BotMem_Free(mapEntities.pairs);
    mapEntities.pairs = nullptr;
    mapEntities.numEntities = 0;
    memset(mapEntities.entities, 0, sizeof(mapEntities.entities));
}

// Pass 0 checks the text and measures the pair block; pass 1 fills it.
// Answers the block size, or -1 when the text is malformed.
static int AAS_ParseMapEntitiesPass(int build, int blockSize)
{
    lexScript_t *script = Lex_LoadMemory(mapEntities.text, mapEntities.textLength, "entdata");
    if (!script)
        return -1;
    // Key and value are neighbouring strings, so joining them would turn "classname" "light" into
    // one token. Without escapes a backslash stays an ordinary character.
    Lex_SetFlags(script, LEXFL_NOSTRINGJOIN | LEXFL_NOESCAPES);
    scriptToken_t token;
    int size = 0, blocks = 0;
    char *fill = mapEntities.pairs;
    while (Lex_ReadToken(script, &token)) {
        if (strcmp(token.text, "{")) {
            Lex_Error(script, "invalid %s\n", token.text);
            Lex_Free(script);
            return -1;
        }
        // Counting before use makes the first block entity 1 and the last accepted one 2047; the
        // next block ends the pass. Both passes stop at the same place, so the measured size still
        // fits, and only the first one prints.
        if (++blocks >= MAX_MAP_ENTITIES) {
            if (!build)
                botimport.Print(BOTPRINT_MESSAGE, "too many entities in BSP file\n");
            break;
        }
        int entity = blocks;
        int closed = 0;
        while (Lex_ReadToken(script, &token)) {
            if (!strcmp(token.text, "}")) {
                closed = 1;
                break;
            }
            if (token.type != LEXTOK_STRING) {
                Lex_Error(script, "invalid %s\n", token.text);
                Lex_Free(script);
                return -1;
            }
            char key[MAX_TOKEN];
            Lex_StripDoubleQuotes(token.text);
            // The key is saved because the next read puts the value into the same token.
            memcpy(key, token.text, sizeof(key));
            if (!Lex_ExpectType(script, LEXTOK_STRING, 0, &token)) {
                Lex_Free(script);
                return -1;
            }
            Lex_StripDoubleQuotes(token.text);
            // Lengths include the terminators. With a 12-byte record aligned to 4, "origin" and "0
            // 0 64" need 12 + 7 + 7 = 26 bytes, rounded up to 28.
            int keyLen = (int)strlen(key) + 1, valueLen = (int)strlen(token.text) + 1;
            // Each record starts aligned for its pointers.
            int need =
                ((int)sizeof(mapEntityPair_t) + keyLen + valueLen + (int)alignof(mapEntityPair_t) - 1) &
                ~((int)alignof(mapEntityPair_t) - 1);
            if (build) {
                // The checking pass measured this text; never write past it.
                if (size + need > blockSize) {
                    Lex_Free(script);
                    return -1;
                }
                mapEntityPair_t *pair = (mapEntityPair_t *)fill;
                pair->key = fill + sizeof(mapEntityPair_t);
                pair->value = pair->key + keyLen;
                memcpy(pair->key, key, keyLen);
                memcpy(pair->value, token.text, valueLen);
                // Records are pushed at the head, so a lookup meets the last one first: when a key
                // is repeated in an entity, its later value wins.
                pair->next = mapEntities.entities[entity];
                mapEntities.entities[entity] = pair;
                fill += need;
            }
            size += need;
        }
        if (!closed) {
            Lex_Error(script, "missing }\n");
            Lex_Free(script);
            return -1;
        }
        if (build)
            mapEntities.numEntities = entity + 1;
    }
    Lex_Free(script);
    return size;
}

static void AAS_ParseMapEntities(void)
{
    AAS_ReleasePairs();
    // Malformed text leaves the store without entities, and the load as a whole still answers 0.
    int size = AAS_ParseMapEntitiesPass(0, 0);
    if (size < 0)
        return;
    // Text without entities measures 0, so at least one byte is requested. The count of 1 below
    // covers only the unused slot 0, which leaves no valid entity number.
    mapEntities.pairs = (char *)BotMem_HunkAllocCleared(size > 0 ? size : 1);
    mapEntities.numEntities = 1;
    if (AAS_ParseMapEntitiesPass(1, size) < 0)
        AAS_ReleasePairs();
}

int AAS_LoadMapEntities(void)
{
    AAS_FreeMapEntities();
    const char *text = botimport.BSPEntityData ? botimport.BSPEntityData() : nullptr;
    if (!text)
        text = "";
    mapEntities.textLength = (int)strlen(text) + 1;
    mapEntities.text = (char *)BotMem_HunkAlloc(mapEntities.textLength);
    memcpy(mapEntities.text, text, mapEntities.textLength);
    AAS_ParseMapEntities();
    mapEntities.loaded = 1;
    return 0;
}

// ---------------------------------------------------------------- queries

int AAS_MapEntityValid(int entity)
{
    if (entity <= 0 || entity >= mapEntities.numEntities) {
        botimport.Print(BOTPRINT_MESSAGE, "bsp entity out of range\n");
        return 0;
    }
    return 1;
}

int AAS_MapEntityNext(int entity)
{
    // The range is tested here and not through AAS_MapEntityValid, because reaching the end of a
    // walk is normal and should print no message.
    if (entity + 1 > 0 && entity + 1 < mapEntities.numEntities)
        return entity + 1;
    return 0;
}

int AAS_MapEntityValue(int entity, const char *key, char *value, int size)
{
    if (value && size > 0)
        value[0] = 0;
    if (!AAS_MapEntityValid(entity) || !key)
        return 0;
    for (mapEntityPair_t *p = mapEntities.entities[entity]; p; p = p->next) {
        if (!strcmp(p->key, key)) {
            if (value && size > 0) {
                // strncpy leaves out the terminator when the value fills the space, so it is
                // written explicitly. With size 4, "light" becomes "lig".
                strncpy(value, p->value, size - 1);
                value[size - 1] = 0;
            }
            return 1;
        }
    }
    return 0;
}

// A decimal number as "%lf" reads it, in any process locale: answers the
// characters taken, 0 when no number starts here.
static int AAS_ScanNumber(const char *text, double *out)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        p++;
    int negative = 0;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    // "12.5e1" runs through 12, then 12.5, then 125, and answers 6 characters taken. At least one
    // digit is needed before or after the point.
    double value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        digits++;
    }
    if (*p == '.') {
        p++;
        double place = 0.1;
        while (*p >= '0' && *p <= '9') {
            value += (*p++ - '0') * place;
            place /= 10;
            digits++;
        }
    }
    if (!digits)
        return 0;
    if (*p == 'e' || *p == 'E') {
        // The exponent is read ahead with its own pointer, so in "3e" only the "3" is taken and
        // the "e" is left unread.
        const char *q = p + 1;
        int expNegative = 0, exponent = 0, expDigits = 0;
        if (*q == '-' || *q == '+')
            expNegative = *q++ == '-';
        while (*q >= '0' && *q <= '9') {
            // Once the exponent reaches 1000 further digits are skipped without being added. It
            // can be 9999 at most, which prevents integer overflow and bounds the scaling loop.
            if (exponent < 1000)
                exponent = exponent * 10 + (*q - '0');
            q++;
            expDigits++;
        }
        if (expDigits) {
            p = q;
            for (int i = 0; i < exponent; i++)
                value = expNegative ? value / 10 : value * 10;
        }
    }
    *out = negative ? -value : value;
    return (int)(p - text);
}

int AAS_MapEntityVector(int entity, const char *key, vector3_t v)
{
    char text[MAP_ENTITY_VALUE_CHARS];
    if (v)
        v[0] = v[1] = v[2] = 0;
    if (!AAS_MapEntityValue(entity, key, text, sizeof(text)))
        return 0;
    double n[3] = { 0, 0, 0 };
    const char *p = text;
    // Each scan skips leading white space, so the position only moves by the characters taken. The
    // first thing that is no number ends the loop: "10 20" gives 10, 20, 0.
    for (int i = 0; i < 3; i++) {
        int used = AAS_ScanNumber(p, &n[i]);
        if (!used)
            break;
        p += used;
    }
    if (v) {
        v[0] = (float)n[0];
        v[1] = (float)n[1];
        v[2] = (float)n[2];
    }
    return 1;
}

int AAS_MapEntityFloat(int entity, const char *key, float *value)
{
    char text[MAP_ENTITY_VALUE_CHARS];
    if (value)
        *value = 0;
    if (!AAS_MapEntityValue(entity, key, text, sizeof(text)))
        return 0;
    double n = 0;
    // The count is ignored on purpose of the contract: text without a number leaves n at 0, and
    // the answer 1 says only that the key exists.
    AAS_ScanNumber(text, &n);
    if (value)
        *value = (float)n;
    return 1;
}

int AAS_MapEntityInt(int entity, const char *key, int *value)
{
    char text[MAP_ENTITY_VALUE_CHARS];
    if (value)
        *value = 0;
    if (!AAS_MapEntityValue(entity, key, text, sizeof(text)))
        return 0;
    // Reading stops at the first character that is not part of an integer, so "12.7" gives 12 and
    // a word gives 0.
    if (value)
        *value = (int)strtol(text, nullptr, 10);
    return 1;
}
