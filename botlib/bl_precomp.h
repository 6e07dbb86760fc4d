// The precompiler: C-preprocessor-like reading of script files over the
// lexer (defines, conditionals, includes, evaluations), and the source
// handles the modules read their scripts through.
#pragma once

#include "botlib/bl_lexer.h"
#include "include/precomp_api.h"

#define PRECOMP_DEFINE_HASH     1024
#define PRECOMP_MAX_DEFINEPARMS 128
#define PRECOMP_MAX_SOURCEFILES 64 // handles 1..63

// Guards against defines that keep expanding into each other.
#define PRECOMP_MAX_EXPANSION_DEPTH 64
#define PRECOMP_MAX_UNREAD_TOKENS   16384

#define PRECOND_IF     1
#define PRECOND_ELSE   2
#define PRECOND_ELIF   4
#define PRECOND_IFDEF  8
#define PRECOND_IFNDEF 16

#define DEFINE_FIXED 0x0001

#define BUILTIN_LINE 1
#define BUILTIN_FILE 2
#define BUILTIN_DATE 3
#define BUILTIN_TIME 4

typedef struct precompDefine_s {
    char *name; // stored after the record
    int flags;
    int builtin;
    int numParms;
    scriptToken_t *parms;
    scriptToken_t *tokens;
    struct precompDefine_s *next; // the global define list
    struct precompDefine_s *hashNext;
} precompDefine_t;

typedef struct precompConditional_s {
    int type;
    int skip;
    lexScript_t *script; // the script being read when it was opened
    struct precompConditional_s *next;
} precompConditional_t;

typedef struct precompSource_s {
    char fileName[PRECOMP_FILENAME_BYTES];
    char includePath[PRECOMP_FILENAME_BYTES];
    const lexPunctuation_t *punctuations;
    lexScript_t *scriptStack;
    scriptToken_t *tokens; // unread tokens, newest first
    int numTokens;
    precompDefine_t **defineHash; // PRECOMP_DEFINE_HASH chains
    precompDefine_t *lastDefine;  // the define most recently made by a directive
    precompConditional_t *conditionals;
    int skip;
    scriptToken_t token; // the token most recently delivered
} precompSource_t;

// Sources.
// A source over the file (global defines copied in); null when it cannot be loaded.
precompSource_t *Precomp_LoadFile(const char *fileName);
// A source over a copy of length bytes of text.
precompSource_t *Precomp_LoadMemory(const char *text, int length, const char *name);
// Frees the source with its scripts, tokens, defines and conditionals; null does nothing.
void Precomp_Free(precompSource_t *source);
// Sets the folder #include names are taken from, ending it with a separator.
void Precomp_SetIncludePath(precompSource_t *source, const char *path);
// Uses the list for the scripts opened later (null: the default list).
void Precomp_SetPunctuation(precompSource_t *source, const lexPunctuation_t *list);
// Adds __LINE__, __FILE__, __DATE__ and __TIME__ to the source.
void Precomp_AddBuiltinDefines(precompSource_t *source);
// Writes the source's define hash chains to the library's log file.
void Precomp_DumpDefines(precompSource_t *source);
// Sets the folder files are loaded from.
void Precomp_SetBaseFolder(const char *folder);

// Reading; each 1, or 0 at the end of the input or after an error.
// 1 and the next token after directives and define expansion; 0 at the end or after an error print.
int Precomp_ReadToken(precompSource_t *source, scriptToken_t *token);
// 1 when the next token is text; 0 after an error print otherwise.
int Precomp_ExpectString(precompSource_t *source, const char *text);
// 1 with the next token when it has the type and subtype bits; 0 after an error print otherwise.
int Precomp_ExpectType(precompSource_t *source, int type, int subtype, scriptToken_t *token);
// 1 with the next token; 0 after an error print at the end.
int Precomp_ExpectAny(precompSource_t *source, scriptToken_t *token);
// 1 when the next token is text; 0 (the token left unread) otherwise.
int Precomp_CheckString(precompSource_t *source, const char *text);
// 1 with the next token when it has the type and subtype bits; 0 (the token left unread) otherwise.
int Precomp_CheckType(precompSource_t *source, int type, int subtype, scriptToken_t *token);
// 1 once a token equal to text was read; 0 at the end.
int Precomp_SkipUntil(precompSource_t *source, const char *text);
// Hands the last token delivered out again.
void Precomp_UnreadLast(precompSource_t *source);
// Hands token out on the next read.
void Precomp_Unread(precompSource_t *source, const scriptToken_t *token);
// Prints "file %s, line %d: " and the message at error severity.
void Precomp_Error(precompSource_t *source, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// As Precomp_Error at warning severity.
void Precomp_Warning(precompSource_t *source, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Defines.
// 1 when "name value" became a define of the source; 0 for a malformed text.
int Precomp_AddDefine(precompSource_t *source, const char *define);
// 1 when the global define was removed; 0 when none has the name.
int Precomp_RemoveGlobalDefine(const char *name);
// Frees every global define.
void Precomp_RemoveAllGlobalDefines(void);

// Source handles (export slots; the handle calls are in include/precomp_api.h).
// Prints "file %s still open in precompiler" for every source handle still open (none is closed).
void Precomp_CloseAllWarn(void);

// Between the precompiler and its expression evaluation.
// 1 and the next raw token (unread ones first, then the script stack); 0 at the end.
int Precomp_ReadSourceToken(precompSource_t *source, scriptToken_t *token);
// Puts a copy of token in front of the source's unread tokens.
void Precomp_UnreadSourceToken(precompSource_t *source, const scriptToken_t *token);
// 1 and the next token of the same line (a trailing "\\" continues it); 0 at the line's end.
int Precomp_ReadLine(precompSource_t *source, scriptToken_t *token);
// The define of that name in the hash; null when none.
precompDefine_t *Precomp_FindHashedDefine(precompDefine_t **hash, const char *name);
// 1 with the expansion put in front of the source (its count in produced); 0 after an error print when too deep or too long.
int Precomp_ExpandDefineIntoSource(precompSource_t *source, const scriptToken_t *defToken,
                                   precompDefine_t *define, int *produced);
// A zone copy of token, unlinked; a fatal error when memory is out.
scriptToken_t *Precomp_CopyToken(const scriptToken_t *token);
// Frees one token.
void Precomp_FreeToken(scriptToken_t *token);
// Frees every token of the list.
void Precomp_FreeTokenList(scriptToken_t *list);

// 1 with the value of the rest of the line (#if/#elif); 0 after an error print.
int Precomp_Evaluate(precompSource_t *source, int *intValue, double *floatValue, int integer);
// 1 with the value of the parenthesised expression ($evalint/$evalfloat); 0 after an error print.
int Precomp_DollarEvaluate(precompSource_t *source, int *intValue, double *floatValue, int integer);
// 1 with the value of the token list as integer or float; 0 after an error print.
int Precomp_EvaluateTokens(precompSource_t *source, scriptToken_t *tokens, int *intValue, double *floatValue,
                           int integer);
// The eval/evalfloat directives after '#' and the evalint/evalfloat ones after '$'.
// 1 when the directive's integer value replaced it (or is skipped); 0 after an error print.
int Precomp_Directive_eval(precompSource_t *source);
// 1 when the directive's value replaced it (or is skipped); 0 after an error print.
int Precomp_Directive_evalfloat(precompSource_t *source);
// 1 when $evalint or $evalfloat was replaced by its value (or is skipped); 0 after an error print.
int Precomp_DollarDirective(precompSource_t *source);
