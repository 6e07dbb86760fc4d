// The server's own records and the routines its files share.
#pragma once
#include "core/common.h"
#include "include/server_api.h"
#include "include/platform_api.h"
#include "include/collision_api.h"
#include "include/module_records.h"
#include "include/game_api.h"
#include "include/botlib_api.h"
#include "include/protocol.h"

#define MAX_CLIENTS             64
#define MAX_CHALLENGES          1024
#define MAX_SNAPSHOT_LIST       2048
#define MAX_DOWNLOAD_WINDOW     8
#define MAX_ENTITY_CLUSTERS     16
#define SECTOR_NODES            64
#define SECTOR_DEPTH            4
#define MAX_CLUSTER_LEAVES      128
#define TIME_WRAP_LIMIT         1879048192
#define SNAPSHOT_COUNTER_LIMIT  2147483646
#define HEARTBEAT_TAG           "Kestrelmark-1"
#define FINAL_HEARTBEAT_TAG     "KestFlatline-1"
#define MAX_MASTER_SERVERS      5
#define MIN_GAME_ENTITY_SIZE    ((int)sizeof(gameEntity_t))
#define MIN_PLAYER_STATE_SIZE   ((int)sizeof(playerState_t))
#define CS_RESTART_DUE          5 // time of a delayed map restart
#define CS_GAMEINFO             36
#define SV_DEBUG_POLYGONS       128
#define SV_DEBUG_POLYGON_POINTS 128
// File handles the game module opens carry this owner, so it can only use
// its own.
#define SV_GAME_FILE_OWNER      1

typedef enum { SV_STATE_DEAD = 0, SV_STATE_LOADING = 1, SV_STATE_GAME = 2 } serverState_t;

// When a challenge went out, for the ping a connect measures: a record
// only, which a connect does not need (the challenge is checked without
// it), so strangers filling the table cost a player no more than the ping.
typedef struct {
    netAddress_t address;
    int challenge;
    int createdTime;
    int pingTime;
    int firstPing;
} challengeEntry_t;

typedef struct {
    int areaByteCount;
    uint8_t areaBits[MAX_MAP_AREA_BYTES];
    playerState_t playerState;
    int entityCount;
    int firstEntity;
    int sentTime;
    int ackTime;
    int messageSize;
} snapshotFrame_t;

struct worldSectorNode_s;

typedef struct serverEntity_s {
    struct worldSectorNode_s *sector;
    struct serverEntity_s *nextInSector;
    entityState_t baseline;
    int clusterCount;
    int clusters[MAX_ENTITY_CLUSTERS];
    int highestCluster;
    int area;
    int secondArea;
    int snapshotMark;
} serverEntity_t;

typedef struct worldSectorNode_s {
    int axis; // 0 x, 1 y, -1 leaf
    float splitDistance;
    struct worldSectorNode_s *children[2]; // [0] above the split, [1] below
    serverEntity_t *entities;
} worldSectorNode_t;

typedef struct {
    clientConnState_t state;
    char userinfo[MAX_INFO_STRING];
    char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
    int serverCommandSequence;
    int serverCommandAcked;
    int serverCommandSent;
    int lastAckedMessage;
    int gamestateMessage;
    int challenge;
    usercmd_t lastUserCommand;
    int clientCommandSequence;
    char lastClientCommandText[MAX_STRING_CHARS];
    gameEntity_t *entity;
    char name[32];
    // download state (used only by the download handlers)
    char downloadName[MAX_YsPATH];
    fsHandle_t downloadFile;
    int downloadSize;
    int downloadCount;
    int downloadClientBlock;
    int downloadCurrentBlock;
    int downloadExtraBlock;
    unsigned char *downloadBlocks[MAX_DOWNLOAD_WINDOW];
    int downloadBlockSize[MAX_DOWNLOAD_WINDOW];
    int downloadEndOfFile;
    int downloadSendTime;
    int deltaBaseMessage;
    int commandFloodTime;
    int lastReceiveTime;
    int connectTime;
    int snapshotDueTime;
    int heldByRate;
    int staleFrames;
    snapshotFrame_t snapshotFrames[PACKET_BACKUP];
    int ping;
    int rate;
    int snapshotInterval;
    int pureState;
    netChannel_t channel;
} serverClient_t;

