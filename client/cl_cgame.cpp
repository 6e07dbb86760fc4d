// The client-game module: its life, its entries, its system calls, the
// queries it makes of the client, the server commands the engine acts on
// itself, the client-game clock and the hunk-usage file.
#include "client/client.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "include/botlib_api.h"
#include "include/precomp_api.h"
#include "include/camera_api.h"
#include "include/cgame_api.h"
#include "include/collision_api.h"
#include "include/ui_api.h"
#include "client/cl_ui_calls.h"

char cl_mapFileName[MAX_YsPATH];

// File handles the module opens carry this owner, so it can only use its own.
#define CL_CGAME_FILE_OWNER 2

#define HUNKUSAGE_FILE "hunkusage.dat"

// Split config strings are collected here between their server commands.

// ---------------------------------------------------------------- calls both modules have

// The renderer calls whose checks do not follow the forms: the records are
// checked whether or not the renderer is there, the texts only when it is.
// Without a renderer (headless) they do nothing and answer 0. The records
// reach the renderer aligned, in copies of room when the module's are not.
static int CL_RegisterFontCall(const int *args)
{
    const int length = (int)sizeof(fontData_t);
    void *font = Mod_NeedBlock(args[3], length);
    if (cls.re.RE_RegisterFont) {
        modAlignRoom_t room;
        room.used = 0;
        fontData_t *work = (fontData_t *)Mod_RoomAlignIn(&room, font, length);
        cls.re.RE_RegisterFont(Mod_Text(args[1]), args[2], work);
        Mod_AlignOut(font, work, length);
    }
    return 0;
}

static int CL_SkinModelNameCall(const int *args)
{
    char *out = (char *)Mod_NeedBlock(args[3], MAX_YsPATH);
    return cls.re.RE_SkinModelName ? cls.re.RE_SkinModelName(args[1], Mod_Text(args[2]), out) : 0;
}

static int CL_AddPolyCall(const int *args)
{
    void *verts = Mod_Array(args[3], args[2], (int)sizeof(polyVertex_t));
    if (cls.re.RE_AddPolyToScene) {
        modAlignRoom_t room;
        room.used = 0;
        cls.re.RE_AddPolyToScene(
            args[1], args[2],
            (const polyVertex_t *)Mod_RoomAlignIn(&room, verts, args[2] * (int)sizeof(polyVertex_t)));
    }
    return 0;
}

static int CL_AddPolysCall(const int *args)
{
    const int *a = args + 1;
    if (a[1] < 0 || a[3] < 0 || (a[3] && a[1] > INT_MAX / a[3]))
        Com_RaiseError(ERRLEVEL_DROP, "Bad polygon count passed to a module system call");
    int length = Mod_ArrayLength(a[1] * a[3], (int)sizeof(polyVertex_t));
    void *verts = Mod_Array(a[2], a[1] * a[3], (int)sizeof(polyVertex_t));
    if (cls.re.RE_AddPolysToScene) {
        modAlignRoom_t room;
        room.used = 0;
        cls.re.RE_AddPolysToScene(a[0], a[1], (const polyVertex_t *)Mod_RoomAlignIn(&room, verts, length), a[3]);
    }
    return 0;
}

static int CL_MarkFragmentsCall(const int *args)
{
    const int *a = args + 1;
    // a[0] is the mark's turn in degrees: the square is always four
    // points. A negative fragment limit asks for the plain mapping.
    const int pointsLength = 4 * (int)sizeof(vector3_t);
    void *points = Mod_Array(a[1], 4, (int)sizeof(vector3_t));
    void *projection = Mod_NeedVector(a[2]);
    const int bufferLength = Mod_ArrayLength(a[3], MARK_POINT_FLOATS * (int)sizeof(float));
    void *pointBuffer = Mod_Array(a[4], a[3], MARK_POINT_FLOATS * (int)sizeof(float));
    int maxFragments = a[5] == INT_MIN ? 0 : a[5] < 0 ? -a[5] : a[5];
    const int fragmentsLength = Mod_ArrayLength(maxFragments, (int)sizeof(fragmentSpan_t));
    void *fragments = Mod_Array(a[6], maxFragments, (int)sizeof(fragmentSpan_t));
    if (!cls.re.RE_MarkFragments)
        return 0;
    modAlignRoom_t room;
    room.used = 0;
    const vector3_t *workPoints = (const vector3_t *)Mod_RoomAlignIn(&room, points, pointsLength);
    const float *workProjection = (const float *)Mod_RoomAlignIn(&room, projection, (int)sizeof(vector3_t));
    float *workBuffer = (float *)Mod_RoomAlignIn(&room, pointBuffer, bufferLength);
    fragmentSpan_t *workFragments = (fragmentSpan_t *)Mod_RoomAlignIn(&room, fragments, fragmentsLength);
    int r = cls.re.RE_MarkFragments(a[0], workPoints, workProjection, a[3], workBuffer, a[5], workFragments);
    Mod_AlignOut(pointBuffer, workBuffer, bufferLength);
    Mod_AlignOut(fragments, workFragments, fragmentsLength);
    return r;
}

// Without a renderer no tag is found.
static int CL_InterpolateTagCall(const int *args)
{
    void *tag = Mod_NeedBlock(args[1], (int)sizeof(tagOrientation_t));
    refEntity_t local;
    const refEntity_t *ent = (const refEntity_t *)Mod_AlignIn(Mod_NeedBlock(args[2], (int)sizeof(refEntity_t)),
                                                              &local, (int)sizeof(local));
    if (!cls.re.RE_InterpolateTag)
        return -1;
    tagOrientation_t result;
    tagOrientation_t *work = (tagOrientation_t *)Mod_AlignIn(tag, &result, (int)sizeof(result));
    int r = cls.re.RE_InterpolateTag(work, ent, Mod_Text(args[3]), args[4]);
    Mod_AlignOut(tag, work, (int)sizeof(result));
    return r;
}

static int CL_GetEntityTokenCall(const int *args)
{
    char *buffer = Mod_Buffer(args[1], args[2]);
    return buffer && cls.re.RE_GetEntityToken ? cls.re.RE_GetEntityToken(buffer, args[2]) : 0;
}

static int CL_RegisterSfx(const char *name)
{
    return S_RegisterSfx(name, 0);
}

