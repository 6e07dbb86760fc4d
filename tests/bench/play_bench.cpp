// A whole server at play: 24 clients connected over UDP on 127.0.0.1 to a
// dedicated server on a map of six rooms (864 navigation areas), moving,
// turning and shooting in view of one another. Each frame every client
// reads what arrived and sends one message with one user command, then the
// server reads every packet and runs one 50 ms frame (`PlayServerStep`,
// the part measured); its game module is the sample one.
//   build/tests/bench/bench_play                      time per server frame
//   build/tests/bench/bench_play --instructions       instructions per server
//                                                     frame, by callgrind
//   build/tests/bench/bench_play --digest             a digest of every packet
//                                                     the server sent in a
//                                                     scripted session
// Against a second build of this same source (see pairing.h), paired times,
// then both builds' instructions per frame:
//   build/tests/bench/bench_play --vs=OTHER/tests/bench/bench_play [--pairs=N]
// The game module is this build's unless --game=PATH names another, so that
// both builds of a pair run the same game. An older tree builds this same
// source once it has this file, pairing.h and this folder's CMakeLists.txt,
// tests/fixtures/shell.h and whole_file.h, tests/server/net_fixture.h and
// net_wrap.cpp, and sample/game/sample_entities.h copied in.
#include <benchmark/benchmark.h>

#include "tests/bench/pairing.h"
#include "tests/fixtures/whole_file.h"
#include "tests/server/net_fixture.h"
#include "sample/game/sample_entities.h"

#include <sys/types.h>

