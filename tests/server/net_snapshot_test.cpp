// Snapshots: which entities a client sees, the delta rules, pacing by rate,
// padding and overflow; userinfo settings that shape them.
#include "tests/server/net_fixture.h"
#include "tests/fixtures/print_capture.h"

#include <unistd.h>

#include <algorithm>
#include <set>

using namespace netfix;

namespace {

struct ServerSnapshot : Server {
    serverClient_t *FakeClient(int slot, netAddress_t adr, clientConnState_t state)
    {
        return netboot::FakeClient(slot, adr, state);
    }
    gameEntity_t *Place(int number, float x, float y, int flags = 0)
    {
        return netboot::PlaceEntity(number, x, y, flags);
    }

    std::set<int> Seen(serverClient_t *cl)
    {
        std::set<int> seen;
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            ADD_FAILURE() << com_errorText;
            return seen;
        }
        SV_FillSnapshotFrame(cl);
        const snapshotFrame_t *frame = &cl->snapshotFrames[cl->channel.outgoingSequence & PACKET_MASK];
        int last = -1;
        for (int i = 0; i < frame->entityCount; i++) {
            int n = svs.snapshotEntityRing[(frame->firstEntity + i) % svs.numSnapshotEntities].number;
            EXPECT_GT(n, last) << "sorted, each once";
            last = n;
            seen.insert(n);
        }
        return seen;
    }
};

const netAddress_t kFar = Ip(203, 0, 113, 5, 27960);
const netAddress_t kFar2 = Ip(203, 0, 113, 6, 27960);

} // namespace

TEST_F(ServerSnapshot, VisibilityFlags)
{
    StartMap("", "sealed");
    serverClient_t *me = FakeClient(0, kFar, CS_ACTIVE);
    serverClient_t *other = FakeClient(1, kFar2, CS_ACTIVE);
    // Room 0 holds both viewers; room 1 is sealed off and not in view.
    Place(0, 96, 96);
    Place(1, 300, 300);
    Place(100, 200, 200);
    Place(101, 1200, 200);
    Place(102, 200, 220, SVF_NOCLIENT);
    Place(103, 200, 240, SVF_SINGLECLIENT)->r.targetClient = 0;
    Place(104, 200, 260, SVF_SINGLECLIENT)->r.targetClient = 1;
    Place(105, 200, 280, SVF_NOTSINGLECLIENT)->r.targetClient = 0;
    Place(106, 200, 300, SVF_NOTSINGLECLIENT)->r.targetClient = 1;
    Place(107, 1300, 300, SVF_BROADCAST);
    Place(108, 220, 200, SVF_VISDUMMY)->s.otherEntityNum = 109;
    Place(109, 1300, 100);
    Place(112, 240, 200, SVF_VISDUMMY_MULTIPLE);
    Place(113, 1400, 100)->s.otherEntityNum = 112;
    Place(114, 1400, 150, SVF_NOCLIENT)->s.otherEntityNum = 112;
    Place(115, 1400, 200)->s.otherEntityNum = 112;

    EXPECT_EQ(Seen(me), (std::set<int>{ 1, 100, 103, 106, 107, 109, 113, 115 }));
    EXPECT_EQ(Seen(other), (std::set<int>{ 0, 100, 104, 105, 107, 109, 113, 115 }));

    // A portal in view adds what is seen from its other side, once.
    gameEntity_t *portal = Place(110, 260, 200, SVF_PORTAL);
    portal->s.origin2[0] = 1200;
    portal->s.origin2[1] = 300;
    portal->s.origin2[2] = 50;
    std::set<int> through = Seen(me);
    EXPECT_EQ(through, (std::set<int>{ 1, 100, 101, 103, 106, 107, 109, 110, 113, 115 }));

    // A viewer that sees only through portals gets the portals and their view.
    SV_GameEntityByNum(0)->s.eFlags |= 0x40000;
    EXPECT_EQ(Seen(me), (std::set<int>{ 101, 107, 109, 110, 113, 115 }));
    SV_GameEntityByNum(0)->s.eFlags &= ~0x40000;

    // The frame's area bits mark the areas not in view; a portal's view
    // opens its area too.
    SV_FillSnapshotFrame(other);
    EXPECT_EQ(other->snapshotFrames[other->channel.outgoingSequence & PACKET_MASK].areaBits[0] & 3, 0);
    SV_UnlinkEntity(portal);
    SV_FillSnapshotFrame(other);
    const snapshotFrame_t *frame = &other->snapshotFrames[other->channel.outgoingSequence & PACKET_MASK];
    EXPECT_EQ(CM_AreasJoined(0, 1), 0);
    EXPECT_EQ(sv.entityRecords[101].area, 1);
    EXPECT_EQ(frame->areaByteCount, 1);
    EXPECT_EQ(frame->areaBits[0] & 3, 2); // area 0 open, area 1 closed
}

