// Map start, shutdown, config strings, userinfo and the reliable queue.
#include "fixtures/sv_fixture.h"

using svfix::Server;

// Each test brings a server up with Boot or StartMap, acts on it through console commands (Exec),
// module system calls (Trap) or direct calls, and then checks what can be seen from outside:
// cvars, config strings, client slots, printed text and the module's call log. FakeClient fills a
// slot without any network, so the commands queued for a client can be read straight from its
// ring. A drop error makes Exec or Trap return false, leaves its text in error and stops the
// server. A test that goes on after one must therefore start a map again. ClearLog and
// PrintCapture::Start go before the action being checked, so that older output does not mix in.
TEST_F(Server, MapStartPublishesTheMapAndRunsTheModuleInOrder)
{
    // Boot starts no map, so the capture and the log cover the very first map start from its
    // beginning.
    Boot();
    PrintCapture::Start();
    ASSERT_TRUE(Exec("map t1")) << error;
    std::string out = PrintCapture::Stop();
    EXPECT_NE(out.find("------ Server Initialization ------\nServer: t1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("-----------------------------------\n"), std::string::npos);
    EXPECT_EQ(sv.state, SV_STATE_GAME);
    EXPECT_STREQ(Cvar_StringValue("mapname"), "t1");
    EXPECT_STRNE(Cvar_StringValue("sv_mapChecksum"), "");
    EXPECT_EQ(Cvar_IntValue("sv_running"), 1);
    EXPECT_STREQ(Cvar_StringValue("sv_serverRestarting"), "0");
    EXPECT_STREQ(Cvar_StringValue("nextmap"), "map_restart 0");
    // No master server is named unless the operator names one.
    for (int i = 1; i <= 5; i++)
        EXPECT_STREQ(Cvar_StringValue(va("sv_master%i", i)), "") << i;
    // Init, three settle frames and one more after the reconnects.
    EXPECT_EQ(Log(), "I0,0;F0;F100;F200;F300");
    // The four frames ran at 0, 100, 200 and 300, and each moved the time on by 100. The 50 ms
    // frames at the end of this test therefore log 450 and 500.
    EXPECT_EQ(svs.time, 400);

    char cs[BIG_INFO_STRING];
    SV_GetConfigstring(CS_SERVERINFO, cs, sizeof(cs));
    EXPECT_STREQ(Info_ValueForKey(cs, "mapname"), "t1");
    EXPECT_STREQ(Info_ValueForKey(cs, "sv_maxclients"), "4");
    SV_GetConfigstring(CS_SYSTEMINFO, cs, sizeof(cs));
    EXPECT_STREQ(Info_ValueForKey(cs, "sv_serverid"), va("%i", sv.serverId));
    EXPECT_STREQ(Info_ValueForKey(cs, "sv_cheats"), "0");
    SV_GetConfigstring(CS_GAMEINFO, cs, sizeof(cs));
    EXPECT_STREQ(Info_ValueForKey(cs, "gamestate"), "-1");

    // Frames continue at 50 ms steps.
    ClearLog();
    ASSERT_TRUE(Frame(50));
    ASSERT_TRUE(Frame(50));
    EXPECT_EQ(Log(), "F450;F500");
}

TEST_F(Server, MissingMapAndKillserverLeaveTheProcessRunning)
{
    StartMap();
    PrintCapture::Start();
    // A missing map is only printed and raises no drop error: Exec returns true and the running
    // game keeps its state.
    EXPECT_TRUE(Exec("map nowhere"));
    std::string out = PrintCapture::Stop();
    EXPECT_NE(out.find("Can't find map maps/nowhere.bsp\n"), std::string::npos) << out;
    EXPECT_EQ(sv.state, SV_STATE_GAME);

    PrintCapture::Start();
    EXPECT_TRUE(Exec("killserver"));
    out = PrintCapture::Stop();
    EXPECT_NE(out.find("----- Server Shutdown -----\n"), std::string::npos);
    EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
    EXPECT_EQ(svs.clients, nullptr);
    // Only the end of the log is compared, since it still holds entries from before the shutdown.
    EXPECT_EQ(Log().substr(Log().size() - 2), "S0");

    // Shutting down a stopped server prints nothing.
    PrintCapture::Start();
    SV_ShutdownServer("again");
    EXPECT_STREQ(PrintCapture::Stop(), "");

    ClearLog();
    ASSERT_TRUE(Exec("map t1")) << error;
    // After a full shutdown the time starts at 0 again. A map started over a running server
    // carries the time on instead, as the I400 in the test of humans and bots shows.
    EXPECT_EQ(Log(), "I0,0;F0;F100;F200;F300");
}

TEST_F(Server, ADropErrorInsideASystemCallUnwindsAndTheNextMapStarts)
{
    StartMap();
    Cmd_Tokenize("tg_trap 583");
    // The drop unwinds out of the module while it is still inside a system call. It also ends the
    // server, so sv_running is 0 and gvm is null afterwards.
    EXPECT_FALSE(Exec("tg_trap 583"));
    EXPECT_EQ(error, "Bad game system trap: 583");
    EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
    EXPECT_EQ(gvm, nullptr);

    ClearLog();
    ASSERT_TRUE(Exec("map t1")) << error;
    // The log equals that of a first start, so nothing of the interrupted call is left to disturb
    // the new module.
    EXPECT_EQ(Log(), "I0,0;F0;F100;F200;F300");
    // And module calls work again.
    EXPECT_TRUE(Exec("tg_trap 8"));
    EXPECT_NE(Log().find("T8=2"), std::string::npos) << Log();
}

TEST_F(Server, MapSetsCheatsBeforeTheModuleStarts)
{
    Boot();
    EXPECT_STREQ(Cvar_StringValue("sv_cheats"), "1");
    // The module's init reads sv_cheats through a system call.
    Cvar_Assign("tg_entitySize", "0");
    ASSERT_TRUE(Exec("map t1")) << error;
    EXPECT_STREQ(Cvar_StringValue("sv_cheats"), "0");
    // The map command's other name allows cheats.
    ASSERT_TRUE(Exec("devmap t1")) << error;
    EXPECT_STREQ(Cvar_StringValue("sv_cheats"), "1");
    EXPECT_STREQ(Cvar_StringValue("mapname"), "t1");
    // A plain map start after devmap has to clear sv_cheats again, or cheats would carry over into
    // a normal game.
    ASSERT_TRUE(Exec("map t1")) << error;
    EXPECT_STREQ(Cvar_StringValue("sv_cheats"), "0");
}

// One config string length and the commands it must produce. Each expected word is a command name
// and the length of its text, so "bcs0:999 bcs2:1" is a first piece of 999 characters and a last
// piece of one.
struct SplitCase {
    int length;
    const char *commands; // the command words queued, in order, with lengths
};

TEST_F(Server, ConfigStringsAreSplitIntoPieces)
{
    StartMap();
    serverClient_t *cl = FakeClient(1, CS_PRIMED, "primed");
    // A piece holds at most 999 characters. 999 fits a single cs, while 1000 needs bcs0 for the
    // start and bcs2 for the end. bcs1 appears only when a middle piece is needed: 2500 is 999 +
    // 999 + 502, but 1998 is exactly two full pieces and has none.
    const SplitCase cases[] = {
        { 999, "cs:999" },
        { 1000, "bcs0:999 bcs2:1" },
        { 2500, "bcs0:999 bcs1:999 bcs2:502" },
        { 1998, "bcs0:999 bcs2:999" },
        { 1999, "bcs0:999 bcs1:999 bcs2:1" },
    };
    // Each case takes the next index, so no case can overwrite the unsent command of the one
    // before. The 1998 case lands on 103, which the check for repeated text uses below.
    int index = 100;
    for (const SplitCase &c : cases) {
        std::string text(c.length, 'x');
        int before = cl->serverCommandSequence;
        SV_SetConfigstring(index, text.c_str());
        std::string got;
        // The sequence is the number of the newest command, and command n lies at n & 255. The new
        // ones therefore run from before + 1 up to and including the current sequence.
        for (int i = before + 1; i <= cl->serverCommandSequence; i++) {
            const char *cmd = cl->serverCommands[i & 255];
            Cmd_Tokenize(cmd);
            EXPECT_EQ(atoi(Cmd_Arg(1)), index);
            if (!got.empty())
                got += " ";
            got += std::string(Cmd_Arg(0)) + ":" + std::to_string(strlen(Cmd_Arg(2)));
        }
        EXPECT_EQ(got, c.commands) << c.length;
        char back[4096];
        SV_GetConfigstring(index, back, sizeof(back));
        EXPECT_EQ(std::string(back), text);
        index++;
    }

    // The same text again queues nothing.
    int before = cl->serverCommandSequence;
    // Index 103 already holds these 1998 characters.
    SV_SetConfigstring(103, std::string(1998, 'x').c_str());
    EXPECT_EQ(cl->serverCommandSequence, before);
    // A connected (not primed) client gets nothing; while loading it is only stored.
    cl->state = CS_CONNECTED;
    SV_SetConfigstring(200, "a");
    EXPECT_EQ(cl->serverCommandSequence, before);
    cl->state = CS_PRIMED;
    sv.state = SV_STATE_LOADING;
    SV_SetConfigstring(201, "b");
    EXPECT_EQ(cl->serverCommandSequence, before);
    sv.state = SV_STATE_GAME;
    SV_SetConfigstring(202, "c");
    EXPECT_STREQ(cl->serverCommands[cl->serverCommandSequence & 255], "cs 202 \"c\"\n");

    // A change of a string whose last change is still unsent overwrites it
    // in its place; once sent, or taken by a bot, a change queues anew.
    int seq = cl->serverCommandSequence;
    // The "c" at seq has not been sent, so "d" takes its slot and the sequence stays where it is.
    SV_SetConfigstring(202, "d");
    EXPECT_EQ(cl->serverCommandSequence, seq);
    EXPECT_STREQ(cl->serverCommands[seq & 255], "cs 202 \"d\"\n");
    SV_SetConfigstring(203, "e");
    EXPECT_EQ(cl->serverCommandSequence, seq + 1);
    // Marks everything as sent. The client may already have the "d" at seq, so "f" has to go into
    // a new command at seq + 2 and the old slot must keep its text.
    cl->serverCommandSent = cl->serverCommandSequence;
    SV_SetConfigstring(202, "f");
    EXPECT_EQ(cl->serverCommandSequence, seq + 2);
    EXPECT_STREQ(cl->serverCommands[seq & 255], "cs 202 \"d\"\n");
    // Nothing counts as sent here but everything is acknowledged, which is how a bot takes its
    // commands. Looking at serverCommandSent alone would overwrite a command that was already
    // consumed.
    cl->serverCommandSent = 0;
    cl->serverCommandAcked = cl->serverCommandSequence;
    SV_SetConfigstring(202, "g");
    EXPECT_EQ(cl->serverCommandSequence, seq + 3);
    EXPECT_STREQ(cl->serverCommands[(seq + 3) & 255], "cs 202 \"g\"\n");
    // Only a config string command is overwritten, never a game's own
    // command whose name begins alike.
    SV_SendReliableCommand(cl, "cstatus 202");
    // The game's cstatus command sits at seq + 4 and names the same number, so matching only the
    // first letters and the number would destroy it. The change goes to seq + 5.
    SV_SetConfigstring(202, "h");
    EXPECT_EQ(cl->serverCommandSequence, seq + 5);
    EXPECT_STREQ(cl->serverCommands[(seq + 4) & 255], "cstatus 202");
    SV_SendReliableCommand(cl, "cstatus");
    // A command without any number reads as 0 when parsed, so index 0 is the one that could be
    // mistaken for a match with the bare "cstatus".
    SV_SetConfigstring(0, "i");
    EXPECT_EQ(cl->serverCommandSequence, seq + 7);
    EXPECT_STREQ(cl->serverCommands[(seq + 6) & 255], "cstatus");

    EXPECT_FALSE(Trap(nullptr, GT_SET_CONFIGSTRING, 2048, (int)(intptr_t) "x"));
    EXPECT_EQ(error, "SV_SetConfigstring: bad index 2048\n");
    // The bad index dropped the server, so the next check needs a new map. cl belongs to the old
    // server and is not used from here on.
    StartMap();
    char small[4];
    EXPECT_FALSE(Trap(nullptr, GT_GET_CONFIGSTRING, 0, (int)(intptr_t)small, 0));
    EXPECT_EQ(error, "SV_GetConfigstring: bufferSize == 0");
}

// A module's text goes out as it is, quotes and all, between the command's
// own quotes: clients of every version read this form.
TEST_F(Server, ConfigStringTextsGoOutUnchanged)
{
    StartMap();
    serverClient_t *cl = FakeClient(1, CS_PRIMED, "primed");
    // A quote, 997 letters and two more quotes make 1000 characters. The first piece ends after
    // the second quote at 999, and the last quote travels alone in bcs2. In the other text all
    // 1998 characters are quotes, so a length counted after any escaping would split it elsewhere.
    const std::string x997(997, 'x'), q999(999, '"');
    struct {
        std::string text;
        std::vector<std::string> commands;
    } cases[] = {
        { "say \"hi\" there", { "cs 300 \"say \"hi\" there\"\n" } },
        { "\"", { "cs 300 \"\"\"\n" } },
        { "a\\", { "cs 300 \"a\\\"\n" } },
        { "// x /* y ; z\n", { "cs 300 \"// x /* y ; z\n\"\n" } },
        { "\"" + x997 + "\"\"", { "bcs0 300 \"\"" + x997 + "\"\"\n", "bcs2 300 \"\"\"\n" } },
        { q999 + q999, { "bcs0 300 \"" + q999 + "\"\n", "bcs2 300 \"" + q999 + "\"\n" } },
    };
    for (const auto &c : cases) {
        // Everything queued so far has gone out: nothing is overwritten.
        cl->serverCommandSent = cl->serverCommandSequence;
        int before = cl->serverCommandSequence;
        ASSERT_TRUE(Trap(nullptr, GT_SET_CONFIGSTRING, 300, (int)(intptr_t)c.text.c_str())) << error;
        // The raw commands are compared, not their tokens as in the split test, because the
        // tokenizer would end an argument at the first inner quote.
        std::vector<std::string> queued;
        for (int i = before + 1; i <= cl->serverCommandSequence; i++)
            queued.push_back(cl->serverCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
        EXPECT_EQ(queued, c.commands) << c.text;
        EXPECT_EQ(std::string(sv.configStrings[300]), c.text);
    }
}

TEST_F(Server, UserinfoIsBoundedAndCheckedByIndex)
{
    StartMap();
    // The text is 6 + 40 + 6 + 1100 = 1152 characters long. It is cut to 1023 inside the rate
    // value, so the name stays whole in the userinfo and is shortened to 31 only in the client's
    // name field.
    std::string info = "\\name\\" + std::string(40, 'n') + "\\rate\\" + std::string(1100, '9');
    SV_SetUserinfo(2, info.c_str());
    EXPECT_EQ(strlen(svs.clients[2].userinfo), 1023u);
    EXPECT_EQ(std::string(svs.clients[2].name), std::string(31, 'n'));
    // Eight bytes hold seven characters and the terminator: the six of "\name\" and the first
    // letter of the value.
    char out[8];
    SV_GetUserinfo(2, out, sizeof(out));
    EXPECT_STREQ(out, "\\name\\n");

    // The fixture's four slots are 0 to 3, so 4 is the first index past the end.
    const struct {
        int trap, client, size;
        const char *text;
    } bad[] = {
        { GT_SET_USERINFO, 4, 0, "SV_SetUserinfo: bad index 4\n" },
        { GT_SET_USERINFO, -1, 0, "SV_SetUserinfo: bad index -1\n" },
        { GT_GET_USERINFO, 4, 8, "SV_GetUserinfo: bad index 4\n" },
        { GT_GET_USERINFO, 0, 0, "SV_GetUserinfo: bufferSize == 0" },
    };
    for (const auto &b : bad) {
        // Every case ends in a drop that stops the server, so each needs a map of its own.
        StartMap();
        char buffer[8];
        // The same argument is the text to read when setting and the buffer to fill when getting.
        int a2 = b.trap == GT_SET_USERINFO ? (int)(intptr_t) "\\name\\x" : (int)(intptr_t)buffer;
        EXPECT_FALSE(Trap(nullptr, b.trap, b.client, a2, b.size));
        EXPECT_EQ(error, b.text);
    }
}

TEST_F(Server, TheTwoHundredFiftySeventhCommandDropsTheClient)
{
    StartMap();
    serverClient_t *cl = FakeClient(1, CS_ACTIVE, "flood");
    // Nothing is acknowledged, so these 256 commands fill every slot of the ring and the client is
    // still kept.
    for (int i = 0; i < 256; i++)
        SV_SendReliableCommand(cl, "print \"%i\"", i);
    EXPECT_EQ(cl->state, CS_ACTIVE);
    PrintCapture::Start();
    // One more would overwrite a command the client has not confirmed, and the reliable stream
    // would have a hole. The client is dropped instead.
    SV_SendReliableCommand(cl, "print \"last\"");
    std::string out = PrintCapture::Stop();
    EXPECT_EQ(cl->state, CS_ZOMBIE);
    EXPECT_NE(out.find("===== pending server commands =====\n"), std::string::npos);
    EXPECT_NE(out.find("cmd     1: print \"0\"\n"), std::string::npos);
    // The list starts at the oldest pending command, number 1, and shows the overflowing text
    // under 258 although it is the 257th sent.
    EXPECT_NE(out.find("cmd   258: print \"last\"\n"), std::string::npos) << out;
    // The overflowing text is not stored, the drop's own commands are.
    EXPECT_STREQ(cl->serverCommands[cl->serverCommandSequence & 255],
                 "disconnect \"Server command overflow\"");
    // 259 & 255 is 3, so the disconnect now lies where print "2" was. Commands of a client being
    // dropped may overwrite unconfirmed ones.
    EXPECT_EQ(cl->serverCommandSequence, 259);
    EXPECT_NE(Log().find("D1"), std::string::npos);
}

TEST_F(Server, BroadcastsSkipFilteredClientsAndShowSafeText)
{
    StartMap();
    serverClient_t *a = FakeClient(1, CS_ACTIVE, "a");
    serverClient_t *b = FakeClient(2, CS_ACTIVE, "b");
    b->entity->r.serverFlags |= SVF_NOBROADCAST_COMMANDS;
    PrintCapture::Start();
    // A null client means everyone. The server's own echo leaves out the [lon] and [lof] marks and
    // shows the line break as a backslash and an n, so the message stays on one console line.
    SV_SendReliableCommand(nullptr, "print \"[lon]hello\n[lof]\"");
    std::string out = PrintCapture::Stop();
    EXPECT_NE(out.find("broadcast: print \"hello\\n\"\n"), std::string::npos) << out;
    EXPECT_EQ(a->serverCommandSequence, 1);
    EXPECT_EQ(b->serverCommandSequence, 0);
}

// A slot count the server had to correct counts as changed: the next
// "map_restart" starts the map in full, and the one after restarts quickly.
TEST_F(Server, ACorrectedSlotCountMakesTheNextRestartAFullOne)
{
    struct Case {
        const char *name;
        const char *commandLine; // extra start-up settings
        const char *lowerTo;     // then "sv_maxclients" set to this and "map t1", or null
        int count;               // the corrected count
    };
    // In the second case a client sits in slot 2, so a request for one slot is raised to 2 + 1 =
    // 3.
    const Case cases[] = {
        { "above 64 at the first map", "+set sv_maxclients 100", nullptr, 64 },
        { "below the highest connected slot", "", "1", 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartMap(c.commandLine);
        if (c.lowerTo) {
            FakeClient(2, CS_CONNECTED, "kept");
            Cvar_AssignChecked("sv_maxclients", c.lowerTo);
            ASSERT_TRUE(Exec("map t1")) << error;
        }
        EXPECT_EQ(sv_maxclients->intValue, c.count);

        PrintCapture::Start();
        // The correction still counts as a change here, so the quick restart gives way to a full
        // start, which prints the initialization banner.
        ASSERT_TRUE(Exec("map_restart")) << error;
        std::string out = PrintCapture::Stop();
        EXPECT_NE(out.find("sv_maxclients variable change -- restarting.\n"), std::string::npos) << out;
        EXPECT_NE(out.find("------ Server Initialization ------\n"), std::string::npos) << out;
        EXPECT_EQ(sv_maxclients->intValue, c.count);

        PrintCapture::Start();
        ASSERT_TRUE(Exec("map_restart")) << error;
        out = PrintCapture::Stop();
        // The full start has used up the change. If it had not, every later map_restart would be a
        // full one.
        EXPECT_EQ(out.find("sv_maxclients variable change"), std::string::npos) << out;
        EXPECT_EQ(out.find("------ Server Initialization ------\n"), std::string::npos) << out;
        // The extra settings are read at start-up, so every case needs a fresh boot. The test
        // framework calls TearDown once more after the body, so it has to bear a second call.
        TearDown();
        base.clear();
    }
}

TEST_F(Server, HumansReturnToConnectedAndBotsStayActiveAcrossMaps)
{
    StartMap();
    FakeClient(1, CS_ACTIVE, "human");
    serverClient_t *bot = FakeClient(2, CS_ACTIVE, "bot");
    // The address type alone makes this client a bot; otherwise both are set up alike.
    bot->channel.remoteAddress.type = ADDR_BOT;
    ClearLog();
    ASSERT_TRUE(Exec("map t1")) << error;
    EXPECT_EQ(svs.clients[1].state, CS_CONNECTED);
    EXPECT_EQ(svs.clients[2].state, CS_ACTIVE);
    // The new map starts the module again, so the bot's entity pointer must be the one the new
    // module gives for its slot.
    EXPECT_EQ(svs.clients[2].entity, SV_GameEntityByNum(2));
    // The old module shuts down, and the new one starts at the time already reached. Both clients
    // are connected again after three settle frames, and only the bot in slot 2 gets a B entry,
    // because the human has yet to load the map.
    EXPECT_EQ(Log(), "S0;I400,0;F400;F500;F600;C1,0;C2,1;B2;F700");

    // Raising the slot count keeps both at their indexes.
    Cvar_AssignChecked("sv_maxclients", "8");
    ASSERT_TRUE(Exec("map t1")) << error;
    EXPECT_EQ(sv_maxclients->intValue, 8);
    EXPECT_EQ(svs.clients[1].state, CS_CONNECTED);
    EXPECT_EQ(std::string(svs.clients[1].name), "human");
    EXPECT_EQ(svs.clients[2].state, CS_ACTIVE);
    // Lowering it below the highest connected slot is refused.
    Cvar_AssignChecked("sv_maxclients", "1");
    ASSERT_TRUE(Exec("map t1")) << error;
    // The human and the bot hold slots 1 and 2, so at least three slots must remain.
    EXPECT_EQ(sv_maxclients->intValue, 3);

    // A refusal drops; game type 2 drops the bots.
    Cvar_Assign("g_gametype", "2");
    sv_gametype = Cvar_Get("g_gametype", "5", 0);
    Cvar_Assign("tg_refuse", "go away");
    SV_StartMap("t1", 0);
    // The refused human stays as a zombie, while the bot's slot is free at once.
    EXPECT_EQ(svs.clients[1].state, CS_ZOMBIE);
    EXPECT_EQ(svs.clients[2].state, CS_FREE);
}
