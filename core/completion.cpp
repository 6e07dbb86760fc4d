// Completion of a typed command or variable name in an input line.
#include "core/common.h"

// Completes the first word of an input line against the command and variable names.
// Field_CompleteName stores the typed part here, and CollectMatch, called for each name, counts
// the matches and shrinks shortest to their common prefix. The field is then rewritten with it,
// and several matches are also listed. The callbacks receive only a name, so their state is kept
// in this struct.
static struct {
    char partial[MAX_TOKEN];
    int partialLen;
    int matchCount;
    char shortest[MAX_TOKEN];
} completion;

static void CollectMatch(const char *name)
{
    if (Ys_stricmpn(name, completion.partial, completion.partialLen)) {
        return;
    }
    if (completion.matchCount++ == 0) {
        Ys_strncpyz(completion.shortest, name, sizeof(completion.shortest));
        return;
    }
    // Keep the longest prefix the matches share, ignoring case.
    for (int i = 0; completion.shortest[i]; i++) {
        // For seta and sets the cut falls at index 3, leaving set. A name that ends early differs
        // at its zero, so the comparison never runs past it.
        if (Ys_stricmpn(completion.shortest + i, name + i, 1)) {
            completion.shortest[i] = 0;
            break;
        }
    }
}

static void PrintMatch(const char *name)
{
    if (!Ys_stricmpn(name, completion.shortest, (int)strlen(completion.shortest))) {
        Com_ConsolePrint("    %s\n", name);
    }
}

// Appends what the line held after the partial name.
static void AppendRestOfLine(char *text, int size, const char *typed)
{
    const char *at = strstr(typed, completion.partial);
    if (at) {
        // Copied raw to keep spacing and quotes: \ma  x completed to map becomes \map  x.
        Ys_strcat(text, size, at + completion.partialLen);
        return;
    }
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        const char *arg = Cmd_Arg(i);
        Ys_strcat(text, size, " ");
        if (strchr(arg, ' ')) {
            Ys_strcat(text, size, "\"");
            Ys_strcat(text, size, arg);
            Ys_strcat(text, size, "\"");
        } else {
            Ys_strcat(text, size, arg);
        }
    }
}

void Field_CompleteName(inputField_t *field)
{
    char typed[sizeof(field->text) + 1];
    int size = (int)sizeof(field->text);

    // The field is overwritten below while the rest of the old line is still needed.
    memcpy(typed, field->text, sizeof(field->text));
    typed[sizeof(field->text)] = 0;

    Cmd_Tokenize(typed);
    const char *first = Cmd_Arg(0);
    if (*first == '\\' || *first == '/') {
        first++;
    }
    Ys_strncpyz(completion.partial, first, sizeof(completion.partial));
    completion.partialLen = (int)strlen(completion.partial);
    // An empty line or a lone slash would match every name, so the field is left as it is.
    if (!completion.partialLen) {
        return;
    }
    completion.matchCount = 0;
    completion.shortest[0] = 0;
    Cmd_ForEachName(CollectMatch);
    Cvar_ForEachName(CollectMatch);
    if (!completion.matchCount) {
        return;
    }

    Com_sprintf(field->text, size, "\\%s", completion.shortest);
    if (completion.matchCount == 1) {
        if (Cmd_ArgCount() == 1) {
            // The space lets the user go straight on to the first argument.
            Ys_strcat(field->text, size, " ");
        } else {
            AppendRestOfLine(field->text, size, typed);
        }
    } else {
        AppendRestOfLine(field->text, size, typed);
        Com_ConsolePrint("]%s\n", field->text);
        Cmd_ForEachName(PrintMatch);
        Cvar_ForEachName(PrintMatch);
    }
    field->cursor = (int)strlen(field->text);
}
