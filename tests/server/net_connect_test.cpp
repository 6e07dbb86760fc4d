// Connections over UDP on 127.0.0.1: the road from CS_FREE to CS_ACTIVE,
// delta snapshots checked against the module's states, the refusals, and
// the client-command rules.
#include "tests/server/net_fixture.h"
#include "tests/fixtures/print_capture.h"

using namespace netfix;

namespace {

struct ServerNet : Server {};

int SlotOf(const TestClient &c)
{
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        const serverClient_t *cl = &svs.clients[i];
        if (cl->state != CS_FREE && NET_CompareAdr(cl->channel.remoteAddress, c.Address()))
            return i;
    }
    return -1;
}

// Compares the fields the protocol carries (the whole record but the ping
// and the module's own words) of a decoded player state.
void ExpectSamePlayerState(const playerState_t &got, const playerState_t &want)
{
    EXPECT_EQ(got.commandTime, want.commandTime);
    EXPECT_EQ(got.clientNum, want.clientNum);
    EXPECT_EQ(got.viewheight, want.viewheight);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(got.origin[i], want.origin[i]);
        EXPECT_EQ(got.viewangles[i], want.viewangles[i]);
    }
    playerState_t a = want, b = got;
    for (int i = 0; i < PLAYER_STATE_FIELDS; i++) {
        const deltaField_t *f = &playerStateFields[i];
        EXPECT_EQ(memcmp((char *)&a + f->offset, (char *)&b + f->offset, 4), 0) << f->name;
    }
    EXPECT_EQ(memcmp(a.stats, b.stats, sizeof(a.stats)), 0);
    EXPECT_EQ(memcmp(a.persistant, b.persistant, sizeof(a.persistant)), 0);
}

} // namespace

TEST_F(ServerNet, ConnectsThroughEveryStateAndDecodesDeltaSnapshots)
{
    StartMap("+set sv_pure 1");
    TestClient a, b;
    ASSERT_TRUE(Connect(*this, a, "\\rate\\25000\\snaps\\20"));
    int slotA = SlotOf(a);
    ASSERT_GE(slotA, 0);
    EXPECT_EQ(svs.clients[slotA].state, CS_CONNECTED);
    // The server set the address itself.
    EXPECT_STREQ(Info_ValueForKey(svs.clients[slotA].userinfo, "ip"), NET_AdrToText(a.Address()));

    a.SendMessage();
    ASSERT_TRUE(RunUntil(
        *this, { &a }, [&] { return a.gamestates > 0; }, 10))
        << error;
    EXPECT_EQ(svs.clients[slotA].state, CS_PRIMED);
    EXPECT_EQ(a.clientNum, slotA);
    EXPECT_EQ(a.checksumFeed, sv.pakChecksumFeed);
    EXPECT_STREQ(Info_ValueForKey(a.configStrings[CS_SERVERINFO].c_str(), "mapname"), "yard");
    EXPECT_EQ(a.serverId, sv.serverId);

    a.QueueCommand("cp " + std::to_string(a.checksumFeed));
    a.SendMessage(1);
    ASSERT_TRUE(RunUntil(
        *this, { &a }, [&] { return a.latest.valid && !(a.latest.flags & 2); }, 20))
        << error;
    EXPECT_EQ(svs.clients[slotA].state, CS_ACTIVE);
    EXPECT_EQ(svs.clients[slotA].pureState, 1);

    ASSERT_TRUE(Connect(*this, b));
    ASSERT_TRUE(EnterWorld(*this, b)) << error;
    int slotB = SlotOf(b);

    // Walk both forward for a while, acknowledging as a client does, and
    // check every snapshot against what the module holds right now.
    int checked = 0;
    for (int round = 0; round < 30; round++) {
        a.SendMessage(3, 16, 127);
        b.SendMessage(3, 16, 60);
        usleep(2000);
        int before = a.snapshots;
        ASSERT_TRUE(Pump()) << error;
        ASSERT_TRUE(Frame(50)) << error;
        Settle({ &a, &b }, 5);
        ASSERT_FALSE(a.parseError);
        ASSERT_FALSE(b.parseError);
        if (a.snapshots == before)
            continue;
        checked++;
        EXPECT_EQ(a.latest.serverTime, svs.time);
        ExpectSamePlayerState(a.latest.ps, *SV_GameClientByNum(slotA));
        // a sees b's entity, never its own
        const entityState_t *seen = nullptr;
        for (int i = 0; i < a.latest.numEntities; i++) {
            EXPECT_NE(a.latest.entities[i].number, slotA);
            if (a.latest.entities[i].number == slotB)
                seen = &a.latest.entities[i];
        }
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(memcmp(seen, &SV_GameEntityByNum(slotB)->s, sizeof(entityState_t)), 0);
    }
    EXPECT_GE(checked, 20);
    EXPECT_GT(a.deltaSnapshots, 10);
    // Every command reached the module, in order.
    EXPECT_EQ(svs.clients[slotA].lastUserCommand.serverTime, a.commandTime);
    EXPECT_EQ(SV_GameClientByNum(slotA)->commandTime, a.commandTime);

    // Pings come from acknowledged frames.
    ASSERT_TRUE(Frame(50));
    EXPECT_LT(svs.clients[slotA].ping, 999);

    // "disconnect" leaves the slot a zombie, then free.
    a.QueueCommand("disconnect");
    a.SendMessage();
    usleep(2000);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(svs.clients[slotA].state, CS_ZOMBIE);
}

