// The camera library's text: a handle to a shared, reference-counted
// record with copy-on-write. Copies share the record; the first change
// through a sharing handle gives that handle a private copy.
#pragma once

#include <stdarg.h>

namespace campath {

struct RefStringRecord {
    int length;      // characters before the terminator
    int extraOwners; // handles sharing the record beyond the first
    char *text;      // heap buffer, terminated
    int capacity;    // bytes in the buffer
};

class RefString {
  public:
    RefString();
    RefString(const char *text);
    RefString(const RefString &other);
    ~RefString();
    RefString &operator=(const RefString &other);
    RefString &operator=(const char *text);

    void share(const RefString &other);
    void release();
    void ensureCapacity(int n, bool keep);
    void makeUnique();
    void assign(const char *text);

    void append(const char *text);
    void append(const RefString &other);
    void append(float f);
    void append(int i);
    void append(unsigned u);
    RefString &operator+=(const char *text)
    {
        append(text);
        return *this;
    }
    RefString &operator+=(const RefString &other)
    {
        append(other);
        return *this;
    }

    void truncate(int position);
    void backslashesToSlashes();
    char &charAt(int index);

    const char *c_str() const { return rec && rec->text ? rec->text : ""; }
    int length() const { return rec ? rec->length : 0; }
    int capacity() const { return rec ? rec->capacity : 0; }
    // Handles beyond the first that share this one's record (tests).
    int sharers() const { return rec ? rec->extraOwners : 0; }
    const RefStringRecord *record() const { return rec; }

    bool operator==(const char *text) const;
    bool operator!=(const char *text) const { return !(*this == text); }

    // Plain 0-terminated text helpers.
    static char *toLower(char *text);
    static char *toUpper(char *text);
    static int compare(const char *a, const char *b);
    static int compareN(const char *a, const char *b, int n);
    static int icompare(const char *a, const char *b);
    static int icompareN(const char *a, const char *b, int n);
    static bool isNumeric(const char *text);
    static void formatInto(char *buffer, int size, const char *fmt, ...)
        __attribute__((format(printf, 3, 4)));

    // Buffer size for a request of n bytes: 1 for 1, else the next multiple of 20.
    static int capacityFor(int n);

  private:
    RefStringRecord *rec;
};

bool operator==(const char *text, const RefString &s);
bool operator!=(const char *text, const RefString &s);
RefString operator+(const RefString &a, const RefString &b);
RefString operator+(const RefString &a, const char *b);
RefString operator+(const char *a, const RefString &b);
RefString operator+(const RefString &a, float f);
RefString operator+(const RefString &a, int i);
RefString operator+(const RefString &a, unsigned u);

} // namespace campath
