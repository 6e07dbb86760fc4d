// Hostile words from bytecode client modules, through every system call of
// the client game and the interface: each call answers or refuses with a
// drop error, and no byte outside the module's image changes.
#include "client/cl_fixture.h"
#include "include/cgame_api.h"
#include "include/ui_api.h"
#include "fixtures/module_relay.h"

namespace {

struct Host {
    const char *name;
    vmSystemCall_t handler;
    int lastNumber;
    int translate; // the number of the text translation
};

const Host hosts[] = {
    { "cgame", CL_CGameTrapHandler, CGT_LAST_TRAP, CGT_TRANSLATE_TEXT },
    { "ui", CL_UITrapHandler, UIT_LAST_TRAP, UIT_TRANSLATE_TEXT },
};

struct RelayClient : clfix::Client {
    relay::Relay relay;

    void Start(const Host &host)
    {
        StartListenGame("+set net_noudp 1");
        // The relay takes the client game's slot; the game it joined stays.
        CL_StopCGameModule();
        relay.Load("relay", host.handler, VM_LOAD_INTERPRETED);
    }
};

} // namespace

// One buffer may be the text and the translation's out buffer at once,
// or overlap it by a character: the out buffer holds the text as it was.
TEST_F(RelayClient, ATranslationMayOverlapItsText)
{
    for (const Host &host : hosts) {
        SCOPED_TRACE(host.name);
        Start(host);
        const int out = relay.ZeroBlock();
        const char text[] = "a text of the module's own";
        for (int shift : { -1, 0, 5 }) {
            std::vector<uint8_t> clean = relay.image;
            memcpy(&relay.image[out + shift], text, sizeof(text));
            ASSERT_EQ(relay.Call(host.translate, { out + shift, out }), relay::ANSWERED) << relay.text;
            EXPECT_STREQ((const char *)relay.vm->dataBase + out, text) << "text at " << shift;
            relay.image = clean;
        }
    }
}

// A map name the collision model cannot load leaves the level's world: the
// listen server runs on, and the drop error's shutdown of it ends cleanly.
TEST_F(RelayClient, AMapThatDoesNotLoadLeavesTheWorld)
{
    Start(hosts[0]);
    const int models = CM_InlineModelCount();
    ASSERT_GT(models, 0);
    const char name[] = "maps/nowhere.bsp";
    memcpy(&relay.image[relay.ZeroBlock()], name, sizeof(name));
    EXPECT_EQ(relay.Call(CGT_CM_LOAD_MAP, { relay.ZeroBlock() }), relay::DROPPED);
    EXPECT_EQ(CM_InlineModelCount(), models);
    relay.holdShutdowns = false;
    EXPECT_EQ(relay.Call(CGT_CM_LOAD_MAP, { relay.ZeroBlock() }), relay::DROPPED) << relay.text;
    EXPECT_EQ(relay.text, "Couldn't load maps/nowhere.bsp");
}

// Every number of a module with the hostile vectors: an answer or a drop
// error (the fatal errors a bad file mode or exec-when value raise are the
// calls' own), and
// nothing outside the image changed. KEST_RELAY_ALL=1 runs the whole table
// for each number.
static void EveryCall(RelayClient &t, const Host &host)
{
    t.Start(host);
    relay::Relay &relay = t.relay;
    const auto vectors = relay::Vectors(relay);
    int answered = 0;
    for (int number = -1; number <= host.lastNumber + 1; number++) {
        for (int v : relay::Sample(number, (int)vectors.size())) {
            ASSERT_NE(relay.vm->dataBase, nullptr) << "the module went before call " << number << ", vector " << v;
            relay::outcome_t outcome;
            ASSERT_TRUE(relay.Hostile(number, v, vectors[v], &outcome));
            answered += outcome == relay::ANSWERED;
        }
    }
    EXPECT_GT(answered, 0);
}

TEST_F(RelayClient, EveryClientGameCallStaysInsideTheImage)
{
    EveryCall(*this, hosts[0]);
}

TEST_F(RelayClient, EveryInterfaceCallStaysInsideTheImage)
{
    EveryCall(*this, hosts[1]);
}
