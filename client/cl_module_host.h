// The machinery beneath both client modules' hosts (client/cl_cgame.cpp,
// client/cl_ui.cpp): the calls both modules have, one row each by
// operation, each module's index of its numbers' rows, the argument forms
// the shared rows use and the runner of a shared call. It calls neither
// host: each maps its own numbers to the operations and checks its own
// list, and the rows take their answers from the lines of those numbers.
#pragma once
#include "client/client.h"

// Calls both client modules have under numbers of their own, by operation;
// a renderer export's is MOP_RENDERER + its slot.
enum {
    MOP_PRINT,
    MOP_ERROR,
    MOP_MILLISECONDS,
    MOP_CVAR_REGISTER_MIRROR,
    MOP_CVAR_UPDATE,
    MOP_CVAR_ASSIGN,
    MOP_CVAR_COPY_STRING,
    MOP_ARG_COUNT,
    MOP_ARG_COPY,
    MOP_FS_OPEN,
    MOP_FS_READ,
    MOP_FS_WRITE,
    MOP_FS_CLOSE,
    MOP_UPDATE_SCREEN,
    MOP_S_REGISTER_SFX,
    MOP_S_START_LOCAL_SOUND,
    MOP_S_START_BACKGROUND_TRACK,
    MOP_S_END_BACKGROUND_TRACK,
    MOP_HUNK_FREE_SPACE,
    MOP_KEY_IS_DOWN,
    MOP_GET_INPUT_FOCUS,
    MOP_SET_INPUT_FOCUS,
    MOP_KEY_BINDING_TEXT,
    MOP_KEY_BIND_COMMAND,
    MOP_KEY_CODE_NAME,
    MOP_PRECOMP_DEFINE,
    MOP_PRECOMP_OPEN,
    MOP_PRECOMP_CLOSE,
    MOP_PRECOMP_NEXT_TOKEN,
    MOP_PRECOMP_POSITION,
    MOP_WALL_CLOCK,
    MOP_CIN_PLAY,
    MOP_CIN_STOP,
    MOP_CIN_ADVANCE,
    MOP_CIN_DRAW,
    MOP_CIN_SET_AREA,
    MOP_COPY_RENDERER_CONFIG,
    MOP_TRANSLATE_TEXT,
    MOP_MEMSET,
    MOP_MEMCPY,
    MOP_STRNCPY,
    MOP_SIN,
    MOP_COS,
    MOP_ATAN2,
    MOP_SQRT,
    MOP_FLOOR,
    MOP_CEIL,
    MOP_RENDERER = 100
};
// A renderer export's operation: MOP_RENDERER plus its slot, its place
// among the exports' routines.
#define MOP_RE(field) (MOP_RENDERER + (int)(offsetof(rendererExports_t, field) / sizeof(void (*)(void))))
// The rows of the calls both modules have, sorted by operation.
const moduleCall_t *CL_ModuleSharedCallRows(int *count);
// A module's number of a shared call with the operation it is.
typedef struct {
    short trap;
    short op;
} clModuleOpMap_t;
// Each module's numbers of the shared calls, sorted by number.
const clModuleOpMap_t *CL_CGameSharedOps(int *count);
const clModuleOpMap_t *CL_UISharedOps(int *count);
// The shared row a module's call number reaches through its map, or null.
const moduleCall_t *CL_FindSharedCall(const clModuleOpMap_t *map, int count, int trap);
// A module's call numbers 0..size-1 with their rows, its own and the
// shared ones its map names, indexed on first use: one load per call.
typedef struct {
    const moduleCall_t *(*ownRows)(int *count);
    const clModuleOpMap_t *(*sharedOps)(int *count);
    int size;
    const moduleCall_t **rows; // size entries
    int indexed;
} clCallIndex_t;
// The row of a module's call number, or null; a number of the tables out
// of range or claimed twice is fatal.
const moduleCall_t *CL_ModuleCallRow(clCallIndex_t *index, int trap);
// The argument forms of the shared rows, which the modules' own forms
// fall back on: 'W' one word, 'E' a ref entity, 'Z' a scene, 'K' a colour
// (may be absent), 'O' a source token, 'P' a source file-name buffer, 'D'
// a calendar record (may be absent), 'H' the renderer config, 'M' the
// translation's out buffer; each other record must be there.
void *CL_ModuleForm(char kind, int offset, int *length);
// Runs the shared call of an operation with a module's arguments (its call
// number first) for the module's host.
int CL_ModuleSharedCall(int op, const int *args, const moduleHost_t *host);