typedef struct {
    int initialized;
    int time;
    int snapshotFlagBit;
    serverClient_t *clients;
    int numSnapshotEntities;
    int nextSnapshotEntities;
    entityState_t *snapshotEntityRing;
    int heartbeatDueTime;
    challengeEntry_t challengeTable[MAX_CHALLENGES];
    // The key challenges are derived with, drawn at the first one after
    // the start; never shown.
    int challengeKeyDrawn;
    unsigned char challengeKey[16];
    netAddress_t rconReplyAddress;
} svStatic_t;

typedef struct {
    int state; // serverState_t
    int restartInProgress;
    int serverId;
    int previousServerId;
    int pakChecksumFeed;
    int snapshotsBuilt;
    int pendingFrameMsec;
    char *configStrings[MAX_CONFIGSTRINGS];
    serverEntity_t entityRecords[MAX_GENTITIES];
    const char *entityTextCursor;
    uint8_t *gameEntities;
    int gameEntitySize;
    int gameEntityCount;
    // Above the number of every entity linked this level: the engine alone
    // links, so entities from here on are all unlinked.
    int linkedCeiling;
    uint8_t *gamePlayerStates;
    int gamePlayerStateSize;
    int restartDueTime;
    // How many of the announced entities and player states lie inside the
    // module's memory: all of them for a native module, only those within
    // the image for bytecode.
    int gameEntityRoom;
    int gamePlayerStateRoom;
    // bandwidth statistics (sv_showAverageBPS)
    int bpsWindow[20];
    int ubpsWindow[20];
    int bpsWindowSteps;
    int bpsMaxBytes;
    int ubpsMaxBytes;
    float bpsTotalRatio;
    int bpsTotalRatioCount;
} serverLevel_t;

// ---- shared state and settings (sv_state.cpp), beneath their users ----
extern svStatic_t svs;
extern serverLevel_t sv;
extern vm_t *gvm;
extern botLibExports_t *botlib_export;
extern worldSectorNode_t sv_worldSectors[SECTOR_NODES];
extern int sv_worldSectorCount;

extern consoleVar_t *sv_fps;
extern consoleVar_t *sv_timeout;
extern consoleVar_t *sv_zombietime;
extern consoleVar_t *sv_maxclients;
extern consoleVar_t *sv_privateClients;
extern consoleVar_t *sv_privatePassword;
extern consoleVar_t *sv_hostname;
extern consoleVar_t *sv_pure;
extern consoleVar_t *sv_reconnectlimit;
extern consoleVar_t *sv_killserver;
extern consoleVar_t *sv_mapname;
extern consoleVar_t *sv_floodProtect;
extern consoleVar_t *sv_maxRate;
extern consoleVar_t *sv_minPing;
extern consoleVar_t *sv_maxPing;
extern consoleVar_t *sv_gametype;
extern consoleVar_t *sv_padPackets;
extern consoleVar_t *sv_showloss;
extern consoleVar_t *sv_allowDownload;
extern consoleVar_t *sv_onlyVisibleClients;
extern consoleVar_t *sv_showAverageBPS;
extern consoleVar_t *sv_master[MAX_MASTER_SERVERS];
extern consoleVar_t *rconPassword;

// The clock the frame reads for serverId and for the restart test; the
// core's frame start time, replaceable by tests.
extern int (*sv_frameTime)(void);
// The core's event clock handed to GE_INIT; replaceable by tests.
extern int (*sv_eventClock)(void);

// Registers the server's settings into the pointers above (SV_InitServer).
void SV_RegisterSettings(void);
int SV_ClientIsBot(const serverClient_t *client);
int SV_ClientIsLoopback(const serverClient_t *client);
int SV_ClientNum(const serverClient_t *client);
// The game's records by number and back; a drop error before the game set
// its data or outside it.
void SV_RequireGameData(void);
gameEntity_t *SV_GameEntityByNum(int n);
playerState_t *SV_GameClientByNum(int n);
int SV_NumForGameEntity(const gameEntity_t *entity);
serverEntity_t *SV_SvEntityForGentity(const gameEntity_t *entity);
gameEntity_t *SV_GameEntityOfSvEntity(const serverEntity_t *record);
// A module's answer that is a text (GE_CLIENT_CONNECT): null for 0.
const char *SV_GameResultText(int result);
// sv_privateClients within 0..sv_maxclients.
int SV_ClampedPrivateClients(void);
// The next frame sends the heartbeats.
void SV_ForceHeartbeat(void);

