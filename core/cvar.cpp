// Console variables: the table, the setter and its flag rules, module
// mirrors, info strings and the variable commands.
#include "core/common.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define HASH_SIZE         256
// "seta <name> \"<value>\"" must stay one whole command line when read back
// (MAX_CMD_LINE), and its value within what "seta" joins (254 with the
// space it counts).
#define MAX_ARCHIVE_VALUE 252
// Table entries kept for the engine's own registrations: a variable that a
// script, the command line, a module or a server creates never takes them.
// Each variable the engine registers (or creates by its own assignment)
// draws on them, whether it is new or was set first. A client registers
// about 360 in all, a dedicated server about 140: these hold them with room
// to spare.
#define CVAR_ENGINE_RESERVE 512
// Entries a server's variables leave beyond the engine's, for the modules'
// own registrations.
#define CVAR_MODULE_ROOM 256
// The handle of a module's mirror whose registration was refused: no
// variable's, so its updates copy nothing.
#define CVAR_REFUSED_HANDLE MAX_CVARS

static consoleVar_t cvar_indexes[MAX_CVARS];
static int cvar_numIndexes;
static consoleVar_t *cvar_vars;
static consoleVar_t *cvar_hashTable[HASH_SIZE];
static consoleVar_t *sv_cheats;
static int cvar_settingFromServer; // the assignment under way is a server connection's
// Slots of the variables a server created, free again once its connection
// ended (nothing can point at them: registration ends a server's claim).
static consoleVar_t *cvar_freeSlots;
static int cvar_freeCount;
static int cvar_engineRegistered; // the variables the engine registered, each drawing on its reserve

// Who creates a variable: the engine's own code, or outside text (scripts,
// the command line) and modules, or a server's system info.
enum cvarCreator_t { CVAR_BY_ENGINE, CVAR_BY_OUTSIDE, CVAR_BY_SERVER };

int cvar_changedFlags;

// The error routine's steps that read or keep variables: a build script
// makes every error fatal, and the text is kept for the user in
// com_errorMessage.
static void Cvar_BuildScriptErrorsAreFatal(errorLevel_t *level, const char *text)
{
    if (Cvar_IntValue("com_buildScript"))
        *level = ERRLEVEL_FATAL;
}
// Registered at the start (Cvar_Startup), so that recording needs no new
// entry: an error raised because the table is full records its text too.
static void Cvar_RecordErrorMessage(errorLevel_t *level, const char *text)
{
    Cvar_Assign("com_errorMessage", text);
}
static const int cvar_errorStepsLent =
    Com_AddErrorStep(ERRSTEP_SETTLE_LEVEL, Cvar_BuildScriptErrorsAreFatal) +
    Com_AddErrorStep(ERRSTEP_RECORD, Cvar_RecordErrorMessage);

void Com_DeveloperPrint(const char *fmt, ...)
{
    if (!Cvar_IntValue("developer"))
        return;
    char msg[MAX_PRINT_MSG];
    va_list args;
    va_start(args, fmt);
    vsnprintf(msg, sizeof(msg), fmt, args);
    va_end(args);
    Com_ConsolePrint("%s", msg);
}

