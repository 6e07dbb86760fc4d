// The interface module's calls as the host's list macros: its own rows,
// which expand into the host's rows and the numbers the compiler checks
// against the module's header (client/cl_ui.cpp), and its numbers of the
// calls both client modules have, which expand into its map and into the
// shared rows' answers (client/cl_module_host.cpp).
#pragma once

// The interface's calls, sorted by number, but for those both client
// modules have (UI_SHARED_CALLS). The calls that do
// nothing have rows too.
#define UI_CALLS(ROW, RAW_ROW, NO_ROW)                                                                       \
    ROW(UIT_CVAR_FLOAT_VALUE, "T", Cvar_FloatValue)                                                          \
    ROW(UIT_CVAR_ASSIGN_NUMBER, "Tf", Cvar_AssignNumberFromOutside)                                          \
    ROW(UIT_CVAR_REVERT, "T", Cvar_Revert)                                                                   \
    ROW(UIT_CVAR_CREATE, "TTi", Cvar_RegisterFromOutside)                                                    \
    RAW_ROW(UIT_CVAR_COPY_INFO, CL_UICopyInfo)                                                               \
    ROW(UIT_CBUF_EXECUTE_TEXT, "iT", Cbuf_ExecuteText)                                                       \
    RAW_ROW(UIT_FS_WRITE, CL_UIWrite)                                                                        \
    RAW_ROW(UIT_FS_PACK_FILE_LIST, CL_UIPackFileList)                                                        \
    ROW(UIT_FS_REMOVE_SAVE_FILE, "s", FS_RemoveSaveFile)                                                     \
    ROW(UIT_KEY_OVERSTRIKE_STATE, "", Key_OverstrikeState)                                                   \
    ROW(UIT_KEY_SET_OVERSTRIKE_STATE, "i", Key_SetOverstrikeState)                                           \
    ROW(UIT_KEY_RELEASE_ALL, "", Key_ReleaseAll)                                                             \
    ROW(UIT_READ_CLIPBOARD, "Ni", CL_ReadClipboard)                                                          \
    ROW(UIT_GET_CONNECTION_INFO, "C", CL_GetUIConnectionInfo)                                                \
    ROW(UIT_GET_CONFIG_STRING, "iNi", CL_GetConfigString)                                                    \
    ROW(UIT_ACTIVE_PING_COUNT, "", CL_ActivePingCount)                                                       \
    ROW(UIT_FREE_PING_SLOT, "i", CL_FreePingSlot)                                                            \
    ROW(UIT_PING_SLOT_INFO, "iNiW", CL_PingSlotInfo)                                                         \
    ROW(UIT_PING_SLOT_INFO_STRING, "iNi", CL_PingSlotInfoString)                                             \
    NO_ROW(UIT_NOTHING_60)                                                                                   \
    NO_ROW(UIT_NOTHING_61)                                                                                   \
    ROW(UIT_SERVER_LIST_COUNT, "i", CL_ServerListCount)                                                      \
    ROW(UIT_LIST_SERVER_ADDRESS, "iiNi", CL_ListServerAddress)                                               \
    ROW(UIT_LIST_SERVER_INFO, "iiNi", CL_ListServerInfo)                                                     \
    ROW(UIT_MARK_LIST_SERVER, "iii", CL_MarkListServer)                                                      \
    ROW(UIT_REFRESH_LIST_PINGS, "i", CL_RefreshListPings)                                                    \
    ROW(UIT_RESET_LIST_PINGS, "i", CL_ResetListPings)                                                        \
    ROW(UIT_LOAD_SERVER_CACHE, "", CL_LoadServerCache)                                                       \
    ROW(UIT_SAVE_SERVER_CACHE, "", CL_SaveServerCache)                                                       \
    ROW(UIT_ADD_LIST_SERVER, "iTT", CL_AddListServer)                                                        \
    ROW(UIT_REMOVE_LIST_SERVER, "iT", CL_RemoveListServer)                                                   \
    RAW_ROW(UIT_CIN_PLAY_CINEMATIC, CL_UIPlayCinematic)                                                      \
    NO_ROW(UIT_NOTHING_88)                                                                                   \
    RAW_ROW(UIT_QUERY_SERVER_STATUS, CL_UIQueryServerStatus)                                                 \
    ROW(UIT_LIST_SERVER_PING, "ii", CL_ListServerPing)                                                       \
    ROW(UIT_LIST_SERVER_VISIBLE, "ii", CL_ListServerVisible)                                                 \
    ROW(UIT_COMPARE_LIST_SERVERS, "iiiii", CL_CompareListServers)                                            \
    ROW(UIT_LIMBO_CHAT_LINE, "iL", CL_LimboChatLine)                                                         \
    /* a new row goes above, in number order */

