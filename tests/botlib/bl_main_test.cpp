// The library entry, its operation table, set-up and shutdown, variables
// through the table, memory and the log file.
#include <unistd.h>

#include "fixtures/botlib/bl_config_fixture.h"
#include "fixtures/fresh_process.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_world.h"
#include "botlib/bl_chat.h"
#include "botlib/bl_items.h"
#include "botlib/bl_local.h"
#include "botlib/bl_weapon.h"

using namespace blfix;

// This is a plain TEST without the BotLib fixture, so the only call to the library entry is the
// one made here with the wrong version.
TEST(BotLibEntry, WrongVersionIsRefusedButTheImportsAreKept)
{
    botLibImports_t im = Imports();
    g_printed.clear();
    EXPECT_EQ(BotLibGetExports(1, &im), nullptr);
    EXPECT_EQ(g_printed, "3:Mismatched BOTLIB_API_VERSION: expected 2, got 1\n");
    // The copied imports serve the library even after the refusal.
    g_printed.clear();
    BotLib_IsSetUp("X");
    EXPECT_EQ(g_printed, "3:X: bot library used before being setup\n");
}

TEST_F(BotLib, EveryExportSlotIsSet)
{
    // The whole table, with its nested parts, is walked as one array of function pointers. That
    // works only while it holds nothing but function pointers and BOTLIB_EXPORT_SLOTS matches its
    // size.
    void (*const *slots)(void) = (void (*const *)(void))exports;
    for (int i = 0; i < BOTLIB_EXPORT_SLOTS; i++)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    // A filled slot could still hold the wrong function, so two entries are compared by address.
    EXPECT_EQ((void *)exports->Precomp_OpenSource, (void *)Precomp_OpenSource);
    EXPECT_EQ((void *)exports->BotLibInitialize, (void *)BotLibInitialize);
    EXPECT_EQ(exports->BotLibTest(0, nullptr, nullptr, nullptr), 0);
}

TEST_F(BotLib, OperationsThatNeedSetUpRefuseBeforeIt)
{
    // The operations run while the table below is being initialised, in the order of its rows, so
    // all four messages are already printed when the loop starts.
    botEntityUpdate_t update = {};
    struct {
        int result;
        const char *name;
    } rows[] = {
        { exports->BotStartFrame(1.0f), "BotStartFrame" },
        { exports->BotLoadMap("q"), "BotLoadMap" },
        { exports->BotUpdateEntity(0, &update), "BotUpdateEntity" },
        { exports->BotLibShutdown(), "BotLibShutdown" },
    };
    // Read once, before the loop, because Printed() empties the buffer and each row searches the
    // same text.
    std::string out = Printed();
    for (auto &row : rows) {
        EXPECT_EQ(row.result, BOTLIB_NOT_SETUP) << row.name;
        EXPECT_TRUE(Contains(out, std::string("3:") + row.name + ": bot library used before being setup\n"))
            << out;
    }
}

TEST_F(BotLib, VariablesThroughTheTableWorkBeforeSetUp)
{
    char buffer[16];
    EXPECT_EQ(exports->BotLibVariableSet("a", "1"), 0);
    // The fill makes a missing terminator visible: the comparison would run on into the x
    // characters.
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(exports->BotLibVariableGet("a", buffer, 2), 0);
    EXPECT_STREQ(buffer, "1");
    exports->BotLibVariableSet("long", "abcdef");
    // Names ignore case. The size counts the terminator, so 4 bytes hold abc out of abcdef.
    exports->BotLibVariableGet("LONG", buffer, 4);
    EXPECT_STREQ(buffer, "abc");
    memset(buffer, 'x', sizeof(buffer));
    // An unset variable reads as an empty text, and a size of 1 has room for nothing but the
    // terminator.
    exports->BotLibVariableGet("nothing", buffer, 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Printed(), "");
}