// The calls both client modules have, each module reaching them under its
// own numbers (CG_SHARED_CALLS, client/cl_cgame_calls.h; UI_SHARED_CALLS,
// client/cl_ui_calls.h); sorted by operation. A renderer row's routine is
// the export of its slot. A row's answer is its modules' lists' answer of
// those numbers (client/cl_module_host.cpp).
#define CL_SHARED_CALLS(ROW, RAW, RE_ROW, RE_RAW)                                                            \
    RAW(MOP_PRINT, Mod_PrintCall)                                                                            \
    RAW(MOP_ERROR, Mod_ErrorCall)                                                                            \
    RAW(MOP_MILLISECONDS, Mod_MillisecondsCall)                                                              \
    RAW(MOP_CVAR_REGISTER_MIRROR, Mod_CvarRegisterMirrorCall)                                                \
    RAW(MOP_CVAR_UPDATE, Mod_CvarUpdateCall)                                                                 \
    RAW(MOP_CVAR_ASSIGN, Mod_CvarAssignCall)                                                                 \
    RAW(MOP_CVAR_COPY_STRING, Mod_CvarCopyStringCall)                                                        \
    RAW(MOP_ARG_COUNT, Mod_ArgCountCall)                                                                     \
    RAW(MOP_ARG_COPY, Mod_ArgCopyCall)                                                                       \
    RAW(MOP_FS_OPEN, Mod_FileOpenCall)                                                                       \
    RAW(MOP_FS_READ, Mod_FileReadCall)                                                                       \
    RAW(MOP_FS_WRITE, Mod_FileWriteCall)                                                                     \
    RAW(MOP_FS_CLOSE, Mod_FileCloseCall)                                                                     \
    ROW(MOP_UPDATE_SCREEN, "", CL_RefreshScreen)                                                             \
    ROW(MOP_S_REGISTER_SFX, "T", CL_RegisterSfx)                                                             \
    ROW(MOP_S_START_LOCAL_SOUND, "ii", S_StartLocalSound)                                                    \
    ROW(MOP_S_START_BACKGROUND_TRACK, "TT", S_StartBackgroundTrack)                                          \
    ROW(MOP_S_END_BACKGROUND_TRACK, "", S_EndBackgroundTrack)                                                \
    ROW(MOP_HUNK_FREE_SPACE, "", Hunk_FreeSpace)                                                             \
    ROW(MOP_KEY_IS_DOWN, "i", Key_IsKeyDown)                                                                 \
    ROW(MOP_GET_INPUT_FOCUS, "", CL_GetInputFocus)                                                           \
    ROW(MOP_SET_INPUT_FOCUS, "i", CL_SetInputFocus)                                                          \
    ROW(MOP_KEY_BINDING_TEXT, "iNi", CL_KeyBindingText)                                                      \
    ROW(MOP_KEY_BIND_COMMAND, "iT", Key_BindCommand)                                                         \
    ROW(MOP_KEY_CODE_NAME, "iNi", CL_KeyCodeName)                                                            \
    ROW(MOP_PRECOMP_DEFINE, "T", Precomp_DefineGlobal)                                                       \
    ROW(MOP_PRECOMP_OPEN, "T", Precomp_OpenSource)                                                           \
    ROW(MOP_PRECOMP_CLOSE, "i", Precomp_CloseSource)                                                         \
    ROW(MOP_PRECOMP_NEXT_TOKEN, "iO", Precomp_NextToken)                                                     \
    ROW(MOP_PRECOMP_POSITION, "iPW", Precomp_SourcePosition)                                                 \
    ROW(MOP_WALL_CLOCK, "D", Com_WallClock)                                                                  \
    ROW(MOP_CIN_PLAY, "Tiiiii", SCR_PlayCinematic)                                                           \
    ROW(MOP_CIN_STOP, "i", CIN_StopCinematic)                                                                \
    ROW(MOP_CIN_ADVANCE, "i", CIN_AdvanceCinematic)                                                          \
    ROW(MOP_CIN_DRAW, "i", CIN_DrawFrame)                                                                    \
    ROW(MOP_CIN_SET_AREA, "iiiii", CIN_SetDrawArea)                                                          \
    ROW(MOP_COPY_RENDERER_CONFIG, "H", CL_CopyRendererConfig)                                                \
    ROW(MOP_TRANSLATE_TEXT, "TM", CL_TranslateText)                                                          \
    RAW(MOP_MEMSET, Mod_MemsetCall)                                                                          \
    RAW(MOP_MEMCPY, Mod_MemcpyCall)                                                                          \
    RAW(MOP_STRNCPY, Mod_StrncpyCall)                                                                        \
    ROW(MOP_SIN, "f", sinf)                                                                                  \
    ROW(MOP_COS, "f", cosf)                                                                                  \
    ROW(MOP_ATAN2, "ff", atan2f)                                                                             \
    ROW(MOP_SQRT, "f", sqrtf)                                                                                \
    ROW(MOP_FLOOR, "f", floorf)                                                                              \
    ROW(MOP_CEIL, "f", ceilf)                                                                                \
    RE_ROW(RE_RegisterModel, "T", 0)                                                                         \
    RE_ROW(RE_RegisterSkin, "T", 0)                                                                          \
    RE_ROW(RE_RegisterShader, "T", 0)                                                                        \
    RE_ROW(RE_RegisterShaderNoMip, "T", 0)                                                                   \
    RE_RAW(RE_RegisterFont, CL_RegisterFontCall, 0)                                                          \
    RE_ROW(RE_LoadWorldMap, "T", 0)                                                                          \
    RE_RAW(RE_SkinModelName, CL_SkinModelNameCall, 0)                                                        \
    RE_ROW(RE_ModelSurfaceShader, "ii", 0)                                                                   \
    RE_ROW(RE_ClearScene, "", 0)                                                                             \
    RE_ROW(RE_AddRefEntityToScene, "!E", 0)                                                                  \
    RE_RAW(RE_AddPolyToScene, CL_AddPolyCall, 0)                                                             \
    RE_RAW(RE_AddPolysToScene, CL_AddPolysCall, 0)                                                           \
    RE_ROW(RE_AddLightToScene, "!Xffffi", 0)                                                                 \
    RE_ROW(RE_AddFlareToScene, "!Xffffii", 0)                                                                \
    RE_ROW(RE_SetFog, "iiiffff", 0)                                                                          \
    RE_ROW(RE_RenderScene, "!Z", 0)                                                                          \
    RE_ROW(RE_SetColor, "!K", 0)                                                                             \
    RE_ROW(RE_StretchPic, "ffffffffi", 0)                                                                    \
    RE_ROW(RE_RotatedPic, "ffffffffif", 0)                                                                   \
    RE_ROW(RE_StretchPicFade, "!ffffffffiKi", 0)                                                             \
    RE_RAW(RE_MarkFragments, CL_MarkFragmentsCall, 0)                                                        \
    RE_RAW(RE_InterpolateTag, CL_InterpolateTagCall, -1)                                                     \
    RE_ROW(RE_GetModelBox, "!iXX", 0)                                                                        \
    RE_ROW(R_RemapShader, "TTT", 0)                                                                          \
    RE_RAW(RE_GetEntityToken, CL_GetEntityTokenCall, 0)

// The operation of each shared row.
#define CL_SHARED_OP(op, ...)      (op),
#define CL_RENDERER_OP(field, ...) MOP_RE(field),
static constexpr int cl_sharedOpList[] = { CL_SHARED_CALLS(CL_SHARED_OP, CL_SHARED_OP, CL_RENDERER_OP,
                                                           CL_RENDERER_OP) };

// A module's number of a shared operation, once the compiler has checked
// that the module's list has it and that the operation has one shared row.
#define CL_SHARED_OPERATION(number, operation)                                                               \
    ([] {                                                                                                    \
        static_assert(Mod_Times(cl_sharedOpList, operation) == 1,                                            \
                      #number " reaches an operation without a shared row, or with two");                    \
        return (operation);                                                                                  \
    }())