// The interface's numbers of the calls both client modules have, each with
// the operation of its shared row (client/cl_module_host.h), sorted by
// number.
#define UI_SHARED_CALLS(X)                                                                                   \
    X(UIT_ERROR, MOP_ERROR)                                                                                  \
    X(UIT_PRINT, MOP_PRINT)                                                                                  \
    X(UIT_MILLISECONDS, MOP_MILLISECONDS)                                                                    \
    X(UIT_CVAR_ASSIGN, MOP_CVAR_ASSIGN)                                                                      \
    X(UIT_CVAR_COPY_STRING_VALUE, MOP_CVAR_COPY_STRING)                                                      \
    X(UIT_CMD_ARG_COUNT, MOP_ARG_COUNT)                                                                      \
    X(UIT_CMD_ARG_COPY, MOP_ARG_COPY)                                                                        \
    X(UIT_FS_FOPEN_FILE, MOP_FS_OPEN)                                                                        \
    X(UIT_FS_READ, MOP_FS_READ)                                                                              \
    X(UIT_FS_CLOSE_HANDLE, MOP_FS_CLOSE)                                                                     \
    X(UIT_R_REGISTER_MODEL, MOP_RE(RE_RegisterModel))                                                        \
    X(UIT_R_REGISTER_SKIN, MOP_RE(RE_RegisterSkin))                                                          \
    X(UIT_R_REGISTER_SHADER_NOMIP, MOP_RE(RE_RegisterShaderNoMip))                                           \
    X(UIT_R_CLEAR_SCENE, MOP_RE(RE_ClearScene))                                                              \
    X(UIT_R_ADD_REF_ENTITY_TO_SCENE, MOP_RE(RE_AddRefEntityToScene))                                         \
    X(UIT_R_ADD_POLY_TO_SCENE, MOP_RE(RE_AddPolyToScene))                                                    \
    X(UIT_R_ADD_POLYS_TO_SCENE, MOP_RE(RE_AddPolysToScene))                                                  \
    X(UIT_R_ADD_LIGHT_TO_SCENE, MOP_RE(RE_AddLightToScene))                                                  \
    X(UIT_R_ADD_FLARE_TO_SCENE, MOP_RE(RE_AddFlareToScene))                                                  \
    X(UIT_R_RENDER_SCENE, MOP_RE(RE_RenderScene))                                                            \
    X(UIT_R_SET_COLOR, MOP_RE(RE_SetColor))                                                                  \
    X(UIT_R_STRETCH_PIC, MOP_RE(RE_StretchPic))                                                              \
    X(UIT_UPDATE_SCREEN, MOP_UPDATE_SCREEN)                                                                  \
    X(UIT_R_INTERPOLATE_TAG, MOP_RE(RE_InterpolateTag))                                                      \
    X(UIT_S_REGISTER_SFX, MOP_S_REGISTER_SFX)                                                                \
    X(UIT_S_START_LOCAL_SOUND, MOP_S_START_LOCAL_SOUND)                                                      \
    X(UIT_KEY_CODE_NAME, MOP_KEY_CODE_NAME)                                                                  \
    X(UIT_KEY_BINDING_TEXT, MOP_KEY_BINDING_TEXT)                                                            \
    X(UIT_KEY_BIND_COMMAND, MOP_KEY_BIND_COMMAND)                                                            \
    X(UIT_KEY_IS_DOWN, MOP_KEY_IS_DOWN)                                                                      \
    X(UIT_GET_INPUT_FOCUS, MOP_GET_INPUT_FOCUS)                                                              \
    X(UIT_SET_INPUT_FOCUS, MOP_SET_INPUT_FOCUS)                                                              \
    X(UIT_COPY_RENDERER_CONFIG, MOP_COPY_RENDERER_CONFIG)                                                    \
    X(UIT_CVAR_REGISTER_MIRROR, MOP_CVAR_REGISTER_MIRROR)                                                    \
    X(UIT_CVAR_UPDATE, MOP_CVAR_UPDATE)                                                                      \
    X(UIT_HUNK_FREE_SPACE, MOP_HUNK_FREE_SPACE)                                                              \
    X(UIT_R_REGISTER_FONT, MOP_RE(RE_RegisterFont))                                                          \
    X(UIT_R_GET_MODEL_BOX, MOP_RE(RE_GetModelBox))                                                           \
    X(UIT_PRECOMP_DEFINE_GLOBAL, MOP_PRECOMP_DEFINE)                                                         \
    X(UIT_PRECOMP_OPEN_SOURCE, MOP_PRECOMP_OPEN)                                                             \
    X(UIT_PRECOMP_CLOSE_SOURCE, MOP_PRECOMP_CLOSE)                                                           \
    X(UIT_PRECOMP_NEXT_TOKEN, MOP_PRECOMP_NEXT_TOKEN)                                                        \
    X(UIT_PRECOMP_SOURCE_POSITION, MOP_PRECOMP_POSITION)                                                     \
    X(UIT_S_END_BACKGROUND_TRACK, MOP_S_END_BACKGROUND_TRACK)                                                \
    X(UIT_S_START_BACKGROUND_TRACK, MOP_S_START_BACKGROUND_TRACK)                                            \
    X(UIT_WALL_CLOCK, MOP_WALL_CLOCK)                                                                        \
    X(UIT_CIN_STOP_CINEMATIC, MOP_CIN_STOP)                                                                  \
    X(UIT_CIN_ADVANCE_CINEMATIC, MOP_CIN_ADVANCE)                                                            \
    X(UIT_CIN_DRAW_FRAME, MOP_CIN_DRAW)                                                                      \
    X(UIT_CIN_SET_DRAW_AREA, MOP_CIN_SET_AREA)                                                               \
    X(UIT_R_REMAP_SHADER, MOP_RE(R_RemapShader))                                                             \
    X(UIT_TRANSLATE_TEXT, MOP_TRANSLATE_TEXT)                                                                \
    X(UIT_MEMSET, MOP_MEMSET)                                                                                \
    X(UIT_MEMCPY, MOP_MEMCPY)                                                                                \
    X(UIT_STRNCPY, MOP_STRNCPY)                                                                              \
    X(UIT_SIN, MOP_SIN)                                                                                      \
    X(UIT_COS, MOP_COS)                                                                                      \
    X(UIT_ATAN2, MOP_ATAN2)                                                                                  \
    X(UIT_SQRT, MOP_SQRT)                                                                                    \
    X(UIT_FLOOR, MOP_FLOOR)                                                                                  \
    X(UIT_CEIL, MOP_CEIL)
