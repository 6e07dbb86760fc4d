// The build itself: a 32-bit program with the floating-point model the
// engine is specified for.
#include <gtest/gtest.h>
#include <cfloat>

TEST(Build, IsThirtyTwoBitX86WithSse)
{
    EXPECT_EQ(sizeof(void *), 4u);
    EXPECT_EQ(sizeof(long), 4u);
#if !defined(__i386__)
    FAIL() << "not an i386 build";
#endif
#if !defined(__SSE2__) || !defined(__SSE_MATH__)
    FAIL() << "floats must use SSE";
#endif
    EXPECT_EQ(FLT_EVAL_METHOD, 0);
}

TEST(Build, SignedOverflowWraps)
{
    volatile int big = 0x7fffffff;
    EXPECT_EQ(big + 1, (int)0x80000000);
}
