// The bot library itself behind the game module's bot calls, before it is
// set up as in the running program: the chat of a bot reaches the server
// as that bot's command, states come and go, and the navigation queries
// ask the server's collision model.
#include "fixtures/sv_fixture.h"

#include <errno.h>

#include "include/botlib_api.h"

using svfix::Server;

TEST_F(Server, TheBotLibraryAnswersTheGameModuleBeforeSetUp)
{
    StartMap();
    ASSERT_NE(botlib_export, nullptr);
    int client = -1;
    ASSERT_TRUE(Trap(&client, GT_BOT_TAKE_CLIENT_SLOT));
    ASSERT_GE(client, 1);

    ClearLog();
    int r = 0;
    ASSERT_TRUE(Trap(&r, GT_EA_SAY, client, (int)(intptr_t) "hello there"));
    EXPECT_NE(Log().find("K" + std::to_string(client) + ":say hello there"), std::string::npos) << Log();
    // A client number outside the server's slots is not run.
    ClearLog();
    ASSERT_TRUE(Trap(&r, GT_EA_SAY, 4000, (int)(intptr_t) "nobody"));
    EXPECT_EQ(Log().find("nobody"), std::string::npos) << Log();

    int goalState = 0, moveState = 0;
    ASSERT_TRUE(Trap(&goalState, GT_BOT_GOAL_STATE_ALLOC, client));
    ASSERT_TRUE(Trap(&moveState, GT_BOT_MOVE_STATE_ALLOC));
    EXPECT_EQ(goalState, 1);
    EXPECT_EQ(moveState, 1);
    ASSERT_TRUE(Trap(&r, GT_BOT_GOAL_STATE_FREE, goalState));
    ASSERT_TRUE(Trap(&r, GT_BOT_MOVE_STATE_FREE, moveState));
    ASSERT_TRUE(Trap(&goalState, GT_BOT_GOAL_STATE_ALLOC, client));
    EXPECT_EQ(goalState, 1) << "the freed handle is taken again";
    // The states outlive the test: the library holds them until freed.
    ASSERT_TRUE(Trap(&r, GT_BOT_GOAL_STATE_FREE, goalState));

    float mins[3], maxs[3];
    ASSERT_TRUE(Trap(&r, GT_AAS_PRESENCE_TYPE_BOUNDING_BOX, 2, (int)(intptr_t)mins, (int)(intptr_t)maxs));
    EXPECT_EQ(mins[0], -15);
    EXPECT_EQ(mins[2], -24);
    EXPECT_EQ(maxs[2], 32);

    // Contents come from the map: inside its solid and in the open.
    float open[3] = { 0, 0, 0 };
    int contents = -1, liquid = -1;
    ASSERT_TRUE(Trap(&contents, GT_AAS_CONTENTS_AT_POINT, (int)(intptr_t)open));
    EXPECT_EQ(contents, CM_ContentsAtPoint(open, 0));
    ASSERT_TRUE(Trap(&liquid, GT_AAS_POINT_IN_LIQUID, (int)(intptr_t)open));
    float below[3] = { 0, 0, -2 };
    EXPECT_EQ(liquid, (CM_ContentsAtPoint(below, 0) & 0x38) ? 1 : 0);
}

