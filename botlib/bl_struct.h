// Reading records from brace blocks of named fields, driven by a static
// field table, and writing them back in the same syntax.
#pragma once

#include <stdio.h>

#include "botlib/bl_lexer.h"
#include "botlib/bl_precomp.h"

#define FIELD_CHAR   1
#define FIELD_INT    2
#define FIELD_FLOAT  3
#define FIELD_STRING 4
#define FIELD_STRUCT 6

#define FIELD_TYPEMASK 0xff
#define FIELD_ARRAY    0x100
#define FIELD_BOUNDED  0x200
#define FIELD_UNSIGNED 0x400

#define FIELD_STRING_BYTES 80

struct botStructDef_s;

typedef struct botFieldDef_s {
    const char *name; // null ends a table
    int offset;
    int type; // kind | flags
    int maxArray;
    float floatMin;
    float floatMax;
    const struct botStructDef_s *subStruct;
} botFieldDef_t;

typedef struct botStructDef_s {
    int size;
    const botFieldDef_t *fields;
} botStructDef_t;

// 1 when a brace block of the table's fields was read into record; 0 after the source's error print.
int BotStruct_Read(precompSource_t *source, const botStructDef_t *def, char *record);

// The load skeleton of the configuration files: open the file (an error
// message when it cannot be), then hand each top-level definition, by its
// first token, to a reader that reads the rest of it (0 on an error). The
// source is freed either way; 1 when the whole file was read.
// The loaded source; null after an error print when it cannot be loaded.
precompSource_t *BotConfig_Open(const char *path);
typedef int (*botDefinitionReader_t)(precompSource_t *source, const scriptToken_t *token, void *context);
// 1 when every definition was read; 0 as soon as the reader fails. Frees the source either way.
int BotConfig_ReadDefinitions(precompSource_t *source, botDefinitionReader_t reader, void *context);
// A capacity variable of a configuration; one outside 0..max is reported
// and set back to fallback, which is answered.
int BotConfig_Capacity(const char *name, const char *defaultText, int max, int fallback);
// 1 when the record was written as a brace block; 0 when a write fails.
int BotStruct_Write(FILE *fp, const botStructDef_t *def, const char *record);

// The field of that name; null when the table has none.
const botFieldDef_t *BotStruct_FindField(const botFieldDef_t *fields, const char *name);
// 1 with the (optionally negative) number stored as the field's kind; 0 after an error print for a bad or out-of-bounds value.
int BotStruct_ReadNumber(precompSource_t *source, const botFieldDef_t *field, void *dest);
// 1 with a character literal's first byte or a number; 0 after an error print.
int BotStruct_ReadChar(precompSource_t *source, const botFieldDef_t *field, void *dest);
// 1 with the string copied (at most 79 bytes); 0 after an error print for a non-string.
int BotStruct_ReadString(precompSource_t *source, const botFieldDef_t *field, void *dest);
// As BotStruct_Write indented by indent tabs.
int BotStruct_WriteIndented(FILE *fp, const botStructDef_t *def, const char *record, int indent);
// 1 when count tabs were written; 0 when a write fails.
int BotStruct_WriteIndent(FILE *fp, int count);
// 1 when the value was written without trailing zeros; 0 when the write fails.
int BotStruct_WriteFloat(FILE *fp, float value);
