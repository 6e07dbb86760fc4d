// The precompiler: reads script files as token streams after defines,
// conditionals and includes, and hands sources to the modules by handle.
#include <stdarg.h>
#include <string.h>
#include <time.h>

#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"
#include "botlib/bl_precomp.h"

// Turns script text into tokens in layers. Precomp_ReadSourceToken takes raw tokens from the
// unread list or the top script; Precomp_ReadExpandedToken runs directives, drops skipped text and
// puts expansions back on the unread list to be read again; Precomp_ReadToken joins strings, and
// the expect, check and handle functions build on it. A source owns its scripts, unread tokens,
// defines and conditionals until Precomp_Free. The global define list and the handle table are
// shared by the whole module. A new source copies the global defines, so a global must be set
// before the source is created to be seen by it.
static precompDefine_t *globaldefines;
// The index is the handle given to callers. Slot 0 stays unused, so that a handle of 0 can mean
// failure.
static precompSource_t *sourceFiles[PRECOMP_MAX_SOURCEFILES];

// ---------------------------------------------------------------- messages

static void Precomp_Report(precompSource_t *source, int severity, const char *fmt, va_list args)
{
    char text[1024];
    vsnprintf(text, sizeof(text), fmt, args);
    // The script on top of the stack gives the position, so an error inside an included file names
    // that file and its line rather than the file that was opened.
    lexScript_t *script = source->scriptStack;
    botimport.Print(severity, "file %s, line %d: %s\n", script ? script->fileName : source->fileName,
                    script ? script->line : 0, text);
}

void Precomp_Error(precompSource_t *source, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Precomp_Report(source, BOTPRINT_ERROR, fmt, args);
    va_end(args);
}

void Precomp_Warning(precompSource_t *source, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Precomp_Report(source, BOTPRINT_WARNING, fmt, args);
    va_end(args);
}

// ---------------------------------------------------------------- tokens

scriptToken_t *Precomp_CopyToken(const scriptToken_t *token)
{
    scriptToken_t *t = (scriptToken_t *)BotMem_Alloc(sizeof(scriptToken_t));
    // The copy below writes through t, so it relies on Com_RaiseError not returning.
    if (!t)
        Com_RaiseError(ERRLEVEL_FATAL, "out of token space\n");
    memcpy(t, token, sizeof(*t));
    // The copied link would still point into the list the token came from; clearing it makes the
    // copy a list of one that can be freed on its own.
    t->next = nullptr;
    return t;
}

void Precomp_FreeToken(scriptToken_t *token)
{
    BotMem_Free(token);
}

void Precomp_FreeTokenList(scriptToken_t *list)
{
    while (list) {
        // The link is read before the token is freed, since it lives in the freed memory. An empty
        // list is a plain no-op.
        scriptToken_t *next = list->next;
        Precomp_FreeToken(list);
        list = next;
    }
}

// Appends a copy of token to the list first..last; returns the copy.
static scriptToken_t *Precomp_AppendCopy(scriptToken_t **first, scriptToken_t **last,
                                         const scriptToken_t *token)
{
    // The caller keeps both ends, starting from null. A null last means an empty list, so first is
    // set once and later copies go behind last without a walk.
    scriptToken_t *t = Precomp_CopyToken(token);
    if (*last)
        (*last)->next = t;
    else
        *first = t;
    *last = t;
    return t;
}

// ---------------------------------------------------------------- defines

static int Precomp_NameHash(const char *name)
{
    // Each character is weighted by its position, so the order of letters counts: "ab" sums to
    // 97*119 + 98*120 = 23303, "ba" to 98*119 + 97*120 = 23302. The sum is unsigned, so a long
    // name wraps without harm.
    unsigned hash = 0;
    for (int i = 0; name[i]; i++)
        hash += (unsigned)(unsigned char)name[i] * (unsigned)(i + 119);
    // The higher bits are folded in before the mask cuts them off. The mask can reach all chains
    // only when PRECOMP_DEFINE_HASH is a power of two.
    return (int)((hash ^ (hash >> 10) ^ (hash >> 20)) & (PRECOMP_DEFINE_HASH - 1));
}

static void Precomp_AddDefineToHash(precompDefine_t **hash, precompDefine_t *define)
{
    int h = Precomp_NameHash(define->name);
    // New defines go to the head of the chain, so of two with the same name the one added last is
    // found first.
    define->hashNext = hash[h];
    hash[h] = define;
}

// Returns the newest define of that name, or null. The result still belongs to the table, and is
// gone after an #undef or a redefinition of the name.
precompDefine_t *Precomp_FindHashedDefine(precompDefine_t **hash, const char *name)
{
    for (precompDefine_t *d = hash[Precomp_NameHash(name)]; d; d = d->hashNext) {
        if (!strcmp(d->name, name))
            return d;
    }
    return nullptr;
}

static void Precomp_UnlinkHashedDefine(precompDefine_t **hash, precompDefine_t *define)
{
    // The walk holds the address of the link, so the head of a chain and a define in the middle
    // are unlinked alike. It compares pointers, not names, so an older define of the same name
    // stays in place. The define itself is not freed.
    for (precompDefine_t **link = &hash[Precomp_NameHash(define->name)]; *link; link = &(*link)->hashNext) {
        if (*link == define) {
            *link = define->hashNext;
            define->hashNext = nullptr;
            return;
        }
    }
}

static precompDefine_t *Precomp_AllocDefine(const char *name)
{
    int len = (int)strlen(name);
    // The name is stored in the same block, right behind the struct, with one byte more for its
    // end. One free releases both, and the name must not be freed or replaced by itself.
    precompDefine_t *define = (precompDefine_t *)BotMem_AllocCleared(sizeof(precompDefine_t) + len + 1);
    define->name = (char *)(define + 1);
    memcpy(define->name, name, len + 1);
    return define;
}

static void Precomp_FreeDefine(precompDefine_t *define)
{
    // Frees the define with its parameters and body, but unlinks nothing. The caller must take it
    // off its hash chain or list first.
    Precomp_FreeTokenList(define->parms);
    Precomp_FreeTokenList(define->tokens);
    BotMem_Free(define);
}

// Makes a deep copy with its own token lists, so that a source can free or redefine its copy
// without touching the global one. The links next and hashNext stay null.
static precompDefine_t *Precomp_CopyDefine(const precompDefine_t *define)
{
    precompDefine_t *copy = Precomp_AllocDefine(define->name);
    copy->flags = define->flags;
    copy->builtin = define->builtin;
    copy->numParms = define->numParms;
    scriptToken_t *last = nullptr;
    for (const scriptToken_t *t = define->parms; t; t = t->next)
        Precomp_AppendCopy(&copy->parms, &last, t);
    // The body is a second list. With last left over from the parameters, the body would be
    // appended to them and copy->tokens would stay null.
    last = nullptr;
    for (const scriptToken_t *t = define->tokens; t; t = t->next)
        Precomp_AppendCopy(&copy->tokens, &last, t);
    return copy;
}

