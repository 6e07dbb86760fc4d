// One server frame, game frame and snapshots included, for 1, 8, 32 and 64
// connected clients on 127.0.0.1, with 64 moving entities in view and every
// client's player entity linked among them. Clients acknowledge one, two or
// three messages back, so that bases differ between them. The 64-client
// row's of_goal is its frame time over the goal of 1 ms.
//   build/tests/bench/bench_server --benchmark_counters_tabular=true
// Against a second build, paired (see pairing.h):
//   build/tests/bench/bench_server --vs=OTHER/tests/bench/bench_server
#include <benchmark/benchmark.h>

#include "tests/bench/pairing.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "tests/server/net_boot.h"

namespace {

std::string g_base;
int g_sink = -1;
int g_sinkPort = 0;

void StartServer(void)
{
    if (!g_base.empty())
        return;
    g_base = netboot::MakeBase();
    std::string error;
    netboot::Boot(g_base, "+set sv_maxclients 64 +set sv_pure 0");
    if (!netboot::Exec("map yard", &error) || sv.state != SV_STATE_GAME) {
        fprintf(stderr, "map start failed: %s\n", error.c_str());
        exit(1);
    }
    // Where the snapshots go: one socket nobody reads but the drain.
    g_sink = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(g_sink, (struct sockaddr *)&sa, sizeof(sa));
    socklen_t len = sizeof(sa);
    getsockname(g_sink, (struct sockaddr *)&sa, &len);
    g_sinkPort = ntohs(sa.sin_port);
    int big = 8 << 20;
    setsockopt(g_sink, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));

    for (int n = 100; n < 164; n++)
        netboot::PlaceEntity(n, (float)(40 + (n % 8) * 50), (float)(40 + ((n - 100) / 8) * 50));
}

// Slots 0..count-1 become active clients in the first room; the rest free.
void SetClients(int count)
{
    for (int i = 0; i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        memset(cl, 0, sizeof(*cl));
        SV_UnlinkEntity(SV_GameEntityByNum(i));
        if (i >= count)
            continue;
        netboot::FakeClient(i, netboot::Ip(127, 0, 0, 1, g_sinkPort), CS_ACTIVE);
        float x = 40 + (i % 8) * 24, y = 60 + (i / 8) * 24;
        SV_GameClientByNum(i)->origin[0] = x;
        SV_GameClientByNum(i)->origin[1] = y;
        netboot::PlaceEntity(i, x, y);
    }
}

void Drain(void)
{
    char buf[2048];
    while (recv(g_sink, buf, sizeof(buf), MSG_DONTWAIT) > 0)
        ;
}

void BM_ServerFrame(benchmark::State &state)
{
    StartServer();
    int clients = (int)state.range(0);
    SetClients(clients);
    std::string error;
    int step = 0;
    for (auto _ : state) {
        // Entities move, and each client acknowledges the previous frame,
        // so that snapshots are deltas as in play.
        for (int n = 100; n < 164; n++)
            SV_GameEntityByNum(n)->s.origin[2] = 40 + (float)((n + step) % 16);
        for (int i = 0; i < clients; i++) {
            svs.clients[i].deltaBaseMessage = svs.clients[i].channel.outgoingSequence - 1 - i % 3;
            svs.clients[i].lastReceiveTime = svs.time;
        }
        step++;
        if (!netboot::Frame(50, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.PauseTiming();
        Drain();
        state.ResumeTiming();
    }
    state.counters["clients"] = clients;
    if (clients == 64)
        state.counters["of_goal"] = benchmark::Counter(1e-3, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
    state.counters["per_client"] = benchmark::Counter(clients, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_ServerFrame)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    pairing::Options pairs;
    if (pairing::TakeOptions(&argc, argv, &pairs))
        return pairing::RunPairs(pairs, { { "BM_ServerFrame/64",
                                            "--benchmark_filter='^BM_ServerFrame/64$' --benchmark_format=csv",
                                            pairing::CsvRealTime, false } });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_base.empty())
        system(("rm -rf " + g_base).c_str());
    return 0;
}
