// Characters: numbered traits read from character files per skill, cached
// by file and skill, completed from the default character and interpolated
// for the in-between skills.
#include <string.h>

#include "botlib/bl_character.h"
#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"
#include "botlib/bl_precomp.h"
#include "botlib/bl_struct.h"

// Entry 0 is never used: handles are 1..64.
static botCharacter_t *botcharacters[MAX_CHARACTER_HANDLES + 1];

// ---------------------------------------------------------------- handles

botCharacter_t *BotCharacter_FromHandle(int handle)
{
    // Handle 0 is refused like any other bad number, because the loaders return 0 for failure.
    if (handle <= 0 || handle > MAX_CHARACTER_HANDLES) {
        botimport.Print(BOTPRINT_FATAL, "character handle %d out of range\n", handle);
        return nullptr;
    }
    if (!botcharacters[handle]) {
        botimport.Print(BOTPRINT_FATAL, "invalid character %d\n", handle);
        return nullptr;
    }
    return botcharacters[handle];
}

// The lowest empty slot is returned but not reserved: the caller must store into it before asking
// again. A released number is reused, so a handle kept past its release may later name another
// character.
static int BotCharacter_FreeHandle(void)
{
    for (int h = 1; h <= MAX_CHARACTER_HANDLES; h++) {
        if (!botcharacters[h])
            return h;
    }
    return 0;
}

static void BotCharacter_FreeStrings(botCharacter_t *ch)
{
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        // Only string entries own memory; in the others the union holds a number that must not be
        // freed as a pointer.
        if (ch->c[i].type == CT_STRING)
            BotMem_Free(ch->c[i].value.string);
    }
}

static void BotCharacter_Destroy(botCharacter_t *ch)
{
    BotCharacter_FreeStrings(ch);
    BotMem_Free(ch);
}

void BotCharacter_Release(int handle)
{
    botCharacter_t *ch = BotCharacter_FromHandle(handle);
    if (!ch)
        return;
    BotCharacter_Destroy(ch);
    // The null marks the handle as free and keeps BotCharacter_FindCached from reading the freed
    // record.
    botcharacters[handle] = nullptr;
}

void BotCharacter_Shutdown(void)
{
    for (int h = 1; h <= MAX_CHARACTER_HANDLES; h++) {
        // Testing the slot here avoids a fatal print from BotCharacter_FromHandle for each unused
        // handle.
        if (botcharacters[h])
            BotCharacter_Release(h);
    }
}

static botCharacter_t *BotCharacter_New(const char *fileName, int skill)
{
    // Cleared memory makes every entry CT_EMPTY, which is 0. The duplicate check in
    // BotCharacter_ReadBlock and the gap test in BotCharacter_FillDefaults depend on it.
    botCharacter_t *ch = (botCharacter_t *)BotMem_AllocCleared(sizeof(botCharacter_t));
    Ys_strncpyz(ch->fileName, fileName, sizeof(ch->fileName));
    ch->skill = skill;
    return ch;
}

// Each string entry needs a block of its own, because destroying a character frees its strings; a
// block shared by two characters would be freed twice.
static char *BotCharacter_CopyString(const char *text)
{
    int length = (int)strlen(text);
    char *copy = (char *)BotMem_Alloc(length + 1);
    memcpy(copy, text, length + 1);
    return copy;
}

// ---------------------------------------------------------------- reading

static int BotCharacter_SkipBlock(precompSource_t *source)
{
    scriptToken_t token;
    // The caller has already consumed the opening brace, so the count starts inside the block and
    // reaches 0 at the matching "}".
    int depth = 1;
    while (depth > 0) {
        if (!Precomp_ExpectAny(source, &token))
            return 0;
        if (!strcmp(token.text, "{"))
            depth++;
        else if (!strcmp(token.text, "}"))
            depth--;
    }
    return 1;
}

