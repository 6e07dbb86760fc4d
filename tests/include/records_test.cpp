// Values of the shared records and interface numbers that a static_assert
// in the headers cannot pin: enum numbers against tables of the expected
// values, and that every header stands on its own.
#include <gtest/gtest.h>
#include "include/events.h"
#include "include/sound_types.h"
#include "include/keycodes.h"
#include "include/renderer_types.h"
#include "include/module_records.h"

TEST(Records, EventKinds)
{
    EXPECT_EQ(SYSEV_NONE, 0);
    EXPECT_EQ(SYSEV_KEY, 1);
    EXPECT_EQ(SYSEV_CHAR, 2);
    EXPECT_EQ(SYSEV_MOUSE, 3);
    EXPECT_EQ(SYSEV_JOYSTICK_AXIS, 4);
    EXPECT_EQ(SYSEV_CONSOLE, 5);
    EXPECT_EQ(SYSEV_PACKET, 6);
}
#include "include/botlib_api.h"
#include "include/game_api.h"
#include "include/cgame_api.h"
#include "include/ui_api.h"
