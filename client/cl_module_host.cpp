// The calls both client modules have: their rows, the answers they give
// (the modules' lists' for the numbers that reach them), the argument forms
// they use, each module's index of its numbers' rows and the runner of a
// shared call, beneath both modules' hosts.
#include "client/cl_module_host.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "include/precomp_api.h"
#include "include/cgame_api.h"
#include "include/ui_api.h"
#include "client/cl_cgame_calls.h"
#include "client/cl_ui_calls.h"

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
        cls.re.RE_AddPolysToScene(a[0], a[1], (const polyVertex_t *)Mod_RoomAlignIn(&room, verts, length),
                                  a[3]);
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
    const refEntity_t *ent = (const refEntity_t *)Mod_AlignIn(
        Mod_NeedBlock(args[2], (int)sizeof(refEntity_t)), &local, (int)sizeof(local));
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

void CL_CopyRendererConfig(rendererConfig_t *out)
{
    *out = cls.rendererConfig;
}

// A shared row answers as the modules' numbers that reach it: the client
// game's list, else the interface's; 0 for an operation no number reaches.
#define CL_CGAME_ANSWER_OF(number, operation)                                                                \
    if ((operation) == op)                                                                                   \
        return CGameTrap_Answer(number);
#define CL_UI_ANSWER_OF(number, operation)                                                                   \
    if ((operation) == op)                                                                                   \
        return UITrap_Answer(number);
static constexpr char CL_CGameAnswerOf(int op)
{
    CG_SHARED_CALLS(CL_CGAME_ANSWER_OF)
    return 0;
}
static constexpr char CL_UIAnswerOf(int op)
{
    UI_SHARED_CALLS(CL_UI_ANSWER_OF)
    return 0;
}
static constexpr char CL_SharedAnswer(int op)
{
    return CL_CGameAnswerOf(op) ? CL_CGameAnswerOf(op) : CL_UIAnswerOf(op);
}

// One row serves both modules' numbers of an operation: the interface's
// list must give its number the client game's answer.
#define CL_UI_AGREES(number, operation)                                                                      \
    static_assert(!CL_CGameAnswerOf(operation) || CL_CGameAnswerOf(operation) == UITrap_Answer(number),      \
                  #number " answers otherwise than the client game's number of its shared row");
UI_SHARED_CALLS(CL_UI_AGREES)

#define CL_SHARED_REACHED(op, ...)                                                                           \
    static_assert(CL_SharedAnswer(op), #op " is a shared row no module's number reaches");
#define CL_RENDERER_REACHED(field, ...)                                                                      \
    static_assert(CL_SharedAnswer(MOP_RE(field)), #field " is a shared row no module's number reaches");
CL_SHARED_CALLS(CL_SHARED_REACHED, CL_SHARED_REACHED, CL_RENDERER_REACHED, CL_RENDERER_REACHED)

#define CL_SHARED_ROW(op, args, routine) MODCALL_ROW(op, CL_SharedAnswer(op), args, routine),
#define CL_SHARED_RAW_ROW(op, routine)   CL_SHARED_ROW(op, nullptr, routine)
// A renderer row reaches the export of its field, whose type the compiler
// checks the row's letters against.
#define CL_RENDERER_ROW(field, args, unavailable)                                                            \
    MODCALL_FIELD_ROW(MOP_RE(field), CL_SharedAnswer(MOP_RE(field)), args, rendererExports_t, field,         \
                      unavailable),
// A raw one checks its export itself, and says what it answers without.
#define CL_RENDERER_RAW_ROW(field, routine, unavailable)                                                     \
    { MOP_RE(field),                                                                                         \
      CL_SharedAnswer(MOP_RE(field)),                                                                        \
      nullptr,                                                                                               \
      MODCALL_CHECKED(routine, CL_SharedAnswer(MOP_RE(field)), nullptr),                                     \
      MOP_RE(field) - MOP_RENDERER,                                                                          \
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