// Entries up to the block's "}" (or the end of the input).
static int BotCharacter_ReadBlock(precompSource_t *source, botCharacter_t *ch)
{
    scriptToken_t token;
    while (Precomp_ReadToken(source, &token)) {
        if (!strcmp(token.text, "}"))
            return 1;
        // An entry is an index followed by its value, with nothing between them: 3 0.5 stores the
        // float 0.5 in c[3].
        if (token.type != LEXTOK_NUMBER || !(token.subtype & LEXNUM_INTEGER)) {
            Precomp_Error(source, "expected integer index, found %s\n", token.text);
            return 0;
        }
        if (token.intValue >= MAX_CHARACTERISTICS) {
            Precomp_Error(source, "characteristic index out of range [0, %d]\n", MAX_CHARACTERISTICS - 1);
            return 0;
        }
        int index = (int)token.intValue;
        botCharacteristic_t *c = &ch->c[index];
        // A repeated index fails the read; overwriting the entry instead would lose the block of a
        // string stored there.
        if (c->type != CT_EMPTY) {
            Precomp_Error(source, "characteristic %d already initialized\n", index);
            return 0;
        }
        if (!Precomp_ExpectAny(source, &token))
            return 0;
        if (token.type == LEXTOK_NUMBER) {
            // The way a number is written fixes its type: 1 becomes CT_INTEGER and 1.0 becomes
            // CT_FLOAT. This matters later, since BotCharacter_Interpolate blends only pairs of
            // floats.
            if (token.subtype & LEXNUM_FLOAT) {
                c->type = CT_FLOAT;
                c->value._float = (float)token.floatValue;
            } else {
                c->type = CT_INTEGER;
                c->value.integer = (int)token.intValue;
            }
        } else if (token.type == LEXTOK_STRING) {
            Lex_StripDoubleQuotes(token.text);
            c->type = CT_STRING;
            // The token is reused by the next read, so the text has to be copied out now.
            c->value.string = BotCharacter_CopyString(token.text);
        } else {
            Precomp_Error(source, "expected integer, float or string, found %s\n", token.text);
            return 0;
        }
    }
    return 1;
}

botCharacter_t *BotCharacter_ReadFile(const char *fileName, int skill)
{
    precompSource_t *source = BotConfig_Open(fileName);
    if (!source)
        return nullptr;
    // Created before parsing starts, so that every later failure can leave through the one exit
    // that frees the source, the record and the strings read so far.
    botCharacter_t *ch = BotCharacter_New(fileName, 0);
    int found = 0;
    scriptToken_t token;
    // Blocks are tried in file order and reading stops after the first match; text behind that
    // block is not parsed.
    while (!found && Precomp_ReadToken(source, &token)) {
        if (strcmp(token.text, "skill")) {
            Precomp_Error(source, "unknown definition %s\n", token.text);
            goto fail;
        }
        if (!Precomp_ExpectType(source, LEXTOK_NUMBER, 0, &token))
            goto fail;
        int blockSkill = (int)token.intValue;
        if (!Precomp_ExpectString(source, "{"))
            goto fail;
        // A negative skill takes the first block. Asked for skill 4 in a file with blocks 1 and 4,
        // the loop skips block 1 and reads block 4.
        if (skill >= 0 && blockSkill != skill) {
            if (!BotCharacter_SkipBlock(source))
                goto fail;
            continue;
        }
        // The record keeps the block's own skill rather than the requested one, which may be -1,
        // because the cache is searched by this number.
        ch->skill = blockSkill;
        if (!BotCharacter_ReadBlock(source, ch))
            goto fail;
        found = 1;
    }
    Precomp_Free(source);
    if (!found) {
        BotCharacter_Destroy(ch);
        return nullptr;
    }
    return ch;

fail:
    Precomp_Free(source);
    BotCharacter_Destroy(ch);
    return nullptr;
}

// ---------------------------------------------------------------- loading

int BotCharacter_FindCached(const char *fileName, int skill)
{
    for (int h = 1; h <= MAX_CHARACTER_HANDLES; h++) {
        botCharacter_t *ch = botcharacters[h];
        // The name must match exactly, letter case included. With a negative skill the lowest
        // handle of that file wins, whatever its skill.
        if (ch && !strcmp(ch->fileName, fileName) && (skill < 0 || ch->skill == skill))
            return h;
    }
    return 0;
}

