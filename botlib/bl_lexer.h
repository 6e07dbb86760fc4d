// The script lexer: C-like tokens from a text in memory, the bottom layer of
// every text file the bot library reads.
#pragma once

#include <stdint.h>

#include "include/shared.h"

#define LEXTOK_STRING      1
#define LEXTOK_LITERAL     2
#define LEXTOK_NUMBER      3
#define LEXTOK_NAME        4
#define LEXTOK_PUNCTUATION 5

#define LEXNUM_DECIMAL  0x0008
#define LEXNUM_HEX      0x0100
#define LEXNUM_OCTAL    0x0200
#define LEXNUM_BINARY   0x0400
#define LEXNUM_FLOAT    0x0800
#define LEXNUM_INTEGER  0x1000
#define LEXNUM_LONG     0x2000
#define LEXNUM_UNSIGNED 0x4000

#define LEXFL_NOERRORS     0x01
#define LEXFL_NOWARNINGS   0x02
#define LEXFL_NOSTRINGJOIN 0x04
#define LEXFL_NOESCAPES    0x08
#define LEXFL_PRIMITIVE    0x10

#define LEX_FILENAME_BYTES 260

// Punctuation ids of the default list.
enum {
    P_RSHIFT_ASSIGN = 1,
    P_LSHIFT_ASSIGN,
    P_PARMS,
    P_PRECOMPMERGE,
    P_LOGIC_AND,
    P_LOGIC_OR,
    P_LOGIC_GEQ,
    P_LOGIC_LEQ,
    P_LOGIC_EQ,
    P_LOGIC_UNEQ,
    P_MUL_ASSIGN,
    P_DIV_ASSIGN,
    P_MOD_ASSIGN,
    P_ADD_ASSIGN,
    P_SUB_ASSIGN,
    P_INC,
    P_DEC,
    P_BIN_AND_ASSIGN,
    P_BIN_OR_ASSIGN,
    P_BIN_XOR_ASSIGN,
    P_RSHIFT,
    P_LSHIFT,
    P_POINTERREF,
    P_CPP1,
    P_CPP2,
    P_MUL,
    P_DIV,
    P_MOD,
    P_ADD,
    P_SUB,
    P_ASSIGN,
    P_BIN_AND,
    P_BIN_OR,
    P_BIN_XOR,
    P_BIN_NOT,
    P_LOGIC_NOT,
    P_LOGIC_GREATER,
    P_LOGIC_LESS,
    P_REF,
    P_COMMA,
    P_SEMICOLON,
    P_COLON,
    P_QUESTIONMARK,
    P_PARENTHESESOPEN,
    P_PARENTHESESCLOSE,
    P_BRACEOPEN,
    P_BRACECLOSE,
    P_SQBRACKETOPEN,
    P_SQBRACKETCLOSE,
    P_BACKSLASH,
    P_PRECOMP,
    P_DOLLAR
};

typedef struct scriptToken_s {
    char text[MAX_TOKEN];
    int type;
    int subtype;
    uint32_t intValue;
    double floatValue;
    char *whiteSpaceStart; // white space and comments skipped before the token
    char *whiteSpaceEnd;
    int line;
    int linesCrossed;
    int expansionDepth; // how many define expansions produced it (0 from a script)
    struct scriptToken_s *next;
} scriptToken_t;

typedef struct lexPunctuation_s {
    const char *text;
    int id;
    struct lexPunctuation_s *next; // chain inside one script's index
} lexPunctuation_t;

typedef struct lexScript_s {
    char fileName[LEX_FILENAME_BYTES];
    char *buffer;        // text start
    char *scriptPtr;     // read position
    char *end;           // one past the last byte of the text
    char *lastScriptPtr; // where the last fresh read began
    char *whiteSpaceStart;
    char *whiteSpaceEnd;
    int length;
    int line;
    int lastLine;
    int tokenAvailable;
    int flags;
    const lexPunctuation_t *punctuations; // the list in use, ended by a null text
    lexPunctuation_t **punctuationTable;  // 256 chain heads by first character
    lexPunctuation_t *punctuationIndex;   // the chained copies the heads point into
    scriptToken_t token;                  // the last token read
    struct lexScript_s *next;             // the script below in an include stack
} lexScript_t;

