// An in-process dedicated server on the sample game module, driven frame by
// frame, and test clients built on the core's channel and message code that
// talk to it over real UDP on 127.0.0.1.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/startup.h"
#include "include/platform_api.h"
#include "server/server.h"
#include "tests/server/net_boot.h"

namespace netfix {

using netboot::Ip;
using netboot::NowMsec;

struct CapturedPacket {
    netAddress_t to;
    std::vector<unsigned char> data;
};

// Set by the test client that sends next (see net_wrap.cpp).
extern int sendingSocket;
// Boot sets this, and each TestClient copies it when built, so a client must be created after the
// boot. The port is in network byte order.
extern netAddress_t serverAddress;
// Packets the server sent to addresses other than 127.0.0.1.
extern std::vector<CapturedPacket> captured;
// When set, sees every packet sent to an address other than the server's.
extern void (*watchSent)(int length, const void *data, netAddress_t to);
// Datagrams the test clients sent to the server.
extern long long sentToServer;

// Gives the text after the four 0xff bytes that mark a connectionless packet. A channel packet and
// a bare marker both give an empty string, so a caller can't tell those two apart.
inline std::string ConnectionlessText(const std::vector<unsigned char> &d)
{
    if (d.size() < 4 || d[0] != 0xff || d[1] != 0xff || d[2] != 0xff || d[3] != 0xff)
        return "";
    return std::string(d.begin() + 4, d.end());
}

// ---------------------------------------------------------------- the server

struct Server : ::testing::Test {
    std::string base;
    std::string error;
    int port = 0;

    void Boot(const std::string &extra = "")
    {
        base = netboot::MakeBase();
        ASSERT_FALSE(base.empty());
        port = netboot::Boot(base, extra);
        // After the boot: shutting down an earlier test's server sends its
        // clients their last packets.
        captured.clear();
        serverAddress = Ip(127, 0, 0, 1, port);
    }

    void StartMap(const std::string &extra = "", const char *map = "yard")
    {
        Boot(extra);
        ASSERT_TRUE(Exec((std::string("map ") + map).c_str())) << error;
        // Exec returning true only means that no error was raised, so the state is checked as
        // well.
        ASSERT_EQ(sv.state, SV_STATE_GAME);
    }

    void TearDown() override
    {
        // A test that boots several times removes its directory itself and clears base, which
        // makes this a no-op.
        if (!base.empty())
            system(("rm -rf " + base).c_str());
    }

    bool Exec(const char *line) { return netboot::Exec(line, &error); }

    // Hands every datagram waiting on the server's socket to the server.
    bool Pump(void)
    {
        // An error raised while the server handles a packet jumps back here with a nonzero value.
        // The jump skips the returns of any module calls in progress, so their state is reset by
        // hand. A jump point is valid only while the function that set it is running, which is why
        // Inject sets its own.
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return false;
        }
        static unsigned char data[MAX_MSGLEN];
        // Bounded, so that a sender that keeps the socket full can't hold the test in this loop.
        for (int i = 0; i < 1000; i++) {
            msg_t msg;
            // Set up anew for every datagram, so that no read position or size carries over from
            // the previous one.
            MSG_Init(&msg, data, sizeof(data));
            netAddress_t from;
            if (!NET_GetPacket(&from, &msg))
                break;
            SV_PacketEvent(from, &msg);
        }
        return true;
    }