// Returns the position of a parameter, which is also its index in the argument array filled by
// Precomp_ReadDefineParms: for F(a, b), "b" gives 1. A name that is no parameter gives -1.
static int Precomp_FindDefineParm(const precompDefine_t *define, const char *name)
{
    int i = 0;
    for (const scriptToken_t *p = define->parms; p; p = p->next, i++) {
        if (!strcmp(p->text, name))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- sources

// A source over a script that is already loaded; sources see copies of
// the global defines, the newest one found first.
static precompSource_t *Precomp_CreateSource(lexScript_t *script, const char *name)
{
    // The source takes over the script here and Precomp_Free frees it, so the caller must not free
    // it as well.
    script->next = nullptr;
    precompSource_t *source = (precompSource_t *)BotMem_AllocCleared(sizeof(precompSource_t));
    Ys_strncpyz(source->fileName, name, sizeof(source->fileName));
    source->scriptStack = script;
    source->defineHash =
        (precompDefine_t **)BotMem_AllocCleared(PRECOMP_DEFINE_HASH * sizeof(precompDefine_t *));
    // The global list is newest first; entering the oldest first leaves
    // the newest at the head of its chain.
    precompDefine_t *reversed = nullptr;
    for (precompDefine_t *d = globaldefines; d; d = d->next) {
        precompDefine_t *copy = Precomp_CopyDefine(d);
        copy->next = reversed;
        reversed = copy;
    }
    // d->next is cleared once it has been followed, since the copies are linked by hashNext from
    // here on and next is left for the global list.
    while (reversed) {
        precompDefine_t *d = reversed;
        reversed = d->next;
        d->next = nullptr;
        Precomp_AddDefineToHash(source->defineHash, d);
    }
    return source;
}

// Returns null when the script can't be loaded. Otherwise the caller owns the source and releases
// it with Precomp_Free. The built-in defines are not added here.
precompSource_t *Precomp_LoadFile(const char *fileName)
{
    lexScript_t *script = Lex_LoadFile(fileName);
    if (!script)
        return nullptr;
    return Precomp_CreateSource(script, fileName);
}

precompSource_t *Precomp_LoadMemory(const char *text, int length, const char *name)
{
    lexScript_t *script = Lex_LoadMemory(text, length, name);
    return Precomp_CreateSource(script, name);
}

void Precomp_Free(precompSource_t *source)
{
    if (!source)
        return;
    // Frees what is left of the include stack. After a read that stopped early this can be several
    // scripts, the included ones first.
    while (source->scriptStack) {
        lexScript_t *script = source->scriptStack;
        source->scriptStack = script->next;
        Lex_Free(script);
    }
    Precomp_FreeTokenList(source->tokens);
    for (int i = 0; i < PRECOMP_DEFINE_HASH; i++) {
        // The head is moved on before the define is freed, as hashNext lies in the freed block.
        // Only the source's own copies go; the global list is untouched.
        while (source->defineHash[i]) {
            precompDefine_t *d = source->defineHash[i];
            source->defineHash[i] = d->hashNext;
            Precomp_FreeDefine(d);
        }
    }
    // Conditionals remain here when reading stopped inside an #if, for example after an error or
    // when the caller closes a source early.
    while (source->conditionals) {
        precompConditional_t *c = source->conditionals;
        source->conditionals = c->next;
        BotMem_Free(c);
    }
    BotMem_Free(source->defineHash);
    BotMem_Free(source);
}

void Precomp_SetIncludePath(precompSource_t *source, const char *path)
{
    // The path must end in a separator, because #include puts the file name straight behind it:
    // "scripts" and "a.h" have to give "scripts\\a.h". A path that already ends in a slash of
    // either kind is left as it is.
    Ys_strncpyz(source->includePath, path, sizeof(source->includePath));
    size_t len = strlen(source->includePath);
    if (!len || (source->includePath[len - 1] != '\\' && source->includePath[len - 1] != '/'))
        Ys_strcat(source->includePath, sizeof(source->includePath), "\\");
}

void Precomp_SetPunctuation(precompSource_t *source, const lexPunctuation_t *list)
{
    // Only the pointer is kept, not a copy, so the list must live as long as the source may use
    // it.
    source->punctuations = list;
}

// Gives the source defines whose value is worked out at each use by Precomp_ExpandBuiltinDefine.
// The load functions don't do this, so it must be called for a source that should know these
// names.
void Precomp_AddBuiltinDefines(precompSource_t *source)
{
    static const struct {
        const char *name;
        int builtin;
    } builtins[] = {
        { "__LINE__", BUILTIN_LINE },
        { "__FILE__", BUILTIN_FILE },
        { "__DATE__", BUILTIN_DATE },
        { "__TIME__", BUILTIN_TIME },
    };
    for (size_t i = 0; i < sizeof(builtins) / sizeof(builtins[0]); i++) {
        precompDefine_t *define = Precomp_AllocDefine(builtins[i].name);
        // The flag makes #define fail and #undef warn for these names, so a script can't replace
        // or remove them.
        define->flags = DEFINE_FIXED;
        define->builtin = builtins[i].builtin;
        Precomp_AddDefineToHash(source->defineHash, define);
    }
}

// Logs one line for each chain, empty ones too, with the newest define first. Long lines mean many
// names share a hash.
void Precomp_DumpDefines(precompSource_t *source)
{
    for (int i = 0; i < PRECOMP_DEFINE_HASH; i++) {
        BotLog_Write("%4d:", i);
        for (precompDefine_t *d = source->defineHash[i]; d; d = d->hashNext)
            BotLog_Write(" %s", d->name);
        BotLog_Write("\n");
    }
}

void Precomp_SetBaseFolder(const char *folder)
{
    Lex_SetBaseFolder(folder);
}

// ---------------------------------------------------------------- raw reading

void Precomp_UnreadSourceToken(precompSource_t *source, const scriptToken_t *token)
{
    // The token is copied, so the caller may pass a local one. The list works as a stack: to give
    // back a and then b in that order, b has to be unread first.
    scriptToken_t *t = Precomp_CopyToken(token);
    t->next = source->tokens;
    source->tokens = t;
    // numTokens must match the length of the list, since Precomp_ExpandDefineIntoSource checks its
    // limit against it.
    source->numTokens++;
}

// Drops the conditionals opened in the current script.
static void Precomp_DropScriptConditionals(precompSource_t *source, int warn)
{
    // The conditionals of all scripts share one stack, newest first. Stopping at the first one
    // that belongs to another script leaves those of the including file open.
    while (source->conditionals && source->conditionals->script == source->scriptStack) {
        precompConditional_t *c = source->conditionals;
        if (warn)
            Precomp_Warning(source, "missing #endif");
        source->conditionals = c->next;
        // The share of this conditional is taken out of the sum; otherwise the text after an
        // unfinished #if 0 in an included file would stay skipped in the file that included it.
        source->skip -= c->skip;
        BotMem_Free(c);
    }
}

int Precomp_ReadSourceToken(precompSource_t *source, scriptToken_t *token)
{
    for (;;) {
        // Unread tokens come before the script, so that put back tokens and expansions are read
        // before the text that follows them.
        if (source->tokens) {
            scriptToken_t *t = source->tokens;
            source->tokens = t->next;
            source->numTokens--;
            memcpy(token, t, sizeof(*token));
            token->next = nullptr;
            Precomp_FreeToken(t);
            return 1;
        }
        lexScript_t *script = source->scriptStack;
        if (!script)
            return 0;
        if (Lex_ReadToken(script, token))
            return 1;
        int atEnd = Lex_AtEnd(script);
        // The warning comes only when the script really ended. A script that stopped on an error
        // may still have had its #endif further on.
        if (atEnd)
            Precomp_DropScriptConditionals(source, 1);
        // The last script stays on the stack even at its end, so that messages still have a file
        // and line to show. Reading again simply returns 0 again.
        if (!script->next)
            return 0;
        // A script left after an error takes its conditionals with it, so
        // that none refers to a freed script.
        Precomp_DropScriptConditionals(source, 0);
        // Reading goes on in the including script, right behind its #include, and the loop tries
        // again. The included script is popped before it is freed, so the stack never holds a
        // freed one.
        source->scriptStack = script->next;
        Lex_Free(script);
    }
}

// Reads the next token of the current line. The result 0 means the line or the source has ended; a
// token that belongs to the next line is put back, so the main read finds it there.
int Precomp_ReadLine(precompSource_t *source, scriptToken_t *token)
{
    int crossLine = 0;
    do {
        if (!Precomp_ReadSourceToken(source, token))
            return 0;
        // A token on the same line has linesCrossed 0. After a backslash one crossing is allowed:
        // with "a \\" and "b" on the next line, b has 1 and is still part of the line. A blank
        // line between them would make it 2 and end the line.
        if (token->linesCrossed > crossLine) {
            Precomp_UnreadSourceToken(source, token);
            return 0;
        }
        crossLine = 1;
    } while (!strcmp(token->text, "\\"));
    return 1;
}

// ---------------------------------------------------------------- expanding defines

static int Precomp_ReadDefineParms(precompSource_t *source, const precompDefine_t *define,
                                   scriptToken_t **parms)
{
    scriptToken_t token;
    if (!Precomp_ReadSourceToken(source, &token)) {
        Precomp_Error(source, "define %s missing parms", define->name);
        return 0;
    }
    // A define with parameters must be used with them. Its name alone is an error here and makes
    // the read fail.
    if (strcmp(token.text, "(")) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "define %s missing parms", define->name);
        return 0;
    }
    // The caller's array has PRECOMP_MAX_DEFINEPARMS entries, so this test has to come before the
    // loop that clears them.
    if (define->numParms > PRECOMP_MAX_DEFINEPARMS) {
        Precomp_Error(source, "define with more than %d parameters", PRECOMP_MAX_DEFINEPARMS);
        return 0;
    }
    // Arguments that are missing in the call stay null, which later counts as empty, and the fail
    // path can free all entries whether they were filled or not.
    for (int i = 0; i < define->numParms; i++)
        parms[i] = nullptr;

    int indent = 1, numArgs = 0, done = 0;
    while (!done) {
        if (numArgs >= PRECOMP_MAX_DEFINEPARMS) {
            Precomp_Error(source, "define %s with too many parms", define->name);
            goto fail;
        }
        scriptToken_t *first = nullptr, *last = nullptr;
        int endedByComma = 0;
        for (;;) {
            if (!Precomp_ReadSourceToken(source, &token)) {
                // The list under way is not in parms yet, so the fail path would miss it.
                Precomp_FreeTokenList(first);
                Precomp_Error(source, "define %s incomplete", define->name);
                goto fail;
            }
            // Commas inside brackets belong to the argument. F(a, (b, c)) has two arguments, a and
            // (b, c), because indent is 2 at the second comma.
            if (!strcmp(token.text, ",") && indent == 1) {
                endedByComma = 1;
                break;
            }
            if (!strcmp(token.text, "(")) {
                indent++;
            } else if (!strcmp(token.text, ")")) {
                // indent starts at 1 for the opening bracket, so it falls to 0 at the bracket that
                // closes the call. That one is not stored, inner ones are.
                if (--indent <= 0) {
                    done = 1;
                    break;
                }
            }
            Precomp_AppendCopy(&first, &last, &token);
        }
        if (endedByComma && !first)
            Precomp_Warning(source, "too many comma's");
        if (numArgs < define->numParms) {
            // An empty argument is stored as null. One more empty argument at the very end is let
            // through: with one parameter, F(a,) passes, while F(a, b) fails.
            parms[numArgs] = first;
        } else if (first || endedByComma) {
            Precomp_FreeTokenList(first);
            Precomp_Warning(source, "define %s has too many parms", define->name);
            goto fail;
        }
        numArgs++;
    }
    if (define->numParms && !parms[define->numParms - 1])
        Precomp_Warning(source, "too few define parms");
    return 1;

fail:
    for (int i = 0; i < define->numParms; i++) {
        Precomp_FreeTokenList(parms[i]);
        parms[i] = nullptr;
    }
    return 0;
}

