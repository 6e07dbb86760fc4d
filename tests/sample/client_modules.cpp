// The real sample client on a listen server of the yard, with a bytecode
// interface or client-game module that raises again inside an error's
// recovery (its menu, shutdown, init or version entry), or whose file the
// recovery cannot load again: the entry or the load ends with a warning, the
// recovery goes on, and the process answers its console and quits cleanly;
// on the fatal path it still ends with its own message.
#include <dirent.h>
#include <sys/stat.h>

#include "fixtures/whole_file.h"
#include "sample/sample_run.h"
#include "include/cgame_api.h"
#include "include/ui_api.h"
#include "tools/yvmasm.h"

namespace {

// The sample's game folder with one native module replaced by bytecode.
struct BytecodeBase {
    std::string path;
    explicit BytecodeBase(const char *module)
    {
        char tmpl[] = "/tmp/kestmodsXXXXXX";
        path = mkdtemp(tmpl);
        std::string main = path + "/main", sample = SampleBase() + "/main";
        mkdir(main.c_str(), 0755);
        std::string native = std::string(module) + "_mp_x86.so";
        if (DIR *dir = opendir(sample.c_str())) {
            while (struct dirent *e = readdir(dir)) {
                std::string name = e->d_name;
                if (name != "." && name != ".." && name != native)
                    (void)!symlink((sample + "/" + name).c_str(), (main + "/" + name).c_str());
            }
            closedir(dir);
        }
        mkdir((main + "/vm").c_str(), 0755);
    }
    ~BytecodeBase() { (void)!system(("rm -rf " + path).c_str()); }

    std::string ModulePath(const char *module) const { return path + "/main/vm/" + module + ".yvm"; }

    bool Write(const char *module, const std::string &source) const
    {
        std::string bytes = Assembled(source);
        return !bytes.empty() && WriteWholeFile(ModulePath(module), bytes);
    }

    static std::string Assembled(const std::string &source)
    {
        yvmAsmResult_t r;
        if (!YVM_Assemble(source.c_str(), &r)) {
            ADD_FAILURE() << r.error;
            return std::string();
        }
        std::string bytes((const char *)r.file, r.fileLength);
        YVM_FreeResult(&r);
        return bytes;
    }
};

// A module whose console-command entry refuses every command through its
// error call; the entry given raises too, while the guard's code lets it
// (it jumps to "done" to keep the entry quiet). Entry 0 answers the
// interface's version.
struct RaisingModule {
    const char *module; // "ui" or "cgame"
    int errorCall, consoleEntry;
    int entry, onlyArgument; // -1: any argument
    const char *entryName;
    std::string guard;
};

std::string Source(const RaisingModule &m)
{
    auto number = [](int n) { return std::to_string(n); };
    std::string raise = "ARG 8\nCONST " + number(-1 - m.errorCall) + "\nCALL\nPOP\n";
    std::string text = "main: ENTER 32\nLOCAL 40\nLOAD4\nCONST 0\nNE notversion\n";
    if (m.entry == UIE_GET_API_VERSION)
        text += m.guard + "CONST second\n" + raise + "version:\n";
    text += "CONST " + number(UI_API_VERSION) + "\nLEAVE 32\n";
    text += "notversion:\nLOCAL 40\nLOAD4\nCONST " + number(m.consoleEntry) + "\nNE notcommand\n";
    text += "CONST first\n" + raise;
    text += "notcommand:\nLOCAL 40\nLOAD4\nCONST " + number(m.entry) + "\nNE done\n";
    if (m.onlyArgument >= 0)
        text += "LOCAL 44\nLOAD4\nCONST " + number(m.onlyArgument) + "\nNE done\n";
    text += m.guard + "CONST second\n" + raise;
    text += "done:\nCONST 0\nLEAVE 32\n.data\nunused: .word 0\n.lit\n";
    text += std::string("first: .string \"") + m.module + " refused the command\"\n";
    text += std::string("second: .string \"") + m.module + " refused its " + m.entryName + "\"\n";
    return text + "refuse: .string \"ui_refuse\"\n";
}

// The interface raises only while "ui_refuse" is set: it is stopped and
// started again at every map start. The client game raises in every
// shutdown: the recovery's is its first.
const std::string kWhileRefusing =
    "CONST refuse\nARG 8\nCONST " + std::to_string(-1 - UIT_CVAR_FLOAT_VALUE) + "\nCALL\nCONST 0\nEQ done\n";

const RaisingModule kUiMenu = { "ui",        UIT_ERROR, UIE_CONSOLE_COMMAND, UIE_SET_ACTIVE_MENU,
                                UIMENU_NONE, "menu",    kWhileRefusing };
const RaisingModule kUiShutdown = { "ui", UIT_ERROR,  UIE_CONSOLE_COMMAND, UIE_SHUTDOWN,
                                    -1,   "shutdown", kWhileRefusing };
const RaisingModule kUiInit = { "ui", UIT_ERROR, UIE_CONSOLE_COMMAND, UIE_INIT, -1, "init", kWhileRefusing };
// The version entry answers its version while "ui_refuse" is not set.
const RaisingModule kUiVersion = { "ui",      UIT_ERROR, UIE_CONSOLE_COMMAND,
                                   UIE_GET_API_VERSION, -1, "version",
                                   "CONST refuse\nARG 8\nCONST " + std::to_string(-1 - UIT_CVAR_FLOAT_VALUE) +
                                       "\nCALL\nCONST 0\nEQ version\n" };
const RaisingModule kCgameShutdown = { "cgame",    CGT_ERROR, CGE_CONSOLE_COMMAND, CGE_SHUTDOWN, -1,
                                       "shutdown", "" };

// The sample client on the yard with the module's bytecode in place of its
// native library.
struct ModuleClient {
    BytecodeBase base;
    bool written;
    Home home;
    ChildProcess kest;
    ModuleClient(const RaisingModule &m, const std::vector<std::string> &extra)
        : ModuleClient(m.module, Source(m), extra)
    {
    }
    ModuleClient(const char *module, const std::string &source, const std::vector<std::string> &extra)
        : base(module), written(base.Write(module, source)), kest(CommandLine(extra))
    {
    }
    std::vector<std::string> CommandLine(const std::vector<std::string> &extra) const
    {
        std::vector<std::string> argv = SampleClient(home, { "+set", "net_noudp", "1" });
        argv[3] = base.path;
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), { "+map", "yard" });
        return argv;
    }
};

} // namespace