TEST_F(ServerSnapshot, RateFormulaAndUserinfo)
{
    StartMap();
    serverClient_t *cl = FakeClient(0, kFar, CS_CONNECTED);
    cl->rate = 3000;
    EXPECT_EQ(SV_MessageDelayForRate(cl, 1500), 516);
    EXPECT_EQ(SV_MessageDelayForRate(cl, 4000), 516); // counted as 1500
    EXPECT_EQ(SV_MessageDelayForRate(cl, 100), 49);
    Cvar_Assign("sv_maxRate", "500"); // raised to 1000, then the cap
    EXPECT_EQ(SV_MessageDelayForRate(cl, 1500), 1548);
    EXPECT_EQ(sv_maxRate->intValue, 1000);
    Cvar_Assign("sv_maxRate", "0");
    cl->rate = 0;
    EXPECT_EQ(SV_MessageDelayForRate(cl, 0), 48000); // never a division by zero

    struct Case {
        const char *userinfo;
        netAddress_t adr;
        int rate, interval;
        const char *handicap;
    } cases[] = {
        { "\\name\\a", kFar, 3000, 50, "" },
        { "\\name\\a\\snaps\\0\\rate\\500", kFar, 1000, 1000, "" },
        { "\\name\\a\\snaps\\100\\rate\\100000", kFar, 90000, 33, "" },
        { "\\name\\a\\snaps\\20\\rate\\25000", kFar, 25000, 50, "" },
        { "\\name\\a\\handicap\\0", kFar, 3000, 50, "100" },
        { "\\name\\a\\handicap\\101", kFar, 3000, 50, "100" },
        { "\\name\\a\\handicap\\12345", kFar, 3000, 50, "100" },
        { "\\name\\a\\handicap\\50", kFar, 3000, 50, "50" },
        { "\\name\\a\\rate\\2000", Ip(127, 0, 0, 1, 5000), 99999, 50, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userinfo);
        cl = FakeClient(0, c.adr, CS_CONNECTED);
        Ys_strncpyz(cl->userinfo, c.userinfo, sizeof(cl->userinfo));
        SV_ApplyUserinfo(cl);
        EXPECT_EQ(cl->rate, c.rate);
        EXPECT_EQ(cl->snapshotInterval, c.interval);
        EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "handicap"), c.handicap);
        EXPECT_STREQ(cl->name, "a");
    }
}

