// Reference-counted copy-on-write text of the camera library. Plain heap
// work: nothing here calls the engine.
#include "camera/cam_string.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace campath {

// Stores text in heap records that several handles can share, and copies a record only when one of
// its sharers is about to change it. extraOwners counts the handles beyond the first, so 0 means a
// single owner and dropping below 0 frees the record. Methods that write go through makeUnique,
// directly or by way of ensureCapacity, before touching the buffer. The static helpers at the end
// work on plain character arrays and use no records. Running out of memory ends the program, so
// callers do not check for it.
static char *AllocText(int size)
{
    char *p = (char *)malloc((size_t)size);
    if (!p)
        abort();
    return p;
}

// Zeroed memory means no extra owners, no buffer and capacity 0, which makes ensureCapacity
// allocate on first use.
static RefStringRecord *NewRecord(void)
{
    RefStringRecord *r = (RefStringRecord *)calloc(1, sizeof(RefStringRecord));
    if (!r)
        abort();
    return r;
}

static void FreeRecord(RefStringRecord *r)
{
    free(r->text);
    free(r);
}

// A record holding a copy of text (length len).
static RefStringRecord *RecordFor(const char *text, int len)
{
    RefStringRecord *r = NewRecord();
    r->capacity = RefString::capacityFor(len + 1);
    r->text = AllocText(r->capacity);
    memcpy(r->text, text, (size_t)len);
    r->text[len] = 0;
    r->length = len;
    return r;
}

// Buffer size for n bytes, terminator included, in steps of 20 so that short appends seldom
// reallocate: 2 to 20 give 20, and 21 gives 40. An empty text takes a single byte.
int RefString::capacityFor(int n)
{
    if (n <= 1)
        return 1;
    return (n + 19) / 20 * 20;
}

RefString::RefString() : rec(RecordFor("", 0)) {}

RefString::RefString(const char *text) : rec(nullptr)
{
    if (!text)
        text = "";
    rec = RecordFor(text, (int)strlen(text));
}

RefString::RefString(const RefString &other) : rec(nullptr)
{
    share(other);
}

RefString::~RefString()
{
    release();
}

RefString &RefString::operator=(const RefString &other)
{
    share(other);
    return *this;
}

RefString &RefString::operator=(const char *text)
{
    assign(text);
    return *this;
}

void RefString::share(const RefString &other)
{
    // Without this test, assigning a handle to itself could free the record in release and then
    // take it up again.
    if (other.rec == rec)
        return;
    release();
    rec = other.rec;
    if (rec)
        rec->extraOwners++;
}

void RefString::release()
{
    if (!rec)
        return;
    // With two handles the count is 1: the first release brings it to 0 and keeps the record, the
    // second brings it to -1 and frees it.
    if (--rec->extraOwners < 0)
        FreeRecord(rec);
    rec = nullptr;
}

// Gives this handle a private copy if others share its record; they keep the old one. The copy is
// sized by its text, so its capacity may be smaller than before.
void RefString::makeUnique()
{
    if (!rec || rec->extraOwners <= 0)
        return;
    RefStringRecord *copy = RecordFor(rec->text ? rec->text : "", rec->text ? rec->length : 0);
    rec->extraOwners--;
    rec = copy;
}

// Makes the record private with room for n bytes, terminator included. The length field is left
// alone, so callers that pass keep as false must set text and length themselves.
void RefString::ensureCapacity(int n, bool keep)
{
    if (!rec)
        rec = NewRecord();
    // Must come before the capacity test, since the private copy may have a smaller buffer.
    makeUnique();
    if (n < rec->capacity)
        return;
    int cap = capacityFor(n);
    char *buf = AllocText(cap);
    buf[0] = 0;
    if (rec->capacity && keep && rec->text) {
        int len = rec->length < cap ? rec->length : cap - 1;
        memcpy(buf, rec->text, (size_t)len);
        buf[len] = 0;
    }
    free(rec->text);
    rec->text = buf;
    rec->capacity = cap;
}

// Whether p points into the handle's own buffer.
static bool InBuffer(const RefStringRecord *r, const char *p)
{
    return r && r->text && p >= r->text && p < r->text + r->capacity;
}

void RefString::assign(const char *text)
{
    if (!text) {
        ensureCapacity(1, false);
        rec->text[0] = 0;
        rec->length = 0;
        return;
    }
    if (rec && text == rec->text)
        return;
    // If text lies in a shared buffer, the other owners keep that buffer alive after this split,
    // and the ordinary copy below can still read it.
    makeUnique();
    if (InBuffer(rec, text)) {
        // A tail of the own text (or leftovers past its end): move it forward.
        int offset = (int)(text - rec->text);
        // The search stops at the buffer's end because leftovers may have no terminator. One byte
        // is then kept for the final zero: capacity 20 and offset 5 allow at most 14 characters.
        int len = (int)strnlen(text, (size_t)(rec->capacity - offset));
        if (len > rec->capacity - 1 - offset)
            len = rec->capacity - 1 - offset;
        // Source and target can overlap, which memcpy does not allow.
        memmove(rec->text, text, (size_t)len);
        rec->text[len] = 0;
        rec->length = len;
        return;
    }
    int len = (int)strlen(text);
    ensureCapacity(len + 1, false);
    memcpy(rec->text, text, (size_t)len + 1);
    rec->length = len;
}

void RefString::append(const char *text)
{
    if (!text)
        return;
    int len = (int)strlen(text);
    char *own = nullptr;
    if (InBuffer(rec, text)) {
        // Growth may free the buffer the text lives in.
        own = AllocText(len + 1);
        memcpy(own, text, (size_t)len + 1);
        text = own;
    }
    int old = length();
    ensureCapacity(old + len + 1, true);
    memcpy(rec->text + old, text, (size_t)len);
    rec->length = old + len;
    rec->text[rec->length] = 0;
    free(own);
}