// Config string texts holding quotes, backslashes and comment marks cross
// the wire as the server holds them: in the commands, within the command's
// own quotes and cut into pieces as the server queued them, and in a later
// client's game state.
TEST_F(ServerNet, ConfigStringTextsCrossTheWireUnchanged)
{
    StartMap();
    TestClient a, b;
    ASSERT_TRUE(Connect(*this, a));
    ASSERT_TRUE(EnterWorld(*this, a)) << error;

    const std::string x997(997, 'x');
    const std::string texts[] = { "say \"hi\" there", "\"", "a\\", "// x /* y ; z\n", "\"" + x997 + "\"\"" };
    const std::vector<std::string> expected = {
        "cs 1000 \"say \"hi\" there\"\n", "cs 1001 \"\"\"\n", "cs 1002 \"a\\\"\n", "cs 1003 \"// x /* y ; z\n\"\n",
        "bcs0 1004 \"\"" + x997 + "\"\"\n", "bcs2 1004 \"\"\"\n",
    };
    size_t before = a.commands.size();
    // The config string commands received since, whatever else the game sends.
    auto received = [&] {
        std::vector<std::string> out;
        for (size_t i = before; i < a.commands.size(); i++)
            if (!a.commands[i].compare(0, 6, "cs 100") || !a.commands[i].compare(0, 3, "bcs"))
                out.push_back(a.commands[i]);
        return out;
    };
    for (int i = 0; i < 5; i++)
        SV_SetConfigstring(1000 + i, texts[i].c_str());
    ASSERT_TRUE(RunUntil(
        *this, { &a }, [&] { return received().size() >= expected.size(); }, 20))
        << error;
    EXPECT_EQ(received(), expected);

    ASSERT_TRUE(Connect(*this, b));
    ASSERT_TRUE(EnterWorld(*this, b)) << error;
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(b.configStrings[1000 + i], texts[i]) << i;
}

TEST_F(ServerNet, RefusalsCarryTheirTexts)
{
    StartMap("+set sv_maxclients 3 +set sv_privateClients 1 +set sv_privatePassword secret "
             "+set sv_reconnectlimit 3");

    TestClient old;
    old.SendText("getchallenge");
    usleep(2000);
    Pump();
    Settle({ &old });
    old.SendConnect(old.Userinfo("", 49));
    usleep(2000);
    Pump();
    Settle({ &old });
    EXPECT_TRUE(old.SawText("print\nServer uses protocol version 50.\n"));
    EXPECT_FALSE(old.SawText("connectResponse"));

    TestClient bad;
    bad.challenge = 12345; // never handed out
    bad.SendConnect(bad.Userinfo());
    usleep(2000);
    Pump();
    Settle({ &bad });
    EXPECT_TRUE(bad.SawText("print\nNo or bad challenge for address.\n"));

    // The game module may refuse.
    Cvar_Assign("g_sampleRefuse", "no room for you");
    TestClient refused;
    EXPECT_FALSE(Connect(*this, refused));
    EXPECT_TRUE(refused.SawText("print\nno room for you\n"));
    EXPECT_EQ(SlotOf(refused), -1);
    Cvar_Assign("g_sampleRefuse", "");

    // Two public slots, then the server is full for anyone without the
    // private password; with it, slot 0 opens.
    TestClient p1, p2, p3, vip;
    ASSERT_TRUE(Connect(*this, p1));
    ASSERT_TRUE(Connect(*this, p2));
    EXPECT_EQ(SlotOf(p1), 1);
    EXPECT_EQ(SlotOf(p2), 2);
    EXPECT_FALSE(Connect(*this, p3, "\\password\\wrong"));
    EXPECT_TRUE(p3.SawText("print\nServer is full.\n"));
    ASSERT_TRUE(Connect(*this, vip, "\\password\\secret"));
    EXPECT_EQ(SlotOf(vip), 0);

    // A second connect from the same address and port within the limit is
    // ignored; after it, the same slot is reused.
    p1.texts.clear();
    p1.SendConnect(p1.Userinfo());
    usleep(2000);
    Pump();
    Settle({ &p1 }, 50);
    EXPECT_TRUE(p1.texts.empty());
    for (int i = 0; i < 70; i++)
        ASSERT_TRUE(Frame(50));
    p1.SendConnect(p1.Userinfo());
    usleep(2000);
    Pump();
    Settle({ &p1 });
    EXPECT_TRUE(p1.SawText("connectResponse"));
    EXPECT_EQ(SlotOf(p1), 1);
}

