// The client's state records and the routines its parts share: the
// connection, the frame, server-message parsing, the channel, demos and
// the console commands.
#pragma once
#include <ctype.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "core/common.h"
#include "include/platform_api.h"
#include "include/client_api.h"
#include "include/module_records.h"
#include "include/protocol.h"
#include "include/renderer_types.h"
#include "include/sound_api.h"
#include "include/vm_types.h"

#define CL_PARSE_ENTITIES       2048 // parsed-entity ring: n & 2047
#define CL_PARSE_ENTITIES_MASK  (CL_PARSE_ENTITIES - 1)
#define CL_DELTA_ENTITY_WINDOW  1920 // entities a delta base may lie behind
#define CL_CMD_BACKUP           64   // user-command ring: n & 63
#define CL_CMD_MASK             (CL_CMD_BACKUP - 1)
#define CL_MAX_PLAYERS          64
#define CL_RESEND_MSEC          3000
#define CL_MOTD_PORT            27951
#define CL_CACHE_GROUPS         3
#define CL_CACHE_ENTRIES        4096
#define CL_PING_SLOTS           16
#define CL_STATUS_SLOTS         16
#define CL_MAX_OVERFLOW_SERVERS 2048

// ---------------------------------------------------------------- browser records

// One outstanding "getinfo" of the browser; a port of 0 marks it free.
typedef struct {
    netAddress_t address;
    int startTime;              // real time the request went out
    int replyTime;              // 0 while waiting, else the round trip + 1
    char info[MAX_INFO_STRING]; // the reply's info string
} pingSlot_t;

// One "getstatus" query: of the user interface, or of "serverstatus".
typedef struct {
    char status[BIG_INFO_STRING]; // info, then "\\" and one "\\"-led line per player
    netAddress_t address;
    int answerTime; // engine clock of the last answer; 0 while none
    int sentTime;   // engine clock of the last "getstatus"
    int pending;
    int print; // print the answer on the console
    int done;  // the answer was consumed: the slot may be reused
} serverStatusQuery_t;

// A master-0 address that did not fit into its list.
typedef struct {
    unsigned char ip[4];
    unsigned short port; // network byte order
} overflowServer_t;

// ---------------------------------------------------------------- records

// One parsed snapshot.
typedef struct {
    int valid; // complete, with a usable delta base
    int snapFlags;
    int serverTime; // ms
    int messageNum; // the server message sequence that carried it
    int deltaNum;   // message number of its base; -1 for none
    int ping;       // ms; 999 when no sent packet matched
    unsigned char areamask[SNAPSHOT_AREAMASK_BYTES];
    playerState_t ps;
    int numEntities;
    int parseEntitiesNum; // first entity in the parsed-entity ring (a running count)
    int serverCommandNum; // the server command sequence when it was parsed
} snapshotRecord_t;

// One sent client packet, for pings and the command window.
typedef struct {
    int cmdNumber;
    int serverTime;
    int realtime;
} clientOutPacket_t;

// For the life of the client.
typedef struct {
    connectionState_t state;
    int inputFocus;       // INPUTFOCUS_* bits
    char serverName[256]; // the last "connect" argument, or "localhost"

    int realtime; // ms since client start
    int frametime;
    int realFrametime;
    int framecount;

    int mediaRegistered; // renderer registration begun, client shaders registered
    int soundStarted;
    int soundRegistered;
    int uiStarted;
    int cgameStarted;
    // The game folder a server named ended with its connection: the search
    // path and the modules follow at the next reset (CL_ResetMemory).
    int serverGameFolderLeft;

    netAddress_t motdAddress;
    char motdChallenge[MAX_STRING_CHARS];
    char motdInfo[MAX_STRING_CHARS]; // the last accepted "motd" reply

    int rendererLoaded; // `re` holds the renderer's exports
    rendererExports_t re;
    rendererConfig_t rendererConfig;
    int charSetShader, whiteShader, consoleShader, consoleShader2;

    // the server browser's four lists (SERVERLIST_*)
    int numLocalServers;
    serverListEntry_t localServers[MAX_LOCAL_SERVERS];
    int numMaster0Servers;
    serverListEntry_t master0Servers[MAX_MASTER0_SERVERS];
    int numFavoriteServers;
    serverListEntry_t favoriteServers[MAX_FAVORITE_SERVERS];
    int numMaster1Servers;
    serverListEntry_t master1Servers[MAX_MASTER1_SERVERS];
    int numOverflowServers; // master-0 addresses beyond its list
    overflowServer_t overflowServers[CL_MAX_OVERFLOW_SERVERS];

    // the browser's queries
    pingSlot_t pingSlots[CL_PING_SLOTS];
    serverStatusQuery_t statusQueries[CL_STATUS_SLOTS];
    int masterNum;     // the master last queried (0 or 1)
    int masterQueried; // masterAddress holds that master
    netAddress_t masterAddress;
    int browserSource; // the list the current browse fills
    int localScanSent; // "localservers" has asked the local network
} clientPersistent_t;