TEST_F(ServerSnapshot, PacingByAddressAndState)
{
    StartMap();
    serverClient_t *connecting = FakeClient(0, kFar, CS_CONNECTED);
    serverClient_t *active = FakeClient(1, kFar2, CS_ACTIVE);
    Place(1, 300, 300);
    captured.clear();
    std::map<std::string, int> sent;
    for (int i = 0; i < 40; i++) { // two seconds
        ASSERT_TRUE(Frame(50)) << error;
        for (const CapturedPacket &p : captured)
            sent[NET_AdrToText(p.to)]++;
        captured.clear();
    }
    // A client still connecting from afar: at most one a second.
    EXPECT_GE(sent[NET_AdrToText(kFar)], 2);
    EXPECT_LE(sent[NET_AdrToText(kFar)], 3);
    // An active one: its snapshot interval (50 ms), small messages.
    EXPECT_GE(sent[NET_AdrToText(kFar2)], 38);
    (void)connecting;
    (void)active;

    // Held back by the rate: the delay follows the size.
    active->rate = 1000;
    active->snapshotDueTime = 0;
    ASSERT_TRUE(Frame(50));
    EXPECT_EQ(active->heldByRate, 1);
    const snapshotFrame_t *f = &active->snapshotFrames[(active->channel.outgoingSequence - 1) & PACKET_MASK];
    EXPECT_EQ(active->snapshotDueTime, svs.time + (f->messageSize + 48) * 1000 / 1000);
}

TEST_F(ServerSnapshot, DeltaRulesPaddingAndLanPace)
{
    StartMap("+set sv_pure 0 +set sv_padPackets 5");
    TestClient a, b;
    ASSERT_TRUE(Connect(*this, a));
    ASSERT_TRUE(EnterWorld(*this, a)) << error;
    ASSERT_TRUE(Connect(*this, b));
    ASSERT_TRUE(EnterWorld(*this, b)) << error;

    // On the local network a client gets every frame.
    Settle({ &a, &b }, 20);
    int before = a.snapshots;
    for (int i = 0; i < 10; i++) {
        a.SendMessage(1);
        b.SendMessage(1);
        usleep(1000);
        ASSERT_TRUE(Pump());
        ASSERT_TRUE(Frame(50));
        Settle({ &a, &b }, 3);
    }
    EXPECT_EQ(a.snapshots - before, 10);
    EXPECT_EQ(a.nopsInLastMessage, 5);
    EXPECT_GT(a.latest.deltaNum, 0);

    // Acknowledging the same message again and again: deltas from it up to
    // 28 messages back, then a full snapshot.
    a.freezeAck = true;
    std::vector<int> deltas;
    for (int i = 0; i < 34; i++) {
        a.SendMessage(1);
        usleep(1000);
        ASSERT_TRUE(Pump());
        ASSERT_TRUE(Frame(50));
        Settle({ &a }, 3);
        ASSERT_FALSE(a.parseError);
        deltas.push_back(a.latest.deltaNum);
    }
    EXPECT_NE(std::find(deltas.begin(), deltas.end(), 28), deltas.end());
    EXPECT_EQ(deltas.back(), 0);
    EXPECT_EQ(*std::max_element(deltas.begin(), deltas.end()), 28);

    // An acknowledgement of a message never sent gets a full snapshot.
    a.lastAckSent = a.chan.incomingSequence + 10;
    a.SendMessage(1);
    usleep(1000);
    ASSERT_TRUE(Pump());
    ASSERT_TRUE(Frame(50));
    Settle({ &a }, 3);
    EXPECT_EQ(a.latest.deltaNum, 0);
    EXPECT_FALSE(a.parseError);
}

TEST_F(ServerSnapshot, StaleReliableAcknowledgementsAreIgnored)
{
    StartMap("+set sv_pure 0");
    TestClient a;
    ASSERT_TRUE(Connect(*this, a));
    ASSERT_TRUE(EnterWorld(*this, a)) << error;
    int slot = a.clientNum;
    serverClient_t *cl = &svs.clients[slot];
    int lastTime = cl->lastUserCommand.serverTime;

    // Claiming commands the server never sent: the message is not used.
    a.serverCommandSequence += 5;
    a.SendMessage(2);
    usleep(1000);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(cl->serverCommandAcked, cl->serverCommandSequence);
    EXPECT_EQ(cl->lastUserCommand.serverTime, lastTime);
    EXPECT_EQ(cl->state, CS_ACTIVE);
}