namespace {

const int kClients = 24;
const int kRoomsX = 3, kRoomsY = 2;
const int kRoomSize = 512, kRoomPitch = 528, kRoomHeight = 192;
const int kAreasPerSide = 12;
const int kWarmFrames = 20;

std::string g_game = std::string(KEST_BINARY_DIR) + "/sample/main/yogame_mp_x86.so";

struct PlayServer : netfix::Server {
    void TestBody() override {}
};

// Six rooms in a 3 x 2 grid joined by doorways, a block in each; a room
// sees its neighbours, the diagonal ones included. Four deathmatch spots a
// room. Every room's floor is tiled by 12 x 12 navigation areas.
std::string ArenaDescription(void)
{
    std::string rooms, brushes, visibility, areas, spots;
    auto vec = [](int x, int y, int z) {
        return "[" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "]";
    };
    auto box = [&](int x0, int y0, int z0, int x1, int y1, int z1) {
        return "{\"mins\":" + vec(x0, y0, z0) + ",\"maxs\":" + vec(x1, y1, z1) + "}";
    };
    for (int j = 0; j < kRoomsY; j++) {
        for (int i = 0; i < kRoomsX; i++) {
            int x = i * kRoomPitch, y = j * kRoomPitch, cluster = j * kRoomsX + i;
            std::string openings;
            auto opening = [&](const std::string &b) { openings += (openings.empty() ? "" : ",") + b; };
            int mid = kRoomSize / 2;
            if (i > 0)
                opening(box(x - 16, y + mid - 48, 0, x, y + mid + 48, 128));
            if (i + 1 < kRoomsX)
                opening(box(x + kRoomSize, y + mid - 48, 0, x + kRoomPitch, y + mid + 48, 128));
            if (j > 0)
                opening(box(x + mid - 48, y - 16, 0, x + mid + 48, y, 128));
            if (j + 1 < kRoomsY)
                opening(box(x + mid - 48, y + kRoomSize, 0, x + mid + 48, y + kRoomPitch, 128));
            rooms += std::string(rooms.empty() ? "" : ",") + "{\"mins\":" + vec(x, y, 0) + ",\"maxs\":" +
                     vec(x + kRoomSize, y + kRoomSize, kRoomHeight) + ",\"cluster\":" + std::to_string(cluster) +
                     ",\"area\":0,\"openings\":[" + openings + "]}";
            brushes += std::string(brushes.empty() ? "" : ",") +
                       box(x + mid - 32, y + mid - 32 + 96, 0, x + mid + 32, y + mid + 32 + 96, 96);
            std::string sees;
            for (int jj = 0; jj < kRoomsY; jj++)
                for (int ii = 0; ii < kRoomsX; ii++)
                    if (abs(ii - i) <= 1 && abs(jj - j) <= 1)
                        sees += (sees.empty() ? "" : ",") + std::to_string(jj * kRoomsX + ii);
            visibility += std::string(visibility.empty() ? "" : ",") + "[" + sees + "]";
            // Origin space: 16 in from the walls, 24 above the floor, 32
            // below the ceiling.
            int step = (kRoomSize - 32) / kAreasPerSide;
            for (int b = 0; b < kAreasPerSide; b++)
                for (int a = 0; a < kAreasPerSide; a++)
                    areas += std::string(areas.empty() ? "" : ",") +
                             box(x + 16 + a * step, y + 16 + b * step, 24, x + 16 + (a + 1) * step,
                                 y + 16 + (b + 1) * step, kRoomHeight - 32);
            for (int s = 0; s < 4; s++)
                spots += ",{\"classname\":\"info_player_deathmatch\",\"origin\":\"" +
                         std::to_string(x + 128 + (s % 2) * 256) + " " + std::to_string(y + 128 + (s / 2) * 256) +
                         " 40\",\"angle\":\"" + std::to_string(s * 90 + cluster * 30) + "\"}";
        }
    }
    return "{\"rooms\":[" + rooms + "],\"brushes\":[" + brushes + "],\"visibility\":[" + visibility +
           "],\"navigation\":{\"areas\":[" + areas + "]},\"entities\":[{\"classname\":\"worldspawn\"}" + spots +
           "]}";
}

bool WriteArena(const std::string &base)
{
    std::string maps = base + "/main/maps/";
    std::string json = maps + "arena.json";
    if (!WriteWholeFile(json, ArenaDescription()))
        return false;
    std::string tools = std::string(KEST_SOURCE_DIR) + "/tools/";
    std::string bsp = maps + "arena.bsp";
    if (system(("python3 " + tools + "mapwriter.py " + json + " " + bsp).c_str()))
        return false;
    for (const char *world : { "_b0.aas", "_b1.aas" })
        if (system(("python3 " + tools + "navwriter.py " + json + " " + maps + "arena" + world +
                    " --checksum-of=" + bsp)
                       .c_str()))
            return false;
    return true;
}

// The challenges the server draws: the same in every run, so that a
// session's packets are too.
unsigned g_randomState = 12345;

// Every packet the server sends, folded into one digest (FNV-1a, 64 bits).
struct Digest {
    long long packets = 0, bytes = 0;
    unsigned long long hash = 1469598103934665603ull;
} g_digest;
bool g_digesting;

void WatchSent(int length, const void *data, netAddress_t to);

// Loopback datagrams may reach their socket late on a busy machine: each
// side waits (boundedly) for every datagram the other sent before it
// reads on, so that a session runs alike every time.
long long g_serverReceived;
std::map<int, long long> g_sentToPort;

void WatchSent(int length, const void *data, netAddress_t to)
{
    g_sentToPort[ntohs(to.port)]++;
    if (!g_digesting)
        return;
    const unsigned char *p = (const unsigned char *)data;
    g_digest.packets++;
    g_digest.bytes += length;
    // A channel message's last byte holds, past its last bit, whatever the
    // buffer held before: that byte is left out.
    bool sequenced = length < 4 || p[0] != 0xff || p[1] != 0xff || p[2] != 0xff || p[3] != 0xff;
    for (int i = 0; i < length - (sequenced ? 1 : 0); i++)
        g_digest.hash = (g_digest.hash ^ p[i]) * 1099511628211ull;
}

struct Play {
    PlayServer server;
    std::vector<netfix::TestClient *> clients;
    int step = 0;
};

Play *g_play;

// The scripted commands: every client walks forward, turning at its own
// rate, strafes one way then the other, and fires every third frame.
usercmd_t Command(int client, int step)
{
    usercmd_t cmd = {};
    cmd.angles[1] = (client * 2731 + step * (96 + client * 16)) & 0xffff;
    cmd.forwardmove = 127;
    cmd.rightmove = ((step / 16 + client) & 1) ? 64 : -64;
    cmd.buttons = (step + client) % 3 == 0 ? SAMPLE_BUTTON_ATTACK : 0;
    return cmd;
}

void Fail(const std::string &what)
{
    fprintf(stderr, "bench_play: %s\n", what.c_str());
    exit(1);
}

// The clients read what arrived and send this frame's message.
void ClientsMove(Play *play)
{
    for (netfix::TestClient *c : play->clients) {
        int until = netboot::NowMsec() + 1000;
        c->Receive();
        while (c->datagrams < g_sentToPort[c->localPort] && netboot::NowMsec() < until) {
            usleep(100);
            c->Receive();
        }
    }
    for (int k = 0; k < (int)play->clients.size(); k++) {
        usercmd_t cmd = Command(k, play->step);
        play->clients[k]->SendMessage(1, 50, 0, 0, &cmd);
    }
    play->step++;
}

} // namespace