// "#" applied to an argument: one string of its token texts.
static void Precomp_Stringize(const scriptToken_t *arg, const scriptToken_t *model, scriptToken_t *out)
{
    // Fields not set below, such as the line, come from the "#" token of the define body.
    memcpy(out, model, sizeof(*out));
    int len = 0;
    out->text[len++] = '"';
    for (const scriptToken_t *t = arg; t; t = t->next) {
        // The token texts are joined without the white space between them, so a + b becomes "a+b",
        // and an empty argument becomes "". The limit keeps two bytes free for the closing quote
        // and the end of the string; longer text is cut.
        for (const char *p = t->text; *p && len < MAX_TOKEN - 2; p++)
            out->text[len++] = *p;
    }
    out->text[len++] = '"';
    out->text[len] = 0;
    out->type = LEXTOK_STRING;
    // For strings and names the subtype is the length of the text, for a string with both quotes
    // counted.
    out->subtype = len;
    out->intValue = 0;
    out->floatValue = 0;
}

// Appends t2 to t1 for "##" and returns 0 when the two can't be joined. A name takes a name or a
// number, x and 1 giving x1, and a string takes a string. t1 is left unchanged on failure, so it
// can still be shown in the message.
static int Precomp_MergeTokens(scriptToken_t *t1, const scriptToken_t *t2)
{
    size_t len1 = strlen(t1->text), len2 = strlen(t2->text);
    if (t1->type == LEXTOK_NAME && (t2->type == LEXTOK_NAME || t2->type == LEXTOK_NUMBER)) {
        if (len1 + len2 >= MAX_TOKEN)
            return 0;
        memcpy(t1->text + len1, t2->text, len2 + 1);
        t1->subtype = (int)(len1 + len2);
        return 1;
    }
    if (t1->type == LEXTOK_STRING && t2->type == LEXTOK_STRING && len1 >= 1 && len2 >= 1) {
        if (len1 + len2 - 2 >= MAX_TOKEN)
            return 0;
        // The copy starts on the closing quote of t1 and leaves out the opening quote of t2. The
        // len2 bytes hold the rest of t2 with its end: "ab" and "cd" are 4 long each and give
        // "abcd" with 6.
        memcpy(t1->text + len1 - 1, t2->text + 1, len2);
        t1->subtype = (int)(len1 + len2 - 2);
        return 1;
    }
    return 0;
}