// One step of the fall-back chain: a cached character, or the file read.
static int BotCharacter_TryCached(int reload, const char *cachedFile, int skill, const char *message,
                                  const char *requested)
{
    // While reloading, every cache step answers 0, so the chain moves on to the file itself.
    if (reload)
        return 0;
    int h = BotCharacter_FindCached(cachedFile, skill);
    // The message needs a %d and then a %s: the skill really found and the file asked for, which
    // is not the file used when the default stood in.
    if (h)
        botimport.Print(BOTPRINT_MESSAGE, message, botcharacters[h]->skill, requested);
    return h;
}

static int BotCharacter_TryRead(int handle, const char *file, int skill, const char *message,
                                const char *requested)
{
    botCharacter_t *ch = BotCharacter_ReadFile(file, skill);
    if (!ch)
        return 0;
    // The slot is filled only after a successful read, so after a failure the same handle can be
    // offered to the next step.
    botcharacters[handle] = ch;
    botimport.Print(BOTPRINT_MESSAGE, message, ch->skill, requested);
    return handle;
}

int BotCharacter_LoadCached(const char *fileName, int skill, int reload)
{
    // One free slot is found up front and offered to each read step in turn; a cache hit leaves it
    // unused.
    int handle = BotCharacter_FreeHandle();
    if (!handle)
        return 0;
    int h;
    // The order is this file at the wanted skill, the default file at that skill, this file at any
    // skill, then the default at any skill, with the cache before the disk each time. For skill 4
    // and a file holding only skill 1, a skill 4 block in the default file therefore wins over the
    // file's own skill 1.
    if ((h = BotCharacter_TryCached(reload, fileName, skill, "loaded cached skill %d from %s\n", fileName)))
        return h;
    if ((h = BotCharacter_TryRead(handle, fileName, skill, "loaded skill %d from %s\n", fileName)))
        return h;
    botimport.Print(BOTPRINT_WARNING, "couldn't find skill %d in %s\n", skill, fileName);
    if ((h = BotCharacter_TryCached(reload, DEFAULT_CHARACTER_FILE, skill,
                                    "loaded cached default skill %d from %s\n", fileName)))
        return h;
    if ((h = BotCharacter_TryRead(handle, DEFAULT_CHARACTER_FILE, skill, "loaded default skill %d from %s\n",
                                  fileName)))
        return h;
    if ((h = BotCharacter_TryCached(reload, fileName, -1, "loaded cached skill %d from %s\n", fileName)))
        return h;
    if ((h = BotCharacter_TryRead(handle, fileName, -1, "loaded skill %d from %s\n", fileName)))
        return h;
    if ((h = BotCharacter_TryCached(reload, DEFAULT_CHARACTER_FILE, -1,
                                    "loaded cached default skill %d from %s\n", fileName)))
        return h;
    if ((h = BotCharacter_TryRead(handle, DEFAULT_CHARACTER_FILE, -1, "loaded default skill %d from %s\n",
                                  fileName)))
        return h;
    botimport.Print(BOTPRINT_WARNING, "couldn't load any skill from %s\n", fileName);
    return 0;
}

void BotCharacter_FillDefaults(botCharacter_t *ch, const botCharacter_t *defaults)
{
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        // The character's own entries win; only its gaps are filled, and a gap in both stays
        // empty.
        if (ch->c[i].type != CT_EMPTY || defaults->c[i].type == CT_EMPTY)
            continue;
        ch->c[i] = defaults->c[i];
        // The struct copy above brought over the default's pointer; it is replaced at once so that
        // each character owns its string.
        if (defaults->c[i].type == CT_STRING)
            ch->c[i].value.string = BotCharacter_CopyString(defaults->c[i].value.string);
    }
}

static int BotCharacter_ReloadSet(void)
{
    return BotLibVar_Number("bot_reloadcharacters") != 0;
}

int BotCharacter_LoadSkill(const char *fileName, int skill)
{
    // The default may come from the cache even while bot_reloadcharacters is set; the setting
    // governs only the load of the named file below.
    int defaultHandle = BotCharacter_LoadCached(DEFAULT_CHARACTER_FILE, skill, 0);
    int handle = BotCharacter_LoadCached(fileName, skill, BotCharacter_ReloadSet());
    // The fall-back chain may answer with the default itself.
    if (defaultHandle && handle && handle != defaultHandle)
        BotCharacter_FillDefaults(botcharacters[handle], botcharacters[defaultHandle]);
    return handle;
}

