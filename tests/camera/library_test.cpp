// The camera library's own string, list, tokenizer, spline and positions.
#include <math.h>

#include <string>
#include <vector>

#include "camera_fixture.h"
#include "fixtures/print_capture.h"

using namespace campath;
using camfix::Raised;

// A fresh core and camera library.
class CameraTokenizer : public testing::Test {
  protected:
    // Tests here count parse sessions from zero. ErrorsNameTheFileAndLine ends with fifteen
    // sessions still open, while LinesAndLineBreaks expects depth 0 after closing its only one.
    void SetUp() override
    {
        ResetCoreState();
        camfix::ResetCameraState();
    }
};

TEST(CameraString, CopiesShareUntilChanged)
{
    RefString a("test");
    RefString b(a);
    EXPECT_EQ(a.record(), b.record());
    // sharers() counts the holders beyond the first: two strings on one record give 1, and a
    // string alone gives 0.
    EXPECT_EQ(a.sharers(), 1);
    // charAt hands out a writable reference, so b has to leave the shared record before the
    // reference is made. Otherwise a would read "best" too.
    b.charAt(0) = 'b';
    EXPECT_STREQ(a.c_str(), "test");
    EXPECT_STREQ(b.c_str(), "best");
    EXPECT_NE(a.record(), b.record());
    EXPECT_EQ(a.sharers(), 0);

    RefString c;
    c = a;
    c.append("ed");
    EXPECT_STREQ(a.c_str(), "test");
    EXPECT_STREQ(c.c_str(), "tested");
    c.truncate(2);
    EXPECT_STREQ(c.c_str(), "te");
    EXPECT_EQ(c.length(), 2);
    c.truncate(5); // beyond the text: nothing
    c.truncate(-1);
    EXPECT_STREQ(c.c_str(), "te");

    // release() gives up d's hold on the record and no more: a is back to no sharers with its text
    // whole, and d still answers as an empty string.
    RefString d(a);
    d.release();
    EXPECT_STREQ(d.c_str(), "");
    EXPECT_EQ(d.length(), 0);
    EXPECT_EQ(a.sharers(), 0);
    EXPECT_STREQ(a.c_str(), "test");
}

TEST(CameraString, CapacitySteps)
{
    // Requests up to 1 give 1, and larger ones go up to the next multiple of 20, so 21 becomes 40
    // and 41 becomes 60.
    struct {
        int request, capacity;
    } cases[] = { { 1, 1 }, { 2, 20 }, { 20, 20 }, { 21, 40 }, { 40, 40 }, { 41, 60 }, { 0, 1 } };
    for (auto &c : cases)
        EXPECT_EQ(RefString::capacityFor(c.request), c.capacity) << c.request;

    RefString empty;
    EXPECT_EQ(empty.capacity(), 1);
    EXPECT_EQ(empty.length(), 0);
    // Capacity includes the terminator: 18 characters ask for 19 and get 20. Adding three asks for
    // 22, which no longer fits and takes a room of 40.
    RefString s("abcdefghijklmnopqr"); // 18 characters
    EXPECT_EQ(s.capacity(), 20);
    s.append("abc");
    EXPECT_EQ(s.capacity(), 40);
    EXPECT_STREQ(s.c_str(), "abcdefghijklmnopqrabc");
    EXPECT_EQ(s.length(), 21);

    RefString n("x");
    n.append(1.5f);
    n.append(-3);
    n.append(4000000000u);
    EXPECT_STREQ(n.c_str(), "x1.500000-34000000000");
    // Addition runs from left to right, so 2 and 0.25f are turned into text one at a time: "abc",
    // "abc2", then "abc20.250000". In parentheses the two numbers would be summed first.
    RefString sum = RefString("a") + "b" + RefString("c") + 2 + 0.25f;
    EXPECT_STREQ(sum.c_str(), "abc20.250000");
    EXPECT_STREQ(("pre" + RefString("fix")).c_str(), "prefix");
    sum.append((const char *)nullptr);
    EXPECT_STREQ(sum.c_str(), "abc20.250000");
}

