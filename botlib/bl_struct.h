// Reading records from brace blocks of named fields, driven by a static
// field table, and writing them back in the same syntax.
#pragma once

#include <stdio.h>

#include "botlib/bl_precomp.h"

#define FIELD_CHAR 1
#define FIELD_INT 2
#define FIELD_FLOAT 3
#define FIELD_STRING 4
#define FIELD_STRUCT 6

#define FIELD_TYPEMASK 0xff
#define FIELD_ARRAY 0x100
#define FIELD_BOUNDED 0x200
#define FIELD_UNSIGNED 0x400

#define FIELD_STRING_BYTES 80

struct botStructDef_s;

typedef struct botFieldDef_s {
    const char *name;       // null ends a table
    int offset;
    int type;               // kind | flags
    int maxArray;
    float floatMin;
    float floatMax;
    const struct botStructDef_s *subStruct;
} botFieldDef_t;

typedef struct botStructDef_s {
    int size;
    const botFieldDef_t *fields;
} botStructDef_t;

int BotStruct_Read(precompSource_t *source, const botStructDef_t *def, char *record);
int BotStruct_Write(FILE *fp, const botStructDef_t *def, const char *record);

const botFieldDef_t *BotStruct_FindField(const botFieldDef_t *fields, const char *name);
int BotStruct_ReadNumber(precompSource_t *source, const botFieldDef_t *field, void *dest);
int BotStruct_ReadChar(precompSource_t *source, const botFieldDef_t *field, void *dest);
int BotStruct_ReadString(precompSource_t *source, const botFieldDef_t *field, void *dest);
int BotStruct_WriteIndented(FILE *fp, const botStructDef_t *def, const char *record, int indent);
int BotStruct_WriteIndent(FILE *fp, int count);
int BotStruct_WriteFloat(FILE *fp, float value);