// The measured part: the server reads every waiting packet and runs one
// frame. Named plainly so that callgrind can collect inside it alone.
extern "C" __attribute__((noinline)) int PlayServerStep(Play *play)
{
    return play->server.Pump() && play->server.Frame(50);
}

extern "C" ssize_t __real_recvfrom(int fd, void *buf, size_t length, int flags, struct sockaddr *from,
                                   socklen_t *fromLength);

// The server's read: while a client's datagram is on its way, waits for it.
extern "C" ssize_t __wrap_recvfrom(int fd, void *buf, size_t length, int flags, struct sockaddr *from,
                                   socklen_t *fromLength)
{
    int until = netboot::NowMsec() + 1000;
    for (;;) {
        ssize_t n = __real_recvfrom(fd, buf, length, flags, from, fromLength);
        if (n >= 0) {
            g_serverReceived++;
            return n;
        }
        if (g_serverReceived >= netfix::sentToServer || netboot::NowMsec() > until)
            return n;
        usleep(100);
    }
}

extern "C" ssize_t __wrap_getrandom(void *buf, size_t length, unsigned flags)
{
    (void)flags;
    unsigned char *p = (unsigned char *)buf;
    for (size_t i = 0; i < length; i++) {
        g_randomState = g_randomState * 1103515245u + 12345u;
        p[i] = (unsigned char)(g_randomState >> 16);
    }
    return (ssize_t)length;
}

namespace {

Play *StartPlay(void)
{
    if (g_play)
        return g_play;
    Play *play = new Play;
    PlayServer &server = play->server;
    netfix::watchSent = WatchSent;
    server.Boot("+set sv_maxclients 24 +set sv_pure 0 +set sv_fps 20");
    if (server.base.empty() || !WriteArena(server.base))
        Fail("could not write the map");
    std::string module = server.base + "/main/yogame_mp_x86.so";
    unlink(module.c_str());
    if (symlink(g_game.c_str(), module.c_str()))
        Fail("no game module at " + g_game);
    // What would differ from run to run: the server id (the frame's start
    // time), the build's version text and the pure checksum feed.
    com_frameStartTime = 5000;
    Cvar_Set2("version", "bench", 1);
    if (!server.Exec("map arena") || sv.state != SV_STATE_GAME)
        Fail("map start failed: " + server.error);
    sv.pakChecksumFeed = 0x5a5a1234;

    for (int k = 0; k < kClients; k++) {
        netfix::TestClient *c = new netfix::TestClient;
        play->clients.push_back(c);
        if (!netfix::Connect(server, *c, "\\rate\\90000\\snaps\\20"))
            Fail("client " + std::to_string(k) + " could not connect");
        c->SendMessage();
        if (!netfix::RunUntil(
                server, play->clients, [&] { return c->gamestates > 0; }, 20))
            Fail("client " + std::to_string(k) + " got no game state");
        c->QueueCommand("cp " + std::to_string(c->checksumFeed));
        c->SendMessage(1);
        if (!netfix::RunUntil(
                server, play->clients, [&] { return c->latest.valid && !(c->latest.flags & 2); }, 20))
            Fail("client " + std::to_string(k) + " did not enter the world");
        c->commandTime = c->latest.serverTime;
    }
    for (int i = 0; i < kWarmFrames; i++) {
        ClientsMove(play);
        if (!PlayServerStep(play))
            Fail("frame failed: " + server.error);
    }
    g_play = play;
    return play;
}

void BM_PlayFrame(benchmark::State &state)
{
    Play *play = StartPlay();
    long long entities = 0, frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClientsMove(play);
        state.ResumeTiming();
        if (!PlayServerStep(play)) {
            state.SkipWithError(play->server.error.c_str());
            break;
        }
        frames++;
        entities += play->clients[0]->latest.numEntities;
    }
    state.counters["clients"] = kClients;
    state.counters["entities_seen"] = frames ? (double)entities / (double)frames : 0;
}
BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond);

