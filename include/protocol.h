// Operation bytes of the connected-client messages, shared by the server
// that writes and reads them and the client that mirrors it.
#pragma once

// Server to client. Every message starts with the 32-bit number of the last
// client command the server executed and ends with SVC_END.
enum {
    SVC_BAD = 0,
    SVC_NOP = 1,            // filler after a snapshot
    SVC_GAMESTATE = 2,      // command sequence, config strings, baselines, end, client number, checksum feed
    SVC_CONFIGSTRING = 3,   // 16-bit index, long string
    SVC_BASELINE = 4,       // forced entity delta against an all-zero entity
    SVC_SERVERCOMMAND = 5,  // 32-bit command number, string
    SVC_SNAPSHOT = 7,
    SVC_END = 8
};

// Client to server: server id, message acknowledge, reliable acknowledge,
// then these ops.
enum {
    CLC_BAD = 0,
    CLC_MOVE = 2,           // user commands delta-coded against an acknowledged snapshot
    CLC_MOVE_NODELTA = 3,   // user commands, asking for a full snapshot
    CLC_CLIENT_COMMAND = 4, // 32-bit sequence, string
    CLC_END = 5
};

// User commands in one client message.
#define MAX_PACKET_USERCMDS 32
