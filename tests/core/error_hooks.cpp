// The error routine at each level, the rapid-error rule, recursive and
// foreign-thread errors, and the hunk clear's hooks, with fake server and
// client hooks and fake platform entry points (see error.cmake).
#include <gtest/gtest.h>
#include <pthread.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "fixtures/core_reset.h"
#include "fixtures/fresh_process.h"

// What the hooks saw, in order.
static char hookLog[8192];
static char consoleText[16384];
static int fakeClock;
static int raiseInShutdown;
static int stepsWatched;

static void Log(const char *fmt, ...)
{
    char line[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    strncat(hookLog, line, sizeof(hookLog) - strlen(hookLog) - 1);
}

#define FAKE(ret, name, mangled, params)                                                                     \
    ret name params __asm__("__wrap_" mangled);                                                              \
    ret name params

static void FakeSV_ShutdownServer(const char *message)
{
    Log("SV_ShutdownServer(%s)", message);
    if (raiseInShutdown > 0) {
        raiseInShutdown--;
        Com_RaiseError(ERRLEVEL_DROP, "raised during shutdown");
    }
}
static void FakeSV_ShutdownGameModule(void)
{
    Log("SV_ShutdownGameModule ");
}
static void FakeCL_DisconnectFromServer(int showMainMenu)
{
    Log("CL_DisconnectFromServer(%d) ", showMainMenu);
}
static void FakeCL_ResetMemory(void)
{
    Log("CL_ResetMemory ");
}
static void FakeCL_Shutdown(void)
{
    Log("CL_Shutdown ");
}
static void FakeCL_StopCGameModule(void)
{
    Log("CL_StopCGameModule ");
}
static void FakeCL_StopUIModule(void)
{
    Log("CL_StopUIModule ");
}
static void FakeCIN_CloseAll(void)
{
    Log("CIN_CloseAll ");
}
static void FakeCon_AddText(const char *text)
{
    Log("Con_AddText ");
}
FAKE(int, FakeSys_ElapsedMsec, "Sys_ElapsedMsec", (void))
{
    return fakeClock;
}
FAKE(void, FakeSys_ConsoleWindowPrint, "Sys_ConsoleWindowPrint", (const char *text))
{
    strncat(consoleText, text, sizeof(consoleText) - strlen(consoleText) - 1);
}

// The core reaches the server and the client only through its hooks.
static const int hooksSet = [] {
    com_hooks.shutdownServer = FakeSV_ShutdownServer;
    com_hooks.stopServerGame = FakeSV_ShutdownGameModule;
    com_hooks.disconnectClient = FakeCL_DisconnectFromServer;
    com_hooks.resetClientMemory = FakeCL_ResetMemory;
    com_hooks.shutdownClient = FakeCL_Shutdown;
    com_hooks.stopClientGame = FakeCL_StopCGameModule;
    com_hooks.stopUserInterface = FakeCL_StopUIModule;
    com_hooks.closeCinematics = FakeCIN_CloseAll;
    com_hooks.consoleText = FakeCon_AddText;
    return 1;
}();

// The fatal path ends here: the hook log and the text go to stderr, so
// death tests see the whole sequence.
[[noreturn]] void FakeSys_ShowFatalError(const char *fmt, ...) __asm__("__wrap_Sys_ShowFatalError");
void FakeSys_ShowFatalError(const char *fmt, ...)
{
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    fprintf(stderr, "%sFATAL: %s\n", hookLog, text);
    exit(1);
}

// Each test starts with a fresh core, no abort point, no hook told to fail,
// and a clock a long pause after any earlier error.
class CoreHooksTest : public testing::Test {
  protected:
    void SetUp() override
    {
        ResetCoreState();
        raiseInShutdown = 0;
        stepsWatched = 0;
        fakeClock += 10000;
        hookLog[0] = 0;
        consoleText[0] = 0;
    }
};
class ErrorRoutine : public CoreHooksTest {};
class HunkClear : public CoreHooksTest {};
class ConsolePrint : public CoreHooksTest {};

// Raises an error with the abort point set; true when it came back there.
static bool RaiseAndCatch(int level, const char *text)
{
    hookLog[0] = 0;
    consoleText[0] = 0;
    if (setjmp(com_abortPoint) == 0) {
        Com_RaiseError((errorLevel_t)level, "%s", text);
        return false;
    }
    return true;
}

TEST_F(ErrorRoutine, DropLevelsReturnToTheAbortPoint)
{
    static const struct {
        int level;
        const char *hooks;
        bool banner;
    } cases[] = {
        { ERRLEVEL_DROP,
          "SV_ShutdownServer(Server crashed: lost\n)CL_DisconnectFromServer(1) CL_ResetMemory ", true },
        { ERRLEVEL_SERVER_DISCONNECTED, "CL_DisconnectFromServer(1) CL_ResetMemory ", false },
        { ERRLEVEL_DISCONNECTED,
          "SV_ShutdownServer(Server crashed: lost\n)CL_DisconnectFromServer(1) CL_ResetMemory ", true },
    };
    for (const auto &c : cases) {
        fakeClock += 1000;
        ASSERT_TRUE(RaiseAndCatch(c.level, "lost")) << c.level;
        EXPECT_STREQ(hookLog, c.hooks) << c.level;
        EXPECT_STREQ(consoleText, c.banner ? "********************\nERROR: lost\n********************\n" : "")
            << c.level;
        EXPECT_STREQ(com_errorText, "lost");
        EXPECT_EQ(com_inErrorHandler, 0);
    }
}

// Steps and sinks this program lends as the core's units do; they log only
// while watched (stepsWatched), so the other tests see the hooks alone.
static void WatchedStep(const char *name, const char *text)
{
    if (stepsWatched)
        Log("%s(%s) ", name, text);
}
static const int stepsLent =
    Com_AddErrorStep(ERRSTEP_SETTLE_LEVEL, [](errorLevel_t *, const char *t) { WatchedStep("settle", t); }) +
    Com_AddErrorStep(ERRSTEP_BEGIN, [](errorLevel_t *, const char *t) { WatchedStep("begin", t); }) +
    Com_AddErrorStep(ERRSTEP_RECORD, [](errorLevel_t *, const char *t) { WatchedStep("record", t); }) +
    Com_AddErrorStep(ERRSTEP_UNWIND, [](errorLevel_t *, const char *t) { WatchedStep("unwind", t); }) +
    Com_AddErrorStep(ERRSTEP_END, [](errorLevel_t *, const char *t) { WatchedStep("end", t); }) +
    Com_AddPrintSink(PRINTSINK_BEFORE_WINDOW, [](const char *t) { WatchedStep("before", t); }) +
    Com_AddPrintSink(PRINTSINK_AFTER_WINDOW, [](const char *t) { WatchedStep("after", t); });

TEST_F(ErrorRoutine, LentStepsRunAtTheirPointsAroundTheHooks)
{
    static const struct {
        int level;
        const char *log;
    } cases[] = {
        { ERRLEVEL_DROP,
          "settle(x) begin(x) record(x) before(********************\nERROR: x\n********************\n) "
          "after(********************\nERROR: x\n********************\n) "
          "SV_ShutdownServer(Server crashed: x\n)CL_DisconnectFromServer(1) CL_ResetMemory unwind(x) " },
        { ERRLEVEL_SERVER_DISCONNECTED,
          "settle(x) begin(x) record(x) CL_DisconnectFromServer(1) CL_ResetMemory unwind(x) " },
        // The text is not recorded at this level.
        { ERRLEVEL_DISCONNECTED,
          "settle(x) begin(x) before(********************\nERROR: x\n********************\n) "
          "after(********************\nERROR: x\n********************\n) "
          "SV_ShutdownServer(Server crashed: x\n)CL_DisconnectFromServer(1) CL_ResetMemory "
          "unwind(x) " },
    };
    stepsWatched = 1;
    for (const auto &c : cases) {
        fakeClock += 1000;
        ASSERT_TRUE(RaiseAndCatch(c.level, "x")) << c.level;
        EXPECT_STREQ(hookLog, c.log) << c.level;
    }
    EXPECT_EXIT(RaiseAndCatch(ERRLEVEL_FATAL, "x"), testing::ExitedWithCode(1),
                "^settle\\(x\\) begin\\(x\\) record\\(x\\) CL_Shutdown SV_ShutdownServer\\(Server fatal "
                "crashed: x\n\\)end\\(x\\) FATAL: x\n$");
}

TEST_F(ErrorRoutine, FatalLevels)
{
    for (int level : { 0, 4, -1, 1000 }) {
        EXPECT_EXIT(RaiseAndCatch(level, "gone"), testing::ExitedWithCode(1),
                    "^CL_Shutdown SV_ShutdownServer\\(Server fatal crashed: gone\n\\)FATAL: gone\n$")
            << level;
    }
}

TEST_F(ErrorRoutine, TextIsBoundedTo4095Characters)
{
    static char longText[6000];
    memset(longText, 'e', sizeof(longText) - 1);
    ASSERT_TRUE(RaiseAndCatch(ERRLEVEL_SERVER_DISCONNECTED, longText));
    EXPECT_EQ(strlen(com_errorText), 4095u);
}

// Errors 100 ms apart never count; each gap of 100 ms or more restarts the
// count; the fifth of a run less than 100 ms apart is fatal.
TEST_F(ErrorRoutine, FifthRapidErrorIsFatal)
{
    for (int i = 0; i < 10; i++) {
        fakeClock += 100;
        ASSERT_TRUE(RaiseAndCatch(ERRLEVEL_DROP, "slow"));
    }
    for (int i = 0; i < 4; i++) {
        fakeClock += i == 0 ? 200 : 99;
        ASSERT_TRUE(RaiseAndCatch(ERRLEVEL_DROP, "fast"));
    }
    fakeClock += 150;
    ASSERT_TRUE(RaiseAndCatch(ERRLEVEL_DROP, "after a pause"));
    for (int i = 0; i < 3; i++) {
        fakeClock += 10;
        ASSERT_TRUE(RaiseAndCatch(ERRLEVEL_SERVER_DISCONNECTED, "fast again"));
    }
    fakeClock += 10;
    EXPECT_EXIT(RaiseAndCatch(ERRLEVEL_SERVER_DISCONNECTED, "fifth"), testing::ExitedWithCode(1),
                "^CL_Shutdown SV_ShutdownServer\\(Server fatal crashed: fifth\n\\)FATAL: fifth\n$");
}

// Only a process that has raised no error yet shows this.
TEST_F(ErrorRoutine, FirstErrorsAtStartDoNotCountAsRapid)
{
    InFreshProcess(
        [] {
            fakeClock = 0;
            for (int i = 0; i < 4; i++)
                ASSERT_TRUE(RaiseAndCatch(ERRLEVEL_DROP, "early"));
        },
        [] {});
}

// A drop error's recovery that meets another error runs the whole fatal
// path with both texts; only an error inside the fatal path's own
// shutdowns is the recursive error.
TEST_F(ErrorRoutine, AnErrorDuringTheRecoveryRunsTheFatalPathWithBothTexts)
{
    raiseInShutdown = 1;
    EXPECT_EXIT(RaiseAndCatch(ERRLEVEL_DROP, "first"), testing::ExitedWithCode(1),
                "^SV_ShutdownServer\\(Server crashed: first\n\\)CL_Shutdown SV_ShutdownServer\\(Server fatal "
                "crashed: raised during shutdown, raised while handling: first\n\\)FATAL: raised during "
                "shutdown, raised while handling: first\n$");
    raiseInShutdown = 2;
    EXPECT_EXIT(RaiseAndCatch(ERRLEVEL_DROP, "first"), testing::ExitedWithCode(1),
                "SV_ShutdownServer\\(Server fatal crashed: raised during shutdown, raised while handling: "
                "first\n\\)FATAL: recursive error after: raised during shutdown, raised while handling: first\n$");
    raiseInShutdown = 1;
    EXPECT_EXIT(RaiseAndCatch(ERRLEVEL_FATAL, "first"), testing::ExitedWithCode(1),
                "SV_ShutdownServer\\(Server fatal crashed: first\n\\)FATAL: recursive error after: first\n$");
}

TEST_F(ErrorRoutine, WithoutAnAbortPointEveryErrorIsFatal)
{
    EXPECT_EXIT(Com_RaiseError(ERRLEVEL_DROP, "too early"), testing::ExitedWithCode(1),
                "^CL_Shutdown SV_ShutdownServer\\(Server fatal crashed: too early\n\\)FATAL: too early\n$");
}

static void *RaiseOnWorker(void *)
{
    Com_RaiseError(ERRLEVEL_DROP, "worker failed");
}

TEST_F(ErrorRoutine, ErrorOnAnotherThreadEndsTheProcessThere)
{
    EXPECT_EXIT(
        {
            setjmp(com_abortPoint);
            pthread_t worker;
            pthread_create(&worker, nullptr, RaiseOnWorker, nullptr);
            pthread_join(worker, nullptr);
        },
        testing::ExitedWithCode(1), "^worker failed\n$");
}

TEST_F(HunkClear, ShutsTheModulesDownFirst)
{
    hookLog[0] = 0;
    consoleText[0] = 0;
    Com_StartHunk();
    EXPECT_STREQ(hookLog, "CL_StopCGameModule CL_StopUIModule SV_ShutdownGameModule CIN_CloseAll ");
    EXPECT_STREQ(consoleText, "Hunk_Clear: reset the hunk ok\n");
}

TEST_F(ConsolePrint, FeedsTheClientConsoleOnlyWhenNotDedicated)
{
    static const struct {
        const char *dedicated; // null: not registered
        const char *hooks;
    } cases[] = {
        { nullptr, "" }, { "0", "Con_AddText " }, { "1", "" }, { "2", "" }, { "0", "Con_AddText " }
    };
    for (const auto &c : cases) {
        if (c.dedicated)
            Cvar_Get("dedicated", "0", 0), Cvar_Assign("dedicated", c.dedicated);
        hookLog[0] = 0;
        consoleText[0] = 0;
        Com_ConsolePrint("line %d\n", 5);
        EXPECT_STREQ(hookLog, c.hooks) << (c.dedicated ? c.dedicated : "none");
        EXPECT_STREQ(consoleText, "line 5\n");
    }
}

TEST_F(ConsolePrint, DeveloperPrintNeedsDeveloper)
{
    consoleText[0] = 0;
    Com_DeveloperPrint("a\n");
    Cvar_Get("developer", "0", 0);
    Com_DeveloperPrint("b\n");
    Cvar_Assign("developer", "1");
    Com_DeveloperPrint("c %s\n", "%s");
    EXPECT_STREQ(consoleText, "c %s\n");
}

TEST_F(ErrorRoutine, ErrorMessageVariableIsSetExceptAtLevelThree)
{
    static const struct {
        int level;
        const char *text;
        const char *variable;
    } cases[] = {
        { ERRLEVEL_DROP, "one", "one" },
        { ERRLEVEL_SERVER_DISCONNECTED, "two", "two" },
        { ERRLEVEL_DISCONNECTED, "three", "two" },
    };
    for (const auto &c : cases) {
        fakeClock += 1000;
        ASSERT_TRUE(RaiseAndCatch(c.level, c.text));
        EXPECT_STREQ(Cvar_StringValue("com_errorMessage"), c.variable) << c.level;
    }
}

TEST_F(ErrorRoutine, BuildScriptMakesEveryErrorFatal)
{
    Cvar_Get("com_buildScript", "1", 0);
    EXPECT_EXIT(RaiseAndCatch(ERRLEVEL_DROP, "in a build"), testing::ExitedWithCode(1),
                "^CL_Shutdown SV_ShutdownServer\\(Server fatal crashed: in a build\n\\)FATAL: in a build\n$");
    EXPECT_EXIT(RaiseAndCatch(ERRLEVEL_SERVER_DISCONNECTED, "in a build"), testing::ExitedWithCode(1),
                "FATAL: in a build\n$");
}

// Registers engine variables until the table has no entry left.
static void FillTheTable(void)
{
    static int names;
    names = 0;
    Cvar_ForEachName([](const char *) { names++; });
    for (int i = names; i < MAX_CVARS; i++)
        Cvar_Get(va("full%i", i), "1", 0);
}

// With the table full the error routine records its text without a new
// entry: a drop comes back to its abort point with the text kept, and the
// table's own fatal error (an engine registration finding no entry) runs
// the whole fatal path, telling the server's clients.
TEST_F(ErrorRoutine, ErrorsRecordTheirTextWithTheTableFull)
{
    Cvar_Startup();
    FillTheTable();
    fakeClock += 1000;
    ASSERT_TRUE(RaiseAndCatch(ERRLEVEL_DROP, "lost"));
    EXPECT_STREQ(Cvar_StringValue("com_errorMessage"), "lost");
    EXPECT_EXIT(
        {
            hookLog[0] = 0;
            Cvar_Get("oneTooMany", "1", 0);
        },
        testing::ExitedWithCode(1),
        "^CL_Shutdown SV_ShutdownServer\\(Server fatal crashed: MAX_CVARS\n\\)FATAL: MAX_CVARS\n$");
}