    // One datagram handed straight to the server as if it came from `from`
    // (addresses other than 127.0.0.1: the replies are captured).
    bool Inject(netAddress_t from, const std::vector<unsigned char> &bytes)
    {
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return false;
        }
        static unsigned char data[MAX_MSGLEN];
        // The server gets a copy it may change, since bytes is const. The caller must keep bytes
        // within MAX_MSGLEN.
        memcpy(data, bytes.data(), bytes.size());
        msg_t msg;
        MSG_Init(&msg, data, sizeof(data));
        msg.cursize = (int)bytes.size();
        SV_PacketEvent(from, &msg);
        // True means that no error was raised, not that the server replied; replies are found in
        // captured.
        return true;
    }

    // A connect request as clients send it: coded from byte 12 on.
    bool InjectConnect(netAddress_t from, const std::string &userinfo)
    {
        static unsigned char data[MAX_MSGLEN];
        // The literal is split because a hex escape takes in every hex digit that follows: joined
        // up, the "c" of "connect" would become part of the last \xff.
        std::string text = "\xff\xff\xff\xff"
                           "connect \"" +
                           userinfo + "\"";
        memcpy(data, text.c_str(), text.size() + 1);
        msg_t msg;
        MSG_InitRaw(&msg, data, sizeof(data));
        // The terminating zero is counted and coded along with the text.
        msg.cursize = (int)text.size() + 1;
        // Four marker bytes, seven letters and a space make 12, so coding starts at the opening
        // quote and the command word stays readable. Coding changes cursize, so the packet handed
        // to Inject is cut to the new length.
        if (!Huff_CompressBlock(&msg, 12))
            return false;
        return Inject(from, std::vector<unsigned char>(data, data + msg.cursize));
    }

    // For plain requests: nothing is coded and, unlike in InjectConnect, no terminating zero is
    // sent.
    bool InjectText(netAddress_t from, const std::string &text)
    {
        std::vector<unsigned char> b = { 0xff, 0xff, 0xff, 0xff };
        b.insert(b.end(), text.begin(), text.end());
        return Inject(from, b);
    }

    bool Frame(int msec = 50) { return netboot::Frame(msec, &error); }

    // The texts the server sent to an address outside 127.0.0.1, oldest
    // first; the list is emptied.
    std::vector<std::string> CapturedTexts(void)
    {
        std::vector<std::string> out;
        // A captured channel packet adds an empty string instead of being skipped, so the size of
        // the result is the number of packets sent.
        for (const CapturedPacket &p : captured)
            out.push_back(ConnectionlessText(p.data));
        captured.clear();
        return out;
    }
};

// ---------------------------------------------------------------- a test client

#define TC_ENTITIES 256

// One parsed snapshot, copied whole into the ring and into latest. Only the first numEntities
// entries of entities hold data; the rest are not initialised.
struct Snapshot {
    int valid = 0;
    // Tells whether a ring slot still holds the message a delta refers to, since messages 32 apart
    // share a slot.
    int messageNum = 0;
    int serverTime = 0;
    // How many messages back the delta's base lies; 0 means the snapshot stands alone.
    int deltaNum = 0;
    int flags = 0;
    int areaBytes = 0;
    unsigned char areaBits[32] = {};
    playerState_t ps = {};
    int numEntities = 0;
    entityState_t entities[TC_ENTITIES];
};

// A client without a game behind it. SendText and SendConnect lead to the replies that HandleText
// turns into a challenge and an open channel; from then on SendMessage and Receive carry the game
// traffic. Both directions share the command rings and sequence numbers, which also feed the
// scrambling keys, so neither side's bookkeeping can be changed alone.
struct TestClient {
    int sock = -1;
    int localPort = 0;
    netAddress_t server = {};
    netChannel_t chan = {};
    // Stays 0 until a challengeResponse arrives; Connect takes 0 as no answer.
    int challenge = 0;
    int serverId = 0;
    int checksumFeed = 0;
    int clientNum = -1;
    int gamestates = 0;
    // A ring indexed by sequence & 255. Texts stay here after they were handled, because the
    // newest one is part of the keys in SendMessage.
    char serverCommands[256][MAX_STRING_CHARS] = {};
    int serverCommandSequence = 0;
    char reliable[256][MAX_STRING_CHARS] = {};
    int reliableSequence = 0;
    // Never above reliableSequence. The commands after it, up to reliableSequence, go out again
    // with every message.
    int reliableAck = 0;
    std::map<int, std::string> configStrings;
    entityState_t baselines[MAX_GENTITIES] = {};
    Snapshot *frames = nullptr; // 32, by message number & 31
    Snapshot latest;
    int snapshots = 0;
    int deltaSnapshots = 0;
    std::vector<std::string> texts;    // connectionless texts received
    std::vector<std::string> commands; // server commands received, in order
    // This client's own clock for user commands. It starts at 0 and advances only in SendMessage,
    // independent of the server time in snapshots.
    int commandTime = 0;
    int lastAckSent = 0;
    bool freezeAck = false; // keep acknowledging the same message
    // Stays set once a message failed to parse, so a test can check it at the end.
    bool parseError = false;
    int nopsInLastMessage = 0;
    long long datagrams = 0; // received, ever