TEST(CameraString, AssignOwnTextAndTails)
{
    RefString s("hello world");
    const RefStringRecord *rec = s.record();
    char *buffer = s.record()->text;
    s.assign(s.c_str()); // its own text: nothing
    EXPECT_STREQ(s.c_str(), "hello world");
    // Dropping two of the eleven characters leaves nine. The tail overlaps the place it moves to,
    // so the move must not overwrite characters it has yet to read.
    s.assign(s.c_str() + 2);
    EXPECT_STREQ(s.c_str(), "llo world");
    EXPECT_EQ(s.length(), 9);
    EXPECT_EQ(s.record(), rec);
    EXPECT_EQ(s.record()->text, buffer); // no reallocation
    s.assign(nullptr);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.length(), 0);

    // A tail of a shared text gives a private copy; the sharer keeps its own.
    RefString a("abcdef");
    RefString b(a);
    b.assign(b.c_str() + 3);
    EXPECT_STREQ(a.c_str(), "abcdef");
    EXPECT_STREQ(b.c_str(), "def");

    // "ab" becomes "abab", and its tail "bab" then makes "ababbab". The source ends at the
    // terminator that the append overwrites, so a copy that ran until it met a terminator would
    // miss its end.
    RefString self("ab");
    self.append(self);
    self.append(self.c_str() + 1);
    EXPECT_STREQ(self.c_str(), "ababbab");

    RefString path("a\\b\\c");
    RefString shared(path);
    path.backslashesToSlashes();
    EXPECT_STREQ(path.c_str(), "a/b/c");
    EXPECT_STREQ(shared.c_str(), "a\\b\\c");
}

TEST(CameraString, CharAtOutsideAndEquality)
{
    RefString s("abc");
    // Index 3 is the terminator's place and counts as outside, so a write there cannot leave the
    // text without an end. Each pass stores 'z' and the next expects 0, so the dummy has to be
    // cleared at each such call.
    for (int i : { -1, 3, 100 }) {
        char &c = s.charAt(i);
        EXPECT_EQ(c, 0);
        c = 'z';
        EXPECT_STREQ(s.c_str(), "abc");
    }
    EXPECT_EQ(&s.charAt(-1), &s.charAt(7)); // one shared dummy
    EXPECT_EQ(s.charAt(1), 'b');
    EXPECT_TRUE(s == "abc");
    EXPECT_TRUE("abc" == s);
    EXPECT_FALSE(s == "ABC");
    EXPECT_FALSE(s == (const char *)nullptr);
    EXPECT_TRUE(s != "ab");
}

TEST(CameraString, PlainTextFunctions)
{
    // n is used by the two N functions alone. For "abc" and "ABD" with n 2, 'a' is above 'A', so
    // both plain compares give 1. Without case, 'c' is below 'd', giving -1, and the first two
    // letters match, giving 0.
    struct {
        const char *a, *b;
        int n, compare, compareN, icompare, icompareN;
    } cases[] = {
        { "abc", "ABD", 2, 1, 1, -1, 0 },   { "a", "B", 5, 1, 1, -1, -1 },
        { "abc", "abc", 3, 0, 0, 0, 0 },    { "abc", "abd", 2, -1, 0, -1, 0 },
        { "ab", "abc", 9, -1, -1, -1, -1 }, { "\x80", "a", 1, -1, -1, -1, -1 }, // signed bytes
        { "[", "a", 1, -1, -1, 1, 1 },                                          // only a..z fold: '[' > 'A'
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(RefString::compare(c.a, c.b), c.compare);
        EXPECT_EQ(RefString::compareN(c.a, c.b, c.n), c.compareN);
        EXPECT_EQ(RefString::icompare(c.a, c.b), c.icompare);
        EXPECT_EQ(RefString::icompareN(c.a, c.b, c.n), c.icompareN);
    }
    // Digits, one leading minus and one point are accepted, so an empty text and a lone "-" pass
    // as numeric too. Exponents and leading spaces are turned down.
    struct {
        const char *text;
        bool numeric;
    } numbers[] = { { "-1.5", true }, { "1.2.3", false }, { "", true },     { "-", true },
                    { "12", true },   { "1e3", false },   { "--1", false }, { " 1", false } };
    for (auto &c : numbers)
        EXPECT_EQ(RefString::isNumeric(c.text), c.numeric) << c.text;

    char text[] = "MiXed 12";
    EXPECT_STREQ(RefString::toLower(text), "mixed 12");
    EXPECT_STREQ(RefString::toUpper(text), "MIXED 12");
    // Six bytes hold five characters and the terminator, so "1234-abcdef" is cut after the dash.
    char out[6];
    RefString::formatInto(out, sizeof(out), "%d-%s", 1234, "abcdef");
    EXPECT_STREQ(out, "1234-");
}

