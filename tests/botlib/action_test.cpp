// Elementary actions: the per-client input records and the text commands
// sent as the client's own.
#include "fixtures/botlib/bl_fixture.h"
#include "botlib/bl_action.h"
#include "botlib/bl_local.h"

using namespace blfix;

namespace {

// Each entry is the client number, a colon and the text, so one list comparison checks recipient,
// wording and order together. It sits at file scope because the import is a plain function pointer
// with no fixture object to reach.
std::vector<std::string> g_commands;

void ClientCommand(int client, const char *command)
{
    g_commands.push_back(std::to_string(client) + ":" + command);
}

// SetUp only obtains the export table, with the recording ClientCommand put in among the imports.
// Tests that need input records call SetUpLibrary themselves, which lets others look at behaviour
// before initialization.
class Actions : public BotLib {
  protected:
    void SetUp() override
    {
        BotLib::SetUp();
        botLibImports_t im = Imports();
        im.ClientCommand = ClientCommand;
        exports = BotLibGetExports(BOTLIB_API_VERSION, &im);
        g_commands.clear();
    }
    void TearDown() override { BotLib::TearDown(); }
    void SetUpLibrary()
    {
        // Must precede initialization: four clients make 0 to 3 the valid numbers, which the range
        // messages checked below rely on.
        exports->BotLibVariableSet("maxclients", "4");
        ASSERT_EQ(exports->BotLibInitialize(), BOTLIB_OK);
        // Throws away the start-up output, so that a later Printed() holds just what the test
        // itself caused.
        Printed();
    }
    botActionInput_t Read(int client, float thinkTime = 0.1f)
    {
        botActionInput_t in;
        // The junk fill makes a field that the read leaves unwritten show up as 0x5a bytes instead
        // of passing for a zero.
        memset(&in, 0x5a, sizeof(in));
        exports->ea.BotAction_ReadInput(client, thinkTime, &in);
        return in;
    }
};

} // namespace

TEST_F(Actions, TextCommandsGoToTheHostAsTheClientsOwn)
{
    // Sending needs no records, so it works before set-up too.
    exports->ea.BotAction_Say(2, "hello");
    exports->ea.BotAction_SayTeam(2, "team");
    exports->ea.BotAction_Use(1, "medkit");
    exports->ea.BotAction_Drop(1, "flag");
    exports->ea.BotAction_InvUse(0, "a");
    exports->ea.BotAction_InvDrop(0, "b");
    // The %s must arrive untouched, which shows that the command text is not expanded as a format
    // string.
    exports->ea.BotAction_Command(3, "hookon %s");
    // Null texts send nothing and print nothing: nine calls here, seven entries in the list below.
    exports->ea.BotAction_Say(2, nullptr);
    exports->ea.BotAction_Command(2, nullptr);
    EXPECT_EQ(g_commands,
              (std::vector<std::string>{ "2:say hello", "2:say_team team", "1:use medkit", "1:drop flag",
                                         "0:invuse a", "0:invdrop b", "3:hookon %s" }));
    EXPECT_EQ(Printed(), "");
}

TEST_F(Actions, FlagsMoveViewAndWeaponCollectUntilCleared)
{
    SetUpLibrary();
    // Each operation is paired with the whole flag word it should leave on a cleared record, so a
    // stray extra bit fails too. NoOp leaves 0.
    struct Case {
        void (*op)(int);
        int flag;
    } cases[] = {
        { exports->ea.BotAction_Flag0800, 0x800 }, { exports->ea.BotAction_Flag0400, 0x400 },
        { exports->ea.BotAction_Fire, 0x1 },       { exports->ea.BotAction_Flag2000, 0x2000 },
        { exports->ea.BotAction_Flag0002, 0x2 },   { exports->ea.BotAction_Flag0004, 0x4 },
        { exports->ea.BotAction_Jump, 0x8 },       { exports->ea.BotAction_JumpSoon, 0x200 },
        { exports->ea.BotAction_Crouch, 0x10 },    { exports->ea.BotAction_JumpForced, 0x8 },
        { exports->ea.BotAction_Flag0010, 0x10 },  { exports->ea.BotAction_Ascend, 0x20 },
        { exports->ea.BotAction_Flag0040, 0x40 },  { exports->ea.BotAction_Flag0080, 0x80 },
        { exports->ea.BotAction_Flag0100, 0x100 }, { BotAction_Walk, 0x1000 },
        { exports->ea.BotAction_NoOp, 0 },
    };
    for (const Case &c : cases) {
        // Two clears are needed because the first turns a jump into the jumped-last-frame flag and
        // only the second removes that. With one, JumpSoon, which follows Jump in the table, would
        // be ignored.
        exports->ea.BotAction_ClearInput(1, nullptr);
        exports->ea.BotAction_ClearInput(1, nullptr);
        c.op(1);
        EXPECT_EQ(Read(1).actionFlags, c.flag);
    }

    exports->ea.BotAction_ClearInput(1, nullptr);
    exports->ea.BotAction_ClearInput(1, nullptr);
    float dir[3] = { 0, 1, 0 }, angles[3] = { 10, 20, 30 };
    struct Speed {
        float given, stored;
    } speeds[] = { { 500, 400 }, { -1000, -400 }, { 123, 123 } };
    // Speed is held to the range -400 to 400: 500 is stored as 400, -1000 as -400, and 123 stays.
    // Each call replaces the speed before it.
    for (const Speed &s : speeds) {
        exports->ea.BotAction_SetMove(1, dir, s.given);
        EXPECT_FLOAT_EQ(Read(1).speed, s.stored);
    }
    exports->ea.BotAction_SetView(1, angles);
    exports->ea.BotAction_SetWeapon(1, 7);
    botActionInput_t in = Read(1, 0.25f);
    // The think time comes from the argument of the read, not from an earlier action.
    EXPECT_FLOAT_EQ(in.thinkTime, 0.25f);
    EXPECT_FLOAT_EQ(in.moveDir[1], 1);
    EXPECT_FLOAT_EQ(in.viewAngles[2], 30);
    EXPECT_EQ(in.weapon, 7);
    // Clearing keeps the view and the weapon.
    EXPECT_EQ(exports->ea.BotAction_ClearInput(1, nullptr), 0);
    in = Read(1, 0);
    EXPECT_EQ(in.speed, 0);
    EXPECT_EQ(in.moveDir[1], 0);
    EXPECT_FLOAT_EQ(in.viewAngles[2], 30);
    EXPECT_EQ(in.weapon, 7);
    // Other clients' records are apart.
    EXPECT_EQ(Read(2).weapon, 0);
}