    TestClient()
    {
        frames = new Snapshot[32];
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(sock, (struct sockaddr *)&sa, sizeof(sa));
        socklen_t len = sizeof(sa);
        getsockname(sock, (struct sockaddr *)&sa, &len);
        localPort = ntohs(sa.sin_port);
        // Receive relies on recv failing at once when nothing is waiting; a blocking socket would
        // hang the test.
        fcntl(sock, F_SETFL, O_NONBLOCK);
        server = serverAddress;
    }
    ~TestClient()
    {
        delete[] frames;
        if (sock >= 0)
            close(sock);
    }
    // The object owns a socket and an array, and a copy would release both a second time.
    TestClient(const TestClient &) = delete;
    TestClient &operator=(const TestClient &) = delete;

    netAddress_t Address(void) const { return Ip(127, 0, 0, 1, localPort); }

    void SendRaw(const void *data, int length)
    {
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        // Already in network byte order, so it is not converted again.
        sa.sin_port = server.port;
        memcpy(&sa.sin_addr, server.ip, 4);
        sendto(sock, data, length, 0, (struct sockaddr *)&sa, sizeof(sa));
    }

    void SendText(const std::string &text)
    {
        std::string packet = std::string("\xff\xff\xff\xff", 4) + text;
        SendRaw(packet.data(), (int)packet.size());
    }

    // The connect request, adaptively coded from byte 12 as clients send it.
    void SendConnect(const std::string &userinfo)
    {
        // The core's send call takes no socket, and several clients may exist at once, so this one
        // names its socket before each send that goes through the core.
        sendingSocket = sock;
        std::string text = "connect \"" + userinfo + "\"";
        NET_SendConnectionlessData(NETSRC_CLIENT, server, (const unsigned char *)text.c_str(),
                                   (int)text.size() + 1);
    }

    // The port-identification number this client's channel sends.
    int Yport(void) const { return localPort & 0xffff; }

    // The challenge must have arrived before this is called. extra is appended as it stands, so it
    // has to begin with a backslash, as in "\\key\\value".
    std::string Userinfo(const std::string &extra = "", int protocol = PROTOCOL_VERSION, int yport = -1) const
    {
        // A default argument can't call a member function, so -1 stands for this client's own
        // number.
        if (yport < 0)
            yport = Yport();
        return "\\protocol\\" + std::to_string(protocol) + "\\challenge\\" + std::to_string(challenge) +
               "\\yport\\" + std::to_string(yport) + "\\name\\tester" + std::to_string(localPort) + extra;
    }

    // Only stores the command; the next SendMessage carries it. With more than 256 unacknowledged
    // commands the oldest texts would be overwritten while their numbers are still being sent.
    void QueueCommand(const std::string &text)
    {
        reliableSequence++;
        Ys_strncpyz(reliable[reliableSequence & 255], text.c_str(), MAX_STRING_CHARS);
    }