TEST_F(ServerNet, EmptyPrivatePasswordOpensNoPrivateSlot)
{
    StartMap("+set sv_maxclients 2 +set sv_privateClients 1");
    TestClient a, b;
    ASSERT_TRUE(Connect(*this, a));
    EXPECT_EQ(SlotOf(a), 1);
    EXPECT_FALSE(Connect(*this, b, "\\password\\"));
    EXPECT_TRUE(b.SawText("print\nServer is full.\n"));
}

TEST_F(ServerNet, ClientCommandRules)
{
    StartMap("+set sv_pure 0 +set sv_floodProtect 1");
    TestClient a;
    ASSERT_TRUE(Connect(*this, a));
    ASSERT_TRUE(EnterWorld(*this, a)) << error;
    int slot = SlotOf(a);
    serverClient_t *cl = &svs.clients[slot];

    // The userinfo command cannot replace the address the server set.
    a.QueueCommand("userinfo \"\\name\\renamed\\ip\\1.2.3.4\\rate\\500\\snaps\\100\"");
    a.SendMessage(1);
    usleep(2000);
    ASSERT_TRUE(Pump());
    EXPECT_STREQ(cl->name, "renamed");
    EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "ip"), NET_AdrToText(a.Address()));
    EXPECT_EQ(cl->snapshotInterval, 33);
    EXPECT_EQ(cl->rate, 99999); // on the local network
    EXPECT_EQ(cl->lastClientCommandText[0], 'u');

    ASSERT_TRUE(RunUntil(
        *this, { &a }, [&] { return a.reliableAck == a.reliableSequence; }, 5));

    // On a dedicated server a second command within 800 ms is kept from
    // the module; "team" commands never are.
    Cvar_Assign("developer", "1");
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(Frame(50));
    const char *said[] = { "say one", "say two", "team red", "team blue" };
    std::string printed;
    for (const char *text : said) {
        a.QueueCommand(text);
        a.SendMessage(1);
        usleep(2000);
        PrintCapture::Start();
        bool ok = Pump();
        printed += PrintCapture::Stop();
        ASSERT_TRUE(ok) << error;
        for (int i = 0; i < 10; i++) // 500 ms of server time
            ASSERT_TRUE(Frame(50));
        Settle({ &a }, 5);
    }
    EXPECT_EQ(printed.find("client text ignored for renamed: say\n"), printed.rfind("client text ignored"));
    EXPECT_NE(printed.find("client text ignored for renamed: say\n"), std::string::npos);
    EXPECT_EQ(printed.find("ignored for renamed: team"), std::string::npos);
    ASSERT_TRUE(RunUntil(
        *this, { &a }, [&] { return a.reliableAck == a.reliableSequence; }, 5));

    // A command whose sequence skips one drops the client; the count
    // printed spans the last command run to the new one, both included.
    a.QueueCommand("say lost");
    a.SendMessage(0, 16, 0, 1);
    usleep(2000);
    PrintCapture::Start();
    bool pumped = Pump();
    printed = PrintCapture::Stop();
    ASSERT_TRUE(pumped) << error;
    EXPECT_NE(printed.find("Client renamed lost 3 clientCommands\n"), std::string::npos) << printed;
    EXPECT_EQ(cl->state, CS_ZOMBIE);
    ASSERT_TRUE(RunUntil(
        *this, { &a },
        [&] {
            for (const std::string &c : a.commands)
                if (c == "disconnect \"Lost reliable commands\"")
                    return true;
            return false;
        },
        5));
}

// The moves are keyed on the last command as the client read it, and the
// message reader turns '%' and bytes above 127 into '.'.
TEST_F(ServerNet, MovesDecodeAfterCommandsTheReaderRewrites)
{
    StartMap();
    TestClient a;
    ASSERT_TRUE(Connect(*this, a));
    ASSERT_TRUE(EnterWorld(*this, a)) << error;
    int slot = SlotOf(a);
    ASSERT_GE(slot, 0);
    for (const char *text : { "print \"100% done\n\"", "print \"caf\xe9 \xff\n\"", "print \"plain\n\"" }) {
        size_t before = a.commands.size();
        SV_SendReliableCommand(&svs.clients[slot], "%s", text);
        ASSERT_TRUE(RunUntil(
            *this, { &a }, [&] { return a.commands.size() > before; }, 20))
            << error;
        for (int round = 0; round < 5; round++) {
            a.SendMessage(2, 16, 100 + round);
            usleep(2000);
            ASSERT_TRUE(RunUntil(
                *this, { &a }, [&] { return svs.clients[slot].lastUserCommand.serverTime == a.commandTime; },
                20))
                << text << " round " << round;
            EXPECT_EQ(svs.clients[slot].lastUserCommand.forwardmove, 100 + round) << text;
        }
    }
}