static int Precomp_ExpandBuiltinDefine(precompSource_t *source, const scriptToken_t *defToken,
                                       const precompDefine_t *define, scriptToken_t **first,
                                       scriptToken_t **last)
{
    scriptToken_t token;
    // The token starts as a copy of the name in the script, so fields that aren't set here keep
    // its values.
    memcpy(&token, defToken, sizeof(token));
    // The line and file are those of the script now on top, so inside an included file they refer
    // to that file.
    lexScript_t *script = source->scriptStack;
    int line = script ? script->line : 0;
    switch (define->builtin) {
    case BUILTIN_LINE:
        snprintf(token.text, sizeof(token.text), "%d", line);
        token.type = LEXTOK_NUMBER;
        token.subtype = LEXNUM_DECIMAL | LEXNUM_INTEGER;
        token.intValue = (uint32_t)line;
        token.floatValue = line;
        break;
    case BUILTIN_FILE:
        Ys_strncpyz(token.text, script ? script->fileName : source->fileName, sizeof(token.text));
        token.type = LEXTOK_NAME;
        token.subtype = (int)strlen(token.text);
        break;
    case BUILTIN_DATE:
    case BUILTIN_TIME: {
        time_t now = time(nullptr);
        char stamp[64];
        struct tm local;
        localtime_r(&now, &local);
        // In this layout the month starts at 4, the time at 11 and the year at 20. Seven
        // characters from 4 take month, day and the space behind them, so the year can follow
        // directly; eight from 11 take hh:mm:ss.
        asctime_r(&local, stamp); // "Www Mmm dd hh:mm:ss yyyy\n"
        if (define->builtin == BUILTIN_DATE)
            snprintf(token.text, sizeof(token.text), "\"%.7s%.4s\"", stamp + 4, stamp + 20);
        else
            snprintf(token.text, sizeof(token.text), "\"%.8s\"", stamp + 11);
        token.type = LEXTOK_NAME;
        token.subtype = (int)strlen(token.text);
        break;
    }
    default:
        *first = *last = nullptr;
        return 1;
    }
    *first = *last = nullptr;
    Precomp_AppendCopy(first, last, &token);
    return 1;
}

// Builds the replacement list in three steps: read the arguments, copy the body with the arguments
// put in, then carry out "##". The caller owns the result. A return of 1 with a null list means
// the define expands to nothing.
static int Precomp_ExpandDefine(precompSource_t *source, const scriptToken_t *defToken,
                                const precompDefine_t *define, scriptToken_t **first, scriptToken_t **last)
{
    if (define->builtin)
        return Precomp_ExpandBuiltinDefine(source, defToken, define, first, last);

    scriptToken_t *parms[PRECOMP_MAX_DEFINEPARMS];
    // Without parameters parms stays unset. That is fine, as no parameter can then be found in the
    // body and the loop that frees them does not run.
    if (define->numParms && !Precomp_ReadDefineParms(source, define, parms))
        return 0;

    *first = *last = nullptr;
    for (const scriptToken_t *dt = define->tokens; dt; dt = dt->next) {
        int parm = dt->type == LEXTOK_NAME ? Precomp_FindDefineParm(define, dt->text) : -1;
        if (parm >= 0) {
            // The argument is copied rather than moved, since the body may name the same parameter
            // more than once.
            for (const scriptToken_t *pt = parms[parm]; pt; pt = pt->next)
                Precomp_AppendCopy(first, last, pt);
            continue;
        }
        if (!strcmp(dt->text, "#")) {
            const scriptToken_t *next = dt->next;
            parm = next && next->type == LEXTOK_NAME ? Precomp_FindDefineParm(define, next->text) : -1;
            if (parm < 0) {
                Precomp_Warning(source, "stringizing operator without define parameter");
                continue;
            }
            scriptToken_t str;
            Precomp_Stringize(parms[parm], dt, &str);
            Precomp_AppendCopy(first, last, &str);
            // Steps over the parameter name, which the string has replaced; without this it would
            // be put in a second time.
            dt = next;
            continue;
        }
        Precomp_AppendCopy(first, last, dt);
    }
    for (int i = 0; i < define->numParms; i++)
        Precomp_FreeTokenList(parms[i]);

    // a ## b merges left to right, so a ## b ## c is one token.
    for (scriptToken_t *t = *first; t;) {
        scriptToken_t *op = t->next;
        if (op && !strcmp(op->text, "##") && op->next) {
            scriptToken_t *t2 = op->next;
            if (!Precomp_MergeTokens(t, t2)) {
                // The message has to come before the list is freed, because it prints texts of
                // tokens in that list.
                Precomp_Error(source, "can't merge %s with %s", t->text, t2->text);
                Precomp_FreeTokenList(*first);
                *first = *last = nullptr;
                return 0;
            }
            t->next = t2->next;
            Precomp_FreeToken(op);
            Precomp_FreeToken(t2);
            // t stays where it is, so that its new neighbour can be another "##". For a ## b ## c,
            // t is first ab and then abc.
            continue;
        }
        t = t->next;
    }
    *last = nullptr;
    // A merge may have freed the token that last pointed to, so the end of the list is looked up
    // again.
    for (scriptToken_t *t = *first; t; t = t->next)
        *last = t;
    return 1;
}

// Puts the expansion on the unread list, where the next raw read takes it and names in it are
// expanded in turn. A result of 1 with produced at 0 means the define was empty; callers that need
// a token must test both.
int Precomp_ExpandDefineIntoSource(precompSource_t *source, const scriptToken_t *defToken,
                                   precompDefine_t *define, int *produced)
{
    if (produced)
        *produced = 0;
    // This ends defines that lead back to themselves. With A defined as B and B as A, an A of
    // depth 0 gives a B of depth 1, then an A of depth 2, until the limit is reached and the read
    // fails.
    if (defToken->expansionDepth >= PRECOMP_MAX_EXPANSION_DEPTH) {
        Precomp_Error(source, "define %s expands too deeply", define->name);
        return 0;
    }
    scriptToken_t *first, *last;
    if (!Precomp_ExpandDefine(source, defToken, define, &first, &last))
        return 0;
    if (!first)
        return 1;
    int count = 0;
    for (scriptToken_t *t = first; t; t = t->next) {
        // The expansion stands where the name stood.
        t->line = defToken->line;
        // The first token keeps the crossing count of the name and the rest get 0.
        // Precomp_ReadLine then sees a line end in front of the expansion if there was one, and
        // none inside it.
        t->linesCrossed = t == first ? defToken->linesCrossed : 0;
        t->whiteSpaceStart = t->whiteSpaceEnd = nullptr;
        t->expansionDepth = defToken->expansionDepth + 1;
        count++;
    }
    // The depth limit alone does not stop growth, as a body that names another define twice
    // doubles at every level. The total number of waiting tokens is bounded as well.
    if (source->numTokens + count > PRECOMP_MAX_UNREAD_TOKENS) {
        Precomp_Error(source, "define %s expands to too many tokens", define->name);
        Precomp_FreeTokenList(first);
        return 0;
    }
    // The new tokens go in front of those already waiting, which followed the name in the text.
    last->next = source->tokens;
    source->tokens = first;
    source->numTokens += count;
    if (produced)
        *produced = count;
    return 1;
}