extern const lexPunctuation_t lex_defaultPunctuations[];

// The file (under the base folder) without its comments; null when it cannot be opened.
lexScript_t *Lex_LoadFile(const char *fileName);
// A script over a copy of length bytes of text (a negative length reads as 0).
lexScript_t *Lex_LoadMemory(const char *text, int length, const char *name);
// Frees the script; null does nothing.
void Lex_Free(lexScript_t *script);
// Sets the folder files are loaded from (at most 63 bytes kept).
void Lex_SetBaseFolder(const char *folder);
// Uses the list (null: the default list), longest match first.
void Lex_SetPunctuation(lexScript_t *script, const lexPunctuation_t *list);
// Replaces the script's LEXFL_* flags.
void Lex_SetFlags(lexScript_t *script, int flags);
// The script's LEXFL_* flags.
int Lex_GetFlags(lexScript_t *script);
// Starts the script again from its first byte, line 1.
void Lex_Reset(lexScript_t *script);

// 1 and the next token (or the one unread); 0 at the end, or after an error print for an unreadable token.
int Lex_ReadToken(lexScript_t *script, scriptToken_t *token);
// 1 when the next token is text; 0 after an error print otherwise.
int Lex_ExpectString(lexScript_t *script, const char *text);
// 1 with the next token when it has the type and subtype bits; 0 after an error print otherwise.
int Lex_ExpectType(lexScript_t *script, int type, int subtype, scriptToken_t *token);
// 1 with the next token; 0 after an error print at the end.
int Lex_ExpectAny(lexScript_t *script, scriptToken_t *token);
// 1 when the next token is text; 0 (the token left unread) otherwise.
int Lex_CheckString(lexScript_t *script, const char *text);
// 1 with the next token when it has the type and subtype bits; 0 (the token left unread) otherwise.
int Lex_CheckType(lexScript_t *script, int type, int subtype, scriptToken_t *token);
// 1 once a token equal to text was read; 0 at the end.
int Lex_SkipUntil(lexScript_t *script, const char *text);
// Hands the last token out again on the next read.
void Lex_UnreadLast(lexScript_t *script);
// Hands token out on the next read.
void Lex_Unread(lexScript_t *script, const scriptToken_t *token);
// The next byte of the white space before the last token; 0 past it.
int Lex_NextWhiteSpaceChar(lexScript_t *script);
// Drops the surrounding double quotes, when there are any.
void Lex_StripDoubleQuotes(char *text);
// Drops the surrounding single quotes, when there are any.
void Lex_StripSingleQuotes(char *text);
// The next (optionally negated) number; 0 after an error print for anything else.
double Lex_ReadSignedFloat(lexScript_t *script);
// The next (optionally negated) integer, wrapping at 32 bits; 0 after an error print for anything else.
int Lex_ReadSignedInt(lexScript_t *script);
// 1 when the script is read to its end.
int Lex_AtEnd(lexScript_t *script);
// Lines the last token read crossed.
int Lex_LinesCrossed(lexScript_t *script);
// 1 with the script placed at the next occurrence of text past white space; 0 when none follows.
int Lex_SkipTo(lexScript_t *script, const char *text);
// The punctuation's text; "unkown punctuation" for an id the list lacks.
const char *Lex_PunctuationText(lexScript_t *script, int id);
// Prints "file %s, line %d: " and the message at error severity; nothing with LEXFL_NOERRORS.
void Lex_Error(lexScript_t *script, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// As Lex_Error at warning severity, silenced by LEXFL_NOWARNINGS.
void Lex_Warning(lexScript_t *script, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Shared with the precompiler's expect routines: the word of a token type,
// and the description of requested number bits ("decimal integer", ...).
const char *Lex_TypeWord(int type);
// The words of the LEXNUM_* bits ("decimal integer", ...) in out (at most size - 1 bytes).
void Lex_NumberDescription(int subtype, char *out, int size);
// A double converted to the token's unsigned integer value without
// leaving the defined range (values past 32 bits wrap).
uint32_t Lex_DoubleToUnsigned(double value);
