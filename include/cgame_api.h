// The client-game module's numbered entry points and system calls. The
// module is built separately (native library or bytecode), so only these
// numbers bind the two sides; every number is fixed.
#pragma once

// Entries the engine calls with VM_Call.
typedef enum {
    CGE_INIT = 0, // server message sequence, server command sequence, client number
    CGE_SHUTDOWN = 1,
    CGE_CONSOLE_COMMAND = 2,   // -> nonzero when handled
    CGE_DRAW_FRAME = 3,        // client server time, stereo frame, demo-playback flag
    CGE_TELL_TARGET = 4,       // "messagemode3": -> a client number 0..63, anything else for none
    CGE_TELL_OTHER_TARGET = 5, // "messagemode4": the same
    CGE_KEY_EVENT = 6,         // key code, down flag
    CGE_MOUSE_EVENT = 7,       // dx, dy
    CGE_FOCUS_LOST = 8,        // 0
    CGE_FORWARDED_QUERY = 9    // three integers from the server game module -> answer
} cgameEntry_t;

// System calls: element 0 of the module's int array. Pointer arguments are
// data offsets of the module; floats travel as their bit patterns.
// 21 and 87 are not calls (the handler refuses them like any number above
// CGT_LAST_TRAP).
typedef enum {
    CGT_PRINT = 0,
    CGT_ERROR = 1,
    CGT_MILLISECONDS = 2,
    CGT_CVAR_REGISTER_MIRROR = 3,
    CGT_CVAR_UPDATE = 4,
    CGT_CVAR_ASSIGN = 5,
    CGT_CVAR_COPY_STRING_VALUE = 6,
    CGT_CMD_ARG_COUNT = 7,
    CGT_CMD_ARG_COPY = 8,
    CGT_CMD_JOIN_ARGS_COPY = 9,
    CGT_FS_FOPEN_FILE = 10,
    CGT_FS_READ = 11,
    CGT_FS_WRITE = 12,
    CGT_FS_CLOSE_HANDLE = 13,
    CGT_CBUF_ADD_TEXT = 14,
    CGT_ADD_MODULE_COMMAND = 15,
    CGT_QUEUE_RELIABLE_COMMAND = 16,
    CGT_UPDATE_SCREEN = 17,
    CGT_CM_LOAD_MAP = 18,
    CGT_CM_INLINE_MODEL_COUNT = 19,
    CGT_CM_INLINE_MODEL = 20,
    CGT_CM_BOX_CLIP_HANDLE = 22,
    CGT_CM_CONTENTS_AT_POINT = 23,
    CGT_CM_CONTENTS_AT_POINT_ORIENTED = 24,
    CGT_CM_TRACE_BOX = 25,
    CGT_CM_TRACE_BOX_ORIENTED = 26,
    CGT_CM_TRACE_CAPSULE = 27,
    CGT_CM_TRACE_CAPSULE_ORIENTED = 28,
    CGT_CM_CAPSULE_CLIP_HANDLE = 29,
    CGT_R_MARK_FRAGMENTS = 30,
    CGT_S_QUEUE_SOUND = 31,
    CGT_S_QUEUE_SOUND_EX = 32,
    CGT_S_START_LOCAL_SOUND = 33,
    CGT_S_CLEAR_LOOPS = 34,
    CGT_S_ADD_LOOPING_SOUND = 35,
    CGT_S_UPDATE_ENTITY_POSITION = 36,
    CGT_NOTHING_37 = 37, // takes one integer, answers 0
    CGT_S_SET_LISTENER = 38,
    CGT_S_REGISTER_SFX = 39,
    CGT_S_START_BACKGROUND_TRACK = 40,
    CGT_S_START_STREAMING_SOUND = 41,
    CGT_R_LOAD_WORLD_MAP = 42,
    CGT_R_REGISTER_MODEL = 43,
    CGT_R_REGISTER_SKIN = 44,
    CGT_R_REGISTER_SHADER = 45,
    CGT_R_SKIN_MODEL_NAME = 46,
    CGT_R_MODEL_SURFACE_SHADER = 47,
    CGT_R_REGISTER_FONT = 48,
    CGT_R_CLEAR_SCENE = 49,
    CGT_R_ADD_REF_ENTITY_TO_SCENE = 50,
    CGT_R_GET_ENTITY_TOKEN = 51,
    CGT_R_ADD_POLY_TO_SCENE = 52,
    CGT_R_ADD_POLYS_TO_SCENE = 53,
    CGT_R_ADD_LIGHT_TO_SCENE = 54,
    CGT_R_ADD_FLARE_TO_SCENE = 55,
    CGT_R_SET_FOG = 56,
    CGT_R_RENDER_SCENE = 57,
    CGT_R_SET_COLOR = 58,
    CGT_R_STRETCH_PIC = 59,
    CGT_R_STRETCH_PIC_FADE = 60,
    CGT_R_GET_MODEL_BOX = 61,
    CGT_R_INTERPOLATE_TAG = 62,
    CGT_COPY_RENDERER_CONFIG = 63,
    CGT_COPY_CONFIG_STRING_STORE = 64,
    CGT_CURRENT_SNAPSHOT_NUMBER = 65,
    CGT_GET_SNAPSHOT = 66,
    CGT_GET_SERVER_COMMAND = 67,
    CGT_CURRENT_USERCMD_NUMBER = 68,
    CGT_GET_USERCMD = 69,
    CGT_SET_CGAME_CMD_VALUES = 70,
    CGT_STORE_VIEW_ORIGIN = 71,
    CGT_R_REGISTER_SHADER_NOMIP = 72,
    CGT_HUNK_FREE_SPACE = 73,
    CGT_KEY_IS_DOWN = 74,
    CGT_GET_INPUT_FOCUS = 75,
    CGT_SET_INPUT_FOCUS = 76,
    CGT_KEY_FIRST_KEY_BOUND_TO = 77,
    CGT_PRECOMP_DEFINE_GLOBAL = 78,
    CGT_PRECOMP_OPEN_SOURCE = 79,
    CGT_PRECOMP_CLOSE_SOURCE = 80,
    CGT_PRECOMP_NEXT_TOKEN = 81,
    CGT_PRECOMP_SOURCE_POSITION = 82,
    CGT_S_END_BACKGROUND_TRACK = 83,
    CGT_WALL_CLOCK = 84,
    CGT_ROUND_VECTOR = 85,
    CGT_CMD_DELETE_COMMAND = 86,
    CGT_FORWARD_TO_SERVER_GAME = 88,
    CGT_CIN_PLAY_CINEMATIC = 89,
    CGT_CIN_STOP_CINEMATIC = 90,
    CGT_CIN_ADVANCE_CINEMATIC = 91,
    CGT_CIN_DRAW_FRAME = 92,
    CGT_CIN_SET_DRAW_AREA = 93,
    CGT_R_REMAP_SHADER = 94,
    CGT_S_ADD_LOOPING_SOUND_2 = 95, // the same as CGT_S_ADD_LOOPING_SOUND
    CGT_NOTHING_96 = 96,
    CGT_CAMERA_LOAD_PATH = 97,
    CGT_CAMERA_START_PATH = 98,
    CGT_CAMERA_GET_VIEW = 99,
    CGT_MEMSET = 100,
    CGT_MEMCPY = 101,
    CGT_STRNCPY = 102,
    CGT_SIN = 103,
    CGT_COS = 104,
    CGT_ATAN2 = 105,
    CGT_SQRT = 106,
    CGT_FLOOR = 107,
    CGT_CEIL = 108,
    CGT_PRINT_INT = 109,   // "%s%i\n"
    CGT_PRINT_FLOAT = 110, // "%s%f\n"
    CGT_CLAMPED_ACOS = 111,
    CGT_UI_OPEN_MENU = 112,
    CGT_UI_CLOSE_LIMBO = 113,
    CGT_ADD_LIMBO_CHAT_LINE = 114,
    CGT_R_ROTATED_PIC = 115,
    CGT_KEY_BINDING_TEXT = 116,
    CGT_KEY_BIND_COMMAND = 117,
    CGT_KEY_CODE_NAME = 118,
    CGT_TRANSLATE_TEXT = 119,

    CGT_LAST_TRAP = 119
} cgameTrap_t;

static_assert(sizeof(cgameTrap_t) == 4, "cgameTrap_t is an int32");

// System calls whose result is a float, returned as its bit pattern. The
// engine's rows of these calls are checked against this list when it is
// built.
static constexpr int CGameTrap_ReturnsFloat(int trap)
{
    switch (trap) {
    case CGT_SIN:
    case CGT_COS:
    case CGT_ATAN2:
    case CGT_SQRT:
    case CGT_FLOOR:
    case CGT_CEIL:
    case CGT_CLAMPED_ACOS:
        return 1;
    default:
        return 0;
    }
}

// The numbers that are calls: none above CGT_LAST_TRAP, nor 21 and 87.
static constexpr int CGameTrap_IsValid(int trap)
{
    return trap >= 0 && trap <= CGT_LAST_TRAP && trap != 21 && trap != 87;
}