    // One client message: header, unacknowledged commands, optionally user
    // commands, end; scrambled and sent on the channel. The user commands
    // are copies of pattern (angles, buttons, moves) when one is given.
    void SendMessage(int moves = 0, int msecPerMove = 16, int forward = 0, int extraSequenceGap = 0,
                     const usercmd_t *pattern = nullptr)
    {
        static unsigned char data[MAX_MSGLEN];
        msg_t msg;
        MSG_Init(&msg, data, sizeof(data));
        // Normally the newest message received. With freezeAck the previous value is repeated, as
        // if nothing had arrived since.
        int ack = freezeAck ? lastAckSent : chan.incomingSequence;
        lastAckSent = ack;
        MSG_WriteLong(&msg, serverId);
        MSG_WriteLong(&msg, ack);
        MSG_WriteLong(&msg, serverCommandSequence);
        // With reliableAck 3 and reliableSequence 5, commands 4 and 5 are sent, and again in each
        // later message until acknowledged. extraSequenceGap shifts only the number written; the
        // text still comes from the command's own slot.
        for (int i = reliableAck + 1; i <= reliableSequence; i++) {
            MSG_WriteByte(&msg, CLC_CLIENT_COMMAND);
            MSG_WriteLong(&msg, i + extraSequenceGap);
            MSG_WriteString(&msg, reliable[i & 255]);
        }
        if (moves) {
            // Without a usable snapshot, as right after a game state, the client says that it
            // can't take a delta.
            MSG_WriteByte(&msg, latest.valid ? CLC_MOVE : CLC_MOVE_NODELTA);
            MSG_WriteByte(&msg, moves);
            // Built from the ack and server command number already written in the header, so these
            // must not change between there and here.
            int key = ack ^ checksumFeed ^ Com_TextHash(serverCommands[serverCommandSequence & 255], 32);
            usercmd_t from = {};
            for (int i = 0; i < moves; i++) {
                usercmd_t cmd = {};
                if (pattern)
                    cmd = *pattern;
                else
                    cmd.forwardmove = (signed char)forward;
                // Three moves of 16 ms from 0 are stamped 16, 32 and 48. The stamp replaces any
                // serverTime in pattern.
                commandTime += msecPerMove;
                cmd.serverTime = commandTime;
                MSG_WriteDeltaUserCmdKeyed(&msg, key, &from, &cmd);
                // Each command is coded against the one before it, and the first against an
                // all-zero command.
                from = cmd;
            }
        }
        MSG_WriteByte(&msg, CLC_END);
        // The bytes before 12 are left as they are, and a message no longer than that is not
        // scrambled at all.
        if (msg.cursize > 12)
            Netchan_ScrambleBytes(data, 12, msg.cursize, (challenge ^ serverId ^ ack) & 0xff,
                                  serverCommands[serverCommandSequence & 255]);
        sendingSocket = sock;
        // The cvar is shared by the whole process, so it is set again before each transmit in case
        // another client sent last.
        Cvar_Assign("net_yport", va("%i", Yport()));
        Netchan_Transmit(&chan, msg.cursize, data);
        // A long message leaves in pieces. Sending them all now means the next SendMessage finds
        // none pending.
        while (chan.unsentFragments)
            Netchan_SendNextFragment(&chan);
    }

    // Reads every datagram waiting; returns how many arrived.
    int Receive(void)
    {
        static unsigned char data[MAX_MSGLEN];
        int count = 0;
        for (int i = 0; i < 1000; i++) {
            ssize_t n = recv(sock, data, sizeof(data), 0);
            if (n < 0)
                break;
            count++;
            datagrams++;
            if (n >= 4 && data[0] == 0xff && data[1] == 0xff && data[2] == 0xff && data[3] == 0xff) {
                std::string text((const char *)data + 4, n - 4);
                texts.push_back(text);
                // Handled at once, because a connectResponse opens the channel that later
                // datagrams in this same loop may need.
                HandleText(text);
                continue;
            }
            msg_t msg;
            MSG_InitRaw(&msg, data, sizeof(data));
            msg.cursize = (int)n;
            // False means there is no complete new message to parse; the datagram still counts as
            // received.
            if (!Netchan_Receive(&chan, &msg))
                continue;
            Unscramble(&msg);
            ParseServerMessage(&msg);
        }
        return count;
    }

    void HandleText(const std::string &text)
    {
        // 18 is the length of the prefix with its space, so "challengeResponse 1234" gives 1234.
        if (!text.compare(0, 18, "challengeResponse "))
            challenge = atoi(text.c_str() + 18);
        else if (text == "connectResponse")
            Netchan_Open(NETSRC_CLIENT, &chan, server, Yport());
    }

    void Unscramble(msg_t *msg)
    {
        int readcount = msg->readcount, bit = msg->bit;
        MSG_SetHuffmanMode(msg);
        // Reads ahead for the acknowledged command number, since that command's text is part of
        // the key, then rewinds so that ParseServerMessage reads the same number again.
        int ack = MSG_ReadLong(msg);
        msg->readcount = readcount;
        msg->bit = bit;
        // The packet's first four bytes, lowest first: 1, 2, 0, 0 gives 513.
        int sequence = msg->data[0] | (msg->data[1] << 8) | (msg->data[2] << 16) | (msg->data[3] << 24);
        Netchan_ScrambleBytes(msg->data, readcount + 4, msg->cursize, (challenge ^ sequence) & 0xff,
                              reliable[ack & 255]);
    }

