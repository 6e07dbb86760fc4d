// Text a bytecode game module or interface runs at once, from inside its
// own call, with a command that ends, restarts or replaces a module: the
// module's call returns before anything is freed, and the command then
// takes effect. A listen server and its client, through the real shutdown
// paths; the module under test is assembled here and loaded interpreted or
// compiled (the program's link sends VM_Create through the wrapper below,
// which picks the form).
#include <ctype.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/cinematic.h"
#include "client/module_fixture.h"
#include "include/game_api.h"
#include "include/ui_api.h"
#include "tools/yvmasm.h"

namespace {

// The module loaded as bytecode, and in which form.
const char *g_bytecodeName = "";
vmLoadMode_t g_bytecodeMode = VM_LOAD_COMPILED;
// Creations of the game module and of the interface.
int g_gameCreated, g_uiCreated;

} // namespace

extern "C" vm_t *__real_VM_Create(const char *name, vmSystemCall_t systemCall, vmLoadMode_t mode);
extern "C" vm_t *__wrap_VM_Create(const char *name, vmSystemCall_t systemCall, vmLoadMode_t mode)
{
    if (!Ys_stricmp(name, g_bytecodeName))
        mode = g_bytecodeMode;
    g_gameCreated += !Ys_stricmp(name, "yogame");
    g_uiCreated += !Ys_stricmp(name, "ui");
    return __real_VM_Create(name, systemCall, mode);
}

namespace {

// What a module is called, the entries it answers and the system calls it
// makes.
struct ModuleKind {
    const char *name;    // the module's name; its library is <name>_mp_x86.so
    const char *tag;     // starts every line it prints
    int version, answer; // the entry that asks for the interface version (-1: none) and the answer
    int init, shutdown;  // entries it prints a line for
    int act;             // the entry in which it runs the text at once
    int print, copyVar, assignVar, execute;
    int dataPointers; // the call announcing its arrays (-1: none)
};

const ModuleKind kGame = { "yogame",
                           "G",
                           -1,
                           0,
                           GE_INIT,
                           GE_SHUTDOWN,
                           GE_RUN_FRAME,
                           GT_PRINT,
                           GT_CVAR_STRING_VALUE,
                           GT_CVAR_ASSIGN,
                           GT_CBUF_EXECUTE_TEXT,
                           GT_SET_GAME_DATA_POINTERS };
const ModuleKind kUi = { "ui",
                         "U",
                         UIE_GET_API_VERSION,
                         UI_API_VERSION,
                         UIE_INIT,
                         UIE_SHUTDOWN,
                         UIE_IS_FULLSCREEN, // asked at every screen update
                         UIT_PRINT,
                         UIT_CVAR_COPY_STRING_VALUE,
                         UIT_CVAR_ASSIGN,
                         UIT_CBUF_EXECUTE_TEXT,
                         -1 };

// A system call; an argument is an operand of CONST, or instructions that
// leave the value.
std::string Call(int number, std::initializer_list<std::string> args)
{
    std::string s;
    int at = 8;
    for (const std::string &a : args) {
        s += (a.find('\n') == std::string::npos ? "CONST " + a + "\n" : a) + "ARG " + std::to_string(at) +
             "\n";
        at += 4;
    }
    return s + "CONST " + std::to_string(-1 - number) + "\nCALL\nPOP\n";
}

// The module: it prints "<tag> init" and "<tag> shutdown" at those entries;
// at its acting entry, when the variable "mt_<tag>" holds a text, it
// empties the variable, prints "<tag> act", runs the text at once and
// prints "<tag> returned". Every other entry answers 0.
std::string ModuleSource(const ModuleKind &k)
{
    const std::string var = std::string("mt_") + k.tag;
    std::string s = "main: ENTER 32\n";
    auto entry = [&](int number, const std::string &next) {
        s += "LOCAL 40\nLOAD4\nCONST " + std::to_string(number) + "\nNE " + next + "\n";
    };
    if (k.version >= 0) {
        entry(k.version, "notversion");
        s += "CONST " + std::to_string(k.answer) + "\nLEAVE 32\nnotversion:\n";
    }
    entry(k.init, "notinit");
    s += Call(k.print, { "initText" });
    if (k.dataPointers >= 0) {
        // The arrays must be aligned; the bss follows the texts.
        s += Call(k.dataPointers,
                  { "CONST ents\nCONST 3\nADD\nCONST -4\nBAND\n", std::to_string(MAX_GENTITIES),
                    std::to_string(sizeof(gameEntity_t)), "CONST clients\nCONST 3\nADD\nCONST -4\nBAND\n",
                    std::to_string(sizeof(playerState_t)) });
    }
    s += "CONST 0\nLEAVE 32\nnotinit:\n";
    entry(k.shutdown, "notshutdown");
    s += Call(k.print, { "shutdownText" }) + "CONST 0\nLEAVE 32\nnotshutdown:\n";
    entry(k.act, "done");
    s += Call(k.copyVar, { "var", "text", "1024" });
    s += "CONST text\nLOAD1\nCONST 0\nEQ done\n";
    s += Call(k.assignVar, { "var", "empty" });
    s += Call(k.print, { "actText" });
    s += Call(k.execute, { std::to_string(EXECWHEN_NOW), "text" });
    s += Call(k.print, { "returnedText" });
    s += "done:\nCONST 0\nLEAVE 32\n";
    s += ".data\nunused: .word 0\n.lit\n";
    s += "var: .string \"" + var + "\"\nempty: .string \"\"\n";
    for (const char *what : { "init", "shutdown", "act", "returned" })
        s += std::string(what) + "Text: .string \"" + k.tag + " " + what + "\\n\"\n";
    s += ".bss\ntext: .space 1024\n";
    if (k.dataPointers >= 0) {
        s += "ents: .space " + std::to_string(MAX_GENTITIES * sizeof(gameEntity_t) + 4) + "\n";
        s += "clients: .space " + std::to_string(MAX_CLIENTS * sizeof(playerState_t) + 4) + "\n";
    }
    return s + ".stack 0x10000\n";
}

const char *FormName(vmLoadMode_t mode)
{
    return mode == VM_LOAD_INTERPRETED ? "interpreted" : "compiled";
}

struct ModuleText : clfix::Client {
    const ModuleKind *kind = nullptr;