TEST_F(BotLib, SetUpReadsVariablesAndShutdownFreesThem)
{
    // Both variables have to be set before BotLibInitialize, which reads them. maxclients is left
    // alone and so shows its default of 128.
    exports->BotLibVariableSet("bot_developer", "1");
    exports->BotLibVariableSet("maxentities", "16");
    EXPECT_EQ(exports->BotLibInitialize(), BOTLIB_OK);
    EXPECT_TRUE(Contains(Printed(), "1:------- BotLib Initialization -------\n"));
    EXPECT_EQ(bot_developer, 1);
    EXPECT_EQ(botlibglobals.maxClients, 128);
    EXPECT_EQ(botlibglobals.maxEntities, 16);

    botEntityUpdate_t update = {};
    // With 16 entities the valid numbers are 0 to 15, so 16 is the first one refused.
    EXPECT_EQ(exports->BotUpdateEntity(16, &update), BOTLIB_INVALID_ENTITY);
    EXPECT_EQ(Printed(), "3:BotUpdateEntity: invalid entity number 16, [0, 15]\n");
    EXPECT_EQ(exports->BotUpdateEntity(-1, &update), BOTLIB_INVALID_ENTITY);
    EXPECT_EQ(exports->BotStartFrame(0.5f), BOTLIB_OK);

    // A source left open is reported at shutdown and stays open.
    g_files["left.c"] = "x";
    int handle = exports->Precomp_OpenSource("left.c");
    ASSERT_EQ(handle, 1);
    exports->Precomp_DefineGlobal("G 1");
    // Throws away what has been printed so far, including the message for entity -1, so that the
    // comparison below sees only the output of the shutdown.
    Printed();
    EXPECT_EQ(exports->BotLibShutdown(), BOTLIB_OK);
    EXPECT_EQ(Printed(), "1:AAS shutdown.\n3:file left.c still open in precompiler\n");
    // Shutdown drops the variables, which is why the second set-up at the end finds the default of
    // 1024 entities again instead of 16.
    EXPECT_EQ(BotLibVar_Find("maxentities"), nullptr);
    EXPECT_EQ(exports->BotStartFrame(1.0f), BOTLIB_NOT_SETUP);
    // The handle outlives the shutdown and can still be closed. Only after that is the zone empty,
    // which also shows that the global define has been freed.
    EXPECT_EQ(exports->Precomp_CloseSource(handle), 1);
    EXPECT_TRUE(g_zone.empty()) << g_zone.size() << " zone blocks left";

    // Set-up again after shutdown.
    EXPECT_EQ(exports->BotLibInitialize(), BOTLIB_OK);
    EXPECT_EQ(botlibglobals.maxEntities, 1024);
}

TEST_F(BotLib, TablesWhoseSizeWouldOverflowAreEmpty)
{
    // 107374183 input records of 40 bytes and 29020050 entities of 148 bytes
    // wrap a 32-bit size to a few bytes.
    exports->BotLibVariableSet("maxclients", "107374183");
    exports->BotLibVariableSet("maxentities", "29020050");
    // The products are 4294967320 and 4294967400 bytes, which leave 24 and 104 after wrapping at
    // 4294967296. Set-up still succeeds, but with counts of 0 instead of tables far too small for
    // their counts.
    ASSERT_EQ(exports->BotLibInitialize(), BOTLIB_OK);
    EXPECT_EQ(botlibglobals.maxClients, 0);
    EXPECT_EQ(botlibglobals.maxEntities, 0);
    Printed();
    botEntityUpdate_t update = {};
    EXPECT_EQ(exports->BotUpdateEntity(0, &update), BOTLIB_INVALID_ENTITY);
    // With a count of 0 the range is printed as [0, -1], so even number 0 is refused.
    EXPECT_EQ(Printed(), "3:BotUpdateEntity: invalid entity number 0, [0, -1]\n");
    exports->ea.BotAction_Jump(0);
    EXPECT_EQ(Printed(), "3:BotAction_Jump: invalid client number 0, [0, -1]\n");
    // The library has to go down first, because the new maxclients value takes effect only at the
    // next set-up.
    EXPECT_EQ(exports->BotLibShutdown(), BOTLIB_OK);

    // The largest table that is made.
    exports->BotLibVariableSet("maxclients", "1048576");
    ASSERT_EQ(exports->BotLibInitialize(), BOTLIB_OK);
    EXPECT_EQ(botlibglobals.maxClients, 1048576);
}