static int Cvar_LowerChar(int c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

static int Cvar_HashName(const char *name)
{
    if (!name) {
        Com_RaiseError(ERRLEVEL_DROP, "null name in generateHashValue");
    }
    int hash = 0;
    for (int i = 0; name[i]; i++) {
        hash += Cvar_LowerChar((signed char)name[i]) * (i + 119);
    }
    return hash & (HASH_SIZE - 1);
}

static int Cvar_ValidName(const char *name)
{
    return name && !strchr(name, '\\') && !strchr(name, '"') && !strchr(name, ';');
}

static int Cvar_NameIsSecret(const char *name)
{
    return Com_FindSubstring(name, "password", 0) != NULL;
}

// What listings and queries show of a value: secrets stay hidden, since
// console output also goes to remote-console replies and the log.
static const char *Cvar_ShownText(const consoleVar_t *var, const char *text)
{
    return (text && text[0] && Cvar_NameIsSecret(var->name)) ? "********" : text;
}

// Whether a value can be written in a "seta" line that reads back the same:
// the tokenizer has no escape for '"' and a line break ends the line.
static int Cvar_ValueArchivable(const char *name, const char *value)
{
    if (strpbrk(value, "\"\r\n")) {
        return 0;
    }
    int valueLength = (int)strlen(value);
    return valueLength <= MAX_ARCHIVE_VALUE && 9 + (int)strlen(name) + valueLength <= MAX_CMD_LINE;
}

// A name that tokenizes back to itself as one word.
static int Cvar_NameArchivable(const char *name)
{
    if (!name[0]) {
        return 0;
    }
    for (const char *p = name; *p; p++) {
        if ((signed char)*p <= ' ' || (p[0] == '/' && (p[1] == '/' || p[1] == '*'))) {
            return 0;
        }
    }
    return 1;
}

static void Cvar_ParseNumbers(const char *text, float *floatValue, int *intValue)
{
    *floatValue = (float)strtod(text, NULL);
    *intValue = atoi(text);
}

static void Cvar_SetNumbers(consoleVar_t *var)
{
    Cvar_ParseNumbers(var->text, &var->floatValue, &var->intValue);
}

// Another assignment than a server's: the value is no longer the server's.
static void Cvar_DropServerValue(consoleVar_t *var)
{
    var->serverValue = 0;
    if (var->ownText) {
        Z_Free(var->ownText);
        var->ownText = NULL;
    }
}

// Frees a record's texts; the record reads as empty.
static void Cvar_FreeTexts(consoleVar_t *var)
{
    char **texts[] = { &var->name, &var->text, &var->defaultText, &var->latchedText, &var->ownText };
    for (char **text : texts) {
        if (*text) {
            Z_Free(*text);
            *text = NULL;
        }
    }
}

// Takes a variable out of the list and frees its texts. A reusable slot
// leaves its hash chain for the free slots; otherwise the slot and its place
// in the hash chain stay, and lookups pass over a record without a name.
static void Cvar_RemoveRecord(consoleVar_t **prev, int reusable)
{
    consoleVar_t *var = *prev;
    *prev = var->nextVar;
    var->nextVar = NULL;
    if (reusable) {
        consoleVar_t **link = &cvar_hashTable[Cvar_HashName(var->name)];
        while (*link != var) {
            link = &(*link)->nextInBucket;
        }
        *link = var->nextInBucket;
        var->nextInBucket = NULL;
    }
    Cvar_FreeTexts(var);
    var->serverOwned = 0;
    var->serverPublished = 0;
    var->serverValue = 0;
    if (reusable) {
        var->nextVar = cvar_freeSlots;
        cvar_freeSlots = var;
        cvar_freeCount++;
    }
}

consoleVar_t *Cvar_Find(const char *name)
{
    for (consoleVar_t *var = cvar_hashTable[Cvar_HashName(name)]; var; var = var->nextInBucket) {
        if (var->name && !Ys_stricmp(name, var->name)) {
            return var;
        }
    }
    return NULL;
}

// A registration of a variable that holds a server's value. What a server
// created is the registrant's now, but a module's variable stays one the
// servers publish: its value and its updates stay the server's for the
// connection, as does the value of any variable registered for the system
// info. The engine's own other variables take their default. The value the
// variable goes back to at the end of the connection (and that is saved) is
// the registered default, unless it had one of its own already.
static void Cvar_RegisterServerValue(consoleVar_t *var, const char *defaultText, int flags, int byModule)
{
    if (var->serverOwned) {
        var->serverOwned = 0;
        var->serverPublished = byModule;
        Z_Free(var->defaultText);
        var->defaultText = Z_CopyString(defaultText);
    } else if (!byModule) {
        var->serverPublished = 0;
    }
    if (!var->serverValue) {
        return;
    }
    if (!var->serverPublished && !((flags | var->flags) & CVF_SYSTEMINFO)) {
        Cvar_DropServerValue(var);
        Z_Free(var->text);
        var->text = Z_CopyString(defaultText);
        Cvar_SetNumbers(var);
        var->changed = 1;
        var->changeCount++;
    } else if (!var->ownText) {
        var->ownText = Z_CopyString(defaultText);
    }
}

// Whether a new variable may take an entry: the engine's own is fatal when
// the table is full; one from outside is refused with a warning when only
// the entries kept for the engine's registrations still to come are left
// (and, for a server's, the modules' room beyond them).
static int Cvar_RoomForNew(const char *name, cvarCreator_t creator)
{
    int kept = 0;
    if (creator != CVAR_BY_ENGINE && cvar_engineRegistered < CVAR_ENGINE_RESERVE) {
        kept = CVAR_ENGINE_RESERVE - cvar_engineRegistered;
    }
    if (creator == CVAR_BY_SERVER) {
        kept += CVAR_MODULE_ROOM;
    }
    if (cvar_numIndexes - cvar_freeCount < MAX_CVARS - kept) {
        return 1;
    }
    if (creator == CVAR_BY_ENGINE) {
        Com_RaiseError(ERRLEVEL_FATAL, "MAX_CVARS");
    }
    Com_ConsolePrint("WARNING: cvar %s not created: the table is full\n", name);
    return 0;
}

static void Cvar_NoteEngineRegistration(consoleVar_t *var, cvarCreator_t creator)
{
    if (creator == CVAR_BY_ENGINE && !var->engineRegistered) {
        var->engineRegistered = 1;
        cvar_engineRegistered++;
    }
}

// Finds or creates a variable; null when a new one from outside finds no
// room (Cvar_RoomForNew).
static consoleVar_t *Cvar_Register(const char *name, const char *defaultText, int flags, int byModule,
                                   cvarCreator_t creator)
{
    if (!name || !defaultText) {
        Com_RaiseError(ERRLEVEL_FATAL, "Cvar_Get: NULL parameter");
    }
    if (!Cvar_ValidName(name)) {
        Com_ConsolePrint("invalid cvar name string: %s\n", name);
        name = "BADNAME";
    }

    consoleVar_t *var = Cvar_Find(name);
    if (var && (var->serverOwned || var->serverPublished)) {
        Cvar_RegisterServerValue(var, defaultText, flags, byModule);
    }
    if (var) {
        // Code registering a variable a user set first adopts it, whatever
        // its default: the owner holds the record from now on, so a restart
        // must not remove it. The registered default wins, the user's value
        // stays; an owner without a default of its own (an empty one, as a
        // password has) leaves the user's value as the default, as it does
        // for any variable that has one.
        if ((var->flags & CVF_USERCREATED) && !(flags & CVF_USERCREATED)) {
            var->flags &= ~CVF_USERCREATED;
            if (defaultText[0]) {
                Z_Free(var->defaultText);
                var->defaultText = Z_CopyString(defaultText);
            }
            cvar_changedFlags |= flags;
        }
        var->flags |= flags;
        if (!var->defaultText[0]) {
            Z_Free(var->defaultText);
            var->defaultText = Z_CopyString(defaultText);
        } else if (defaultText[0] && strcmp(var->defaultText, defaultText)) {
            Com_DeveloperPrint("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", var->name,
                               var->defaultText, defaultText);
        }
        if (var->latchedText) {
            char *latched = var->latchedText;
            var->latchedText = NULL;
            Cvar_Set2(name, latched, 1);
            Z_Free(latched);
        }
        Cvar_NoteEngineRegistration(var, creator);
        return var;
    }

    if (!Cvar_RoomForNew(name, creator)) {
        return NULL;
    }
    if (cvar_freeSlots) {
        var = cvar_freeSlots;
        cvar_freeSlots = var->nextVar;
        cvar_freeCount--;
    } else {
        var = &cvar_indexes[cvar_numIndexes++];
    }
    var->name = Z_CopyString(name);
    var->text = Z_CopyString(defaultText);
    var->defaultText = Z_CopyString(defaultText);
    var->latchedText = NULL;
    var->changed = 1;
    var->changeCount = 1;
    Cvar_SetNumbers(var);
    var->flags = flags;
    var->nextVar = cvar_vars;
    cvar_vars = var;
    int hash = Cvar_HashName(var->name);
    var->nextInBucket = cvar_hashTable[hash];
    cvar_hashTable[hash] = var;
    Cvar_NoteEngineRegistration(var, creator);
    return var;
}

consoleVar_t *Cvar_Get(const char *name, const char *defaultText, int flags)
{
    return Cvar_Register(name, defaultText, flags, 0, CVAR_BY_ENGINE);
}

void Cvar_RegisterFromOutside(const char *name, const char *defaultText, int flags)
{
    Cvar_Register(name, defaultText, flags, 0, CVAR_BY_OUTSIDE);
}

// The setter. A variable it creates for outside text or a module leaves
// the entries kept for the engine's registrations.
static consoleVar_t *Cvar_SetValue(const char *name, const char *value, int force, int outside)
{
    Com_DeveloperPrint("Cvar_Set2: %s %s\n", name ? name : "",
                       !value                              ? ""
                       : (name && Cvar_NameIsSecret(name)) ? "********"
                                                           : value);

    if (!Cvar_ValidName(name)) {
        Com_ConsolePrint("invalid cvar name string: %s\n", name ? name : "");
        name = "BADNAME";
    }

    consoleVar_t *var = Cvar_Find(name);
    if (!var) {
        if (!value) {
            return NULL;
        }
        cvarCreator_t creator = outside ? CVAR_BY_OUTSIDE : CVAR_BY_ENGINE;
        return Cvar_Register(name, value, force ? 0 : CVF_USERCREATED, 0, creator);
    }

    if (!value) {
        value = var->defaultText;
    }
    if (!force && var->serverOwned && !cvar_settingFromServer) {
        // A user or a script setting what a server created makes it theirs.
        var->serverOwned = 0;
        var->serverValue = 0;
        var->flags |= CVF_USERCREATED;
    }
    if (!strcmp(value, var->text)) {
        return var;
    }
    if ((var->flags & CVF_ARCHIVE) && !Cvar_ValueArchivable(var->name, value)) {
        Com_ConsolePrint("%s cannot be saved with that value (a '\"', a line break, or too long).\n", name);
        return var;
    }

    cvar_changedFlags |= var->flags;

    if (!force) {
        if (var->flags & CVF_READONLY) {
            Com_ConsolePrint("%s is read only.\n", name);
            return var;
        }
        if (var->flags & CVF_INIT) {
            Com_ConsolePrint("%s is write protected.\n", name);
            return var;
        }
        if (var->flags & CVF_LATCH) {
            if (var->latchedText) {
                if (!strcmp(value, var->latchedText)) {
                    return var;
                }
                Z_Free(var->latchedText);
                var->latchedText = NULL;
            }
            Com_ConsolePrint("%s will be changed upon restarting.\n", name);
            if (var->serverValue && !var->serverOwned) {
                // The server's value stays for the connection; the player's
                // pending one is what is saved and what comes back after it.
                Z_Free(var->ownText);
                var->ownText = Z_CopyString(value);
            } else {
                Cvar_DropServerValue(var);
            }
            var->latchedText = Z_CopyString(value);
            var->changeCount++;
            var->changed = 1;
            return var;
        }
        if ((var->flags & CVF_CHEAT) && sv_cheats && !sv_cheats->intValue) {
            Com_ConsolePrint("%s is cheat protected.\n", name);
            return var;
        }
    }

    // Copy first: the value may be one of the texts freed below.
    char *copy = Z_CopyString(value);
    if (force && var->latchedText) {
        Z_Free(var->latchedText);
        var->latchedText = NULL;
    }
    if (!cvar_settingFromServer) {
        Cvar_DropServerValue(var);
    }
    var->changed = 1;
    var->changeCount++;
    Z_Free(var->text);
    var->text = copy;
    Cvar_SetNumbers(var);
    return var;
}

// What a set without force creates is a user's (CVF_USERCREATED): only the
// lines of the console, scripts and commands create that way.
consoleVar_t *Cvar_Set2(const char *name, const char *value, int force)
{
    return Cvar_SetValue(name, value, force, !force);
}

void Cvar_AssignFromOutside(const char *name, const char *value)
{
    Cvar_SetValue(name, value, 1, 1);
}

// An assignment a server's connection makes, whatever the variable's flags:
// the value it had before is kept, to be saved and to come back when the
// connection ends. False when the value could not be taken.
static int Cvar_AssignForConnection(consoleVar_t *var, const char *value)
{
    char *own = NULL;
    if (!var->ownText && !var->serverOwned) {
        own = Z_CopyString(var->latchedText ? var->latchedText : var->text);
    }
    cvar_settingFromServer = 1;
    Cvar_Set2(var->name, value, 1);
    cvar_settingFromServer = 0;
    if (strcmp(value, var->text)) {
        if (own) {
            Z_Free(own);
        }
        return 0;
    }
    if (own) {
        var->ownText = own;
    }
    return 1;
}

int Cvar_SetFromServer(const char *name, const char *value)
{
    if (!Cvar_ValidName(name) || !name[0]) {
        return 0;
    }
    consoleVar_t *var = Cvar_Find(name);
    if (!var) {
        var = Cvar_Register(name, value, 0, 0, CVAR_BY_SERVER);
        if (!var) {
            return 0;
        }
        var->serverOwned = 1;
        var->serverValue = 1;
        return 1;
    }
    if (!var->serverOwned && !var->serverPublished && !(var->flags & CVF_SYSTEMINFO)) {
        return 0;
    }
    if (!strcmp(value, var->text)) {
        return 1;
    }
    if (!Cvar_AssignForConnection(var, value)) {
        return 0;
    }
    var->serverValue = 1;
    return 1;
}

int Cvar_HoldsServerValue(const char *name)
{
    consoleVar_t *var = Cvar_Find(name);
    return var && var->serverValue;
}

const char *Cvar_CommandText(const char *name)
{
    consoleVar_t *var = Cvar_Find(name);
    if (var && var->serverValue) {
        Com_ConsolePrint("^3%s holds a server's value, which is never run\n", var->name);
        return "";
    }
    return var ? var->text : "";
}

void Cvar_Assign(const char *name, const char *value)
{
    Cvar_Set2(name, value, 1);
}

void Cvar_AssignChecked(const char *name, const char *value)
{
    Cvar_Set2(name, value, 0);
}

static void Cvar_AssignNumberText(const char *name, float value, int outside)
{
    char text[64];
    if (value > -2147483648.0f && value < 2147483648.0f && value == (float)(int)value) {
        Com_sprintf(text, sizeof(text), "%i", (int)value);
    } else {
        Com_sprintf(text, sizeof(text), "%f", value);
    }
    Cvar_SetValue(name, text, 1, outside);
}

void Cvar_AssignNumber(const char *name, float value)
{
    Cvar_AssignNumberText(name, value, 0);
}

void Cvar_AssignNumberFromOutside(const char *name, float value)
{
    Cvar_AssignNumberText(name, value, 1);
}

void Cvar_Revert(const char *name)
{
    Cvar_Set2(name, NULL, 0);
}

void Cvar_RevertCheats(void)
{
    for (consoleVar_t *var = cvar_vars; var; var = var->nextVar) {
        if (var->name && (var->flags & CVF_CHEAT) && strcmp(var->text, var->defaultText)) {
            Cvar_AssignForConnection(var, var->defaultText);
        }
    }
}

float Cvar_FloatValue(const char *name)
{
    consoleVar_t *var = Cvar_Find(name);
    return var ? var->floatValue : 0;
}

int Cvar_IntValue(const char *name)
{
    consoleVar_t *var = Cvar_Find(name);
    return var ? var->intValue : 0;
}

const char *Cvar_StringValue(const char *name)
{
    consoleVar_t *var = Cvar_Find(name);
    return var ? var->text : "";
}

void Cvar_CopyStringValue(const char *name, char *buffer, int size)
{
    Ys_strncpyz(buffer, Cvar_StringValue(name), size);
}

void Cvar_ForEachName(void (*callback)(const char *name))
{
    for (consoleVar_t *var = cvar_vars; var; var = var->nextVar) {
        if (var->name) {
            callback(var->name);
        }
    }
}

int Cvar_TryCommand(void)
{
    consoleVar_t *var = Cvar_Find(Cmd_Arg(0));
    if (!var) {
        return 0;
    }
    if (Cmd_ArgCount() == 1) {
        Com_ConsolePrint("\"%s\" is:\"%s^7\" default:\"%s^7\"\n", var->name, Cvar_ShownText(var, var->text),
                         Cvar_ShownText(var, var->defaultText));
        if (var->latchedText) {
            Com_ConsolePrint("latched: \"%s\"\n", Cvar_ShownText(var, var->latchedText));
        }
        return 1;
    }
    Cvar_Set2(Cmd_Arg(0), Cmd_Arg(1), 0);
    return 1;
}

static char cvar_info[MAX_INFO_STRING];
static char cvar_bigInfo[BIG_INFO_STRING];

// Key = name, value = text for every variable having any bit of the mask.
static const char *Cvar_FillInfo(char *info, int mask, void (*setValue)(char *, const char *, const char *))
{
    info[0] = 0;
    for (consoleVar_t *var = cvar_vars; var; var = var->nextVar) {
        if (var->name && (var->flags & mask)) {
            setValue(info, var->name, var->text);
        }
    }
    return info;
}

const char *Cvar_BuildInfo(int mask)
{
    return Cvar_FillInfo(cvar_info, mask, Info_SetValueForKey);
}

const char *Cvar_BuildBigInfo(int mask)
{
    return Cvar_FillInfo(cvar_bigInfo, mask, Info_SetValueForKey_Big);
}

void Cvar_CopyInfo(int mask, char *buffer, int size)
{
    Ys_strncpyz(buffer, Cvar_BuildInfo(mask), size);
}

void Cvar_RegisterMirror(moduleCvar_t *mirror, const char *name, const char *defaultText, int flags)
{
    consoleVar_t *var = Cvar_Register(name, defaultText, flags, 1, CVAR_BY_OUTSIDE);
    if (!mirror) {
        return;
    }
    if (!var) {
        // Refused: the module keeps its default, and a handle its updates
        // leave alone.
        mirror->handle = CVAR_REFUSED_HANDLE;
        mirror->changeCount = 1;
        Ys_strncpyz(mirror->text, defaultText, MAX_CVAR_VALUE_STRING);
        Cvar_ParseNumbers(mirror->text, &mirror->floatValue, &mirror->intValue);
        return;
    }
    mirror->handle = (int)(var - cvar_indexes);
    mirror->changeCount = -1;
    Cvar_Update(mirror);
}

void Cvar_Update(moduleCvar_t *mirror)
{
    if (mirror->handle == CVAR_REFUSED_HANDLE) {
        return;
    }
    // The handle comes from a module: a negative one is as bad as a large one.
    if (mirror->handle < 0 || mirror->handle >= cvar_numIndexes) {
        Com_RaiseError(ERRLEVEL_DROP, "Cvar_Update: handle out of range");
    }
    consoleVar_t *var = &cvar_indexes[mirror->handle];
    if (var->changeCount == mirror->changeCount || !var->text) {
        return;
    }
    mirror->changeCount = var->changeCount;
    int len = (int)strlen(var->text);
    if (len + 1 > MAX_CVAR_VALUE_STRING) {
        Com_RaiseError(ERRLEVEL_DROP, "Cvar_Update: src %s length %d exceeds MAX_CVAR_VALUE_STRING",
                       var->text, len);
    }
    Ys_strncpyz(mirror->text, var->text, MAX_CVAR_VALUE_STRING);
    mirror->floatValue = var->floatValue;
    mirror->intValue = var->intValue;
}

void Cvar_WriteArchived(void (*write)(const char *line, void *context), void *context)
{
    char line[1024];
    for (consoleVar_t *var = cvar_vars; var; var = var->nextVar) {
        if (!var->name || !(var->flags & CVF_ARCHIVE) || var->serverOwned) {
            continue;
        }
        // A server's value is for its connection: the player's own is saved.
        const char *value = var->ownText ? var->ownText : var->latchedText ? var->latchedText : var->text;
        // A line that would not read back as the same value is left out
        // rather than written broken (or as injected commands).
        if (!Cvar_NameArchivable(var->name) || !Cvar_ValueArchivable(var->name, value)) {
            Com_ConsolePrint("^3Cvar_WriteArchived: %s cannot be saved, left out\n", var->name);
            continue;
        }
        Com_sprintf(line, sizeof(line), "seta %s \"%s\"\n", var->name, value);
        write(line, context);
    }
}

static void Cvar_CmdToggle(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("usage: toggle <variable>\n");
        return;
    }
    float value = Cvar_FloatValue(Cmd_Arg(1));
    int isZero = value > -1.0f && value < 1.0f; // truncated to an integer it is 0
    Cvar_Set2(Cmd_Arg(1), isZero ? "1" : "0", 0);
}