int BotCharacter_Interpolate(int handle1, int handle2, int skill)
{
    botCharacter_t *ch1 = BotCharacter_FromHandle(handle1);
    botCharacter_t *ch2 = BotCharacter_FromHandle(handle2);
    if (!ch1 || !ch2)
        return 0;
    int handle = BotCharacter_FreeHandle();
    if (!handle)
        return 0;
    botCharacter_t *out = BotCharacter_New(ch1->fileName, skill);
    // Equal skills have no in-between: the first character's values hold.
    float scale = ch2->skill != ch1->skill ? (float)(skill - 1) / (float)(ch2->skill - ch1->skill) : 0.0f;
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        const botCharacteristic_t *a = &ch1->c[i];
        const botCharacteristic_t *b = &ch2->c[i];
        // With characters of skill 1 and 4 and a wanted skill of 2, scale is (2 - 1) / (4 - 1) =
        // 1/3, so 0.2 and 0.8 give 0.4; skill 3 gives 0.6. A float whose partner is not a float
        // matches no branch and stays empty.
        if (a->type == CT_FLOAT && b->type == CT_FLOAT) {
            out->c[i].type = CT_FLOAT;
            out->c[i].value._float = a->value._float + (b->value._float - a->value._float) * scale;
        } else if (a->type == CT_INTEGER) {
            // Integers are not blended: the first character's value holds whatever the second one
            // has.
            out->c[i] = *a;
        } else if (a->type == CT_STRING) {
            out->c[i].type = CT_STRING;
            // A copy, because BotCharacterLoad may release the first character while the result
            // lives on.
            out->c[i].value.string = BotCharacter_CopyString(a->value.string);
        }
    }
    botcharacters[handle] = out;
    return handle;
}

void BotCharacter_Dump(const botCharacter_t *ch)
{
    BotLog_Write("%s", ch->fileName);
    BotLog_Write("skill %d\n", ch->skill);
    BotLog_Write("{\n");
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        switch (ch->c[i].type) {
        case CT_INTEGER:
            BotLog_Write(" %4d %d\n", i, ch->c[i].value.integer);
            break;
        case CT_FLOAT:
            BotLog_Write(" %4d %f\n", i, ch->c[i].value._float);
            break;
        case CT_STRING:
            BotLog_Write(" %4d %s\n", i, ch->c[i].value.string);
            break;
        // Empty entries write no line, so a gap in the index column shows a trait that is not set.
        default:
            break;
        }
    }
    BotLog_Write("}\n");
}

// ---------------------------------------------------------------- export slots

int BotCharacterLoad(const char *fileName, int skill)
{
    if (!fileName)
        return 0;
    // Out-of-range skills are pulled to the nearest end: -3 loads as 1 and 9 as 5.
    if (skill < 1)
        skill = 1;
    else if (skill > 5)
        skill = 5;
    // These skills are loaded from files directly; 2 and 3 go on to be interpolated between 1 and
    // 4.
    if (skill == 1 || skill == 4 || skill == 5)
        return BotCharacter_LoadSkill(fileName, skill);

    // An earlier interpolation is stored under the file's name and its skill, so it is found here
    // and not built again.
    int h = BotCharacter_FindCached(fileName, skill);
    if (h) {
        botimport.Print(BOTPRINT_MESSAGE, "loaded cached skill %d from %s\n", skill, fileName);
        return h;
    }
    int first = BotCharacter_LoadSkill(fileName, 1);
    if (!first)
        return 0;
    int last = BotCharacter_LoadSkill(fileName, 4);
    // Without a second end point there is nothing to blend, so the skill 1 character itself is the
    // answer.
    if (!last)
        return first;
    h = BotCharacter_Interpolate(first, last, skill);
    // While reloading, the two characters were read for this load alone and
    // nothing finds them again: only the result keeps a handle.
    if (BotCharacter_ReloadSet()) {
        BotCharacter_Release(first);
        BotCharacter_Release(last);
    }
    // Tested only after the releases above, so that a failed interpolation while reloading does
    // not leave the two source characters holding handles.
    if (!h)
        return 0;
    // The skill-1 character may be the default standing in for the file;
    // the result is the file's own, so later loads find it in the cache.
    Ys_strncpyz(botcharacters[h]->fileName, fileName, sizeof(botcharacters[h]->fileName));
    BotCharacter_Dump(botcharacters[h]);
    return h;
}

