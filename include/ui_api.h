// The user-interface module's numbered entry points and system calls. The
// module is built separately (native library or bytecode), so only these
// numbers bind the two sides; every number is fixed.
#pragma once

// The version UIE_GET_API_VERSION must answer.
#define UI_API_VERSION 4

// Entries the engine calls with VM_Call.
typedef enum {
    UIE_GET_API_VERSION = 0, // -> UI_API_VERSION
    UIE_INIT = 1,            // in-game flag (connection state 2..7)
    UIE_SHUTDOWN = 2,
    UIE_KEY_EVENT = 3,            // key code (a character as its code | K_CHAR_FLAG), down flag
    UIE_MOUSE_EVENT = 4,          // dx, dy
    UIE_REFRESH = 5,              // real time
    UIE_IS_FULLSCREEN = 6,        // -> nonzero when the interface covers the screen
    UIE_SET_ACTIVE_MENU = 7,      // uiMenu_t
    UIE_GET_ACTIVE_MENU = 8,      // -> uiMenu_t
    UIE_CONSOLE_COMMAND = 9,      // real time -> nonzero when handled
    UIE_DRAW_CONNECT_SCREEN = 10, // overlay flag
    UIE_KEY_WANTED = 12           // key code -> nonzero when the interface wants it
} uiEntry_t;

// Menu numbers the engine passes to UIE_SET_ACTIVE_MENU or compares with
// the answer of UIE_GET_ACTIVE_MENU; what each shows is the module's.
typedef enum {
    UIMENU_NONE = 0,
    UIMENU_MAIN = 1,
    UIMENU_INGAME = 2,
    UIMENU_NOTEBOOK = 7,      // closed by a key bound to "notebook"
    UIMENU_CGAME_DEFAULT = 8, // what a client-game menu request opens for an unknown name
    UIMENU_HELP = 9,          // closed by a key bound to "help"
    UIMENU_HBOOK1 = 10,
    UIMENU_HBOOK2 = 11,
    UIMENU_HBOOK3 = 12,
    UIMENU_KV_PICKTEAM = 13,
    UIMENU_KV_PICKPLAYER = 14,
    UIMENU_KV_QUICKMESSAGE = 15,
    UIMENU_KV_QUICKMESSAGEALT = 16,
    UIMENU_KV_LIMBO = 17
} uiMenu_t;

