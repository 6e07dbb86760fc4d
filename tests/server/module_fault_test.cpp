// The dedicated server executable with a bytecode game module that faults
// at its first entry: the map is lost, the process is not. Commands go in
// through its standard input as an operator types them.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fixtures/process_runner.h"
#include "fixtures/whole_file.h"
#include "tools/yvmasm.h"

namespace {

struct FaultFolder {
    std::string base;
    FaultFolder()
    {
        char tmpl[] = "/tmp/kestfaultXXXXXX";
        base = mkdtemp(tmpl);
        std::string main = base + "/main";
        mkdir(main.c_str(), 0755);
        mkdir((main + "/maps").c_str(), 0755);
        mkdir((main + "/vm").c_str(), 0755);
        WriteWholeFile(main + "/default.cfg", "\n");
        (void)!symlink((std::string(KEST_BINARY_DIR) + "/sample/main/maps/yard.bsp").c_str(),
                       (main + "/maps/yard.bsp").c_str());
    }
    ~FaultFolder() { (void)!system(("rm -rf " + base).c_str()); }

    // The server game as bytecode; no native library beside it.
    bool WriteGame(const std::string &source) const
    {
        yvmAsmResult_t r;
        if (!YVM_Assemble(source.c_str(), &r))
            return false;
        bool ok =
            WriteWholeFile(base + "/main/vm/yogame.yvm", std::string((const char *)r.file, r.fileLength));
        YVM_FreeResult(&r);
        return ok;
    }

