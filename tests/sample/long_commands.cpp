// A real client on a real dedicated server, both of the sample, while the
// operator says long texts by remote console: every command the server
// queues reaches the client readable, so it stays in and takes the next
// map's game state, which the server sends after them.
#include <poll.h>

#include <regex>

#include "sample/sample_run.h"

namespace {

int FreePort()
{
    LoopbackSocket probe;
    return probe.port;
}

// The port of the last IP socket a process opened; 0 when none.
int OpenedPort(const std::string &out)
{
    std::smatch m;
    std::string port;
    std::regex opened("Opening IP socket: 127\\.0\\.0\\.1:(\\d+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), opened); it != std::sregex_iterator(); ++it)
        port = (*it)[1];
    return port.empty() ? 0 : std::stoi(port);
}

void SendRcon(const LoopbackSocket &admin, int port, const std::string &line)
{
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)port);
    std::string packet = "\xff\xff\xff\xffrcon pw " + line;
    (void)!sendto(admin.sock, packet.data(), packet.size(), 0, (struct sockaddr *)&to, sizeof(to));
}

size_t CountOf(const std::string &out, const std::string &text)
{
    size_t count = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
        count++;
    return count;
}

TEST(SampleCommands, AClientStaysInThroughLongSaysByRemoteConsole)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    Home serverHome;
    ChildProcess server({ std::string(KEST_BINARY_DIR) + "/kest", "+set", "fs_basepath", SampleBase(), "+set",
                          "fs_homepath", serverHome.path, "+set", "dedicated", "1", "+set", "net_ip", "127.0.0.1",
                          "+set", "net_port", std::to_string(FreePort()), "+set", "rconPassword", "pw", "+map",
                          "yard" });
    ASSERT_TRUE(server.WaitForOutput("-----------------------------------\n", 60000)) << server.Out();
    int port = OpenedPort(server.Out());
    ASSERT_GT(port, 0) << server.Out();

    Home home;
    ChildProcess client(SampleClient(home, { "+set", "net_ip", "127.0.0.1", "+set", "net_port",
                                             std::to_string(FreePort()), "+connect",
                                             "127.0.0.1:" + std::to_string(port) }));
    ASSERT_TRUE(client.WaitForOutput("sample cgame: ready", 60000)) << client.Out() << server.Out();

    // The server broadcasts to clients that took their game state: wait
    // until the status shows the client's ping rather than "CNCT".
    std::regex primed("\n  0 +-?[0-9]+ +[0-9]+ ");
    bool inGame = false;
    for (int i = 0; i < 200 && !inGame; i++) {
        size_t from = server.Out().size();
        server.Write("status\n");
        ASSERT_TRUE(server.WaitForOutput("----- -----\n", 20000, from)) << server.Out();
        ASSERT_TRUE(server.WaitForOutput("\n\n", 20000, from)) << server.Out();
        inGame = std::regex_search(server.Out().substr(from), primed);
    }
    ASSERT_TRUE(inGame) << server.Out();

    LoopbackSocket admin;
    // 1,005 characters make the longest chat command a client reads whole;
    // the longer ones are cut to it.
    for (int length : { 1005, 1011, 1012, 1100 }) {
        // The server takes one remote command a sender a while: sent again
        // until it is taken.
        size_t from = server.Out().size();
        bool taken = false;
        for (int i = 0; i < 40 && !taken; i++) {
            SendRcon(admin, port, "say " + std::string(length, 'a' + length % 26));
            taken = server.WaitForOutput("Rcon from 127.0.0.1:", 1000, from);
        }
        ASSERT_TRUE(taken) << server.Out();
    }
    // The next map's game state follows the commands on the channel.
    size_t from = client.Out().size();
    server.Write("map yard\n");
    EXPECT_TRUE(client.WaitForOutput("sample cgame: ready", 60000, from)) << client.Out();
    EXPECT_EQ(client.Out().find("Illegible"), std::string::npos) << client.Out();
    EXPECT_GE(CountOf(server.Out(), "Rcon from 127.0.0.1:"), 4u);

    client.Write("quit\n");
    EXPECT_EQ(client.Finish(30000).status, 0);
    server.Write("quit\n");
    ProcessResult r = server.Finish(30000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

} // namespace