TEST(CameraList, GrowthResizeAndClear)
{
    GrowList<int> list(16);
    EXPECT_EQ(list.allocated(), 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(list.append(i * 3), i);
    EXPECT_EQ(list.allocated(), 16);
    EXPECT_EQ(list.append(48), 16);
    EXPECT_EQ(list.allocated(), 32);
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(list[i], i * 3);
    for (int i = 17; i < 33; i++)
        list.append(i * 3);
    EXPECT_EQ(list.allocated(), 48); // linear: 16, 32, 48

    list.resize(8);
    EXPECT_EQ(list.num(), 8);
    // Resizing trims the room to the new count exactly, unlike append, which leaves spare room.
    list.resize(5);
    EXPECT_EQ(list.num(), 5);
    EXPECT_EQ(list.allocated(), 5);
    EXPECT_EQ(list[4], 12);
    // With 5 items in a room of 5 the append has to grow to 5 + 16 = 21. Its argument refers into
    // the old array, so the value must be copied before that array is freed.
    list.append(list[0]); // the item lives in the array that grows
    EXPECT_EQ(list.allocated(), 21);
    EXPECT_EQ(list[5], 0);
    list.resize(0);
    EXPECT_EQ(list.num() + list.allocated(), 0);
    list.append(7);
    EXPECT_EQ(list.allocated(), 16);
    list.clear();
    list.append(1);
    EXPECT_EQ(list.allocated(), 16);

    // A step of 0 would leave append no room to grow into, so 16 is used instead.
    GrowList<double> bad(0); // refused: the library's granularity
    EXPECT_EQ(bad.step(), 16);
    bad.append(1.5);
    EXPECT_EQ(bad.allocated(), 16);
}

#if KEST_ASSERTS
// An index outside the items is the caller's fault, even inside the room
// the list has taken, where no memory checker would see it.
TEST(CameraListDeathTest, IndexesOutsideTheItemsAbort)
{
    GrowList<int> list(16);
    list.append(1);
    EXPECT_DEATH((void)list[1], "assertion failed: i >= 0 && i < count");
    EXPECT_DEATH((void)list[-1], "assertion failed: i >= 0 && i < count");
}
#endif

// ---------------------------------------------------------------- tokenizer

namespace {

// Reads tokens until an empty one, which marks the end of the text, or the end of the line when
// lineBreaks is false. The limit of 100 keeps a tokenizer that stops advancing from hanging the
// test, so a case must stay below 100 tokens.
std::vector<std::string> Tokens(const char *text, bool lineBreaks = true)
{
    std::vector<std::string> out;
    const char *p = text;
    for (int guard = 0; guard < 100; guard++) {
        const char *t = Com_ParseExt(&p, lineBreaks);
        if (!t[0])
            break;
        out.push_back(t);
    }
    return out;
}

using V = std::vector<std::string>;

} // namespace

TEST_F(CameraTokenizer, TokenKinds)
{
    // A number ends where it can no longer continue, so 2e3z4 splits into 2e3 and z4, but an
    // exponent sign also takes the character after it, as in "1e+ " and 1e-x5. A name takes
    // slashes, so a/= gives "a/" and "=". Inside quotes, \" loses the quote and keeps the
    // backslash. The literal with \xff is written in two pieces because a b right after it would
    // be read as part of the hex escape.
    struct {
        const char *text;
        V tokens;
    } cases[] = {
        { "models/a.b:c\\d_e x", { "models/a.b:c\\d_e", "x" } },
        { "-5 .5 1.5e-3 1e+ -x", { "-5", ".5", "1.5e-3", "1e+ ", "-", "x" } },
        { "1E5 2e3z4 1e-x5", { "1E5", "2e3", "z4", "1e-x5" } },
        { "\"a // b\" // gone\nc", { "a // b", "c" } },
        { "\"say \\\"hi\\\" now\" t", { "say \\hi\\ now", "t" } },
        { "/* x\ny */ a/=b /b", { "a/", "=", "b", "/b" } },
        { "+= -= *= /= &= |= ++ -- && || <= >= == != ! <",
          { "+=", "-=", "*=", "/", "=", "&=", "|=", "++", "--", "&&", "||", "<=", ">=", "==", "!=", "!",
            "<" } },
        { "a\x80\xff"
          "b",
          { "a", "b" } },
        { "\"unclosed", { "unclosed" } },
        { "/* unclosed", {} },
        { "1e", { "1e" } },
        { "( 1 2 3 )", { "(", "1", "2", "3", ")" } },
    };
    for (auto &c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(CameraTokenizer, LinesAndLineBreaks)
{
    Com_BeginParseSession("lines");
    const char *text = "a b\n  c // x\n/* 1\n2 */ d";
    const char *p = text;
    EXPECT_STREQ(Com_GetTokenOnLine(&p), "a");
    EXPECT_STREQ(Com_GetTokenOnLine(&p), "b");
    EXPECT_STREQ(Com_GetTokenOnLine(&p), "");
    EXPECT_EQ(p, text + 6); // at the next line's first token
    EXPECT_EQ(Com_SessionLine(), 2);
    EXPECT_STREQ(Com_GetToken(&p), "c");
    // The break after the // comment and the one inside the block comment take the line count from
    // 2 to 4.
    EXPECT_STREQ(Com_GetToken(&p), "d");
    EXPECT_EQ(Com_SessionLine(), 4);
    // Running out of text sets the pointer to null, and a null text pointer reads as empty again,
    // so a caller may keep asking.
    EXPECT_STREQ(Com_GetToken(&p), "");
    EXPECT_EQ(p, nullptr);
    EXPECT_STREQ(Com_GetToken(&p), "");

    const char *q = "one two\nthree four";
    EXPECT_STREQ(Com_ParseRestOfLine(&q), "one two");
    EXPECT_STREQ(Com_GetToken(&q), "three");
    const char *skip = "x y\nz";
    Com_SkipRestOfLine(&skip);
    EXPECT_STREQ(Com_GetToken(&skip), "z");
    // Braces are counted, so the inner } does not end the skip.
    const char *r = "{ a { b } c } d";
    Com_SkipBracedBlock(&r);
    EXPECT_STREQ(Com_GetToken(&r), "d");
    Com_EndParseSession();
    EXPECT_EQ(Com_ParseSessionDepth(), 0);
}

TEST_F(CameraTokenizer, LongTokensAreCut)
{
    std::string name(3000, 'n'), quoted = "\"" + std::string(2000, 'q') + "\" z", num(1500, '7');
    EXPECT_EQ(Tokens(name.c_str())[0].size(), 1023u);
    // Characters beyond the limit are read and dropped, not left for the next token, so z comes
    // right after the 2000 q's.
    V q = Tokens(quoted.c_str());
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].size(), 1023u);
    EXPECT_EQ(q[1], "z");
    EXPECT_EQ(Tokens(num.c_str())[0].size(), 1023u);
}

TEST_F(CameraTokenizer, NumbersAndMatrices)
{
    const char *p = "( 1 2 3 ) ( ( 1 2 ) ( 3 4 ) ) 7.9 -7.9 x 1e30";
    float m[4];
    Com_Parse1DMatrix(&p, 3, m);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[2], 3);
    Com_Parse2DMatrix(&p, 2, 2, m);
    EXPECT_EQ(m[3], 4);
    // Com_ParseInt cuts toward zero and understands exponents, so 1e30 becomes the largest int.
    // Cam_TextToInt stops at the e instead and makes 1 of "1e3".
    EXPECT_EQ(Com_ParseInt(&p), 7);
    EXPECT_EQ(Com_ParseInt(&p), -7);
    EXPECT_EQ(Com_ParseFloat(&p), 0.0f); // not a number
    EXPECT_EQ(Com_ParseInt(&p), 2147483647);
    EXPECT_EQ(Com_ParseFloat(&p), 0.0f); // end of text
    EXPECT_EQ(Cam_TextToInt("12abc"), 12);
    EXPECT_EQ(Cam_TextToInt("99999999999"), 2147483647);
    EXPECT_EQ(Cam_TextToInt("1e3"), 1);
    // Converting NaN or an out-of-range value to int is undefined in C++, so the helper must
    // settle both before it converts.
    EXPECT_EQ(Cam_TruncToInt(NAN), 0);
    EXPECT_EQ(Cam_TruncToInt(-1e20), -2147483647 - 1);
    EXPECT_EQ(Cam_TruncToInt(-2.9), -2);
}