// A module refuses a console command through its error call, which leaves
// it callable; the drop error's recovery enters it again and it raises
// there too: the map is lost, the process is not.
TEST(SampleClientModules, AModuleRaisingInsideTheRecoveryLosesTheMapNotTheProcess)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    for (const RaisingModule *m : { &kUiMenu, &kUiShutdown, &kUiInit, &kUiVersion, &kCgameShutdown }) {
        SCOPED_TRACE(std::string(m->module) + " " + m->entryName);
        ModuleClient client(*m, {});
        ChildProcess &kest = client.kest;
        ASSERT_TRUE(client.written);
        ASSERT_TRUE(kest.WaitForOutput("CL_InitCGame:", 60000)) << kest.Out();
        kest.Write("set ui_refuse 1\nrefuse\n");
        std::string first = std::string(m->module) + " refused the command";
        ASSERT_TRUE(kest.WaitForOutput("ERROR: " + first, 30000)) << kest.Out();
        ASSERT_TRUE(kest.WaitForOutput(std::string("WARNING: ") + m->module + " refused its " + m->entryName +
                                           ", raised while handling: " + first + "\n",
                                       30000))
            << kest.Out();
        kest.Write("set ui_refuse 0\necho still here\n");
        ASSERT_TRUE(kest.WaitForOutput("\nstill here", 30000)) << kest.Out();
        kest.Write("quit\n");
        ExpectEnded(kest.Finish(30000), 0);
    }
}

