// The game module's system calls: bad numbers, float results against libm,
// the entity text, the game-data check and the bot-library calls.
#include <math.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/call_rows.h"
#include "fixtures/sv_fixture.h"

using svfix::Bits;
using svfix::FloatOf;
using svfix::Server;

TEST_F(Server, BadSystemCallNumbersAreDropErrors)
{
    const int bad[] = { 583, -1, 47, 99, 112, 199, 212, 302, 324, 399, 428, 499, 574, 578, 100000 };
    for (int n : bad) {
        // The map is started anew for each number because the drop error ends the running server,
        // as sv_running shows.
        StartMap();
        EXPECT_FALSE(Trap(nullptr, n)) << n;
        EXPECT_EQ(error, std::string("Bad game system trap: ") + std::to_string(n));
        EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
    }
}

TEST(GameCallRows, AreSortedAndEachIsFoundWithItsRoutine)
{
    int count = 0;
    const moduleCall_t *rows = SV_GameCallRows(&count);
    callrows::ExpectSortedAndFound(rows, count);
    for (int i = 0; i < count; i++)
        EXPECT_NE(rows[i].routine, nullptr) << rows[i].number;
    // The frequent calls are not rows.
    EXPECT_EQ(Mod_FindCall(rows, count, GT_TRACE_BOX), nullptr);
}

TEST_F(Server, FloatCallsMatchTheMathLibraryBitForBit)
{
    StartMap();
    // Floats cross the call as their bit patterns in ints, and the answers are compared as bits
    // too. A float comparison would accept 0.0 for -0.0, and the sign of a zero also decides the
    // result of atan2.
    const float values[] = { 0.0f, 0.5f, -1.25f, 3.14159f, 100.75f, -0.0f, 1e-7f, 12345.678f };
    for (float x : values) {
        int r;
        ASSERT_TRUE(Trap(&r, GT_SIN, Bits(x)));
        EXPECT_EQ(r, Bits(sinf(x))) << x;
        ASSERT_TRUE(Trap(&r, GT_COS, Bits(x)));
        EXPECT_EQ(r, Bits(cosf(x))) << x;
        // The absolute value keeps negative input away from the square root, which would answer
        // with a NaN that has no single bit pattern.
        ASSERT_TRUE(Trap(&r, GT_SQRT, Bits(fabsf(x))));
        EXPECT_EQ(r, Bits(sqrtf(fabsf(x)))) << x;
        ASSERT_TRUE(Trap(&r, GT_FLOOR, Bits(x)));
        EXPECT_EQ(r, Bits(floorf(x))) << x;
        ASSERT_TRUE(Trap(&r, GT_CEIL, Bits(x)));
        EXPECT_EQ(r, Bits(ceilf(x))) << x;
        for (float y : values) {
            ASSERT_TRUE(Trap(&r, GT_ATAN2, Bits(x), Bits(y)));
            EXPECT_EQ(r, Bits(atan2f(x, y))) << x << " " << y;
        }
    }
}

TEST_F(Server, MemoryCallsAndThePaddedCopy)
{
    StartMap();
    char dest[8];
    memset(dest, 'z', sizeof(dest));
    int r;
    // Six bytes are written, three letters and three zeros as padding, which leaves the two z at
    // the end untouched. Addresses travel as ints, so the test has to run where a pointer fits
    // into an int.
    ASSERT_TRUE(Trap(&r, GT_STRNCPY, (int)(intptr_t)dest, (int)(intptr_t) "abc", 6));
    // The module's own address comes back.
    EXPECT_EQ(r, (int)(intptr_t)dest);
    EXPECT_EQ(memcmp(dest, "abc\0\0\0zz", 8), 0);
    ASSERT_TRUE(Trap(&r, GT_MEMSET, (int)(intptr_t)dest, 'q', 3));
    EXPECT_EQ(memcmp(dest, "qqq", 3), 0);
    // Unlike the padded copy, the memory calls answer nothing.
    EXPECT_EQ(r, 0);
    ASSERT_TRUE(Trap(&r, GT_MEMCPY, (int)(intptr_t)(dest + 4), (int)(intptr_t) "wxyz", 4));
    EXPECT_EQ(memcmp(dest + 4, "wxyz", 4), 0);
    EXPECT_EQ(r, 0);
    // An absent text copies nothing at all.
    ASSERT_TRUE(Trap(&r, GT_STRNCPY, (int)(intptr_t)dest, 0, 3));
    EXPECT_EQ(memcmp(dest, "qqq", 3), 0);
    float v[3] = { 1.4f, -2.6f, 2.5f };
    ASSERT_TRUE(Trap(&r, GT_ROUND_VECTOR, (int)(intptr_t)v));
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -3.0f);
}

