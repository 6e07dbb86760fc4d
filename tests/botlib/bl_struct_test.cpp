// Records read from brace blocks and written back.
#include <cstddef>

#include "fixtures/botlib/bl_fixture.h"
#include "botlib/bl_precomp.h"
#include "botlib/bl_struct.h"

using namespace blfix;

namespace {

// Reads brace blocks into plain C structs and writes them back, driven by tables that give each
// field's name, offset and kind. ReadRecord parses a text through the precompiler into a Record,
// and WriteRecord turns a Record into text in memory. The main test sends a record through both
// and expects the same bytes at the end. The others check the float format and the message for
// each kind of bad input. The struct layouts and the tables describe the same memory, so they have
// to be changed together.
struct Inner {
    int32_t a;
    float b;
};

// Has members for each kind of field the tables can describe, alone and as arrays. The code under
// test reaches them only through the offsets in recordFields, so the compiler will not notice when
// a member's type no longer fits its entry.
struct Record {
    char c;
    char letters[3];
    int32_t i;
    // Unsigned so that 200 reads back as 200. The matching entry needs FIELD_UNSIGNED, which moves
    // the accepted range from -128..127 to 0..255.
    uint8_t u;
    float f;
    float fb;
    int32_t ib;
    int32_t arr[3];
    // The table entry has no place for a string's length, so the size of this buffer is not
    // checked against anything there.
    char name[80];
    char names[2][80];
    Inner inner;
    Inner inners[2];
};

// The entry with a null name ends the list. The struct definition carries no count, so a table
// without it would be read past its end.
const botFieldDef_t innerFields[] = {
    { "a", offsetof(Inner, a), FIELD_INT, 0, 0, 0, nullptr },
    { "b", offsetof(Inner, b), FIELD_FLOAT, 0, 0, 0, nullptr },
    { nullptr, 0, 0, 0, 0, 0, nullptr },
};
// The size lets array elements be found: the second Inner lies sizeof(Inner) bytes after the
// first.
const botStructDef_t innerDef = { sizeof(Inner), innerFields };

// The columns are name, offset, kind, array length, lower and upper bound, and sub structure. The
// bounds count only together with FIELD_BOUNDED, which is why i can take -40 although both of its
// bounds are 0.
const botFieldDef_t recordFields[] = {
    { "c", offsetof(Record, c), FIELD_CHAR, 0, 0, 0, nullptr },
    { "letters", offsetof(Record, letters), FIELD_CHAR | FIELD_ARRAY, 3, 0, 0, nullptr },
    { "i", offsetof(Record, i), FIELD_INT, 0, 0, 0, nullptr },
    { "u", offsetof(Record, u), FIELD_CHAR | FIELD_UNSIGNED, 0, 0, 0, nullptr },
    { "f", offsetof(Record, f), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "fb", offsetof(Record, fb), FIELD_FLOAT | FIELD_BOUNDED, 0, 0, 1, nullptr },
    { "ib", offsetof(Record, ib), FIELD_INT | FIELD_BOUNDED, 0, -5, 10, nullptr },
    { "arr", offsetof(Record, arr), FIELD_INT | FIELD_ARRAY, 3, 0, 0, nullptr },
    { "name", offsetof(Record, name), FIELD_STRING, 0, 0, 0, nullptr },
    { "names", offsetof(Record, names), FIELD_STRING | FIELD_ARRAY, 2, 0, 0, nullptr },
    { "inner", offsetof(Record, inner), FIELD_STRUCT, 0, 0, 0, &innerDef },
    { "inners", offsetof(Record, inners), FIELD_STRUCT | FIELD_ARRAY, 2, 0, 0, &innerDef },
    { nullptr, 0, 0, 0, 0, 0, nullptr },
};
const botStructDef_t recordDef = { sizeof(Record), recordFields };

// The record is not cleared here, so fields the text leaves out keep what the caller put there.
// The source is freed on failure as well, and its messages carry the name s.c.
int ReadRecord(const std::string &text, Record *r)
{
    precompSource_t *source = Precomp_LoadMemory(text.data(), (int)text.size(), "s.c");
    int ok = BotStruct_Read(source, &recordDef, (char *)r);
    Precomp_Free(source);
    return ok;
}

std::string WriteRecord(const Record &r)
{
    char *data = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&data, &size);
    EXPECT_EQ(BotStruct_Write(fp, &recordDef, (const char *)&r), 1);
    // The stream updates data and size when it is flushed or closed, so the text may be copied
    // only after this call. The buffer then belongs to the caller and needs free.
    fclose(fp);
    std::string out(data, size);
    free(data);
    return out;
}

} // namespace

