// System calls made from a bytecode module: the engine's lookups into the
// module's arrays and the buffers it hands to the bot library stay inside
// the module's image. A small relay program makes any system call with the
// arguments it is called with.
#include "fixtures/sv_fixture.h"
#include "fixtures/vm_harness.h"

using svfix::Server;

namespace {

// Command c with a0..a7 makes system call c with those arguments.
const char *const relaySource = "ENTER 64\n"
                                "LOCAL 76\nLOAD4\nARG 8\n"
                                "LOCAL 80\nLOAD4\nARG 12\n"
                                "LOCAL 84\nLOAD4\nARG 16\n"
                                "LOCAL 88\nLOAD4\nARG 20\n"
                                "LOCAL 92\nLOAD4\nARG 24\n"
                                "LOCAL 96\nLOAD4\nARG 28\n"
                                "LOCAL 100\nLOAD4\nARG 32\n"
                                "LOCAL 104\nLOAD4\nARG 36\n"
                                "CONST -1\nLOCAL 72\nLOAD4\nSUB\n"
                                "CALL\n"
                                "LEAVE 64\n";

struct BytecodeServer : Server {
    vm_t *relay = nullptr;
    int imageSize = 0;

    void LoadRelay()
    {
        relay = VmHarness::Load("relay", relaySource, VM_LOAD_INTERPRETED, SV_GameTrapDispatch);
        ASSERT_NE(relay, nullptr);
        imageSize = relay->dataMask + 1;
        // Frames well below the records the tests place at the image's end.
        relay->programStack = 0x8000;
    }

    // The system call as the bytecode module makes it; false when it
    // raised an error (its text in error).
    bool Call(int *result, int trap, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0)
    {
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return false;
        }
        relay->programStack = 0x8000;
        int r = VM_Call(relay, trap, a1, a2, a3, a4, a5);
        if (result)
            *result = r;
        return true;
    }

    // A lookup of the engine; false when it raised an error.
    template <typename F> bool Lookup(F f)
    {
        if (setjmp(com_abortPoint)) {
            error = com_errorText;
            return false;
        }
        f();
        return true;
    }
};

int g_words[13];
int g_calls;

int RecordWords(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10,
                int a11, int a12)
{
    int w[13] = { a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12 };
    memcpy(g_words, w, sizeof(w));
    g_calls++;
    return 1;
}

typedef void (*anySlot_t)(void);
anySlot_t g_table[BOTLIB_EXPORT_SLOTS];

int TrapForSlot(int slot)
{
    for (int trap = 303; trap <= GT_LAST_TRAP; trap++) {
        const moduleCall_t *row = SV_BotCallRow(trap);
        if (row && row->slot == slot)
            return trap;
    }
    return -1;
}

} // namespace

TEST_F(BytecodeServer, EntityAndPlayerStateLookupsStayInsideTheImage)
{
    const int entSize = (int)sizeof(gameEntity_t), psSize = (int)sizeof(playerState_t);
    // Two entities at the very end of the image; four player states (one
    // per slot) just below them. A failed lookup is a drop error, which
    // shuts the server down: each one gets a fresh announcement.
    int ents = 0, ps = 0;
    auto announce = [&] {
        StartMap();
        LoadRelay();
        ents = imageSize - 2 * entSize;
        ps = ents - 4 * psSize - 16;
        ASSERT_TRUE(Call(nullptr, GT_SET_GAME_DATA_POINTERS, ents, 2, entSize, ps, psSize)) << error;
    };

    announce();
    gameEntity_t *last = nullptr;
    playerState_t *player = nullptr;
    ASSERT_TRUE(Lookup([&] { last = SV_GameEntityByNum(1); })) << error;
    EXPECT_EQ((uint8_t *)last, relay->dataBase + ents + entSize);
    ASSERT_TRUE(Lookup([&] { player = SV_GameClientByNum(3); })) << error;
    EXPECT_EQ((uint8_t *)player, relay->dataBase + ps + 3 * psSize);

    // Past the image: a drop error, not an address outside the module.
    announce();
    EXPECT_FALSE(Lookup([&] { SV_GameEntityByNum(2); }));
    EXPECT_EQ(error, "SV_GameEntityByNum: bad entity 2");
    announce();
    EXPECT_FALSE(Lookup([&] { SV_GameEntityByNum(ENTITYNUM_WORLD); }));
    announce();
    EXPECT_FALSE(Lookup([&] { SV_GameClientByNum(5); }));
    EXPECT_EQ(error, "SV_GameClientByNum: bad client 5");

    // Arrays that do not fit the image are refused at the announcement.
    announce();
    EXPECT_FALSE(Call(nullptr, GT_SET_GAME_DATA_POINTERS, ents, 3, entSize, ps, psSize));
    EXPECT_NE(error.find("VM_DataRange"), std::string::npos) << error;
}

