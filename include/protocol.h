// Operation bytes of the connected-client messages, shared by the server
// that writes and reads them and the client that mirrors it.
#pragma once

// Server to client. Every message starts with the 32-bit number of the last
// client command the server executed and ends with SVC_END.
enum {
    SVC_BAD = 0,
    SVC_NOP = 1,           // filler after a snapshot
    SVC_GAMESTATE = 2,     // command sequence, config strings, baselines, end, client number, checksum feed
    SVC_CONFIGSTRING = 3,  // 16-bit index, long string
    SVC_BASELINE = 4,      // forced entity delta against an all-zero entity
    SVC_SERVERCOMMAND = 5, // 32-bit command number, string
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

// The version both ends must speak ("protocol" in the server's info).
#define PROTOCOL_VERSION 50

// Reliable commands each end keeps: a power of two, command n lives in
// slot n & (MAX_RELIABLE_COMMANDS - 1).
#define MAX_RELIABLE_COMMANDS 256
// Snapshots (server) and sent packets (client) kept per connection, so a
// delta base is at most PACKET_BACKUP - 1 messages old: n & PACKET_MASK.
#define PACKET_BACKUP         32
#define PACKET_MASK           (PACKET_BACKUP - 1)

// Bits of a snapshot's flag byte.
#define SNAPFLAG_RATE_DELAYED 1 // the client's rate held snapshots back
#define SNAPFLAG_NOT_ACTIVE   2 // the client is not yet in the game
#define SNAPFLAG_SERVERCOUNT  4 // toggles at every map start and restart

// The entity-flag bits the engine itself reads or writes; what they mean
// otherwise belongs to the game module.
#define EF_ENGINE_MARK                                                                                       \
    0x00080 // set on entities the snapshot adds for the game's rules; set on players unseen for a while
#define EF_NOT_LISTED  0x00001 // keeps an entity of type ET_LISTED out of those rules' additions
#define EF_PORTAL_ONLY 0x40000 // the viewer sees other entities only through portals
// The entity type those additions consider.
#define ET_LISTED      1
