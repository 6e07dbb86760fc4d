// A listen server: the server fixture's engine with the client running, on
// the generated map "t1" with the test game module; the client talks to the
// server over the loopback. Errors raised by a step are caught.
#pragma once
#include <gtest/gtest.h>

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/cinematic.h"
#include "client/client.h"
#include "client/keys.h"
#include "fixtures/print_capture.h"
#include "include/cgame_api.h"
#include "fixtures/sv_fixture.h"

namespace clfix {

// Puts back to a fresh process's what the client keeps across its own
// shutdown and start by design: the console's text and scrolling, the edit
// and chat lines and their history, the keys' held state (the bindings went
// with the engine), and the film slots (a test that reads a film's chunks
// straight leaves an ended slot only the player's advance would free).
inline void ResetClientRunState(void)
{
    memset(&con, 0, sizeof(con));
    con_chatTeam = 0;
    con_chatTarget = -1;
    con_limboChat = 0;
    memset(&con_editLine, 0, sizeof(con_editLine));
    memset(&con_chatLine, 0, sizeof(con_chatLine));
    memset(consoleHistory, 0, sizeof(consoleHistory));
    con_historyNext = con_historyCurrent = 0;
    con_fieldWidth = CON_DEFAULT_FIELD_WIDTH;
    memset(keys, 0, sizeof(keys));
    key_anyDownCount = 0;
    key_overstrike = 0;
    memset(cin_slots, 0, sizeof(cin_slots));
    cin_currentSlot = cin_lastSlot = cin_fullscreenSlot = -1;
}

struct Client : svfix::Server {
    // The engine ends while the test's fakes (renderer, modules) still
    // stand, and the next test starts as the first of a process would.
    void TearDown() override
    {
        if (!base.empty()) {
            ResetEngineState();
            ResetClientRunState();
        }
        Server::TearDown();
    }

    // The server fixture's engine with the client running beside the server.
    void Boot(const char *extra = "")
    {
        static char line[1024];
        snprintf(line, sizeof(line),
                 "+set dedicated 0 +set s_initsound 0 +set cl_motd 0 +set com_recommendedSet 1 "
                 "+set com_introplayed 1 +set com_blindlyLoadDLLs 1 %s",
                 extra);
        // No window: these tests ask for a client without a renderer.
        cl_rendererEntry = nullptr;
        Server::Boot(line);
        // The test client-game and user-interface modules; the interface
        // loads at the next start of the client's systems (LoadUi).
        for (const char *module : { "cgame", "ui" }) {
            std::string from = std::string(KEST_BINARY_DIR) + "/cltest/main/" + module + "_mp_x86.so";
            std::string to = base + "/main/" + module + "_mp_x86.so";
            symlink(from.c_str(), to.c_str());
        }
        Cbuf_ExecuteBuffer();
    }

    // Restarts the user interface now that its module is in place.
    bool LoadUi() { return Exec("ui_restart"); }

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

    // Frames until the server has dropped the local client and a snapshot
    // carried the last command it queued (at most limit frames).
    bool RunUntilDropped(int limit = 50)
    {
        for (int i = 0; i < limit; i++) {
            if (svs.clients[0].state == CS_ZOMBIE && cl.snap.serverCommandNum == conn.serverCommandSequence)
                return true;
            if (!Frame())
                return false;
        }
        return false;
    }

    // The test client-game module reads no server commands by itself: this
    // has it ask, through its system call, for each one up to the current
    // snapshot's, as a client game does every frame. False, with the error
    // text, when one of them ended the connection.
    bool ModuleReadsServerCommands()
    {
        while (cls.state == CONN_ACTIVE && conn.lastExecutedServerCommand < cl.snap.serverCommandNum) {
            if (!Exec(va("cg_trap %d %d", CGT_GET_SERVER_COMMAND, conn.lastExecutedServerCommand + 1)))
                return false;
        }
        return true;
    }

    std::string Printed(const char *line)
    {
        PrintCapture::Start();
        Exec(line);
        return PrintCapture::Stop();
    }
};

} // namespace clfix
