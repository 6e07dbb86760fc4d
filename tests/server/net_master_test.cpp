// Heartbeats to master servers, received by listeners on 127.0.0.1.
#include "tests/server/net_fixture.h"
#include "tests/fixtures/print_capture.h"

using namespace netfix;

namespace {

// A master on 127.0.0.1. The fixed master port may be held for a while by
// the same test running in another build on this machine: wait for it.
// Only datagrams from our own server count.
struct Listener {
    int sock = -1;
    int port = 0;
    explicit Listener(int wanted)
    {
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons((unsigned short)wanted);
        for (int tries = 0; tries < 600; tries++) {
            sock = socket(AF_INET, SOCK_DGRAM, 0);
            if (bind(sock, (struct sockaddr *)&sa, sizeof(sa)) == 0)
                break;
            close(sock);
            sock = -1;
            usleep(100000);
        }
        if (sock < 0)
            return;
        socklen_t len = sizeof(sa);
        getsockname(sock, (struct sockaddr *)&sa, &len);
        port = ntohs(sa.sin_port);
    }
    ~Listener()
    {
        if (sock >= 0)
            close(sock);
    }
    // Every datagram that arrives within msec.
    std::vector<std::string> Collect(int msec)
    {
        std::vector<std::string> got;
        // Polls at least once, however late the test is scheduled.
        int until = NowMsec() + msec;
        do {
            struct pollfd p = { sock, POLLIN, 0 };
            if (poll(&p, 1, 10) > 0) {
                char buf[2048];
                struct sockaddr_in from = {};
                socklen_t len = sizeof(from);
                ssize_t n = recvfrom(sock, buf, sizeof(buf), 0, (struct sockaddr *)&from, &len);
                if (n > 0 && from.sin_port == serverAddress.port)
                    got.push_back(std::string(buf, n));
            }
        } while (NowMsec() < until);
        return got;
    }
};

const std::string kBeat = std::string("\xff\xff\xff\xff", 4) + "heartbeat Kestrelmark-1\n";
const std::string kFinal = std::string("\xff\xff\xff\xff", 4) + "heartbeat KestFlatline-1\n";

struct ServerMaster : Server {};

} // namespace

TEST_F(ServerMaster, InternetServerBeatsOnStartPeriodAndShutdown)
{
    Listener master(MASTER_PORT);
    ASSERT_GE(master.sock, 0) << "port 27950 stayed taken";
    Listener second(0);
    StartMap("+set dedicated 2 +set sv_master1 127.0.0.1 +set sv_master2 127.0.0.1:" +
             std::to_string(second.port));

    PrintCapture::Start();
    bool ok = Frame(50);
    std::string printed = PrintCapture::Stop();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(master.Collect(100), std::vector<std::string>{ kBeat });
    EXPECT_EQ(second.Collect(50), std::vector<std::string>{ kBeat });
    EXPECT_NE(printed.find("Resolving 127.0.0.1\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("127.0.0.1 resolved to 127.0.0.1:27950\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Sending heartbeat to 127.0.0.1\n"), std::string::npos);

    // Nothing more until five minutes of server time have passed; then
    // again, without resolving the unchanged names again.
    ASSERT_TRUE(Frame(50));
    EXPECT_TRUE(master.Collect(50).empty());
    svs.time += 300000;
    PrintCapture::Start();
    ok = Frame(50);
    printed = PrintCapture::Stop();
    ASSERT_TRUE(ok);
    EXPECT_EQ(master.Collect(100), std::vector<std::string>{ kBeat });
    EXPECT_EQ(second.Collect(50), std::vector<std::string>{ kBeat });
    EXPECT_EQ(printed.find("Resolving"), std::string::npos) << printed;

    // The operator's "heartbeat" forces one on the next frame.
    ASSERT_TRUE(Exec("heartbeat"));
    ASSERT_TRUE(Frame(50));
    EXPECT_EQ(master.Collect(100), std::vector<std::string>{ kBeat });
    EXPECT_EQ(second.Collect(50), std::vector<std::string>{ kBeat });

    ASSERT_TRUE(Exec("killserver"));
    EXPECT_EQ(master.Collect(100), std::vector<std::string>{ kFinal });
    EXPECT_EQ(second.Collect(50), std::vector<std::string>{ kFinal });
}

TEST_F(ServerMaster, LanServerSendsNothing)
{
    Listener master(0);
    StartMap("+set dedicated 1 +set sv_master1 127.0.0.1:" + std::to_string(master.port));
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(Frame(50));
    svs.time += 300000;
    ASSERT_TRUE(Frame(50));
    ASSERT_TRUE(Exec("killserver"));
    EXPECT_TRUE(master.Collect(200).empty());
}

// The game-complete report and the heartbeat share each master's
// resolution: a setting is resolved, and told, once after each change,
// by whichever sends first.
TEST_F(ServerMaster, TheReportAndTheHeartbeatResolveEachChangeOnce)
{
    Listener first(0), second(0);
    ASSERT_GE(first.sock, 0);
    ASSERT_GE(second.sock, 0);
    const std::string firstText = "127.0.0.1:" + std::to_string(first.port);
    const std::string secondText = "127.0.0.1:" + std::to_string(second.port);
    const std::string report = std::string("\xff\xff\xff\xff", 4) + "gameCompleteStatus\n";
    auto count = [](const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    auto reports = [&](const std::vector<std::string> &got) {
        int n = 0;
        for (const std::string &g : got)
            n += g.compare(0, report.size(), report) == 0;
        return n;
    };
    StartMap("+set dedicated 2 +set sv_master1 " + firstText);

    PrintCapture::Start();
    bool ok = Frame(50) && Exec("gameCompleteStatus");
    std::string printed = PrintCapture::Stop();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(count(printed, "Resolving " + firstText + "\n"), 1) << printed;
    EXPECT_NE(printed.find("Sending gameCompleteStatus to " + firstText + "\n"), std::string::npos) << printed;
    std::vector<std::string> got = first.Collect(100);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], kBeat);
    EXPECT_EQ(reports(got), 1);

    // Changed: the report resolves it, and the heartbeat after it goes to
    // the new master without resolving again.
    PrintCapture::Start();
    ok = Exec(("set sv_master1 " + secondText).c_str()) && Exec("gameCompleteStatus") && Exec("heartbeat") &&
         Frame(50);
    printed = PrintCapture::Stop();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(count(printed, "Resolving "), 1) << printed;
    EXPECT_NE(printed.find("Resolving " + secondText + "\n"), std::string::npos) << printed;
    got = second.Collect(100);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(reports(got), 1);
    EXPECT_EQ(got[1], kBeat);
    EXPECT_TRUE(first.Collect(50).empty());
}