    void TearDown() override
    {
        g_bytecodeName = "";
        Client::TearDown();
    }

    // The listen engine (or a dedicated server) with the module as bytecode
    // in the given form; the interface loaded.
    void Start(const ModuleKind &k, vmLoadMode_t mode, bool dedicated = false)
    {
        kind = &k;
        if (!base.empty()) // an earlier start of the same test
            system(("rm -rf " + base).c_str());
        if (dedicated)
            Server::Boot();
        else
            Boot();
        unlink((base + "/main/" + k.name + "_mp_x86.so").c_str());
        yvmAsmResult_t r;
        ASSERT_TRUE(YVM_Assemble(ModuleSource(k).c_str(), &r)) << r.error;
        mkdir((base + "/main/vm").c_str(), 0755);
        WriteFile(base + "/main/vm/" + k.name + ".yvm", std::string((const char *)r.file, r.fileLength));
        YVM_FreeResult(&r);
        // A film of one chunk: it takes the client over, then ends.
        mkdir((base + "/main/video").c_str(), 0755);
        std::string film = {
            (char)(ROQ_FILE_ID & 0xff), (char)(ROQ_FILE_ID >> 8), '\xff', '\xff', '\xff', '\xff', 30, 0
        };
        film += std::string({ (char)(ROQ_FRAME_SIZE & 0xff), (char)(ROQ_FRAME_SIZE >> 8), 8, 0, 0, 0, 0, 0 });
        film += std::string({ 16, 0, 16, 0, 8, 0, 4, 0 });
        WriteFile(base + "/main/video/mt.roq", film);
        g_bytecodeName = k.name;
        g_bytecodeMode = mode;
        if (!dedicated) {
            ASSERT_TRUE(LoadUi()) << error;
        }
    }

    void InGame()
    {
        ASSERT_TRUE(Exec("map t1")) << error;
        ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << "state " << cls.state << " " << error;
    }

    // Arms the module with text; its next acting entry runs it.
    // Registered empty first, so that a restart of the variables empties it
    // rather than arming the module again.
    void Arm(const char *text)
    {
        const std::string var = std::string("mt_") + kind->tag;
        Cvar_Get(var.c_str(), "", 0);
        Cvar_Assign(var.c_str(), text);
    }