// One connection; cleared on every disconnect.
typedef struct {
    int clientNum;
    int lastPacketSentTime; // real time of the last client message
    int lastPacketTime;     // real time the last packet arrived
    int lastChannelTime;    // real time the channel opened or last took a message
    netAddress_t serverAddress;
    int connectTime; // real time of the last connection request
    int connectPacketCount;
    char serverMessage[256]; // the last "print" text
    int challenge;
    int playerVisibility; // third token of "challengeResponse"
    int checksumFeed;

    // reliable client commands
    int reliableSequence;
    int reliableAcknowledge;
    char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];

    // server messages and reliable server commands
    int serverMessageSequence;
    int serverCommandSequence;
    int lastExecutedServerCommand;
    char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
    char bigConfigString[BIG_INFO_STRING]; // a split config string being joined ("bcs0" to "bcs2")

    netChannel_t channel;
    clientOutPacket_t outPackets[PACKET_BACKUP];

    // demos
    int demoRecording;
    int demoWaiting; // no message is written until a full snapshot
    int demoWriteFailed; // a write or the close lost bytes (a full disk)
    int demoPlaying;
    int firstDemoFrameSkipped;
    fsHandle_t demoFile;
    char demoName[MAX_YsPATH];
    int timeDemoFrames;
    int timeDemoStart;
    int timeDemoBaseTime;
    int waveRecording;
    fsHandle_t waveFile;
    int wavePosition; // -1 before the first capture

    // downloads
    char downloadName[256];
    char downloadTempName[256];
    fsHandle_t download;
    int downloadBlock;
    int downloadCount;
    char downloadList[MAX_STRING_CHARS];
    int downloadRestart;
} serverConnection_t;

// One map; cleared on every game state and disconnect.
typedef struct {
    int timeoutCount;

    snapshotRecord_t snap;
    snapshotRecord_t snapshots[PACKET_BACKUP];
    int newSnapshots;

    int parseEntitiesNum;
    entityState_t parseEntities[CL_PARSE_ENTITIES];
    entityState_t entityBaselines[MAX_GENTITIES];

    configStringStore_t gameState;
    int serverId;

    // the client server time
    int serverTime;
    int oldServerTime;
    int oldFrameServerTime;
    int serverTimeDelta;
    int extrapolatedSnapshot;

    int lastSeenTime[CL_MAX_PLAYERS];
    float viewOrigin[3]; // stored by the client-game module

    usercmd_t cmds[CL_CMD_BACKUP];
    int cmdNumber;
    float viewangles[3];
} clientMapState_t;

// ---------------------------------------------------------------- cl_state.cpp
// The shared state and settings, beneath every unit that reads them.
extern clientPersistent_t cls;
extern serverConnection_t conn;
extern clientMapState_t cl;
extern int cl_connectedToPureServer;

// Settings the client reads itself.
extern consoleVar_t *cl_noprint;
extern consoleVar_t *cl_motd;
extern consoleVar_t *cl_timeout;
extern consoleVar_t *cl_wavefilerecord;
extern consoleVar_t *cl_timeNudge;
extern consoleVar_t *cl_shownet;
extern consoleVar_t *cl_shownuments;
extern consoleVar_t *cl_showServerCommands;
extern consoleVar_t *cl_showSend;
extern consoleVar_t *cl_showTimeDelta;
extern consoleVar_t *cl_freezeDemo;
extern consoleVar_t *cl_maxpackets;
extern consoleVar_t *cl_packetdup;
extern consoleVar_t *cl_nodelta;
extern consoleVar_t *cl_avidemo;
extern consoleVar_t *cl_forceavidemo;
extern consoleVar_t *cl_timedemo;
extern consoleVar_t *cl_rconPassword;
extern consoleVar_t *cl_rconAddress;
extern consoleVar_t *cl_motdServer;