// System calls: element 0 of the module's int array. Pointer arguments are
// data offsets of the module; floats travel as their bit patterns.
// Numbers missing below are refused as bad calls (UITrap_IsValid), but
// for 60, 61 and 88, which name no operation.
typedef enum {
    UIT_ERROR = 0,
    UIT_PRINT = 1,
    UIT_MILLISECONDS = 2,
    UIT_CVAR_ASSIGN = 3,
    UIT_CVAR_FLOAT_VALUE = 4,
    UIT_CVAR_COPY_STRING_VALUE = 5,
    UIT_CVAR_ASSIGN_NUMBER = 6,
    UIT_CVAR_REVERT = 7,
    UIT_CVAR_CREATE = 8,
    UIT_CVAR_COPY_INFO = 9,
    UIT_CMD_ARG_COUNT = 10,
    UIT_CMD_ARG_COPY = 11,
    UIT_CBUF_EXECUTE_TEXT = 12,
    UIT_FS_FOPEN_FILE = 13,
    UIT_FS_READ = 14,
    UIT_FS_WRITE = 15,
    UIT_FS_CLOSE_HANDLE = 16,
    UIT_FS_PACK_FILE_LIST = 17,
    UIT_FS_REMOVE_SAVE_FILE = 18,
    UIT_R_REGISTER_MODEL = 19,
    UIT_R_REGISTER_SKIN = 20,
    UIT_R_REGISTER_SHADER_NOMIP = 21,
    UIT_R_CLEAR_SCENE = 22,
    UIT_R_ADD_REF_ENTITY_TO_SCENE = 23,
    UIT_R_ADD_POLY_TO_SCENE = 24,
    UIT_R_ADD_POLYS_TO_SCENE = 25,
    UIT_R_ADD_LIGHT_TO_SCENE = 26,
    UIT_R_ADD_FLARE_TO_SCENE = 27,
    UIT_R_RENDER_SCENE = 28,
    UIT_R_SET_COLOR = 29,
    UIT_R_STRETCH_PIC = 30,
    UIT_UPDATE_SCREEN = 31,
    UIT_R_INTERPOLATE_TAG = 32,
    UIT_S_REGISTER_SFX = 34,
    UIT_S_START_LOCAL_SOUND = 35,
    UIT_KEY_CODE_NAME = 36,
    UIT_KEY_BINDING_TEXT = 37,
    UIT_KEY_BIND_COMMAND = 38,
    UIT_KEY_IS_DOWN = 39,
    UIT_KEY_OVERSTRIKE_STATE = 40,
    UIT_KEY_SET_OVERSTRIKE_STATE = 41,
    UIT_KEY_RELEASE_ALL = 42,
    UIT_GET_INPUT_FOCUS = 43,
    UIT_SET_INPUT_FOCUS = 44,
    UIT_READ_CLIPBOARD = 45,
    UIT_COPY_RENDERER_CONFIG = 46,
    UIT_GET_CONNECTION_INFO = 47,
    UIT_GET_CONFIG_STRING = 48,
    UIT_ACTIVE_PING_COUNT = 53,
    UIT_FREE_PING_SLOT = 54,
    UIT_PING_SLOT_INFO = 55,
    UIT_PING_SLOT_INFO_STRING = 56,
    UIT_CVAR_REGISTER_MIRROR = 57,
    UIT_CVAR_UPDATE = 58,
    UIT_HUNK_FREE_SPACE = 59,
    UIT_R_REGISTER_FONT = 62,
    UIT_R_GET_MODEL_BOX = 63,
    UIT_PRECOMP_DEFINE_GLOBAL = 64,
    UIT_PRECOMP_OPEN_SOURCE = 65,
    UIT_PRECOMP_CLOSE_SOURCE = 66,
    UIT_PRECOMP_NEXT_TOKEN = 67,
    UIT_PRECOMP_SOURCE_POSITION = 68,
    UIT_S_END_BACKGROUND_TRACK = 69,
    UIT_S_START_BACKGROUND_TRACK = 70,
    UIT_WALL_CLOCK = 71,
    UIT_SERVER_LIST_COUNT = 72,
    UIT_LIST_SERVER_ADDRESS = 73,
    UIT_LIST_SERVER_INFO = 74,
    UIT_MARK_LIST_SERVER = 75,
    UIT_REFRESH_LIST_PINGS = 76,
    UIT_RESET_LIST_PINGS = 77,
    UIT_LOAD_SERVER_CACHE = 78,
    UIT_SAVE_SERVER_CACHE = 79,
    UIT_ADD_LIST_SERVER = 80,
    UIT_REMOVE_LIST_SERVER = 81,
    UIT_CIN_PLAY_CINEMATIC = 82,
    UIT_CIN_STOP_CINEMATIC = 83,
    UIT_CIN_ADVANCE_CINEMATIC = 84,
    UIT_CIN_DRAW_FRAME = 85,
    UIT_CIN_SET_DRAW_AREA = 86,
    UIT_R_REMAP_SHADER = 87,
    UIT_QUERY_SERVER_STATUS = 89,
    UIT_LIST_SERVER_PING = 90,
    UIT_LIST_SERVER_VISIBLE = 91,
    UIT_COMPARE_LIST_SERVERS = 92,
    UIT_LIMBO_CHAT_LINE = 93,
    UIT_TRANSLATE_TEXT = 94,
    UIT_MEMSET = 100,
    UIT_MEMCPY = 101,
    UIT_STRNCPY = 102,
    UIT_SIN = 103,
    UIT_COS = 104,
    UIT_ATAN2 = 105,
    UIT_SQRT = 106,
    UIT_FLOOR = 107,
    UIT_CEIL = 108,

    UIT_LAST_TRAP = 108
} uiTrap_t;

static_assert(sizeof(uiTrap_t) == 4, "uiTrap_t is an int32");

// System calls whose result is a float, returned as its bit pattern. The
// engine's rows of these calls are checked against this list when it is
// built.
static constexpr int UITrap_ReturnsFloat(int trap)
{
    switch (trap) {
    case UIT_CVAR_FLOAT_VALUE:
    case UIT_SIN:
    case UIT_COS:
    case UIT_ATAN2:
    case UIT_SQRT:
    case UIT_FLOOR:
    case UIT_CEIL:
        return 1;
    default:
        return 0;
    }
}

// The numbers that are calls: 33, 49..52, 95..99 and numbers above
// UIT_LAST_TRAP are refused as bad calls. 60, 61 and 88 are numbers the
// module may call that do nothing.
static constexpr int UITrap_IsValid(int trap)
{
    return trap >= 0 && trap <= UIT_LAST_TRAP && trap != 33 && !(trap >= 49 && trap <= 52) &&
           !(trap >= 95 && trap <= 99);
}