// The fatal path disconnects and stops the interface: one raising there
// ends that call, and the process still ends with the fatal error's own
// message and status 1.
TEST(SampleClientModules, AFatalErrorRunsItsWholePathThoughTheInterfaceRaises)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    for (const RaisingModule *m : { &kUiMenu, &kUiShutdown }) {
        SCOPED_TRACE(m->entryName);
        ModuleClient client(*m, { "+set", "developer", "1" });
        ChildProcess &kest = client.kest;
        ASSERT_TRUE(client.written);
        ASSERT_TRUE(kest.WaitForOutput("CL_InitCGame:", 60000)) << kest.Out();
        kest.Write("set ui_refuse 1\nerror\n");
        ProcessResult r = kest.Finish(30000);
        ExpectEnded(r, 1);
        EXPECT_NE(r.out.find(std::string("WARNING: ui refused its ") + m->entryName +
                             ", raised while handling: Testing fatal error\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find("Testing fatal error"), std::string::npos) << r.err;
    }
}

namespace {

// The header's words, little-endian as the file holds them.
int HeaderWord(const std::string &file, int index)
{
    const unsigned char *p = (const unsigned char *)file.data() + 4 * index;
    return (int)(p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24);
}

void SetHeaderWord(std::string &file, int index, int value)
{
    for (int i = 0; i < 4; i++)
        file[4 * index + i] = (char)((unsigned)value >> (8 * i));
}

// An interface file spoiled on disk while the client runs, and the refusal
// its load then gives.
struct SpoiledFile {
    const char *what;
    std::string (*spoil)(std::string good);
    const char *refusal; // empty: the load finds no file and raises nothing
};

const SpoiledFile kSpoiled[] = {
    { "a bad header", [](std::string) { return std::string(32, '\0'); }, "vm/ui.yvm has bad header" },
    { "a bad opcode",
      [](std::string good) {
          good[HeaderWord(good, 2)] = (char)0xff;
          return good;
      },
      "VM_CompileX86: bad opcode 255 at offset 1" },
    // More instructions than the code holds: the compiler's decoding
    // runs off the code's end, fatal, with the module half made.
    { "too many instructions",
      [](std::string good) {
          SetHeaderWord(good, 1, HeaderWord(good, 3));
          return good;
      },
      "VM_CompileX86: pc > header->codeLength" },
    { "no file", nullptr, "" },
};

} // namespace

// The module's file is spoiled after the client loaded it; the module then
// refuses a command, and the drop error's recovery loads the interface
// again from the spoiled file: the client goes on without menus, answers its
// console, and loads the interface again once the file is whole.
TEST(SampleClientModules, AnInterfaceTheRecoveryCannotLoadLeavesTheClientWithoutMenus)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    const std::string good = BytecodeBase::Assembled(Source(kUiMenu));
    ASSERT_FALSE(good.empty());
    for (const SpoiledFile &spoiled : kSpoiled) {
        SCOPED_TRACE(spoiled.what);
        ModuleClient client(kUiMenu, {});
        ChildProcess &kest = client.kest;
        const std::string path = client.base.ModulePath("ui");
        ASSERT_TRUE(client.written);
        ASSERT_TRUE(kest.WaitForOutput("CL_InitCGame:", 60000)) << kest.Out();
        if (spoiled.spoil)
            ASSERT_TRUE(WriteWholeFile(path, spoiled.spoil(good)));
        else
            ASSERT_EQ(unlink(path.c_str()), 0);
        kest.Write("refuse\n");
        const std::string first = "ui refused the command";
        ASSERT_TRUE(kest.WaitForOutput("ERROR: " + first, 30000)) << kest.Out();
        if (spoiled.refusal[0]) {
            ASSERT_TRUE(kest.WaitForOutput(std::string("WARNING: ") + spoiled.refusal +
                                               ", raised while handling: " + first + "\n",
                                           30000))
                << kest.Out();
        }
        ASSERT_TRUE(kest.WaitForOutput("WARNING: VM_Create on UI failed while handling: " + first + "\n", 30000))
            << kest.Out();
        size_t recovered = kest.Out().size();
        kest.Write("echo still here\n");
        ASSERT_TRUE(kest.WaitForOutput("\nstill here", 30000, recovered)) << kest.Out();

        // No half-made module is left to be taken for the interface.
        ASSERT_TRUE(WriteWholeFile(path, good));
        recovered = kest.Out().size();
        kest.Write("map yard\n");
        ASSERT_TRUE(kest.WaitForOutput("ui loaded in", 60000, recovered)) << kest.Out();
        ASSERT_TRUE(kest.WaitForOutput("CL_InitCGame:", 60000, recovered)) << kest.Out();
        kest.Write("quit\n");
        ProcessResult r = kest.Finish(30000);
        ExpectEnded(r, 0);
        EXPECT_EQ(r.out.find("recursive error"), std::string::npos) << r.out;
    }
}