TEST_F(CameraTokenizer, ErrorsNameTheFileAndLine)
{
    PrintCapture::Start();
    Com_BeginParseSession("cameras/errors.camera");
    const char *p = "\n\n1 2 3";
    EXPECT_EQ(Raised([&] {
                  float m[3];
                  Com_Parse1DMatrix(&p, 3, m);
              }),
              "File cameras/errors.camera, line 3: MatchToken: 1 != (");
    // The pushed-back token is kept by the tokenizer, not in p, and there is room for one. The
    // first call succeeds and the second raises, leaving the 1 to be read again.
    EXPECT_EQ(Raised([] {
                  UngetToken();
                  UngetToken();
              }),
              "File cameras/errors.camera, line 3: UngetToken called twice");
    EXPECT_STREQ(Com_GetToken(&p), "1"); // the pushed-back token
    // With 1 as its last argument MatchToken prints a mismatch as a warning and goes on, where the
    // matrix parser above raised it as an error.
    MatchToken(&p, "x", 1);
    EXPECT_EQ(Raised([] { Com_ParseExt(nullptr, 1); }), "Com_ParseExt: NULL data_p");
    Com_SessionWarning("note %d\n", 5);
    std::string printed = PrintCapture::Stop();
    EXPECT_NE(printed.find("File cameras/errors.camera, line 3: MatchToken: 2 != x"), std::string::npos);
    EXPECT_NE(printed.find("File cameras/errors.camera, line 3: note 5\n"), std::string::npos);
    Com_EndParseSession();

    std::string longName(100, 'f');
    Com_BeginParseSession(longName.c_str());
    EXPECT_EQ(Raised([] { Com_SessionError("x"); }), "File " + std::string(63, 'f') + ", line 1: x");
    Com_EndParseSession();

    EXPECT_EQ(Raised([] { Com_EndParseSession(); }), "Com_EndParseSession: session underflow");
    // Fifteen sessions may be open at once and the sixteenth is refused. They stay open here, for
    // the next SetUp to clear.
    for (int i = 0; i < 15; i++)
        Com_BeginParseSession("nested");
    EXPECT_EQ(Com_ParseSessionDepth(), 15);
    EXPECT_EQ(Raised([] { Com_BeginParseSession("one too many"); }),
              "Com_BeginParseSession: session overflow");
}