// The calls both client modules have, each module reaching them under its
// own numbers (cg_sharedOps, ui_sharedOps); sorted by operation. A
// renderer row's routine is the export of its slot.
#define CL_SHARED_CALLS(ROW, RAW, RE_ROW, RE_RAW)                                                             \
    RAW(MOP_PRINT, Mod_PrintCall)                                                                             \
    RAW(MOP_ERROR, Mod_ErrorCall)                                                                             \
    RAW(MOP_MILLISECONDS, Mod_MillisecondsCall)                                                               \
    RAW(MOP_CVAR_REGISTER_MIRROR, Mod_CvarRegisterMirrorCall)                                                 \
    RAW(MOP_CVAR_UPDATE, Mod_CvarUpdateCall)                                                                  \
    RAW(MOP_CVAR_ASSIGN, Mod_CvarAssignCall)                                                                  \
    RAW(MOP_CVAR_COPY_STRING, Mod_CvarCopyStringCall)                                                         \
    RAW(MOP_ARG_COUNT, Mod_ArgCountCall)                                                                      \
    RAW(MOP_ARG_COPY, Mod_ArgCopyCall)                                                                        \
    RAW(MOP_FS_OPEN, Mod_FileOpenCall)                                                                        \
    RAW(MOP_FS_READ, Mod_FileReadCall)                                                                        \
    RAW(MOP_FS_WRITE, Mod_FileWriteCall)                                                                      \
    RAW(MOP_FS_CLOSE, Mod_FileCloseCall)                                                                      \
    ROW(MOP_UPDATE_SCREEN, "", SCR_UpdateScreen)                                                         \
    ROW(MOP_S_REGISTER_SFX, "T", CL_RegisterSfx)                                                         \
    ROW(MOP_S_START_LOCAL_SOUND, "ii", S_StartLocalSound)                                                \
    ROW(MOP_S_START_BACKGROUND_TRACK, "TT", S_StartBackgroundTrack)                                      \
    ROW(MOP_S_END_BACKGROUND_TRACK, "", S_EndBackgroundTrack)                                            \
    ROW(MOP_HUNK_FREE_SPACE, "", Hunk_FreeSpace)                                                         \
    ROW(MOP_KEY_IS_DOWN, "i", Key_IsKeyDown)                                                             \
    ROW(MOP_GET_INPUT_FOCUS, "", CL_GetInputFocus)                                                       \
    ROW(MOP_SET_INPUT_FOCUS, "i", CL_SetInputFocus)                                                      \
    ROW(MOP_KEY_BINDING_TEXT, "iNi", CL_KeyBindingText)                                                  \
    ROW(MOP_KEY_BIND_COMMAND, "iT", Key_BindCommand)                                                     \
    ROW(MOP_KEY_CODE_NAME, "iNi", CL_KeyCodeName)                                                        \
    ROW(MOP_PRECOMP_DEFINE, "T", Precomp_DefineGlobal)                                                   \
    ROW(MOP_PRECOMP_OPEN, "T", Precomp_OpenSource)                                                       \
    ROW(MOP_PRECOMP_CLOSE, "i", Precomp_CloseSource)                                                     \
    ROW(MOP_PRECOMP_NEXT_TOKEN, "iO", Precomp_NextToken)                                                 \
    ROW(MOP_PRECOMP_POSITION, "iPW", Precomp_SourcePosition)                                             \
    ROW(MOP_WALL_CLOCK, "D", Com_WallClock)                                                              \
    ROW(MOP_CIN_PLAY, "Tiiiii", SCR_PlayCinematic)                                                       \
    ROW(MOP_CIN_STOP, "i", CIN_StopCinematic)                                                            \
    ROW(MOP_CIN_ADVANCE, "i", CIN_AdvanceCinematic)                                                      \
    ROW(MOP_CIN_DRAW, "i", CIN_DrawFrame)                                                                \
    ROW(MOP_CIN_SET_AREA, "iiiii", CIN_SetDrawArea)                                                      \
    ROW(MOP_COPY_RENDERER_CONFIG, "H", CL_CopyRendererConfig)                                            \
    ROW(MOP_TRANSLATE_TEXT, "TM", CL_TranslateText)                                                      \
    RAW(MOP_MEMSET, Mod_MemsetCall)                                                                           \
    RAW(MOP_MEMCPY, Mod_MemcpyCall)                                                                           \
    RAW(MOP_STRNCPY, Mod_StrncpyCall)                                                                         \
    ROW(MOP_SIN, "f", sinf)                                                                              \
    ROW(MOP_COS, "f", cosf)                                                                              \
    ROW(MOP_ATAN2, "ff", atan2f)                                                                         \
    ROW(MOP_SQRT, "f", sqrtf)                                                                            \
    ROW(MOP_FLOOR, "f", floorf)                                                                          \
    ROW(MOP_CEIL, "f", ceilf)                                                                            \
    RE_ROW(RE_RegisterModel, "T", 0)                                                                     \
    RE_ROW(RE_RegisterSkin, "T", 0)                                                                      \
    RE_ROW(RE_RegisterShader, "T", 0)                                                                    \
    RE_ROW(RE_RegisterShaderNoMip, "T", 0)                                                               \
    RE_RAW(RE_RegisterFont, CL_RegisterFontCall, 0)                                                           \
    RE_ROW(RE_LoadWorldMap, "T", 0)                                                                      \
    RE_RAW(RE_SkinModelName, CL_SkinModelNameCall, 0)                                                         \
    RE_ROW(RE_ModelSurfaceShader, "ii", 0)                                                               \
    RE_ROW(RE_ClearScene, "", 0)                                                                         \
    RE_ROW(RE_AddRefEntityToScene, "!E", 0)                                                              \
    RE_RAW(RE_AddPolyToScene, CL_AddPolyCall, 0)                                                              \
    RE_RAW(RE_AddPolysToScene, CL_AddPolysCall, 0)                                                            \
    RE_ROW(RE_AddLightToScene, "!Xffffi", 0)                                                             \
    RE_ROW(RE_AddFlareToScene, "!Xffffii", 0)                                                            \
    RE_ROW(RE_SetFog, "iiiffff", 0)                                                                      \
    RE_ROW(RE_RenderScene, "!Z", 0)                                                                      \
    RE_ROW(RE_SetColor, "!K", 0)                                                                         \
    RE_ROW(RE_StretchPic, "ffffffffi", 0)                                                                \
    RE_ROW(RE_RotatedPic, "ffffffffif", 0)                                                               \
    RE_ROW(RE_StretchPicFade, "!ffffffffiKi", 0)                                                         \
    RE_RAW(RE_MarkFragments, CL_MarkFragmentsCall, 0)                                                         \
    RE_RAW(RE_InterpolateTag, CL_InterpolateTagCall, -1)                                                      \
    RE_ROW(RE_GetModelBox, "!iXX", 0)                                                                    \
    RE_ROW(R_RemapShader, "TTT", 0)                                                                      \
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
#define CL_SHARED_ENTRY(answer, number, operation) { MODCALL_CALL(answer, number), CL_SHARED_OPERATION(number, operation) }
#define CG_SHARED(number, op) CL_SHARED_ENTRY(CGameTrap_Answer, number, op)
// The client-game system calls served by the calls both modules have,
// sorted by number.
static constexpr clModuleOpMap_t cg_sharedOps[] = {
    CG_SHARED(CGT_PRINT, MOP_PRINT),
    CG_SHARED(CGT_ERROR, MOP_ERROR),
    CG_SHARED(CGT_MILLISECONDS, MOP_MILLISECONDS),
    CG_SHARED(CGT_CVAR_REGISTER_MIRROR, MOP_CVAR_REGISTER_MIRROR),
    CG_SHARED(CGT_CVAR_UPDATE, MOP_CVAR_UPDATE),
    CG_SHARED(CGT_CVAR_ASSIGN, MOP_CVAR_ASSIGN),
    CG_SHARED(CGT_CVAR_COPY_STRING_VALUE, MOP_CVAR_COPY_STRING),
    CG_SHARED(CGT_CMD_ARG_COUNT, MOP_ARG_COUNT),
    CG_SHARED(CGT_CMD_ARG_COPY, MOP_ARG_COPY),
    CG_SHARED(CGT_FS_FOPEN_FILE, MOP_FS_OPEN),
    CG_SHARED(CGT_FS_READ, MOP_FS_READ),
    CG_SHARED(CGT_FS_WRITE, MOP_FS_WRITE),
    CG_SHARED(CGT_FS_CLOSE_HANDLE, MOP_FS_CLOSE),
    CG_SHARED(CGT_UPDATE_SCREEN, MOP_UPDATE_SCREEN),
    CG_SHARED(CGT_R_MARK_FRAGMENTS, MOP_RE(RE_MarkFragments)),
    CG_SHARED(CGT_S_START_LOCAL_SOUND, MOP_S_START_LOCAL_SOUND),
    CG_SHARED(CGT_S_REGISTER_SFX, MOP_S_REGISTER_SFX),
    CG_SHARED(CGT_S_START_BACKGROUND_TRACK, MOP_S_START_BACKGROUND_TRACK),
    CG_SHARED(CGT_R_LOAD_WORLD_MAP, MOP_RE(RE_LoadWorldMap)),
    CG_SHARED(CGT_R_REGISTER_MODEL, MOP_RE(RE_RegisterModel)),
    CG_SHARED(CGT_R_REGISTER_SKIN, MOP_RE(RE_RegisterSkin)),
    CG_SHARED(CGT_R_REGISTER_SHADER, MOP_RE(RE_RegisterShader)),
    CG_SHARED(CGT_R_SKIN_MODEL_NAME, MOP_RE(RE_SkinModelName)),
    CG_SHARED(CGT_R_MODEL_SURFACE_SHADER, MOP_RE(RE_ModelSurfaceShader)),
    CG_SHARED(CGT_R_REGISTER_FONT, MOP_RE(RE_RegisterFont)),
    CG_SHARED(CGT_R_CLEAR_SCENE, MOP_RE(RE_ClearScene)),
    CG_SHARED(CGT_R_ADD_REF_ENTITY_TO_SCENE, MOP_RE(RE_AddRefEntityToScene)),
    CG_SHARED(CGT_R_GET_ENTITY_TOKEN, MOP_RE(RE_GetEntityToken)),
    CG_SHARED(CGT_R_ADD_POLY_TO_SCENE, MOP_RE(RE_AddPolyToScene)),
    CG_SHARED(CGT_R_ADD_POLYS_TO_SCENE, MOP_RE(RE_AddPolysToScene)),
    CG_SHARED(CGT_R_ADD_LIGHT_TO_SCENE, MOP_RE(RE_AddLightToScene)),
    CG_SHARED(CGT_R_ADD_FLARE_TO_SCENE, MOP_RE(RE_AddFlareToScene)),
    CG_SHARED(CGT_R_SET_FOG, MOP_RE(RE_SetFog)),
    CG_SHARED(CGT_R_RENDER_SCENE, MOP_RE(RE_RenderScene)),
    CG_SHARED(CGT_R_SET_COLOR, MOP_RE(RE_SetColor)),
    CG_SHARED(CGT_R_STRETCH_PIC, MOP_RE(RE_StretchPic)),
    CG_SHARED(CGT_R_STRETCH_PIC_FADE, MOP_RE(RE_StretchPicFade)),
    CG_SHARED(CGT_R_GET_MODEL_BOX, MOP_RE(RE_GetModelBox)),
    CG_SHARED(CGT_R_INTERPOLATE_TAG, MOP_RE(RE_InterpolateTag)),
    CG_SHARED(CGT_COPY_RENDERER_CONFIG, MOP_COPY_RENDERER_CONFIG),
    CG_SHARED(CGT_R_REGISTER_SHADER_NOMIP, MOP_RE(RE_RegisterShaderNoMip)),
    CG_SHARED(CGT_HUNK_FREE_SPACE, MOP_HUNK_FREE_SPACE),
    CG_SHARED(CGT_KEY_IS_DOWN, MOP_KEY_IS_DOWN),
    CG_SHARED(CGT_GET_INPUT_FOCUS, MOP_GET_INPUT_FOCUS),
    CG_SHARED(CGT_SET_INPUT_FOCUS, MOP_SET_INPUT_FOCUS),
    CG_SHARED(CGT_PRECOMP_DEFINE_GLOBAL, MOP_PRECOMP_DEFINE),
    CG_SHARED(CGT_PRECOMP_OPEN_SOURCE, MOP_PRECOMP_OPEN),
    CG_SHARED(CGT_PRECOMP_CLOSE_SOURCE, MOP_PRECOMP_CLOSE),
    CG_SHARED(CGT_PRECOMP_NEXT_TOKEN, MOP_PRECOMP_NEXT_TOKEN),
    CG_SHARED(CGT_PRECOMP_SOURCE_POSITION, MOP_PRECOMP_POSITION),
    CG_SHARED(CGT_S_END_BACKGROUND_TRACK, MOP_S_END_BACKGROUND_TRACK),
    CG_SHARED(CGT_WALL_CLOCK, MOP_WALL_CLOCK),
    CG_SHARED(CGT_CIN_PLAY_CINEMATIC, MOP_CIN_PLAY),
    CG_SHARED(CGT_CIN_STOP_CINEMATIC, MOP_CIN_STOP),
    CG_SHARED(CGT_CIN_ADVANCE_CINEMATIC, MOP_CIN_ADVANCE),
    CG_SHARED(CGT_CIN_DRAW_FRAME, MOP_CIN_DRAW),
    CG_SHARED(CGT_CIN_SET_DRAW_AREA, MOP_CIN_SET_AREA),
    CG_SHARED(CGT_R_REMAP_SHADER, MOP_RE(R_RemapShader)),
    CG_SHARED(CGT_MEMSET, MOP_MEMSET),
    CG_SHARED(CGT_MEMCPY, MOP_MEMCPY),
    CG_SHARED(CGT_STRNCPY, MOP_STRNCPY),
    CG_SHARED(CGT_SIN, MOP_SIN),
    CG_SHARED(CGT_COS, MOP_COS),
    CG_SHARED(CGT_ATAN2, MOP_ATAN2),
    CG_SHARED(CGT_SQRT, MOP_SQRT),
    CG_SHARED(CGT_FLOOR, MOP_FLOOR),
    CG_SHARED(CGT_CEIL, MOP_CEIL),
    CG_SHARED(CGT_R_ROTATED_PIC, MOP_RE(RE_RotatedPic)),
    CG_SHARED(CGT_KEY_BINDING_TEXT, MOP_KEY_BINDING_TEXT),
    CG_SHARED(CGT_KEY_BIND_COMMAND, MOP_KEY_BIND_COMMAND),
    CG_SHARED(CGT_KEY_CODE_NAME, MOP_KEY_CODE_NAME),
    CG_SHARED(CGT_TRANSLATE_TEXT, MOP_TRANSLATE_TEXT),
};

