// The server browser as a user runs it: two dedicated servers of the
// sample on 127.0.0.1, the first on the default port and the second, given
// the same port, on the next free one; the client's "localservers" finds
// both (its scan aimed at 127.0.0.1) and the sample interface's "servers"
// lists them with their names, map, players and pings; so does "servers
// global" once a master server has named them.
#include <poll.h>

#include <regex>

#include "fixtures/own_network.h"
#include "sample/sample_run.h"

namespace {

// A dedicated server of the sample on the yard; "" until its map is up,
// else the port it took.
struct SampleServer {
    Home home;
    ChildProcess process;
    explicit SampleServer(const std::string &name)
        : process({ std::string(KEST_BINARY_DIR) + "/kest", "+set", "fs_basepath", SampleBase(), "+set",
                    "fs_homepath", home.path, "+set", "dedicated", "1", "+set", "net_ip", "127.0.0.1", "+set",
                    "net_port", "27960", "+set", "sv_hostname", name, "+map", "yard" })
    {
    }
    // The port of the last socket it opened, once its map runs; 0 when not.
    int Port()
    {
        if (!process.WaitForOutput("-----------------------------------\n", 60000))
            return 0;
        std::smatch m;
        std::string out = process.Out(), port;
        std::regex opened("Opening IP socket: 127\\.0\\.0\\.1:(\\d+)");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), opened); it != std::sregex_iterator(); ++it)
            port = (*it)[1];
        return port.empty() ? 0 : std::stoi(port);
    }
    ~SampleServer()
    {
        process.Write("quit\n");
        process.Finish(30000);
    }
};

// Waits until `lines` whole lines follow `from` in the output; answers
// them (fewer when they never came).
std::string LinesAfter(ChildProcess &process, size_t from, int lines)
{
    size_t at = from;
    for (int i = 0; i < lines && process.WaitForOutput("\n", 20000, at); i++)
        at = process.Out().find('\n', at) + 1;
    return process.Out().substr(from, at - from);
}

// Runs the listing command until both servers show with their names, map,
// players and a ping: the answers to its pings come in over a few frames,
// so each try waits for the list's own lines, a bounded number of times.
void ExpectBothListed(ChildProcess &kest, const std::string &command, const std::string &source)
{
    SCOPED_TRACE(command);
    std::regex one("127\\.0\\.0\\.1:27960 +Sample one +yard +0/8 +[1-9][0-9]*\n");
    std::regex two("127\\.0\\.0\\.1:27961 +Sample two +yard +0/8 +[1-9][0-9]*\n");
    const std::string counted = " servers " + source + "\n";
    std::string listed;
    for (int i = 0; i < 30; i++) {
        size_t from = kest.Out().size();
        kest.Write(command + "\n");
        ASSERT_TRUE(kest.WaitForOutput(counted, 20000, from)) << kest.Out();
        size_t at = kest.Out().find(counted, from);
        int count = std::stoi(kest.Out().substr(kest.Out().rfind('\n', at) + 1));
        if (count != 2)
            continue;
        // The heading and one line a server.
        listed = LinesAfter(kest, at + counted.size(), 3);
        if (std::regex_search(listed, one) && std::regex_search(listed, two))
            break;
    }
    EXPECT_TRUE(std::regex_search(listed, one)) << listed;
    EXPECT_TRUE(std::regex_search(listed, two)) << listed;
    EXPECT_NE(listed.find("address               name                     map          players ping\n"),
              std::string::npos)
        << listed;
}

// A master server on a port of its own of 127.0.0.1: it answers one
// "getservers" with the given ports of 127.0.0.1.
struct FakeMaster : LoopbackSocket {
    bool AnswerWith(const std::vector<int> &ports)
    {
        struct pollfd p = { sock, POLLIN, 0 };
        if (poll(&p, 1, 20000) <= 0)
            return false;
        char buf[2048];
        struct sockaddr_in from = {};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(sock, buf, sizeof(buf), 0, (struct sockaddr *)&from, &len);
        if (n < 4 || std::string(buf + 4, n - 4).rfind("getservers 50", 0) != 0)
            return false;
        std::string reply = "\xff\xff\xff\xffgetserversResponse";
        for (int port : ports)
            reply += std::string("\\\x7f\x00\x00\x01", 5) + (char)(port >> 8) + (char)(port & 255);
        reply += "\\EOT";
        return sendto(sock, reply.data(), reply.size(), 0, (struct sockaddr *)&from, len) == (ssize_t)reply.size();
    }
};

void ListTwoServers(bool ownNetwork)
{
    SampleServer first("Sample one");
    int firstPort = first.Port();
    SampleServer second("Sample two");
    int secondPort = second.Port();
    ASSERT_GT(firstPort, 0) << first.process.Out();
    ASSERT_EQ(secondPort, firstPort + 1) << second.process.Out();
    // The scan asks the ports 27960 to 27963; on the machine's own loopback
    // another program may hold them.
    if (!ownNetwork && firstPort != 27960)
        GTEST_SKIP() << "the scan's ports are taken on this machine's loopback";
    ASSERT_EQ(firstPort, 27960);

    Home home;
    ChildProcess kest(SampleClient(home, { "+set", "net_ip", "127.0.0.1", "+set", "net_port", "27970", "+set",
                                           "net_broadcast", "127.0.0.1" }));
    ASSERT_TRUE(kest.WaitForOutput("sample ui: ready", 60000)) << kest.Out();
    kest.Write("localservers\n");
    ASSERT_TRUE(kest.WaitForOutput("Scanning for servers on the local network...", 20000)) << kest.Out();

    ExpectBothListed(kest, "servers", "on the local network");

    // A master server of the test's own names the same two servers.
    FakeMaster master;
    ASSERT_GT(master.port, 0);
    kest.Write("set sv_master1 127.0.0.1:" + std::to_string(master.port) + "\nglobalservers 0 50\n");
    ASSERT_TRUE(master.AnswerWith({ 27960, 27961 })) << kest.Out();
    ASSERT_TRUE(kest.WaitForOutput("2 servers parsed (total 2)", 20000)) << kest.Out();
    ExpectBothListed(kest, "servers global", "from master server 0");

    kest.Write("quit\n");
    EXPECT_EQ(kest.Finish(30000).status, 0);
}

TEST(SampleBrowser, ServersListsTwoLocalDedicatedServers)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    // In a child process, in a network of its own where one can be made.
    EXPECT_EXIT(
        {
            bool own = EnterOwnNetwork();
            ListTwoServers(own);
            exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