// ---- map life: client slots, map spawn, shutdown (sv_init.cpp) ----
void SV_Startup(void);
void SV_ClampMaxClients(int minimum);
void SV_ResizeClientSlots(void);
void SV_StartMap(const char *mapName, int killBots);
void SV_ClearLevel(void);
void SV_ReadHunkUsageFile(const char *mapPath);
void SV_StoreBaselines(void);
void SV_SendFinalMessage(const char *message);
void SV_TouchClientGameBytecode(void);

// ---- config strings, userinfo, reliable commands (sv_reliable.cpp) ----
void SV_SetConfigstring(int index, const char *text);
void SV_GetConfigstring(int index, char *buffer, int size);
void SV_SetUserinfo(int client, const char *text);
void SV_GetUserinfo(int client, char *buffer, int size);
void SV_QueueReliableCommand(serverClient_t *client, const char *text);
void SV_SendReliableCommand(serverClient_t *client, const char *fmt, ...) KEST_PRINTF(2, 3);
const char *SV_ConsoleSafeText(const char *text);
int SV_ReplacePendingConfigstring(serverClient_t *client, const char *text);

// ---- game module (sv_game.cpp) ----
void SV_CreateGameModule(void);
void SV_InitGameModule(int restart);
void SV_RestartGameModule(void);
int SV_GameTrapDispatch(int *args);
// The rows of the game module's calls that are neither its frequent calls
// nor services nor the bot library's, sorted by number.
const moduleCall_t *SV_GameCallRows(int *count);
int SV_QueryClientGame(int a, int b, int c);
void SV_SetGameDataPointers(void *entities, int count, int size, void *playerStates, int psSize);

// ---- bot-library forwarding (sv_botfwd.cpp) ----
// The row of a bot-library call (200..208, 303..582), or null; running it
// calls the library's export slot, or answers the row's unavailable answer
// when no library is connected.
const moduleCall_t *SV_BotCallRow(int trap);
int SV_RunBotCall(const moduleCall_t *row, const int *args);

// ---- bot services (sv_bot.cpp) ----
void SV_RegisterBotCvars(void);
void SV_ConnectBotLibrary(void);
int SV_BotTakeClientSlot(void);
int SV_BotSnapshotEntityNum(int client, int index);
int SV_BotNextServerCommand(int client, char *buffer, int size);
int SV_Bot_DebugPolygonCreate(int colour, int numPoints, const vector3_t *points);
void SV_Bot_DebugPolygonDelete(int id);

// ---- frame, packets, pings, time-outs (sv_main.cpp) ----
int SV_PausedCheck(void);
void SV_UpdatePings(void);
void SV_ExpireClients(void);
int SV_FrameLength(void);

// ---- world sectors (sv_world.cpp) ----
void SV_ClearWorldSectors(void);
void SV_LinkEntityToSectors(gameEntity_t *entity);
void SV_UnlinkEntity(gameEntity_t *entity);
int SV_AreaEntitiesInBox(const float *mins, const float *maxs, int *list, int maxCount);
void SV_TraceBox(traceResult_t *result, const float *start, const float *mins, const float *maxs,
                 const float *end, int passEntity, int contentMask, int capsule);
void SV_TraceAgainstEntity(traceResult_t *result, const float *start, const float *mins, const float *maxs,
                           const float *end, int entityNum, int contentMask, int capsule);
int SV_ContentsAtPoint(const float *point, int passEntity);
clipHandle_t SV_EntityClipHandle(const gameEntity_t *entity);
int SV_BoxTouchesEntity(const float *mins, const float *maxs, const gameEntity_t *entity, int capsule);
void SV_SetBrushModel(gameEntity_t *entity, const char *name);
int SV_PointsVisible(const float *a, const float *b);
int SV_PointsVisibleIgnoringPortals(const float *a, const float *b);
void SV_SetEntityAreaPortal(gameEntity_t *entity, int open);
void SV_ListSectors_f(void);

// ---- operator commands (sv_ccmds.cpp) ----
void SV_AddOperatorCommands(void);
serverClient_t *SV_FindClientByName(void);
serverClient_t *SV_FindClientBySlot(void);
int SV_GamestateChangeAllowed(int current, int requested);
int SV_ChangeGamestate(int requested);