TEST_F(ServerSnapshot, OverflowKeepsTheHeaderAndGamestateOverflowDrops)
{
    StartMap("+set sv_pure 0");
    TestClient a;
    ASSERT_TRUE(Connect(*this, a));
    ASSERT_TRUE(EnterWorld(*this, a)) << error;
    a.QueueCommand("say hello");
    a.SendMessage(1);
    usleep(1000);
    ASSERT_TRUE(Pump());

    // Many entities in view, each far from its baseline.
    for (int n = 100; n < 1000; n++) {
        gameEntity_t *ent = Place(n, 100 + (n % 30) * 10, 100 + (n / 30) * 10);
        int *words = (int *)&ent->s;
        for (int w = 1; w < (int)(sizeof(entityState_t) / 4); w++)
            words[w] = n * 7919 + w * 104729;
    }
    SV_SendReliableCommand(&svs.clients[a.clientNum], "print \"still here\"");
    PrintCapture::Start();
    bool ok = Frame(50);
    std::string printed = PrintCapture::Stop();
    ASSERT_TRUE(ok) << error;
    Settle({ &a }, 20);
    EXPECT_NE(printed.find("WARNING: msg overflowed for"), std::string::npos);
    EXPECT_FALSE(a.parseError);
    EXPECT_EQ(a.commands.back(), "print \"still here\"");

    // A game state that cannot fit drops the client instead.
    for (int n = 100; n < 1000; n++)
        SV_UnlinkEntity(SV_GameEntityByNum(n));
    std::string big(8000, 'x');
    for (int i = 0; i < 8; i++)
        SV_SetConfigstring(100 + i, big.c_str());
    TestClient b;
    ASSERT_TRUE(Connect(*this, b));
    b.SendMessage();
    usleep(1000);
    PrintCapture::Start();
    ok = Pump();
    printed = PrintCapture::Stop();
    ASSERT_TRUE(ok) << error;
    int slot = -1;
    for (int i = 0; i < sv_maxclients->intValue; i++)
        if (NET_CompareAdr(svs.clients[i].channel.remoteAddress, b.Address()))
            slot = i;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(svs.clients[slot].state, CS_ZOMBIE);
    EXPECT_NE(printed.find("gamestate overflowed"), std::string::npos) << printed;
}

TEST_F(ServerSnapshot, GametypeTwoGivesTheLocalPlayerEventsAndTypeOneEntities)
{
    StartMap("", "sealed");
    netAddress_t loopback = {};
    loopback.type = ADDR_LOOPBACK;
    serverClient_t *local = FakeClient(0, loopback, CS_ACTIVE);
    serverClient_t *far = FakeClient(1, kFar, CS_ACTIVE);
    Place(0, 96, 96);
    Place(1, 300, 300);
    // All in the sealed room, out of view.
    Place(200, 1200, 100)->r.lastEventTime = svs.time;
    Place(201, 1200, 200)->s.eType = 1;
    gameEntity_t *flagged = Place(202, 1200, 300);
    flagged->s.eType = 1;
    flagged->s.eFlags = 0x1;
    Place(203, 1200, 400);

    EXPECT_EQ(Seen(local), (std::set<int>{ 1 }));
    Cvar_Assign("g_gametype", "2");
    EXPECT_EQ(Seen(far), (std::set<int>{ 0 }));
    EXPECT_EQ(Seen(local), (std::set<int>{ 1, 200, 201 }));
    EXPECT_TRUE(SV_GameEntityByNum(200)->s.eFlags & 0x80);
    EXPECT_TRUE(SV_GameEntityByNum(201)->s.eFlags & 0x80);
    EXPECT_FALSE(SV_GameEntityByNum(202)->s.eFlags & 0x80);
}

TEST_F(ServerSnapshot, BandwidthStatisticsEveryTwentyFrames)
{
    StartMap("+set sv_showAverageBPS 1 +set developer 1");
    FakeClient(0, kFar, CS_ACTIVE);
    Place(0, 96, 96);
    PrintCapture::Start();
    bool ok = true;
    for (int i = 0; i < 40 && ok; i++)
        ok = Frame(50);
    std::string printed = PrintCapture::Stop();
    ASSERT_TRUE(ok) << error;
    size_t first = printed.find("bpspc(");
    ASSERT_NE(first, std::string::npos) << printed;
    EXPECT_NE(printed.find("bpspc(", first + 1), std::string::npos);
    EXPECT_NE(printed.find(") acr("), std::string::npos);
}

