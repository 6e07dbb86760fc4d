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
precompSource_t *Precomp_LoadFile(const char *fileName);
precompSource_t *Precomp_LoadMemory(const char *text, int length, const char *name);
void Precomp_Free(precompSource_t *source);
void Precomp_SetIncludePath(precompSource_t *source, const char *path);
void Precomp_SetPunctuation(precompSource_t *source, const lexPunctuation_t *list);
void Precomp_AddBuiltinDefines(precompSource_t *source);
void Precomp_DumpDefines(precompSource_t *source);
void Precomp_SetBaseFolder(const char *folder);

// Reading; each 1, or 0 at the end of the input or after an error.
int Precomp_ReadToken(precompSource_t *source, scriptToken_t *token);
int Precomp_ExpectString(precompSource_t *source, const char *text);
int Precomp_ExpectType(precompSource_t *source, int type, int subtype, scriptToken_t *token);
int Precomp_ExpectAny(precompSource_t *source, scriptToken_t *token);
int Precomp_CheckString(precompSource_t *source, const char *text);
int Precomp_CheckType(precompSource_t *source, int type, int subtype, scriptToken_t *token);
int Precomp_SkipUntil(precompSource_t *source, const char *text);
void Precomp_UnreadLast(precompSource_t *source);
void Precomp_Unread(precompSource_t *source, const scriptToken_t *token);
void Precomp_Error(precompSource_t *source, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Precomp_Warning(precompSource_t *source, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Defines.
int Precomp_AddDefine(precompSource_t *source, const char *define);
int Precomp_RemoveGlobalDefine(const char *name);
void Precomp_RemoveAllGlobalDefines(void);

// Source handles (export slots; the handle calls are in include/precomp_api.h).
void Precomp_CloseAllWarn(void);

// Between the precompiler and its expression evaluation.
int Precomp_ReadSourceToken(precompSource_t *source, scriptToken_t *token);
void Precomp_UnreadSourceToken(precompSource_t *source, const scriptToken_t *token);
int Precomp_ReadLine(precompSource_t *source, scriptToken_t *token);
precompDefine_t *Precomp_FindHashedDefine(precompDefine_t **hash, const char *name);
int Precomp_ExpandDefineIntoSource(precompSource_t *source, const scriptToken_t *defToken,
                                   precompDefine_t *define, int *produced);
scriptToken_t *Precomp_CopyToken(const scriptToken_t *token);
void Precomp_FreeToken(scriptToken_t *token);
void Precomp_FreeTokenList(scriptToken_t *list);

int Precomp_Evaluate(precompSource_t *source, int *intValue, double *floatValue, int integer);
int Precomp_DollarEvaluate(precompSource_t *source, int *intValue, double *floatValue, int integer);
int Precomp_EvaluateTokens(precompSource_t *source, scriptToken_t *tokens, int *intValue, double *floatValue,
                           int integer);
// The eval/evalfloat directives after '#' and the evalint/evalfloat ones after '$'.
int Precomp_Directive_eval(precompSource_t *source);
int Precomp_Directive_evalfloat(precompSource_t *source);
int Precomp_DollarDirective(precompSource_t *source);