// Whether the client runs (`cl_running`); its entries do nothing otherwise.
int CL_Running(void);
void CL_ClearMapState(void);
void CL_RegisterSettings(void);
int CL_GetInputFocus(void);
void CL_SetInputFocus(int bits);
// The entries, count and capacity of a server list; null for another number.
serverListEntry_t *CL_ServerList(int list, int **count, int *capacity);
// The system's clock in ms, scaled by "timescale".
int CL_TimescaledMsec(void);
extern vm_t *uivm; // user-interface module, null while not loaded
extern vm_t *cgvm; // client-game module, null while not loaded
// What a load asks of the client's frame while it holds it: a refresh of
// the screen (a map load, the modules' loads, a console line while
// disconnected) and the reset of the memory and media before a new map's
// client game. The frame sets them at the client's start
// (CL_InitializeClient); until then a load asks nothing.
typedef struct {
    void (*refreshScreen)(void);
    void (*resetMemory)(void);
} clLoadHooks_t;
void CL_SetLoadHooks(const clLoadHooks_t *hooks);
void CL_RefreshScreen(void);
void CL_ResetMemoryForLoad(void);

// ---------------------------------------------------------------- cl_main.cpp
void CL_CacheStartGather_f(void);
void CL_CacheUsedFile_f(void);
void CL_CacheSetIndex_f(void);
void CL_CacheMapChange_f(void);
void CL_CacheEndGather_f(void);
// A cache or hint file the client could not write, with the system's
// reason (0: the path was refused).
void CL_WarnUnwritten(const char *file, int reason);
// The record behind CL_RunFrame's step 6: whether sound updates this frame.
int CL_SoundUpdateAllowed(void);

// ---------------------------------------------------------------- cl_net.cpp
void CL_ConnectServer_f(void);
void CL_ReconnectServer_f(void);
void CL_StopLocalServer(void);
void CL_LeaveServer_f(void);
void CL_CheckForResend(void);
void CL_HandleConnectionlessPacket(netAddress_t from, msg_t *msg);
void CL_HandleDisconnectPacket(netAddress_t from);
void CL_HandleMotdPacket(netAddress_t from);
void CL_AskForMotd(void);
void CL_CheckConnectionTimeout(void);
void CL_SendChangedUserinfo(void);
// The connect info of a connection request into buffer (MAX_INFO_STRING).
void CL_BuildConnectInfo(char *buffer, int size);

// ---------------------------------------------------------------- cl_chan.cpp
void CL_QueueReliableCommand(const char *text);
void CL_SendPacketOnChannel(netChannel_t *chan, msg_t *msg);
void CL_SendNextFragment(netChannel_t *chan);
int CL_ProcessIncoming(netAddress_t from, netChannel_t *chan, msg_t *msg);
void CL_ScrambleOutgoing(msg_t *msg);
void CL_UnscrambleIncoming(msg_t *msg);

// ---------------------------------------------------------------- cl_parse.cpp
void CL_ParseServerMessage(msg_t *msg);
void CL_ParseGamestate(msg_t *msg);
void CL_StoreServerCommand(msg_t *msg);
void CL_ReadSnapshot(msg_t *msg);
void CL_ParsePacketEntities(msg_t *msg, const snapshotRecord_t *oldframe, snapshotRecord_t *newframe);
void CL_StoreParsedEntity(msg_t *msg, snapshotRecord_t *frame, int number, const entityState_t *base,
                          int unchanged);
