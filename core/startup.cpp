// The start-up lines of the command line, the frame counters and the main
// zone's size; beneath the file system, which reads its start-up lines.
#include <cstdlib>
#include <cstring>

#include "core/common.h"

int com_frameStartTime;
int com_frameCounter;
int com_gameMsec;
int com_rendererFrontMsec;
int com_rendererBackMsec;

static char *com_startLines[MAX_START_LINES];
static int com_startLineCount;

// ---------------------------------------------------------------- start-up lines

void Com_SplitCommandLine(char *buffer)
{
    com_startLineCount = 0;
    if (!buffer)
        return;
    com_startLines[com_startLineCount++] = buffer;
    for (char *p = buffer; *p; p++) {
        if (*p != '+' && *p != '\n')
            continue;
        // The 32nd line keeps the rest of the text, '+' included.
        if (com_startLineCount == MAX_START_LINES)
            break;
        *p = 0;
        com_startLines[com_startLineCount++] = p + 1;
    }
}

int Com_StartupLineCount(void)
{
    return com_startLineCount;
}

const char *Com_StartupLine(int n)
{
    if (n < 0 || n >= com_startLineCount)
        return "";
    return com_startLines[n];
}

int Com_CheckSafeStart(void)
{
    for (int i = 0; i < com_startLineCount; i++) {
        Cmd_Tokenize(com_startLines[i]);
        if (!Ys_stricmp(Cmd_Arg(0), "safe") || !Ys_stricmp(Cmd_Arg(0), "cvar_restart")) {
            com_startLines[i][0] = 0;
            return 1;
        }
    }
    return 0;
}

void Com_ApplyStartupSets(const char *name)
{
    for (int i = 0; i < com_startLineCount; i++) {
        Cmd_Tokenize(com_startLines[i]);
        if (strcmp(Cmd_Arg(0), "set"))
            continue;
        if (name && strcmp(Cmd_Arg(1), name))
            continue;
        // Copy the tokens first: the assignment may tokenize again.
        char varName[MAX_STRING_CHARS];
        char value[MAX_STRING_CHARS];
        Ys_strncpyz(varName, Cmd_Arg(1), sizeof(varName));
        Ys_strncpyz(value, Cmd_Arg(2), sizeof(value));
        // A variable code registered already stays its owner's: marked as
        // the user's, a variable restart would remove the record the owner
        // holds. Only a name the line creates is the user's.
        consoleVar_t *before = Cvar_Find(varName);
        int owned = before && !(before->flags & CVF_USERCREATED);
        Cvar_AssignFromOutside(varName, value);
        consoleVar_t *var = Cvar_Find(varName);
        if (var && !owned)
            var->flags |= CVF_USERCREATED;
    }
}

int Com_QueueStartupCommands(void)
{
    int anyCommand = 0;
    for (int i = 0; i < com_startLineCount; i++) {
        const char *line = com_startLines[i];
        if (!line[0])
            continue;
        if (Ys_stricmpn(line, "set", 3))
            anyCommand = 1;
        Cbuf_AddText(line);
        Cbuf_AddText("\n");
    }
    return anyCommand;
}

// ---------------------------------------------------------------- memory

extern zoneHeap_t *mainZone;

// A zone already there keeps its size, and no variable is registered for it.
void Com_StartMainZone(void)
{
    if (mainZone)
        return;
    Z_StartMainZone(Cvar_Get("com_zoneMegs", "16", CVF_ARCHIVE | CVF_LATCH)->intValue);
}