TEST_F(BytecodeServer, BotLibraryBuffersAndTextsAreCheckedAgainstTheImage)
{
    StartMap();
    LoadRelay();
    for (anySlot_t &slot : g_table)
        slot = (anySlot_t)RecordWords;
    botLibExports_t *saved = botlib_export;
    botlib_export = (botLibExports_t *)g_table;

    const int characteristicString = TrapForSlot(55); // (character, index, buffer, size)
    const int sourcePosition = TrapForSlot(131);      // (handle, 260-byte name, line)
    const int say = TrapForSlot(21);                  // (client, text)
    ASSERT_GT(characteristicString, 0);
    ASSERT_GT(sourcePosition, 0);
    ASSERT_GT(say, 0);

    // A buffer inside the image reaches the library as the engine's address.
    g_calls = 0;
    ASSERT_TRUE(Call(nullptr, characteristicString, 1, 2, 0x100, 64)) << error;
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_words[2], (int)(intptr_t)(relay->dataBase + 0x100));
    EXPECT_EQ(g_words[3], 64);
    // So does a whole token record.
    g_calls = 0;
    ASSERT_TRUE(Call(nullptr, TrapForSlot(130), 1, 0x1000)) << error;
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_words[1], (int)(intptr_t)(relay->dataBase + 0x1000));

    struct {
        const char *what;
        int trap, a1, a2, a3, a4, a5;
    } refused[] = {
        { "buffer running past the end", characteristicString, 1, 2, imageSize - 8, 64, 0 },
        { "buffer outside the image", characteristicString, 1, 2, imageSize + 0x100, 4, 0 },
        { "name buffer running past the end", sourcePosition, 1, imageSize - 100, 0x200, 0, 0 },
        { "text without a terminator", say, 0, imageSize - 4, 0, 0, 0 },
        // Fixed-size records are checked whole, not only where they start.
        { "entity info running past the end", TrapForSlot(0), 1, imageSize - 8, 0, 0, 0 },
        { "vector running past the end", TrapForSlot(4), imageSize - 8, 0, 0, 0, 0 },
        { "action input running past the end", TrapForSlot(47), 0, 0, imageSize - 16, 0, 0 },
        { "goal running past the end", TrapForSlot(79), 0, imageSize - 16, 0, 0, 0 },
        { "inventory running past the end", TrapForSlot(116), 0, imageSize - 512, 0, 0, 0 },
        { "token running past the end", TrapForSlot(130), 1, imageSize - 100, 0, 0, 0 },
        { "counted areas running past the end", TrapForSlot(5), 0x100, 0x200, imageSize - 40, 0, 20 },
        { "map entity key without a terminator", TrapForSlot(9), 1, imageSize - 4, 0x100, 0, 0 },
    };
    for (const auto &c : refused) {
        // Each refusal is a drop error that ends the server: start afresh.
        StartMap();
        LoadRelay();
        botlib_export = (botLibExports_t *)g_table;
        memset(relay->dataBase + imageSize - 4, 'x', 4);
        g_calls = 0;
        ASSERT_GT(c.trap, 0) << c.what;
        EXPECT_FALSE(Call(nullptr, c.trap, c.a1, c.a2, c.a3, c.a4, c.a5)) << c.what;
        EXPECT_NE(error.find("leave"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(g_calls, 0) << c.what;
    }
    botlib_export = saved;
}

namespace {

int g_answer;
int g_wrongSlotCalls;

int AnswerWords(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10,
                int a11, int a12)
{
    RecordWords(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12);
    return g_answer;
}

int WrongSlot(int, int, int, int, int, int, int, int, int, int, int, int, int)
{
    g_wrongSlotCalls++;
    return -7;
}

} // namespace

TEST_F(BytecodeServer, TheLibrarysOwnCallsReachTheirOperationsWithTranslatedArguments)
{
    StartMap();
    LoadRelay();
    botLibExports_t *saved = botlib_export;
    memcpy(relay->dataBase + 0x100, "bot_name", 9);
    memcpy(relay->dataBase + 0x200, "bot_value", 10);
    auto at = [&](int offset) { return (int)(intptr_t)(relay->dataBase + offset); };

    // Pointer arguments arrive as the engine's addresses inside the image,
    // a buffer of size 0 or below as none; the operation's answer comes back.
    const int none = -1;
    const struct {
        const char *what;
        int trap, slot;
        int args[4];
        int wordCount;
        int words[4];
        int withoutLibrary;
    } calls[] = {
        { "set-up", GT_BOTLIB_SETUP, none, {}, 0, {}, 0 },
        { "shutdown", GT_BOTLIB_SHUTDOWN, BOTLIB_SLOT_OF(BotLibShutdown), {}, 0, {}, -1 },
        { "variable set",
          GT_BOTLIB_VAR_SET,
          BOTLIB_SLOT_OF(BotLibVariableSet),
          { 0x100, 0x200 },
          2,
          { at(0x100), at(0x200) },
          0 },
        { "variable get",
          GT_BOTLIB_VAR_GET,
          BOTLIB_SLOT_OF(BotLibVariableGet),
          { 0x100, 0x300, 64 },
          3,
          { at(0x100), at(0x300), 64 },
          0 },
        { "variable get without room",
          GT_BOTLIB_VAR_GET,
          BOTLIB_SLOT_OF(BotLibVariableGet),
          { 0x100, 0x300, 0 },
          3,
          { at(0x100), 0, 0 },
          0 },
        { "define", GT_BOTLIB_DEFINE, BOTLIB_SLOT_OF(Precomp_DefineGlobal), { 0x200 }, 1, { at(0x200) }, 0 },
        { "frame",
          GT_BOTLIB_START_FRAME,
          BOTLIB_SLOT_OF(BotStartFrame),
          { svfix::Bits(12.5f) },
          1,
          { svfix::Bits(12.5f) },
          0 },
        { "load map", GT_BOTLIB_LOAD_MAP, BOTLIB_SLOT_OF(BotLoadMap), { 0x100 }, 1, { at(0x100) }, 0 },
        { "update entity",
          GT_BOTLIB_UPDATE_ENTITY,
          BOTLIB_SLOT_OF(BotUpdateEntity),
          { 7, 0x400 },
          2,
          { 7, at(0x400) },
          0 },
        { "test",
          GT_BOTLIB_TEST,
          BOTLIB_SLOT_OF(BotLibTest),
          { 3, 0x100, 0x500, 0x510 },
          4,
          { 3, at(0x100), at(0x500), at(0x510) },
          0 },
        { "test without vectors",
          GT_BOTLIB_TEST,
          BOTLIB_SLOT_OF(BotLibTest),
          { 3, 0x100, 0, 0 },
          4,
          { 3, at(0x100), 0, 0 },
          0 },
    };
    for (const auto &c : calls) {
        for (anySlot_t &slot : g_table)
            slot = (anySlot_t)WrongSlot;
        if (c.slot != none)
            g_table[c.slot] = (anySlot_t)AnswerWords;
        botlib_export = (botLibExports_t *)g_table;
        g_answer = 4000 + c.trap;
        g_calls = g_wrongSlotCalls = 0;
        memset(g_words, 0x55, sizeof(g_words));
        int r = 0;
        ASSERT_TRUE(Call(&r, c.trap, c.args[0], c.args[1], c.args[2], c.args[3])) << c.what << ": " << error;
        EXPECT_EQ(g_wrongSlotCalls, 0) << c.what;
        EXPECT_EQ(g_calls, c.slot == none ? 0 : 1) << c.what;
        EXPECT_EQ(r, c.slot == none ? 0 : g_answer) << c.what;
        for (int i = 0; i < c.wordCount; i++)
            EXPECT_EQ(g_words[i], c.words[i]) << c.what << ", argument " << i;

        // Without a library nothing is called.
        botlib_export = nullptr;
        g_calls = 0;
        ASSERT_TRUE(Call(&r, c.trap, c.args[0], c.args[1], c.args[2], c.args[3])) << c.what << ": " << error;
        EXPECT_EQ(r, c.withoutLibrary) << c.what;
        EXPECT_EQ(g_calls, 0) << c.what;
    }

    // A text, buffer or record that leaves the image is refused before
    // the library sees it.
    const struct {
        const char *what;
        int trap, a1, a2, a3, a4;
    } refused[] = {
        { "name without a terminator", GT_BOTLIB_VAR_SET, imageSize - 4, 0x200, 0, 0 },
        { "value buffer running past the end", GT_BOTLIB_VAR_GET, 0x100, imageSize - 8, 64, 0 },
        { "define without a terminator", GT_BOTLIB_DEFINE, imageSize - 4, 0, 0, 0 },
        { "map name without a terminator", GT_BOTLIB_LOAD_MAP, imageSize - 4, 0, 0, 0 },
        { "update record running past the end", GT_BOTLIB_UPDATE_ENTITY, 1, imageSize - 16, 0, 0 },
        { "vector running past the end", GT_BOTLIB_TEST, 0, 0x100, imageSize - 8, 0 },
    };
    for (const auto &c : refused) {
        StartMap();
        LoadRelay();
        for (anySlot_t &slot : g_table)
            slot = (anySlot_t)RecordWords;
        botlib_export = (botLibExports_t *)g_table;
        memcpy(relay->dataBase + 0x100, "bot_name", 9);
        memset(relay->dataBase + imageSize - 4, 'x', 4);
        g_calls = 0;
        EXPECT_FALSE(Call(nullptr, c.trap, c.a1, c.a2, c.a3, c.a4)) << c.what;
        EXPECT_NE(error.find("leave"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(g_calls, 0) << c.what;
    }
    botlib_export = saved;
}

// A bytecode game module registering and setting variables once scripts
// have filled the table: each new one is refused with a warning, the
// refused mirror holds its default and its updates are no error; a variable
// that exists still registers and follows its changes, and the server
// plays on.
TEST_F(BytecodeServer, VariablesPastTheTableAreRefusedAndTheModuleLivesOn)
{
    StartMap();
    LoadRelay();
    int filled = 0;
    for (; filled < MAX_CVARS; filled++) {
        ASSERT_TRUE(Exec(va("set fill%i %i", filled, filled))) << error;
        if (!Cvar_Find(va("fill%i", filled)))
            break;
    }
    ASSERT_LT(filled, MAX_CVARS);

    uint8_t *image = relay->dataBase;
    const int refused = 0x2000, existing = 0x2200;
    memcpy(image + 0x100, "g_lateMirror", 13);
    memcpy(image + 0x120, "7.5", 4);
    memcpy(image + 0x140, "g_lateAssign", 13);
    memcpy(image + 0x160, "fill0", 6);
    memset(image + refused, 0x55, sizeof(moduleCvar_t));
    PrintCapture::Start();
    bool calls = Call(nullptr, GT_CVAR_REGISTER_MIRROR, refused, 0x100, 0x120, CVF_ARCHIVE) &&
                 Call(nullptr, GT_CVAR_UPDATE, refused) && Call(nullptr, GT_CVAR_ASSIGN, 0x140, 0x120);
    std::string printed = PrintCapture::Stop();
    ASSERT_TRUE(calls) << error;
    EXPECT_EQ(printed, "WARNING: cvar g_lateMirror not created: the table is full\n"
                              "WARNING: cvar g_lateAssign not created: the table is full\n");
    EXPECT_EQ(Cvar_Find("g_lateMirror"), nullptr);
    EXPECT_EQ(Cvar_Find("g_lateAssign"), nullptr);
    moduleCvar_t mirror;
    memcpy(&mirror, image + refused, sizeof(mirror));
    EXPECT_STREQ(mirror.text, "7.5");
    EXPECT_FLOAT_EQ(mirror.floatValue, 7.5f);
    EXPECT_EQ(mirror.intValue, 7);

    ASSERT_TRUE(Call(nullptr, GT_CVAR_REGISTER_MIRROR, existing, 0x160, 0x120, 0)) << error;
    ASSERT_TRUE(Exec("set fill0 changed")) << error;
    ASSERT_TRUE(Call(nullptr, GT_CVAR_UPDATE, existing)) << error;
    memcpy(&mirror, image + existing, sizeof(mirror));
    EXPECT_STREQ(mirror.text, "changed");

    ASSERT_TRUE(Frame(100)) << error;
    EXPECT_EQ(sv.state, SV_STATE_GAME);
}