    // One engine frame, the way the engine runs it (the buffer, the server,
    // the buffer, the client).
    bool EngineFrame() { return Frame(50); }
};

// What the text printed from the module's "act" on: the module's call
// returned, and nothing was shut down, cleared or loaded before it did.
void ExpectReturnedFirst(const std::string &out, const ModuleKind &k, const std::string &what)
{
    const std::string act = std::string(k.tag) + " act\n", returned = std::string(k.tag) + " returned\n";
    size_t a = out.find(act);
    ASSERT_NE(a, std::string::npos) << what << ": the module never ran the text\n" << out;
    size_t r = out.find(returned, a);
    ASSERT_NE(r, std::string::npos) << what << ": the module's call never returned\n" << out;
    std::string inside = out.substr(a, r - a);
    for (const char *mark :
         { "shutdown", "Shutdown", "Hunk_Clear", "VM_Restart", "Server Initialization", "ERROR" })
        EXPECT_EQ(inside.find(mark), std::string::npos)
            << what << ": \"" << mark << "\" while the module's call ran\n"
            << inside;
}

// What stood before the module acted.
struct Before {
    int serverId, gameCreated, uiCreated;
};

struct Case {
    const char *text;
    bool fromGame; // the listen game is running when the module acts
    // Checks the command's effect once the frames after the act ran.
    void (*effect)(ModuleText &t, const std::string &out, const Before &before);
};

// The map started again with a new game module, the client in the game.
void ExpectNewMap(ModuleText &t, const Before &before, int cheats)
{
    EXPECT_EQ(g_gameCreated, before.gameCreated + 1);
    EXPECT_TRUE(t.RunUntil(CONN_ACTIVE)) << "state " << cls.state << " " << t.error;
    EXPECT_EQ(sv.state, SV_STATE_GAME);
    EXPECT_EQ(Cvar_IntValue("sv_cheats"), cheats);
}

// The interface started again, the client back in the game.
void ExpectNewInterface(ModuleText &t, const Before &before)
{
    EXPECT_EQ(g_uiCreated, before.uiCreated + 1);
    EXPECT_NE(uivm, nullptr);
    EXPECT_TRUE(t.RunUntil(CONN_ACTIVE)) << "state " << cls.state << " " << t.error;
}

// The variables restarted under the running map: the server's slots and
// the process's kind stay as they were sized, the slot count's default is
// latched for the next map, and the map runs on; the next map takes it.
void ExpectSlotsKeptForTheMap(ModuleText &t, const std::string &out)
{
    EXPECT_NE(out.find("sv_maxclients will be changed upon restarting.\n"), std::string::npos) << out;
    consoleVar_t *slots = Cvar_Find("sv_maxclients");
    ASSERT_NE(slots, nullptr);
    EXPECT_STREQ(slots->text, "4");
    EXPECT_STREQ(slots->latchedText, "20");
    EXPECT_EQ(Cvar_IntValue("dedicated"), 0);
    // The restart also took the fixture's own settings away, as it would an
    // operator's. With sv_pure back at 1, the local client, whose check ran
    // while it was 0, is refused as unpure at its next commands and told
    // why: it leaves when its module reads the command, and the map runs on.
    ASSERT_TRUE(t.RunUntilDropped()) << "slot " << svs.clients[0].state << " " << t.error;
    EXPECT_FALSE(t.ModuleReadsServerCommands());
    EXPECT_EQ(t.error, "Server Disconnected - Unpure client detected. Invalid files referenced!");
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(sv.state, SV_STATE_GAME);
    // The next map takes the new slot count, and the client joins it pure.
    ASSERT_TRUE(t.Exec("set com_blindlyLoadDLLs 1")) << t.error;
    ASSERT_TRUE(t.Exec("map t1")) << t.error;
    EXPECT_STREQ(slots->text, "20");
    EXPECT_EQ(slots->latchedText, nullptr);
    EXPECT_TRUE(t.RunUntil(CONN_ACTIVE)) << "state " << cls.state << " " << t.error;
    EXPECT_EQ(svs.clients[0].pureState, 1);
    EXPECT_EQ(sv.state, SV_STATE_GAME);
    EXPECT_EQ(Cvar_IntValue("dedicated"), 0);
}

const Case kCases[] = {
    { "killserver", true,
      [](ModuleText &, const std::string &out, const Before &) {
          EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
          EXPECT_NE(out.find("Server Shutdown"), std::string::npos) << out;
      } },
    { "map t1", false, [](ModuleText &t, const std::string &, const Before &b) { ExpectNewMap(t, b, 0); } },
    { "map t1", true, [](ModuleText &t, const std::string &, const Before &b) { ExpectNewMap(t, b, 0); } },
    { "devmap t1", true, [](ModuleText &t, const std::string &, const Before &b) { ExpectNewMap(t, b, 1); } },
    { "map_restart", true,
      [](ModuleText &, const std::string &, const Before &before) {
          EXPECT_EQ(sv.state, SV_STATE_GAME);
          EXPECT_NE(sv.serverId, before.serverId);
          EXPECT_EQ(g_gameCreated, before.gameCreated); // restarted in place
      } },
    { "vid_restart", true,
      [](ModuleText &t, const std::string &, const Before &b) { ExpectNewInterface(t, b); } },
    { "snd_restart", true,
      [](ModuleText &t, const std::string &, const Before &b) { ExpectNewInterface(t, b); } },
    { "ui_restart", true,
      [](ModuleText &t, const std::string &, const Before &b) { ExpectNewInterface(t, b); } },
    { "disconnect", true,
      [](ModuleText &, const std::string &out, const Before &) {
          EXPECT_EQ(cls.state, CONN_DISCONNECTED);
          EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
          EXPECT_NE(out.find("Disconnected from server"), std::string::npos) << out;
      } },
    { "cvar_restart", true,
      [](ModuleText &t, const std::string &out, const Before &) { ExpectSlotsKeptForTheMap(t, out); } },
    { "cinematic mt.roq", true,
      [](ModuleText &, const std::string &, const Before &) {
          // The film took the client over (and, one chunk long, ended).
          EXPECT_NE(cls.state, CONN_ACTIVE);
      } },
};

struct Param {
    const ModuleKind *kind;
    vmLoadMode_t mode;
    const Case *command;
};

std::vector<Param> AllParams()
{
    std::vector<Param> all;
    for (const ModuleKind *k : { &kGame, &kUi })
        for (vmLoadMode_t mode : { VM_LOAD_INTERPRETED, VM_LOAD_COMPILED })
            for (const Case &c : kCases)
                if (c.fromGame || k == &kUi) // a game module runs only with a map
                    all.push_back({ k, mode, &c });
    return all;
}

std::string ParamName(const ::testing::TestParamInfo<Param> &info)
{
    std::string name = std::string(info.param.kind->name) + "_" + FormName(info.param.mode) + "_";
    for (const char *c = info.param.command->text; *c; c++)
        name += isalnum((unsigned char)*c) ? *c : '_';
    if (!info.param.command->fromGame)
        name += "_from_the_menu";
    return name;
}

struct Commands : ModuleText, ::testing::WithParamInterface<Param> {};

TEST_P(Commands, WaitUntilTheModulesCallReturned)
{
    const Param &p = GetParam();
    Start(*p.kind, p.mode);
    if (p.command->fromGame)
        InGame();
    const Before before = { sv.serverId, g_gameCreated, g_uiCreated };
    Arm(p.command->text);
    PrintCapture::Start();
    bool ran = EngineFrame() && EngineFrame() && EngineFrame();
    std::string out = PrintCapture::Stop();
    // Leaving the server unwinds the frame, as typed at the console.
    EXPECT_TRUE(ran || !strcmp(p.command->text, "disconnect")) << error;
    ExpectReturnedFirst(out, *p.kind, p.command->text);
    p.command->effect(*this, out, before);
}

INSTANTIATE_TEST_SUITE_P(ModuleText, Commands, ::testing::ValuesIn(AllParams()), ParamName);

// No events, 50 ms apart: the engine's frames wait for time to pass.
systemEvent_t PassingTime(void)
{
    static int now;
    systemEvent_t none = {};
    none.time = now += 50;
    return none;
}

// A dedicated server whose game module kills it in a frame: the server
// stops once the module's call returned, and the process goes on without
// a map, and starts one again.
TEST_F(ModuleText, ADedicatedServerGoesOnWithoutAMapWhenItsGameKillsIt)
{
    for (vmLoadMode_t mode : { VM_LOAD_INTERPRETED, VM_LOAD_COMPILED }) {
        SCOPED_TRACE(FormName(mode));
        Start(kGame, mode, true);
        com_eventSource = PassingTime;
        ASSERT_TRUE(Exec("map t1")) << error;
        ASSERT_EQ(sv.state, SV_STATE_GAME);
        Arm("killserver");
        PrintCapture::Start();
        // The engine's own frames: the module acts in the first, the
        // command runs at the second's start.
        Com_RunFrame();
        Com_RunFrame();
        std::string out = PrintCapture::Stop();
        ExpectReturnedFirst(out, kGame, "killserver");
        EXPECT_EQ(Cvar_IntValue("sv_running"), 0);
        EXPECT_EQ(sv.state, SV_STATE_DEAD);
        EXPECT_EQ(gvm, nullptr);
        Com_RunFrame();
        ASSERT_TRUE(Exec("map t1")) << error;
        EXPECT_EQ(sv.state, SV_STATE_GAME);
        EXPECT_NE(gvm, nullptr);
    }
}

// A dedicated server whose game restarts the variables in a frame: the
// slots it has stay (their latched default waits for the next map), the
// process stays dedicated with no client, and the next map takes the
// restarted values.
TEST_F(ModuleText, ADedicatedServerKeepsItsSlotsWhenItsGameRestartsTheVariables)
{
    for (vmLoadMode_t mode : { VM_LOAD_INTERPRETED, VM_LOAD_COMPILED }) {
        SCOPED_TRACE(FormName(mode));
        Start(kGame, mode, true);
        com_eventSource = PassingTime;
        ASSERT_TRUE(Exec("map t1")) << error;
        ASSERT_EQ(sv.state, SV_STATE_GAME);
        Arm("cvar_restart");
        PrintCapture::Start();
        for (int i = 0; i < 6; i++)
            Com_RunFrame();
        std::string out = PrintCapture::Stop();
        ExpectReturnedFirst(out, kGame, "cvar_restart");
        EXPECT_NE(out.find("sv_maxclients will be changed upon restarting.\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Client Initialization"), std::string::npos) << out;
        EXPECT_EQ(Cvar_IntValue("dedicated"), 1);
        EXPECT_EQ(Cvar_IntValue("cl_running"), 0);
        EXPECT_EQ(Cvar_IntValue("sv_maxclients"), 4);
        EXPECT_EQ(sv.state, SV_STATE_GAME);
        ASSERT_TRUE(Exec("map t1")) << error;
        EXPECT_EQ(Cvar_IntValue("sv_maxclients"), 20);
        EXPECT_EQ(sv.state, SV_STATE_GAME);
        for (int i = 0; i < 6; i++)
            Com_RunFrame();
        EXPECT_EQ(sv.state, SV_STATE_GAME);
        EXPECT_EQ(Cvar_IntValue("dedicated"), 1);
    }
}

// The base folder of a process that quits.
char g_quittingBase[256];

// What the engine printed, written out as the process ends; its folder
// goes with it.
void WritePrintedAtExit()
{
    Com_StopRedirect();
    fputs(PrintCapture::Text(), stderr);
    system((std::string("rm -rf ") + g_quittingBase).c_str());
}

// "quit" from inside the module's call: the process ends, once the call
// has returned and with nothing shut down before.
TEST_F(ModuleText, QuitEndsTheProcessOnceTheModulesCallReturned)
{
    for (const ModuleKind *k : { &kGame, &kUi }) {
        for (vmLoadMode_t mode : { VM_LOAD_INTERPRETED, VM_LOAD_COMPILED }) {
            SCOPED_TRACE(std::string(k->name) + ", " + FormName(mode));
            const std::string returned = std::string(k->tag) + " returned\n";
            EXPECT_EXIT(
                {
                    Start(*k, mode);
                    InGame();
                    Arm("quit");
                    Ys_strncpyz(g_quittingBase, base.c_str(), sizeof(g_quittingBase));
                    PrintCapture::Start();
                    atexit(WritePrintedAtExit);
                    EngineFrame();
                    EngineFrame();
                    exit(3); // still running
                },
                ::testing::ExitedWithCode(0), returned + "(.|\n)*Server Shutdown");
        }
    }
}

} // namespace
