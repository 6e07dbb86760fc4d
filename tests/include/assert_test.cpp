// The invariant check: it stops the program where it fails in the build
// that turns it on, and costs nothing (its condition is not run) elsewhere.
#include "include/kest_assert.h"

#include <gtest/gtest.h>

TEST(KestAssert, HoldsSilentlyFailsLoudlyWhereOn)
{
    int evaluated = 0;
    KEST_ASSERT(++evaluated == 1);
#if KEST_ASSERTS
    EXPECT_EQ(evaluated, 1);
    EXPECT_DEATH(KEST_ASSERT(evaluated == 2), "assertion failed: evaluated == 2 \\(.*assert_test.cpp:[0-9]+\\)");
#else
    EXPECT_EQ(evaluated, 0);
    KEST_ASSERT(evaluated == 2);
#endif
}
