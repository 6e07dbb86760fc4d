// The interface module's own calls as the host's list macro: it expands
// into the host's rows (client/cl_ui.cpp) and into the numbers the
// compiler checks against the module's header, beside the shared-call
// maps (client/cl_cgame.cpp).
#pragma once

// The interface's calls, sorted by number, but for those both client
// modules have (ui_sharedOps, client/cl_cgame.cpp). The calls that do
// nothing have rows too.
#define UI_CALLS(ROW, RAW_ROW, NO_ROW)                                                                       \
    ROW(UIT_CVAR_FLOAT_VALUE, 'f', "T", Cvar_FloatValue)                                                     \
    ROW(UIT_CVAR_ASSIGN_NUMBER, 'v', "Tf", Cvar_AssignNumber)                                                \
    ROW(UIT_CVAR_REVERT, 'v', "T", Cvar_Revert)                                                              \
    ROW(UIT_CVAR_CREATE, 'v', "TTi", Cvar_Get)                                                               \
    RAW_ROW(UIT_CVAR_COPY_INFO, CL_UICopyInfo)                                                               \
    ROW(UIT_CBUF_EXECUTE_TEXT, 'v', "iT", Cbuf_ExecuteText)                                                  \
    RAW_ROW(UIT_FS_WRITE, CL_UIWrite)                                                                        \
    RAW_ROW(UIT_FS_PACK_FILE_LIST, CL_UIPackFileList)                                                        \
    ROW(UIT_FS_REMOVE_SAVE_FILE, 'i', "s", FS_RemoveSaveFile)                                                \
    ROW(UIT_KEY_OVERSTRIKE_STATE, 'i', "", Key_OverstrikeState)                                              \
    ROW(UIT_KEY_SET_OVERSTRIKE_STATE, 'v', "i", Key_SetOverstrikeState)                                      \
    ROW(UIT_KEY_RELEASE_ALL, 'v', "", Key_ReleaseAll)                                                        \
    ROW(UIT_READ_CLIPBOARD, 'v', "Ni", CL_ReadClipboard)                                                     \
    ROW(UIT_GET_CONNECTION_INFO, 'v', "C", CL_GetUIConnectionInfo)                                           \
    ROW(UIT_GET_CONFIG_STRING, 'i', "iNi", CL_GetConfigString)                                               \
    ROW(UIT_ACTIVE_PING_COUNT, 'i', "", CL_ActivePingCount)                                                  \
    ROW(UIT_FREE_PING_SLOT, 'v', "i", CL_FreePingSlot)                                                       \
    ROW(UIT_PING_SLOT_INFO, 'v', "iNiW", CL_PingSlotInfo)                                                    \
    ROW(UIT_PING_SLOT_INFO_STRING, 'v', "iNi", CL_PingSlotInfoString)                                        \
    NO_ROW(UIT_NOTHING_60)                                                                                   \
    NO_ROW(UIT_NOTHING_61)                                                                                   \
    ROW(UIT_SERVER_LIST_COUNT, 'i', "i", CL_ServerListCount)                                                 \
    ROW(UIT_LIST_SERVER_ADDRESS, 'v', "iiNi", CL_ListServerAddress)                                          \
    ROW(UIT_LIST_SERVER_INFO, 'v', "iiNi", CL_ListServerInfo)                                                \
    ROW(UIT_MARK_LIST_SERVER, 'v', "iii", CL_MarkListServer)                                                 \
    ROW(UIT_REFRESH_LIST_PINGS, 'i', "i", CL_RefreshListPings)                                               \
    ROW(UIT_RESET_LIST_PINGS, 'v', "i", CL_ResetListPings)                                                   \
    ROW(UIT_LOAD_SERVER_CACHE, 'v', "", CL_LoadServerCache)                                                  \
    ROW(UIT_SAVE_SERVER_CACHE, 'v', "", CL_SaveServerCache)                                                  \
    ROW(UIT_ADD_LIST_SERVER, 'i', "iTT", CL_AddListServer)                                                   \
    ROW(UIT_REMOVE_LIST_SERVER, 'v', "iT", CL_RemoveListServer)                                              \
    RAW_ROW(UIT_CIN_PLAY_CINEMATIC, CL_UIPlayCinematic)                                                      \
    NO_ROW(UIT_NOTHING_88)                                                                                   \
    RAW_ROW(UIT_QUERY_SERVER_STATUS, CL_UIQueryServerStatus)                                                 \
    ROW(UIT_LIST_SERVER_PING, 'i', "ii", CL_ListServerPing)                                                  \
    ROW(UIT_LIST_SERVER_VISIBLE, 'i', "ii", CL_ListServerVisible)                                            \
    ROW(UIT_COMPARE_LIST_SERVERS, 'i', "iiiii", CL_CompareListServers)                                       \
    ROW(UIT_LIMBO_CHAT_LINE, 'v', "iL", CL_LimboChatLine)                                                    \
    /* a new row goes above, in number order */
