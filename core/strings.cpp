// Bounded string routines, formatting, colour codes, path pieces and bits.
#include "core/common.h"

#include <stdarg.h>
#include <stdio.h>

// Bounded copying and formatting, ASCII case folding and comparison, colour-code filtering, path
// editing and bit arrays kept in 32-bit words. Com_sprintf and va both format through
// FormatBounded into a stack work area before they touch their destination, so an argument may
// point into that destination. Appending, Com_sprintf and Com_EnsureExtension all end in
// Ys_strncpyz, which sets the rule for cutting and terminating. The ring behind va and the triple
// trace are the only state kept between calls.
const vector4_t textColours[8] = {
    { 0.0f, 0.0f, 0.0f, 1.0f }, { 1.0f, 0.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 0.0f, 1.0f },
    { 1.0f, 1.0f, 0.0f, 1.0f }, { 0.0f, 0.0f, 1.0f, 1.0f }, { 0.0f, 1.0f, 1.0f, 1.0f },
    { 1.0f, 0.0f, 1.0f, 1.0f }, { 1.0f, 1.0f, 1.0f, 1.0f },
};

// Sizes the stack work areas and the va ring alike: the longest text a work area can hold must
// also fit the ring.
#define FORMAT_BUFFER 32000

// ASCII only: the results must not depend on the process locale.
static int UpperAscii(int c)
{
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}
static int LowerAscii(int c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

void Ys_strncpyz(char *dest, const char *src, int destsize)
{
    if (!src) {
        Com_RaiseError(ERRLEVEL_FATAL, "Ys_strncpyz: NULL src");
    }
    if (destsize < 1) {
        Com_RaiseError(ERRLEVEL_FATAL, "Ys_strncpyz: destsize < 1");
    }
    // The two may overlap (a module can pass one buffer as both): the text
    // is measured and moved before the rest is cleared.
    int length = (int)strnlen(src, (size_t)destsize - 1);
    memmove(dest, src, (size_t)length);
    // length is at most destsize - 1, so at least one zero is written and it terminates the text.
    // "abc" into 8 bytes gives three characters and five zeros.
    memset(dest + length, 0, (size_t)(destsize - length));
}

void Ys_strcat(char *dest, int size, const char *src)
{
    int len = (int)strlen(dest);
    if (len >= size) {
        Com_RaiseError(ERRLEVEL_FATAL, "Ys_strcat: already overflowed");
    }
    // The room left includes the terminator: with size 8 and five characters in dest, 3 is passed
    // and two characters of src fit. The rest is cut without a message.
    Ys_strncpyz(dest + len, src, size - len);
}

// Formats into a FORMAT_BUFFER work area (vsnprintf never writes past it)
// and returns the length; a result that does not fit raises the error.
static int FormatBounded(char *work, errorLevel_t level, const char *overflow, const char *fmt, va_list args)
{
    int len = vsnprintf(work, FORMAT_BUFFER, fmt, args);
    // A negative result is a formatting failure; the work area is then undefined, so it becomes an
    // empty text.
    if (len < 0) {
        work[0] = 0;
        len = 0;
    }
    // vsnprintf returns the length it wanted to write, so a length equal to the buffer's size
    // already means the terminator pushed a character out.
    if (len >= FORMAT_BUFFER) {
        Com_RaiseError(level, "%s", overflow);
    }
    return len;
}

int Com_sprintf(char *dest, int size, const char *fmt, ...)
{
    char work[FORMAT_BUFFER];
    va_list args;
    va_start(args, fmt);
    int len = FormatBounded(work, ERRLEVEL_FATAL, "Com_sprintf: overflowed bigbuffer", fmt, args);
    va_end(args);
    // Copy before warning: the print may format text of its own.
    Ys_strncpyz(dest, work, size);
    // len == size counts as cut too, because the terminator needs a byte. The returned size - 1 is
    // then the length really left in dest.
    if (len >= size) {
        Com_ConsolePrint("Com_sprintf: overflow of %i in %i\n", len, size);
        return size - 1;
    }
    return len;
}

static char va_ring[FORMAT_BUFFER];
static int va_position;

char *va(const char *fmt, ...)
{
    char work[FORMAT_BUFFER];
    va_list args;
    va_start(args, fmt);
    int len = FormatBounded(work, ERRLEVEL_DROP, "Attempted to overrun string in call to va()\n", fmt, args);
    va_end(args);
    // A result is never split across the ring's end. At position 31990 a text of 10 characters
    // gives 32000, not below 31999, so it starts again at 0 and overwrites the oldest results. A
    // text of 31999 characters placed at 0 fills the ring exactly.
    if (va_position + len >= FORMAT_BUFFER - 1) {
        va_position = 0;
    }
    char *result = va_ring + va_position;
    memcpy(result, work, len + 1);
    va_position += len + 1;
    return result;
}

// -1, 0 or 1 by the first difference within n characters.
static int CompareN(const char *a, const char *b, int n, int ignoreCase)
{
    int c1, c2;
    do {
        c1 = (unsigned char)*a++;
        c2 = (unsigned char)*b++;
        // Tested before the characters are compared, so n = 0 gives 0 whatever the texts hold.
        if (!n--) {
            return 0;
        }
        // Folding goes to upper case, which decides the order against the characters between 'Z'
        // and 'a': '_' (95) sorts after every letter here.
        if (c1 != c2 && ignoreCase) {
            c1 = UpperAscii(c1);
            c2 = UpperAscii(c2);
        }
        if (c1 != c2) {
            return c1 < c2 ? -1 : 1;
        }
    } while (c1);
    return 0;
}

int Ys_stricmpn(const char *a, const char *b, int n)
{
    // A null on either side compares as -1, even when both are null, so two missing texts are not
    // equal.
    if (!a || !b) {
        return -1;
    }
    return CompareN(a, b, n, 1);
}

int Ys_stricmp(const char *a, const char *b)
{
    // The limit stands in for "no limit": texts that agree over 99999 characters count as equal.
    return Ys_stricmpn(a, b, 99999);
}

int Ys_strncmp(const char *a, const char *b, int n)
{
    return CompareN(a, b, n, 0);
}

int Ys_stricmpnEq(const char *a, const char *b, int n)
{
    return Ys_stricmpn(a, b, n) == 0 ? 0 : -1;
}

int Ys_stricmpEq(const char *a, const char *b)
{
    return Ys_stricmpnEq(a, b, 99999);
}

char *Ys_strlwr(char *s)
{
    for (char *p = s; *p; p++) {
        *p = (char)LowerAscii((unsigned char)*p);
    }
    return s;
}

char *Ys_strupr(char *s)
{
    for (char *p = s; *p; p++) {
        *p = (char)UpperAscii((unsigned char)*p);
    }
    return s;
}

char *Ys_strrchr(const char *s, int c)
{
    return (char *)strrchr(s, c);
}

int Ys_isprint(int c)
{
    return c >= 32 && c <= 126;
}
int Ys_islower(int c)
{
    return c >= 'a' && c <= 'z';
}
int Ys_isupper(int c)
{
    return c >= 'A' && c <= 'Z';
}
int Ys_isalpha(int c)
{
    return Ys_islower(c) || Ys_isupper(c);
}

int Ys_VisibleLength(const char *s)
{
    if (!s) {
        return 0;
    }
    int len = 0;
    while (*s) {
        // A colour code is two characters wide and adds nothing. Every other character counts,
        // including unprintable ones that Ys_StripColors would drop.
        if (IsColourCode(s)) {
            s += 2;
        } else {
            s++;
            len++;
        }
    }
    return len;
}

char *Ys_StripColors(char *s)
{
    const char *in = s;
    char *out = s;
    while (*in) {
        if (IsColourCode(in)) {
            in += 2;
            // Going back to the loop's test lets several codes in a row all be dropped. out never
            // gets ahead of in, which is what makes the in-place edit work.
            continue;
        }
        if (*in >= 32 && *in <= 126) {
            *out++ = *in;
        }
        in++;
    }
    *out = 0;
    return s;
}

// Returns a pointer into path, not a copy: "maps/town.bsp" gives "town.bsp", a path without '/'
// gives itself, and one ending in '/' gives "".
const char *Com_PathTail(const char *path)
{
    const char *last = path;
    for (const char *p = path; *p; p++) {
        if (*p == '/') {
            last = p + 1;
        }
    }
    return last;
}

void Com_CutExtension(const char *in, char *out)
{
    // The first dot ends the copy, so "a.b.c" gives "a". Writing never runs ahead of reading, so
    // in and out may be the same buffer.
    while (*in && *in != '.') {
        *out++ = *in++;
    }
    *out = 0;
}

void Com_StripFileName(const char *in, char *out)
{
    int len = (int)strlen(in);
    if (len < 1) {
        out[0] = 0;
        return;
    }
    // The last character is dropped first so a trailing '/' goes with it.
    memcpy(out, in, len - 1);
    out[len - 1] = 0;
    char *slash = strrchr(out, '/');
    if (slash) {
        // The slash itself stays: "maps/town" and "maps/town/" both give "maps/".
        slash[1] = 0;
    } else {
        out[0] = 0;
    }
}

void Com_EnsureExtension(char *path, int size, const char *extension)
{
    int len = (int)strlen(path);
    // Searches back through the last path piece only, so a dot in a directory name does not count.
    // Index 0 is left out: ".cfg" is taken as a name without an extension.
    for (int i = len - 1; i > 0 && path[i] != '/'; i--) {
        if (path[i] == '.') {
            return;
        }
    }
    // A path longer than this buffer is cut to MAX_YsPATH - 1 characters before the extension goes
    // on.
    char base[MAX_YsPATH];
    Ys_strncpyz(base, path, sizeof(base));
    Com_sprintf(path, size, "%s%s", base, extension);
}

int BitIsSet(const int32_t *words, int n)
{
    // n >> 5 picks the word and n & 31 the bit: n = 37 is bit 5 of word 1. Nothing checks n
    // against the array, so the caller must keep it in range.
    return (((uint32_t)words[n >> 5]) >> (n & 31)) & 1;
}

void BitSet(int32_t *words, int n)
{
    // The work is done unsigned because bit 31 is the sign bit of the stored word.
    words[n >> 5] = (int32_t)((uint32_t)words[n >> 5] | (1u << (n & 31)));
}

void BitClear(int32_t *words, int n)
{
    words[n >> 5] = (int32_t)((uint32_t)words[n >> 5] & ~(1u << (n & 31)));
}

// A small trace of recent value triples, kept for inspection in a debugger.
static int com_triples[8][3];
static int com_tripleIndex;

void Com_RecordTriple(int a, int b, int c)
{
    int *slot = com_triples[com_tripleIndex & 7];
    slot[0] = a;
    slot[1] = b;
    slot[2] = c;
    // Stays within 0..7, so the ninth triple replaces the first.
    com_tripleIndex = (com_tripleIndex + 1) & 7;
}
