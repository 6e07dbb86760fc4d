// Starts the engine in-process as a dedicated server with its UDP socket on
// 127.0.0.1, over a temporary base folder holding the sample game module,
// the sample map and a map of two sealed rooms. Shared by the network tests
// and the server benchmark.
#pragma once
#include <arpa/inet.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "core/common.h"
#include "core/startup.h"
#include "fixtures/engine_reset.h"
#include "fixtures/whole_file.h"
#include "include/platform_api.h"
#include "server/server.h"

namespace netboot {

inline int NowMsec(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

inline netAddress_t Ip(int a, int b, int c, int d, int port)
{
    netAddress_t adr = {};
    adr.type = ADDR_IP;
    adr.ip[0] = (unsigned char)a;
    adr.ip[1] = (unsigned char)b;
    adr.ip[2] = (unsigned char)c;
    adr.ip[3] = (unsigned char)d;
    adr.port = htons((unsigned short)port);
    return adr;
}

// The engine's event clock: real milliseconds, starting well above 0.
inline systemEvent_t IdleEvent(void)
{
    static int start = NowMsec();
    systemEvent_t none = {};
    none.time = 10000 + NowMsec() - start;
    return none;
}

// The folder, or "" when it could not be made.
inline std::string MakeBase(void)
{
    char tmpl[] = "/tmp/kestnetXXXXXX";
    if (!mkdtemp(tmpl))
        return "";
    std::string base = tmpl;
    std::string main = base + "/main";
    mkdir(main.c_str(), 0755);
    mkdir((main + "/maps").c_str(), 0755);
    if (!WriteWholeFile(main + "/default.cfg", "echo default\n"))
        return "";
    std::string sample = std::string(KEST_BINARY_DIR) + "/sample/main";
    if (symlink((sample + "/yogame_mp_x86.so").c_str(), (main + "/yogame_mp_x86.so").c_str()) ||
        symlink((sample + "/maps/yard.bsp").c_str(), (main + "/maps/yard.bsp").c_str()))
        return "";
    std::string cmd = std::string("python3 ") + KEST_SOURCE_DIR + "/tools/mapwriter.py " + KEST_SOURCE_DIR +
                      "/tests/server/sealed_rooms.json " + main + "/maps/sealed.bsp";
    if (system(cmd.c_str()))
        return "";
    return base;
}

// Starts the engine over base; returns the server's UDP port.
inline int Boot(const std::string &base, const std::string &extra)
{
    // Whatever an earlier start in this program left goes first.
    ResetEngineState();
    // A port of our own, away from other tests running at once.
    int base0 = 31000 + (int)(getpid() % 800) * 10;
    static char commandLine[4096];
    snprintf(commandLine, sizeof(commandLine),
             "+set fs_basepath %s +set fs_homepath %s +set dedicated 1 +set net_ip 127.0.0.1 "
             "+set net_port %d +set sv_maxclients 8 %s",
             base.c_str(), base.c_str(), base0, extra.c_str());
    com_eventSource = IdleEvent;
    Com_Startup(commandLine);
    NET_StartSockets();
    // The map's server id is the frame's start time: never the 0 a fresh
    // client sends.
    com_frameStartTime = 1000 + (int)(getpid() % 1000);
    return Cvar_IntValue("net_port");
}

// Runs a console line; false (and the error's text) when it raised one.
inline bool Exec(const char *line, std::string *error)
{
    if (setjmp(com_abortPoint)) {
        VM_ResetCallState();
        *error = com_errorText;
        return false;
    }
    Cmd_ExecuteLine(line);
    return true;
}

inline bool Frame(int msec, std::string *error)
{
    if (setjmp(com_abortPoint)) {
        VM_ResetCallState();
        *error = com_errorText;
        return false;
    }
    SV_RunFrame(msec);
    return true;
}

// A client slot filled by hand as a connect would leave it; from CS_PRIMED
// on with its entity and a player state in the first room of either map.
inline serverClient_t *FakeClient(int slot, netAddress_t adr, clientConnState_t state)
{
    serverClient_t *cl = &svs.clients[slot];
    memset(cl, 0, sizeof(*cl));
    Netchan_Open(NETSRC_SERVER, &cl->channel, adr, 500 + slot);
    cl->state = state;
    cl->rate = 25000;
    cl->snapshotInterval = 50;
    cl->gamestateMessage = -1;
    cl->deltaBaseMessage = -1;
    cl->lastReceiveTime = svs.time;
    Ys_strncpyz(cl->name, va("fake%i", slot), sizeof(cl->name));
    if (state >= CS_PRIMED) {
        cl->entity = SV_GameEntityByNum(slot);
        playerState_t *ps = SV_GameClientByNum(slot);
        memset(ps, 0, sizeof(*ps));
        ps->clientNum = slot;
        ps->origin[0] = 96;
        ps->origin[1] = 96;
        ps->origin[2] = 24;
        ps->viewheight = 20;
    }
    return cl;
}

// A 16-unit box entity of the module's array, linked at (x, y, 50).
inline gameEntity_t *PlaceEntity(int number, float x, float y, int flags = 0)
{
    gameEntity_t *ent = SV_GameEntityByNum(number);
    memset(&ent->s, 0, sizeof(ent->s));
    ent->s.number = number;
    ent->s.eType = 2;
    float origin[3] = { x, y, 50 };
    VectorCopy(origin, ent->s.origin);
    VectorCopy(origin, ent->s.pos.trBase);
    VectorCopy(origin, ent->r.linkOrigin);
    for (int i = 0; i < 3; i++) {
        ent->r.mins[i] = -8;
        ent->r.maxs[i] = 8;
    }
    ent->r.serverFlags = flags;
    ent->r.ownerEntity = ENTITYNUM_NONE;
    SV_LinkEntityToSectors(ent);
    return ent;
}

} // namespace netboot
