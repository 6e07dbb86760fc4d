// Hostile words from a bytecode game module, through every system call of
// the server game: each call answers or refuses with a drop error, and no
// byte outside the module's image changes.
#include <algorithm>

#include "botlib/bl_local.h"
#include "fixtures/module_relay.h"
#include "fixtures/sv_fixture.h"

using svfix::Server;

namespace {

struct RelayServer : Server {
    relay::Relay relay;

    // What the module had the library keep before any set-up (variables,
    // level items) lives in the engine's memory until the library's
    // shutdown, which a library never set up skips: it runs here as if
    // the library were, before the engine's memory goes, so that the next
    // test's library starts empty as in a fresh process.
    void TearDown() override
    {
        if (!base.empty() && botlib_export && !setjmp(com_abortPoint)) {
            PrintCapture::Start();
            botlibglobals.setUp = 1;
            botlib_export->BotLibShutdown();
            PrintCapture::Stop();
        }
        Server::TearDown();
    }

    void Start(vmLoadMode_t mode = VM_LOAD_INTERPRETED)
    {
        StartMap("+set net_noudp 1");
        relay.Load("relay", SV_GameTrapDispatch, mode);
    }

    // Boxes linked around a point of the first room.
    void LinkBoxes(int count)
    {
        for (int i = 0; i < count; i++) {
            gameEntity_t *e = SV_GameEntityByNum(20 + i);
            memset(e, 0, sizeof(*e));
            e->s.number = 20 + i;
            e->r.ownerEntity = ENTITYNUM_NONE;
            VectorSet(e->r.mins, -4, -4, -4);
            VectorSet(e->r.maxs, 4, 4, 4);
            VectorSet(e->r.linkOrigin, 40 + i * 10, 40, 40);
            VectorSet(e->s.origin, 40 + i * 10, 40, 40);
            e->r.contents = CONTENTS_SOLID;
            SV_LinkEntityToSectors(e);
        }
    }

    // Puts bytes into the image every call starts from.
    void Put(int offset, const void *bytes, int length) { memcpy(&relay.image[offset], bytes, length); }
    int At(int offset)
    {
        int v;
        memcpy(&v, relay.vm->dataBase + offset, 4);
        return v;
    }
};

} // namespace

// A count whose bytes wrap an int passes no check: the list at the image's
// last word is refused, in the interpreter and in compiled code alike, and
// a list with room is filled wherever it lies.
TEST_F(RelayServer, EntityListsWithCountsThatWrapAreRefused)
{
    for (vmLoadMode_t mode : { VM_LOAD_INTERPRETED, VM_LOAD_NATIVE }) {
        SCOPED_TRACE(mode == VM_LOAD_NATIVE ? "compiled" : "interpreted");
        Start(mode);
        LinkBoxes(7);
        const vector3_t mins = { 0, 0, 0 }, maxs = { 256, 256, 128 };
        const int box = relay.ZeroBlock();
        Put(box, mins, sizeof(mins));
        Put(box + 12, maxs, sizeof(maxs));
        const int room = box + 0x100;
        int found = 0;
        for (int list : { room, room + 1 }) {
            ASSERT_EQ(relay.Call(GT_AREA_ENTITIES_IN_BOX, { box, box + 12, list, 16 }, &found), relay::ANSWERED)
                << relay.text;
            ASSERT_EQ(found, 7);
            std::vector<int> numbers;
            for (int i = 0; i < found; i++)
                numbers.push_back(At(list + 4 * i));
            std::sort(numbers.begin(), numbers.end());
            EXPECT_EQ(numbers, (std::vector<int>{ 20, 21, 22, 23, 24, 25, 26 })) << "at " << list;
        }
        EXPECT_EQ(relay.Call(GT_AREA_ENTITIES_IN_BOX, { box, box + 12, relay.size - 4, 0x40000001 }),
                  relay::DROPPED);
        EXPECT_NE(relay.text.find("Bad array length"), std::string::npos) << relay.text;
        EXPECT_TRUE(relay.OutsideUnchanged());
    }
}

