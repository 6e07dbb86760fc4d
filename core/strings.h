// Bounded string routines, formatting, path pieces, byte order and info
// strings.
#pragma once

#include "include/shared.h"

#if defined(__GNUC__)
#define YS_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define YS_PRINTF(f, a)
#endif

// ---------------------------------------------------------------- strings

// Copies at most destsize - 1 characters, zero-fills the rest and always
// terminates; src and dest may overlap. A null src or a destsize below 1 is
// fatal.
void Ys_strncpyz(char *dest, const char *src, int destsize);
// Appends within size; fatal when dest already holds size or more characters.
void Ys_strcat(char *dest, int size, const char *src);
// Formats into dest (cut to size, with a console warning when cut).
// Returns the length of the text written.
int Com_sprintf(char *dest, int size, const char *fmt, ...) YS_PRINTF(3, 4);
// Formats into a 32000-byte ring of results; use the result at once.
char *va(const char *fmt, ...) YS_PRINTF(1, 2);

int Ys_stricmpn(const char *a, const char *b, int n);
int Ys_stricmp(const char *a, const char *b);
int Ys_strncmp(const char *a, const char *b, int n);
int Ys_stricmpnEq(const char *a, const char *b, int n); // 0 equal, else -1
int Ys_stricmpEq(const char *a, const char *b);
char *Ys_strlwr(char *s);
char *Ys_strupr(char *s);
char *Ys_strrchr(const char *s, int c);
int Ys_isprint(int c);
int Ys_islower(int c);
int Ys_isupper(int c);
int Ys_isalpha(int c);

// Length without colour codes; 0 for a missing text.
int Ys_VisibleLength(const char *s);
// In place: drops colour codes and every character outside 32..126.
char *Ys_StripColors(char *s);

// ---------------------------------------------------------------- paths

const char *Com_PathTail(const char *path);
static inline char *Com_PathTail(char *path)
{
    return (char *)Com_PathTail((const char *)path);
}
// out must hold strlen(in) + 1 bytes.
void Com_CutExtension(const char *in, char *out);
void Com_StripFileName(const char *in, char *out);
void Com_EnsureExtension(char *path, int size, const char *extension);

// ---------------------------------------------------------------- bits

int BitIsSet(const int32_t *words, int n);
void BitSet(int32_t *words, int n);
void BitClear(int32_t *words, int n);
void Com_RecordTriple(int a, int b, int c);

// ---------------------------------------------------------------- byte order

// The table starts out filled for a little-endian host; ByteOrder_Init
// tests the host and may be called any number of times.
void ByteOrder_Init(void);

short BigShort(short v);
short LittleShort(short v);
int32_t BigLong(int32_t v);
int32_t LittleLong(int32_t v);
int64_t BigLong64(int64_t v);
int64_t LittleLong64(int64_t v);
float BigFloat(float v);
float LittleFloat(float v);

short SwapShort(short v);
int32_t SwapLong(int32_t v);
int64_t SwapLong64(int64_t v);
float SwapFloat(float v);
short IdentityShort(short v);
int32_t IdentityLong(int32_t v);
int64_t IdentityLong64(int64_t v);
float IdentityFloat(float v);

// ---------------------------------------------------------------- info strings

// Value of the first pair whose key matches ignoring case, in one of two
// alternating static buffers; "" when absent.
char *Info_ValueForKey(const char *s, const char *key);
// Reads the pair at *s into key and value (each sized for the whole info
// string, at most BIG_INFO_STRING bytes) and advances *s.
void Info_ReadNextPair(const char **s, char *key, char *value);
// Remove every pair whose key matches ignoring case.
void Info_RemoveKey(char *s, const char *key);
void Info_RemoveKey_Big(char *s, const char *key);
// s is a MAX_INFO_STRING (or BIG_INFO_STRING) buffer.
void Info_SetValueForKey(char *s, const char *key, const char *value);
void Info_SetValueForKey_Big(char *s, const char *key, const char *value);
int Info_IsValid(const char *s);