    void ParseServerMessage(msg_t *msg)
    {
        MSG_SetHuffmanMode(msg);
        int ack = MSG_ReadLong(msg);
        // Ignores an older or repeated acknowledgement and one for a command never queued. With
        // reliableAck 3 and reliableSequence 5, only 4 and 5 are accepted.
        if (ack > reliableAck && ack <= reliableSequence)
            reliableAck = ack;
        nopsInLastMessage = 0;
        // Bounded, because a damaged message might never yield SVC_END.
        for (int guard = 0; guard < 100000; guard++) {
            int op = MSG_ReadByte(msg);
            if (op == SVC_END)
                return;
            if (op == SVC_NOP) {
                nopsInLastMessage++;
                continue;
            }
            if (op == SVC_SERVERCOMMAND) {
                int seq = MSG_ReadLong(msg);
                const char *s = MSG_ReadString(msg);
                // A command may arrive again until the server sees it acknowledged; only a higher
                // number is stored and listed, so commands holds no repeats.
                if (seq > serverCommandSequence) {
                    Ys_strncpyz(serverCommands[seq & 255], s, MAX_STRING_CHARS);
                    serverCommandSequence = seq;
                    commands.push_back(s);
                }
                continue;
            }
            if (op == SVC_GAMESTATE) {
                ParseGamestate(msg);
                continue;
            }
            if (op == SVC_SNAPSHOT) {
                ParseSnapshot(msg);
                continue;
            }
            // The length of an unknown operation isn't known, so nothing after it can be read.
            parseError = true;
            return;
        }
    }

    void ParseGamestate(msg_t *msg)
    {
        // Taken over without a comparison, so the number may also go down here.
        serverCommandSequence = MSG_ReadLong(msg);
        configStrings.clear();
        memset(baselines, 0, sizeof(baselines));
        static const entityState_t nullState = {};
        for (;;) {
            int op = MSG_ReadByte(msg);
            if (op == SVC_END)
                break;
            if (op == SVC_CONFIGSTRING) {
                int index = MSG_ReadShort(msg);
                configStrings[index] = MSG_ReadLongString(msg);
            } else if (op == SVC_BASELINE) {
                int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
                MSG_ReadDeltaEntity(msg, &nullState, &baselines[number], number);
            } else {
                parseError = true;
                return;
            }
        }
        clientNum = MSG_ReadLong(msg);
        checksumFeed = MSG_ReadLong(msg);
        // Needs the configstrings read above; SendMessage puts this number in its header and its
        // scrambling key.
        serverId = atoi(Info_ValueForKey(configStrings[CS_SYSTEMINFO].c_str(), "sv_serverid"));
        gamestates++;
        // Earlier snapshots were built on the baselines just replaced. Marking them invalid makes
        // the next SendMessage ask for a full snapshot and makes a delta against an old one a
        // parse error.
        latest.valid = 0;
        for (int i = 0; i < 32; i++)
            frames[i].valid = 0;
    }

    void ParseSnapshot(msg_t *msg)
    {
        Snapshot &snap = frames[chan.incomingSequence & 31];
        // Parsed aside and stored only at the end, so a failed parse leaves the ring and latest
        // untouched. It also keeps the base intact when it lies 32 messages back and shares this
        // message's slot.
        Snapshot fresh;
        fresh.messageNum = chan.incomingSequence;
        fresh.serverTime = MSG_ReadLong(msg);
        fresh.deltaNum = MSG_ReadByte(msg);
        fresh.flags = MSG_ReadByte(msg);
        fresh.areaBytes = MSG_ReadByte(msg);
        // The size of areaBits, checked before anything is read into it.
        if (fresh.areaBytes > 32) {
            parseError = true;
            return;
        }
        MSG_ReadBytes(msg, fresh.areaBits, fresh.areaBytes);
        const Snapshot *old = nullptr;
        if (fresh.deltaNum) {
            old = &frames[(fresh.messageNum - fresh.deltaNum) & 31];
            // Message 70 with deltaNum 3 needs message 67 in slot 3, but if 67 was lost the slot
            // may still hold 35.
            if (!old->valid || old->messageNum != fresh.messageNum - fresh.deltaNum) {
                parseError = true;
                return;
            }
            deltaSnapshots++;
        }
        MSG_ReadDeltaPlayer(msg, old ? &old->ps : nullptr, &fresh.ps);

        int oldIndex = 0;
        auto oldNumber = [&]() {
            // The end mark has to be larger than any entity number, so that an exhausted old list
            // never matches one or sorts before it.
            return old && oldIndex < old->numEntities ? old->entities[oldIndex].number : 99999;
        };
        auto add = [&](const entityState_t &e) {
            // Entities beyond TC_ENTITIES are still read, to keep the read position right, but not
            // stored.
            if (fresh.numEntities < TC_ENTITIES)
                fresh.entities[fresh.numEntities++] = e;
        };
        // Merges two lists in ascending number order. If the old snapshot has 3, 5 and 9 and the
        // message names 5 and 7, then 3 is copied, 5 is read against its old state, 7 against its
        // baseline, and 9 is copied after the loop.
        for (;;) {
            int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
            if (number == ENTITYNUM_NONE)
                break;
            // Stops a cut-off message from adding entities made of bits past its end.
            if (msg->readcount > msg->cursize) {
                parseError = true;
                return;
            }
            while (oldNumber() < number)
                add(old->entities[oldIndex++]);
            entityState_t e;
            if (oldNumber() == number) {
                MSG_ReadDeltaEntity(msg, &old->entities[oldIndex++], &e, number);
            } else {
                MSG_ReadDeltaEntity(msg, &baselines[number], &e, number);
            }
            // ENTITYNUM_NONE after the read marks a removed entity: its old entry was already
            // passed over, and nothing is added.
            if (e.number != ENTITYNUM_NONE)
                add(e);
        }
        while (oldNumber() != 99999)
            add(old->entities[oldIndex++]);
        fresh.valid = 1;
        snap = fresh;
        latest = fresh;
        snapshots++;
    }