TEST_F(Server, GameFileCallsServeOnlyTheGameModulesHandles)
{
    StartMap();
    auto addr = [](const void *p) { return (int)(intptr_t)p; };
    static const char data[] = "kept";
    fsHandle_t mine = 0, theirs = 0;
    int r;
    ASSERT_TRUE(Trap(&r, GT_FS_FOPEN_FILE, addr("owned.txt"), addr(&mine), FSMODE_WRITE)) << error;
    ASSERT_GT(mine, 0);
    ASSERT_TRUE(Trap(&r, GT_FS_WRITE, addr(data), 4, mine)) << error;
    EXPECT_EQ(r, 4);
    ASSERT_TRUE(Trap(&r, GT_FS_CLOSE_HANDLE, mine)) << error;

    // A handle the client game opened is refused, whichever file call.
    FSH_FOpenFileOwned("theirs.txt", &theirs, FSMODE_WRITE, 2);
    ASSERT_GT(theirs, 0);
    for (int trap : { GT_FS_WRITE, GT_FS_READ }) {
        // A refused call ends the server, so each trap needs a new map; the file opened for the
        // client game stays open across it. The error is cleared because both calls give the same
        // message, and the first could pass for the second.
        StartMap();
        error.clear();
        EXPECT_FALSE(Trap(&r, trap, addr(data), 4, theirs)) << trap;
        EXPECT_EQ(error, "FS_CheckHandleOwner: handle " + std::to_string(theirs) + " is not the caller's");
    }
    EXPECT_FALSE(Trap(&r, GT_FS_CLOSE_HANDLE, theirs));
    FS_CloseHandle(theirs);
}

TEST_F(Server, EntityTextIsWalkedTokenByToken)
{
    StartMap();
    sv.entityTextCursor = CM_MapEntityText();
    const char *text = CM_MapEntityText();
    int tokens = 0;
    for (const char *p = text; p;) {
        const char *t = Com_Parse(&p);
        // An empty token alone is not the end and is counted; the text is over when the token is
        // empty and the pointer has become null as well.
        if (!t[0] && !p)
            break;
        tokens++;
    }
    char buffer[64];
    int r = 0, seen = 0;
    for (;;) {
        ASSERT_TRUE(Trap(&r, GT_GET_ENTITY_TOKEN, (int)(intptr_t)buffer, (int)sizeof(buffer)));
        if (!r)
            break;
        if (seen == 0) {
            EXPECT_STREQ(buffer, "{");
        }
        seen++;
        ASSERT_LT(seen, 1000);
    }
    EXPECT_EQ(seen, tokens);
    EXPECT_STREQ(buffer, "");
    ASSERT_TRUE(Trap(&r, GT_GET_ENTITY_TOKEN, (int)(intptr_t)buffer, (int)sizeof(buffer)));
    EXPECT_EQ(r, 0);
}

TEST_F(Server, GameDataAnnouncementIsChecked)
{
    Boot();
    Cvar_Assign("tg_entitySize", "600");
    EXPECT_FALSE(Exec("map t1"));
    EXPECT_NE(error.find("SV_SetGameDataPointers: entity size 600"), std::string::npos) << error;

    static gameEntity_t ents[4];
    static playerState_t ps[4];
    Cvar_Assign("tg_entitySize", "0");
    StartMap();
    // Each row breaks one limit by a single step and keeps the other values right: 1025 entities,
    // -1 entities, an entity of 683 bytes where 684 are needed, and a player state of 1463 instead
    // of 1464.
    const struct {
        int count, size, psSize;
    } bad[] = { { 1025, 684, 1464 }, { -1, 684, 1464 }, { 4, 683, 1464 }, { 4, 684, 1463 } };
    for (const auto &b : bad) {
        StartMap();
        EXPECT_FALSE(Trap(nullptr, GT_SET_GAME_DATA_POINTERS, (int)(intptr_t)ents, b.count, b.size,
                          (int)(intptr_t)ps, b.psSize));
        EXPECT_NE(error.find("SV_SetGameDataPointers"), std::string::npos);
    }
    // The module's stride is honoured.
    StartMap();
    // The test module's entities and clients are 20 and 12 bytes larger than the engine's types.
    // Lookups therefore have to step by the announced size: entity 3 lies 3 * 704 = 2112 bytes
    // after entity 0, and client 2 lies 2 * 1476 = 2952 bytes after client 0.
    EXPECT_EQ(sv.gameEntitySize, (int)sizeof(gameEntity_t) + 20);
    EXPECT_EQ((uint8_t *)SV_GameEntityByNum(3) - (uint8_t *)SV_GameEntityByNum(0), 3 * (684 + 20));
    EXPECT_EQ((uint8_t *)SV_GameClientByNum(2) - (uint8_t *)SV_GameClientByNum(0), 2 * (1464 + 12));
}

