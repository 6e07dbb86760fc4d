// Command-line tokenizer, the command table and line dispatch.
#include "core/common.h"
#include "core/hooks.h"

#include <string.h>

// Splits a line into tokens and finds who handles it. Cmd_ExecuteLine tokenizes into the shared
// cmd_line, and a handler, which takes no parameters, reads its arguments back through Cmd_Arg and
// the join functions. Another tokenize overwrites them, so a handler must copy what it still needs
// before it runs a further line. A line that no command handler takes is offered to the variables,
// then the client game, server game and user interface hooks, and at last the forwarding hook.
#define TOKEN_STORE_SIZE 8448
#define JOIN_SIZE        1024
#define JOIN_FROM_SIZE   8192

static struct {
    int count;
    const char *tokens[MAX_LINE_TOKENS];
    int offsets[MAX_LINE_TOKENS]; // where each token began in the tokenized text
    char store[TOKEN_STORE_SIZE];
} cmd_line;

static char cmd_joined[JOIN_SIZE];
// Separate from cmd_joined, so a result of Cmd_JoinArgsFrom survives a call of Cmd_JoinArgs; each
// is overwritten by the next call of its own function.
static char cmd_joinedFrom[JOIN_FROM_SIZE];

static consoleCmd_t *cmd_list;

// White space is every byte that is 32 or less as a signed byte: the
// control characters, the space and every byte from 128 up.
static int Cmd_IsSpace(char c)
{
    return (signed char)c <= ' ';
}

void Cmd_Tokenize(const char *text)
{
    // Reset before the null test, so a null text leaves no tokens rather than those of the
    // previous line.
    cmd_line.count = 0;
    if (!text) {
        return;
    }
    const char *p = text;
    int used = 0;
    while (cmd_line.count < MAX_LINE_TOKENS) {
        while (*p && Cmd_IsSpace(*p)) {
            p++;
        }
        if (!*p) {
            return;
        }
        if (p[0] == '/' && p[1] == '/') {
            return;
        }
        if (p[0] == '/' && p[1] == '*') {
            // The search starts at the '*', so "/*/" closes itself.
            const char *end = strstr(p + 1, "*/");
            if (!end) {
                return;
            }
            p = end + 2;
            continue;
        }

        const char *start;
        int len;
        int offset = (int)(p - text);
        // The offset was taken before this step, so it points at the opening quote. An unclosed
        // quote runs to the end of the text, and "" makes an empty token that still counts.
        if (*p == '"') {
            start = ++p;
            while (*p && *p != '"') {
                p++;
            }
            len = (int)(p - start);
            if (*p == '"') {
                p++;
            }
        } else {
            start = p;
            // A quote or comment start also ends a bare token: ab"c d" gives ab and c d, and a//b
            // gives only a. A single slash stays in the token.
            while (*p && !Cmd_IsSpace(*p) && *p != '"' && !(p[0] == '/' && (p[1] == '/' || p[1] == '*'))) {
                p++;
            }
            len = (int)(p - start);
        }

        // A token that does not fit ends the tokenizing; the ones already stored stay usable.
        if (used + len + 1 > TOKEN_STORE_SIZE) {
            return;
        }
        memcpy(cmd_line.store + used, start, len);
        cmd_line.store[used + len] = 0;
        cmd_line.offsets[cmd_line.count] = offset;
        cmd_line.tokens[cmd_line.count++] = cmd_line.store + used;
        used += len + 1;
        if (!*p) {
            return;
        }
    }
}

int Cmd_ArgCount(void)
{
    return cmd_line.count;
}

const char *Cmd_Arg(int n)
{
    if (n < 0 || n >= cmd_line.count) {
        return "";
    }
    return cmd_line.tokens[n];
}

int Cmd_ArgOffset(int n)
{
    if (n < 0 || n >= cmd_line.count) {
        return -1;
    }
    return cmd_line.offsets[n];
}

void Cmd_ArgCopy(int n, char *buffer, int size)
{
    Ys_strncpyz(buffer, Cmd_Arg(n), size);
}

// Joins tokens first..count-1 with single spaces, keeping at most size - 1
// characters.
static const char *Cmd_Join(int first, char *out, int size)
{
    int len = 0;
    out[0] = 0;
    for (int i = first; i < cmd_line.count; i++) {
        const char *parts[2] = { i > first ? " " : "", cmd_line.tokens[i] };
        for (int k = 0; k < 2; k++) {
            for (const char *s = parts[k]; *s && len < size - 1; s++) {
                out[len++] = *s;
            }
        }
    }
    out[len] = 0;
    return out;
}

const char *Cmd_JoinArgs(void)
{
    // Starts at token 1 to leave out the command name. The quotes are gone by now, so the result
    // may not split into the same tokens again.
    return Cmd_Join(1, cmd_joined, sizeof(cmd_joined));
}