    // Compares whole texts and looks at everything ever received, so a reply from an earlier
    // attempt counts too.
    bool SawText(const std::string &text) const
    {
        for (const std::string &t : texts)
            if (t == text)
                return true;
        return false;
    }
};

// Runs server frames of 50 ms and lets the clients read, until done() or
// the bound.
template <typename F>
bool RunUntil(Server &server, std::vector<TestClient *> clients, F done, int frames = 60)
{
    for (int i = 0; i < frames; i++) {
        // Pumped before the frame, so that the frame already works with what the clients sent. A
        // raised error ends the run with false and leaves its text in server.error.
        if (!server.Pump())
            return false;
        if (!server.Frame(50))
            return false;
        // Reads until one pass finds nothing, with short pauses for datagrams still on their way,
        // at most 20 times.
        for (int k = 0; k < 20; k++) {
            int got = 0;
            for (TestClient *c : clients)
                got += c->Receive();
            if (!got)
                break;
            usleep(200);
        }
        if (done())
            return true;
    }
    return done();
}

// Waits a little for datagrams on the clients' sockets (the server answers
// inside Pump, so they are on their way already).
inline void Settle(std::vector<TestClient *> clients, int msec = 30)
{
    // Reads at least once: a test descheduled past the window still sees
    // what already arrived.
    int until = NowMsec() + msec;
    do {
        for (TestClient *c : clients)
            c->Receive();
        usleep(1000);
    } while (NowMsec() < until);
}

// getchallenge, then connect; true on "connectResponse".
inline bool Connect(Server &server, TestClient &c, const std::string &extra = "")
{
    c.SendText("getchallenge");
    usleep(2000);
    server.Pump();
    Settle({ &c });
    // Without a challenge the connect request could not succeed, so it isn't sent.
    if (!c.challenge)
        return false;
    c.SendConnect(c.Userinfo(extra));
    usleep(2000);
    server.Pump();
    Settle({ &c });
    return c.SawText("connectResponse");
}

// From "connectResponse" to CS_ACTIVE: a first message draws the game
// state, then the pure check and user commands enter the world.
inline bool EnterWorld(Server &server, TestClient &c)
{
    c.SendMessage();
    usleep(2000);
    // Allows at most 10 frames, which is 500 ms of server time.
    if (!RunUntil(
            server, { &c }, [&] { return c.gamestates > 0; }, 10))
        return false;
    // Can't be queued earlier, because checksumFeed arrives with the game state.
    c.QueueCommand("cp " + std::to_string(c.checksumFeed));
    c.SendMessage(1);
    usleep(2000);
    // One message is enough: nothing more is sent while waiting, up to 20 frames, for a valid
    // snapshot with flag bit 2 clear.
    return RunUntil(
        server, { &c }, [&] { return c.latest.valid && !(c.latest.flags & 2); }, 20);
}

} // namespace netfix