void BotCharacterFree(int character)
{
    // Outside reloading, loads of the same file and skill share one handle, so freeing it for one
    // user would take it from the others.
    if (!BotCharacter_ReloadSet())
        return;
    BotCharacter_Release(character);
}

// The characteristic behind a handle and index, or null after the message.
static const botCharacteristic_t *BotCharacter_CheckIndex(int character, int index)
{
    const botCharacter_t *ch = BotCharacter_FromHandle(character);
    if (!ch)
        return nullptr;
    if (index < 0 || index >= MAX_CHARACTERISTICS) {
        botimport.Print(BOTPRINT_ERROR, "characteristic %d does not exist\n", index);
        return nullptr;
    }
    // An empty entry counts as an error, so the callers only have to tell integers, floats and
    // strings apart.
    if (ch->c[index].type == CT_EMPTY) {
        botimport.Print(BOTPRINT_ERROR, "characteristic %d is not initialized\n", index);
        return nullptr;
    }
    return &ch->c[index];
}

float BotCharacteristicFloat(int character, int index)
{
    const botCharacteristic_t *c = BotCharacter_CheckIndex(character, index);
    if (!c)
        return 0;
    if (c->type == CT_INTEGER)
        return (float)c->value.integer;
    if (c->type == CT_FLOAT)
        return c->value._float;
    botimport.Print(BOTPRINT_ERROR, "characteristic %d is not a float\n", index);
    return 0;
}

float BotCharacteristicFloatBounded(int character, int index, float min, float max)
{
    // Checked ahead of the clamp so that a bad entry returns a plain 0. Otherwise the 0 from the
    // failed lookup would be clamped too and come back as 0.5 for the range 0.5 to 1.
    if (!BotCharacter_CheckIndex(character, index))
        return 0;
    if (min > max) {
        botimport.Print(BOTPRINT_ERROR, "cannot bound characteristic %d between %f and %f\n", index, min,
                        max);
        return 0;
    }
    // Integer entries arrive here already converted, so an integer 7 bounded to 0 and 1 gives 1.
    float value = BotCharacteristicFloat(character, index);
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

int BotCharacteristicInt(int character, int index)
{
    const botCharacteristic_t *c = BotCharacter_CheckIndex(character, index);
    if (!c)
        return 0;
    if (c->type == CT_INTEGER)
        return c->value.integer;
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    if (c->type == CT_FLOAT)
        return (int)c->value._float;
    botimport.Print(BOTPRINT_ERROR, "characteristic %d is not a integer\n", index);
    return 0;
}

int BotCharacteristicIntBounded(int character, int index, int min, int max)
{
    // As in the float version, a bad entry must leave with 0 before the clamp could raise it to
    // min.
    if (!BotCharacter_CheckIndex(character, index))
        return 0;
    if (min > max) {
        botimport.Print(BOTPRINT_ERROR, "cannot bound characteristic %d between %d and %d\n", index, min,
                        max);
        return 0;
    }
    // Floats are truncated before the clamp: 0.9 bounded to 1 and 5 becomes 0 and is then raised
    // to 1.
    int value = BotCharacteristicInt(character, index);
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

void BotCharacteristicString(int character, int index, char *buffer, int size)
{
    const botCharacteristic_t *c = BotCharacter_CheckIndex(character, index);
    if (!c)
        return;
    if (c->type != CT_STRING) {
        botimport.Print(BOTPRINT_ERROR, "characteristic %d is not a string\n", index);
        return;
    }
    // A size below 1 leaves no room even for the terminator.
    if (!buffer || size < 1)
        return;
    // strncpy adds no terminator when the text fills the count, so the last byte is set by hand:
    // with size 4, "abcdef" arrives as "abc". A shorter text is padded with zeros, so the buffer
    // must really hold size bytes.
    strncpy(buffer, c->value.string, size - 1);
    buffer[size - 1] = 0;
}