// "set" and its forms: the value is the remaining arguments joined by
// single spaces, within 254 characters.
static consoleVar_t *Cvar_SetFromArgs(void)
{
    char value[256];
    int total = 0;
    value[0] = 0;
    for (int i = 2; i < Cmd_ArgCount(); i++) {
        const char *arg = Cmd_Arg(i);
        total += (int)strlen(arg) + 1;
        if (total >= 254) {
            break;
        }
        Ys_strcat(value, sizeof(value), arg);
        if (i != Cmd_ArgCount() - 1) {
            Ys_strcat(value, sizeof(value), " ");
        }
    }
    return Cvar_Set2(Cmd_Arg(1), value, 0);
}

static void Cvar_CmdSet(void)
{
    if (Cmd_ArgCount() < 3) {
        Com_ConsolePrint("usage: set <variable> <value>\n");
        return;
    }
    Cvar_SetFromArgs();
}

static void Cvar_SetWithFlag(const char *usage, int flag)
{
    if (Cmd_ArgCount() != 3) {
        Com_ConsolePrint("%s", usage);
        return;
    }
    consoleVar_t *var = Cvar_SetFromArgs();
    if (var) {
        // Gaining the flag is a change of that kind: a new "seta" variable
        // must reach the configuration even though its value was set first.
        if (!(var->flags & flag))
            cvar_changedFlags |= flag;
        var->flags |= flag;
    }
}