TEST_F(BotLib, ShutdownInsideShutdownDoesNothing)
{
    ASSERT_EQ(exports->BotLibInitialize(), BOTLIB_OK);
    // Setting the flag by hand imitates a call that arrives while a shutdown is running. Such a
    // call reports success but leaves the library set up.
    botlibglobals.shuttingDown = 1;
    EXPECT_EQ(exports->BotLibShutdown(), BOTLIB_OK);
    EXPECT_EQ(botlibglobals.setUp, 1);
}

TEST_F(BotLib, TheLogFileOpensOnlyWhenAskedFor)
{
    // The stamped writes are counted for the whole run: a fresh process
    // shows the count from its start.
    InFreshProcess(
        [&] {
            // This has to be a writable array, since mkdtemp replaces the X characters in place.
            char dir[] = "/tmp/bllogXXXXXX";
            ASSERT_NE(mkdtemp(dir), nullptr);
            // The log is opened by a bare file name, so it lands in the current directory.
            ASSERT_EQ(chdir(dir), 0);

            ASSERT_EQ(exports->BotLibInitialize(), BOTLIB_OK);
            EXPECT_NE(access("botlib.log", F_OK), 0);
            exports->BotLibShutdown();

            // Set after the shutdown, which would have dropped it, and before the set-up that
            // reads it.
            exports->BotLibVariableSet("log", "1");
            Printed();
            ASSERT_EQ(exports->BotLibInitialize(), BOTLIB_OK);
            EXPECT_TRUE(Contains(Printed(), "1:Opened log botlib.log\n"));
            // A second open is refused and the first file stays in use, as the contents checked
            // below show.
            BotLog_Open("other.log");
            EXPECT_EQ(Printed(), "3:log file botlib.log is already opened\n");
            BotLog_Write("plain %d", 7);
            // The stamp gives the whole time in each unit instead of splitting it up: 3725.5
            // seconds is 1 hour, 62 minutes, 3725 seconds and 50 hundredths.
            botlibglobals.time = 3725.5f;
            BotLog_WriteStamped("stamped");
            BotLog_WriteStamped("again");
            exports->BotLibShutdown();
            EXPECT_TRUE(Contains(Printed(), "1:Closed log botlib.log\n"));

            // Read only after the shutdown has closed the file. The plain write adds no line
            // break, so the first stamped line follows directly on "plain 7". The stamped lines
            // are numbered from 0, and the plain write does not count.
            EXPECT_EQ(ReadWholeFile("botlib.log"), "plain 7"
                                                   "0   01:62:3725:50   stamped\r\n"
                                                   "1   01:62:3725:50   again\r\n");
            // The file has to go first, because rmdir removes only empty directories.
            unlink("botlib.log");
            rmdir(dir);
        },
        [&] { TearDown(); });
}

TEST_F(BotLib, LogOpenWithoutANamePrintsTheUsage)
{
    BotLog_Open("");
    BotLog_Open(nullptr);
    EXPECT_EQ(Printed(), "1:openlog <filename>\n1:openlog <filename>\n");
    // Without an open log the text is discarded and no file is created for it.
    BotLog_Write("dropped");
    EXPECT_EQ(BotLog_File(), nullptr);
}

TEST_F(BotLib, MemoryBlocksCarryTheirGuardWord)
{
    char *zone = (char *)BotMem_AllocCleared(10);
    char *hunk = (char *)BotMem_HunkAllocCleared(10);
    uint32_t guard;
    // The guard word takes up the 4 bytes in front of the pointer the caller gets.
    memcpy(&guard, zone - 4, 4);
    EXPECT_EQ(guard, BOTMEM_ZONE_GUARD);
    memcpy(&guard, hunk - 4, 4);
    EXPECT_EQ(guard, BOTMEM_HUNK_GUARD);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(zone[i] | hunk[i], 0);

    // Freeing a hunk block does not reach the host's free function; only the zone block does.
    BotMem_Free(hunk);
    EXPECT_TRUE(g_freed.empty());
    BotMem_Free(zone);
    ASSERT_EQ(g_freed.size(), 1u);
    // The host gets back the address where its block begins, 4 bytes before the pointer the
    // library handed out.
    EXPECT_EQ(g_freed[0], zone - 4);
}