// The announced arrays' sizes: records whose bytes wrap are refused, and so
// are arrays the server could not read in place.
TEST_F(RelayServer, GameDataArraysThatWrapOrAreMisalignedAreRefused)
{
    Start();
    const int ents = relay.ZeroBlock(), ps = relay.ZeroBlock() + 0x800;
    const int entSize = (int)sizeof(gameEntity_t), psSize = (int)sizeof(playerState_t);
    const struct {
        const char *what;
        std::vector<int> words;
    } refused[] = {
        { "entity size that wraps", { ents, 4, 0x40000004, ps, psSize } },
        { "player-state size that wraps", { ents, 1, entSize, ps, 0x40000004 } },
        { "misaligned entities", { ents + 2, 1, entSize, ps, psSize } },
        { "misaligned player states", { ents, 1, entSize, ps + 1, psSize } },
        { "entity size off the word", { ents, 1, entSize + 1, ps, psSize } },
    };
    for (const auto &c : refused) {
        EXPECT_EQ(relay.Call(GT_SET_GAME_DATA_POINTERS, c.words), relay::DROPPED) << c.what;
        EXPECT_TRUE(relay.OutsideUnchanged()) << c.what;
    }
}

// Vectors, records and variable mirrors at odd addresses are read and
// written as at aligned ones: the same answers, the same bytes.
TEST_F(RelayServer, OddAddressesGetWhatAlignedOnesGet)
{
    Start();
    const vector3_t start = { 20, 128, 64 }, end = { 240, 128, 64 }, angles = { 30, 45, 10 };
    struct Case {
        const char *what;
        int number;
        std::vector<int> (*words)(int base); // the call's words for the block at base
        int written;                         // bytes the call writes from the base
    };
    const Case cases[] = {
        { "variable mirror", GT_CVAR_REGISTER_MIRROR,
          [](int base) { return std::vector<int>{ base, base + 0x300, base + 0x340, 0 }; },
          (int)sizeof(moduleCvar_t) },
        { "trace", GT_TRACE_BOX,
          [](int base) { return std::vector<int>{ base, base + 0x100, 0, 0, base + 0x110, -1, CONTENTS_SOLID }; },
          (int)sizeof(traceResult_t) },
        { "bounding box", GT_AAS_PRESENCE_TYPE_BOUNDING_BOX,
          [](int base) { return std::vector<int>{ 2, base, base + 12 }; }, 24 },
        { "axes", GT_ANGLES_TO_VECTORS,
          [](int base) { return std::vector<int>{ base + 0x120, base, base + 12, base + 24 }; }, 36 },
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> clean = relay.image;
        std::vector<uint8_t> seen[2];
        int answers[2] = { -7, -7 };
        for (int odd = 0; odd < 2; odd++) {
            const int base = relay.ZeroBlock() + odd * 0x401;
            Put(base + 0x100, start, sizeof(start));
            Put(base + 0x110, end, sizeof(end));
            Put(base + 0x120, angles, sizeof(angles));
            Put(base + 0x300, "sv_fps", 7);
            Put(base + 0x340, "20", 3);
            ASSERT_EQ(relay.Call(c.number, c.words(base), &answers[odd]), relay::ANSWERED)
                << c.what << ": " << relay.text;
            seen[odd].assign(relay.vm->dataBase + base, relay.vm->dataBase + base + c.written);
            relay.image = clean;
        }
        EXPECT_EQ(answers[0], answers[1]) << c.what;
        EXPECT_EQ(seen[0], seen[1]) << c.what;
        EXPECT_NE(seen[0], std::vector<uint8_t>(c.written, 0)) << c.what << " wrote nothing";
    }
}

