// The server game module's calls as the host's list macros: one list of
// its rows (server/sv_game.cpp), one of the numbers its dispatcher takes
// first as switch cases. Each expands into the host's tables and, in
// server/sv_botfwd.cpp, into the numbers the compiler checks against the
// module's header.
#pragma once

// The game module's calls, sorted by number, but for the bot library's
// (sv_botfwd.cpp) and the frequent ones the dispatcher takes first. Unlike
// the client modules', the memory calls answer 0 and the padded copy
// copies nothing when either address is absent.
#define SV_GAME_CALLS(ROW, RAW_ROW)                                                                          \
    RAW_ROW(GT_PRINT, Mod_PrintCall)                                                                         \
    RAW_ROW(GT_ERROR, Mod_ErrorCall)                                                                         \
    RAW_ROW(GT_MILLISECONDS, Mod_MillisecondsCall)                                                           \
    RAW_ROW(GT_CVAR_REGISTER_MIRROR, Mod_CvarRegisterMirrorCall)                                             \
    RAW_ROW(GT_CVAR_UPDATE, Mod_CvarUpdateCall)                                                              \
    RAW_ROW(GT_CVAR_ASSIGN, Mod_CvarAssignCall)                                                              \
    ROW(GT_CVAR_INTEGER_VALUE, "s", Cvar_IntValue)                                                           \
    RAW_ROW(GT_CVAR_STRING_VALUE, Mod_CvarCopyStringCall)                                                    \
    RAW_ROW(GT_CMD_ARG_COUNT, Mod_ArgCountCall)                                                              \
    RAW_ROW(GT_CMD_ARG_COPY, Mod_ArgCopyCall)                                                                \
    RAW_ROW(GT_FS_FOPEN_FILE, Mod_FileOpenCall)                                                              \
    RAW_ROW(GT_FS_READ, Mod_FileReadCall)                                                                    \
    RAW_ROW(GT_FS_WRITE, Mod_FileWriteCall)                                                                  \
    ROW(GT_FS_RENAME, "ss", FS_Rename)                                                                       \
    RAW_ROW(GT_FS_CLOSE_HANDLE, Mod_FileCloseCall)                                                           \
    ROW(GT_CBUF_EXECUTE_TEXT, "is", Cbuf_ExecuteText)                                                        \
    RAW_ROW(GT_SET_GAME_DATA_POINTERS, SV_GameSetDataPointers)                                               \
    ROW(GT_KICK_CLIENT, "is", SV_GameKickClient)                                                             \
    ROW(GT_QUEUE_SERVER_COMMAND, "is", SV_GameQueueServerCommand)                                            \
    ROW(GT_SET_CONFIGSTRING, "is", SV_SetConfigstring)                                                       \
    RAW_ROW(GT_GET_CONFIGSTRING, SV_GameGetConfigstring)                                                     \
    RAW_ROW(GT_GET_USERINFO, SV_GameGetUserinfo)                                                             \
    ROW(GT_SET_USERINFO, "is", SV_SetUserinfo)                                                               \
    ROW(GT_GET_SERVERINFO, "Bi", SV_GetServerinfo)                                                           \
    ROW(GT_SET_BRUSH_MODEL, "Es", SV_SetBrushModel)                                                          \
    ROW(GT_POINTS_VISIBLE, "XX", SV_PointsVisible)                                                           \
    ROW(GT_POINTS_VISIBLE_IGNORING_PORTALS, "XX", SV_PointsVisibleIgnoringPortals)                           \
    ROW(GT_SET_ENTITY_AREA_PORTAL, "Ei", SV_SetEntityAreaPortal)                                             \
    ROW(GT_AREAS_JOINED, "ii", CM_AreasJoined)                                                               \
    ROW(GT_BOT_TAKE_CLIENT_SLOT, "", SV_BotTakeClientSlot)                                                   \
    ROW(GT_BOT_FREE_CLIENT, "i", SV_BotFreeClient)                                                           \
    ROW(GT_GET_ENTITY_TOKEN, "Bi", SV_NextEntityToken)                                                       \
    RAW_ROW(GT_FS_PACK_FILE_LIST, SV_GamePackFileList)                                                       \
    RAW_ROW(GT_DEBUG_POLYGON_CREATE, SV_GameDebugPolygonCreate)                                              \
    ROW(GT_DEBUG_POLYGON_DELETE, "i", SV_Bot_DebugPolygonDelete)                                             \
    ROW(GT_WALL_CLOCK, "C", Com_WallClock)                                                                   \
    ROW(GT_ROUND_VECTOR, "v", SV_RoundVector)                                                                \
    ROW(GT_QUERY_CLIENT_GAME, "iii", SV_QueryClientGame)                                                     \
    RAW_ROW(GT_MEMSET, Mod_MemsetCall)                                                                       \
    RAW_ROW(GT_MEMCPY, Mod_MemcpyCall)                                                                       \
    RAW_ROW(GT_STRNCPY, Mod_StrncpyIfBothCall)                                                               \
    RAW_ROW(GT_MATRIX_MULTIPLY, SV_GameMatrixMultiply)                                                       \
    ROW(GT_ANGLES_TO_VECTORS, "Xvvv", AnglesToVectors)                                                       \
    ROW(GT_MAKE_PERPENDICULAR_VECTOR, "XX", MakePerpendicularVector)                                         \
    ROW(GT_BOT_SNAPSHOT_ENTITY_NUM, "ii", SV_BotSnapshotEntityNum)                                           \
    ROW(GT_BOT_NEXT_SERVER_COMMAND, "iBi", SV_BotNextServerCommand)                                          \
    RAW_ROW(GT_BOT_APPLY_USERCMD, SV_GameApplyUsercmd)                                                       \
    /* a new row goes above, in number order */

// The frequent calls of every game frame, the dispatcher's switch cases
// in front of the lookup: the world's queries, each client's command and
// the math of its movement.
#define SV_GAME_FAST_CALLS(X)                                                                                \
    X(GT_GET_USERCMD)                                                                                        \
    X(GT_SIN)                                                                                                \
    X(GT_COS)                                                                                                \
    X(GT_ATAN2)                                                                                              \
    X(GT_SQRT)                                                                                               \
    X(GT_FLOOR)                                                                                              \
    X(GT_CEIL)                                                                                               \
    X(GT_TRACE_BOX)                                                                                          \
    X(GT_TRACE_CAPSULE)                                                                                      \
    X(GT_CONTENTS_AT_POINT)                                                                                  \
    X(GT_LINK_ENTITY)                                                                                        \
    X(GT_UNLINK_ENTITY)                                                                                      \
    X(GT_AREA_ENTITIES_IN_BOX)                                                                               \
    X(GT_BOX_TOUCHES_ENTITY)                                                                                 \
    X(GT_CAPSULE_TOUCHES_ENTITY)
