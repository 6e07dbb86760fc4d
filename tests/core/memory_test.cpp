// Zone blocks: sizes, splitting, merging, static strings and the checks.
#include <gtest/gtest.h>

#include <cstring>

#include "core/common.h"

extern zoneHeap_t *mainZone;
extern zoneHeap_t *smallZone;

static zoneBlock_t *HeaderOf(void *data)
{
    return (zoneBlock_t *)data - 1;
}

TEST(Zone, TenBytesTakeA36ByteBlock)
{
    void *p = Z_Malloc(10);
    EXPECT_EQ(HeaderOf(p)->size, 36);
    EXPECT_EQ(HeaderOf(p)->tag, ZTAG_GENERAL);
    EXPECT_EQ(mainZone->usedBytes, 36);
    Z_Free(p);
    EXPECT_EQ(mainZone->usedBytes, 0);
    Z_CheckHeap();
}