// Clients whose delta bases agree share the coded entity deltas of a frame;
// every message must be byte for byte what writing each delta gives.
TEST_F(ServerSnapshot, SharedEntityDeltasLeaveEveryMessageUnchanged)
{
    StartMap("+set sv_pure 0 +set sv_maxclients 12");
    const int clients = 12;
    for (int i = 0; i < clients; i++) {
        FakeClient(i, Ip(203, 0, 113, 10 + i, 27960), CS_ACTIVE);
        Place(i, 40 + (i % 4) * 40, 60 + (i / 4) * 40);
    }
    for (int n = 100; n < 140; n++)
        Place(n, 30 + (n % 8) * 25, 30 + ((n - 100) / 8) * 40);
    static unsigned char plain[clients][MAX_MSGLEN], shared[clients][MAX_MSGLEN];
    int sharedHits = 0;
    for (int step = 0; step < 24; step++) {
        // Entities move at different paces (so that a base may or may not
        // hold a field's new value), some vanish and come back, one changes
        // every field.
        for (int n = 100; n < 140; n++) {
            SV_GameEntityByNum(n)->s.origin[2] = 40 + (float)((step / (1 + n % 4)) % 5);
            SV_GameEntityByNum(n)->s.angles[1] = (float)((step / (1 + n % 3)) % 3);
        }
        gameEntity_t *flicker = SV_GameEntityByNum(100 + step % 40);
        if (step % 5 == 2)
            SV_UnlinkEntity(flicker);
        else if (!flicker->r.isLinked)
            Place(100 + step % 40, 60, 60);
        int *words = (int *)&SV_GameEntityByNum(139)->s;
        for (int w = 1; w < (int)(sizeof(entityState_t) / 4); w++)
            words[w] = step * 7919 + w * 104729;
        // Bases one to four messages back, none, or one never sent.
        for (int i = 0; i < clients; i++) {
            serverClient_t *cl = &svs.clients[i];
            int back = (i + step) % 6;
            cl->deltaBaseMessage = back == 5   ? -1
                                   : back == 4 ? cl->channel.outgoingSequence + 3
                                               : cl->channel.outgoingSequence - 1 - back;
            cl->lastReceiveTime = svs.time;
            ASSERT_TRUE(Seen(cl).size() > 0);
        }
        msg_t a[clients], b[clients];
        SV_ShareEntityDeltas(0);
        for (int i = 0; i < clients; i++) {
            MSG_Init(&a[i], plain[i], sizeof(plain[i]));
            SV_WriteClientSnapshot(&svs.clients[i], &a[i]);
        }
        SV_ShareEntityDeltas(1);
        for (int i = 0; i < clients; i++) {
            MSG_Init(&b[i], shared[i], sizeof(shared[i]));
            SV_WriteClientSnapshot(&svs.clients[i], &b[i]);
        }
        sharedHits += SV_EntityDeltasShared();
        for (int i = 0; i < clients; i++) {
            ASSERT_EQ(a[i].cursize, b[i].cursize) << "step " << step << " client " << i;
            ASSERT_EQ(a[i].bit, b[i].bit) << "step " << step << " client " << i;
            ASSERT_EQ(a[i].bitsWritten, b[i].bitsWritten) << "step " << step << " client " << i;
            ASSERT_EQ(memcmp(plain[i], shared[i], a[i].cursize), 0) << "step " << step << " client " << i;
            // as if sent: the next step's frame is a new one, this one a base
            svs.clients[i].channel.outgoingSequence++;
        }
    }
    // clients with the same base shared; the others could not
    EXPECT_GT(sharedHits, 1000);
    EXPECT_LT(sharedHits, 24 * (clients - 1) * 52);
}