// ---------------------------------------------------------------- spline

namespace {

// Each inner vector needs three floats. They are destroyed when the function returns, so
// addControlPoint has to copy them.
void AddPoints(CameraSpline &s, std::vector<std::vector<float>> points)
{
    for (auto &p : points)
        s.addControlPoint(p.data());
}

} // namespace

TEST(CameraSpline, SampleCounts)
{
    // Four neighbouring control points shape one segment, so n points give n - 3 of them. Each is
    // sampled from 0 to 1 with both ends: a step of 0.1 gives 11, and 6 points give 3 * 11 = 33. A
    // step of 2 leaves only the sample at 0.
    struct {
        int points;
        float granularity;
        int samples;
    } cases[] = {
        { 3, 0.025f, 0 }, { 4, 0.025f, 41 }, { 5, 0.025f, 82 }, { 4, 0.1f, 11 }, { 6, 0.1f, 33 },
        { 4, 2.0f, 1 },   { 4, 0.0f, 0 },    { 4, -1.0f, 0 },   { 4, NAN, 0 },   { 4, 1e-9f, CAM_MAX_SAMPLES }
    };
    for (auto &c : cases) {
        CameraSpline s;
        // A zero, negative or NaN step would never reach 1, so it gives no samples, and a tiny one
        // stops at CAM_MAX_SAMPLES. The stale mark is cleared even when no samples come out.
        s.granularity = c.granularity;
        for (int i = 0; i < c.points; i++) {
            float p[3] = { (float)i * 10, (float)(i % 2), 0 };
            s.addControlPoint(p);
        }
        s.rebuildSamples();
        EXPECT_EQ(s.samples.num(), c.samples) << c.points << " points at " << c.granularity;
        EXPECT_FALSE(s.stale);
    }
}