// ---------------------------------------------------------------- conditionals

static void Precomp_PushConditional(precompSource_t *source, int type, int skip)
{
    precompConditional_t *c = (precompConditional_t *)BotMem_AllocCleared(sizeof(*c));
    c->type = type;
    // Forced to 0 or 1, since source->skip is the sum over the open conditionals. An #if 0 inside
    // another makes it 2, the inner #endif takes it back to 1, and text is read again only at 0.
    c->skip = skip != 0;
    // The script is remembered so that an #else or #endif can't reach a conditional of another
    // file, and so that it can be dropped together with its script.
    c->script = source->scriptStack;
    c->next = source->conditionals;
    source->conditionals = c;
    source->skip += c->skip;
}

// Pops the newest conditional of the current script; type 0 when none.
static void Precomp_PopConditional(precompSource_t *source, int *type, int *skip)
{
    *type = 0;
    *skip = 0;
    precompConditional_t *c = source->conditionals;
    // An included file can't close or flip an #if of the file that includes it. For such an #endif
    // the type stays 0 and the caller reports it as misplaced.
    if (!c || c->script != source->scriptStack)
        return;
    *type = c->type;
    *skip = c->skip;
    source->conditionals = c->next;
    source->skip -= c->skip;
    BotMem_Free(c);
}

static int Precomp_Directive_if(precompSource_t *source)
{
    int value;
    if (!Precomp_Evaluate(source, &value, nullptr, 1))
        return 0;
    // Pushed only after the expression could be evaluated, so a failed #if leaves no conditional
    // open.
    Precomp_PushConditional(source, PRECOND_IF, value == 0);
    return 1;
}

// Serves both #ifdef and #ifndef; the type tells which result skips. The name is read raw, so it
// is looked up and not expanded.
static int Precomp_Directive_ifdefCommon(precompSource_t *source, int type)
{
    scriptToken_t token;
    if (!Precomp_ReadLine(source, &token)) {
        Precomp_Error(source, "#ifdef without name");
        return 0;
    }
    if (token.type != LEXTOK_NAME) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "expected name after #ifdef, found %s", token.text);
        return 0;
    }
    int defined = Precomp_FindHashedDefine(source->defineHash, token.text) != nullptr;
    Precomp_PushConditional(source, type, type == PRECOND_IFDEF ? !defined : defined);
    return 1;
}

static int Precomp_Directive_elif(precompSource_t *source)
{
    int type, skip, value;
    Precomp_PopConditional(source, &type, &skip);
    if (!type || type == PRECOND_ELSE) {
        Precomp_Error(source, "misplaced #elif");
        return 0;
    }
    if (!Precomp_Evaluate(source, &value, nullptr, 1))
        return 0;
    Precomp_PushConditional(source, PRECOND_ELIF, value == 0);
    return 1;
}

static int Precomp_Directive_else(precompSource_t *source)
{
    int type, skip;
    Precomp_PopConditional(source, &type, &skip);
    if (!type) {
        Precomp_Error(source, "misplaced #else");
        return 0;
    }
    if (type == PRECOND_ELSE) {
        Precomp_Error(source, "#else after #else");
        return 0;
    }
    // Takes the place of the popped conditional with its skip turned round: after #if 0 the entry
    // goes from 1 to 0. Skips of outer conditionals stay in the sum, so an #else in a skipped
    // region does not switch text on.
    Precomp_PushConditional(source, PRECOND_ELSE, !skip);
    return 1;
}

static int Precomp_Directive_endif(precompSource_t *source)
{
    int type, skip;
    Precomp_PopConditional(source, &type, &skip);
    if (!type) {
        Precomp_Error(source, "misplaced #endif");
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- include, define, undef

// Runs of separators collapse to one; every '/' becomes a backslash.
static void Precomp_ConvertPath(char *path)
{
    // Rewrites the path in place, which works because the result is never longer. Of a run the
    // last separator is kept: "a//b/c" drops the first slash and becomes "a\\b\\c".
    char *out = path;
    for (const char *in = path; *in; in++) {
        if ((in[0] == '/' || in[0] == '\\') && (in[1] == '/' || in[1] == '\\'))
            continue;
        *out++ = *in == '/' ? '\\' : *in;
    }
    *out = 0;
}

// Takes over the script. It is either put on the stack, where the next raw read continues in it,
// or freed at once.
static int Precomp_PushScript(precompSource_t *source, lexScript_t *script)
{
    for (lexScript_t *s = source->scriptStack; s; s = s->next) {
        // A file that is still open further down the stack is not entered again, whatever the case
        // of its name. The include is reported and left out, and reading goes on. Including a file
        // twice in a row is allowed, as the first one has left the stack by then.
        if (!Ys_stricmp(s->fileName, script->fileName)) {
            Precomp_Error(source, "%s recursively included", script->fileName);
            Lex_Free(script);
            return 1;
        }
    }
    script->next = source->scriptStack;
    source->scriptStack = script;
    return 1;
}

static int Precomp_Directive_include(precompSource_t *source)
{
    if (source->skip > 0)
        return 1;
    scriptToken_t token;
    char path[PRECOMP_FILENAME_BYTES];
    if (!Precomp_ReadSourceToken(source, &token)) {
        Precomp_Error(source, "#include without file name");
        return 0;
    }
    // The name has to stand on the same line. A token from the next line is put back, so it isn't
    // lost to the following text.
    if (token.linesCrossed > 0) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "#include without file name");
        return 0;
    }
    lexScript_t *script = nullptr;
    if (token.type == LEXTOK_STRING) {
        Lex_StripDoubleQuotes(token.text);
        Precomp_ConvertPath(token.text);
        Ys_strncpyz(path, token.text, sizeof(path));
        // A quoted name is first tried as it was written and then behind the include path. The < >
        // form uses the include path alone.
        script = Lex_LoadFile(path);
        if (!script) {
            // A path cut short would name another file.
            int length = snprintf(path, sizeof(path), "%s%s", source->includePath, token.text);
            if (length >= 0 && length < (int)sizeof(path))
                script = Lex_LoadFile(path);
        }
    } else if (token.type == LEXTOK_PUNCTUATION && !strcmp(token.text, "<")) {
        Ys_strncpyz(path, source->includePath, sizeof(path));
        int closed = 0;
        while (Precomp_ReadSourceToken(source, &token)) {
            if (token.linesCrossed > 0) {
                Precomp_UnreadSourceToken(source, &token);
                break;
            }
            if (!strcmp(token.text, ">")) {
                closed = 1;
                break;
            }
            // The lexer splits the name into several tokens, so it is put together from their
            // texts. White space between them is lost.
            Ys_strcat(path, (int)sizeof(path), token.text);
        }
        if (!closed)
            Precomp_Warning(source, "#include missing trailing >");
        if (!path[0]) {
            Precomp_Error(source, "#include without file name between < >");
            return 0;
        }
        Precomp_ConvertPath(path);
        script = Lex_LoadFile(path);
    } else {
        Precomp_Error(source, "#include without file name");
        return 0;
    }
    if (!script) {
        Precomp_Error(source, "file %s not found", path);
        return 0;
    }
    return Precomp_PushScript(source, script);
}

