// Config strings the listen server changes while earlier changes still wait
// to go out: the client, reading the commands as its client-game module
// does, passes only through the server's states in their order and ends
// with the server's texts, whatever characters they hold.
#include "client/cl_fixture.h"

#include <map>
#include <random>

using clfix::Client;

namespace {

using Change = std::pair<int, std::string>;
using Changes = std::vector<Change>;

const int A = 1000, B = 1001, C = 1002;

struct ConfigStrings : Client {
    int read = 0; // the last server command the "module" has read

    serverClient_t *Slot() { return &svs.clients[conn.clientNum]; }

    // Frames until the client holds every command queued for it so far,
    // then reads them in order as the client-game module does; for each
    // "cs" command handed over for A, B or C, the text the client then holds
    // is appended to got.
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
            if (index == A || index == B || index == C)
                got->push_back({ index, CL_ConfigString(index) });
        }
        return true;
    }
};

// A text as the messages show it: short ones whole, with the characters
// that matter here escaped; long ones by length and where their quotes are.
std::string Shown(const std::string &text)
{
    if (text.size() > 24) {
        std::string out = std::to_string(text.size()) + " chars";
        int quotes = 0;
        for (size_t i = 0; i < text.size() && quotes < 6; i++)
            if (text[i] == '"')
                out += (quotes++ ? "," : " quotes at ") + std::to_string(i);
        return out;
    }
    std::string out = "\"";
    for (char c : text)
        out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '"' ? "\\\"" : c == '\\' ? "\\\\" : std::string(1, c);
    return out + "\"";
}

std::string Shown(const Changes &changes)
{
    std::string out;
    for (const Change &c : changes)
        out += std::to_string(c.first) + ":" + Shown(c.second) + " ";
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
                << index << ": " << Shown(CL_ConfigString(index)) << " on the client, "
                << Shown(sv.configStrings[index]) << " on the server";
    }
}

// Texts for the random sequences. The characters a command line gives a
// meaning to are frequent: quotes, backslashes, comment marks, semicolons,
// line breaks, tabs, spaces. Lengths cluster where the split into pieces
// changes. '%' and bytes above 127 are left out: the message layer turns
// them into '.' for every text, however it is sent.
std::string RandomText(std::mt19937 &rng)
{
    static const int lengths[] = { 0, 1, 2, 3, 7, 40, 200, 998, 999, 1000, 1001, 1205, 1997, 1998, 1999, 2000, 2998 };
    static const char marks[] = "\"\"\"\\/*;\n\t \r\x01";
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    int length = lengths[pick(sizeof(lengths) / sizeof(lengths[0]))];
    std::string text(length, ' ');
    int shape = pick(5);
    for (char &c : text) {
        if (shape == 0) // only quotes
            c = '"';
        else if (shape == 1 || pick(4)) // plain printable text
            c = (char)(' ' + pick(95));
        else
            c = marks[pick(sizeof(marks) - 1)];
        if (c == '%')
            c = '"';
    }
    if (length) {
        // Quotes on the ends and on either side of a piece boundary.
        for (int at : { 0, length - 1, 997, 998, 999, 1000, 1996, 1997, 1998, 1999 })
            if (at < length && pick(3) == 0)
                text[at] = '"';
        if (pick(6) == 0)
            text[length - 1] = '\\';
    }
    return text;
}

TEST_F(ConfigStrings, TextsWithAnyCharacterReachTheClientWhole)
{
    StartListenGame();
    Changes got;
    ASSERT_TRUE(Deliver(&got)) << error;

    // The texts a game is likely to set, then random sequences.
    std::string nearStart = "x\"" + std::string(1203, 'y');
    std::vector<Changes> rounds = {
        { { A, "say \"hi\" there" }, { B, nearStart }, { C, "\"" } },
        { { A, "\"\"" }, { B, "\"quoted\"" }, { C, "a\\" }, { C, "a\\\"" } },
        { { A, "// not a comment" }, { B, "/* nor this */ \"/*\" x" }, { C, "a; quit\nb" } },
        { { A, std::string(999, '"') }, { B, std::string(1000, '"') }, { C, std::string(2500, '"') } },
        { { A, "" }, { B, "  spaces around  " }, { C, "tab\there" } },
    };
    std::mt19937 rng(20240611);
    const int indexes[] = { A, B, C };
    for (int round = 0; round < 60; round++) {
        Changes changes;
        int count = 1 + (int)(rng() % 5);
        for (int i = 0; i < count; i++)
            changes.push_back({ indexes[rng() % 3], RandomText(rng) });
        rounds.push_back(changes);
    }

    for (size_t round = 0; round < rounds.size(); round++) {
        const Changes &changes = rounds[round];
        SCOPED_TRACE("round " + std::to_string(round) + ": " + Shown(changes));
        std::map<int, std::string> start;
        for (int index : indexes)
            start[index] = sv.configStrings[index];
        for (const Change &c : changes)
            SV_SetConfigstring(c.first, c.second.c_str());
        got.clear();
        ASSERT_TRUE(Deliver(&got)) << error;
        ASSERT_EQ(Slot()->state, CS_ACTIVE);
        EXPECT_TRUE(FollowsTheServer(start, changes, got)) << "got " << Shown(got);
        for (int index : indexes)
            ASSERT_EQ(std::string(CL_ConfigString(index)), std::string(sv.configStrings[index]))
                << index << ": " << Shown(CL_ConfigString(index)) << " on the client, "
                << Shown(sv.configStrings[index]) << " on the server";
    }
}

} // namespace