TEST(CameraSpline, BasisLengthAndTimeTable)
{
    for (float t : { 0.0f, 0.3f, 1.0f }) {
        double sum = 0;
        for (int i = 0; i < 4; i++)
            sum += CameraSpline::basis(i, t);
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
    EXPECT_DOUBLE_EQ(CameraSpline::basis(1, 0), 4 * 0.16666666666666666);
    EXPECT_EQ(CameraSpline::basis(4, 0.5f), 0.0);

    CameraSpline empty;
    EXPECT_EQ(empty.totalLength(), 0.0f);
    AddPoints(empty, { { 0, 0, 0 }, { 1, 1, 1 }, { 2, 2, 2 } });
    EXPECT_EQ(empty.totalLength(), 0.0f);
    empty.buildTimeTable(0, 1000);
    EXPECT_EQ(empty.timeTable.num(), 0);
    CamVec o = empty.positionAtTime(500);
    EXPECT_EQ(o.v[0], 0.0f);

    CameraSpline same;
    // Four points in one place give 41 samples but a length of 0. Sharing out time by length would
    // divide by zero, yet the position must come out as that place and not NaN.
    AddPoints(same, { { 5, 5, 5 }, { 5, 5, 5 }, { 5, 5, 5 }, { 5, 5, 5 } });
    EXPECT_EQ(same.totalLength(), 0.0f);
    EXPECT_EQ(same.samples.num(), 41);
    same.buildTimeTable(0, 1000);
    CamVec p = same.positionAtTime(400);
    EXPECT_EQ(p.v[0], 5.0f);

    // Evenly spaced control points on a line give evenly spaced samples
    // of a segment from 100 to 400 (length 300).
    CameraSpline line;
    AddPoints(line,
              { { 0, 0, 0 }, { 100, 0, 0 }, { 200, 0, 0 }, { 300, 0, 0 }, { 400, 0, 0 }, { 500, 0, 0 } });
    line.granularity = 0.1f;
    EXPECT_NEAR(line.totalLength(), 300.0f, 1e-3);
    // The arguments are a start and a duration, so the table runs from 1000 to 3000. Three
    // segments give 3 * 11 = 33 entries. Entry 5 lies 50 along the 300 and is due at 1000 + 2000 *
    // 50 / 300, about 1333.
    line.buildTimeTable(1000, 2000);
    ASSERT_EQ(line.timeTable.num(), 33);
    EXPECT_EQ(line.timeTable[0], 1000.0);
    EXPECT_NEAR(line.timeTable[32], 3000.0, 1e-6);
    EXPECT_NEAR(line.timeTable[5], 1000.0 + 2000.0 * 50 / 300, 1e-3);
    EXPECT_NEAR(line.positionAtTime(1000).v[0], 100.0f, 1e-3);
    // Between entries: the neighbours on either side, weighted.
    EXPECT_NEAR(line.positionAtTime(1300).v[0], 145.0f, 1e-2);
    EXPECT_NEAR(line.positionAtTime(2000).v[0], 250.0f, 1e-2);
    // The index only moves forward, so lookups are meant to come in rising order of time.
    int reached = line.activeIndex;
    line.positionAtTime(1000);
    EXPECT_EQ(line.activeIndex, reached); // never moves back
    EXPECT_NEAR(line.positionAtTime(5000).v[0], 400.0f, 1e-3);
}

TEST(CameraSpline, SelectionAndMoves)
{
    CameraSpline s;
    AddPoints(s, { { 10, -3, 5 }, { 0, 0, 0 }, { 10, -3, 5 }, { 7, 7, 7 } });
    s.rebuildSamples();
    // Points are matched on whole numbers with the fraction cut toward zero: -3.2 becomes -3,
    // where rounding down would give -4 and miss. The cut values are written back into the
    // caller's array.
    float p[3] = { 10.7f, -3.2f, 5.999f };
    s.selectPointAt(p);
    EXPECT_EQ(p[0], 10.0f);
    EXPECT_EQ(p[1], -3.0f);
    EXPECT_EQ(p[2], 5.0f);
    EXPECT_EQ(s.selected, s.controlPoints[2]); // the last match
    float miss[3] = { 50, 50, 50 };
    s.selectPointAt(miss);
    EXPECT_EQ(s.selected, s.controlPoints[2]);
    float move[3] = { 1, 2, 3 };
    s.moveSelectedPoint(move);
    EXPECT_TRUE(s.stale);
    EXPECT_EQ(s.controlPoints[2]->v[2], 8.0f);
    s.selectPointAt(nullptr);
    EXPECT_EQ(s.selected, nullptr);
}

// ---------------------------------------------------------------- positions

TEST(CameraPositions, FactoryAndPoints)
{
    EXPECT_EQ(newCameraPosition(3), nullptr);
    EXPECT_EQ(newCameraPosition(-1), nullptr);
    for (int kind = 0; kind < 3; kind++) {
        CameraPosition *p = newCameraPosition(kind);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, kind);
        EXPECT_TRUE(p->name == "position");
        EXPECT_EQ(p->time, 0);
        EXPECT_EQ(p->velocities.num(), 0);
        delete p;
    }
    // An interpolated position has two points. Appends fill the start, then the end, then the
    // start again, so the third replaces 1 with 7. Index 0 reads the start, while 1 and even 5
    // read the end.
    InterpolatedPosition ip;
    ip.appendPoint(1, 2, 3);
    ip.appendPoint(4, 5, 6);
    ip.appendPoint(7, 8, 9);
    EXPECT_EQ(ip.pointAt(0)[0], 7.0f);
    EXPECT_EQ(ip.pointAt(1)[0], 4.0f);
    EXPECT_EQ(ip.pointAt(5)[0], 4.0f);
    ip.selectedIndices.append(1);
    ip.shiftSelected(1, 1, 1);
    EXPECT_EQ(ip.endPos.v[0], 5.0f);
    ip.beginEdit();
    ip.addVelocity(0, 10, 1);
    ip.dropVelocities();
    EXPECT_FALSE(ip.editMode);
    EXPECT_EQ(ip.velocities.allocated(), 0);

    SplinePosition sp;
    EXPECT_EQ(sp.appendPoint(0, 0, 0), 1);
    EXPECT_EQ(sp.pointCount(), 1);
    EXPECT_EQ(sp.pointAt(1), nullptr);
    EXPECT_EQ(sp.pointAt(-1), nullptr);
    FixedPosition fp;
    fp.appendPoint(3, 4, 5);
    for (int t : { -1000, 0, 99999 })
        EXPECT_EQ(fp.positionAt(t).v[1], 4.0f);
}