// In a fill pass viewers in one leaf share the gathering of what they see
// and states met earlier keep their content ids. Every message written in a
// pass must be byte for byte what writing each delta alone gives (the pass's
// frames then serve as the next steps' bases), and on every other step each
// frame must hold what gathering for its viewer alone gives, also while an
// entity goes to one viewer only or to all but one.
TEST_F(ServerSnapshot, FillPassesLeaveEveryMessageUnchanged)
{
    StartMap("+set sv_pure 0 +set sv_maxclients 12");
    const int clients = 12;
    for (int i = 0; i < clients; i++) {
        FakeClient(i, Ip(203, 0, 113, 10 + i, 27960), CS_ACTIVE);
        // pairs of viewers a few units apart: most pairs share a leaf
        Place(i, 40 + (i / 2 % 3) * 120 + (i % 2) * 4, 60 + (i / 6) * 120);
    }
    for (int n = 100; n < 140; n++)
        Place(n, 30 + (n % 8) * 25, 30 + ((n - 100) / 8) * 40);
    static unsigned char plain[clients][MAX_MSGLEN], passed[clients][MAX_MSGLEN];
    auto areas = [](const serverClient_t *cl) {
        const snapshotFrame_t *f = &cl->snapshotFrames[cl->channel.outgoingSequence & PACKET_MASK];
        return std::string((const char *)f->areaBits, f->areaByteCount);
    };
    for (int step = 0; step < 24; step++) {
        for (int n = 100; n < 138; n++)
            SV_GameEntityByNum(n)->s.origin[2] = 40 + (float)((step / (1 + n % 4)) % 5);
        gameEntity_t *special = SV_GameEntityByNum(138);
        special->r.serverFlags = step % 3 == 0 ? SVF_SINGLECLIENT : step % 3 == 1 ? SVF_NOTSINGLECLIENT : 0;
        special->r.targetClient = step % clients;
        int *words = (int *)&SV_GameEntityByNum(139)->s;
        for (int w = 1; w < (int)(sizeof(entityState_t) / 4); w++)
            words[w] = step * 7919 + w * 104729;
        for (int i = 0; i < clients; i++) {
            serverClient_t *cl = &svs.clients[i];
            cl->deltaBaseMessage = cl->channel.outgoingSequence - 1 - (i + step) % 3;
            cl->lastReceiveTime = svs.time;
        }
        msg_t a[clients], b[clients];
        std::set<int> gathered[clients];
        std::string areaBits[clients];
        SV_ShareEntityDeltas(1);
        SV_BeginFillPass();
        for (int i = 0; i < clients; i++) {
            SV_FillSnapshotFrame(&svs.clients[i]);
            MSG_Init(&b[i], passed[i], sizeof(passed[i]));
            SV_WriteClientSnapshot(&svs.clients[i], &b[i]);
        }
        SV_EndFillPass();
        SV_ShareEntityDeltas(0);
        for (int i = 0; i < clients; i++) {
            const snapshotFrame_t *f =
                &svs.clients[i].snapshotFrames[svs.clients[i].channel.outgoingSequence & PACKET_MASK];
            for (int k = 0; k < f->entityCount; k++)
                gathered[i].insert(
                    svs.snapshotEntityRing[(f->firstEntity + k) % svs.numSnapshotEntities].number);
            areaBits[i] = areas(&svs.clients[i]);
            MSG_Init(&a[i], plain[i], sizeof(plain[i]));
            SV_WriteClientSnapshot(&svs.clients[i], &a[i]);
        }
        for (int i = 0; i < clients; i++) {
            ASSERT_EQ(a[i].cursize, b[i].cursize) << "step " << step << " client " << i;
            ASSERT_EQ(a[i].bit, b[i].bit) << "step " << step << " client " << i;
            ASSERT_EQ(a[i].bitsWritten, b[i].bitsWritten) << "step " << step << " client " << i;
            ASSERT_EQ(memcmp(plain[i], passed[i], a[i].cursize), 0) << "step " << step << " client " << i;
            if (step % 2) {
                ASSERT_EQ(Seen(&svs.clients[i]), gathered[i]) << "step " << step << " client " << i;
                ASSERT_EQ(areas(&svs.clients[i]), areaBits[i]) << "step " << step << " client " << i;
            }
            svs.clients[i].channel.outgoingSequence++;
        }
    }
    SV_ShareEntityDeltas(1);
}