    // The real dedicated program on this folder, without sockets.
    std::vector<std::string> Argv(const std::vector<std::string> &extra = {}) const
    {
        std::vector<std::string> argv = { std::string(KEST_BINARY_DIR) + "/kest", "+set", "fs_basepath", base,
                                          "+set", "fs_homepath", base, "+set", "dedicated", "1", "+set",
                                          "net_noudp", "1" };
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    // The sample's native game, which the next map start finds first.
    bool AddNativeGame() const
    {
        return !symlink((std::string(KEST_BINARY_DIR) + "/sample/main/yogame_mp_x86.so").c_str(),
                        (base + "/main/yogame_mp_x86.so").c_str());
    }
};

// The next map starts on the sample's native game and plays; quit then
// ends the process cleanly.
void PlaysTheNextMapAndQuits(ChildProcess &kest, const FaultFolder &game)
{
    ASSERT_TRUE(game.AddNativeGame());
    size_t from = kest.Out().size();
    kest.Write("map yard\n");
    ASSERT_TRUE(kest.WaitForOutput("sample game: ready\n", 20000, from)) << kest.Out();
    kest.Write("status\n");
    ASSERT_TRUE(kest.WaitForOutput("map: yard\n", 20000, from)) << kest.Out();
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(20000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("recursive error"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("recursive error"), std::string::npos) << r.err;
}

} // namespace

TEST(DedicatedServer, AGameThatFaultsLosesTheMapNotTheProcess)
{
    // Every entry of each module faults, its shutdown as well.
    struct Case {
        const char *name;
        const char *body;
        const char *error;
    } cases[] = {
        { "division by zero", "CONST 1\nCONST 0\nDIVI\n", "ERROR: VM: division by zero in yogame" },
        { "corrupted operand stack", "CONST 1\nCONST 2\n", "ERROR: opStack corrupted in compiled code" },
        { "jump out of range", "CONST 99999\nJUMP\n", "ERROR: VM: jump to bad instruction 99999 in yogame" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaultFolder game;
        ASSERT_TRUE(game.WriteGame(std::string("ENTER 8\n") + c.body + "LEAVE 8\n"));
        ChildProcess kest(game.Argv());
        ASSERT_TRUE(kest.WaitForOutput("Working directory: ", 20000)) << kest.Out();
        kest.Write("map yard\n");
        ASSERT_TRUE(kest.WaitForOutput(c.error, 20000)) << kest.Out();
        kest.Write("status\n");
        ASSERT_TRUE(kest.WaitForOutput("Server is not running.\n", 20000)) << kest.Out();

        PlaysTheNextMapAndQuits(kest, game);
    }
}

// A game that refuses the map through the engine (its error call) stays
// callable, so the drop error's shutdown enters it again; its shutdown
// raising too ends that call, not the process: the map is lost, the
// process plays the next map and quits cleanly.
TEST(DedicatedServer, AGameWhoseShutdownRaisesLosesTheMapNotTheProcess)
{
    FaultFolder game;
    ASSERT_TRUE(game.WriteGame("main: ENTER 32\nLOCAL 40\nLOAD4\nCONST 1\nEQ shutdown\n"
                               "CONST first\nARG 8\nCONST -2\nCALL\nPOP\nCONST 0\nLEAVE 32\n"
                               "shutdown:\nCONST second\nARG 8\nCONST -2\nCALL\nPOP\nCONST 0\nLEAVE 32\n"
                               ".data\nunused: .word 0\n.lit\n"
                               "first: .string \"game refused the map\"\n"
                               "second: .string \"game refused its shutdown\"\n"));
    ChildProcess kest(game.Argv());
    ASSERT_TRUE(kest.WaitForOutput("Working directory: ", 20000)) << kest.Out();
    kest.Write("map yard\n");
    ASSERT_TRUE(kest.WaitForOutput("ERROR: game refused the map", 20000)) << kest.Out();
    ASSERT_TRUE(kest.WaitForOutput("WARNING: game refused its shutdown, raised while handling: game refused the map\n",
                                   20000))
        << kest.Out();
    kest.Write("status\n");
    ASSERT_TRUE(kest.WaitForOutput("Server is not running.\n", 20000)) << kest.Out();

    PlaysTheNextMapAndQuits(kest, game);
}

// The fatal path shuts the server down too: a game whose shutdown raises
// there ends that call, and the process still ends with the fatal
// error's own message and status 1.
TEST(DedicatedServer, AFatalErrorRunsItsWholePathThoughTheGamesShutdownRaises)
{
    FaultFolder game;
    ASSERT_TRUE(game.WriteGame("main: ENTER 32\nLOCAL 40\nLOAD4\nCONST 1\nEQ shutdown\nCONST 0\nLEAVE 32\n"
                               "shutdown:\nCONST second\nARG 8\nCONST -2\nCALL\nPOP\nCONST 0\nLEAVE 32\n"
                               ".data\nunused: .word 0\n.lit\n"
                               "second: .string \"game refused its shutdown\"\n"));
    ChildProcess kest(game.Argv({ "+set", "developer", "1" }));
    ASSERT_TRUE(kest.WaitForOutput("Working directory: ", 20000)) << kest.Out();
    kest.Write("map yard\n");
    kest.Write("status\n");
    ASSERT_TRUE(kest.WaitForOutput("map: yard\n", 20000)) << kest.Out();
    kest.Write("error\n");
    ProcessResult r = kest.Finish(20000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING: game refused its shutdown, raised while handling: Testing fatal error\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Testing fatal error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recursive error"), std::string::npos) << r.err;
}

// The files a game leaves open go with it: one that opens files until the
// table is full (its error call's drop ends its start) leaves the next map
// every handle the map's load needs.
TEST(DedicatedServer, AGameThatLeavesItsFilesOpenTakesNoHandleFromTheNextMap)
{
    FaultFolder game;
    ASSERT_TRUE(game.WriteGame("main: ENTER 32\nLOCAL 40\nLOAD4\nCONST 0\nNE done\n"
                               "again:\nCONST name\nARG 8\nCONST handle\nARG 12\nCONST 0\nARG 16\n"
                               "CONST -11\nCALL\nPOP\nCONST again\nJUMP\n"
                               "done:\nCONST 0\nLEAVE 32\n"
                               ".data\nunused: .word 0\nhandle: .word 0\n.lit\nname: .string \"default.cfg\"\n"));
    ChildProcess kest(game.Argv());
    ASSERT_TRUE(kest.WaitForOutput("Working directory: ", 20000)) << kest.Out();
    kest.Write("map yard\n");
    ASSERT_TRUE(kest.WaitForOutput("ERROR: FS_HandleForFile: none free", 20000)) << kest.Out();

    PlaysTheNextMapAndQuits(kest, game);
}

// A map restart reloads the game from its files, which may have gone bad
// since the map started. A bytecode game whose file is now junk is freed
// before its fatal error; a native game whose library is now junk falls
// back on a bytecode file whose compile drops with the slot half made.
// Neither is entered again by the error's shutdown: the fatal error ends
// the process with its own message, the drop loses the map, not the
// process.
TEST(DedicatedServer, AMapRestartOnAGameFileGoneBadNeverEntersTheLostModule)
{
    struct Case {
        const char *name;
        bool native;
        const char *spoiledGame; // the bytecode file the restart reads
        const char *error;
        bool fatal;
    } cases[] = {
        { "bytecode file now junk", false, nullptr, "vm/yogame.yvm has bad header", true },
        { "native library now junk, bytecode that cannot compile", true,
          "main: ENTER 8\nCONST 0\nCONST 0\nEQ 99999\nCONST 0\nLEAVE 8\n",
          "ERROR: VM_CompileX86: bad branch target 99999", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaultFolder game;
        if (c.native)
            ASSERT_TRUE(game.AddNativeGame());
        else
            ASSERT_TRUE(game.WriteGame("main: ENTER 8\nCONST 0\nLEAVE 8\n"));
        ChildProcess kest(game.Argv());
        ASSERT_TRUE(kest.WaitForOutput("Working directory: ", 20000)) << kest.Out();
        kest.Write("map yard\n");
        kest.Write("status\n");
        ASSERT_TRUE(kest.WaitForOutput("map: yard\n", 20000)) << kest.Out();

        std::string library = game.base + "/main/yogame_mp_x86.so";
        if (c.native) {
            ASSERT_EQ(unlink(library.c_str()), 0);
            ASSERT_TRUE(WriteWholeFile(library, std::string(100, '\x5a')));
        }
        if (c.spoiledGame)
            ASSERT_TRUE(game.WriteGame(c.spoiledGame));
        else
            ASSERT_TRUE(WriteWholeFile(game.base + "/main/vm/yogame.yvm", std::string(100, '\x5a')));
        kest.Write("map_restart\n");
        if (c.fatal) {
            ProcessResult r = kest.Finish(20000);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("raised while handling"), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find("recursive error"), std::string::npos) << r.err;
            continue;
        }
        ASSERT_TRUE(kest.WaitForOutput(c.error, 20000)) << kest.Out();
        kest.Write("status\n");
        ASSERT_TRUE(kest.WaitForOutput("Server is not running.\n", 20000)) << kest.Out();
        EXPECT_EQ(kest.Out().find("raised while handling"), std::string::npos) << kest.Out();
        ASSERT_EQ(unlink(library.c_str()), 0);
        PlaysTheNextMapAndQuits(kest, game);
    }
}