TEST_F(Actions, AJumpShowsAsJumpedInTheNextFrameWhereJumpingAgainDoesNothing)
{
    SetUpLibrary();
    exports->ea.BotAction_Jump(0);
    EXPECT_EQ(Read(0).actionFlags, ACTION_JUMP);
    // Clearing acts as the frame boundary here: it swaps the jump flag for the jumped-last-frame
    // one.
    exports->ea.BotAction_ClearInput(0, nullptr);
    EXPECT_EQ(Read(0).actionFlags, ACTION_JUMPEDLASTFRAME);
    exports->ea.BotAction_Jump(0);
    exports->ea.BotAction_JumpSoon(0);
    EXPECT_EQ(Read(0).actionFlags, ACTION_JUMPEDLASTFRAME);
    // The forced jump skips the check that stopped the two calls above, so both flags stand
    // together.
    exports->ea.BotAction_JumpForced(0);
    EXPECT_EQ(Read(0).actionFlags, ACTION_JUMPEDLASTFRAME | ACTION_JUMP);
    exports->ea.BotAction_ClearInput(0, nullptr);
    exports->ea.BotAction_ClearInput(0, nullptr);
    exports->ea.BotAction_Jump(0);
    EXPECT_EQ(Read(0).actionFlags, ACTION_JUMP);
}

TEST_F(Actions, ClearingWithAnInitialRecordCopiesItWhole)
{
    SetUpLibrary();
    botActionInput_t initial;
    // Zeroing the whole struct also settles any padding bytes, which the memcmp at the end would
    // compare.
    memset(&initial, 0, sizeof(initial));
    initial.thinkTime = 1.5f;
    initial.moveDir[0] = -1;
    initial.speed = 999; // not limited: the record is taken as it is
    initial.actionFlags = 0x7fff;
    initial.weapon = -3;
    // Clearing with null would keep this weapon; the initial record must replace the 9 with -3.
    exports->ea.BotAction_SetWeapon(3, 9);
    exports->ea.BotAction_ClearInput(3, &initial);
    botActionInput_t in;
    // The read stores its own think time, so it has to be given the record's 1.5 for the bytes to
    // match.
    exports->ea.BotAction_ReadInput(3, 1.5f, &in);
    EXPECT_EQ(memcmp(&in, &initial, sizeof(in)), 0);
}

TEST_F(Actions, RecordsNeedSetUpAndAClientInRange)
{
    // Before set-up there are no records: nothing happens, reads give zeros.
    exports->ea.BotAction_Jump(0);
    // The null direction is harmless only because the call gives up before reading it when there
    // are no records.
    exports->ea.BotAction_SetMove(0, nullptr, 1);
    EXPECT_EQ(exports->ea.BotAction_ClearInput(0, nullptr), 0);
    botActionInput_t in = Read(0);
    botActionInput_t zero;
    memset(&zero, 0, sizeof(zero));
    // Even the 0.1 think time passed by Read is absent: without records the whole struct is
    // zeroed.
    EXPECT_EQ(memcmp(&in, &zero, sizeof(in)), 0);
    EXPECT_EQ(Printed(), "");

    SetUpLibrary();
    // With four clients, 4 is the first number past the end.
    exports->ea.BotAction_Fire(4);
    EXPECT_EQ(Printed(), "3:BotAction_Fire: invalid client number 4, [0, 3]\n");
    exports->ea.BotAction_ReadInput(-1, 0, &in);
    EXPECT_EQ(Printed(), "3:BotAction_ReadInput: invalid client number -1, [0, 3]\n");
    EXPECT_EQ(memcmp(&in, &zero, sizeof(in)), 0);
    // Shutdown drops the records.
    exports->BotLibShutdown();
    Printed();
    exports->ea.BotAction_Fire(0);
    EXPECT_EQ(Read(0).actionFlags, 0);
}
