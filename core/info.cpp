// Info strings: "\key\value" pairs carrying server, client and system
// settings.
#include "core/common.h"

// Reads and edits backslash-delimited key/value strings in the caller's own buffer. Readers walk
// the text from the front, either looking for one key or stepping pair by pair through a moving
// pointer. Writers remove a key's existing pairs and then append the new one, so a changed key
// moves to the end. The plain and _Big functions share the same helpers and differ in the length
// limit passed down.
char *Info_ValueForKey(const char *s, const char *key)
{
    // Two buffers used in turn, so that two results can be held at once.
    static char value[2][BIG_INFO_STRING];
    static int which;
    char pkey[BIG_INFO_STRING];

    // The third call reuses the first call's buffer, so a result kept longer has to be copied.
    which ^= 1;
    char *out = value[which];
    out[0] = 0;
    if (!s || !key) {
        return out;
    }
    // The copy loops below have no bounds checks; this limit keeps any single key or value within
    // its buffer.
    if (strlen(s) >= BIG_INFO_STRING) {
        Com_RaiseError(ERRLEVEL_DROP, "Info_ValueForKey: oversize infostring");
    }
    if (*s == '\\') {
        s++;
    }
    for (;;) {
        char *o = pkey;
        // Text that ends inside a key has no value, so it counts as not found.
        while (*s != '\\') {
            if (!*s) {
                out[0] = 0;
                return out;
            }
            *o++ = *s++;
        }
        *o = 0;
        s++;
        o = out;
        while (*s != '\\' && *s) {
            *o++ = *s++;
        }
        *o = 0;
        if (!Ys_stricmp(key, pkey)) {
            return out;
        }
        // out still holds the last non-matching value here and must be emptied. An absent key and
        // an empty value therefore look alike.
        if (!*s) {
            out[0] = 0;
            return out;
        }
        s++;
    }
}

void Info_ReadNextPair(const char **head, char *key, char *value)
{
    // Both outputs are emptied first, so a null head yields an empty pair. From "\a\1\b\2" the
    // first call gives "a" and "1" and leaves head at "\b\2".
    key[0] = 0;
    value[0] = 0;
    const char *s = *head;
    if (!s) {
        return;
    }
    if (*s == '\\') {
        s++;
    }
    int n = 0;
    while (*s && *s != '\\') {
        // Excess characters are dropped but still stepped over, so head lands on a pair boundary.
        // Both outputs need room for BIG_INFO_STRING characters.
        if (n < BIG_INFO_STRING - 1) {
            key[n++] = *s;
        }
        s++;
    }
    key[n] = 0;
    if (!*s) {
        *head = s;
        return;
    }
    s++;
    n = 0;
    while (*s && *s != '\\') {
        if (n < BIG_INFO_STRING - 1) {
            value[n++] = *s;
        }
        s++;
    }
    value[n] = 0;
    *head = s;
}

// Removes every pair whose key matches ignoring case. Lookups ignore case,
// so a pair left behind under another spelling would still be found first:
// a client could keep a forged "IP" ahead of the one the server sets.
static void RemoveKey(char *s, const char *key, int limit, const char *oversize)
{
    if ((int)strlen(s) >= limit) {
        Com_RaiseError(ERRLEVEL_DROP, "%s", oversize);
    }
    // A parsed key cannot contain the delimiter, so such a key could match nothing.
    if (strchr(key, '\\')) {
        return;
    }
    int keyLen = (int)strlen(key);
    for (;;) {
        // start includes the leading backslash, so a cut takes the whole pair: removing "a" from
        // "\a\1\b\2" leaves "\b\2".
        char *start = s;
        if (*s == '\\') {
            s++;
        }
        char *k = s;
        while (*s != '\\') {
            if (!*s) {
                return;
            }
            s++;
        }
        int pkeyLen = (int)(s - k);
        s++;
        while (*s != '\\' && *s) {
            s++;
        }
        // Comparing lengths first stops a key from matching a longer one that merely begins with
        // it.
        if (pkeyLen == keyLen && !Ys_stricmpn(k, key, keyLen)) {
            memmove(start, s, strlen(s) + 1);
            // The next pair has moved to start, so scanning resumes there and adjacent duplicates
            // go too.
            s = start;
            continue;
        }
        if (!*s) {
            return;
        }
    }
}

void Info_RemoveKey(char *s, const char *key)
{
    RemoveKey(s, key, MAX_INFO_STRING, "Info_RemoveKey: oversize infostring");
}

void Info_RemoveKey_Big(char *s, const char *key)
{
    RemoveKey(s, key, BIG_INFO_STRING, "Info_RemoveKey_Big: oversize infostring");
}

// Keys and values must not hold the characters that delimit pairs or that
// would split a command line.
static int PairIsUsable(const char *key, const char *value)
{
    if (strchr(key, '\\') || (value && strchr(value, '\\'))) {
        Com_ConsolePrint("Can't use keys or values with a \\\n");
        return 0;
    }
    if (strchr(key, ';') || (value && strchr(value, ';'))) {
        Com_ConsolePrint("Can't use keys or values with a semicolon\n");
        return 0;
    }
    if (strchr(key, '"') || (value && strchr(value, '"'))) {
        Com_ConsolePrint("Can't use keys or values with a \"\n");
        return 0;
    }
    return 1;
}

static void SetValueForKey(char *s, const char *key, const char *value, int limit, const char *exceeded)
{
    char pair[BIG_INFO_STRING];

    if ((int)strlen(s) >= limit) {
        Com_RaiseError(ERRLEVEL_DROP, "Info_SetValueForKey: oversize infostring");
    }
    // The null test must come first because PairIsUsable reads key; a rejected pair leaves the
    // string unchanged.
    if (!key || !PairIsUsable(key, value)) {
        return;
    }
    if (limit == BIG_INFO_STRING) {
        Info_RemoveKey_Big(s, key);
    } else {
        Info_RemoveKey(s, key);
    }
    // A null or empty value therefore just deletes the key.
    if (!value || !*value) {
        return;
    }
    Com_sprintf(pair, limit, "\\%s\\%s", key, value);
    // The old pair is already gone, so a new one that doesn't fit leaves the key absent. A limit
    // of 10 allows 9 characters plus the terminator.
    if ((int)(strlen(pair) + strlen(s)) >= limit) {
        Com_ConsolePrint("%s", exceeded);
        return;
    }
    strcat(s, pair);
}

void Info_SetValueForKey(char *s, const char *key, const char *value)
{
    SetValueForKey(s, key, value, MAX_INFO_STRING, "Info string length exceeded\n");
}

void Info_SetValueForKey_Big(char *s, const char *key, const char *value)
{
    SetValueForKey(s, key, value, BIG_INFO_STRING, "BIG Info string length exceeded\n");
}

int Info_IsValid(const char *s)
{
    return !strchr(s, '"') && !strchr(s, ';');
}
