// The interface module's own calls as the host's list macro: it expands
// into the host's rows (client/cl_ui.cpp) and into the numbers the
// compiler checks against the module's header, beside the shared-call
// maps (client/cl_cgame.cpp).
#pragma once

// The interface's calls, sorted by number, but for those both client
// modules have (ui_sharedOps, client/cl_cgame.cpp). The calls that do
// nothing have rows too.
#define UI_CALLS(ROW, RAW_ROW, NO_ROW)                                                                       \
    ROW(UIT_CVAR_FLOAT_VALUE, "T", Cvar_FloatValue)                                                     \
    ROW(UIT_CVAR_ASSIGN_NUMBER, "Tf", Cvar_AssignNumber)                                                \
    ROW(UIT_CVAR_REVERT, "T", Cvar_Revert)                                                              \
    ROW(UIT_CVAR_CREATE, "TTi", Cvar_Get)                                                               \
    RAW_ROW(UIT_CVAR_COPY_INFO, CL_UICopyInfo)                                                               \
    ROW(UIT_CBUF_EXECUTE_TEXT, "iT", Cbuf_ExecuteText)                                                  \
    RAW_ROW(UIT_FS_WRITE, CL_UIWrite)                                                                        \
    RAW_ROW(UIT_FS_PACK_FILE_LIST, CL_UIPackFileList)                                                        \
    ROW(UIT_FS_REMOVE_SAVE_FILE, "s", FS_RemoveSaveFile)                                                \
    ROW(UIT_KEY_OVERSTRIKE_STATE, "", Key_OverstrikeState)                                              \
    ROW(UIT_KEY_SET_OVERSTRIKE_STATE, "i", Key_SetOverstrikeState)                                      \
    ROW(UIT_KEY_RELEASE_ALL, "", Key_ReleaseAll)                                                        \
    ROW(UIT_READ_CLIPBOARD, "Ni", CL_ReadClipboard)                                                     \
    ROW(UIT_GET_CONNECTION_INFO, "C", CL_GetUIConnectionInfo)                                           \
    ROW(UIT_GET_CONFIG_STRING, "iNi", CL_GetConfigString)                                               \
    ROW(UIT_ACTIVE_PING_COUNT, "", CL_ActivePingCount)                                                  \
    ROW(UIT_FREE_PING_SLOT, "i", CL_FreePingSlot)                                                       \
    ROW(UIT_PING_SLOT_INFO, "iNiW", CL_PingSlotInfo)                                                    \
    ROW(UIT_PING_SLOT_INFO_STRING, "iNi", CL_PingSlotInfoString)                                        \
    NO_ROW(UIT_NOTHING_60)                                                                                   \
    NO_ROW(UIT_NOTHING_61)                                                                                   \
    ROW(UIT_SERVER_LIST_COUNT, "i", CL_ServerListCount)                                                 \
    ROW(UIT_LIST_SERVER_ADDRESS, "iiNi", CL_ListServerAddress)                                          \
    ROW(UIT_LIST_SERVER_INFO, "iiNi", CL_ListServerInfo)                                                \
    ROW(UIT_MARK_LIST_SERVER, "iii", CL_MarkListServer)                                                 \
    ROW(UIT_REFRESH_LIST_PINGS, "i", CL_RefreshListPings)                                               \
    ROW(UIT_RESET_LIST_PINGS, "i", CL_ResetListPings)                                                   \
    ROW(UIT_LOAD_SERVER_CACHE, "", CL_LoadServerCache)                                                  \
    ROW(UIT_SAVE_SERVER_CACHE, "", CL_SaveServerCache)                                                  \
    ROW(UIT_ADD_LIST_SERVER, "iTT", CL_AddListServer)                                                   \
    ROW(UIT_REMOVE_LIST_SERVER, "iT", CL_RemoveListServer)                                              \
    RAW_ROW(UIT_CIN_PLAY_CINEMATIC, CL_UIPlayCinematic)                                                      \
    NO_ROW(UIT_NOTHING_88)                                                                                   \
    RAW_ROW(UIT_QUERY_SERVER_STATUS, CL_UIQueryServerStatus)                                                 \
    ROW(UIT_LIST_SERVER_PING, "ii", CL_ListServerPing)                                                  \
    ROW(UIT_LIST_SERVER_VISIBLE, "ii", CL_ListServerVisible)                                            \
    ROW(UIT_COMPARE_LIST_SERVERS, "iiiii", CL_CompareListServers)                                       \
    ROW(UIT_LIMBO_CHAT_LINE, "iL", CL_LimboChatLine)                                                    \
    /* a new row goes above, in number order */
