// Records and values that cross the boundary between the engine and the
// three game modules and are not owned by one subsystem's own header. The
// modules are built separately, so every layout is a fixed little-endian
// format pinned by the static_asserts below.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "include/shared.h"
#include "include/net_types.h"
#include "include/entity_state.h"

// ---------------------------------------------------------------- client states

// The client's connection state, compared numerically.
typedef enum {
    CONN_UNINITIALIZED = 0,
    CONN_DISCONNECTED = 1,
    CONN_RESERVED = 2, // never entered
    CONN_CONNECTING = 3,
    CONN_CHALLENGING = 4,
    CONN_CONNECTED = 5,
    CONN_LOADING = 6,
    CONN_PRIMED = 7,
    CONN_ACTIVE = 8,
    CONN_CINEMATIC = 9
} connectionState_t;

static_assert(sizeof(connectionState_t) == 4, "connectionState_t is an int32");

// inputFocus bits: who receives keys, characters and mouse motion.
#define INPUTFOCUS_CONSOLE 1
#define INPUTFOCUS_UI      2
#define INPUTFOCUS_MESSAGE 4 // the chat line
#define INPUTFOCUS_CGAME   8

// The state of one client slot of the server.
typedef enum { CS_FREE = 0, CS_ZOMBIE = 1, CS_CONNECTED = 2, CS_PRIMED = 3, CS_ACTIVE = 4 } clientConnState_t;

static_assert(sizeof(clientConnState_t) == 4, "clientConnState_t is an int32");

// ---------------------------------------------------------------- config strings

#define MAX_CONFIGSTRINGS   2048
#define MAX_GAMESTATE_CHARS 16000
#define CS_SERVERINFO       0
#define CS_SYSTEMINFO       1

// The client's packed config strings, copied whole to the client-game
// module. Byte 0 of the text area is always 0, so offset 0 reads as "".
typedef struct {
    int32_t stringOffsets[MAX_CONFIGSTRINGS];
    char stringData[MAX_GAMESTATE_CHARS];
    int32_t dataCount; // next free offset in stringData (1 after a reset)
} configStringStore_t;

static_assert(sizeof(configStringStore_t) == 24196, "configStringStore_t is 24196 bytes");
static_assert(offsetof(configStringStore_t, stringData) == 8192, "configStringStore_t.stringData");
static_assert(offsetof(configStringStore_t, dataCount) == 24192, "configStringStore_t.dataCount");

// ---------------------------------------------------------------- snapshots

#define MAX_SNAPSHOT_ENTITIES   256
#define SNAPSHOT_AREAMASK_BYTES 32

// One snapshot as the client-game module receives it.
typedef struct {
    int32_t snapFlags;
    int32_t ping;       // ms
    int32_t serverTime; // ms
    uint8_t areamask[SNAPSHOT_AREAMASK_BYTES];
    playerState_t ps;
    int32_t numEntities; // at most MAX_SNAPSHOT_ENTITIES
    entityState_t entities[MAX_SNAPSHOT_ENTITIES];
    int32_t unused;                // not written by the engine
    int32_t serverCommandSequence; // at the time the snapshot was parsed
} gameSnapshot_t;

static_assert(sizeof(gameSnapshot_t) == 75248, "gameSnapshot_t is 75248 bytes");
static_assert(offsetof(gameSnapshot_t, ping) == 4, "gameSnapshot_t.ping");
static_assert(offsetof(gameSnapshot_t, serverTime) == 8, "gameSnapshot_t.serverTime");
static_assert(offsetof(gameSnapshot_t, areamask) == 12, "gameSnapshot_t.areamask");
static_assert(offsetof(gameSnapshot_t, ps) == 44, "gameSnapshot_t.ps");
static_assert(offsetof(gameSnapshot_t, numEntities) == 1508, "gameSnapshot_t.numEntities");
static_assert(offsetof(gameSnapshot_t, entities) == 1512, "gameSnapshot_t.entities");
static_assert(offsetof(gameSnapshot_t, unused) == 75240, "gameSnapshot_t.unused");
static_assert(offsetof(gameSnapshot_t, serverCommandSequence) == 75244,
              "gameSnapshot_t.serverCommandSequence");

// ---------------------------------------------------------------- user interface

// What the user-interface module learns of the connection.
typedef struct {
    connectionState_t connState;
    int32_t connectPacketCount;
    int32_t clientNum; // the current snapshot's player-state clientNum
    char serverName[MAX_STRING_CHARS];
    char updateInfoString[MAX_STRING_CHARS]; // the message-of-the-day info text
    char messageString[MAX_STRING_CHARS];    // the last "print" text
} uiConnectionInfo_t;

static_assert(sizeof(uiConnectionInfo_t) == 3084, "uiConnectionInfo_t is 3084 bytes");
static_assert(offsetof(uiConnectionInfo_t, connectPacketCount) == 4, "uiConnectionInfo_t.connectPacketCount");
static_assert(offsetof(uiConnectionInfo_t, clientNum) == 8, "uiConnectionInfo_t.clientNum");
static_assert(offsetof(uiConnectionInfo_t, serverName) == 12, "uiConnectionInfo_t.serverName");
static_assert(offsetof(uiConnectionInfo_t, updateInfoString) == 1036, "uiConnectionInfo_t.updateInfoString");
static_assert(offsetof(uiConnectionInfo_t, messageString) == 2060, "uiConnectionInfo_t.messageString");

// nettype values of a server list entry.
#define SERVER_NETTYPE_OTHER 0
#define SERVER_NETTYPE_UDP   1
#define SERVER_NETTYPE_IPX   2

#define SERVER_ENTRY_TEXT_CHARS 32