// On the sample map a connected client walks from the spawn point: its
// snapshots show the origin moving while the height stays on the floor.
TEST_F(ServerNet, AClientWalksFromTheSpawnOnTheSampleMap)
{
    StartMap();
    TestClient a;
    ASSERT_TRUE(Connect(*this, a));
    ASSERT_TRUE(EnterWorld(*this, a)) << error;
    float start[3] = { a.latest.ps.origin[0], a.latest.ps.origin[1], a.latest.ps.origin[2] };
    EXPECT_NEAR(start[0], 96, 0.01);
    EXPECT_NEAR(start[1], 96, 0.01);
    EXPECT_GT(start[2], 24);
    EXPECT_LT(start[2], 25);
    for (int round = 0; round < 10; round++) {
        a.SendMessage(3, 16, 127);
        usleep(2000);
        int target = a.commandTime;
        ASSERT_TRUE(RunUntil(
            *this, { &a }, [&] { return a.latest.ps.commandTime == target; }, 20))
            << error;
    }
    // Yaw 0: along x, about 48 ms x 10 of walking.
    EXPECT_GT(a.latest.ps.origin[0] - start[0], 50) << a.latest.ps.origin[0];
    EXPECT_NEAR(a.latest.ps.origin[1], start[1], 0.01);
    EXPECT_NEAR(a.latest.ps.origin[2], start[2], 0.01);
}

namespace {

// One room of the given entities, written by the map writer into the
// server's base folder as maps/<name>.bsp.
bool WriteSpotsMap(const std::string &base, const char *name, const std::string &entities)
{
    std::string desc = base + "/" + name + ".json";
    FILE *f = fopen(desc.c_str(), "w");
    if (!f)
        return false;
    fprintf(f,
            R"({"rooms": [{"mins": [0, 0, 0], "maxs": [512, 512, 192], "cluster": 0, "area": 0}],
                "entities": [{"classname": "worldspawn"}, %s]})",
            entities.c_str());
    fclose(f);
    std::string cmd = std::string("python3 ") + KEST_SOURCE_DIR + "/tools/mapwriter.py " + desc + " " + base +
                      "/main/maps/" + name + ".bsp";
    return system(cmd.c_str()) == 0;
}

} // namespace

// A map without a player start: the client enters at its first deathmatch
// spot, dropped to the floor and facing the spot's angle; with a player
// start anywhere in the text, the start wins.
TEST_F(ServerNet, AMapWithOnlyDeathmatchSpotsSpawnsAtOne)
{
    struct {
        const char *map, *entities;
        float x, y, yaw;
    } cases[] = {
        { "dmonly",
          R"({"classname": "info_player_deathmatch", "origin": "300 200 60", "angle": "90"},
             {"classname": "info_player_deathmatch", "origin": "400 400 60", "angle": "180"})",
          300, 200, 90 },
        { "dmfirst",
          R"({"classname": "info_player_deathmatch", "origin": "300 200 60", "angle": "90"},
             {"classname": "info_player_start", "origin": "100 120 60", "angle": "45"})",
          100, 120, 45 },
    };
    Boot();
    for (auto &c : cases)
        ASSERT_TRUE(WriteSpotsMap(base, c.map, c.entities)) << c.map;
    for (auto &c : cases) {
        SCOPED_TRACE(c.map);
        ASSERT_TRUE(Exec((std::string("map ") + c.map).c_str())) << error;
        ASSERT_EQ(sv.state, SV_STATE_GAME);
        TestClient a;
        ASSERT_TRUE(Connect(*this, a));
        ASSERT_TRUE(EnterWorld(*this, a)) << error;
        EXPECT_NEAR(a.latest.ps.origin[0], c.x, 0.01);
        EXPECT_NEAR(a.latest.ps.origin[1], c.y, 0.01);
        // The box's bottom (24 below the origin) rests on the floor.
        EXPECT_GT(a.latest.ps.origin[2], 24);
        EXPECT_LT(a.latest.ps.origin[2], 25);
        EXPECT_NEAR(a.latest.ps.viewangles[1], c.yaw, 0.01);
    }
}
