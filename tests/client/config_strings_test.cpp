// Config strings the listen server changes while earlier changes still wait
// to go out: the client, reading the commands as its client-game module
// does, passes only through the server's states in their order and ends
// with the server's texts.
#include "client/cl_fixture.h"

#include <map>

using clfix::Client;

namespace {

using Change = std::pair<int, std::string>;
using Changes = std::vector<Change>;

const int A = 1000, B = 1001;

struct ConfigStrings : Client {
    int read = 0; // the last server command the "module" has read

    serverClient_t *Slot() { return &svs.clients[conn.clientNum]; }

    // Frames until the client holds every command queued for it so far,
    // then reads them in order as the client-game module does; the "cs"
    // commands handed over for A and B are appended to got.
    bool Deliver(Changes *got)
    {
        int target = Slot()->serverCommandSequence;
        for (int i = 0; i < 100 && conn.serverCommandSequence < target; i++)
            if (!Frame())
                return false;
        if (conn.serverCommandSequence < target) {
            error = "the commands did not arrive";
            return false;
        }
        if (setjmp(com_abortPoint)) {
            error = com_errorText;
            return false;
        }
        for (; read < conn.serverCommandSequence; ) {
            read++;
            if (!CL_GetServerCommand(read) || strcmp(Cmd_Arg(0), "cs"))
                continue;
            int index = atoi(Cmd_Arg(1));
            if (index == A || index == B)
                got->push_back({ index, Cmd_JoinArgsFrom(2) });
        }
        return true;
    }
};

std::string Shown(const Changes &changes)
{
    std::string out;
    for (const Change &c : changes)
        out += std::to_string(c.first) + ":" +
               (c.second.size() > 8 ? std::to_string(c.second.size()) + " chars" : "\"" + c.second + "\"") + " ";
    return out;
}

// Whether a client holding start and taking got one change at a time holds,
// after each, a state the server held after some prefix of made, with the
// prefixes never going back, and ends with the server's last state.
bool FollowsTheServer(std::map<int, std::string> start, const Changes &made, const Changes &got)
{
    std::vector<std::map<int, std::string>> states = { start };
    for (const Change &c : made) {
        states.push_back(states.back());
        states.back()[c.first] = c.second;
    }
    std::map<int, std::string> client = start;
    size_t at = 0;
    for (const Change &c : got) {
        client[c.first] = c.second;
        while (at < states.size() && states[at] != client)
            at++;
        if (at == states.size())
            return false;
    }
    return client == states.back();
}

struct Sequence {
    const char *name;
    int roomLeft; // free reliable slots to leave before the changes; 0: as it is
    Changes changes;
    int queued; // reliable commands the changes take
};

TEST_F(ConfigStrings, ReachTheClientInTheirOrderWithTheServersLastTexts)
{
    const std::string longA(2500, 'l'), longB(1500, 'm');
    const Sequence sequences[] = {
        { "short, long, short on one index", 0, { { A, "a1" }, { A, longA }, { A, "a3" } }, 5 },
        { "long, then short", 0, { { A, longA }, { A, "a2" } }, 4 },
        { "short three times", 0, { { A, "a1" }, { A, "a2" }, { A, "a3" } }, 1 },
        { "interleaved indexes", 0, { { A, "a1" }, { B, "b1" }, { A, "a2" }, { B, "b2" } }, 4 },
        { "pieces of another index between", 0, { { A, "a1" }, { B, longB }, { A, "a2" } }, 4 },
        { "back to the text it started with", 0, { { A, "a1" }, { B, "b1" }, { A, "start A" } }, 3 },
        { "room nearly full", 2, { { A, "a1" }, { A, "a2" }, { A, "a3" }, { B, "b1" }, { B, "b2" } }, 2 },
    };

    StartListenGame();
    Changes got;
    ASSERT_TRUE(Deliver(&got)) << error;
    for (const Sequence &s : sequences) {
        SCOPED_TRACE(s.name);
        // Both start from a known text the client holds too.
        SV_SetConfigstring(A, "start A");
        SV_SetConfigstring(B, "start B");
        got.clear();
        ASSERT_TRUE(Deliver(&got)) << error;
        ASSERT_STREQ(CL_ConfigString(A), "start A");
        ASSERT_STREQ(CL_ConfigString(B), "start B");

        serverClient_t *slot = Slot();
        if (s.roomLeft) {
            int used = slot->serverCommandSequence - slot->serverCommandAcked;
            for (int i = used; i < MAX_RELIABLE_COMMANDS - s.roomLeft; i++)
                SV_SendReliableCommand(slot, "print \"filler %i\"", i);
        }
        int before = slot->serverCommandSequence;
        for (const Change &c : s.changes)
            SV_SetConfigstring(c.first, c.second.c_str());
        EXPECT_EQ(slot->serverCommandSequence - before, s.queued);

        got.clear();
        ASSERT_TRUE(Deliver(&got)) << error;
        ASSERT_EQ(slot->state, CS_ACTIVE);
        EXPECT_TRUE(FollowsTheServer({ { A, "start A" }, { B, "start B" } }, s.changes, got))
            << "made " << Shown(s.changes) << "\ngot  " << Shown(got);
        for (int index : { A, B })
            EXPECT_TRUE(CL_ConfigString(index) == std::string(sv.configStrings[index]))
                << index << ": " << Shown({ { index, CL_ConfigString(index) } }) << "on the client, "
                << Shown({ { index, sv.configStrings[index] } }) << "on the server";
    }
}

} // namespace