static void Precomp_RemoveDefine(precompSource_t *source, precompDefine_t *define)
{
    Precomp_UnlinkHashedDefine(source->defineHash, define);
    // lastDefine must not point to a freed define, as Precomp_DefineFromString takes its result
    // from there.
    if (source->lastDefine == define)
        source->lastDefine = nullptr;
    Precomp_FreeDefine(define);
}

// Undefining a name that isn't defined is no error, and a fixed define is kept with a warning. In
// both cases the read goes on.
static int Precomp_Directive_undef(precompSource_t *source)
{
    if (source->skip > 0)
        return 1;
    scriptToken_t token;
    if (!Precomp_ReadLine(source, &token)) {
        Precomp_Error(source, "undef without name");
        return 0;
    }
    if (token.type != LEXTOK_NAME) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "expected name, found %s", token.text);
        return 0;
    }
    precompDefine_t *define = Precomp_FindHashedDefine(source->defineHash, token.text);
    if (define) {
        if (define->flags & DEFINE_FIXED)
            Precomp_Warning(source, "can't undef %s", token.text);
        else
            Precomp_RemoveDefine(source, define);
    }
    return 1;
}

static void Precomp_ClearWhiteSpace(scriptToken_t *token)
{
    // A stored token keeps no white space range, since the define can outlive the script it was
    // read from, such as an included file freed at its end.
    token->whiteSpaceStart = token->whiteSpaceEnd = nullptr;
}

// Reads one define up to the end of its line. It expects the name as the next token, with
// "#define" already taken, which lets Precomp_DefineFromString call it on bare text.
static int Precomp_Directive_define(precompSource_t *source)
{
    if (source->skip > 0)
        return 1;
    scriptToken_t token;
    if (!Precomp_ReadLine(source, &token)) {
        Precomp_Error(source, "#define without name");
        return 0;
    }
    if (token.type != LEXTOK_NAME) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "expected name after #define, found %s", token.text);
        return 0;
    }
    precompDefine_t *define = Precomp_FindHashedDefine(source->defineHash, token.text);
    if (define) {
        if (define->flags & DEFINE_FIXED) {
            Precomp_Error(source, "can't redefine %s", token.text);
            return 0;
        }
        Precomp_Warning(source, "redefinition of %s", token.text);
        // The old define is freed before the new one is made. The source then holds one define
        // under this name, unless an older one of the same name lies behind it in the chain.
        Precomp_RemoveDefine(source, define);
    }
    define = Precomp_AllocDefine(token.text);
    // The define enters the table before its body is read, so the source owns it from here and the
    // error returns below need not free it.
    Precomp_AddDefineToHash(source->defineHash, define);
    source->lastDefine = define;

    // A name with nothing behind it is a valid define with an empty body, enough for #ifdef.
    if (!Precomp_ReadLine(source, &token))
        return 1;
    // The bracket starts a parameter list only when it touches the name. "F(x) x" has the
    // parameter x, while "F (x) x" has none and a body that starts with the bracket.
    if (!strcmp(token.text, "(") && token.whiteSpaceStart == token.whiteSpaceEnd) {
        scriptToken_t *lastParm = nullptr;
        int none = 0;
        // An empty pair of brackets is sorted out first, because the loop below wants a name at
        // once.
        if (Precomp_ReadLine(source, &token)) {
            if (!strcmp(token.text, ")"))
                none = 1;
            else
                Precomp_UnreadSourceToken(source, &token);
        }
        while (!none) {
            if (!Precomp_ReadLine(source, &token)) {
                Precomp_Error(source, "expected define parameter");
                return 0;
            }
            if (token.type != LEXTOK_NAME) {
                Precomp_Error(source, "invalid define parameter");
                return 0;
            }
            // Two parameters with one name would make the second unreachable, as the search
            // returns the first match.
            if (Precomp_FindDefineParm(define, token.text) >= 0) {
                Precomp_Error(source, "two the same define parameters");
                return 0;
            }
            Precomp_ClearWhiteSpace(Precomp_AppendCopy(&define->parms, &lastParm, &token));
            define->numParms++;
            if (!Precomp_ReadLine(source, &token)) {
                Precomp_Error(source, "define parameters not terminated");
                return 0;
            }
            if (!strcmp(token.text, ")"))
                break;
            if (strcmp(token.text, ",")) {
                Precomp_Error(source, "define not terminated");
                return 0;
            }
        }
        if (!Precomp_ReadLine(source, &token))
            return 1;
    }
    // The whole line goes into the body, the define's own name left out;
    // such a name is still an error and fails the read.
    scriptToken_t *last = nullptr;
    int recursive = 0;
    do {
        if (token.type == LEXTOK_NAME && !strcmp(token.text, define->name)) {
            Precomp_Error(source, "recursive define (removed recursion)");
            recursive = 1;
            // In a do loop this jumps to the condition, so the next token is still read and the
            // name alone is dropped.
            continue;
        }
        Precomp_ClearWhiteSpace(Precomp_AppendCopy(&define->tokens, &last, &token));
    } while (Precomp_ReadLine(source, &token));

    // "##" needs a token on both sides, so it can't be first or last in the body. last is set
    // whenever the list is not empty, which makes the second test valid.
    if (define->tokens && (!strcmp(define->tokens->text, "##") || !strcmp(last->text, "##"))) {
        Precomp_Error(source, "define with misplaced ##");
        return 0;
    }
    return !recursive;
}

// ---------------------------------------------------------------- other directives

// These three do nothing inside a skipped region, so that a guarded #error
// or #pragma does not stop a file whose guard is false.
static int Precomp_Directive_line(precompSource_t *source)
{
    if (source->skip > 0)
        return 1;
    Precomp_Error(source, "#line directive not supported");
    return 0;
}

static int Precomp_Directive_error(precompSource_t *source)
{
    if (source->skip > 0)
        return 1;
    scriptToken_t token;
    if (!Precomp_ReadSourceToken(source, &token))
        token.text[0] = 0;
    // The message shows the first token behind #error, not the whole line. The return of 0 ends
    // the caller's read.
    Precomp_Error(source, "#error directive: %s", token.text);
    return 0;
}

