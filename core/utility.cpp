// The wildcard filter and small shared routines.
#include "core/common.h"

#include <math.h>
#include <time.h>

// Matches names against wildcard filters, prints info strings, hashes text, clears an input field
// and reads the clock, keeping no state between calls. Com_WildcardMatch walks filter and name
// together, handing the literal run after '*' to Com_FindSubstring and a bracket set to MatchSet.
// Com_WildcardMatchPath first brings both strings to one separator form. Filter comparisons go
// through FoldCase, which raises a-z to upper case unless the match is case-sensitive.
static int FoldCase(int c, int caseSensitive)
{
    if (!caseSensitive && c >= 'a' && c <= 'z') {
        return c - ('a' - 'A');
    }
    return c;
}

const char *Com_FindSubstring(const char *text, const char *part, int caseSensitive)
{
    int textLen = (int)strlen(text);
    int partLen = (int)strlen(part);
    // A part longer than the text makes the bound negative, so the loop never runs and NULL is
    // returned. An empty part matches at once at the start of text.
    for (int i = 0; i <= textLen - partLen; i++) {
        int j = 0;
        while (j < partLen && FoldCase((unsigned char)text[i + j], caseSensitive) ==
                                  FoldCase((unsigned char)part[j], caseSensitive)) {
            j++;
        }
        if (j == partLen) {
            return text + i;
        }
    }
    return NULL;
}

// One '[' set at *filter_p (past the bracket) against the name character c
// (0 at the end of the name); the filter moves past the set.
static int MatchSet(const char **filter_p, int c, int caseSensitive)
{
    const char *filter = *filter_p;
    int found = 0;
    c = FoldCase(c, caseSensitive);
    while (*filter && !found) {
        if (filter[0] == ']' && filter[1] != ']') {
            break;
        }
        // A '-' makes a range only with an upper end after it. In "[a-]" the ']' closes the set,
        // so 'a' and '-' are plain members.
        if (filter[1] == '-' && filter[2] && !(filter[2] == ']' && filter[3] != ']')) {
            int lo = FoldCase((unsigned char)filter[0], caseSensitive);
            int hi = FoldCase((unsigned char)filter[2], caseSensitive);
            // c is 0 at the end of the name and then matches nothing. The ends were folded like c:
            // "[a-f]" against 'C' tests 67 within 65..70 when case is ignored.
            if (c && c >= lo && c <= hi) {
                found = 1;
            }
            filter += 3;
        } else {
            if (c && FoldCase((unsigned char)filter[0], caseSensitive) == c) {
                found = 1;
            }
            filter++;
        }
    }
    if (found) {
        // Skip the rest of the set; "]]" is a member, not the end.
        while (*filter) {
            if (filter[0] == ']' && filter[1] == ']') {
                filter += 2;
            } else if (filter[0] == ']') {
                filter++;
                break;
            } else {
                filter++;
            }
        }
    }
    *filter_p = filter;
    return found;
}

// Trace of "m*_?" against "map_3": 'm' matches itself, the run "_" is found in "ap_3", name moves
// on to "3", '?' takes it, and the used-up filter returns 1.
int Com_WildcardMatch(const char *filter, const char *name, int caseSensitive)
{
    char run[MAX_TOKEN];
    while (*filter) {
        if (*filter == '*') {
            filter++;
            int len = 0;
            // '[' does not end the run, so right after '*' a bracket is literal text. A run too
            // long for the buffer is cut, and its remainder is handled by the outer loop.
            while (*filter && *filter != '*' && *filter != '?' && len < MAX_TOKEN - 1) {
                run[len++] = *filter++;
            }
            run[len] = 0;
            // A '*' with no run after it leaves name where it is.
            if (len) {
                const char *at = Com_FindSubstring(name, run, caseSensitive);
                if (!at) {
                    return 0;
                }
                name = at + len;
            }
        } else if (*filter == '?') {
            filter++;
            // At the end of the name '?' takes nothing.
            if (*name) {
                name++;
            }
        } else if (*filter == '[') {
            filter++;
            // A doubled opening bracket counts as one: "[[ab]" is read as "[ab]".
            if (*filter == '[') {
                filter++;
            }
            if (!*filter) {
                return 0;
            }
            if (!MatchSet(&filter, (unsigned char)*name, caseSensitive)) {
                return 0;
            }
            // MatchSet never succeeds at the end of the name, so this cannot step over the
            // terminator.
            name++;
        } else {
            // At the end of the name the 0 differs from any filter character, so the match fails
            // before name is advanced.
            if (FoldCase((unsigned char)*filter, caseSensitive) !=
                FoldCase((unsigned char)*name, caseSensitive)) {
                return 0;
            }
            filter++;
            name++;
        }
    }
    return 1;
}

