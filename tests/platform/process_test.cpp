// The real executable, headless: start-up order, the terminal console,
// quitting by command and by signal, fatal errors, and journals.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <ftw.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/process_runner.h"
#include "fixtures/unwritable_home.h"
#include "fixtures/whole_file.h"
#include "core/huffman.h"
#include "core/msg.h"
#include "include/platform_api.h"
#include "platform/sys_local.h"

namespace {

std::string Kest()
{
    return std::string(KEST_BINARY_DIR) + "/kest";
}

struct GameFolder {
    std::string base;
    explicit GameFolder(const char *defaultCfg)
    {
        char tmpl[] = "/tmp/kestprocXXXXXX";
        base = mkdtemp(tmpl);
        mkdir((base + "/main").c_str(), 0755);
        if (defaultCfg)
            Write("default.cfg", defaultCfg);
    }
    ~GameFolder() { (void)!system(("rm -rf " + base).c_str()); }
    void Write(const std::string &name, const std::string &text) const
    {
        WriteWholeFile(base + "/main/" + name, text);
    }
    std::vector<std::string> Args(std::initializer_list<std::string> extra) const
    {
        // No sockets: tests run side by side and need none.
        std::vector<std::string> a = { Kest(), "+set", "fs_basepath", base, "+set", "fs_homepath",
                                       base,   "+set", "dedicated",   "1",  "+set", "net_noudp",
                                       "1" };
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};

// Positions of the lines in out, in the order given; -1 for a missing one.
void ExpectInOrder(const std::string &out, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n--- output:\n"
                                            << out;
        at = found + line.size();
    }
}

TEST(Process, StartsUpInOrderAndQuits)
{
    GameFolder game("echo defaults ran\n");
    game.Write("autoexec.cfg", "echo autoexec ran\n");
    ChildProcess kest(game.Args({ "+quit" }), false);
    ProcessResult r = kest.Finish(20000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectInOrder(r.out,
                  { "Kest 1.1 win-x86 Dec 17 2001\n", "----- FS_Startup -----\n", "execing default.cfg\n",
                    "defaults ran", "couldn't exec language.cfg\n", "couldn't exec kestconfig_mp.cfg\n",
                    "execing autoexec.cfg\n", "autoexec ran", "...detecting CPU, found ",
                    "--- Common Initialization Complete ---\n", "Working directory: " });
}

TEST(Process, MissingDefaultConfigurationIsFatal)
{
    GameFolder game(nullptr);
    ChildProcess kest(game.Args({ "+quit" }), false);
    ProcessResult r = kest.Finish(20000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Couldn't load default.cfg"), std::string::npos) << r.err;
}

TEST(Process, ConsoleLinesRunAndSigtermQuits)
{
    GameFolder game("\n");
    ChildProcess kest(game.Args({}));
    ASSERT_TRUE(kest.WaitForOutput("Working directory: ", 20000)) << kest.Out();
    kest.Write("echo hi\n");
    ASSERT_TRUE(kest.WaitForOutput("]echo hi\n", 10000)) << kest.Out();
    ASSERT_TRUE(kest.WaitForOutput("\nhi", 10000)) << kest.Out();
    kill(kest.Pid(), SIGTERM);
    ProcessResult r = kest.Finish(10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
}

// The game folder of a server game that never returns from its start on
// the yard.
void LinkStuckGame(const GameFolder &game)
{
    mkdir((game.base + "/main/maps").c_str(), 0755);
    ASSERT_EQ(symlink((std::string(KEST_BINARY_DIR) + "/testmodules/loop/yogame_mp_x86.so").c_str(),
                      (game.base + "/main/yogame_mp_x86.so").c_str()),
              0);
    ASSERT_EQ(symlink((std::string(KEST_BINARY_DIR) + "/sample/main/maps/yard.bsp").c_str(),
                      (game.base + "/main/maps/yard.bsp").c_str()),
              0);
}

// A module stuck in a loop never lets the frame loop take the quit: the
// process ends by itself a few seconds after the first signal, or at the
// second.
TEST(Process, AStuckModuleStillEndsOnSignals)
{
    struct {
        const char *what;
        std::vector<int> signals;
    } cases[] = {
        { "one SIGTERM", { SIGTERM } },
        { "SIGINT then SIGHUP", { SIGINT, SIGHUP } },
    };
    for (const auto &c : cases) {
        GameFolder game("\n");
        ASSERT_NO_FATAL_FAILURE(LinkStuckGame(game));
        ChildProcess kest(game.Args({ "+map", "yard" }));
        ASSERT_TRUE(kest.WaitForOutput("loop game: stuck\n", 20000)) << c.what << kest.Out();
        for (int sig : c.signals)
            kill(kest.Pid(), sig);
        ProcessResult r = kest.Finish(30000);
        EXPECT_FALSE(r.timedOut) << c.what;
        EXPECT_EQ(r.signal, 0) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "Quit requested but the program is not responding: exiting now\n") << c.what;
    }
}

// What the stuck frame printed reaches the console log as the process
// gives up on the quit: the default configuration's line, printed before
// the map started the stuck module.
TEST(Process, AStuckModuleEndingOnSignalsLeavesItsLinesInTheLog)
{
    GameFolder game("echo before the map\n");
    ASSERT_NO_FATAL_FAILURE(LinkStuckGame(game));
    ChildProcess kest(game.Args({ "+set", "logfile", "1", "+map", "yard" }));
    ASSERT_TRUE(kest.WaitForOutput("loop game: stuck\n", 20000)) << kest.Out();
    kill(kest.Pid(), SIGINT);
    kill(kest.Pid(), SIGHUP);
    ProcessResult r = kest.Finish(30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.err;
    std::string log = ReadWholeFile(game.base + "/main/kmgxconsole.log");
    EXPECT_NE(log.find("\nbefore the map \n"), std::string::npos) << log;
}

TEST(Process, ClosedInputKeepsItRunningWithoutSpinning)
{
    GameFolder game("\n");
    ChildProcess kest(game.Args({}), false);
    ASSERT_TRUE(kest.WaitForOutput("Working directory: ", 20000)) << kest.Out();
    long before = kest.CpuTicks();
    usleep(1500 * 1000);
    long after = kest.CpuTicks();
    // Still running, and far from a whole core over 1.5 s (150 ticks).
    EXPECT_EQ(waitpid(kest.Pid(), nullptr, WNOHANG), 0);
    EXPECT_LT(after - before, 75);
    kill(kest.Pid(), SIGINT);
    EXPECT_EQ(kest.Finish(10000).status, 0);
}

TEST(Process, ErrorCommandIsFatalWithItsText)
{
    GameFolder game("\n");
    ChildProcess kest(game.Args({ "+set", "developer", "1", "+error" }), false);
    ProcessResult r = kest.Finish(20000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Testing fatal error"), std::string::npos) << r.err;
}

// The console output of a run, without what legitimately differs between
// recording and replaying (the journal's own line and typed-line echoes).
std::string Comparable(const std::string &out)
{
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line)) {
        if (line.rfind("Journaling events", 0) == 0 || line.rfind("Replaying journaled events", 0) == 0 ||
            line.rfind("]", 0) == 0)
            continue;
        kept += line + "\n";
    }
    return kept;
}

TEST(Process, JournalReplaysTheSameRun)
{
    GameFolder game("echo default one\n");
    game.Write("autoexec.cfg", "set probe first\necho autoexec $probe\n");
    std::string recorded;
    {
        ChildProcess kest(game.Args({ "+set", "journal", "1" }));
        ASSERT_TRUE(kest.WaitForOutput("Working directory: ", 20000)) << kest.Out();
        kest.Write("echo typed line\n");
        ASSERT_TRUE(kest.WaitForOutput("typed line", 10000));
        kest.Write("quit\n");
        ProcessResult r = kest.Finish(10000);
        ASSERT_EQ(r.status, 0) << r.err;
        recorded = r.out;
    }
    struct stat st;
    ASSERT_EQ(stat((game.base + "/main/journal.dat").c_str(), &st), 0);
    // 24-byte records, each followed by its data; the script contents behind
    // their lengths.
    std::string check = "python3 " KEST_SOURCE_DIR "/tests/platform/journal_check.py " + game.base +
                        "/main/journal.dat " + game.base + "/main/journaldata.dat";
    std::string layout;
    FILE *p = popen(check.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    while (fgets(line, sizeof(line), p))
        layout += line;
    EXPECT_EQ(pclose(p), 0) << layout;
    EXPECT_NE(layout.find("console echo typed line\n"), std::string::npos) << layout;
    // Lines typed close together may arrive in one console event.
    EXPECT_TRUE(layout.find("console quit\n") != std::string::npos ||
                layout.find("console echo typed line\nquit\n") != std::string::npos)
        << layout;
    EXPECT_EQ(layout.find("cfg 17 echo default one\n"), layout.find("cfg ")) << layout;
    EXPECT_NE(layout.find("cfg 37 set probe first\n"), std::string::npos) << layout;

    // The scripts change on disk; the replay still sees the recorded ones.
    game.Write("default.cfg", "echo default two\n");
    game.Write("autoexec.cfg", "echo changed\n");
    ChildProcess replay(game.Args({ "+set", "journal", "2" }), false);
    ProcessResult r = replay.Finish(20000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Replaying journaled events"), std::string::npos);
    EXPECT_EQ(Comparable(r.out), Comparable(recorded));
}

TEST(Process, MissingJournalFilesSwitchJournalingOff)
{
    GameFolder game("\n");
    ChildProcess kest(game.Args({ "+set", "journal", "2", "+quit" }), false);
    ProcessResult r = kest.Finish(20000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Couldn't open journal files\n"), std::string::npos);
}

// A dedicated server of the sample on the yard, with its home and no
// sockets.
std::vector<std::string> SampleYardWithoutNetwork(const std::string &home)
{
    return { Kest(), "+set", "fs_basepath", std::string(KEST_BINARY_DIR) + "/sample", "+set", "fs_homepath",
             home,   "+set", "dedicated",   "1",  "+set", "net_noudp", "1", "+map", "yard" };
}

// Quits the server by its console: a clean exit, no sanitizer report; its
// home goes.
void QuitCleanly(ChildProcess &kest, const std::string &home)
{
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    (void)!system(("rm -rf " + home).c_str());
}

TEST(Process, HostsTheSampleMapAndTakesMapCommandsFromItsConsole)
{
    // The bundled sample data as the base path; written files go to a
    // home folder of the test's own.
    char tmpl[] = "/tmp/kesthomeXXXXXX";
    std::string home = mkdtemp(tmpl);
    ChildProcess kest(SampleYardWithoutNetwork(home));
    const char *started = "-----------------------------------\n";
    ASSERT_TRUE(kest.WaitForOutput(started, 20000)) << kest.Out();
    ExpectInOrder(kest.Out(),
                  { "--- Common Initialization Complete ---\n", "------ Server Initialization ------\n",
                    "Server: yard\n", "sample game: ready", started });
    kest.Write("map_restart\n");
    ASSERT_TRUE(kest.WaitForOutput("]map_restart\nsample game: ready", 10000)) << kest.Out();
    kest.Write("map nosuch\n");
    ASSERT_TRUE(kest.WaitForOutput("Can't find map maps/nosuch.bsp\n", 10000)) << kest.Out();
    kest.Write("status\n");
    ASSERT_TRUE(kest.WaitForOutput("map: yard\n", 10000)) << kest.Out();
    kest.Write("killserver\n");
    ASSERT_TRUE(kest.WaitForOutput("----- Server Shutdown -----\n", 10000)) << kest.Out();
    kest.Write("status\n");
    ASSERT_TRUE(kest.WaitForOutput("Server is not running.\n", 10000)) << kest.Out();
    kest.Write("map yard\n");
    ASSERT_TRUE(kest.WaitForOutput("]map yard\n------ Server Initialization ------\n", 10000)) << kest.Out();
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    (void)!system(("rm -rf " + home).c_str());
}

// A configuration of 3,000 new "seta" lines, more variables than the table
// holds, run by a dedicated server of the sample: what finds no room is
// refused with a warning, the server answers "status" and quits with 0, and
// an error after it (the developer's "error") still runs the whole fatal
// path, its text and the server's shutdown, rather than a recursive error.
TEST(Process, ADedicatedServerRefusesVariablesPastItsTableAndPlaysOn)
{
    for (bool fatal : { false, true }) {
        SCOPED_TRACE(fatal ? "then a fatal error" : "then quit");
        char tmpl[] = "/tmp/kesthomeXXXXXX";
        std::string home = mkdtemp(tmpl);
        mkdir((home + "/main").c_str(), 0755);
        std::string lines;
        for (int i = 0; i < 3000; i++)
            lines += "seta many" + std::to_string(i) + " " + std::to_string(i) + "\n";
        WriteWholeFile(home + "/main/many.cfg", lines);
        std::vector<std::string> args = SampleYardWithoutNetwork(home);
        if (fatal)
            args.insert(args.end() - 2, { "+set", "developer", "1" });
        ChildProcess kest(args);
        ASSERT_TRUE(kest.WaitForOutput("sample game: ready", 30000)) << kest.Out();

        size_t from = kest.Out().size();
        kest.Write("exec many.cfg\n");
        const std::string lastRefused = "WARNING: cvar many2999 not created: the table is full\n";
        ASSERT_TRUE(kest.WaitForOutput(lastRefused, 60000, from)) << kest.Out().substr(from);
        kest.Write("status\nmany0\n");
        EXPECT_TRUE(kest.WaitForOutput("map: yard\n", 20000, from)) << kest.Out().substr(from);
        EXPECT_TRUE(kest.WaitForOutput("\"many0\" is:\"0\"", 20000, from)) << kest.Out().substr(from);
        if (!fatal) {
            QuitCleanly(kest, home);
            continue;
        }
        kest.Write("error\n");
        ProcessResult r = kest.Finish(30000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Testing fatal error"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("recursive error"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("----- Server Shutdown -----\n", from), std::string::npos) << r.out.substr(from);
        (void)!system(("rm -rf " + home).c_str());
    }
}

// pk3s in the home's game folder whose entry declares 64 MB or 0x7fffffff
// bytes it has not got (written by pk3_sizes.py apart from the reader): the
// entry is left out, the sample's own file is read in its place, and the
// server starts, loads its map and quits as usual.
TEST(Process, APk3DeclaringSizesItsDataCannotGiveNeverStopsTheSample)
{
    for (const char *damaged : { "default.cfg", "maps/yard.bsp" }) {
        SCOPED_TRACE(damaged);
        char tmpl[] = "/tmp/kesthomeXXXXXX";
        std::string home = mkdtemp(tmpl);
        std::string write = std::string("python3 ") + KEST_SOURCE_DIR + "/tests/fixtures/pk3_sizes.py " +
                            home + "/main --bad " + damaged + " stored_mismatch declared_max";
        ASSERT_EQ(system(write.c_str()), 0);
        ChildProcess kest(SampleYardWithoutNetwork(home));
        EXPECT_TRUE(kest.WaitForOutput("sample game: ready", 30000)) << kest.Out();
        for (const char *pak : { "stored_mismatch", "declared_max" })
            EXPECT_NE(kest.Out().find(home + "/main/" + pak +
                                      ".pk3 holds an entry whose size its data cannot give\n"),
                      std::string::npos)
                << kest.Out();
        QuitCleanly(kest, home);
        EXPECT_EQ(kest.Out().find("ERROR"), std::string::npos) << kest.Out();
    }
}

// pk3s in the home's game folder whose entries honestly inflate to more than
// the memory can give (written by pk3_sizes.py apart from the reader):
// "default.cfg" of 20 MB, read at start-up when only the 16 MB zone exists,
// and "big.cfg" of 64 MB, run once the 56 MB hunk serves reads. Each read
// is refused with a warning naming the file and its size, and the server
// starts, loads its map, keeps it and quits as usual.
TEST(Process, APk3EntryBiggerThanTheMemoryNeverStopsTheSample)
{
    char tmpl[] = "/tmp/kesthomeXXXXXX";
    std::string home = mkdtemp(tmpl);
    std::string write =
        std::string("python3 ") + KEST_SOURCE_DIR + "/tests/fixtures/pk3_sizes.py " + home + "/main --bad ";
    ASSERT_EQ(system((write + "default.cfg big_20971520").c_str()), 0);
    ASSERT_EQ(system((write + "big.cfg big_67108864").c_str()), 0);
    ChildProcess kest(SampleYardWithoutNetwork(home));
    EXPECT_TRUE(kest.WaitForOutput("sample game: ready", 30000)) << kest.Out();
    EXPECT_NE(kest.Out().find("WARNING: default.cfg is 20971520 bytes, more than the free memory holds, "
                              "not read\n"),
              std::string::npos)
        << kest.Out();
    kest.Write("exec big.cfg\n");
    EXPECT_TRUE(kest.WaitForOutput("WARNING: big.cfg is 67108864 bytes, more than the free memory holds, "
                                   "not read\n",
                                   20000))
        << kest.Out();
    kest.Write("status\n");
    EXPECT_TRUE(kest.WaitForOutput("map: yard\n", 10000)) << kest.Out();
    QuitCleanly(kest, home);
    EXPECT_EQ(kest.Out().find("ERROR"), std::string::npos) << kest.Out();
}

// A UDP socket of the test's own on 127.0.0.1.
struct LoopbackUdp {
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    LoopbackUdp()
    {
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)!bind(sock, (struct sockaddr *)&a, sizeof(a));
    }
    ~LoopbackUdp() { close(sock); }
    int Port() const
    {
        struct sockaddr_in a = {};
        socklen_t len = sizeof(a);
        getsockname(sock, (struct sockaddr *)&a, &len);
        return ntohs(a.sin_port);
    }
    void Send(int port, const std::string &text) const
    {
        struct sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)port);
        std::string packet = "\xff\xff\xff\xff" + text;
        (void)!sendto(sock, packet.data(), packet.size(), 0, (struct sockaddr *)&to, sizeof(to));
    }
    // The replies received until one holds the needle, or the time is up.
    std::string ReceiveUntil(const std::string &needle, int timeoutMs) const
    {
        std::string got;
        long deadline = ChildProcess::NowMs() + timeoutMs;
        while (got.find(needle) == std::string::npos && ChildProcess::NowMs() < deadline) {
            struct pollfd fd = { sock, POLLIN, 0 };
            if (poll(&fd, 1, 50) <= 0)
                continue;
            char buf[2048];
            ssize_t n = recv(sock, buf, sizeof(buf), 0);
            if (n > 0)
                got.append(buf, n);
        }
        return got;
    }
};

// The port of the last IP socket the process opened; 0 when none.
int OpenedPort(const std::string &out)
{
    const std::string opened = "Opening IP socket: 127.0.0.1:";
    size_t at = out.rfind(opened);
    return at == std::string::npos ? 0 : atoi(out.c_str() + at + opened.size());
}

// A dedicated server of the sample on the yard, on 127.0.0.1 from a port
// that was free a moment ago (it takes the next free one and says which),
// with the given settings as "+set" pairs.
std::vector<std::string> SampleServerArgs(const std::string &home, std::initializer_list<std::string> sets)
{
    int freePort;
    {
        LoopbackUdp probe;
        freePort = probe.Port();
    }
    std::vector<std::string> a = { Kest(), "+set", "fs_basepath", std::string(KEST_BINARY_DIR) + "/sample",
                                   "+set", "fs_homepath", home, "+set", "dedicated", "1", "+set", "net_ip",
                                   "127.0.0.1", "+set", "net_port", std::to_string(freePort) };
    for (auto it = sets.begin(); it != sets.end() && it + 1 != sets.end(); it += 2)
        a.insert(a.end(), { "+set", *it, *(it + 1) });
    a.insert(a.end(), { "+map", "yard" });
    return a;
}

// "cvar_restart" under a running map of a dedicated server, typed on its
// console or sent by remote console: the server keeps the slots it has and
// stays dedicated (no client starts); the slot count's default is latched
// for the next map, which then runs with it.
TEST(Process, ADedicatedServerKeepsItsSlotsThroughAVariableRestart)
{
    for (bool remote : { false, true }) {
        SCOPED_TRACE(remote ? "by remote console" : "on the console");
        char tmpl[] = "/tmp/kesthomeXXXXXX";
        std::string home = mkdtemp(tmpl);
        LoopbackUdp admin;
        ChildProcess kest(SampleServerArgs(home, { "rconPassword", "pw", "sv_maxclients", "4" }));
        const char *started = "-----------------------------------\n";
        ASSERT_TRUE(kest.WaitForOutput(started, 60000)) << kest.Out();
        int port = OpenedPort(kest.Out());
        ASSERT_NE(port, 0) << kest.Out();

        const std::string latchedNote = "sv_maxclients will be changed upon restarting.\n";
        if (remote) {
            admin.Send(port, "rcon pw cvar_restart");
            std::string reply = admin.ReceiveUntil(latchedNote, 20000);
            EXPECT_NE(reply.find("print\n"), std::string::npos) << reply;
            EXPECT_NE(reply.find(latchedNote), std::string::npos) << reply << kest.Out();
        } else {
            kest.Write("cvar_restart\n");
            ASSERT_TRUE(kest.WaitForOutput(latchedNote, 20000)) << kest.Out();
        }
        // Frames run under the kept slots; the console still answers.
        size_t from = kest.Out().size();
        kest.Write("sv_maxclients\n");
        EXPECT_TRUE(kest.WaitForOutput("\"sv_maxclients\" is:\"4\" default:\"20\"\nlatched: \"20\"\n", 20000,
                                       from))
            << kest.Out();
        kest.Write("dedicated\n");
        EXPECT_TRUE(kest.WaitForOutput("\"dedicated\" is:\"1\"", 20000, from)) << kest.Out();
        kest.Write("status\n");
        EXPECT_TRUE(kest.WaitForOutput("map: yard\n", 20000, from)) << kest.Out();

        // The next map takes the restarted values, and plays on.
        from = kest.Out().size();
        kest.Write("map yard\n");
        ASSERT_TRUE(kest.WaitForOutput(started, 60000, from)) << kest.Out();
        kest.Write("sv_maxclients\n");
        EXPECT_TRUE(kest.WaitForOutput("\"sv_maxclients\" is:\"20\" default:\"20\"\n", 20000, from))
            << kest.Out();
        admin.Send(port, "getinfo x");
        std::string info = admin.ReceiveUntil("\\sv_maxclients\\", 20000);
        EXPECT_NE(info.find("\\sv_maxclients\\20"), std::string::npos) << info;
        kest.Write("status\n");
        EXPECT_TRUE(kest.WaitForOutput("map: yard\n", 20000, from)) << kest.Out();

        QuitCleanly(kest, home);
        EXPECT_EQ(kest.Out().find("Client Initialization"), std::string::npos) << kest.Out();
    }
}

// A connect request as a client sends it: the text after "connect " in the
// channel's adaptive code.
std::string ConnectPacket(const std::string &userinfo)
{
    std::string text = "\xff\xff\xff\xff" "connect \"" + userinfo + "\"";
    unsigned char data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    memcpy(data, text.data(), text.size() + 1);
    msg.cursize = (int)text.size() + 1;
    Huff_CompressBlock(&msg, 12);
    return std::string((const char *)data, msg.cursize);
}

// Passwords and a master's address set on the command line, before the
// server registers them with empty defaults, stay the server's through
// "cvar_restart": the next remote-console packet and connect request are
// answered, and the values are kept.
TEST(Process, ADedicatedServerAnswersRconAndConnectsAfterAVariableRestart)
{
    char tmpl[] = "/tmp/kesthomeXXXXXX";
    std::string home = mkdtemp(tmpl);
    LoopbackUdp admin;
    ChildProcess kest(SampleServerArgs(
        home, { "rconPassword", "pw", "sv_privatePassword", "x", "sv_master1", "127.0.0.1:1" }));
    const char *started = "-----------------------------------\n";
    ASSERT_TRUE(kest.WaitForOutput(started, 60000)) << kest.Out();
    int port = OpenedPort(kest.Out());
    ASSERT_NE(port, 0) << kest.Out();

    size_t from = kest.Out().size();
    kest.Write("cvar_restart\nsv_master1\n");
    ASSERT_TRUE(kest.WaitForOutput("\"sv_master1\" is:\"127.0.0.1:1\"", 20000, from)) << kest.Out();

    admin.Send(port, "rcon pw status");
    std::string reply = admin.ReceiveUntil("map: yard\n", 20000);
    EXPECT_NE(reply.find("map: yard\n"), std::string::npos) << reply << kest.Out();

    admin.Send(port, "getchallenge");
    std::string challenge = admin.ReceiveUntil("challengeResponse ", 20000);
    size_t at = challenge.find("challengeResponse ");
    ASSERT_NE(at, std::string::npos) << challenge << kest.Out();
    std::string number = std::to_string(atoi(challenge.c_str() + at + 18));
    std::string packet =
        ConnectPacket("\\challenge\\" + number + "\\yport\\7\\protocol\\50\\password\\x\\name\\admin");
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)port);
    (void)!sendto(admin.sock, packet.data(), packet.size(), 0, (struct sockaddr *)&to, sizeof(to));
    std::string connected = admin.ReceiveUntil("connectResponse", 20000);
    EXPECT_NE(connected.find("connectResponse"), std::string::npos) << connected << kest.Out();

    QuitCleanly(kest, home);
}

// Sends a remote-console line until an answer holds the needle (the server
// answers one request per address and half second), or the time is up.
std::string RconUntil(const LoopbackUdp &admin, int port, const std::string &line, const std::string &needle,
                      int timeoutMs)
{
    std::string got;
    long deadline = ChildProcess::NowMs() + timeoutMs;
    while (got.find(needle) == std::string::npos && ChildProcess::NowMs() < deadline) {
        admin.Send(port, line);
        got += admin.ReceiveUntil(needle, 600);
    }
    return got;
}

// Twelve lines written to a dedicated server's standard input at once,
// more than one fetch of the console takes: each line runs whole and in
// order, the rest waiting for the next fetch.
TEST(Process, LinesOfOneLongWriteToTheConsoleAllRunWhole)
{
    char tmpl[] = "/tmp/kesthomeXXXXXX";
    std::string home = mkdtemp(tmpl);
    LoopbackUdp admin;
    ChildProcess kest(SampleServerArgs(home, {}));
    const char *started = "-----------------------------------\n";
    ASSERT_TRUE(kest.WaitForOutput(started, 60000)) << kest.Out();
    int port = OpenedPort(kest.Out());
    ASSERT_NE(port, 0) << kest.Out();

    // Lines of various lengths; cut where the first fetch's room ends, the
    // password would read "Corr".
    const int lengths[] = { 20, 35, 60, 90, 41, 70, 55, 80, 35 };
    std::string input;
    for (int i = 0; i < 9; i++) {
        std::string start = "set stdin_l" + std::to_string(i + 1) + " ";
        input += start + std::string(lengths[i] - start.size() - 1, (char)('a' + i)) + "\n";
    }
    input += "set rconPassword CorrectHorseBatteryStaple\n";
    input += "set last1 12\nset last2 34\n";
    ASSERT_EQ(input.size(), 555u);
    size_t from = kest.Out().size();
    kest.Write(input);
    // In order: once the last variable answers, every line has run.
    kest.Write("last2\n");
    ASSERT_TRUE(kest.WaitForOutput("\"last2\" is:\"34\"", 20000, from)) << kest.Out();
    for (int i = 0; i < 9; i++) {
        std::string name = "stdin_l" + std::to_string(i + 1);
        std::string value(lengths[i] - name.size() - 6, (char)('a' + i));
        kest.Write(name + "\n");
        EXPECT_TRUE(kest.WaitForOutput("\"" + name + "\" is:\"" + value + "\"", 20000, from)) << name;
    }
    kest.Write("last1\n");
    EXPECT_TRUE(kest.WaitForOutput("\"last1\" is:\"12\"", 20000, from)) << kest.Out();

    std::string refused = RconUntil(admin, port, "rcon Corr status", "Bad rconpassword.\n", 20000);
    EXPECT_NE(refused.find("Bad rconpassword.\n"), std::string::npos) << refused << kest.Out();
    EXPECT_EQ(refused.find("map: yard"), std::string::npos) << refused;
    std::string reply = RconUntil(admin, port, "rcon CorrectHorseBatteryStaple status", "map: yard\n", 20000);
    EXPECT_NE(reply.find("map: yard\n"), std::string::npos) << reply << kest.Out();

    QuitCleanly(kest, home);
}

// A drop error raised while a packet is handled (here a remote console's
// "map" of a damaged map file) leaves the event loop for good: the
// packet's event block still goes back, however often it happens.
TEST(Process, ADropErrorInAPacketsHandlerGivesThePacketsBlockBack)
{
    char tmpl[] = "/tmp/kesthomeXXXXXX";
    std::string home = mkdtemp(tmpl);
    mkdir((home + "/main").c_str(), 0755);
    mkdir((home + "/main/maps").c_str(), 0755);
    WriteWholeFile(home + "/main/maps/broken.bsp", std::string("IBSP") + std::string(400, '\0'));
    LoopbackUdp admin;
    ChildProcess kest(SampleServerArgs(home, { "rconPassword", "pw" }));
    const char *started = "-----------------------------------\n";
    ASSERT_TRUE(kest.WaitForOutput(started, 60000)) << kest.Out();
    int port = OpenedPort(kest.Out());
    ASSERT_NE(port, 0) << kest.Out();

    std::vector<int> blocks;
    for (int round = 0; round < 4; round++) {
        std::string reply = RconUntil(admin, port, "rcon pw map broken", "wrong version number", 20000);
        ASSERT_NE(reply.find("ERROR: CM_LoadMap: maps/broken.bsp has wrong version number"), std::string::npos)
            << reply << kest.Out();
        blocks.push_back(ZoneBlocks(kest));
        size_t from = kest.Out().size();
        kest.Write("map yard\n");
        ASSERT_TRUE(kest.WaitForOutput(started, 60000, from)) << kest.Out();
    }
    ASSERT_NE(blocks[0], -1) << kest.Out();
    for (int round = 1; round < 4; round++)
        EXPECT_EQ(blocks[round], blocks[0]) << "after failure " << round + 1;
    QuitCleanly(kest, home);
}

// A console line longer than the console takes is dropped whole with a
// warning; the line after it, in the same write, still runs.
TEST(Process, AConsoleLineLongerThanTheConsoleTakesIsDroppedWhole)
{
    GameFolder game("\n");
    ChildProcess kest(game.Args({ "+set", "longline", "before" }));
    ASSERT_TRUE(kest.WaitForOutput("Working directory: ", 20000)) << kest.Out();
    size_t from = kest.Out().size();
    std::string tooLong = "set longline " + std::string(600, 'z');
    kest.Write(tooLong + "\nset afterlong yes\nafterlong\n");
    ASSERT_TRUE(kest.WaitForOutput("\"afterlong\" is:\"yes\"", 20000, from)) << kest.Out();
    std::string out = kest.Out().substr(from);
    EXPECT_NE(out.find("WARNING: console line longer than 507 characters dropped: \"set longline zzz"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("]set longline"), std::string::npos) << out;
    kest.Write("longline\n");
    EXPECT_TRUE(kest.WaitForOutput("\"longline\" is:\"before\"", 20000, from)) << kest.Out();
    kest.Write("quit\n");
    ProcessResult r = kest.Finish(10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
}

size_t CountOf(const std::string &out, const std::string &text)
{
    size_t count = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
        count++;
    return count;
}

// A home that cannot hold the console log: the log is closed once, with
// the system's reason, rather than tried again (and its folder made again)
// at every print, and no empty log is left. Read-only without its game
// folder, the reason is the folder's, not the missing file's; full, the
// writes fail from the first byte, buffered or not.
TEST(Process, AConsoleLogTheHomeCannotHoldIsClosedOnceWithTheReason)
{
    std::string prints;
    for (int i = 0; i < 50; i++)
        prints += "echo line " + std::to_string(i) + "\n";
    GameFolder game(prints.c_str());
    std::string fullHome = game.base + "/home";
    ASSERT_EQ(mkdir(fullHome.c_str(), 0755), 0);
    std::string readOnlyReason = UnwritableHomeReason();
    const struct {
        std::string home;
        const char *logfile;
        std::string reason; // "": the case cannot be made here
    } cases[] = {
        { kUnwritableHome, "1", readOnlyReason },
        { fullHome, "1", "File too large" },
        { fullHome, "2", "File too large" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.home + ", logfile " + c.logfile);
        if (c.reason.empty()) {
            printf("%s is not the kernel's: the read-only home is not tried\n", kUnwritableHome);
            continue;
        }
        std::vector<std::string> args = { Kest(),      "+set",   "fs_basepath", game.base,  "+set",
                                          "fs_homepath", c.home, "+set",        "dedicated", "1",
                                          "+set",        "net_noudp", "1",      "+set",      "developer",
                                          "1",           "+set",   "logfile",   c.logfile,   "+quit" };
        std::unique_ptr<ChildProcess> kest;
        if (c.home == fullHome) {
            NoFileBytes full;
            kest.reset(new ChildProcess(args, false));
        } else {
            kest.reset(new ChildProcess(args, false));
        }
        ProcessResult r = kest->Finish(20000);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("line 49"), std::string::npos) << r.out;
        EXPECT_EQ(CountOf(r.out, "WARNING: couldn't write kmgxconsole.log: " + c.reason +
                                     ", the log is closed until logfile is set again\n"),
                  1u)
            << r.out;
        // One try for each file the run writes (the log, the
        // configuration), not one for each print.
        EXPECT_LE(CountOf(r.out, "Couldn't create folder"), 2u) << r.out;
        struct stat st;
        EXPECT_NE(lstat((c.home + "/main/kmgxconsole.log").c_str(), &st), 0) << "a log is left";
    }
}

// The console log of a killed or crashed server holds every line printed
// before the end: the log is written out at each frame's end, and a fatal
// signal writes what the frame printed since. Fifty lines reach the log
// either typed, with the signal sent once a later frame has answered a
// command, or from a script that then stops its frame ("freeze") or
// crashes ("crash"), with the signal sent into the stopped frame.
TEST(Process, TheConsoleLogHoldsEveryLinePrintedBeforeAKillOrACrash)
{
    std::string fifty;
    for (int i = 0; i < 50; i++)
        fifty += "echo line " + std::to_string(i) + "\n";
    enum Way { TYPED, FROZEN, CRASHED };
    const struct {
        Way way;
        int sig; // sent by the test; 0: none
        int endedBy;
    } cases[] = {
        { TYPED, SIGKILL, SIGKILL }, { TYPED, SIGTERM, 0 },        { TYPED, SIGSEGV, SIGSEGV },
        { TYPED, SIGABRT, SIGABRT }, { FROZEN, SIGSEGV, SIGSEGV }, { FROZEN, SIGABRT, SIGABRT },
        { FROZEN, SIGBUS, SIGBUS },  { FROZEN, SIGFPE, SIGFPE },   { FROZEN, SIGILL, SIGILL },
        { CRASHED, 0, SIGSEGV },
    };
    for (const auto &c : cases) {
        const char *ways[] = { "typed", "frozen", "crashed" };
        SCOPED_TRACE(std::string(ways[c.way]) + ", signal " + std::to_string(c.sig));
#if defined(KEST_SANITIZE)
        if (c.way == CRASHED) {
            printf("the sanitizer ends \"crash\" at its null store, before any fault: not tried\n");
            continue;
        }
#endif
        char tmpl[] = "/tmp/kesthomeXXXXXX";
        std::string home = mkdtemp(tmpl);
        mkdir((home + "/main").c_str(), 0755);
        WriteWholeFile(home + "/main/fifty.cfg", fifty + "echo last line\necho stopping\n" +
                                                     (c.way == CRASHED ? "crash\n" : "freeze 30\n"));
        std::vector<std::string> args = SampleYardWithoutNetwork(home);
        args.insert(args.end(), { "+set", "logfile", "1", "+set", "developer", "1" });
        ChildProcess kest(args);
        ASSERT_TRUE(kest.WaitForOutput("sample game: ready", 30000)) << kest.Out();
        if (c.way == TYPED) {
            kest.Write(fifty + "echo last line\n");
            ASSERT_TRUE(kest.WaitForOutput("\nlast line \n", 20000)) << kest.Out();
            // Typed after the last line was printed, so answered in a later frame.
            kest.Write("echo later frame\n");
            ASSERT_TRUE(kest.WaitForOutput("\nlater frame \n", 20000)) << kest.Out();
        } else {
            kest.Write("exec fifty.cfg\n");
            // Printed after the last line went to the log (the terminal
            // gets each print before the log does).
            ASSERT_TRUE(kest.WaitForOutput("\nstopping", 20000)) << kest.Out();
        }
        if (c.sig)
            kill(kest.Pid(), c.sig);
        ProcessResult r = kest.Finish(30000);
        ASSERT_FALSE(r.timedOut);
        bool sanitizerReports = false;
#if defined(KEST_SANITIZE)
        // The sanitizer's own handler takes these after the log's, reports
        // and exits with 1.
        sanitizerReports = c.endedBy == SIGSEGV || c.endedBy == SIGBUS || c.endedBy == SIGFPE;
#endif
        if (sanitizerReports) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.signal, c.endedBy) << r.err;
            if (!c.endedBy) {
                EXPECT_EQ(r.status, 0) << r.err;
            }
        }
        std::string log = ReadWholeFile(home + "/main/kmgxconsole.log");
        for (int i = 0; i < 50; i++)
            EXPECT_EQ(CountOf(log, "\nline " + std::to_string(i) + " \n"), 1u) << "line " << i << "\n" << log;
        EXPECT_EQ(CountOf(log, "\nlast line \n"), 1u) << log;
        (void)!system(("rm -rf " + home).c_str());
    }
}

TEST(CommandLine, ArgumentsAreJoinedQuotedAndCut)
{
    char out[1024];
    const char *argv[] = { "kest", "+set", "name", "two words", "+map", "m" };
    Sys_BuildCommandLine(6, const_cast<char **>(argv), out, sizeof(out));
    EXPECT_STREQ(out, "+set name \"two words\" +map m");

    std::string padding(1500, 'x');
    const char *longArgv[] = { "kest", padding.c_str(), "+set", "late", "1" };
    Sys_BuildCommandLine(5, const_cast<char **>(longArgv), out, sizeof(out));
    EXPECT_EQ(strlen(out), 1023u);
    EXPECT_EQ(std::string(out).find("late"), std::string::npos);
}

} // namespace