static int Precomp_Directive_pragma(precompSource_t *source)
{
    if (source->skip > 0)
        return 1;
    scriptToken_t token;
    Precomp_Warning(source, "#pragma directive not supported");
    // Uses up the rest of the line, which would otherwise reach the caller as ordinary tokens.
    while (Precomp_ReadLine(source, &token))
        ;
    return 1;
}

static int Precomp_Directive_ifdef(precompSource_t *source)
{
    return Precomp_Directive_ifdefCommon(source, PRECOND_IFDEF);
}

static int Precomp_Directive_ifndef(precompSource_t *source)
{
    return Precomp_Directive_ifdefCommon(source, PRECOND_IFNDEF);
}

// Runs the directive named by the token after "#". It is called in skipped regions too, since a
// nested #if and its #endif must be counted there. A return of 0 ends the current read.
static int Precomp_ReadDirective(precompSource_t *source)
{
    static const struct {
        const char *name;
        int (*func)(precompSource_t *source);
    } directives[] = {
        { "if", Precomp_Directive_if },           { "ifdef", Precomp_Directive_ifdef },
        { "ifndef", Precomp_Directive_ifndef },   { "elif", Precomp_Directive_elif },
        { "else", Precomp_Directive_else },       { "endif", Precomp_Directive_endif },
        { "include", Precomp_Directive_include }, { "define", Precomp_Directive_define },
        { "undef", Precomp_Directive_undef },     { "line", Precomp_Directive_line },
        { "error", Precomp_Directive_error },     { "pragma", Precomp_Directive_pragma },
        { "eval", Precomp_Directive_eval },       { "evalfloat", Precomp_Directive_evalfloat },
    };
    scriptToken_t token;
    if (!Precomp_ReadSourceToken(source, &token)) {
        Precomp_Error(source, "found # without name");
        return 0;
    }
    // A lone "#" does not reach over the line end for its name; the token found there is put back.
    if (token.linesCrossed > 0) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "found # at end of line");
        return 0;
    }
    if (token.type == LEXTOK_NAME) {
        for (size_t i = 0; i < sizeof(directives) / sizeof(directives[0]); i++) {
            if (!strcmp(directives[i].name, token.text))
                return directives[i].func(source);
        }
    }
    Precomp_Error(source, "unknown precompiler directive %s", token.text);
    return 0;
}

// ---------------------------------------------------------------- the main read

// Directives, skipping and define expansion; strings are not joined.
static int Precomp_ReadExpandedToken(precompSource_t *source, scriptToken_t *token)
{
    for (;;) {
        if (!Precomp_ReadSourceToken(source, token))
            return 0;
        if (token->type == LEXTOK_PUNCTUATION && token->text[0] == '#') {
            if (!Precomp_ReadDirective(source))
                return 0;
            continue;
        }
        if (token->type == LEXTOK_PUNCTUATION && token->text[0] == '$') {
            if (!Precomp_DollarDirective(source))
                return 0;
            continue;
        }
        // The test comes after the directives. Placed before them, it would drop the #else or
        // #endif that ends the skipping.
        if (source->skip > 0)
            continue;
        if (token->type == LEXTOK_NAME) {
            // Only names are looked up, so a define's name inside a string is left alone.
            precompDefine_t *define = Precomp_FindHashedDefine(source->defineHash, token->text);
            if (define) {
                int produced;
                // An expansion into nothing ends the read, like a failed one.
                if (!Precomp_ExpandDefineIntoSource(source, token, define, &produced) || !produced)
                    return 0;
                continue;
            }
        }
        return 1;
    }
}

// The read that modules use: the next token after directives and expansion, with neighbouring
// strings made one. On success a copy stays in the source for Precomp_UnreadLast.
int Precomp_ReadToken(precompSource_t *source, scriptToken_t *token)
{
    if (!Precomp_ReadExpandedToken(source, token))
        return 0;
    if (token->type == LEXTOK_STRING) {
        // Strings that follow, from any script or define, join this one.
        scriptToken_t next;
        // The string ends only when another kind of token turns up, so the look ahead may run
        // directives or leave the script before the string is returned. If nothing more can be
        // read, the string is still returned.
        while (Precomp_ReadExpandedToken(source, &next)) {
            if (next.type != LEXTOK_STRING) {
                Precomp_UnreadSourceToken(source, &next);
                break;
            }
            size_t len1 = strlen(token->text), len2 = strlen(next.text);
            // Two quotes fall away in the join, hence the 2. The result must stay below MAX_TOKEN
            // to leave room for the end of the string.
            if (len1 + len2 - 2 >= MAX_TOKEN) {
                Precomp_Error(source, "string longer than MAX_TOKEN %d\n", MAX_TOKEN);
                return 0;
            }
            memcpy(token->text + len1 - 1, next.text + 1, len2);
            token->subtype = (int)(len1 + len2 - 2);
        }
    }
    memcpy(&source->token, token, sizeof(*token));
    return 1;
}

// ---------------------------------------------------------------- expect and check

int Precomp_ExpectString(precompSource_t *source, const char *text)
{
    scriptToken_t token;
    if (!Precomp_ReadToken(source, &token)) {
        Precomp_Error(source, "couldn't find expected %s", text);
        return 0;
    }
    if (strcmp(token.text, text)) {
        Precomp_Error(source, "expected %s, found %s", text, token.text);
        return 0;
    }
    return 1;
}

int Precomp_ExpectType(precompSource_t *source, int type, int subtype, scriptToken_t *token)
{
    if (!Precomp_ReadToken(source, token)) {
        Precomp_Error(source, "couldn't read expected token");
        return 0;
    }
    if (token->type != type) {
        Precomp_Error(source, "expected a %s, found %s", Lex_TypeWord(type), token->text);
        return 0;
    }
    // For numbers subtype is a set of flags that must all be present; further flags do no harm,
    // and 0 accepts any number.
    if (token->type == LEXTOK_NUMBER && (token->subtype & subtype) != subtype) {
        char description[64];
        Lex_NumberDescription(subtype, description, sizeof(description));
        Precomp_Error(source, "expected %s, found %s", description, token->text);
        return 0;
    }
    // Punctuation has to match exactly, as its subtype is compared as a value and not as flags.
    // For names and strings the subtype is not looked at.
    if (token->type == LEXTOK_PUNCTUATION && token->subtype != subtype) {
        if (subtype < 0)
            Precomp_Error(source, "BUG: wrong punctuation subtype");
        else
            Precomp_Error(source, "found %s", token->text);
        return 0;
    }
    return 1;
}

int Precomp_ExpectAny(precompSource_t *source, scriptToken_t *token)
{
    if (!Precomp_ReadToken(source, token)) {
        Precomp_Error(source, "couldn't read expected token");
        return 0;
    }
    return 1;
}

// For optional syntax: a match is used up, anything else is put back for the next read and no
// error is printed. The result 0 also covers the end of the source.
int Precomp_CheckString(precompSource_t *source, const char *text)
{
    scriptToken_t token;
    if (!Precomp_ReadToken(source, &token))
        return 0;
    if (!strcmp(token.text, text))
        return 1;
    Precomp_UnreadSourceToken(source, &token);
    return 0;
}