int CL_PlayerVisibleToViewer(const entityState_t *ent);
void CL_ApplySystemInfo(void);
// The text that a config string command (command, already tokenized) carries
// as token 2 on: length bytes at the answer, not terminated.
const char *CL_ConfigCommandText(const char *command, int *length);
// Applies the "cs" command in command (already tokenized).
void CL_UpdateConfigString(const char *command);
void CL_ShowNetPosition(msg_t *msg, const char *label);
// A config string of the current map ("" when empty).
const char *CL_ConfigString(int index);
// The pure-check command that follows a complete game state.
void CL_SendPureChecksums(void);
// The downloads a game state asks for, then the map's load.
void CL_BeginDownload(const char *localName, const char *remoteName);
void CL_StartNextDownload(void);
void CL_FinishDownloads(void);
void CL_BeginMapDownloads(void);

// ---------------------------------------------------------------- cl_demo.cpp
void CL_StartDemoRecording_f(void);
void CL_StopDemoRecording_f(void);
void CL_WriteDemoRecord(msg_t *msg, int headerBytes);
void CL_MakeDemoName(int number, char *buffer, int size);
void CL_PlayDemoFile_f(void);
void CL_ReadDemoMessage(void);
void CL_FinishDemo(void);
void CL_NextDemo(void);
void CL_OpenDemoWave(void);
void CL_CloseDemoWave(void);
void CL_WriteDemoWave(void);
void CL_RunDemoLoopCommand(void); // cl_console.cpp

// ---------------------------------------------------------------- cl_cmds.cpp
void CL_PassToServer_f(void);
void CL_RemoteCommand_f(void);
void CL_RestartVideo_f(void);
void CL_RestartSound_f(void);
void CL_RestartUI_f(void);
void CL_ListOpenedPaks_f(void);
void CL_ListReferencedPaks_f(void);
void CL_ListConfigStrings_f(void);
void CL_PrintClientInfo_f(void);
void CL_SetEnvironment_f(void);
void CL_LaunchSinglePlayer_f(void);
void CL_OpenPurchasePage_f(void);
void CL_OpenHomePage_f(void);
void CL_ApplyRecommendedSettings_f(void);
void CL_SaveTranslations_f(void);
void CL_ReloadTranslations_f(void);
void CL_SendVidRestartNotice(void);

// ---------------------------------------------------------------- cl_send.cpp
void CL_SendInput(void);
void CL_QueueUserCmds(void);
int CL_PacketDue(void);
void CL_SendClientPacket(void);

// ---------------------------------------------------------------- console, screen, modules, input, texts
// Each is safe to call with nothing started.
void Con_Initialize(void);
void Con_CloseConsole(void);
void Con_ScrollTowardTarget(void);
void SCR_Initialize(void);
void SCR_UpdateScreen(void);
// An error unwound out of a refresh: the next one starts at the top again.
void SCR_ClearNesting(void);
void SCR_AddGraphSample(float value, int colour);
void SCR_DrawFullscreenCinematic(void);
void SCR_EndFullscreenCinematic(void);
void SCR_AdvanceFullscreenCinematic(void);
void CL_PlayCinematic_f(void);
void CL_StartRenderer(void);
void CL_StopRenderer(void);
void CL_RegisterClientMedia(void);
void CL_StartUIModule(void);
void CL_InitCGame(void);
void CL_SetCGameTime(void);
void CL_DrawCGameFrame(int stereoFrame);
void CL_SaveHunkUsage(void);
void CL_RegisterInputCommands(void);
// Builds the next user command (buttons, mouse and joystick).
void CL_BuildUserCmd(usercmd_t *cmd);
void CL_InitTranslations(void);
void CL_SaveTranslationTable(void);
void CL_ReloadTranslationTable(void);

