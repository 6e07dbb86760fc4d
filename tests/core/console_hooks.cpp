// Who gets a console line nobody registered, in which order, and the
// recommended settings by video quality and processor.
#include "fixtures/console_fixture.h"

#include <string>

// Each hook appends its name here, so one string comparison checks both who was asked and in what
// order.
static std::string hookCalls;
static std::string handledBy; // the hook that answers true
static int cpuFast;

extern "C" {
// The linker's wrap option sends calls of a symbol to the same name with __wrap_ in front. These
// functions have C linkage, so the mangled C++ name is spelled out by hand and must change along
// with the signature of the wrapped function.
int __wrap__Z22CL_CGameConsoleCommandv(void) {
    hookCalls += "cgame ";
    return handledBy == "cgame";
}
int __wrap__Z21SV_GameConsoleCommandv(void) {
    hookCalls += "game ";
    return handledBy == "game";
}
int __wrap__Z19CL_UIConsoleCommandv(void) {
    hookCalls += "ui ";
    return handledBy == "ui";
}
// Logging the text itself shows whether the server gets the line as typed or rebuilt from tokens.
void __wrap__Z22CL_PassCommandToServerPKc(const char *text) {
    hookCalls += std::string("server(") + text + ") ";
}
int __wrap__Z14Sys_CpuHasSimdv(void) { return cpuFast; }
}

class Dispatch : public ConsoleTest {};

static void Handler() { hookCalls += "command "; }

TEST_F(Dispatch, UnknownLinesGoToTheModulesThenTheServer) {
    Cmd_AddCommand("known", Handler);
    Cmd_AddCommand("reserved", NULL);
    Cvar_Get("avar", "0", 0);
    // The cgame and ui hooks are asked only while cl_running is set, the game hook only while
    // sv_running is. The first to answer true ends the search, otherwise the server gets the line
    // with its spacing and quotes intact. Registered commands and variables stop it before any
    // hook, and a line without tokens reaches nobody.
    struct Case {
        int clRunning, svRunning;
        const char *handler;
        const char *line;
        const char *calls;
    } cases[] = {
        {0, 0, "", "mystery  a \"b c\"", "server(mystery  a \"b c\") "},
        {1, 1, "", "mystery", "cgame game ui server(mystery) "},
        {1, 1, "cgame", "mystery", "cgame "},
        {1, 1, "game", "mystery", "cgame game "},
        {1, 1, "ui", "mystery", "cgame game ui "},
        {0, 1, "", "mystery", "game server(mystery) "},
        {1, 0, "ui", "mystery", "cgame ui "},
        {1, 1, "", "KNOWN", "command "},
        {1, 1, "", "avar 1", ""},
        {1, 1, "cgame", "reserved x", "cgame "},
        {1, 1, "", "", ""},
        {1, 1, "", "// only a comment", ""},
    };
    for (const Case &c : cases) {
        Cvar_Assign("cl_running", c.clRunning ? "1" : "0");
        Cvar_Assign("sv_running", c.svRunning ? "1" : "0");
        handledBy = c.handler;
        hookCalls.clear();
        Cmd_ExecuteLine(c.line);
        EXPECT_EQ(hookCalls, c.calls) << c.line << " cl " << c.clRunning << " sv " << c.svRunning;
    }
    // The "avar 1" row called no hook because the variable took the value.
    EXPECT_STREQ(Cvar_StringValue("avar"), "1");
}

TEST_F(Dispatch, RecommendedSettingsByVideoAndProcessor) {
    struct Case {
        const char *video;
        int fast;
        const char *queued;
        const char *message;
    } cases[] = {
        {"1", 1, "exec highVidhighCPU.cfg\n", "Found high quality video and CPU\n"},
        {"1", 0, "exec highVidlowCPU.cfg\n", "Found high quality video and low quality CPU\n"},
        {"0", 1, "exec lowVidhighCPU.cfg\n", "Found low quality video and high quality CPU\n"},
        {"0", 0, "exec lowVidlowCPU.cfg\n", "Found low quality video and low quality CPU\n"},
    };
    // Without "exec" the queued line reaches the server hook whole.
    Cmd_DeleteCommand("exec");
    Cvar_Assign("cl_running", "0");
    Cvar_Assign("sv_running", "0");
    for (const Case &c : cases) {
        Cvar_Assign("r_highQualityVideo", c.video);
        cpuFast = c.fast;
        Printed();
        Com_ChooseRecommendedConfig();
        EXPECT_EQ(Printed(), c.message);
        hookCalls.clear();
        Cbuf_ExecuteBuffer();
        std::string queued = c.queued;
        // The newline only ends the command in the buffer, so it is stripped before comparing.
        EXPECT_EQ(hookCalls, "server(" + queued.substr(0, queued.size() - 1) + ") ");
    }
    // Cvar_Assign alone creates a variable without flags, so the archive flag proves a real
    // registration.
    EXPECT_NE(Cvar_Find("r_highQualityVideo")->flags & CVF_ARCHIVE, 0);
    EXPECT_STREQ(Cvar_Find("r_highQualityVideo")->defaultText, "1");
}