TEST(CameraPositions, InterpolatedMotionAndVelocities)
{
    InterpolatedPosition p;
    p.appendPoint(0, 0, 0);
    p.appendPoint(100, 0, 0);
    // 100 units in 2000 ms make a base velocity of 50 per second. At 3000 ms that would come to
    // 150, so the motion is held at the end point.
    p.setDuration(2000);
    p.startAt(0);
    EXPECT_FLOAT_EQ(p.baseVelocity, 50.0f);
    EXPECT_NEAR(p.positionAt(1000).v[0], 50.0f, 1e-4);
    EXPECT_NEAR(p.positionAt(3000).v[0], 100.0f, 1e-4);

    InterpolatedPosition h;
    h.appendPoint(0, 0, 0);
    h.appendPoint(100, 0, 0);
    h.setDuration(2000);
    // The first entry in the list whose span holds the time decides the speed, and a span includes
    // its last millisecond: 500 still stands still, 501 falls to the second entry, and 2001 is
    // past both and uses the base velocity.
    h.addVelocity(0, 500, 0);
    h.addVelocity(0, 2000, 999); // later entry covering the same time: loses
    h.startAt(0);
    EXPECT_EQ(h.positionAt(500).v[0], 0.0f);
    EXPECT_EQ(h.speedAt(500), 0.0f);
    EXPECT_EQ(h.speedAt(501), 999.0f);
    EXPECT_EQ(h.speedAt(2001), 50.0f);

    // No run time, or no length: the start point.
    InterpolatedPosition z;
    z.appendPoint(1, 1, 1);
    z.appendPoint(9, 9, 9);
    z.startAt(0);
    EXPECT_EQ(z.positionAt(5000).v[0], 1.0f);
    InterpolatedPosition same;
    same.setDuration(1000);
    same.startAt(0);
    EXPECT_EQ(same.positionAt(500).v[0], 0.0f);
}