int Precomp_CheckType(precompSource_t *source, int type, int subtype, scriptToken_t *token)
{
    scriptToken_t tok;
    if (!Precomp_ReadToken(source, &tok))
        return 0;
    if (tok.type == type && (tok.subtype & subtype) == subtype) {
        // The caller's token is written on a match only, so it keeps its old content otherwise.
        memcpy(token, &tok, sizeof(tok));
        return 1;
    }
    Precomp_UnreadSourceToken(source, &tok);
    return 0;
}

// Skips with the full read, so directives and defines in the skipped part still take effect. The
// matching token is used up too; 0 means the source ended or a read failed first.
int Precomp_SkipUntil(precompSource_t *source, const char *text)
{
    scriptToken_t token;
    while (Precomp_ReadToken(source, &token)) {
        if (!strcmp(token.text, text))
            return 1;
    }
    return 0;
}

void Precomp_UnreadLast(precompSource_t *source)
{
    // Gives back the last token that Precomp_ReadToken returned. The copy isn't cleared, so a
    // second call in a row would put the same token back twice.
    Precomp_UnreadSourceToken(source, &source->token);
}

void Precomp_Unread(precompSource_t *source, const scriptToken_t *token)
{
    Precomp_UnreadSourceToken(source, token);
}

// ---------------------------------------------------------------- global defines

// Parses a define given as text; the define is returned unlinked.
static precompDefine_t *Precomp_DefineFromString(const char *text)
{
    // The parse sees the global defines, so a name given again is
    // reported as a redefinition.
    lexScript_t *script = Lex_LoadMemory(text, (int)strlen(text), "*extern");
    precompSource_t *source = Precomp_CreateSource(script, "*extern");
    precompDefine_t *define = nullptr;
    // The text starts with the name, without "#define". The second test makes sure that a define
    // really came out of the parse.
    if (Precomp_Directive_define(source) && source->lastDefine) {
        define = source->lastDefine;
        // Taken out of the table before the source is freed, because Precomp_Free would free it
        // along with the rest. The caller owns it from here.
        Precomp_UnlinkHashedDefine(source->defineHash, define);
    }
    Precomp_Free(source);
    return define;
}

int Precomp_DefineGlobal(const char *text)
{
    if (!text)
        return 0;
    precompDefine_t *define = Precomp_DefineFromString(text);
    if (!define)
        return 0;
    // Added at the front. An older global of the same name stays in the list, but new sources find
    // the newer one first.
    define->next = globaldefines;
    globaldefines = define;
    return 1;
}

// Adds a define to this source alone. It goes to the head of its chain and so hides one of the
// same name that is already there.
int Precomp_AddDefine(precompSource_t *source, const char *text)
{
    precompDefine_t *define = Precomp_DefineFromString(text);
    if (!define)
        return 0;
    Precomp_AddDefineToHash(source->defineHash, define);
    return 1;
}

// Removes the newest global define of that name and returns 0 when there is none. Open sources
// work on their own copies and are not affected.
int Precomp_RemoveGlobalDefine(const char *name)
{
    for (precompDefine_t **link = &globaldefines; *link; link = &(*link)->next) {
        if (!strcmp((*link)->name, name)) {
            precompDefine_t *define = *link;
            *link = define->next;
            Precomp_FreeDefine(define);
            return 1;
        }
    }
    return 0;
}

void Precomp_RemoveAllGlobalDefines(void)
{
    while (globaldefines) {
        precompDefine_t *define = globaldefines;
        globaldefines = define->next;
        Precomp_FreeDefine(define);
    }
}

// ---------------------------------------------------------------- source handles

int Precomp_OpenSource(const char *fileName)
{
    if (!fileName)
        return 0;
    int i;
    // The search begins at 1 and takes the first free slot, so the handle of a closed source is
    // given out again.
    for (i = 1; i < PRECOMP_MAX_SOURCEFILES; i++) {
        if (!sourceFiles[i])
            break;
    }
    if (i >= PRECOMP_MAX_SOURCEFILES)
        return 0;
    // Opening by handle resets the base folder, so a folder set earlier for another load does not
    // apply to this file.
    Precomp_SetBaseFolder("");
    // When the load fails the slot receives null and so remains free, and the caller gets 0.
    sourceFiles[i] = Precomp_LoadFile(fileName);
    return sourceFiles[i] ? i : 0;
}

static precompSource_t *Precomp_SourceOfHandle(int handle)
{
    // Handles come from outside, so the range is tested before the table is read. A closed handle
    // inside the range gives null as well.
    if (handle < 1 || handle >= PRECOMP_MAX_SOURCEFILES)
        return nullptr;
    return sourceFiles[handle];
}

int Precomp_CloseSource(int handle)
{
    precompSource_t *source = Precomp_SourceOfHandle(handle);
    if (!source)
        return 0;
    Precomp_Free(source);
    // Marks the slot as free. Without it the old handle would still lead to freed memory.
    sourceFiles[handle] = nullptr;
    return 1;
}

// Reads a token into the smaller form that handle users get. With a bad handle or a null out
// nothing is written.
int Precomp_NextToken(int handle, sourceToken_t *out)
{
    precompSource_t *source = Precomp_SourceOfHandle(handle);
    if (!source || !out)
        return 0;
    scriptToken_t token;
    int ok = Precomp_ReadToken(source, &token);
    // At the end or after an error the caller gets a zeroed token with empty text, not what
    // happened to be on the stack.
    if (!ok)
        memset(&token, 0, sizeof(token));
    Ys_strncpyz(out->text, token.text, sizeof(out->text));
    out->type = token.type;
    out->subtype = token.subtype;
    out->intValue = (int32_t)token.intValue;
    out->floatValue = (float)token.floatValue;
    // Handle users get strings without their quotes, while inside the precompiler the quotes
    // remain part of the text.
    if (out->type == LEXTOK_STRING)
        Lex_StripDoubleQuotes(out->text);
    return ok;
}

// Either pointer may be null if the caller doesn't want that value. A fileName buffer must hold
// PRECOMP_FILENAME_BYTES.
int Precomp_SourcePosition(int handle, char *fileName, int *line)
{
    precompSource_t *source = Precomp_SourceOfHandle(handle);
    if (!source)
        return 0;
    if (fileName)
        Ys_strncpyz(fileName, source->fileName, PRECOMP_FILENAME_BYTES);
    if (line)
        *line = source->scriptStack ? source->scriptStack->line : 0;
    return 1;
}

// Prints a line for each handle that is still open and closes none of them. The name shown is that
// of the script being read, which may be an included one.
void Precomp_CloseAllWarn(void)
{
    for (int i = 1; i < PRECOMP_MAX_SOURCEFILES; i++) {
        precompSource_t *source = sourceFiles[i];
        if (!source)
            continue;
        botimport.Print(BOTPRINT_ERROR, "file %s still open in precompiler\n",
                        source->scriptStack ? source->scriptStack->fileName : source->fileName);
    }
}
