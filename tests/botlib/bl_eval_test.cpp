// Constant expressions of the precompiler in integer and float mode.
#include "fixtures/botlib/bl_fixture.h"
#include "botlib/bl_lexer.h"
#include "botlib/bl_precomp.h"

using namespace blfix;

namespace {

// Evaluates an expression as the evaluation directives do; the error
// message, if any, goes to *message.
bool Eval(const std::string &expr, int integer, int *iv, double *fv, std::string *message)
{
    precompSource_t *source = Precomp_LoadMemory(expr.data(), (int)expr.size(), "e.c");
    // DEF is the one define these expressions can rely on. NOPE and UNKNOWN stay undefined for the
    // rows that need that.
    Precomp_AddDefine(source, "DEF 1");
    // Clearing here, after loading and defining, leaves only the output of the evaluation itself
    // in *message.
    g_printed.clear();
    // Just one result pointer is passed, chosen by the mode, so the caller's other variable keeps
    // its old value.
    bool ok = Precomp_Evaluate(source, integer ? iv : nullptr, integer ? nullptr : fv, integer);
    *message = g_printed;
    g_printed.clear();
    // The source is freed after a failed evaluation too. The empty zone check at the end of
    // EvaluationErrors depends on it.
    Precomp_Free(source);
    return ok;
}

} // namespace

TEST_F(BotLib, IntegerAndFloatEvaluation)
{
    // Each row runs in both modes. In integer mode the operands lose their fraction before the
    // arithmetic, so 0.5 + 0.25 is 0 + 0 = 0, while float mode gives 0.75.
    struct {
        const char *expr;
        int intValue;
        double floatValue;
    } rows[] = {
        { "7 / 2", 3, 3.5 },
        { "1 + 2 * 3", 7, 7 },
        { "(1 + 2) * 3", 9, 9 },
        { "2 > 1 && 0", 0, 0 },
        { "1 ? 2 : 3", 2, 2 },
        { "0 ? 2 : 3", 3, 3 },
        { "1 ? 2 + 3 : 4", 5, 5 },
        { "-3 * 2", -6, -6 },
        { "!0", 1, 1 },
        { "!5 || 0", 0, 0 },
        { "1 + !0 * 2", 3, 3 },
        { "10 - 4 - 3", 3, 3 },
        { "2 * 3 + 4 * 5", 26, 26 },
        { "((2))", 2, 2 },
        { "defined(DEF) + defined DEF + defined NOPE", 2, 2 },
        { "3 >= 3 == 1", 1, 1 },
        { "1 < 2 != 0", 1, 1 },
        { "0.5 + 0.25", 0, 0.75 },
        { "1 / 0.5", 0, 2 },
    };
    for (auto &row : rows) {
        // No row expects 99, so a result that was not written shows up as a mismatch.
        int iv = 99;
        double fv = 99;
        std::string message;
        // Integer mode is skipped for 1 / 0.5 alone: 0.5 becomes 0 there and the row would turn
        // into a division by zero.
        if (row.intValue || strcmp(row.expr, "1 / 0.5")) {
            EXPECT_TRUE(Eval(row.expr, 1, &iv, &fv, &message)) << row.expr << message;
            EXPECT_EQ(iv, row.intValue) << row.expr;
        }
        EXPECT_TRUE(Eval(row.expr, 0, &iv, &fv, &message)) << row.expr << message;
        EXPECT_DOUBLE_EQ(fv, row.floatValue) << row.expr;
    }

    // These rows pin 32-bit signed behaviour. A shift count wraps at 32, so 1 << 33 acts as 1 << 1
    // = 2. The lowest integer divided by -1 stays itself with remainder 0, a case that plain C++
    // division leaves undefined.
    struct {
        const char *expr;
        int intValue;
    } ints[] = {
        { "7 % 3", 1 },
        { "1 << 4", 16 },
        { "-16 >> 2", -4 },
        { "1 << 33", 2 },
        { "6 & 3", 2 },
        { "6 | 3", 7 },
        { "6 ^ 3", 5 },
        { "~5", -6 },
        { "0x7fffffff + 1", (int)0x80000000 },
        { "0x80000000 / -1", (int)0x80000000 },
        { "0x80000000 % -1", 0 },
        { "4294967295", -1 },
    };
    for (auto &row : ints) {
        int iv = 99;
        double fv;
        std::string message;
        EXPECT_TRUE(Eval(row.expr, 1, &iv, &fv, &message)) << row.expr << message;
        EXPECT_EQ(iv, row.intValue) << row.expr;
    }
}