// Calls whose routine needs the address: 0 is refused, never followed.
TEST_F(RelayServer, PointersTheRoutinesNeedAreRefusedWhenAbsent)
{
    Start();
    for (int number : { GT_AAS_PRESENCE_TYPE_BOUNDING_BOX, GT_AAS_CONTENTS_AT_POINT }) {
        EXPECT_EQ(relay.Call(number, std::vector<int>(13, 0)), relay::DROPPED) << number;
        EXPECT_NE(relay.text.find("NULL"), std::string::npos) << number << ": " << relay.text;
    }
    // With the addresses there they answer as before.
    const int out = relay.ZeroBlock();
    ASSERT_EQ(relay.Call(GT_AAS_PRESENCE_TYPE_BOUNDING_BOX, { 2, out, out + 12 }), relay::ANSWERED) << relay.text;
    float mins[3];
    memcpy(mins, relay.vm->dataBase + out, sizeof(mins));
    EXPECT_EQ(mins[2], -24);
    int contents = -1;
    ASSERT_EQ(relay.Call(GT_AAS_CONTENTS_AT_POINT, { out + 0x40 }, &contents), relay::ANSWERED) << relay.text;
    vector3_t origin = { 0, 0, 0 };
    EXPECT_EQ(contents, CM_ContentsAtPoint(origin, 0));
}

// The module may hand over its text inside the record the text is copied
// to: the record then holds the text as it was.
TEST_F(RelayServer, AMatchedTextMayOverlapItsRecord)
{
    Start();
    const int record = relay.ZeroBlock() + 0x100;
    const char text[] = "hello there, bot";
    for (int shift : { -1, 0, 3 }) {
        std::vector<uint8_t> clean = relay.image;
        Put(record + shift, text, sizeof(text));
        ASSERT_EQ(relay.Call(GT_BOT_MATCH_MESSAGE, { record + shift, record, 1 }), relay::ANSWERED) << relay.text;
        EXPECT_STREQ((const char *)relay.vm->dataBase + record, text) << "text at " << shift;
        relay.image = clean;
    }
}

// Every number with the hostile vectors: an answer or a drop error (the
// fatal errors a bad file mode or exec-when value raise are the calls'
// own), and nothing outside the image changed. KEST_RELAY_ALL=1 runs the
// whole table for each number.
TEST_F(RelayServer, EveryCallStaysInsideTheImage)
{
    Start();
    LinkBoxes(7);
    const auto vectors = relay::Vectors(relay);
    int calls = 0, answered = 0;
    for (int number = -1; number <= GT_LAST_TRAP + 1; number++) {
        for (int v : relay::Sample(number, (int)vectors.size())) {
            if (!relay.vm->dataBase || sv.state != SV_STATE_GAME) {
                // A call that ended the level took the module with it.
                Start();
                LinkBoxes(7);
            }
            relay::outcome_t outcome;
            ASSERT_TRUE(relay.Hostile(number, v, vectors[v], &outcome));
            calls++;
            answered += outcome == relay::ANSWERED;
        }
    }
    RecordProperty("calls", calls);
    EXPECT_GT(answered, 0);
}

// The bot library's calls with a state of each kind allocated, handle 1,
// for a bot's client: the hostile vectors reach past the handle checks.
TEST_F(RelayServer, EveryBotCallWithLiveStatesStaysInsideTheImage)
{
    Start();
    int client = -1, r = -1;
    ASSERT_EQ(relay.Call(GT_BOT_TAKE_CLIENT_SLOT, {}, &client), relay::ANSWERED) << relay.text;
    ASSERT_EQ(client, 1);
    for (int alloc : { GT_BOT_GOAL_STATE_ALLOC, GT_BOT_MOVE_STATE_ALLOC, GT_BOT_CHAT_STATE_ALLOC,
                       GT_BOT_WEAPON_STATE_ALLOC }) {
        ASSERT_EQ(relay.Call(alloc, { client }, &r), relay::ANSWERED) << relay.text;
        ASSERT_EQ(r, 1) << alloc;
    }
    const auto vectors = relay::Vectors(relay);
    for (int number = 200; number <= GT_LAST_TRAP; number++) {
        // The states stay: nothing frees them or shuts the library down.
        const moduleCall_t *row = SV_BotCallRow(number);
        if (!row || number == GT_BOTLIB_SHUTDOWN || number == GT_BOT_GOAL_STATE_FREE ||
            number == GT_BOT_MOVE_STATE_FREE || number == GT_BOT_CHAT_STATE_FREE ||
            number == GT_BOT_WEAPON_STATE_FREE)
            continue;
        for (int v : relay::Sample(number, (int)vectors.size())) {
            relay::outcome_t outcome;
            ASSERT_TRUE(relay.Hostile(number, v, vectors[v], &outcome));
        }
    }
}
