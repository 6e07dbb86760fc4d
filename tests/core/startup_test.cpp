// Start-up lines, the frame-time rules and the event loop, driven by a
// scripted event source in place of the platform's.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "fixtures/engine_reset.h"
#include "fixtures/print_capture.h"
#include "fixtures/whole_file.h"
#include "include/platform_api.h"
#include "platform/sys_local.h"
#include "client/client.h"

extern zoneHeap_t *mainZone;

namespace {

// The layers the start-up lines work on, from clean state.
void StartLineLayers(void)
{
    ResetCoreState();
    Com_StartSmallZone();
    Cvar_Startup();
    Cbuf_Startup();
    Com_StartMainZone();
    Cmd_Startup();
}

// ---------------------------------------------------------------- scripted events

std::vector<systemEvent_t> g_script;
size_t g_next;
int g_idleTime; // time of the empty event once the script is used up
int g_fetches;

systemEvent_t ScriptedEvent(void)
{
    g_fetches++;
    if (g_next < g_script.size())
        return g_script[g_next++];
    systemEvent_t none = {};
    none.time = g_idleTime;
    return none;
}

void Script(std::initializer_list<int> emptyTimes)
{
    g_script.clear();
    g_next = 0;
    for (int t : emptyTimes) {
        systemEvent_t e = {};
        e.time = t;
        g_script.push_back(e);
    }
    if (emptyTimes.size())
        g_idleTime = *(emptyTimes.end() - 1);
}

systemEvent_t ConsoleEvent(const char *text)
{
    systemEvent_t e = {};
    e.kind = SYSEV_CONSOLE;
    int n = (int)strlen(text) + 1;
    e.data = Z_Malloc(n);
    memcpy(e.data, text, n);
    e.dataLength = n;
    return e;
}

// A temporary base folder with a default.cfg, and the engine started over
// it with the given extra command line.
struct Engine : ::testing::Test {
    KeptHooks keptHooks;
    std::string base;
    char commandLine[1024];

    // The folder, made before a death test's child is, so that the test's
    // tear-down removes it.
    void MakeBase(const char *defaultCfg)
    {
        char tmpl[] = "/tmp/kestupXXXXXX";
        base = mkdtemp(tmpl);
        std::string main = base + "/main";
        mkdir(main.c_str(), 0755);
        WriteWholeFile(main + "/default.cfg", defaultCfg);
    }