void RefString::append(const RefString &other)
{
    // Appending a handle to itself works, because the text is then found in its own buffer and
    // copied first.
    append(other.c_str());
}

void RefString::append(float f)
{
    char scratch[20];
    snprintf(scratch, sizeof(scratch), "%f", f);
    append(scratch);
}

void RefString::append(int i)
{
    // Room enough: the longest 32-bit value, -2147483648, takes 11 characters and the terminator.
    char scratch[20];
    snprintf(scratch, sizeof(scratch), "%d", i);
    append(scratch);
}

void RefString::append(unsigned u)
{
    char scratch[20];
    snprintf(scratch, sizeof(scratch), "%u", u);
    append(scratch);
}

// Only shortens: a negative position, or one at or past the end, changes nothing.
void RefString::truncate(int position)
{
    if (position < 0 || position >= length())
        return;
    makeUnique();
    rec->text[position] = 0;
    rec->length = position;
}

void RefString::backslashesToSlashes()
{
    if (!rec || !rec->text)
        return;
    makeUnique();
    for (char *p = rec->text; *p; p++)
        if (*p == '\\')
            *p = '/';
}

// The reference allows writing, so even a plain read splits a shared record. It holds only until
// the buffer is next replaced. An index out of range yields a static spare character, set to zero
// again on each such call.
char &RefString::charAt(int index)
{
    static char dummy;
    if (index < 0 || index >= length()) {
        dummy = 0;
        return dummy;
    }
    makeUnique();
    return rec->text[index];
}

// Null equals no handle, not even an empty one.
bool RefString::operator==(const char *text) const
{
    if (!text)
        return false;
    return strcmp(c_str(), text) == 0;
}

bool operator==(const char *text, const RefString &s)
{
    return s == text;
}

bool operator!=(const char *text, const RefString &s)
{
    return !(s == text);
}

RefString operator+(const RefString &a, const RefString &b)
{
    // r starts by sharing a's record; the append splits it off, so a keeps its text.
    RefString r(a);
    r.append(b);
    return r;
}

RefString operator+(const RefString &a, const char *b)
{
    RefString r(a);
    r.append(b);
    return r;
}

RefString operator+(const char *a, const RefString &b)
{
    RefString r(a);
    r.append(b);
    return r;
}

RefString operator+(const RefString &a, float f)
{
    RefString r(a);
    r.append(f);
    return r;
}

RefString operator+(const RefString &a, int i)
{
    RefString r(a);
    r.append(i);
    return r;
}

RefString operator+(const RefString &a, unsigned u)
{
    RefString r(a);
    r.append(u);
    return r;
}

// ---------------------------------------------------------------- plain texts

char *RefString::toLower(char *text)
{
    // The cast matters: tolower is undefined for negative values other than EOF, which plain char
    // can hold for bytes above 127.
    for (char *p = text; p && *p; p++)
        *p = (char)tolower((unsigned char)*p);
    return text;
}

char *RefString::toUpper(char *text)
{
    for (char *p = text; p && *p; p++)
        *p = (char)toupper((unsigned char)*p);
    return text;
}

// Folds only the letters a to z, whatever the locale, unlike toUpper.
static int FoldUpper(int c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// n < 0 compares the whole texts.
static int CompareTexts(const char *a, const char *b, int n, bool fold)
{
    // Null sorts before any text, and two nulls are equal.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (int i = 0; n < 0 || i < n; i++) {
        // Bytes above 127 count as negative and sort before ASCII, whereas strcmp puts them after
        // it.
        int c1 = (signed char)a[i];
        int c2 = (signed char)b[i];
        if (fold) {
            // Folding to upper case affects the order as well: "_" (95) comes after "B" (66) here,
            // but before "b" (98) in an exact comparison.
            c1 = FoldUpper(c1);
            c2 = FoldUpper(c2);
        }
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        if (!c1)
            break;
    }
    return 0;
}

int RefString::compare(const char *a, const char *b)
{
    return CompareTexts(a, b, -1, false);
}

int RefString::compareN(const char *a, const char *b, int n)
{
    // A count below zero must not get through, as CompareTexts would take it to mean the whole
    // text.
    return n <= 0 ? 0 : CompareTexts(a, b, n, false);
}

int RefString::icompare(const char *a, const char *b)
{
    return CompareTexts(a, b, -1, true);
}

int RefString::icompareN(const char *a, const char *b, int n)
{
    return n <= 0 ? 0 : CompareTexts(a, b, n, true);
}

// Takes an optional leading minus, digits and at most one dot: "-1.5" passes, while "1.2.3", "+3"
// and "1e5" do not.
bool RefString::isNumeric(const char *text)
{
    if (!text)
        return false;
    if (*text == '-')
        text++;
    bool dot = false;
    for (; *text; text++) {
        if (*text >= '0' && *text <= '9')
            continue;
        if (*text == '.' && !dot) {
            dot = true;
            continue;
        }
        return false;
    }
    return true;
}

void RefString::formatInto(char *buffer, int size, const char *fmt, ...)
{
    static char big[65536];
    if (!buffer || size < 1)
        return;
    va_list args;
    va_start(args, fmt);
    // Formatting goes to the static buffer first, so an argument may point into the target. That
    // buffer is shared, so calls must not overlap across threads.
    vsnprintf(big, sizeof(big), fmt, args);
    va_end(args);
    size_t len = strlen(big);
    // Longer results are cut to leave room for the terminator: a size of 8 keeps 7 characters.
    if (len > (size_t)size - 1)
        len = (size_t)size - 1;
    memcpy(buffer, big, len);
    buffer[len] = 0;
}

} // namespace campath