static void Cvar_CmdSetu(void)
{
    Cvar_SetWithFlag("usage: setu <variable> <value>\n", CVF_USERINFO);
}
static void Cvar_CmdSets(void)
{
    Cvar_SetWithFlag("usage: sets <variable> <value>\n", CVF_SERVERINFO);
}
static void Cvar_CmdSeta(void)
{
    Cvar_SetWithFlag("usage: seta <variable> <value>\n", CVF_ARCHIVE);
}

static void Cvar_CmdReset(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("usage: reset <variable>\n");
        return;
    }
    Cvar_Revert(Cmd_Arg(1));
}

static void Cvar_CmdList(void)
{
    static const struct {
        int flag;
        char letter;
    } columns[] = { { CVF_SERVERINFO, 'S' }, { CVF_USERINFO, 'U' }, { CVF_READONLY, 'R' }, { CVF_INIT, 'I' },
                    { CVF_ARCHIVE, 'A' },    { CVF_LATCH, 'L' },    { CVF_CHEAT, 'C' } };
    const char *filter = Cmd_ArgCount() > 1 ? Cmd_Arg(1) : NULL;
    int total = 0;
    for (consoleVar_t *var = cvar_vars; var; var = var->nextVar) {
        if (!var->name) {
            continue;
        }
        total++;
        if (filter && !Com_WildcardMatch(filter, var->name, 0)) {
            continue;
        }
        char letters[8];
        for (int i = 0; i < 7; i++) {
            letters[i] = (var->flags & columns[i].flag) ? columns[i].letter : ' ';
        }
        letters[7] = 0;
        Com_ConsolePrint("%s %s \"%s\"\n", letters, var->name, Cvar_ShownText(var, var->text));
    }
    Com_ConsolePrint("\n%i total cvars\n", total);
    Com_ConsolePrint("%i cvar indexes\n", cvar_numIndexes);
}