// A snapshot written before any frame's sending (as a client command may
// write one) finds no shared deltas yet; writing it again gives the same
// bytes from the deltas the first one kept.
TEST_F(ServerSnapshot, SnapshotsBeforeTheFirstSendingShareNothing)
{
    // A lookup that loops kills the test instead of hanging it.
    alarm(60);
    StartMap("+set sv_pure 0");
    serverClient_t *cl = FakeClient(0, kFar, CS_ACTIVE);
    Place(0, 96, 96);
    Place(100, 120, 120);
    static unsigned char first[MAX_MSGLEN], second[MAX_MSGLEN];
    msg_t a, b;
    SV_FillSnapshotFrame(cl);
    MSG_Init(&a, first, sizeof(first));
    SV_WriteClientSnapshot(cl, &a);
    SV_FillSnapshotFrame(cl);
    MSG_Init(&b, second, sizeof(second));
    SV_WriteClientSnapshot(cl, &b);
    EXPECT_GT(a.cursize, 0);
    ASSERT_EQ(a.cursize, b.cursize);
    EXPECT_EQ(memcmp(first, second, a.cursize), 0);
    // The second write took the first one's deltas.
    EXPECT_GT(SV_EntityDeltasShared(), 0);
    alarm(0);
}

// The map's mirror no longer keeps viewers from sharing, but a viewer never
// looks at its own entity: when that entity is a vis dummy or a portal, the
// viewer's frame must still be what gathering alone gives, while the others
// in its leaf share and see through it.
TEST_F(ServerSnapshot, FillPassesKeepAViewerOutOfItsOwnDummyOrPortal)
{
    StartMap("+set sv_pure 0 +set sv_maxclients 12");
    const int clients = 12;
    for (int n = 100; n < 130; n++)
        Place(n, 30 + (n % 8) * 25, 30 + ((n - 100) / 8) * 40);
    // sent to nobody except through a dummy
    Place(130, 60, 60, SVF_NOCLIENT);
    int shared = 0;
    SV_ShareEntityDeltas(1);
    for (int step = 0; step < 12; step++) {
        int special = step % clients, kind = step % 3;
        for (int i = 0; i < clients; i++) {
            FakeClient(i, Ip(203, 0, 113, 10 + i, 27960), CS_ACTIVE);
            gameEntity_t *ent = Place(i, 40 + (i / 2 % 3) * 120 + (i % 2) * 4, 60 + (i / 6) * 120);
            if (i != special)
                continue;
            ent->r.serverFlags = kind == 0 ? SVF_VISDUMMY : kind == 1 ? SVF_PORTAL : SVF_VISDUMMY | SVF_PORTAL;
            ent->s.otherEntityNum = 130;
            VectorSet(ent->s.origin2, 780, 250, 60);
        }
        std::set<int> gathered[clients];
        std::string areaBits[clients];
        SV_ShareEntityDeltas(1);
        SV_BeginFillPass();
        for (int i = 0; i < clients; i++)
            SV_FillSnapshotFrame(&svs.clients[i]);
        SV_EndFillPass();
        shared += SV_SharedViewsTaken();
        for (int i = 0; i < clients; i++) {
            const snapshotFrame_t *f =
                &svs.clients[i].snapshotFrames[svs.clients[i].channel.outgoingSequence & PACKET_MASK];
            for (int k = 0; k < f->entityCount; k++)
                gathered[i].insert(
                    svs.snapshotEntityRing[(f->firstEntity + k) % svs.numSnapshotEntities].number);
            areaBits[i] = std::string((const char *)f->areaBits, f->areaByteCount);
        }
        for (int i = 0; i < clients; i++) {
            ASSERT_EQ(Seen(&svs.clients[i]), gathered[i]) << "step " << step << " client " << i;
            const snapshotFrame_t *f =
                &svs.clients[i].snapshotFrames[svs.clients[i].channel.outgoingSequence & PACKET_MASK];
            ASSERT_EQ(std::string((const char *)f->areaBits, f->areaByteCount), areaBits[i])
                << "step " << step << " client " << i;
        }
        if (kind != 1) {
            // the dummy's neighbour sees the hidden entity; the dummy does not
            EXPECT_EQ(gathered[special].count(130), 0u) << "step " << step;
            EXPECT_EQ(gathered[special ^ 1].count(130), 1u) << "step " << step;
        }
    }
    EXPECT_GT(shared, 12 * 4);
}