TEST_F(Server, EntityLookupsBeforeTheGameDataAreDropErrors)
{
    Boot();
    // The lookup is called directly and not through Trap, so the test sets the jump target itself.
    // setjmp returns 0 at first; the drop error jumps back here with another value, which skips
    // the block with FAIL.
    if (setjmp(com_abortPoint) == 0) {
        SV_GameEntityByNum(0);
        FAIL() << "no error";
    }
    EXPECT_NE(std::string(com_errorText).find("before the game data"), std::string::npos);
}

TEST_F(Server, BotCallsWithoutABotLibrary)
{
    StartMap();
    botlib_export = nullptr; // as when the library refuses the interface version
    int r = 99;
    ASSERT_TRUE(Trap(&r, GT_BOTLIB_SETUP));
    EXPECT_EQ(r, 0);
    ASSERT_TRUE(Trap(&r, GT_BOTLIB_SHUTDOWN));
    EXPECT_EQ(r, -1);
    ASSERT_TRUE(Trap(&r, GT_QUERY_CLIENT_GAME, 1, 2, 3));
    EXPECT_EQ(r, 0);
    ASSERT_TRUE(Trap(&r, GT_AAS_WORLD_TIME));
    EXPECT_EQ(r, 0);
}

namespace {

int g_slot;
int g_words[13];

// One instance per slot, because a plain function pointer does not tell a routine which slot it
// was called through. The answer 1000 + N names the slot again, so both the way in and the way
// back can be checked.
template <int N>
int RecordSlot(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10,
               int a11, int a12)
{
    int w[13] = { a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12 };
    memcpy(g_words, w, sizeof(w));
    g_slot = N;
    return 1000 + N;
}

// On many platforms a float result comes back in another register than an int, so such slots need
// a routine that really returns one. N + 0.5 has an exact float form and can be compared by its
// bits.
template <int N>
float RecordFloatSlot(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10,
                      int a11, int a12)
{
    RecordSlot<N>(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12);
    return N + 0.5f;
}

typedef void (*anySlot_t)(void);
anySlot_t g_table[BOTLIB_EXPORT_SLOTS];

// Each slot's routine answers as the row that reaches it says.
template <int N> void Fill(const bool *floatSlot)
{
    g_table[N] = floatSlot[N] ? (anySlot_t)RecordFloatSlot<N> : (anySlot_t)RecordSlot<N>;
    // The recursion has to end at compile time; with a plain if, Fill would also be instantiated
    // for numbers past the end of the table.
    if constexpr (N + 1 < BOTLIB_EXPORT_SLOTS)
        Fill<N + 1>(floatSlot);
}

} // namespace