// An interface of another version put in place of the loaded one: the
// recovery's load of it is the fatal error, which runs its whole path with
// both errors' texts, from inside the drop error's recovery.
TEST(SampleClientModules, AnInterfaceOfAnotherVersionMetByTheRecoveryRunsTheWholeFatalPath)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    std::string other = Source(kUiMenu);
    const std::string version = "CONST " + std::to_string(UI_API_VERSION) + "\nLEAVE";
    ASSERT_NE(other.find(version), std::string::npos);
    other.replace(other.find(version), version.size(), "CONST " + std::to_string(UI_API_VERSION + 1) + "\nLEAVE");
    ModuleClient client(kUiMenu, {});
    ChildProcess &kest = client.kest;
    ASSERT_TRUE(client.written);
    ASSERT_TRUE(kest.WaitForOutput("CL_InitCGame:", 60000)) << kest.Out();
    ASSERT_TRUE(client.base.Write("ui", other));
    kest.Write("refuse\n");
    ProcessResult r = kest.Finish(30000);
    ExpectEnded(r, 1);
    const std::string text = "User Interface is version " + std::to_string(UI_API_VERSION + 1) + ", expected " +
                             std::to_string(UI_API_VERSION) + ", raised while handling: ui refused the command";
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    // The fatal path ran whole: the client's shutdown after the recovery's
    // own server shutdown.
    size_t recovery = r.out.find("ERROR: ui refused the command");
    ASSERT_NE(recovery, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("----- CL_Shutdown -----", recovery), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("recursive error"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("recursive error"), std::string::npos) << r.err;
}

namespace {

// A module whose console-command entry opens its own file until the table
// of handles is full, closing none: the drop error for none free ends it.
// Entry 0 answers the interface's version.
std::string FileKeepingSource(const char *module, int openCall, int consoleEntry)
{
    auto number = [](int n) { return std::to_string(n); };
    return "main: ENTER 32\nLOCAL 40\nLOAD4\nCONST 0\nNE notversion\n"
           "CONST " + number(UI_API_VERSION) + "\nLEAVE 32\n"
           "notversion:\nLOCAL 40\nLOAD4\nCONST " + number(consoleEntry) + "\nNE done\n"
           "again:\nCONST name\nARG 8\nCONST handle\nARG 12\nCONST 0\nARG 16\n"
           "CONST " + number(-1 - openCall) + "\nCALL\nPOP\nCONST again\nJUMP\n"
           "done:\nCONST 0\nLEAVE 32\n"
           ".data\nunused: .word 0\nhandle: .word 0\n.lit\n"
           "name: .string \"vm/" + module + ".yvm\"\n";
}

} // namespace

// Only a module may close the files it opened, and the error that ended
// its command skipped its closes: the files go with the module when the
// recovery frees it, and the client reads its own files again.
TEST(SampleClientModules, TheFilesOfAModuleAnErrorEndedGoWithIt)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    struct Case {
        const char *module;
        int openCall, consoleEntry;
    } cases[] = {
        { "ui", UIT_FS_FOPEN_FILE, UIE_CONSOLE_COMMAND },
        { "cgame", CGT_FS_FOPEN_FILE, CGE_CONSOLE_COMMAND },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.module);
        ModuleClient client(c.module, FileKeepingSource(c.module, c.openCall, c.consoleEntry), {});
        ChildProcess &kest = client.kest;
        ASSERT_TRUE(client.written);
        ASSERT_TRUE(kest.WaitForOutput("CL_InitCGame:", 60000)) << kest.Out();
        size_t from = kest.Out().size();
        kest.Write("keep\n");
        ASSERT_TRUE(kest.WaitForOutput("ERROR: FS_HandleForFile: none free\n", 30000, from)) << kest.Out();
        from = kest.Out().size();
        kest.Write("exec default.cfg\necho read it\n");
        ASSERT_TRUE(kest.WaitForOutput("\nread it", 30000, from)) << kest.Out();
        EXPECT_NE(kest.Out().find("execing default.cfg", from), std::string::npos) << kest.Out().substr(from);
        EXPECT_EQ(kest.Out().find("none free", from), std::string::npos) << kest.Out().substr(from);
        kest.Write("quit\n");
        ExpectEnded(kest.Finish(30000), 0);
    }
}