// The library's files that replace old ones go through the server's files:
// written beside the old one, which stays until the close finds every byte
// written; a close that lost bytes (the new file a link to /dev/full)
// keeps the old file, leaves nothing beside it and says why; and the
// handle's next use is a plain file again.
TEST_F(Server, TheBotLibrarysReplacementsTakeTheOldFilesPlaceOnlyWhenWhole)
{
    Boot();
    botLibImports_t im = SV_BotLibraryImports();
    std::string file = base + "/main/maps/x.rcd", temp = file + ".tmp";
    mkdir((base + "/main/maps").c_str(), 0755);
    WriteFile(file, "old");

    int handle = 0;
    EXPECT_EQ(im.FS_FOpenFile("maps/x.rcd", &handle, BOTFILE_REPLACE), 0);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(im.FS_Write("new", 3, handle), 3);
    EXPECT_EQ(ReadWholeFile(file), "old");
    EXPECT_EQ(im.FS_CloseHandle(handle), 0);
    EXPECT_EQ(ReadWholeFile(file), "new");
    struct stat st;
    EXPECT_NE(lstat(temp.c_str(), &st), 0);

    ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
    EXPECT_EQ(im.FS_FOpenFile("maps/x.rcd", &handle, BOTFILE_REPLACE), 0);
    ASSERT_NE(handle, 0);
    PrintCapture::Start();
    im.FS_Write("lost", 4, handle);
    errno = 0;
    EXPECT_NE(im.FS_CloseHandle(handle), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(std::string(PrintCapture::Stop()).find("FS_Write"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(file), "new");
    EXPECT_NE(lstat(temp.c_str(), &st), 0);

    int again = 0;
    EXPECT_EQ(im.FS_FOpenFile("maps/y.txt", &again, 1), 0);
    EXPECT_EQ(again, handle);
    EXPECT_EQ(im.FS_Write("plain", 5, again), 5);
    EXPECT_EQ(im.FS_CloseHandle(again), 0);
    EXPECT_EQ(ReadWholeFile(base + "/main/maps/y.txt"), "plain");
    EXPECT_NE(lstat((base + "/main/maps/y.txt.tmp").c_str(), &st), 0);
}

// The library reads a file whole within one of the game's calls; a drop
// error in the middle of a read (the hunk refusing a navigation lump) leaves
// the file to the game's shutdown, which closes it with the game's own. The
// library's written files (its log) stay open.
TEST_F(Server, AFileTheBotLibraryWasReadingWhenAnErrorCameGoesWithTheGame)
{
    StartMap();
    botLibImports_t im = SV_BotLibraryImports();
    WriteFile(base + "/main/maps/t1_b0.aas", "EAAS");
    int reading = 0, writing = 0;
    ASSERT_GT(im.FS_FOpenFile("maps/t1_b0.aas", &reading, 0), 0);
    ASSERT_EQ(im.FS_FOpenFile("botlib_test.log", &writing, 1), 0);
    ASSERT_NE(reading, 0);
    ASSERT_NE(writing, 0);
    EXPECT_FALSE(Trap(nullptr, GT_SET_CONFIGSTRING, MAX_CONFIGSTRINGS, (int)(intptr_t) "x"));
    EXPECT_NE(error.find("SV_SetConfigstring: bad index"), std::string::npos) << error;
    EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
    EXPECT_EQ(FS_HandleForFile(), reading) << "the read handle is free again";
    EXPECT_EQ(im.FS_Write("x", 1, writing), 1);
    EXPECT_EQ(im.FS_CloseHandle(writing), 0);
}

// A script the library reads whole that is bigger than the zone holds (a
// sparse file of 64 MB against the 16 MB zone) is refused with a warning,
// not a fatal error; its handle goes back, and a small script still opens.
TEST_F(Server, AScriptBiggerThanTheZoneIsRefusedNotFatal)
{
    StartMap();
    ASSERT_EQ(Cvar_IntValue("com_zoneMegs"), 16);
    std::string huge = base + "/main/huge.txt";
    WriteFile(huge, "");
    ASSERT_EQ(truncate(huge.c_str(), 64 << 20), 0);
    WriteFile(base + "/main/small.txt", "a b c\n");
    fsHandle_t freeBefore = FS_HandleForFile();

    PrintCapture::Start();
    int source = -1;
    ASSERT_TRUE(Trap(&source, GT_PRECOMP_OPEN_SOURCE, (int)(intptr_t) "huge.txt")) << error;
    std::string out = PrintCapture::Stop();
    EXPECT_EQ(source, 0);
    EXPECT_NE(out.find("Warning: huge.txt: no memory for 67108864 bytes, file ignored\n"), std::string::npos)
        << out;
    EXPECT_EQ(FS_HandleForFile(), freeBefore);

    ASSERT_TRUE(Trap(&source, GT_PRECOMP_OPEN_SOURCE, (int)(intptr_t) "small.txt")) << error;
    EXPECT_GT(source, 0);
    int closed = 0;
    ASSERT_TRUE(Trap(&closed, GT_PRECOMP_CLOSE_SOURCE, source)) << error;
    EXPECT_EQ(closed, 1);
}