// Runs the set-up and `frames` measured frames.
void RunFrames(int frames)
{
    Play *play = StartPlay();
    for (int i = 0; i < frames; i++) {
        ClientsMove(play);
        if (!PlayServerStep(play))
            Fail("frame failed: " + play->server.error);
    }
}

// Instructions per frame of `binary` by callgrind, collected inside
// PlayServerStep only; -1 when it could not be read.
double CountInstructions(const std::string &binary, int frames)
{
    char out[] = "/tmp/kestplaycgXXXXXX";
    int fd = mkstemp(out);
    if (fd < 0)
        return -1;
    close(fd);
    std::string command = "valgrind --tool=callgrind --toggle-collect=PlayServerStep --callgrind-out-file=" +
                          std::string(out) + " " + pairing::Quote(binary) + " --frames=" + std::to_string(frames) +
                          " --game=" + pairing::Quote(g_game) + " >/dev/null 2>&1";
    system(command.c_str());
    std::string text = RunShell(std::string("grep -E '^(summary|totals):' ") + out + " | tail -1");
    unlink(out);
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return -1;
    // The warm-up's frames are collected too.
    return atof(text.c_str() + colon + 1) / (frames + kWarmFrames);
}

bool TakeFlag(int *argc, char **argv, const char *prefix, std::string *value)
{
    size_t n = strlen(prefix);
    bool found = false;
    int out = 1;
    for (int i = 1; i < *argc; i++) {
        if (!strncmp(argv[i], prefix, n)) {
            *value = argv[i] + n;
            found = true;
        } else {
            argv[out++] = argv[i];
        }
    }
    *argc = out;
    argv[out] = NULL;
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    std::string value;
    if (TakeFlag(&argc, argv, "--game=", &value))
        g_game = value;
    const int countFrames = 40;
    int status = 0;
    pairing::Options pairs;
    if (TakeFlag(&argc, argv, "--frames=", &value)) {
        RunFrames(atoi(value.c_str()));
    } else if (TakeFlag(&argc, argv, "--digest", &value)) {
        g_digesting = true;
        RunFrames(60);
        char text[64];
        snprintf(text, sizeof(text), "%016llx", g_digest.hash);
        printf("packets %lld bytes %lld digest %s\n", g_digest.packets, g_digest.bytes, text);
        // --digest=HEX: fails unless the packets' digest is HEX.
        if (!value.empty() && value != std::string("=") + text)
            status = 1;
    } else if (TakeFlag(&argc, argv, "--instructions", &value)) {
        printf("%.0f instructions per server frame\n", CountInstructions(pairing::SelfPath(), countFrames));
    } else if (pairing::TakeOptions(&argc, argv, &pairs)) {
        status = pairing::RunPairs(pairs, { { "BM_PlayFrame",
                                              "--benchmark_filter='^BM_PlayFrame$' --benchmark_format=csv --benchmark_min_time=2 "
                                              "--game=" + pairing::Quote(g_game),
                                              pairing::CsvRealTime, false } });
        double a = CountInstructions(pairing::SelfPath(), countFrames);
        double b = CountInstructions(pairs.other, countFrames);
        printf("instructions per server frame (callgrind): %.0f against %.0f, ratio %.3f\n", a, b,
               a > 0 && b > 0 ? a / b : 0);
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (g_play)
        system(("rm -rf " + g_play->server.base).c_str());
    fflush(stdout);
    _exit(status);
}