// A latched variable's default waits for its latch like any other change:
// its owner sized or started something from the current value (the
// server's client slots, the sockets, the video mode) and takes the new
// one only when it fetches the variable again.
static void Cvar_LatchDefault(consoleVar_t *var)
{
    if (strcmp(var->text, var->defaultText)) {
        Cvar_Set2(var->name, NULL, 0);
        return;
    }
    // Already at its default: nothing pending is wanted any more, and the
    // player's own value (under a server's) is the default too.
    if (var->latchedText || var->ownText) {
        cvar_changedFlags |= var->flags;
    }
    if (var->latchedText) {
        Z_Free(var->latchedText);
        var->latchedText = NULL;
    }
    if (var->ownText) {
        Z_Free(var->ownText);
        var->ownText = Z_CopyString(var->defaultText);
    }
}

static void Cvar_CmdRestart(void)
{
    consoleVar_t **prev = &cvar_vars;
    while (*prev) {
        consoleVar_t *var = *prev;
        if (var->flags & (CVF_READONLY | CVF_INIT | CVF_NORESTART)) {
            prev = &var->nextVar;
            continue;
        }
        if (var->flags & CVF_USERCREATED) {
            Cvar_RemoveRecord(prev, 0);
            continue;
        }
        if (var->flags & CVF_LATCH) {
            Cvar_LatchDefault(var);
        } else {
            Cvar_Set2(var->name, NULL, 1);
        }
        prev = &var->nextVar;
    }
}

