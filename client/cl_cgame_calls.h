// The client game's numbers of the calls both client modules have, as the
// host's list macro: each number with the operation of its shared row
// (client/cl_module_host.h). It expands into the host's map
// (client/cl_cgame.cpp) and into the shared rows' answers
// (client/cl_module_host.cpp).
#pragma once

// Sorted by number.
#define CG_SHARED_CALLS(X)                                                                                   \
    X(CGT_PRINT, MOP_PRINT)                                                                                  \
    X(CGT_ERROR, MOP_ERROR)                                                                                  \
    X(CGT_MILLISECONDS, MOP_MILLISECONDS)                                                                    \
    X(CGT_CVAR_REGISTER_MIRROR, MOP_CVAR_REGISTER_MIRROR)                                                    \
    X(CGT_CVAR_UPDATE, MOP_CVAR_UPDATE)                                                                      \
    X(CGT_CVAR_ASSIGN, MOP_CVAR_ASSIGN)                                                                      \
    X(CGT_CVAR_COPY_STRING_VALUE, MOP_CVAR_COPY_STRING)                                                      \
    X(CGT_CMD_ARG_COUNT, MOP_ARG_COUNT)                                                                      \
    X(CGT_CMD_ARG_COPY, MOP_ARG_COPY)                                                                        \
    X(CGT_FS_FOPEN_FILE, MOP_FS_OPEN)                                                                        \
    X(CGT_FS_READ, MOP_FS_READ)                                                                              \
    X(CGT_FS_WRITE, MOP_FS_WRITE)                                                                            \
    X(CGT_FS_CLOSE_HANDLE, MOP_FS_CLOSE)                                                                     \
    X(CGT_UPDATE_SCREEN, MOP_UPDATE_SCREEN)                                                                  \
    X(CGT_R_MARK_FRAGMENTS, MOP_RE(RE_MarkFragments))                                                        \
    X(CGT_S_START_LOCAL_SOUND, MOP_S_START_LOCAL_SOUND)                                                      \
    X(CGT_S_REGISTER_SFX, MOP_S_REGISTER_SFX)                                                                \
    X(CGT_S_START_BACKGROUND_TRACK, MOP_S_START_BACKGROUND_TRACK)                                            \
    X(CGT_R_LOAD_WORLD_MAP, MOP_RE(RE_LoadWorldMap))                                                         \
    X(CGT_R_REGISTER_MODEL, MOP_RE(RE_RegisterModel))                                                        \
    X(CGT_R_REGISTER_SKIN, MOP_RE(RE_RegisterSkin))                                                          \
    X(CGT_R_REGISTER_SHADER, MOP_RE(RE_RegisterShader))                                                      \
    X(CGT_R_SKIN_MODEL_NAME, MOP_RE(RE_SkinModelName))                                                       \
    X(CGT_R_MODEL_SURFACE_SHADER, MOP_RE(RE_ModelSurfaceShader))                                             \
    X(CGT_R_REGISTER_FONT, MOP_RE(RE_RegisterFont))                                                          \
    X(CGT_R_CLEAR_SCENE, MOP_RE(RE_ClearScene))                                                              \
    X(CGT_R_ADD_REF_ENTITY_TO_SCENE, MOP_RE(RE_AddRefEntityToScene))                                         \
    X(CGT_R_GET_ENTITY_TOKEN, MOP_RE(RE_GetEntityToken))                                                     \
    X(CGT_R_ADD_POLY_TO_SCENE, MOP_RE(RE_AddPolyToScene))                                                    \
    X(CGT_R_ADD_POLYS_TO_SCENE, MOP_RE(RE_AddPolysToScene))                                                  \
    X(CGT_R_ADD_LIGHT_TO_SCENE, MOP_RE(RE_AddLightToScene))                                                  \
    X(CGT_R_ADD_FLARE_TO_SCENE, MOP_RE(RE_AddFlareToScene))                                                  \
    X(CGT_R_SET_FOG, MOP_RE(RE_SetFog))                                                                      \
    X(CGT_R_RENDER_SCENE, MOP_RE(RE_RenderScene))                                                            \
    X(CGT_R_SET_COLOR, MOP_RE(RE_SetColor))                                                                  \
    X(CGT_R_STRETCH_PIC, MOP_RE(RE_StretchPic))                                                              \
    X(CGT_R_STRETCH_PIC_FADE, MOP_RE(RE_StretchPicFade))                                                     \
    X(CGT_R_GET_MODEL_BOX, MOP_RE(RE_GetModelBox))                                                           \
    X(CGT_R_INTERPOLATE_TAG, MOP_RE(RE_InterpolateTag))                                                      \
    X(CGT_COPY_RENDERER_CONFIG, MOP_COPY_RENDERER_CONFIG)                                                    \
    X(CGT_R_REGISTER_SHADER_NOMIP, MOP_RE(RE_RegisterShaderNoMip))                                           \
    X(CGT_HUNK_FREE_SPACE, MOP_HUNK_FREE_SPACE)                                                              \
    X(CGT_KEY_IS_DOWN, MOP_KEY_IS_DOWN)                                                                      \
    X(CGT_GET_INPUT_FOCUS, MOP_GET_INPUT_FOCUS)                                                              \
    X(CGT_SET_INPUT_FOCUS, MOP_SET_INPUT_FOCUS)                                                              \
    X(CGT_PRECOMP_DEFINE_GLOBAL, MOP_PRECOMP_DEFINE)                                                         \
    X(CGT_PRECOMP_OPEN_SOURCE, MOP_PRECOMP_OPEN)                                                             \
    X(CGT_PRECOMP_CLOSE_SOURCE, MOP_PRECOMP_CLOSE)                                                           \
    X(CGT_PRECOMP_NEXT_TOKEN, MOP_PRECOMP_NEXT_TOKEN)                                                        \
    X(CGT_PRECOMP_SOURCE_POSITION, MOP_PRECOMP_POSITION)                                                     \
    X(CGT_S_END_BACKGROUND_TRACK, MOP_S_END_BACKGROUND_TRACK)                                                \
    X(CGT_WALL_CLOCK, MOP_WALL_CLOCK)                                                                        \
    X(CGT_CIN_PLAY_CINEMATIC, MOP_CIN_PLAY)                                                                  \
    X(CGT_CIN_STOP_CINEMATIC, MOP_CIN_STOP)                                                                  \
    X(CGT_CIN_ADVANCE_CINEMATIC, MOP_CIN_ADVANCE)                                                            \
    X(CGT_CIN_DRAW_FRAME, MOP_CIN_DRAW)                                                                      \
    X(CGT_CIN_SET_DRAW_AREA, MOP_CIN_SET_AREA)                                                               \
    X(CGT_R_REMAP_SHADER, MOP_RE(R_RemapShader))                                                             \
    X(CGT_MEMSET, MOP_MEMSET)                                                                                \
    X(CGT_MEMCPY, MOP_MEMCPY)                                                                                \
    X(CGT_STRNCPY, MOP_STRNCPY)                                                                              \
    X(CGT_SIN, MOP_SIN)                                                                                      \
    X(CGT_COS, MOP_COS)                                                                                      \
    X(CGT_ATAN2, MOP_ATAN2)                                                                                  \
    X(CGT_SQRT, MOP_SQRT)                                                                                    \
    X(CGT_FLOOR, MOP_FLOOR)                                                                                  \
    X(CGT_CEIL, MOP_CEIL)                                                                                    \
    X(CGT_R_ROTATED_PIC, MOP_RE(RE_RotatedPic))                                                              \
    X(CGT_KEY_BINDING_TEXT, MOP_KEY_BINDING_TEXT)                                                            \
    X(CGT_KEY_BIND_COMMAND, MOP_KEY_BIND_COMMAND)                                                            \
    X(CGT_KEY_CODE_NAME, MOP_KEY_CODE_NAME)                                                                  \
    X(CGT_TRANSLATE_TEXT, MOP_TRANSLATE_TEXT)