TEST_F(Server, BotCallsReachTheirExportSlotsWithTheirArguments)
{
    StartMap();
    bool floatSlot[BOTLIB_EXPORT_SLOTS] = {};
    // The first pass learns which slots answer with a float, since the table is filled before a
    // call is made. A number may have no row, and a negative slot means that the call has no place
    // in the table.
    for (int trap = GT_BOTLIB_SETUP; trap <= GT_LAST_TRAP; trap++) {
        const moduleCall_t *row = SV_BotCallRow(trap);
        if (row && row->slot >= 0)
            floatSlot[row->slot] = row->result == 'f';
    }
    Fill<0>(floatSlot);
    botlib_export = (botLibExports_t *)g_table;
    int reached = 0;
    for (int trap = GT_AAS_ENTITY_INFO; trap <= GT_LAST_TRAP; trap++) {
        const moduleCall_t *row = SV_BotCallRow(trap);
        int slot = row ? row->slot : -1;
        if (slot < 0)
            continue;
        // Cleared so that a call that never reaches the library cannot pass on the record of the
        // one before.
        g_slot = -1;
        memset(g_words, 0, sizeof(g_words));
        int r = 0;
        ASSERT_TRUE(Trap(&r, trap, 11, 12, 13, 14, 15, 16, 17)) << trap << " " << error;
        ASSERT_EQ(g_slot, slot) << trap;
        // The arguments arrive in order: a prefix of 11.. then nothing.
        int n = 0;
        // A call that takes three arguments leaves 11, 12, 13 and then ten zeros. The words after
        // its own must be zero, so an argument out of order or a stray one fails.
        while (n < 7 && g_words[n] == 11 + n)
            n++;
        for (int i = n; i < 13; i++)
            EXPECT_EQ(g_words[i], 0) << trap;
        if (GameTrap_ReturnsFloat(trap)) {
            EXPECT_EQ(r, Bits(slot + 0.5f)) << trap;
        } else {
            // 0 is accepted for the calls whose slot's answer is not handed on to the module.
            EXPECT_TRUE(r == 1000 + slot || r == 0) << trap;
        }
        reached++;
    }
    // Every slot but nine of the library's own (123-127, 132-135).
    EXPECT_EQ(reached, BOTLIB_EXPORT_SLOTS - 9);
    // The library's variable calls and shutdown go to their named slots.
    int r;
    ASSERT_TRUE(Trap(&r, GT_BOTLIB_SHUTDOWN));
    EXPECT_EQ(g_slot, 124);
    ASSERT_TRUE(Trap(&r, GT_BOTLIB_SETUP));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g_slot, 124); // set-up never reaches the library
    // Taken out again, so that the recording table is not left in place for the tests that follow.
    botlib_export = nullptr;
}

// A module's command text with a line too long to run: nothing of that
// line runs, appended or inserted, and the lines after it do.
TEST_F(Server, NothingPastALongLinesLimitInAModulesTextRuns)
{
    StartMap();
    // Cut at the limit, the end would run as "echo INJECTED_TAIL".
    std::string line = "set longval \"" + std::string(1010, 'A') + "Xecho INJECTED_TAIL\"";
    // The text before the letters is 13 characters long, so with 1010 letters the X sits at index
    // 1023. A cut after 1023 characters that also swallowed the X would leave the echo at the
    // start of a new command.
    ASSERT_EQ(line.find("Xecho"), 1023u);
    for (int when : { EXECWHEN_APPEND, EXECWHEN_INSERT }) {
        SCOPED_TRACE(when);
        std::string text = line + "\nset afterModule " + std::to_string(when) + "\n";
        PrintCapture::Start();
        bool called = Trap(nullptr, GT_CBUF_EXECUTE_TEXT, when, (int)(intptr_t)text.c_str());
        Cbuf_ExecuteBuffer();
        std::string out = PrintCapture::Stop();
        ASSERT_TRUE(called) << error;
        EXPECT_EQ(out.find("INJECTED_TAIL"), std::string::npos) << out;
        EXPECT_NE(out.find("Cbuf_ExecuteBuffer: a line longer than 1023 characters is dropped: "), std::string::npos)
            << out;
        EXPECT_EQ(Cvar_Find("longval"), nullptr);
        EXPECT_EQ(Cvar_IntValue("afterModule"), when);
    }
}