    // prepare runs on the fresh core just before the start-up.
    void StartWith(const char *extra, const char *defaultCfg = "echo default\n", int clock = 0,
                   void (*prepare)(void) = nullptr)
    {
        ResetEngineState();
        if (prepare)
            prepare();
        if (base.empty())
            MakeBase(defaultCfg);
        snprintf(commandLine, sizeof(commandLine), "+set fs_basepath %s +set fs_homepath %s %s", base.c_str(),
                 base.c_str(), extra);
        com_eventSource = ScriptedEvent;
        // A client started here runs without a renderer (no window).
        cl_rendererEntry = nullptr;
        Script({});
        g_idleTime = clock;
        Com_Startup(commandLine);
    }
    void TearDown() override
    {
        if (!base.empty())
            system(("rm -rf " + base).c_str());
    }
};

// ---------------------------------------------------------------- start-up lines

TEST(StartupLines, SplitsAtPlusAndNewline)
{
    char line[] = "+set x 1 +map m";
    Com_SplitCommandLine(line);
    ASSERT_EQ(Com_StartupLineCount(), 3);
    EXPECT_STREQ(Com_StartupLine(0), "");
    EXPECT_STREQ(Com_StartupLine(1), "set x 1 ");
    EXPECT_STREQ(Com_StartupLine(2), "map m");

    char two[] = "a\nb+c";
    Com_SplitCommandLine(two);
    ASSERT_EQ(Com_StartupLineCount(), 3);
    EXPECT_STREQ(Com_StartupLine(1), "b");
}

TEST(StartupLines, TheThirtySecondLineKeepsTheRest)
{
    std::string text;
    for (int i = 1; i <= 33; i++)
        text += "+p" + std::to_string(i);
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    Com_SplitCommandLine(buf.data());
    ASSERT_EQ(Com_StartupLineCount(), MAX_START_LINES);
    EXPECT_STREQ(Com_StartupLine(30), "p30");
    EXPECT_STREQ(Com_StartupLine(31), "p31+p32+p33");
}

TEST(StartupLines, SafeIsBlankedAndQueuedLinesSkipIt)
{
    StartLineLayers();
    char line[] = "+set a 1 +SAFE +echo x";
    Com_SplitCommandLine(line);
    EXPECT_TRUE(Com_CheckSafeStart());
    EXPECT_STREQ(Com_StartupLine(2), "");
    EXPECT_TRUE(Com_QueueStartupCommands());

    char noSafe[] = "+set a 1 +set b 2";
    Com_SplitCommandLine(noSafe);
    EXPECT_FALSE(Com_CheckSafeStart());
    // Only set lines: nothing but sets is queued.
    EXPECT_FALSE(Com_QueueStartupCommands());
}

TEST(StartupLines, SetsAreAppliedAsUserCreatedAndByName)
{
    StartLineLayers();
    char line[] = "+set alpha \"two words\" +set beta 7 +Set gamma 1 +set";
    Com_SplitCommandLine(line);
    Com_ApplyStartupSets("beta");
    EXPECT_EQ(Cvar_Find("alpha"), nullptr);
    ASSERT_NE(Cvar_Find("beta"), nullptr);
    Com_ApplyStartupSets(nullptr);
    EXPECT_STREQ(Cvar_StringValue("alpha"), "two words");
    EXPECT_TRUE(Cvar_Find("alpha")->flags & CVF_USERCREATED);
    // "set" is matched case-sensitively.
    EXPECT_EQ(Cvar_Find("gamma"), nullptr);
    // A set line without a name assigns the variable of the empty name.
    ASSERT_NE(Cvar_Find(""), nullptr);
    EXPECT_TRUE(Cvar_Find("")->flags & CVF_USERCREATED);
}

// The second pass of the sets runs after code registered some of them: those
// stay their owners', so a variable restart keeps the records they hold.
TEST(StartupLines, ASetOfARegisteredVariableLeavesItItsOwners)
{
    StartLineLayers();
    char line[] = "+set owned 5 +set loose 6";
    Com_SplitCommandLine(line);
    Com_ApplyStartupSets(nullptr);
    consoleVar_t *owned = Cvar_Get("owned", "1", CVF_ARCHIVE);
    Com_ApplyStartupSets(nullptr);
    EXPECT_EQ(owned->flags, CVF_ARCHIVE);
    EXPECT_TRUE(Cvar_Find("loose")->flags & CVF_USERCREATED);

    Cmd_ExecuteLine("cvar_restart");
    EXPECT_EQ(Cvar_Find("owned"), owned);
    EXPECT_STREQ(owned->text, "1");
    EXPECT_EQ(Cvar_Find("loose"), nullptr);
}

// ---------------------------------------------------------------- start-up and frames

TEST_F(Engine, StartsUpAndRegistersTheCoreVariables)
{
    PrintCapture::Start();
    StartWith("+set dedicated 1");
    const char *out = PrintCapture::Stop();
    (void)out;
    EXPECT_STREQ(Cvar_StringValue("version"), "Kest 1.1 win-x86 Dec 17 2001");
    EXPECT_EQ(Cvar_IntValue("viewlog"), 1); // forced on a dedicated server
    EXPECT_STREQ(Cvar_StringValue("arch"), "linux");
    EXPECT_EQ(Cvar_IntValue("com_recommendedSet"), 1);
    EXPECT_TRUE(com_startupComplete);
    // A dedicated server queues no cinematic (the server registers
    // "nextmap" empty).
    const consoleVar_t *nextmap = Cvar_Find("nextmap");
    EXPECT_TRUE(!nextmap || !nextmap->text[0]);
}

TEST_F(Engine, ClientStartQueuesTheIntroOnce)
{
    StartWith("+set dedicated 0");
    EXPECT_STREQ(Cvar_StringValue("nextmap"), "cinematic kestintro.RoQ");
    EXPECT_EQ(Cvar_IntValue("com_introplayed"), 1);
}

struct AdjustCase {
    const char *fixedtime, *timescale;
    int dedicated, svRunning, in, out;
    bool hitch;
};

void RaiseDropError(void)
{
    Com_RaiseError(ERRLEVEL_DROP, "probe failure");
}

TEST_F(Engine, AnErrorDuringStartUpEndsTheProgram)
{
    // The error's own text went to the console; the fatal line says only
    // where it happened.
    MakeBase("raise\n");
    EXPECT_EXIT(StartWith("+set dedicated 1", "", 0, [] { Cmd_AddCommand("raise", RaiseDropError); }),
                ::testing::ExitedWithCode(1), "(^|\n)Error during initialization\n$");
}

TEST_F(Engine, FrameTimeRules)
{
    StartWith("+set dedicated 0");
    const AdjustCase cases[] = {
        { "0", "0.5", 0, 0, 15, 7, false },    { "0", "0.01", 0, 0, 15, 1, false },
        { "0", "0", 0, 0, 15, 15, false },     { "10", "1", 0, 0, 37, 10, false },
        { "0", "1", 0, 1, 900, 200, false },   { "0", "1", 0, 0, 900, 900, false },
        { "0", "1", 0, 0, 9000, 5000, false }, { "0", "1", 1, 0, 900, 900, true },
        { "0", "1", 1, 0, 500, 500, false },   { "0", "1", 1, 1, 9000, 5000, true },
        { "0", "1", 0, 0, 0, 1, false },
    };
    for (const AdjustCase &c : cases) {
        Cvar_Assign("fixedtime", c.fixedtime);
        Cvar_Assign("timescale", c.timescale);
        Cvar_Assign("dedicated", c.dedicated ? "1" : "0");
        Cvar_Get("dedicated", "0", 0); // apply the latched value
        Cvar_Assign("sv_running", c.svRunning ? "1" : "0");
        PrintCapture::Start();
        int got = Com_AdjustFrameMsec(c.in);
        std::string out = PrintCapture::Stop();
        EXPECT_EQ(got, c.out) << c.fixedtime << " " << c.timescale << " " << c.in;
        EXPECT_EQ(out.find("Hitch warning: ") != std::string::npos, c.hitch) << out;
        if (c.hitch) {
            EXPECT_NE(out.find(std::string("Hitch warning: ") + std::to_string(c.in) + " msec frame time\n"),
                      std::string::npos);
        }
    }
}

TEST_F(Engine, FirstFrameIsMeasuredFromStartUp)
{
    // Started long after the clock's zero, the first frame is 16 ms.
    StartWith("+set dedicated 1", "echo default\n", 279000);
    Script({ 279016 });
    PrintCapture::Start();
    Com_RunFrame();
    std::string out = PrintCapture::Stop();
    EXPECT_EQ(out.find("Hitch warning"), std::string::npos) << out;
    EXPECT_EQ(com_frameStartTime, 279016);
}

TEST_F(Engine, FramesWaitForTheMinimumLength)
{
    StartWith("+set dedicated 0");
    Cvar_Assign("com_maxfps", "85");
    // The first frame measures from 0: one empty event is enough.
    Script({ 1000 });
    Com_RunFrame();
    EXPECT_EQ(com_frameStartTime, 1000);

    // 85 frames per second: 11 ms at least.
    Script({ 1004, 1009, 1011, 1020 });
    g_fetches = 0;
    Com_RunFrame();
    EXPECT_EQ(com_frameStartTime, 1011);

    // Without a limit one millisecond is enough.
    Cvar_Assign("com_maxfps", "0");
    Script({ 1011, 1012 });
    Com_RunFrame();
    EXPECT_EQ(com_frameStartTime, 1012);

    Cvar_Assign("com_maxfps", "85");
    Cvar_Assign("timedemo", "1");
    Script({ 1013 });
    Com_RunFrame();
    EXPECT_EQ(com_frameStartTime, 1013);

    // A clock that runs backwards restarts the measure instead of waiting.
    Cvar_Assign("timedemo", "0");
    Script({ 500, 505, 511 });
    Com_RunFrame();
    EXPECT_EQ(com_frameStartTime, 511);
}

TEST_F(Engine, QueuedStartupCommandsRunInTheFirstFrame)
{
    StartWith("+set dedicated 1 +set probe 1 +set probe 2");
    EXPECT_STREQ(Cvar_StringValue("probe"), "2");
    Cvar_Assign("probe", "x");
    Script({ 10 });
    Com_RunFrame();
    EXPECT_STREQ(Cvar_StringValue("probe"), "2");
}

TEST_F(Engine, ADropErrorEndsOnlyTheFrame)
{
    StartWith("+set dedicated 1 +set developer 1");
    Script({ 10 });
    Com_RunFrame(); // runs the queued start-up commands
    g_script.assign(1, ConsoleEvent("error drop"));
    g_next = 0;
    g_idleTime = 20;
    usleep(120 * 1000);
    int before = com_frameCounter;
    Com_RunFrame(); // the error command runs in this frame and unwinds
    EXPECT_NE(std::string(com_errorText).find("Testing drop error"), std::string::npos);
    EXPECT_EQ(com_frameCounter, before);
    g_idleTime = 30;
    Com_RunFrame();
    EXPECT_EQ(com_frameCounter, before + 1);
}

TEST_F(Engine, SwitchingToDedicatedAtRunTimeShowsTheConsoleForGood)
{
    StartWith("+set dedicated 0");
    Script({ 1000 });
    Com_RunFrame();
    EXPECT_EQ(Sys_ConsoleLevel(), 0); // a client hides the console (viewlog 0)
    // The switch is latched: it takes effect at the next frame, which shows
    // the console with closing it ending the program.
    Cvar_AssignChecked("dedicated", "1");
    EXPECT_EQ(Cvar_IntValue("dedicated"), 0);
    Script({ 1020 });
    Com_RunFrame();
    EXPECT_EQ(Cvar_IntValue("dedicated"), 1);
    EXPECT_EQ(Sys_ConsoleLevel(), 1);
    EXPECT_EXIT(
        {
            sys_closeRequested = 1;
            Sys_ConsoleCloseRequested();
            exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- event loop

TEST_F(Engine, PushedRingKeepsTheNewestAndFreesTheLost)
{
    StartWith("+set dedicated 1");
    Cbuf_ExecuteBuffer();
    int baseline = mainZone->usedBytes;
    g_script.clear();
    g_next = 0;
    for (int i = 0; i < 300; i++)
        g_script.push_back(ConsoleEvent(va("set ev%d 1", i)));
    systemEvent_t none = {};
    none.time = 55;
    g_script.push_back(none);
    g_idleTime = 55;

    PrintCapture::Start();
    EXPECT_EQ(Com_EventClock(), 55);
    std::string out = PrintCapture::Stop();
    size_t first = out.find("WARNING: Com_PushEvent overflow\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(out.find("WARNING: Com_PushEvent overflow\n", first + 1), std::string::npos);

    Com_EventLoop();
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(Cvar_Find("ev43"), nullptr);
    EXPECT_NE(Cvar_Find("ev44"), nullptr);
    EXPECT_NE(Cvar_Find("ev299"), nullptr);
    // Every event's data was freed (the new variables live in the small zone).
    EXPECT_EQ(mainZone->usedBytes, baseline);
}

TEST_F(Engine, OversizePacketsAreDropped)
{
    StartWith("+set dedicated 1");
    systemEvent_t p = {};
    p.kind = SYSEV_PACKET;
    p.dataLength = (int)sizeof(netAddress_t) + MAX_MSGLEN + 1;
    p.data = Z_Malloc(p.dataLength);
    g_script.assign(1, p);
    g_next = 0;
    PrintCapture::Start();
    Com_EventLoop();
    EXPECT_NE(std::string(PrintCapture::Stop()).find("Com_EventLoop: oversize packet\n"), std::string::npos);
}

// Text past a command line's limit never runs as a command: not from a
// configuration file, a console line or a variable's command text; the
// lines after it run.
TEST_F(Engine, NothingPastALongLinesLimitRuns)
{
    // Cut at the limit, the end would run as "echo INJECTED_TAIL".
    std::string line = "set longval \"" + std::string(1010, 'A') + "Xecho INJECTED_TAIL\"";
    ASSERT_EQ(line.find("Xecho"), 1023u);
    std::string cfg = line + "\nset afterConfig 1\n";
    StartWith("+set dedicated 1", cfg.c_str());
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(Cvar_IntValue("afterConfig"), 1);
    EXPECT_EQ(Cvar_Find("longval"), nullptr);

    WriteWholeFile(base + "/main/long.cfg", line + "\nset afterExec 1\n");
    Cvar_Assign("longscript", line.c_str());
    g_script.clear();
    g_script.push_back(ConsoleEvent("exec long"));
    g_script.push_back(ConsoleEvent((line + "\nset afterTyped 1").c_str()));
    g_script.push_back(ConsoleEvent("vstr longscript;set afterVstr 1"));
    g_next = 0;
    PrintCapture::Start();
    Com_EventLoop();
    Cbuf_ExecuteBuffer();
    std::string out = PrintCapture::Stop();
    EXPECT_EQ(out.find("INJECTED_TAIL"), std::string::npos) << out;
    const std::string dropped = "Cbuf_ExecuteBuffer: a line longer than 1023 characters is dropped: ";
    size_t first = out.find(dropped);
    ASSERT_NE(first, std::string::npos) << out;
    size_t second = out.find(dropped, first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find(dropped, second + 1), std::string::npos) << out;
    EXPECT_EQ(Cvar_Find("longval"), nullptr);
    EXPECT_EQ(Cvar_IntValue("afterExec"), 1);
    EXPECT_EQ(Cvar_IntValue("afterTyped"), 1);
    EXPECT_EQ(Cvar_IntValue("afterVstr"), 1);
}

TEST_F(Engine, AnUnknownEventKindIsFatal)
{
    StartWith("+set dedicated 1");
    systemEvent_t bad = {};
    bad.kind = (systemEventKind_t)7;
    g_script.assign(1, bad);
    g_next = 0;
    EXPECT_EXIT(Com_EventLoop(), ::testing::ExitedWithCode(1), "Com_EventLoop: bad event type 7");
}

TEST_F(Engine, DropSimulationDropsAboutTheShare)
{
    StartWith("+set dedicated 1");
    // Each packet that reaches the server prints its handling time.
    Cvar_Assign("sv_running", "1");
    Cvar_Assign("com_speeds", "3");
    for (const char *share : { "0", "0.5" }) {
        Cvar_Assign("com_dropsim", share);
        g_script.clear();
        g_next = 0;
        for (int i = 0; i < 2000; i++) {
            systemEvent_t p = {};
            p.kind = SYSEV_PACKET;
            p.dataLength = (int)sizeof(netAddress_t) + 4;
            p.data = Z_Malloc(p.dataLength);
            g_script.push_back(p);
        }
        PrintCapture::Start();
        Com_EventLoop();
        std::string out = PrintCapture::Stop();
        int delivered = 0;
        for (size_t at = out.find("SV_PacketEvent time: "); at != std::string::npos;
             at = out.find("SV_PacketEvent time: ", at + 1))
            delivered++;
        if (!strcmp(share, "0")) {
            EXPECT_EQ(delivered, 2000);
        } else {
            EXPECT_GT(delivered, 800);
            EXPECT_LT(delivered, 1200);
        }
    }
}

// ---------------------------------------------------------------- platform queue

TEST(SystemEvents, FullRingLosesTheOldestAndFreesIt)
{
    ResetCoreState();
    Com_StartSmallZone();
    Cvar_Startup();
    Com_StartMainZone();
    Sys_ResetEventQueue();
    int baseline = mainZone->usedBytes;
    PrintCapture::Start();
    for (int i = 0; i < MAX_QUED_EVENTS + 1; i++) {
        int *data = (int *)Z_Malloc(sizeof(int));
        *data = i;
        Sys_QueEvent(5, SYSEV_CONSOLE, i, 0, sizeof(int), data);
    }
    std::string out = PrintCapture::Stop();
    EXPECT_NE(out.find("Sys_QueEvent: overflow\n"), std::string::npos);
    systemEvent_t first = Sys_FetchEvent();
    EXPECT_EQ(first.value, 1);
    Z_Free(first.data);
    for (int i = 2; i <= MAX_QUED_EVENTS; i++) {
        systemEvent_t e = Sys_FetchEvent();
        EXPECT_EQ(e.value, i);
        Z_Free(e.data);
    }
    EXPECT_EQ(mainZone->usedBytes, baseline);
}

// The counts of queued and taken events come round after four billion:
// across that point (and the signed one) every event still comes out, in
// order, and a reset still frees what waits.
TEST(SystemEvents, EventsGoOnAcrossTheCountsWrap)
{
    for (unsigned start : { 0x7ffffff0u, 0xfffffff0u }) {
        SCOPED_TRACE(start);
        ResetCoreState();
        Com_StartSmallZone();
        Cvar_Startup();
        Com_StartMainZone();
        Sys_ResetEventQueueAt(start);
        int baseline = mainZone->usedBytes;
        // a few at a time, through the wrap, each taken back
        int next = 0;
        for (int round = 0; round < 8; round++) {
            for (int i = 0; i < 5; i++)
                Sys_QueEvent(5, SYSEV_KEY, next + i, 1, 0, nullptr);
            for (int i = 0; i < 5; i++)
                EXPECT_EQ(Sys_FetchEvent().value, next + i);
            next += 5;
        }
        // a full ring across the wrap loses only the oldest
        PrintCapture::Start();
        for (int i = 0; i < MAX_QUED_EVENTS + 3; i++)
            Sys_QueEvent(5, SYSEV_KEY, i, 1, 0, nullptr);
        EXPECT_NE(std::string(PrintCapture::Stop()).find("Sys_QueEvent: overflow\n"), std::string::npos);
        for (int i = 3; i < MAX_QUED_EVENTS + 3; i++)
            EXPECT_EQ(Sys_FetchEvent().value, i);
        // what waits across the wrap is freed by a reset
        Sys_ResetEventQueueAt(start);
        for (int i = 0; i < 40; i++)
            Sys_QueEvent(5, SYSEV_CONSOLE, i, 0, 8, Z_Malloc(8));
        EXPECT_GT(mainZone->usedBytes, baseline);
        Sys_ResetEventQueue();
        EXPECT_EQ(mainZone->usedBytes, baseline);
    }
}

TEST(SystemEvents, TypedLinesArriveAsOneConsoleEvent)
{
    ResetCoreState();
    Com_StartSmallZone();
    Cvar_Startup();
    Com_StartMainZone();
    Sys_ResetEventQueue();
    PrintCapture::Start();
    Sys_ConsoleFeedInput("a\nb\n", 4);
    PrintCapture::Stop();
    systemEvent_t e = Sys_FetchEvent();
    ASSERT_EQ(e.kind, SYSEV_CONSOLE);
    EXPECT_STREQ((const char *)e.data, "a\nb");
    EXPECT_EQ(e.dataLength, 5);
    Z_Free(e.data);

    // With nothing pending: the empty event, stamped with the raw clock.
    systemEvent_t none = Sys_FetchEvent();
    EXPECT_EQ(none.kind, SYSEV_NONE);
    EXPECT_LE(abs(none.time - Sys_RawMsec()), 50);
}

// Lines past the room of one fetch wait, whole and in order, for the next.
TEST(SystemEvents, ALineThatFindsNoRoomWaitsWholeForTheNextFetch)
{
    ResetCoreState();
    Com_StartSmallZone();
    Cvar_Startup();
    Com_StartMainZone();
    std::string first = "set a " + std::string(493, 'a') + "\n"; // 500 bytes
    std::string input = first + "set rconPassword CorrectHorseBatteryStaple\nset b 1\n";
    Sys_ConsoleFeedInput(input.c_str(), (int)input.size());
    auto fetch = [] {
        const char *text = Sys_ConsoleWindowInput();
        return std::string(text ? text : "(none)");
    };
    EXPECT_EQ(fetch(), first);
    EXPECT_EQ(fetch(), "set rconPassword CorrectHorseBatteryStaple\nset b 1\n");
    EXPECT_EQ(fetch(), "(none)");
}

TEST(SystemEvents, PendingInputStaysWithinItsBound)
{
    ResetCoreState();
    Com_StartSmallZone();
    Cvar_Startup();
    Com_StartMainZone();
    std::string longLine(900, 'x');
    longLine += "\n";
    Sys_ConsoleFeedInput(longLine.c_str(), (int)longLine.size());
    Sys_ConsoleFeedInput("more\n", 5);
    char *pending = Sys_ConsoleWindowInput();
    ASSERT_NE(pending, nullptr);
    EXPECT_LE(strlen(pending), 508u);
    EXPECT_EQ(pending[strlen(pending) - 1], '\n');
    EXPECT_EQ(Sys_ConsoleWindowInput(), nullptr);
}

} // namespace