// A gathering reads only the area and cluster of the viewer's leaf: viewers
// in different leaves of one room share one gathering, and each frame is
// still what gathering alone gives.
TEST_F(ServerSnapshot, ViewersInOneAreaAndClusterShareAcrossLeaves)
{
    StartMap("+set sv_pure 0 +set sv_maxclients 10");
    const float spots[][2] = { { 60, 60 },   { 450, 60 },  { 60, 450 },  { 450, 450 }, { 100, 256 },
                               { 400, 256 }, { 256, 90 },  { 256, 420 }, { 700, 400 }, { 1000, 450 } };
    const int clients = 10;
    for (int n = 100; n < 124; n++)
        Place(n, 30 + (n % 12) * 85, 40 + ((n - 100) / 12) * 300);
    std::set<int> leaves;
    std::set<std::pair<int, int>> views;
    for (int i = 0; i < clients; i++) {
        FakeClient(i, Ip(203, 0, 113, 10 + i, 27960), CS_ACTIVE);
        playerState_t *ps = SV_GameClientByNum(i);
        ps->origin[0] = spots[i][0];
        ps->origin[1] = spots[i][1];
        Place(i, spots[i][0], spots[i][1]);
        float eye[3] = { ps->origin[0], ps->origin[1], ps->origin[2] + ps->viewheight };
        int leaf = CM_LeafAtPoint(eye);
        leaves.insert(leaf);
        views.insert({ CM_LeafArea(leaf), CM_LeafCluster(leaf) });
    }
    ASSERT_GT(leaves.size(), views.size()) << "the spots must cover several leaves of a room";

    std::set<int> alone[clients];
    std::string aloneBits[clients];
    for (int i = 0; i < clients; i++) {
        alone[i] = Seen(&svs.clients[i]);
        const snapshotFrame_t *f =
            &svs.clients[i].snapshotFrames[svs.clients[i].channel.outgoingSequence & PACKET_MASK];
        aloneBits[i] = std::string((const char *)f->areaBits, f->areaByteCount);
    }
    SV_ShareEntityDeltas(1);
    SV_BeginFillPass();
    for (int i = 0; i < clients; i++)
        SV_FillSnapshotFrame(&svs.clients[i]);
    SV_EndFillPass();
    EXPECT_EQ(SV_SharedViewsTaken(), clients);
    EXPECT_EQ(SV_SharedViewsGathered(), (int)views.size());
    for (int i = 0; i < clients; i++) {
        const snapshotFrame_t *f =
            &svs.clients[i].snapshotFrames[svs.clients[i].channel.outgoingSequence & PACKET_MASK];
        std::set<int> gathered;
        for (int k = 0; k < f->entityCount; k++)
            gathered.insert(svs.snapshotEntityRing[(f->firstEntity + k) % svs.numSnapshotEntities].number);
        EXPECT_EQ(gathered, alone[i]) << "client " << i;
        EXPECT_EQ(std::string((const char *)f->areaBits, f->areaByteCount), aloneBits[i]) << "client " << i;
    }
}