TEST_F(BotLib, RecordsOfEveryFieldKindReadAndWriteBack)
{
    Record r;
    memset(&r, 0, sizeof(r));
    // Set before reading to show that the text's two-element array does not clear the third.
    r.arr[2] = 77;
    // TEN has to be expanded by the precompiler before the bounds of ib are checked. Characters
    // are given both as a quoted letter and as a number, and the two parts of name are joined into
    // one string.
    const char *text = "#define TEN 10\n"
                       "{ c 'x' letters {65, 'b'} i -40 u 200 f 3 fb 0.5 ib TEN arr {1, 2}\n"
                       "  name \"first\" \" name\" names {\"p\", \"q\"} inner { a 4 b -1.25 }\n"
                       "  inners { { a 1 } , { b 2.5 } } }";
    ASSERT_EQ(ReadRecord(text, &r), 1) << Printed();
    EXPECT_EQ(r.c, 'x');
    EXPECT_EQ(r.letters[0], 65);
    EXPECT_EQ(r.letters[1], 'b');
    EXPECT_EQ(r.i, -40);
    EXPECT_EQ(r.u, 200);
    EXPECT_FLOAT_EQ(r.f, 3.0f);
    EXPECT_FLOAT_EQ(r.fb, 0.5f);
    EXPECT_EQ(r.ib, 10);
    EXPECT_EQ(r.arr[0], 1);
    EXPECT_EQ(r.arr[1], 2);
    EXPECT_EQ(r.arr[2], 77); // a short array leaves the rest alone
    EXPECT_STREQ(r.name, "first name");
    EXPECT_STREQ(r.names[1], "q");
    EXPECT_EQ(r.inner.a, 4);
    EXPECT_FLOAT_EQ(r.inner.b, -1.25f);
    EXPECT_EQ(r.inners[0].a, 1);
    EXPECT_FLOAT_EQ(r.inners[1].b, 2.5f);
    EXPECT_EQ(Printed(), "");

    std::string written = WriteRecord(r);
    // Each field is written on its own line as tab, name, tab and value. The float 3 is written
    // without a decimal point and has to be accepted as a float when it is read again.
    EXPECT_NE(written.find("\tf\t3\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\tfb\t0.5\r\n"), std::string::npos) << written;
    // All three elements are written, including the 77 that never stood in the text.
    EXPECT_NE(written.find("\tarr\t{1,2,77}\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\tname\t\"first name\"\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.substr(0, 3), "{\r\n");

    Record again;
    // The comparison below covers every byte, including padding and the space after the end of
    // each string. Both records must therefore start out as zeros.
    memset(&again, 0, sizeof(again));
    ASSERT_EQ(ReadRecord(written, &again), 1) << Printed() << written;
    EXPECT_EQ(memcmp(&r, &again, sizeof(r)), 0) << written;
    EXPECT_TRUE(g_zone.empty());
}

TEST_F(BotLib, FloatsAreWrittenWithoutTrailingZeros)
{
    // Zeros are removed only after the decimal point, and the point goes too when nothing follows
    // it. So 2.0 becomes 2, while 100 keeps its zeros. The values are exact in binary, so no
    // rounding gets into the text.
    struct {
        float value;
        const char *text;
    } rows[] = { { 1.5f, "1.5" },     { 2.0f, "2" },     { 0.0f, "0" },
                 { -0.25f, "-0.25" }, { 100.0f, "100" }, { 0.125f, "0.125" } };
    for (auto &row : rows) {
        char *data = nullptr;
        size_t size = 0;
        FILE *fp = open_memstream(&data, &size);
        EXPECT_EQ(BotStruct_WriteFloat(fp, row.value), 1);
        fclose(fp);
        EXPECT_EQ(std::string(data, size), row.text);
        free(data);
    }
}

TEST_F(BotLib, StructureReadErrors)
{
    // A plain int field is limited to 16 bits although its member has 32, so 40000 is refused.
    // Bounded fields report their own limits, as ib does with [-5, 10]. In fb, an integer such as
    // 2 is checked too, with a different message from the one for 1.5.
    struct {
        const char *text;
        const char *message;
    } rows[] = {
        { "{ nope 1 }", "unknown structure field nope" },
        { "{ i 40000 }", "value 40000 out of range [-32768, 32767]" },
        { "{ i 3.5 }", "unexpected float" },
        { "{ u -1 }", "expected unsigned value, found -" },
        { "{ u 256 }", "value 256 out of range [0, 255]" },
        { "{ c 128 }", "value 128 out of range [-128, 127]" },
        { "{ ib 11 }", "value 11 out of range [-5, 10]" },
        { "{ fb 1.5 }", "float out of range [0.000000, 1.000000]" },
        { "{ fb 2 }", "value 2 out of range [0.000000, 1.000000]" },
        { "{ i + }", "unexpected punctuation +" },
        { "{ i x }", "expected number, found x" },
        { "{ name 5 }", "expected a string, found 5" },
        { "{ arr {1 2} }", "expected a comma, found 2" },
        { "i 1", "expected {, found i" },
        { "{ i 4294967295 }", "value -1 out of range [-32768, 32767]" },
    };
    for (auto &row : rows) {
        Record r;
        memset(&r, 0, sizeof(r));
        EXPECT_EQ(ReadRecord(row.text, &r), 0) << row.text;
        // All rows stand on a single line, so the start of the message is the same for each. The
        // comparison is exact, so the first mistake must end the read without further messages.
        EXPECT_EQ(Printed(), std::string("3:file s.c, line 1: ") + row.message + "\n") << row.text;
    }
    Record r;
    memset(&r, 0, sizeof(r));
    // Fields are stored as soon as they are read. The missing brace makes the read fail, but i
    // already holds 5, so a caller must not take a failed read to mean an untouched record.
    EXPECT_EQ(ReadRecord("{ i 5", &r), 0);
    EXPECT_EQ(r.i, 5);
    EXPECT_TRUE(Contains(Printed(), "couldn't read expected token"));

    // A full array followed by a comma ends the whole block at its brace.
    memset(&r, 0, sizeof(r));
    EXPECT_EQ(ReadRecord("{ arr {1, 2, 3,} i 9 }", &r), 1);
    EXPECT_EQ(r.arr[2], 3);
    EXPECT_EQ(r.i, 0);

    // A mistake in the table instead of the text: a structure field without a definition to read
    // it by. It must end in a message and a 0, not in the use of the null pointer.
    static const botFieldDef_t broken[] = {
        { "s", 0, FIELD_STRUCT, 0, 0, 0, nullptr },
        { nullptr, 0, 0, 0, 0, 0, nullptr },
    };
    static const botStructDef_t brokenDef = { 8, broken };
    precompSource_t *source = Source("{ s { } }", "s.c");
    char record[8];
    EXPECT_EQ(BotStruct_Read(source, &brokenDef, record), 0);
    EXPECT_EQ(Printed(), "3:file s.c, line 1: BUG: no sub structure defined\n");
    Precomp_Free(source);
}
