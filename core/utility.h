// The wildcard filter, name completion and small shared routines.
#pragma once

#include "include/shared.h"

// Filter syntax: '*' then a literal run (found anywhere, first occurrence,
// no backtracking), '?' one character, '[...]' a set with ranges and "]]"
// for ']'. A filter that is used up matches (a prefix test).
int Com_WildcardMatch(const char *filter, const char *name, int caseSensitive);
// The same with '\\' and ':' taken as '/', over the first 63 characters.
int Com_WildcardMatchPath(const char *filter, const char *name, int caseSensitive);
const char *Com_FindSubstring(const char *text, const char *part, int caseSensitive);

void Field_Reset(inputField_t *field);
// Completes the command or variable name at the start of the field.
void Field_CompleteName(inputField_t *field);

// Prints an info string as a two-column table.
void Info_Dump(const char *info);
int Com_TextHash(const char *text, int length);
// Seconds since 1970; fills calendar (local time) when given.
int Com_WallClock(calendarTime_t *calendar);