MODCALL_TABLE_ACCESSOR(clModuleOpMap_t, CL_CGameSharedOps, cg_sharedOps)

// The client game's answer of a shared operation, from its list; 0 for an
// operation it does not reach.
static constexpr char CL_CGameSharedAnswer(int op)
{
    for (const clModuleOpMap_t &entry : cg_sharedOps) {
        if (entry.op == op)
            return CGameTrap_Answer(entry.trap);
    }
    return 0;
}

// One row serves both modules' numbers of an operation: the interface's
// list must give its number the client game's answer.
#define UI_SHARED(number, op)                                                                                \
    { [] {                                                                                                   \
         static_assert(!CL_CGameSharedAnswer(op) || CL_CGameSharedAnswer(op) == UITrap_Answer(number),       \
                       #number " answers otherwise than the client game's number of its shared row");        \
         return MODCALL_CALL(UITrap_Answer, number);                                                         \
     }(),                                                                                                    \
      CL_SHARED_OPERATION(number, op) }

// The user-interface system calls served by the calls both modules have,
// sorted by number.
static constexpr clModuleOpMap_t ui_sharedOps[] = {
    UI_SHARED(UIT_ERROR, MOP_ERROR),
    UI_SHARED(UIT_PRINT, MOP_PRINT),
    UI_SHARED(UIT_MILLISECONDS, MOP_MILLISECONDS),
    UI_SHARED(UIT_CVAR_ASSIGN, MOP_CVAR_ASSIGN),
    UI_SHARED(UIT_CVAR_COPY_STRING_VALUE, MOP_CVAR_COPY_STRING),
    UI_SHARED(UIT_CMD_ARG_COUNT, MOP_ARG_COUNT),
    UI_SHARED(UIT_CMD_ARG_COPY, MOP_ARG_COPY),
    UI_SHARED(UIT_FS_FOPEN_FILE, MOP_FS_OPEN),
    UI_SHARED(UIT_FS_READ, MOP_FS_READ),
    UI_SHARED(UIT_FS_CLOSE_HANDLE, MOP_FS_CLOSE),
    UI_SHARED(UIT_R_REGISTER_MODEL, MOP_RE(RE_RegisterModel)),
    UI_SHARED(UIT_R_REGISTER_SKIN, MOP_RE(RE_RegisterSkin)),
    UI_SHARED(UIT_R_REGISTER_SHADER_NOMIP, MOP_RE(RE_RegisterShaderNoMip)),
    UI_SHARED(UIT_R_CLEAR_SCENE, MOP_RE(RE_ClearScene)),
    UI_SHARED(UIT_R_ADD_REF_ENTITY_TO_SCENE, MOP_RE(RE_AddRefEntityToScene)),
    UI_SHARED(UIT_R_ADD_POLY_TO_SCENE, MOP_RE(RE_AddPolyToScene)),
    UI_SHARED(UIT_R_ADD_POLYS_TO_SCENE, MOP_RE(RE_AddPolysToScene)),
    UI_SHARED(UIT_R_ADD_LIGHT_TO_SCENE, MOP_RE(RE_AddLightToScene)),
    UI_SHARED(UIT_R_ADD_FLARE_TO_SCENE, MOP_RE(RE_AddFlareToScene)),
    UI_SHARED(UIT_R_RENDER_SCENE, MOP_RE(RE_RenderScene)),
    UI_SHARED(UIT_R_SET_COLOR, MOP_RE(RE_SetColor)),
    UI_SHARED(UIT_R_STRETCH_PIC, MOP_RE(RE_StretchPic)),
    UI_SHARED(UIT_UPDATE_SCREEN, MOP_UPDATE_SCREEN),
    UI_SHARED(UIT_R_INTERPOLATE_TAG, MOP_RE(RE_InterpolateTag)),
    UI_SHARED(UIT_S_REGISTER_SFX, MOP_S_REGISTER_SFX),
    UI_SHARED(UIT_S_START_LOCAL_SOUND, MOP_S_START_LOCAL_SOUND),
    UI_SHARED(UIT_KEY_CODE_NAME, MOP_KEY_CODE_NAME),
    UI_SHARED(UIT_KEY_BINDING_TEXT, MOP_KEY_BINDING_TEXT),
    UI_SHARED(UIT_KEY_BIND_COMMAND, MOP_KEY_BIND_COMMAND),
    UI_SHARED(UIT_KEY_IS_DOWN, MOP_KEY_IS_DOWN),
    UI_SHARED(UIT_GET_INPUT_FOCUS, MOP_GET_INPUT_FOCUS),
    UI_SHARED(UIT_SET_INPUT_FOCUS, MOP_SET_INPUT_FOCUS),
    UI_SHARED(UIT_COPY_RENDERER_CONFIG, MOP_COPY_RENDERER_CONFIG),
    UI_SHARED(UIT_CVAR_REGISTER_MIRROR, MOP_CVAR_REGISTER_MIRROR),
    UI_SHARED(UIT_CVAR_UPDATE, MOP_CVAR_UPDATE),
    UI_SHARED(UIT_HUNK_FREE_SPACE, MOP_HUNK_FREE_SPACE),
    UI_SHARED(UIT_R_REGISTER_FONT, MOP_RE(RE_RegisterFont)),
    UI_SHARED(UIT_R_GET_MODEL_BOX, MOP_RE(RE_GetModelBox)),
    UI_SHARED(UIT_PRECOMP_DEFINE_GLOBAL, MOP_PRECOMP_DEFINE),
    UI_SHARED(UIT_PRECOMP_OPEN_SOURCE, MOP_PRECOMP_OPEN),
    UI_SHARED(UIT_PRECOMP_CLOSE_SOURCE, MOP_PRECOMP_CLOSE),
    UI_SHARED(UIT_PRECOMP_NEXT_TOKEN, MOP_PRECOMP_NEXT_TOKEN),
    UI_SHARED(UIT_PRECOMP_SOURCE_POSITION, MOP_PRECOMP_POSITION),
    UI_SHARED(UIT_S_END_BACKGROUND_TRACK, MOP_S_END_BACKGROUND_TRACK),
    UI_SHARED(UIT_S_START_BACKGROUND_TRACK, MOP_S_START_BACKGROUND_TRACK),
    UI_SHARED(UIT_WALL_CLOCK, MOP_WALL_CLOCK),
    UI_SHARED(UIT_CIN_STOP_CINEMATIC, MOP_CIN_STOP),
    UI_SHARED(UIT_CIN_ADVANCE_CINEMATIC, MOP_CIN_ADVANCE),
    UI_SHARED(UIT_CIN_DRAW_FRAME, MOP_CIN_DRAW),
    UI_SHARED(UIT_CIN_SET_DRAW_AREA, MOP_CIN_SET_AREA),
    UI_SHARED(UIT_R_REMAP_SHADER, MOP_RE(R_RemapShader)),
    UI_SHARED(UIT_TRANSLATE_TEXT, MOP_TRANSLATE_TEXT),
    UI_SHARED(UIT_MEMSET, MOP_MEMSET),
    UI_SHARED(UIT_MEMCPY, MOP_MEMCPY),
    UI_SHARED(UIT_STRNCPY, MOP_STRNCPY),
    UI_SHARED(UIT_SIN, MOP_SIN),
    UI_SHARED(UIT_COS, MOP_COS),
    UI_SHARED(UIT_ATAN2, MOP_ATAN2),
    UI_SHARED(UIT_SQRT, MOP_SQRT),
    UI_SHARED(UIT_FLOOR, MOP_FLOOR),
    UI_SHARED(UIT_CEIL, MOP_CEIL),
};

MODCALL_TABLE_ACCESSOR(clModuleOpMap_t, CL_UISharedOps, ui_sharedOps)

// A shared row answers as the module numbers that reach it: the client
// game's, else the interface's; 0 for an operation no number reaches.
static constexpr char CL_SharedAnswer(int op)
{
    if (char answer = CL_CGameSharedAnswer(op))
        return answer;
    for (const clModuleOpMap_t &entry : ui_sharedOps) {
        if (entry.op == op)
            return UITrap_Answer(entry.trap);
    }
    return 0;
}
#define CL_SHARED_REACHED(op, ...) static_assert(CL_SharedAnswer(op), #op " is a shared row no module's number reaches");
#define CL_RENDERER_REACHED(field, ...)                                                                      \
    static_assert(CL_SharedAnswer(MOP_RE(field)), #field " is a shared row no module's number reaches");
CL_SHARED_CALLS(CL_SHARED_REACHED, CL_SHARED_REACHED, CL_RENDERER_REACHED, CL_RENDERER_REACHED)

#define CL_SHARED_ROW(op, args, routine) MODCALL_ROW(op, CL_SharedAnswer(op), args, routine),
#define CL_SHARED_RAW_ROW(op, routine)   CL_SHARED_ROW(op, nullptr, routine)
// A renderer row reaches the export of its field, whose type the compiler
// checks the row's letters against.
#define CL_RENDERER_ROW(field, args, unavailable)                                                            \
    MODCALL_FIELD_ROW(MOP_RE(field), CL_SharedAnswer(MOP_RE(field)), args, rendererExports_t, field, unavailable),
// A raw one checks its export itself, and says what it answers without.
#define CL_RENDERER_RAW_ROW(field, routine, unavailable)                                                     \
    { MOP_RE(field), CL_SharedAnswer(MOP_RE(field)), nullptr,                                                \
      MODCALL_CHECKED(routine, CL_SharedAnswer(MOP_RE(field)), nullptr), MOP_RE(field) - MOP_RENDERER,       \
      unavailable },
static const moduleCall_t cl_sharedCalls[] = { CL_SHARED_CALLS(CL_SHARED_ROW, CL_SHARED_RAW_ROW,
                                                               CL_RENDERER_ROW, CL_RENDERER_RAW_ROW) };

MODCALL_TABLE_ACCESSOR(moduleCall_t, CL_ModuleSharedCallRows, cl_sharedCalls)

void *CL_ModuleForm(char kind, int offset, int *length)
{
    // Records of ints and floats; the precompiler's file name and the
    // translation are bytes.
    switch (kind) {
    case 'W':
        *length = 4;
        return Mod_NeedBlock(offset, 4);
    case 'E':
        *length = (int)sizeof(refEntity_t);
        return Mod_NeedBlock(offset, *length);
    case 'Z':
        *length = (int)sizeof(sceneDef_t);
        return Mod_NeedBlock(offset, *length);
    case 'K':
        *length = 4 * (int)sizeof(float);
        return Mod_Block(offset, *length);
    case 'O':
        *length = (int)sizeof(sourceToken_t);
        return Mod_NeedBlock(offset, *length);
    case 'P':
        *length = 0;
        return Mod_NeedBlock(offset, PRECOMP_FILENAME_BYTES);
    case 'D':
        *length = (int)sizeof(calendarTime_t);
        return Mod_Block(offset, *length);
    case 'H':
        *length = (int)sizeof(rendererConfig_t);
        return Mod_NeedBlock(offset, *length);
    case 'M':
        *length = 0;
        return Mod_NeedBlock(offset, TRANSLATION_OUT_SIZE);
    }
    Com_RaiseError(ERRLEVEL_FATAL, "CL: unknown module argument form '%c'", kind);
}

const moduleCall_t *CL_FindSharedCall(const clModuleOpMap_t *map, int count, int trap)
{
    const clModuleOpMap_t *end = map + count;
    const clModuleOpMap_t *entry = std::lower_bound(
        map, end, trap, [](const clModuleOpMap_t &e, int number) { return e.trap < number; });
    if (entry == end || entry->trap != trap)
        return nullptr;
    int rows = 0;
    const moduleCall_t *shared = CL_ModuleSharedCallRows(&rows);
    return Mod_FindCall(shared, rows, entry->op);
}

const moduleCall_t *CL_ModuleCallRow(clCallIndex_t *index, int trap)
{
    if (!index->indexed) {
        int own = 0, shared = 0;
        const moduleCall_t *rows = index->ownRows(&own);
        const clModuleOpMap_t *map = index->sharedOps(&shared);
        for (int i = 0; i < index->size; i++)
            index->rows[i] = nullptr;
        for (int i = 0; i < own + shared; i++) {
            int number = i < own ? rows[i].number : map[i - own].trap;
            if (number < 0 || number >= index->size || index->rows[number])
                Com_RaiseError(ERRLEVEL_FATAL, "CL: module call %i is out of range or claimed twice", number);
            index->rows[number] = i < own ? &rows[i] : CL_FindSharedCall(map, shared, number);
        }
        index->indexed = 1;
    }
    return (unsigned)trap < (unsigned)index->size ? index->rows[trap] : nullptr;
}

int CL_ModuleSharedCall(int op, const int *args, const moduleHost_t *host)
{
    int count = 0;
    const moduleCall_t *rows = CL_ModuleSharedCallRows(&count);
    const moduleCall_t *row = Mod_FindCall(rows, count, op);
    if (!row)
        Com_RaiseError(ERRLEVEL_FATAL, "CL: no shared module call %i", op);
    return Mod_HostCall(host, row, args);
}

// ---------------------------------------------------------------- module life

void CL_InitCGame(void)
{
    int start = Sys_ElapsedMsec();
    Con_CloseConsole();

    char mapname[64];
    Ys_strncpyz(mapname, Info_ValueForKey(CL_ConfigString(CS_SERVERINFO), "mapname"), sizeof(mapname));
    Com_sprintf(cl_mapFileName, sizeof(cl_mapFileName), "maps/%s.bsp", mapname);

    cgvm = VM_Create("cgame", CL_CGameTrapHandler, VM_LOAD_NATIVE);
    if (!cgvm)
        Com_RaiseError(ERRLEVEL_DROP, "VM_Create on cgame failed");
    cls.state = CONN_LOADING;
    VM_Call(cgvm, CGE_INIT, conn.serverMessageSequence, conn.serverCommandSequence, conn.clientNum);
    cls.state = CONN_PRIMED;

    Com_ConsolePrint("CL_InitCGame: %5.2f seconds\n", (Sys_ElapsedMsec() - start) / 1000.0);

    if (cls.re.RE_FinishRegistration)
        cls.re.RE_FinishRegistration();
    if (!Sys_PhysicalMemoryIsLow())
        Com_TouchMemory();
    Con_ResetNotifyTimes();
    CL_SaveHunkUsage();
}

void CL_StopCGameModule(void)
{
    cls.cgameStarted = 0;
    cls.inputFocus &= ~INPUTFOCUS_CGAME;
    if (!cgvm)
        return;
    // Forget the module first: an error inside its shutdown must not bring
    // us back here for the same module.
    vm_t *vm = cgvm;
    cgvm = nullptr;
    VM_Call(vm, CGE_SHUTDOWN);
    VM_Destroy(vm);
}

int CL_CGameConsoleCommand(void)
{
    return cgvm ? VM_Call(cgvm, CGE_CONSOLE_COMMAND) : 0;
}

void CL_DrawCGameFrame(int stereoFrame)
{
    if (!cgvm)
        return;
    VM_Call(cgvm, CGE_DRAW_FRAME, cl.serverTime, stereoFrame, conn.demoPlaying);
    VM_SetTraceLevel(0);
}

int CL_CGameForwardCall(int a, int b, int c)
{
    return cgvm ? VM_Call(cgvm, CGE_FORWARDED_QUERY, a, b, c) : 0;
}

// ---------------------------------------------------------------- queries

int CL_GetSnapshot(int snapshotNumber, gameSnapshot_t *out)
{
    if (snapshotNumber > cl.snap.messageNum)
        Com_RaiseError(ERRLEVEL_DROP, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
    if (cl.snap.messageNum - snapshotNumber >= PACKET_BACKUP)
        return 0;
    const snapshotRecord_t *snap = &cl.snapshots[snapshotNumber & PACKET_MASK];
    if (!snap->valid)
        return 0;
    if (cl.parseEntitiesNum - snap->parseEntitiesNum >= CL_PARSE_ENTITIES)
        return 0;

    out->snapFlags = snap->snapFlags;
    out->ping = snap->ping;
    out->serverTime = snap->serverTime;
    memcpy(out->areamask, snap->areamask, sizeof(out->areamask));
    out->ps = snap->ps;
    out->serverCommandSequence = snap->serverCommandNum;
    int count = snap->numEntities;
    if (count > MAX_SNAPSHOT_ENTITIES) {
        Com_DeveloperPrint("CL_GetSnapshot: truncated %i entities to %i\n", count, MAX_SNAPSHOT_ENTITIES);
        count = MAX_SNAPSHOT_ENTITIES;
    }
    if (count < 0)
        count = 0;
    out->numEntities = count;
    for (int i = 0; i < count; i++)
        out->entities[i] = cl.parseEntities[(snap->parseEntitiesNum + i) & CL_PARSE_ENTITIES_MASK];
    return 1;
}

int CL_GetParseEntityState(int number, entityState_t *out)
{
    if (number >= cl.parseEntitiesNum)
        Com_RaiseError(ERRLEVEL_DROP, "CL_GetParseEntityState: %i >= %i", number, cl.parseEntitiesNum);
    if (number <= cl.parseEntitiesNum - CL_PARSE_ENTITIES)
        return 0;
    *out = cl.parseEntities[number & CL_PARSE_ENTITIES_MASK];
    return 1;
}

void CL_CurrentSnapshotNumber(int *number, int *serverTime)
{
    if (number)
        *number = cl.snap.messageNum;
    if (serverTime)
        *serverTime = cl.snap.serverTime;
}

int CL_CurrentUserCmdNumber(void)
{
    return cl.cmdNumber;
}

int CL_GetUserCmd(int number, usercmd_t *out)
{
    if (number > cl.cmdNumber)
        Com_RaiseError(ERRLEVEL_DROP, "CL_GetUserCmd: %i >= %i", number, cl.cmdNumber);
    if (number <= cl.cmdNumber - CL_CMD_BACKUP)
        return 0;
    *out = cl.cmds[number & CL_CMD_MASK];
    return 1;
}

int CL_GetServerCommand(int number)
{
    if (number <= conn.serverCommandSequence - MAX_RELIABLE_COMMANDS) {
        if (conn.demoPlaying)
            return 0;
        Com_RaiseError(ERRLEVEL_DROP, "CL_GetServerCommand: a reliable command was cycled out");
    }
    if (number > conn.serverCommandSequence)
        Com_RaiseError(ERRLEVEL_DROP, "CL_GetServerCommand: requested a command not received");

    conn.lastExecutedServerCommand = number;
    const char *text = conn.serverCommands[number & (MAX_RELIABLE_COMMANDS - 1)];
    if (cl_showServerCommands && cl_showServerCommands->intValue)
        Com_DeveloperPrint("serverCommand: %i : %s\n", number, text);

    for (;;) {
        Cmd_Tokenize(text);
        const char *cmd = Cmd_Arg(0);
        if (!strcmp(cmd, "disconnect")) {
            if (Cmd_ArgCount() < 2)
                Com_RaiseError(ERRLEVEL_SERVER_DISCONNECTED, "Server disconnected\n");
            Com_RaiseError(ERRLEVEL_SERVER_DISCONNECTED, "Server Disconnected - %s", Cmd_Arg(1));
        }
        if (!strcmp(cmd, "bcs0")) {
            // The pieces are joined raw, as "cs" takes its text: a quote may
            // fall in any piece.
            int length;
            const char *piece = CL_ConfigCommandText(text, &length);
            Com_sprintf(conn.bigConfigString, sizeof(conn.bigConfigString), "cs %s \"%.*s", Cmd_Arg(1), length,
                        piece);
            return 0;
        }
        if (!strcmp(cmd, "bcs1") || !strcmp(cmd, "bcs2")) {
            int last = !strcmp(cmd, "bcs2");
            int length;
            const char *part = CL_ConfigCommandText(text, &length);
            // A continuation without its start is no command.
            if (!conn.bigConfigString[0])
                return 0;
            int used = (int)strlen(conn.bigConfigString);
            if (used + length + last >= BIG_INFO_STRING)
                Com_RaiseError(ERRLEVEL_DROP, "bcs exceeded BIG_INFO_STRING");
            memcpy(conn.bigConfigString + used, part, length);
            conn.bigConfigString[used + length] = 0;
            if (!last)
                return 0;
            strcat(conn.bigConfigString, "\"");
            text = conn.bigConfigString;
            continue;
        }
        if (!strcmp(cmd, "cs")) {
            CL_UpdateConfigString(text);
            // The update may have tokenized other text: the module reads this line.
            Cmd_Tokenize(text);
            conn.bigConfigString[0] = 0; // a joined chain is used up
            return 1;
        }
        if (!strcmp(cmd, "map_restart")) {
            Con_ResetNotifyTimes();
            memset(cl.cmds, 0, sizeof(cl.cmds));
            return 1;
        }
        if (!strcmp(cmd, "popup"))
            return 0;
        if (!strcmp(cmd, "clientLevelShot")) {
            if (!Cvar_IntValue("sv_running"))
                return 0;
            Con_CloseConsole();
            Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
            return 1;
        }
        return 1;
    }
}

void CL_StoreViewOrigin(float x, float y, float z)
{
    cl.viewOrigin[0] = x;
    cl.viewOrigin[1] = y;
    cl.viewOrigin[2] = z;
}

void CL_CopyRendererConfig(rendererConfig_t *out)
{
    *out = cls.rendererConfig;
}

void CL_CopyConfigStringStore(configStringStore_t *out)
{
    *out = cl.gameState;
}

void CL_AddModuleCommand(const char *name)
{
    Cmd_AddCommand(name, nullptr);
}

// ---------------------------------------------------------------- map and hunk usage

// The whole of "hunkusage.dat" in a zone block with a terminator, or null.
static char *CL_ReadHunkUsageFile(void)
{
    fsHandle_t handle;
    int length = FSH_FOpenFile(HUNKUSAGE_FILE, &handle, FSMODE_READ);
    if (!handle)
        return nullptr;
    if (length < 0)
        length = 0;
    char *text = (char *)Z_Malloc(length + 1);
    FS_Read(text, length, handle);
    text[length] = 0;
    FS_CloseHandle(handle);
    return text;
}

// A name the file's tokens can hold: no blank, quote, comment start or
// byte outside printable ASCII (the parser reads those as blanks), else its
// line would split into tokens that no longer pair up.
static int CL_HunkUsageNameFits(const char *name)
{
    for (const char *c = name; *c; c++) {
        unsigned char b = (unsigned char)*c;
        if (b <= ' ' || b > '~' || b == '"' || (c[0] == '/' && (c[1] == '/' || c[1] == '*')))
            return 0;
    }
    return name[0] != 0;
}

// The next line of the file from *cursor: 1 with its pair in name and value
// when it holds a name that fits and a whole number, 0 for a line that
// cannot be read (blank lines are passed over); -1 at the end.
static int CL_NextHunkUsageLine(const char **cursor, char *name, int nameSize, int *value)
{
    for (;;) {
        const char *line = *cursor;
        if (!*line)
            return -1;
        const char *end = strchr(line, '\n');
        *cursor = end ? end + 1 : line + strlen(line);
        if (!end)
            end = *cursor;
        char text[MAX_STRING_CHARS];
        int length = (int)(end - line);
        if (length >= (int)sizeof(text))
            return 0;
        memcpy(text, line, length);
        text[length] = 0;
        char *words[3];
        int count = 0;
        for (char *w = strtok(text, " \t\r"); w && count < 3; w = strtok(NULL, " \t\r"))
            words[count++] = w;
        if (!count)
            continue;
        if (count != 2 || (int)strlen(words[0]) >= nameSize || !CL_HunkUsageNameFits(words[0]))
            return 0;
        char *last;
        errno = 0;
        long number = strtol(words[1], &last, 10);
        if (*last || last == words[1] || errno || number < INT_MIN || number > INT_MAX)
            return 0;
        Ys_strncpyz(name, words[0], nameSize);
        *value = (int)number;
        return 1;
    }
}

void CL_LoadExpectedHunkUsage(const char *mapPath)
{
    char *text = CL_ReadHunkUsageFile();
    if (text) {
        const char *p = text;
        char name[MAX_YsPATH];
        int value, got;
        while ((got = CL_NextHunkUsageLine(&p, name, sizeof(name), &value)) >= 0) {
            if (got && !Ys_stricmp(name, mapPath)) {
                Cvar_Assign("com_expectedhunkusage", va("%i", value));
                Z_Free(text);
                return;
            }
        }
        Z_Free(text);
    }
    Cvar_Assign("com_expectedhunkusage", "-1");
}

void CL_LoadMapForCGame(const char *mapPath)
{
    if (!Cvar_IntValue("sv_running"))
        CL_LoadExpectedHunkUsage(mapPath);
    int checksum;
    CM_LoadMap(mapPath, 1, &checksum);
}

// A hint or statistics file that could not be written, with the system's
// reason.
static void CL_WarnUnwritten(const char *file, int reason)
{
    Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: couldn't write %s: %s\n", file,
                     reason ? strerror(reason) : "the path is refused");
}

void CL_SaveHunkUsage(void)
{
    if (!CL_HunkUsageNameFits(cl_mapFileName)) {
        Com_DeveloperPrint("hunk use of \"%s\" not recorded\n", cl_mapFileName);
        return;
    }
    int value = Cvar_IntValue("hunk_soundadjust") + Cvar_IntValue("com_hunkused");

    // The other maps' pairs, then this map's: written to a new file that
    // replaces the old one only once all of it reached the disk, so a full
    // disk leaves the old file whole rather than cut (a cut one reads as
    // corrupt at the next level).
    char *text = CL_ReadHunkUsageFile();
    char line[MAX_YsPATH + 32];
    int lineLength = Com_sprintf(line, sizeof(line), "%s %i\n", cl_mapFileName, value);
    // A last pair without its newline gains one character.
    int room = (text ? (int)strlen(text) : 0) + 2 + lineLength;
    char *kept = (char *)Z_Malloc(room);
    int keptLength = 0;
    if (text) {
        // A line that cannot be read is only a lost hint: it is left out of
        // the file written anew, and the level goes on.
        int same = 0, unreadable = 0, got;
        const char *p = text;
        char name[MAX_YsPATH];
        int number;
        while ((got = CL_NextHunkUsageLine(&p, name, sizeof(name), &number)) >= 0) {
            if (!got) {
                unreadable++;
                continue;
            }
            if (!Ys_stricmp(name, cl_mapFileName)) {
                same = number == value;
                continue;
            }
            keptLength += Com_sprintf(kept + keptLength, room - keptLength, "%s %i\n", name, number);
        }
        Z_Free(text);
        if (unreadable)
            Com_ConsolePrint(S_COLOUR_YELLOW "WARNING: %s: %i line%s that cannot be read left out\n", HUNKUSAGE_FILE,
                             unreadable, unreadable == 1 ? "" : "s");
        else if (same) {
            Z_Free(kept);
            return;
        }
    }
    memcpy(kept + keptLength, line, lineLength + 1);
    keptLength += lineLength;

    // The file is only a hint for the next load: a home folder that cannot
    // take it (read-only, full, not ours) is told and the level goes on.
    fsHandle_t handle = FS_FOpenReplacement(HUNKUSAGE_FILE);
    if (!handle) {
        int reason = errno;
        Z_Free(kept);
        CL_WarnUnwritten(HUNKUSAGE_FILE, reason);
        return;
    }
    int written = FS_WriteUnreported(kept, keptLength, handle);
    Z_Free(kept);
    if (FS_CloseReplacement(handle, HUNKUSAGE_FILE) || written != keptLength) {
        CL_WarnUnwritten(HUNKUSAGE_FILE, errno);
        return;
    }
    FSH_FOpenFile(HUNKUSAGE_FILE, &handle, FSMODE_READ);
    if (handle)
        FS_CloseHandle(handle);
}

// ---------------------------------------------------------------- the client-game clock

void CL_EnterActiveState(void)
{
    if (cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE)
        return;
    cls.state = CONN_ACTIVE;
    cl.serverTimeDelta = cl.snap.serverTime - cls.realtime;
    cl.oldServerTime = cl.snap.serverTime;
    conn.timeDemoBaseTime = cl.snap.serverTime;
    char action[MAX_STRING_CHARS];
    Ys_strncpyz(action, Cvar_CommandText("activeAction"), sizeof(action));
    if (action[0]) {
        Cbuf_AddText(action);
        Cvar_Assign("activeAction", "");
    }
}

void CL_TuneServerTimeDelta(void)
{
    cl.newSnapshots = 0;
    if (conn.demoPlaying)
        return;
    int show = cl_showTimeDelta && cl_showTimeDelta->intValue;
    int newDelta = cl.snap.serverTime - cls.realtime;
    int diff = newDelta - cl.serverTimeDelta;
    if (diff < 0)
        diff = -diff;
    if (diff > 500) {
        cl.serverTimeDelta = newDelta;
        cl.oldServerTime = cl.snap.serverTime;
        cl.serverTime = cl.snap.serverTime;
        if (show)
            Com_ConsolePrint("<RESET> ");
    } else if (diff > 100) {
        if (show)
            Com_ConsolePrint("<FAST> ");
        cl.serverTimeDelta = (cl.serverTimeDelta + newDelta) >> 1;
    } else {
        float timescale = Cvar_FloatValue("timescale");
        if (timescale == 0.0f || timescale == 1.0f) {
            if (cl.extrapolatedSnapshot) {
                cl.extrapolatedSnapshot = 0;
                cl.serverTimeDelta -= 2;
            } else {
                cl.serverTimeDelta++;
            }
        }
    }
    if (show)
        Com_ConsolePrint("%i ", cl.serverTimeDelta);
}

void CL_SetCGameTime(void)
{
    if (cls.state != CONN_ACTIVE) {
        if (cls.state != CONN_PRIMED)
            return;
        if (conn.demoPlaying) {
            if (!conn.firstDemoFrameSkipped) {
                conn.firstDemoFrameSkipped = 1;
                return;
            }
            CL_ReadDemoMessage();
        }
        if (cl.newSnapshots) {
            cl.newSnapshots = 0;
            CL_EnterActiveState();
        }
        if (cls.state != CONN_ACTIVE)
            return;
    }
    if (!cl.snap.valid)
        Com_RaiseError(ERRLEVEL_DROP, "CL_SetCGameTime: !cl.snap.valid");
    if (Cvar_IntValue("sv_running") && Cvar_IntValue("sv_paused") && Cvar_IntValue("cl_paused"))
        return;
    if (cl.snap.serverTime < cl.oldFrameServerTime) {
        if (!Ys_stricmp(cls.serverName, "localhost"))
            CL_EnterActiveState();
        else
            Com_RaiseError(ERRLEVEL_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
    }
    cl.oldFrameServerTime = cl.snap.serverTime;

    if (!(conn.demoPlaying && cl_freezeDemo->intValue)) {
        int nudge = cl_timeNudge->intValue;
        nudge = nudge < -30 ? -30 : nudge > 30 ? 30 : nudge;
        cl.serverTime = cls.realtime + cl.serverTimeDelta - nudge;
        if (cl.serverTime < cl.oldServerTime)
            cl.serverTime = cl.oldServerTime;
        cl.oldServerTime = cl.serverTime;
        if (cls.realtime + cl.serverTimeDelta >= cl.snap.serverTime - 5)
            cl.extrapolatedSnapshot = 1;
    }
    if (cl.newSnapshots)
        CL_TuneServerTimeDelta();

    if (!conn.demoPlaying)
        return;
    if (cl_timedemo->intValue) {
        if (!conn.timeDemoStart)
            conn.timeDemoStart = Sys_ElapsedMsec();
        conn.timeDemoFrames++;
        cl.serverTime = conn.timeDemoBaseTime + conn.timeDemoFrames * 50;
    }
    while (cl.serverTime >= cl.snap.serverTime) {
        CL_ReadDemoMessage();
        if (cls.state != CONN_ACTIVE)
            return;
    }
}

// ---------------------------------------------------------------- UI menus from the client game

static void CL_CGameOpenMenu(const char *name)
{
    if (cls.state != CONN_ACTIVE || conn.demoPlaying || !uivm)
        return;
    static const struct {
        const char *name;
        int menu;
    } menus[] = {
        { "UIMENU_KV_PICKTEAM", UIMENU_KV_PICKTEAM },
        { "UIMENU_KV_PICKPLAYER", UIMENU_KV_PICKPLAYER },
        { "UIMENU_KV_QUICKMESSAGE", UIMENU_KV_QUICKMESSAGE },
        { "UIMENU_KV_QUICKMESSAGEALT", UIMENU_KV_QUICKMESSAGEALT },
        { "UIMENU_KV_LIMBO", UIMENU_KV_LIMBO },
        { "hbook1", UIMENU_HBOOK1 },
        { "hbook2", UIMENU_HBOOK2 },
        { "hbook3", UIMENU_HBOOK3 },
    };
    int menu = UIMENU_CGAME_DEFAULT;
    for (const auto &m : menus) {
        if (name && !Ys_stricmp(name, m.name)) {
            menu = m.menu;
            break;
        }
    }
    if (menu == UIMENU_KV_LIMBO)
        VM_Call(uivm, UIE_GET_ACTIVE_MENU);
    VM_Call(uivm, UIE_SET_ACTIVE_MENU, menu);
}

static void CL_CGameCloseLimbo(const char *name)
{
    if (!uivm || !name || Ys_stricmp(name, "UIMENU_KV_LIMBO"))
        return;
    if (VM_Call(uivm, UIE_GET_ACTIVE_MENU) != UIMENU_KV_LIMBO)
        return;
    VM_Call(uivm, UIE_KEY_EVENT, K_ESCAPE, 1);
    VM_Call(uivm, UIE_KEY_EVENT, K_ESCAPE, 1);
}

// ---------------------------------------------------------------- dispatcher

// ---------------------------------------------------------------- calls with checks of their own

static int CL_CGameJoinArgsCopy(const int *args)
{
    char *buffer = Mod_Buffer(args[1], args[2]);
    if (buffer)
        Cmd_JoinArgsCopy(buffer, args[2]);
    return 0;
}

static int CL_CGameForwardToServerGame(const int *args)
{
    if (cl_localServer.serverGameCall)
        cl_localServer.serverGameCall(args[1], args[2]);
    return 0;
}

static int CL_CGamePrintInt(const int *args)
{
    Com_ConsolePrint("%s%i\n", Mod_Text(args[1]), args[2]);
    return 0;
}

static int CL_CGamePrintFloat(const int *args)
{
    Com_ConsolePrint("%s%f\n", Mod_Text(args[1]), BitsAsFloat(args[2]));
    return 0;
}

static int CL_CGameAddLimboChatLine(const int *args)
{
    const char *text = VM_DataString(args[1]);
    if (text)
        CL_AddLimboChatLine(text);
    return 0;
}

// The client game's own argument forms, each a record that must be there:
// 'L' a listener's three axis vectors, 'S' the config-string store, 'G' a
// snapshot, 'U' a user command, 'F' one float.
static void *CL_CGameForm(char kind, int offset, int *length)
{
    switch (kind) {
    case 'L':
        *length = 3 * (int)sizeof(vector3_t);
        break;
    case 'S':
        *length = (int)sizeof(configStringStore_t);
        break;
    case 'G':
        *length = (int)sizeof(gameSnapshot_t);
        break;
    case 'U':
        *length = (int)sizeof(usercmd_t);
        break;
    case 'F':
        *length = (int)sizeof(float);
        break;
    default:
        return CL_ModuleForm(kind, offset, length);
    }
    return Mod_NeedBlock(offset, *length);
}

// A client-game call's number, checked against the module's list; its rows
// take their answer from there.
#define CG_NUMBER(number)             MODCALL_CALL(CGameTrap_Answer, number)
#define CG_ROW(number, args, routine) MODCALL_LIST_ROW(CGameTrap_Answer, number, args, routine),
#define CG_RAW_ROW(number, routine)   MODCALL_LIST_RAW_ROW(CGameTrap_Answer, number, routine),
#define CG_NO_ROW(number)             MODCALL_LIST_NO_ROW(CGameTrap_Answer, number),

// The client game's calls, sorted by number, but for those both client
// modules have (cg_sharedOps) and the frequent ones the handler takes
// first (CG_FAST_CALLS). A number the module may call that does nothing
// has a row too.
#define CG_CALLS(ROW, RAW_ROW, NO_ROW)                                                                       \
    RAW_ROW(CGT_CMD_JOIN_ARGS_COPY, CL_CGameJoinArgsCopy)                                                    \
    ROW(CGT_CBUF_ADD_TEXT, "T", Cbuf_AddText)                                                           \
    ROW(CGT_ADD_MODULE_COMMAND, "T", CL_AddModuleCommand)                                               \
    ROW(CGT_QUEUE_RELIABLE_COMMAND, "T", CL_QueueReliableCommand)                                       \
    ROW(CGT_CM_LOAD_MAP, "T", CL_LoadMapForCGame)                                                       \
    ROW(CGT_CM_INLINE_MODEL_COUNT, "", CM_InlineModelCount)                                             \
    ROW(CGT_CM_INLINE_MODEL, "i", CM_InlineModel)                                                       \
    ROW(CGT_S_QUEUE_SOUND, "viii", S_QueueSound)                                                        \
    ROW(CGT_S_QUEUE_SOUND_EX, "viiii", S_QueueSoundEx)                                                  \
    ROW(CGT_S_CLEAR_LOOPS, "", S_ClearLoops)                                                            \
    NO_ROW(CGT_NOTHING_37)                                                                                   \
    ROW(CGT_S_SET_LISTENER, "iXL", S_SetListener)                                                       \
    ROW(CGT_S_START_STREAMING_SOUND, "TTiii", S_StartStreamingSound)                                    \
    ROW(CGT_COPY_CONFIG_STRING_STORE, "S", CL_CopyConfigStringStore)                                    \
    ROW(CGT_CURRENT_SNAPSHOT_NUMBER, "kk", CL_CurrentSnapshotNumber)                                    \
    ROW(CGT_GET_SNAPSHOT, "iG", CL_GetSnapshot)                                                         \
    ROW(CGT_GET_SERVER_COMMAND, "i", CL_GetServerCommand)                                               \
    ROW(CGT_CURRENT_USERCMD_NUMBER, "", CL_CurrentUserCmdNumber)                                        \
    ROW(CGT_GET_USERCMD, "iU", CL_GetUserCmd)                                                           \
    ROW(CGT_SET_CGAME_CMD_VALUES, "iifii", CL_SetCGameCmdValues)                                        \
    ROW(CGT_STORE_VIEW_ORIGIN, "fff", CL_StoreViewOrigin)                                               \
    ROW(CGT_KEY_FIRST_KEY_BOUND_TO, "T", Key_FirstKeyBoundTo)                                           \
    ROW(CGT_ROUND_VECTOR, "X", Sys_RoundVector)                                                         \
    ROW(CGT_CMD_DELETE_COMMAND, "T", Cmd_DeleteCommand)                                                 \
    RAW_ROW(CGT_FORWARD_TO_SERVER_GAME, CL_CGameForwardToServerGame)                                         \
    NO_ROW(CGT_NOTHING_96)                                                                                   \
    ROW(CGT_CAMERA_LOAD_PATH, "iT", Camera_LoadPath)                                                    \
    ROW(CGT_CAMERA_START_PATH, "ii", Camera_StartPath)                                                  \
    ROW(CGT_CAMERA_GET_VIEW, "iiXXF", Camera_GetView)                                                   \
    RAW_ROW(CGT_PRINT_INT, CL_CGamePrintInt)                                                                 \
    RAW_ROW(CGT_PRINT_FLOAT, CL_CGamePrintFloat)                                                             \
    ROW(CGT_CLAMPED_ACOS, "f", Com_ClampedAcos)                                                         \
    ROW(CGT_UI_OPEN_MENU, "s", CL_CGameOpenMenu)                                                        \
    ROW(CGT_UI_CLOSE_LIMBO, "s", CL_CGameCloseLimbo)                                                    \
    RAW_ROW(CGT_ADD_LIMBO_CHAT_LINE, CL_CGameAddLimboChatLine)                                               \
    /* a new row goes above, in number order */

static const moduleCall_t cg_calls[] = { CG_CALLS(CG_ROW, CG_RAW_ROW, CG_NO_ROW) };

MODCALL_TABLE_ACCESSOR(moduleCall_t, CL_CGameCallRows, cg_calls)

// The renderer rows' routines are its exports, by slot.
static const moduleHost_t cg_host = { (void (*const *)(void))&cls.re, CL_CGameForm, CL_CGAME_FILE_OWNER };

// Every call number's row, the module's own or a shared one.
static const moduleCall_t *cg_rowsByNumber[CGT_LAST_TRAP + 1];
static clCallIndex_t cg_index = { CL_CGameCallRows, CL_CGameSharedOps, CGT_LAST_TRAP + 1, cg_rowsByNumber, 0 };

// The frequent calls of every frame, the handler's switch cases in front
// of the lookup. The switch is over their enumeration, so that the
// compiler refuses a listed number without its case and a case the list
// lacks.
#define CG_FAST_CALLS(X)                                                                                     \
    X(CGT_CM_BOX_CLIP_HANDLE)                                                                                \
    X(CGT_CM_CAPSULE_CLIP_HANDLE)                                                                            \
    X(CGT_CM_CONTENTS_AT_POINT)                                                                              \
    X(CGT_CM_CONTENTS_AT_POINT_ORIENTED)                                                                     \
    X(CGT_CM_TRACE_BOX)                                                                                      \
    X(CGT_CM_TRACE_CAPSULE)                                                                                  \
    X(CGT_CM_TRACE_BOX_ORIENTED)                                                                             \
    X(CGT_CM_TRACE_CAPSULE_ORIENTED)                                                                         \
    X(CGT_S_ADD_LOOPING_SOUND)                                                                               \
    X(CGT_S_ADD_LOOPING_SOUND_2)                                                                             \
    X(CGT_S_UPDATE_ENTITY_POSITION)
#define CG_FAST_ENUMERATOR(number) CG_FAST_##number = number,
enum cgFastCall_t : int { CG_FAST_CALLS(CG_FAST_ENUMERATOR) };

int CL_CGameTrapHandler(int *args)
{
    int trap = args[0];
    // The frequent calls of every frame (collision, the sounds of the
    // entities in view), taken before the lookup. The module's vectors and
    // records may lie at any address: those that are not aligned are
    // worked on in aligned copies (Mod_AlignIn).
    vector3_t v[6];
    switch ((cgFastCall_t)trap) {
    case CG_NUMBER(CGT_CM_BOX_CLIP_HANDLE):
    case CG_NUMBER(CGT_CM_CAPSULE_CLIP_HANDLE):
        return CM_BoxClipHandle(Mod_NeedVectorIn(args[1], v[0]), Mod_NeedVectorIn(args[2], v[1]),
                                trap == CGT_CM_CAPSULE_CLIP_HANDLE);
    case CG_NUMBER(CGT_CM_CONTENTS_AT_POINT):
        return CM_ContentsAtPoint(Mod_NeedVectorIn(args[1], v[0]), args[2]);
    case CG_NUMBER(CGT_CM_CONTENTS_AT_POINT_ORIENTED):
        return CM_ContentsAtPointOriented(Mod_NeedVectorIn(args[1], v[0]), args[2], Mod_NeedVectorIn(args[3], v[1]),
                                          Mod_NeedVectorIn(args[4], v[2]));
    case CG_NUMBER(CGT_CM_TRACE_BOX):
    case CG_NUMBER(CGT_CM_TRACE_CAPSULE): {
        void *result = Mod_NeedBlock(args[1], (int)sizeof(traceResult_t));
        traceResult_t local;
        traceResult_t *work = (traceResult_t *)Mod_AlignIn(result, &local, (int)sizeof(local));
        CM_TraceBox(work, Mod_NeedVectorIn(args[2], v[0]), Mod_NeedVectorIn(args[3], v[1]),
                    Mod_VectorIn(args[4], v[2]), Mod_VectorIn(args[5], v[3]), args[6], args[7],
                    trap == CGT_CM_TRACE_CAPSULE);
        Mod_AlignOut(result, work, (int)sizeof(local));
        return 0;
    }
    case CG_NUMBER(CGT_CM_TRACE_BOX_ORIENTED):
    case CG_NUMBER(CGT_CM_TRACE_CAPSULE_ORIENTED): {
        void *result = Mod_NeedBlock(args[1], (int)sizeof(traceResult_t));
        traceResult_t local;
        traceResult_t *work = (traceResult_t *)Mod_AlignIn(result, &local, (int)sizeof(local));
        CM_TraceBoxOriented(work, Mod_NeedVectorIn(args[2], v[0]), Mod_NeedVectorIn(args[3], v[1]),
                            Mod_VectorIn(args[4], v[2]), Mod_VectorIn(args[5], v[3]), args[6], args[7],
                            Mod_NeedVectorIn(args[8], v[4]), Mod_NeedVectorIn(args[9], v[5]),
                            trap == CGT_CM_TRACE_CAPSULE_ORIENTED);
        Mod_AlignOut(result, work, (int)sizeof(local));
        return 0;
    }
    case CG_NUMBER(CGT_S_ADD_LOOPING_SOUND):
    case CG_NUMBER(CGT_S_ADD_LOOPING_SOUND_2):
        S_AddLoopingSound(args[1], Mod_NeedVectorIn(args[2], v[0]), Mod_NeedVectorIn(args[3], v[1]), args[4],
                          args[5], args[6]);
        return 0;
    case CG_NUMBER(CGT_S_UPDATE_ENTITY_POSITION):
        S_UpdateEntityPosition(args[1], Mod_NeedVectorIn(args[2], v[0]));
        return 0;
    }
    if (const moduleCall_t *row = CL_ModuleCallRow(&cg_index, trap))
        return Mod_HostCall(&cg_host, row, args);
    Com_RaiseError(ERRLEVEL_DROP, "Bad cgame system trap: %i", trap);
}

// Every call of each client module's list has its one place: an own row,
// a shared-map entry or a fast case.
static constexpr int cg_callNumbers[] = {
    CG_CALLS(MODCALL_NUMBER_ITEM, MODCALL_NUMBER_ITEM, MODCALL_NUMBER_ITEM)
};
static constexpr int cg_fastNumbers[] = { CG_FAST_CALLS(MODCALL_NUMBER_ITEM) };
static constexpr int CL_CGameCallPlaces(int number)
{
    return Mod_Times(cg_callNumbers, number) + Mod_Times(cg_sharedOps, &clModuleOpMap_t::trap, number) +
           Mod_Times(cg_fastNumbers, number);
}
#define CG_PLACED(number, name, answer) MODCALL_PLACED_ONCE(CL_CGameCallPlaces(number), name)
CGAME_TRAPS(CG_PLACED)

static constexpr int ui_callNumbers[] = {
    UI_CALLS(MODCALL_NUMBER_ITEM, MODCALL_NUMBER_ITEM, MODCALL_NUMBER_ITEM)
};
static constexpr int CL_UICallPlaces(int number)
{
    return Mod_Times(ui_callNumbers, number) + Mod_Times(ui_sharedOps, &clModuleOpMap_t::trap, number);
}
#define UI_PLACED(number, name, answer) MODCALL_PLACED_ONCE(CL_UICallPlaces(number), name)
UI_TRAPS(UI_PLACED)
