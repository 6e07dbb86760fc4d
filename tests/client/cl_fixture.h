// A listen server started in-process over a temporary base folder with the
// generated map "t1" and the test game module: the client runs beside it
// and talks to it over the loopback. Errors raised by a step are caught.
#pragma once
#include <gtest/gtest.h>

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "fixtures/print_capture.h"
#include "server/server.h"

namespace clfix {

inline systemEvent_t IdleEvent(void)
{
    systemEvent_t none = {};
    return none;
}

struct Client : ::testing::Test {
    std::string base;
    std::string error; // text of the last caught error

    void Boot(const char *extra = "")
    {
        char tmpl[] = "/tmp/kestclXXXXXX";
        base = mkdtemp(tmpl);
        std::string main = base + "/main";
        mkdir(main.c_str(), 0755);
        FILE *f = fopen((main + "/default.cfg").c_str(), "w");
        fputs("echo default\n", f);
        fclose(f);
        std::string module = std::string(KEST_BINARY_DIR) + "/svtest/main/yogame_mp_x86.so";
        ASSERT_EQ(symlink(module.c_str(), (main + "/yogame_mp_x86.so").c_str()), 0);
        mkdir((main + "/maps").c_str(), 0755);
        std::string cmd = std::string("python3 ") + KEST_SOURCE_DIR + "/tools/mapwriter.py " + KEST_SOURCE_DIR +
                          "/tests/fixtures/maps/two_rooms.json " + main + "/maps/t1.bsp";
        ASSERT_EQ(system(cmd.c_str()), 0);
        static char commandLine[2048];
        snprintf(commandLine, sizeof(commandLine),
                 "+set fs_basepath %s +set fs_homepath %s +set dedicated 0 +set sv_maxclients 4 "
                 "+set sv_pure 0 +set s_initsound 0 +set cl_motd 0 +set com_recommendedSet 1 "
                 "+set com_introplayed 1 +set com_blindlyLoadDLLs 1 %s",
                 base.c_str(), base.c_str(), extra);
        com_eventSource = IdleEvent;
        Com_Startup(commandLine);
        // Server ids come from this clock: never 0, new at every map.
        sv_frameTime = FrameClock;
        Cbuf_ExecuteBuffer();
    }

    static int FrameClock(void)
    {
        static int clock = 1000;
        return clock += 7;
    }

    void TearDown() override
    {
        if (!base.empty())
            system(("rm -rf " + base).c_str());
    }

    // Runs one console line; false when it raised an error (then in error).
    bool Exec(const char *line)
    {
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return false;
        }
        Cmd_ExecuteLine(line);
        return true;
    }

    // One engine frame of msec: server then client, with the loopback
    // delivered in between, as the engine frame runs them.
    bool Frame(int msec = 50)
    {
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return false;
        }
        Com_EventLoop();
        Cbuf_ExecuteBuffer();
        SV_RunFrame(msec);
        Com_EventLoop();
        Cbuf_ExecuteBuffer();
        CL_RunFrame(msec);
        return true;
    }

    // Frames until the client state is reached (at most limit frames);
    // every state seen on the way is appended to seen.
    bool RunUntil(connectionState_t state, std::vector<int> *seen = nullptr, int limit = 200)
    {
        for (int i = 0; i < limit; i++) {
            if (seen && (seen->empty() || seen->back() != cls.state))
                seen->push_back(cls.state);
            if (cls.state == state)
                return true;
            if (!Frame())
                return false;
        }
        if (seen && (seen->empty() || seen->back() != cls.state))
            seen->push_back(cls.state);
        return cls.state == state;
    }

    // The client in the game on the local server's map t1.
    void StartListenGame(const char *extra = "")
    {
        Boot(extra);
        ASSERT_TRUE(Exec("map t1")) << error;
        ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << "state " << cls.state << " " << error;
    }

    std::string Log() { return Cvar_StringValue("tg_log"); }
    void ClearLog() { Cvar_Assign("tg_log", ""); }

    std::string Printed(const char *line)
    {
        PrintCapture::Start();
        Exec(line);
        return PrintCapture::Stop();
    }

    std::string ReadFile(const std::string &path)
    {
        std::string data;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            return data;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            data.append(buf, n);
        fclose(f);
        return data;
    }

    void WriteFile(const std::string &path, const std::string &data)
    {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
};

} // namespace clfix