// One server browser entry; also the element format of "servercache.dat".
typedef struct {
    netAddress_t address;
    char hostname[SERVER_ENTRY_TEXT_CHARS];
    char mapname[SERVER_ENTRY_TEXT_CHARS];
    char game[SERVER_ENTRY_TEXT_CHARS]; // the game folder
    int32_t nettype;
    int32_t gametype;
    int32_t clients;
    int32_t maxClients;
    int32_t minPing;
    int32_t maxPing;
    int32_t ping;     // ms; -1 not yet pinged
    int32_t visible;  // set by the user-interface module
    int32_t reserved; // 0
    int32_t friendlyFire;
    int32_t maxLives;
    int32_t tourney;
} serverListEntry_t;

static_assert(sizeof(serverListEntry_t) == 164, "serverListEntry_t is 164 bytes");
#define SLE_AT(f, o) static_assert(offsetof(serverListEntry_t, f) == (o), "serverListEntry_t." #f)
SLE_AT(address, 0);
SLE_AT(hostname, 20);
SLE_AT(mapname, 52);
SLE_AT(game, 84);
SLE_AT(nettype, 116);
SLE_AT(gametype, 120);
SLE_AT(clients, 124);
SLE_AT(maxClients, 128);
SLE_AT(minPing, 132);
SLE_AT(maxPing, 136);
SLE_AT(ping, 140);
SLE_AT(visible, 144);
SLE_AT(reserved, 148);
SLE_AT(friendlyFire, 152);
SLE_AT(maxLives, 156);
SLE_AT(tourney, 160);
#undef SLE_AT

// The four server lists the browser addresses by number.
#define SERVERLIST_LOCAL     0
#define SERVERLIST_MASTER0   1
#define SERVERLIST_FAVORITES 2
#define SERVERLIST_MASTER1   3
#define SERVERLIST_COUNT     4
#define MAX_LOCAL_SERVERS    128
#define MAX_MASTER0_SERVERS  2048
#define MAX_FAVORITE_SERVERS 128
#define MAX_MASTER1_SERVERS  128

// ---------------------------------------------------------------- server game entities

// The server's part of a game entity, behind the module's own bytes.
typedef struct {
    int32_t isLinked;               // nonzero while in the sector tree
    int32_t linkSerial;             // incremented at every link
    int32_t serverFlags;            // SVF_* bits
    int32_t targetClient;           // for SVF_SINGLECLIENT and SVF_NOTSINGLECLIENT
    int32_t isInlineModel;          // modelindex names an inline model
    vector3_t mins, maxs;           // relative to the origin
    int32_t contents;               // -1 for a brush model given by the module
    vector3_t worldMins, worldMaxs; // written by the link
    vector3_t linkOrigin;           // used for linking and traces
    vector3_t linkAngles;           // used for traces of brush models
    int32_t ownerEntity;            // ENTITYNUM_NONE for none; traces skip owner and owned
    int32_t lastEventTime;          // ms
    int32_t mapFlags;               // read only from the world entity
} entityLink_t;

static_assert(sizeof(entityLink_t) == 108, "entityLink_t is 108 bytes");

#define GAME_ENTITY_MODULE_BYTES 288

// The layout the server reads of each entity of the module's array; the
// module may append fields of its own behind the link record and tells the
// server its entity size.
typedef struct {
    entityState_t s;
    uint8_t moduleData[GAME_ENTITY_MODULE_BYTES]; // never touched by the server
    entityLink_t r;
} gameEntity_t;

static_assert(sizeof(gameEntity_t) == 684, "gameEntity_t's shared part is 684 bytes");
#define GE_AT(f, o) static_assert(offsetof(gameEntity_t, f) == (o), "gameEntity_t." #f)
GE_AT(s, 0);
GE_AT(s.eType, 4);
GE_AT(s.eFlags, 8);
GE_AT(s.origin, 92);
GE_AT(s.angles, 116);
GE_AT(s.otherEntityNum, 140);
GE_AT(s.modelindex, 164);
GE_AT(s.solid, 180);
GE_AT(moduleData, 288);
GE_AT(r.isLinked, 576);
GE_AT(r.linkSerial, 580);
GE_AT(r.serverFlags, 584);
GE_AT(r.targetClient, 588);
GE_AT(r.isInlineModel, 592);
GE_AT(r.mins, 596);
GE_AT(r.maxs, 608);
GE_AT(r.contents, 620);
GE_AT(r.worldMins, 624);
GE_AT(r.worldMaxs, 636);
GE_AT(r.linkOrigin, 648);
GE_AT(r.linkAngles, 660);
GE_AT(r.ownerEntity, 672);
GE_AT(r.lastEventTime, 676);
GE_AT(r.mapFlags, 680);
#undef GE_AT

// serverFlags bits the server acts on.
#define SVF_NOCLIENT             0x1    // never sent to any client
#define SVF_VISDUMMY             0x4    // stands for the entity named by otherEntityNum
#define SVF_BOT                  0x8    // a bot client
#define SVF_NOBROADCAST_COMMANDS 0x10   // receives no broadcast reliable commands
#define SVF_BROADCAST            0x20   // sent to every client regardless of visibility
#define SVF_PORTAL               0x40   // the view through it is collected as well
#define SVF_CAPSULE              0x200  // collides as a capsule instead of a box
#define SVF_VISDUMMY_MULTIPLE    0x400  // carries every entity whose otherEntityNum is this one
#define SVF_SINGLECLIENT         0x800  // sent only to targetClient
#define SVF_NOSERVERINFO         0x1000 // receives no serverinfo config-string updates
#define SVF_NOTSINGLECLIENT      0x2000 // sent to everyone except targetClient

// The world's entity number.
#ifndef ENTITYNUM_WORLD
#define ENTITYNUM_WORLD (MAX_GENTITIES - 2)
#endif