void Cvar_ForgetServerValues(void)
{
    consoleVar_t **prev = &cvar_vars;
    while (*prev) {
        consoleVar_t *var = *prev;
        if (var->serverOwned) {
            Cvar_RemoveRecord(prev, 1);
            continue;
        }
        if (var->ownText) {
            char *own = var->ownText;
            var->ownText = NULL;
            Cvar_Set2(var->name, own, 1);
            Z_Free(own);
        }
        var->serverValue = 0;
        prev = &var->nextVar;
    }
}

// Empties the table: every variable and its texts go, and a record that
// is still pointed at reads as empty until it is registered again.
void Cvar_Shutdown(void)
{
    for (int i = 0; i < cvar_numIndexes; i++) {
        Cvar_FreeTexts(&cvar_indexes[i]);
    }
    memset(cvar_indexes, 0, sizeof(cvar_indexes));
    memset(cvar_hashTable, 0, sizeof(cvar_hashTable));
    cvar_numIndexes = 0;
    cvar_vars = NULL;
    sv_cheats = NULL;
    cvar_changedFlags = 0;
    cvar_settingFromServer = 0;
    cvar_freeSlots = NULL;
    cvar_freeCount = 0;
    cvar_engineRegistered = 0;
}

void Cvar_Startup(void)
{
    sv_cheats = Cvar_Get("sv_cheats", "1", CVF_READONLY | CVF_SYSTEMINFO);
    Cvar_Get("devdll", "1", CVF_READONLY);
    Cvar_Get("com_errorMessage", "", 0);

    Cmd_AddCommand("toggle", Cvar_CmdToggle);
    Cmd_AddCommand("set", Cvar_CmdSet);
    Cmd_AddCommand("setu", Cvar_CmdSetu);
    Cmd_AddCommand("sets", Cvar_CmdSets);
    Cmd_AddCommand("seta", Cvar_CmdSeta);
    Cmd_AddCommand("reset", Cvar_CmdReset);
    Cmd_AddCommand("cvarlist", Cvar_CmdList);
    Cmd_AddCommand("cvar_restart", Cvar_CmdRestart);
}
