// The client's state records and the routines its parts share: the
// connection, the frame, server-message parsing, the channel, demos and
// the console commands.
#pragma once
#include <ctype.h>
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

#define CL_PROTOCOL_VERSION 50
#define CL_RELIABLE_COMMANDS 256      // a power of two: command n lives in n & 255
#define CL_PACKET_BACKUP 32           // snapshots and sent packets: n & 31
#define CL_PACKET_MASK (CL_PACKET_BACKUP - 1)
#define CL_PARSE_ENTITIES 2048        // parsed-entity ring: n & 2047
#define CL_PARSE_ENTITIES_MASK (CL_PARSE_ENTITIES - 1)
#define CL_DELTA_ENTITY_WINDOW 1920   // entities a delta base may lie behind
#define CL_CMD_BACKUP 64              // user-command ring: n & 63
#define CL_CMD_MASK (CL_CMD_BACKUP - 1)
#define CL_MAX_PLAYERS 64
#define CL_RESEND_MSEC 3000
#define CL_MOTD_PORT 27951
#define CL_CACHE_GROUPS 3
#define CL_CACHE_ENTRIES 4096

// ---------------------------------------------------------------- records

// One parsed snapshot.
typedef struct {
    int valid;            // complete, with a usable delta base
    int snapFlags;
    int serverTime;       // ms
    int messageNum;       // the server message sequence that carried it
    int deltaNum;         // message number of its base; -1 for none
    int ping;             // ms; 999 when no sent packet matched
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
    int inputFocus;                  // INPUTFOCUS_* bits
    char serverName[256];            // the last "connect" argument, or "localhost"

    int realtime;                    // ms since client start
    int frametime;
    int realFrametime;
    int framecount;

    int mediaRegistered;             // renderer registration begun, client shaders registered
    int soundStarted;
    int soundRegistered;
    int uiStarted;
    int cgameStarted;

    netAddress_t motdAddress;
    char motdChallenge[MAX_STRING_CHARS];
    char motdInfo[MAX_STRING_CHARS]; // the last accepted "motd" reply

    int rendererLoaded;              // `re` holds the renderer's exports
    rendererExports_t re;
    rendererConfig_t rendererConfig;
    int charSetShader, whiteShader, consoleShader, consoleShader2;
} clientPersistent_t;

// One connection; cleared on every disconnect.
typedef struct {
    int clientNum;
    int lastPacketSentTime;          // real time of the last client message
    int lastPacketTime;              // real time the last packet arrived
    netAddress_t serverAddress;
    int connectTime;                 // real time of the last connection request
    int connectPacketCount;
    char serverMessage[256];         // the last "print" text
    int challenge;
    int playerVisibility;            // third token of "challengeResponse"
    int checksumFeed;

    // reliable client commands
    int reliableSequence;
    int reliableAcknowledge;
    char reliableCommands[CL_RELIABLE_COMMANDS][MAX_STRING_CHARS];

    // server messages and reliable server commands
    int serverMessageSequence;
    int serverCommandSequence;
    int lastExecutedServerCommand;
    char serverCommands[CL_RELIABLE_COMMANDS][MAX_STRING_CHARS];

    netChannel_t channel;
    clientOutPacket_t outPackets[CL_PACKET_BACKUP];

    // demos
    int demoRecording;
    int demoWaiting;                 // no message is written until a full snapshot
    int demoPlaying;
    int firstDemoFrameSkipped;
    fsHandle_t demoFile;
    char demoName[MAX_YsPATH];
    int timeDemoFrames;
    int timeDemoStart;
    int timeDemoBaseTime;
    int waveRecording;
    fsHandle_t waveFile;
    int wavePosition;                // -1 before the first capture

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
    snapshotRecord_t snapshots[CL_PACKET_BACKUP];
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
    float viewOrigin[3];             // stored by the client-game module

    usercmd_t cmds[CL_CMD_BACKUP];
    int cmdNumber;
    float viewangles[3];
} clientMapState_t;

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

// ---------------------------------------------------------------- cl_main.cpp
// Whether the client runs (`cl_running`); its entries do nothing otherwise.
int CL_Running(void);
void CL_ClearMapState(void);
void CL_RegisterSettings(void);
void CL_CacheStartGather_f(void);
void CL_CacheUsedFile_f(void);
void CL_CacheSetIndex_f(void);
void CL_CacheMapChange_f(void);
void CL_CacheEndGather_f(void);
// The record behind CL_RunFrame's step 6: whether sound updates this frame.
int CL_SoundUpdateAllowed(void);

// ---------------------------------------------------------------- cl_net.cpp
void CL_ConnectServer_f(void);
void CL_ReconnectServer_f(void);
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
void CL_UpdateConfigString(void);
void CL_ShowNetPosition(msg_t *msg, const char *label);
// A config string of the current map ("" when empty).
const char *CL_ConfigString(int index);
// The pure-check command that follows a complete game state.
void CL_SendPureChecksums(void);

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
void CL_RunDemoLoopCommand(void);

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
void CL_BeginDownload(const char *localName, const char *remoteName);
void CL_StartNextDownload(void);
void CL_FinishDownloads(void);
void CL_BeginMapDownloads(void);

// ---------------------------------------------------------------- cl_send.cpp
void CL_SendInput(void);
void CL_QueueUserCmds(void);
int CL_PacketDue(void);
void CL_SendClientPacket(void);

// ---------------------------------------------------------------- other client parts
// Stand-ins in client_stubs.cpp until their own parts exist; each is safe
// with nothing started.
extern vm_t *uivm;   // user-interface module, null while not loaded
extern vm_t *cgvm;   // client-game module, null while not loaded
void Con_Initialize(void);
void Con_CloseConsole(void);
void Con_ScrollTowardTarget(void);
void SCR_Initialize(void);
void SCR_UpdateScreen(void);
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
void CL_ServerInfoPacket(netAddress_t from, msg_t *msg);
void CL_ServerStatusResponse(netAddress_t from, msg_t *msg);
void CL_ServersResponsePacket(netAddress_t from, msg_t *msg);
void CL_ScanLocalServers_f(void);
void CL_QueryMaster_f(void);
void CL_PingServer_f(void);
void CL_PrintServerStatus_f(void);
void CL_PrintLocalAddresses_f(void);

// Input, keys, console, screen and translations.
#include "client/keys.h"