TEST_F(Server, NullPointersNeverCrashTheEngine)
{
    // Every pointer argument 0 (and sizes that would make them used): each
    // call either does nothing or is refused with the system's own error.
    static char scratch[64];
    // The memory copy comes three times: with both addresses null, with only the target null and
    // with only the source null.
    struct {
        int trap, a1, a2, a3, a4;
    } calls[] = {
        { GT_PRINT, 0, 0, 0, 0 },
        { GT_CVAR_REGISTER_MIRROR, 0, 0, 0, 0 },
        { GT_CVAR_UPDATE, 0, 0, 0, 0 },
        { GT_CVAR_ASSIGN, 0, 0, 0, 0 },
        { GT_CVAR_INTEGER_VALUE, 0, 0, 0, 0 },
        { GT_CVAR_STRING_VALUE, 0, 0, 16, 0 },
        { GT_CMD_ARG_COPY, 0, 0, 16, 0 },
        { GT_FS_FOPEN_FILE, 0, 0, 0, 0 },
        { GT_FS_RENAME, 0, 0, 0, 0 },
        { GT_CBUF_EXECUTE_TEXT, 0, 0, 0, 0 },
        { GT_KICK_CLIENT, 1, 0, 0, 0 },
        { GT_QUEUE_SERVER_COMMAND, 1, 0, 0, 0 },
        { GT_SET_CONFIGSTRING, 3, 0, 0, 0 },
        { GT_GET_CONFIGSTRING, 3, 0, 16, 0 },
        { GT_GET_USERINFO, 1, 0, 16, 0 },
        { GT_SET_USERINFO, 1, 0, 0, 0 },
        { GT_GET_SERVERINFO, 0, 16, 0, 0 },
        { GT_SET_BRUSH_MODEL, 0, 0, 0, 0 },
        { GT_TRACE_BOX, 0, 0, 0, 0 },
        { GT_CONTENTS_AT_POINT, 0, 0, 0, 0 },
        { GT_POINTS_VISIBLE, 0, 0, 0, 0 },
        { GT_LINK_ENTITY, 0, 0, 0, 0 },
        { GT_AREA_ENTITIES_IN_BOX, 0, 0, 0, 8 },
        { GT_BOX_TOUCHES_ENTITY, 0, 0, 0, 0 },
        { GT_GET_USERCMD, 1, 0, 0, 0 },
        { GT_GET_ENTITY_TOKEN, 0, 16, 0, 0 },
        { GT_FS_PACK_FILE_LIST, 0, 0, 0, 16 },
        { GT_DEBUG_POLYGON_CREATE, 1, 4, 0, 0 },
        { GT_WALL_CLOCK, 0, 0, 0, 0 },
        { GT_ROUND_VECTOR, 0, 0, 0, 0 },
        { GT_MEMSET, 0, 1, 16, 0 },
        { GT_MEMCPY, 0, 0, 16, 0 },
        { GT_MEMCPY, 0, (int)(intptr_t)scratch, 16, 0 },
        { GT_MEMCPY, (int)(intptr_t)scratch, 0, 16, 0 },
        { GT_STRNCPY, 0, 0, 16, 0 },
        { GT_MATRIX_MULTIPLY, 0, 0, 0, 0 },
        { GT_ANGLES_TO_VECTORS, 0, 0, 0, 0 },
        { GT_MAKE_PERPENDICULAR_VECTOR, 0, 0, 0, 0 },
        { GT_BOT_NEXT_SERVER_COMMAND, 1, 0, 16, 0 },
        { GT_BOT_APPLY_USERCMD, 1, 0, 0, 0 },
    };
    StartMap();
    // Output still buffered would be copied into every child and printed again when the child
    // flushes.
    fflush(nullptr);
    for (const auto &c : calls) {
        // Each call in a child of the running server: a refusal may end the
        // server (drop) or the process (fatal), a signal is a crash.
        pid_t pid = fork();
        // The child leaves by _exit, which skips the exit handlers and the stdio flush. It
        // therefore flushes first, and it never returns into the test runner.
        if (pid == 0) {
            Trap(nullptr, c.trap, c.a1, c.a2, c.a3, c.a4);
            fflush(nullptr);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_FALSE(WIFSIGNALED(status))
            << "system call " << c.trap << " crashed with signal " << WTERMSIG(status);
    }
}

TEST_F(Server, NullVariableNamesAreTheModulesDropError)
{
    StartMap();
    static moduleCvar_t mirror;
    for (int trap : { (int)GT_CVAR_REGISTER_MIRROR, (int)GT_CVAR_ASSIGN }) {
        usleep(120 * 1000); // never a run of rapid errors
        // The name is the first argument of the assign call but the second of the register call,
        // which gets a real mirror so that the name is the only thing missing.
        int a1 = trap == GT_CVAR_REGISTER_MIRROR ? (int)(intptr_t)&mirror : 0;
        EXPECT_FALSE(Trap(nullptr, trap, a1, 0, 0, 0)) << trap;
        EXPECT_NE(error.find("NULL variable name"), std::string::npos) << error;
    }
}