// out must hold MAX_YsPATH bytes; a longer input is cut to fit. "base:maps" becomes "base/maps".
static void PathForm(char *out, const char *in)
{
    int i = 0;
    for (; in[i] && i < MAX_YsPATH - 1; i++) {
        out[i] = (in[i] == '\\' || in[i] == ':') ? '/' : in[i];
    }
    out[i] = 0;
}

int Com_WildcardMatchPath(const char *filter, const char *name, int caseSensitive)
{
    char f[MAX_YsPATH], n[MAX_YsPATH];
    PathForm(f, filter);
    PathForm(n, name);
    return Com_WildcardMatch(f, n, caseSensitive);
}

void Field_Reset(inputField_t *field)
{
    memset(field->text, 0, sizeof(field->text));
    field->cursor = 0;
    field->scroll = 0;
}

void Info_Dump(const char *s)
{
    char key[512];
    char value[512];

    if (*s == '\\') {
        s++;
    }
    while (*s) {
        int len = 0;
        while (*s && *s != '\\') {
            // Characters beyond the buffer are dropped, but s still moves on, so the following
            // value and pairs stay in step.
            if (len < (int)sizeof(key) - 1) {
                key[len++] = *s;
            }
            s++;
        }
        // Pads the key column: "name" gets 16 spaces. A key of 20 or more characters gets none,
        // and its value follows directly.
        while (len < 20) {
            key[len++] = ' ';
        }
        key[len] = 0;
        Com_ConsolePrint("%s", key);

        // The string ended after a key with no separator, so there is no value to print.
        if (!*s) {
            Com_ConsolePrint("MISSING VALUE\n");
            return;
        }
        s++;
        len = 0;
        while (*s && *s != '\\') {
            if (len < (int)sizeof(value) - 1) {
                value[len++] = *s;
            }
            s++;
        }
        value[len] = 0;
        if (*s) {
            s++;
        }
        Com_ConsolePrint("%s\n", value);
    }
}

// Each character is weighted by its position, so order matters: "ab" sums 119 * 97 + 120 * 98 =
// 23303, "ba" 23302. Folding in the higher bits turns 23303 into 23313. The result can be
// negative, so it needs masking before use as an index.
int Com_TextHash(const char *text, int length)
{
    uint32_t sum = 0;
    for (int i = 0; i < length && text[i]; i++) {
        // The signed char cast gives bytes above 127 the same value whether or not plain char is
        // signed; the unsigned sum may wrap.
        sum += (uint32_t)((i + 119) * (int)(signed char)text[i]);
    }
    int32_t h = (int32_t)sum;
    return h ^ (h >> 10) ^ (h >> 20);
}

int Com_WallClock(calendarTime_t *calendar)
{
    time_t now = time(NULL);
    if (calendar) {
        struct tm local;
        localtime_r(&now, &local);
        calendar->seconds = local.tm_sec;
        calendar->minutes = local.tm_min;
        calendar->hours = local.tm_hour;
        calendar->dayOfMonth = local.tm_mday;
        // These keep the C library's ranges: months run from 0 to 11 and years count from 1900, so
        // 2024 is stored as 124.
        calendar->month = local.tm_mon;
        calendar->year = local.tm_year;
        calendar->weekday = local.tm_wday;
        calendar->dayOfYear = local.tm_yday;
        calendar->daylightSaving = local.tm_isdst;
    }
    return (int)now;
}