TEST_F(BotLib, EvaluationErrors)
{
    // The messages are compared letter for letter, with their odd spellings and the line breaks
    // some of them carry, so any rewording in the precompiler has to be repeated here.
    struct {
        const char *expr;
        int integer;
        const char *message;
    } rows[] = {
        { "7 % 0", 1, "divide by zero in #if/#elif\n" },
        { "7 / 0", 1, "divide by zero in #if/#elif\n" },
        { "7 / 0.0", 0, "divide by zero in #if/#elif\n" },
        { "~5", 0, "illigal operator ~ on floating point operands\n" },
        { "1 << 2", 0, "illigal operator << on floating point operands\n" },
        { "- (3)", 1, "misplaced minus sign in #if/#elif" },
        { "1 2", 1, "syntax error in #if/#elif" },
        { "1 defined X", 1, "syntax error in #if/#elif" },
        { "1 = 2", 1, "invalid operator = in #if/#elif" },
        { "1 , 2", 1, "invalid operator , in #if/#elif" },
        { "1 ++ 2", 1, "++ or -- used in #if/#elif" },
        { "1 !", 1, "! or ~ after value in #if/#elif" },
        { "1 * * 2", 1, "operator * after operator in #if/#elif" },
        { "1 +", 1, "trailing operator in #if/#elif" },
        { "(1", 1, "too many ( in #if/#elif" },
        { "1)", 1, "too many ) in #if/#elsif" },
        { "1 ? 2 ? 3 : 4 : 5", 1, "? after ? in #if/#elif" },
        { "1 : 2", 1, ": without ? in #if/#elif" },
        { "defined", 1, "defined without name in #if/#elif" },
        { "defined ( DEF", 1, "defined without ) in #if/#elif" },
        { "\"s\"", 1, "can't evaluate \"s\"" },
        { "UNKNOWN", 1, "can't evaluate UNKNOWN, not defined" },
    };
    for (auto &row : rows) {
        int iv = 99;
        double fv = 99;
        std::string message;
        EXPECT_FALSE(Eval(row.expr, row.integer, &iv, &fv, &message)) << row.expr;
        EXPECT_EQ(message, std::string("3:file e.c, line 1: ") + row.message + "\n") << row.expr;
        // A failed evaluation still writes its result: the 99 set above must have become 0 in the
        // mode that ran.
        if (row.integer)
            EXPECT_EQ(iv, 0) << row.expr;
        else
            EXPECT_EQ(fv, 0) << row.expr;
    }

    // 64 additions need 65 values, one more than fits. The run of 63 additions further down needs
    // exactly 64 values, passes and sums to 64.
    std::string many = "1";
    for (int i = 0; i < 64; i++)
        many += " + 1";
    int iv;
    double fv;
    std::string message;
    EXPECT_FALSE(Eval(many, 1, &iv, &fv, &message));
    EXPECT_EQ(message, "3:file e.c, line 1: out of value space\n\n");
    EXPECT_FALSE(Eval(std::string(65, '!') + "1", 1, &iv, &fv, &message));
    EXPECT_EQ(message, "3:file e.c, line 1: out of operator space\n\n");
    // 64 operators are the most that fit. An even number of negations leaves the 1 as it was.
    EXPECT_TRUE(Eval(std::string(64, '!') + "1", 1, &iv, &fv, &message));
    EXPECT_EQ(iv, 1);
    many = "1";
    for (int i = 0; i < 63; i++)
        many += " + 1";
    EXPECT_TRUE(Eval(many, 1, &iv, &fv, &message));
    EXPECT_EQ(iv, 64);
    many = "1";
    for (int i = 0; i < 5000; i++)
        many += " + (1)";
    // Only the failure is checked for this long text, not which limit is hit first. The zone check
    // after it shows that nothing stays allocated.
    EXPECT_FALSE(Eval(many, 1, &iv, &fv, &message));
    EXPECT_TRUE(g_zone.empty());
}

TEST_F(BotLib, EvaluationDirectivesPushNumbers)
{
    // Two directives take the rest of their line and two take a bracketed argument. Together they
    // give six tokens, because a negative result is pushed as a minus sign followed by a positive
    // number: 2 - 5 becomes "-" and "3".
    precompSource_t *source = Source("#eval 2 - 5\n#evalfloat 1 / 3\n$evalint(-7 / 2) $evalfloat(2.5)");
    std::vector<Tok> t = ReadAll(source);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].type, LEXTOK_PUNCTUATION);
    EXPECT_EQ(t[0].subtype, P_SUB);
    EXPECT_EQ(t[1].text, "3");
    EXPECT_EQ(t[1].subtype, 0x3008);
    EXPECT_EQ(t[1].intValue, 3u);
    EXPECT_DOUBLE_EQ(t[1].floatValue, 3);
    // The text is cut to two decimals, but floatValue keeps the full precision of 1 / 3.
    EXPECT_EQ(t[2].text, "0.33");
    EXPECT_EQ(t[2].subtype, 0x2808);
    EXPECT_NEAR(t[2].floatValue, 1.0 / 3, 1e-12);
    EXPECT_EQ(t[3].text, "-");
    // -7 / 2 is rounded toward zero to -3, not down to -4.
    EXPECT_EQ(t[4].text, "3");
    EXPECT_EQ(t[5].text, "2.50");
    EXPECT_EQ(t[5].intValue, 2u);
    Precomp_Free(source);
    EXPECT_EQ(Printed(), "");
}