// ---- clients, snapshots, channel, connectionless requests, heartbeats
// (sv_client.cpp; the connection handling grows there) ----
void SV_OutOfBandPacket(netAddress_t from, msg_t *msg);
void SV_DisconnectClient(serverClient_t *client, const char *reason);
// A bot's slot freed at the game's word.
void SV_BotFreeClient(int client);
void SV_ApplyUserinfo(serverClient_t *client);
// The steps that put a client into the game: active, its entity, a full
// snapshot due now, and the game module's begin.
void SV_MakeClientActive(serverClient_t *client);
void SV_ClientBeginPlaying(serverClient_t *client, const usercmd_t *firstCommand);
void SV_ParseClientMessage(serverClient_t *client, msg_t *msg);
void SV_ApplyUsercmd(serverClient_t *client, const usercmd_t *command);
void SV_RunClientCommand(serverClient_t *client, const char *text, int allowedToGame);
void SV_SendSnapshots(void);
void SV_SnapshotToClient(serverClient_t *client);
int SV_ChannelReceive(serverClient_t *client, msg_t *msg);
// Drops every resolved master address; the next heartbeat resolves again.
void SV_ForgetMasterAddresses(void);
void SV_SendHeartbeats(const char *tag);
void SV_SendFinalHeartbeat(void);
void SV_SendGameCompleteStatus(void);

// ---- connectionless requests, connections, snapshots, channel, masters
// (sv_oob.cpp, sv_challenge.cpp, sv_client.cpp, sv_snapshot.cpp,
// sv_scramble.cpp, sv_master.cpp) ----
void SVC_DirectConnect(netAddress_t from);
void SVC_GameCompleteReport(netAddress_t to);
void SV_RconOutputFlush(char *text);
// Forgets every connectionless-reply and remote-console throttle.
void SV_ResetFloodLimits(void);
// True when a connectionless reply to the sender is within the flood
// limits (per host, then overall); takes its room.
int SV_ReplyAllowed(netAddress_t from);
// True when the challenge is one handed to this host (on any port) within
// the challenge's lifetime.
int SV_ChallengeValid(netAddress_t from, int challenge);
// The record of when that challenge went out, or null when a later one
// took its place.
challengeEntry_t *SV_ChallengeRecord(netAddress_t from, int challenge);
// The server-time epoch challenges go out in now, and the host's
// challenge in an epoch (sv_challenge.cpp).
unsigned int SV_ChallengeEpoch(void);
int SV_ChallengeFor(netAddress_t from, unsigned int epoch);
// Notes when the challenge went out, in the requester's record or the
// oldest one.
void SV_NoteChallengeSent(netAddress_t from, int challenge);
void SV_SendClientGameState(serverClient_t *client);
void SV_FillSnapshotFrame(serverClient_t *client);
// The message of the client's current snapshot frame (filled before):
// the command sequence, pending reliable commands and the snapshot.
void SV_WriteClientSnapshot(serverClient_t *client, msg_t *msg);
// In place of what msg holds: the command sequence and the pending reliable
// commands (the sequence alone when they do not fit), no snapshot.
void SV_WriteCommandsMessage(serverClient_t *client, msg_t *msg);
// Sends that message, a playing client's last snapshot after it again (from
// the server's copy): it reads nothing of the game's entities.
void SV_CommandsToClient(serverClient_t *client);
// Whether clients share the coded entity deltas and the other work of a
// frame (on unless a test compares against doing each one alone).
void SV_ShareEntityDeltas(int enabled);
// A pass of snapshot fills with no module code between them: states met
// earlier in the pass keep their content ids and viewers in one leaf share
// the gathering of what they see (when sharing is on). SV_SendSnapshots
// makes one.
void SV_BeginFillPass(void);
void SV_EndFillPass(void);
// How many deltas were reused since sharing was last set.
int SV_EntityDeltasShared(void);
// How many frames took a shared gathering since sharing was last set.
int SV_SharedViewsTaken(void);
// How many gatherings were kept for sharing since sharing was last set.
int SV_SharedViewsGathered(void);
// A new snapshot entity ring: nothing is known of its slots' contents.
void SV_ForgetRingContents(void);
// The baselines were stored anew: no delta from the old ones is reused.
void SV_ForgetBaselineDeltas(void);
void SV_TransmitClientMessage(msg_t *msg, serverClient_t *client);
int SV_MessageDelayForRate(serverClient_t *client, int bytes);
void SV_WritePendingReliable(serverClient_t *client, msg_t *msg);
void SV_ChannelScramble(serverClient_t *client, msg_t *msg);
void SV_ChannelUnscramble(serverClient_t *client, msg_t *msg);
void SV_ChannelSend(serverClient_t *client, msg_t *msg);
void SV_ChannelSendNextFragment(serverClient_t *client);