TEST(CameraPositions, SplineMotionEnds)
{
    SplinePosition p;
    for (int i = 0; i < 5; i++)
        p.appendPoint((float)i * 100, 0, 0);
    p.setDuration(1000);
    p.startAt(0);
    float length = p.target.totalLength();
    EXPECT_NEAR(p.baseVelocity, length, 1e-3);
    int n = p.target.samples.num();
    CamVec end = p.positionAt(5000); // far beyond the sampled length
    EXPECT_EQ(end.v[0], p.target.samples[n - 1]->v[0]);
    SplinePosition few;
    few.appendPoint(7, 0, 0);
    few.setDuration(100);
    few.startAt(0);
    EXPECT_EQ(few.positionAt(50).v[0], 7.0f); // too few points: the first
}

TEST(CameraPositions, DebugDrawingCalls)
{
    // The callbacks are plain function pointers, so the lambdas cannot capture, but they can reach
    // a static. It outlives the test body, hence the clear before use.
    static std::vector<std::string> calls;
    calls.clear();
    cam_gl.Color3fv = [](const float *) { calls.push_back("colour"); };
    cam_gl.PointSize = [](float s) { calls.push_back("size " + std::to_string((int)s)); };
    cam_gl.Begin = [](unsigned m) { calls.push_back("begin " + std::to_string(m)); };
    cam_gl.Vertex3fv = [](const float *) { calls.push_back("v"); };
    cam_gl.End = [] { calls.push_back("end"); };
    cam_gl.RasterPos3fv = [](const float *v) { calls.push_back("raster " + std::to_string((int)v[0])); };
    cam_gl.CallLists = [](int n, unsigned, const void *l) {
        calls.push_back(std::string((const char *)l, (size_t)n));
    };
    FixedPosition f;
    f.appendPoint(4, 0, 0);
    f.drawDebug(true);
    EXPECT_EQ(calls, (V{ "colour", "size 5", "begin 0", "v", "end", "raster 5", "Fixed point" }));
    calls.clear();
    InterpolatedPosition ip;
    ip.drawDebug(false);
    // Each end takes seven calls with its label last, at 6 and 13. The remaining four of the 18
    // follow.
    EXPECT_EQ(calls.size(), 18u);
    EXPECT_EQ(calls[1], "size 3");
    EXPECT_EQ(calls[6], "Start interpolated");
    EXPECT_EQ(calls[13], "End interpolated");
    calls.clear();
    SplinePosition sp;
    sp.drawDebug(true);
    EXPECT_TRUE(calls.empty()); // no control points
    for (int i = 0; i < 4; i++)
        sp.appendPoint((float)i, 0, 0);
    sp.drawDebug(false);
    // Control points (4), the path strip (41), the active-sample boxes.
    int vertices = 0;
    for (auto &c : calls)
        vertices += c == "v";
    EXPECT_EQ(vertices, 4 + 41 + 2 * (8 + 8));
    // The lambdas are unhooked so that later tests do not draw through them.
    cam_gl = cameraGL_t();
}