TEST_F(BotLib, TheClockStartsNearZeroAndNeverGoesBack)
{
    // The clock starts at its first call in the process.
    InFreshProcess(
        [&] {
            int first = BotLib_Milliseconds();
            EXPECT_GE(first, 0);
            EXPECT_LT(first, 50);
            int last = first;
            for (int i = 0; i < 1000; i++) {
                int now = BotLib_Milliseconds();
                // Equal readings are allowed, since many of these calls fall within the same
                // millisecond.
                EXPECT_GE(now, last);
                last = now;
            }
        },
        [&] { TearDown(); });
}

TEST_F(BotLib, StubbedUnitsAnswerNeutrally)
{
    EXPECT_EQ(exports->ai.BotGoalForLevelItem(0, "item", nullptr), -1);
    aasEntityInfo_t info;
    // Filled with ones so that the zeros checked below must have been written by the call.
    memset(&info, 0xff, sizeof(info));
    exports->aas.AAS_EntityInfo(0, &info);
    EXPECT_EQ(info.valid, 0);
    EXPECT_EQ(info.number, 0);
    EXPECT_EQ(exports->aas.AAS_WorldReady(), 0);
    // Of the three calls only AAS_EntityInfo prints anything.
    EXPECT_EQ(Printed(), "4:AAS_EntityInfo: (*defaultaasworld) not initialized\n");
}

TEST_F(BotLib, SetUpLoadsTheWeaponAndChatConfigurations)
{
    // The files have to be in place before BotLibInitialize, which loads them.
    g_files["weapons.c"] = FixtureText("weapons.c");
    for (const char *f : { "syn.c", "rnd.c", "match.c", "rchat.c" })
        g_files[f] = FixtureText(std::string("chat/") + f);
    ASSERT_EQ(exports->BotLibInitialize(), BOTLIB_OK);
    std::string out = Printed();
    for (const char *f : { "syn.c", "rnd.c", "match.c", "rchat.c" })
        EXPECT_TRUE(Contains(out, std::string("1:loaded ") + f + "\n")) << out;
    EXPECT_FALSE(Contains(out, "couldn't load the weapon config")) << out;

    int ws = exports->ai.BotWeaponStateAlloc();
    botWeaponInfo_t info;
    memset(&info, 0, sizeof(info));
    exports->ai.BotWeaponInfoCopy(ws, 1, &info);
    // Weapon 1 has its name from weapons.c, so the loaded data is really in use and not just
    // reported as loaded.
    EXPECT_STREQ(info.name, "blaster");
    botMatch_t match;
    EXPECT_EQ(exports->ai.BotMatchMessage("hi there", &match, 1), 1);
    EXPECT_EQ(match.type, 1);
    int cs = exports->ai.BotChatStateAlloc();
    exports->ai.BotConsoleMessageQueue(cs, 1, "queued");
    EXPECT_EQ(exports->ai.BotConsoleMessageCount(cs), 1);
    EXPECT_EQ(Printed(), "");
}

TEST_F(BotLib, SetUpWithoutTheConfigurationFilesPrintsAndWorks)
{
    ASSERT_EQ(exports->BotLibInitialize(), BOTLIB_OK);
    std::string out = Printed();
    // The missing weapon file is reported, yet set-up has returned success and the library counts
    // as set up.
    EXPECT_TRUE(Contains(out, "4:couldn't load the weapon config\n")) << out;
    EXPECT_TRUE(botlibglobals.setUp);

    int ws = exports->ai.BotWeaponStateAlloc();
    botWeaponInfo_t info;
    // With no weapons loaded even number 1 is out of range, so only the message is checked and
    // info is not read.
    exports->ai.BotWeaponInfoCopy(ws, 1, &info);
    EXPECT_EQ(Printed(), "3:weapon number out of range\n");
    botMatch_t match;
    // Without match templates the same text that matches in the test above finds nothing.
    EXPECT_EQ(exports->ai.BotMatchMessage("hi there", &match, 1), 0);
    // The console heap is there without any chat file.
    int cs = exports->ai.BotChatStateAlloc();
    exports->ai.BotConsoleMessageQueue(cs, 1, "queued");
    EXPECT_EQ(exports->ai.BotConsoleMessageCount(cs), 1);
}
