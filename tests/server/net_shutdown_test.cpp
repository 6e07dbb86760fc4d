// What connected clients hear when an error ends the server: the reason
// and "disconnect", with no snapshot built anew: a playing client gets its
// last one again, so its game reaches the commands.
#include "tests/server/net_fixture.h"

#include <signal.h>

using namespace netfix;

namespace {

struct ServerEnd : Server {};

bool Heard(const TestClient &c, const std::string &command)
{
    for (const std::string &s : c.commands)
        if (s == command)
            return true;
    return false;
}

} // namespace

// The error is raised in a child process (a fatal one ends its process);
// the child's server sends from the sockets both share, and the clients
// here read what it sent.
TEST_F(ServerEnd, AnErrorTellsEveryConnectedClientWhyTheServerEnded)
{
    struct Case {
        const char *line;
        int status;
        const char *print;
    } cases[] = {
        { "error drop", 3, "print \"Server crashed: Testing drop error\n\"" },
        { "error", 1, "print \"Server fatal crashed: Testing fatal error\n\"" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        StartMap("+set developer 1");
        TestClient playing, connecting;
        ASSERT_TRUE(Connect(*this, playing)) << error;
        ASSERT_TRUE(EnterWorld(*this, playing)) << error;
        ASSERT_TRUE(Connect(*this, connecting)) << error;
        Settle({ &playing, &connecting });
        int snapshots = playing.snapshots;
        playing.commands.clear();
        connecting.commands.clear();

        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(60);
            Exec(c.line);
            _exit(3);
        }
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);

        int until = NowMsec() + 10000;
        auto done = [&] { return Heard(playing, "disconnect") && Heard(connecting, "disconnect"); };
        while (!done() && NowMsec() < until) {
            playing.Receive();
            connecting.Receive();
            usleep(1000);
        }
        for (TestClient *client : { &playing, &connecting }) {
            EXPECT_TRUE(Heard(*client, c.print)) << client->commands.size();
            EXPECT_TRUE(Heard(*client, "disconnect"));
            EXPECT_FALSE(client->parseError);
        }
        // The game's entities may be what failed: no snapshot is built, the
        // playing client's last comes again (a pass of the final message
        // each); a client still connecting takes none.
        EXPECT_EQ(playing.snapshots, snapshots + 2);
        EXPECT_EQ(connecting.snapshots, 0);
        ASSERT_TRUE(Exec("killserver")) << error;
        TearDown();
        base.clear();
    }
}