const char *Cmd_JoinArgsFrom(int n)
{
    if (n < 0) {
        n = 0;
    }
    return Cmd_Join(n, cmd_joinedFrom, sizeof(cmd_joinedFrom));
}

void Cmd_JoinArgsCopy(char *buffer, int size)
{
    Ys_strncpyz(buffer, Cmd_JoinArgs(), size);
}

void Cmd_AddCommand(const char *name, cmdHandler_t handler)
{
    Cmd_AddCommandWithFlags(name, handler, 0);
}

void Cmd_AddCommandWithFlags(const char *name, cmdHandler_t handler, int flags)
{
    for (consoleCmd_t *cmd = cmd_list; cmd; cmd = cmd->next) {
        if (!strcmp(name, cmd->name)) {
            // The first registration stays in force. A null handler only reserves the name, so
            // repeating that is silent.
            if (handler) {
                Com_ConsolePrint("Cmd_AddCommand: %s already defined\n", name);
            }
            return;
        }
    }
    consoleCmd_t *cmd = (consoleCmd_t *)Z_SmallAlloc(sizeof(*cmd));
    cmd->name = Z_CopyString(name);
    cmd->handler = handler;
    cmd->flags = flags;
    cmd->next = cmd_list;
    cmd_list = cmd;
}

void Cmd_DeleteCommand(const char *name)
{
    // prev addresses the link that leads to the command, so the head and later entries are
    // unlinked the same way.
    for (consoleCmd_t **prev = &cmd_list; *prev; prev = &(*prev)->next) {
        consoleCmd_t *cmd = *prev;
        if (!strcmp(name, cmd->name)) {
            *prev = cmd->next;
            Z_Free(cmd->name);
            Z_Free(cmd);
            return;
        }
    }
}

void Cmd_ForEachName(void (*callback)(const char *name))
{
    for (consoleCmd_t *cmd = cmd_list; cmd; cmd = cmd->next) {
        // The callback must not delete this command or run a line: the loop reads cmd->next
        // afterwards, and running a line can reorder the list.
        callback(cmd->name);
    }
}

int Cmd_ModuleCallsRunning(void)
{
    return com_hooks.moduleCallsRunning ? com_hooks.moduleCallsRunning() : 0;
}

void Cmd_ExecuteLine(const char *text)
{
    Cmd_Tokenize(text);
    if (!Cmd_ArgCount()) {
        return;
    }

    for (consoleCmd_t **prev = &cmd_list; *prev; prev = &(*prev)->next) {
        consoleCmd_t *cmd = *prev;
        if (!Ys_stricmp(cmd_line.tokens[0], cmd->name)) {
            // Keep the list ordered by most recent use.
            *prev = cmd->next;
            // With the list A, B, C, running C leaves C, A, B. The relinking is finished before
            // the handler runs and cmd is not touched after it, so a handler may delete its own
            // command.
            cmd->next = cmd_list;
            cmd_list = cmd;
            if (cmd->handler) {
                if ((cmd->flags & CMD_ENDS_MODULES) && Cmd_ModuleCallsRunning()) {
                    // The raw text is kept, not the tokens, because the line is tokenized again
                    // when the buffer runs it.
                    Cbuf_HoldLine(text);
                    return;
                }
                cmd->handler();
                return;
            }
            // A reserved name leaves the search here and goes on to the variables and hooks below,
            // which is how a game module gets to see it.
            break;
        }
    }

    if (Cvar_TryCommand()) {
        return;
    }
    if (Cvar_IntValue("cl_running") && com_hooks.clientGameCommand && com_hooks.clientGameCommand()) {
        return;
    }
    if (Cvar_IntValue("sv_running") && com_hooks.serverGameCommand && com_hooks.serverGameCommand()) {
        return;
    }
    if (Cvar_IntValue("cl_running") && com_hooks.userInterfaceCommand && com_hooks.userInterfaceCommand()) {
        return;
    }
    COM_HOOK(forwardCommand, text);
}

static void Cmd_CmdList(void)
{
    const char *filter = Cmd_ArgCount() > 1 ? Cmd_Arg(1) : NULL;
    int listed = 0;
    for (consoleCmd_t *cmd = cmd_list; cmd; cmd = cmd->next) {
        if (filter && !Com_WildcardMatch(filter, cmd->name, 0)) {
            continue;
        }
        Com_ConsolePrint("%s\n", cmd->name);
        listed++;
    }
    Com_ConsolePrint("%i commands\n", listed);
}

void Cbuf_RegisterCommands(void);

void Cmd_Startup(void)
{
    Cmd_AddCommand("cmdlist", Cmd_CmdList);
    Cbuf_RegisterCommands();
}

// Removes every command.
void Cmd_Shutdown(void)
{
    while (cmd_list) {
        consoleCmd_t *cmd = cmd_list;
        // The head moves on before the entry is freed, since its next link is gone afterwards.
        cmd_list = cmd->next;
        Z_Free(cmd->name);
        Z_Free(cmd);
    }
}