// ---------------------------------------------------------------- cl_renderer.cpp
typedef rendererExports_t *(*rendererEntry_t)(int apiVersion, const rendererImports_t *imports);
// R_GetRendererExports unless a test installs another entry; a test that
// sets it to null asks for a client without a renderer (no window, every
// renderer call skipped).
extern rendererEntry_t cl_rendererEntry;
void CL_FillRendererImports(rendererImports_t *imports);
void CL_RendererPrintf(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void *CL_RendererZoneAlloc(int size);
void CL_RendererZoneFreeAll(void);

// ---------------------------------------------------------------- cl_cgame.cpp
void CL_StopCGameModule(void);
int CL_GetSnapshot(int snapshotNumber, gameSnapshot_t *out);
int CL_GetServerCommand(int number);
int CL_GetUserCmd(int number, usercmd_t *out);
void CL_CurrentSnapshotNumber(int *number, int *serverTime);
int CL_CurrentUserCmdNumber(void);
void CL_StoreViewOrigin(float x, float y, float z);
void CL_CopyRendererConfig(rendererConfig_t *out);
void CL_CopyConfigStringStore(configStringStore_t *out);
void CL_AddModuleCommand(const char *name);
void CL_LoadMapForCGame(const char *mapPath);
void CL_LoadExpectedHunkUsage(const char *mapPath);
int CL_GetParseEntityState(int number, entityState_t *out);
void CL_EnterActiveState(void);
void CL_TuneServerTimeDelta(void);
int CL_CGameTrapHandler(int *args);
// The rows of the client game's calls that are neither shared with the
// interface nor its frequent calls, sorted by number.
const moduleCall_t *CL_CGameCallRows(int *count);
// The map file the client game loads ("maps/%s.bsp").
extern char cl_mapFileName[MAX_YsPATH];

// ---------------------------------------------------------------- cl_ui.cpp
void CL_StopUIModule(void);
int CL_UIKeyWanted(int key);
int CL_UITrapHandler(int *args);
// The rows of the interface's calls that are not shared with the client
// game, sorted by number.
const moduleCall_t *CL_UICallRows(int *count);
void CL_GetUIConnectionInfo(uiConnectionInfo_t *out);
int CL_GetConfigString(int index, char *buffer, int size);
void CL_ReadClipboard(char *buffer, int size);
void CL_CopyRendererConfigUI(rendererConfig_t *out);
// A key's name and binding into a module's buffer (cl_bindings.cpp).
void CL_KeyCodeName(int key, char *buffer, int size);
void CL_KeyBindingText(int key, char *buffer, int size);
int FS_RemoveSaveFile(const char *name);
int CL_ServerListCount(int list);
serverListEntry_t *CL_ListServerEntry(int list, int index);
void CL_ResetListPings(int list);
int CL_AddListServer(int list, const char *name, const char *address);
void CL_RemoveListServer(int list, const char *address);
void CL_ListServerAddress(int list, int index, char *buffer, int size);
void CL_ListServerInfo(int list, int index, char *buffer, int size);
int CL_ListServerPing(int list, int index);
void CL_MarkListServer(int list, int index, int visible);
int CL_ListServerVisible(int list, int index);
int CL_CompareListServers(int list, int key, int direction, int a, int b);
void CL_SaveServerCache(void);
void CL_LoadServerCache(void);

// Cinematics.
int SCR_PlayCinematic(const char *name, int x, int y, int width, int height, int flags);
int CIN_StopCinematic(int handle);
int CIN_AdvanceCinematic(int handle);
void CIN_DrawFrame(int handle);
void CIN_SetDrawArea(int handle, int x, int y, int width, int height);
int CIN_UploadFrame(int handle);

// ---------------------------------------------------------------- cl_browser.cpp
void CL_HandleInfoResponse(netAddress_t from, msg_t *msg);
void CL_HandleStatusResponse(netAddress_t from, msg_t *msg);
void CL_ServersResponsePacket(netAddress_t from, msg_t *msg);
void CL_UpdateListsFromInfo(netAddress_t address, const char *info, int ping);
void CL_FillServerEntry(serverListEntry_t *entry, const char *info, int ping);
// record: 4 IP bytes and a port in network order.
void CL_InitServerEntry(serverListEntry_t *entry, const unsigned char *record);
void CL_ScanLocalServers_f(void);
void CL_QueryMaster_f(void);
void CL_PingServer_f(void);
void CL_PrintServerStatus_f(void);
void CL_PrintLocalAddresses_f(void);
int CL_QueryServerStatus(const char *address, char *buffer, int size);
serverStatusQuery_t *CL_FindStatusSlot(netAddress_t address);
int CL_AllocPingSlot(void);
int CL_ActivePingCount(void);
void CL_FreePingSlot(int slot);
void CL_PingSlotInfo(int slot, char *address, int size, int *ping);
void CL_PingSlotInfoString(int slot, char *buffer, int size);
void CL_ApplyPingSlot(int slot);
int CL_RefreshListPings(int list);

// Input, keys, console, screen and translations.
#include "client/keys.h"
