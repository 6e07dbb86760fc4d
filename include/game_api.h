// The server game module's numbered entry points and system calls. The
// module is built separately (native library or bytecode), so only these
// numbers bind the two sides; every number is fixed.
#pragma once

// Entries the engine calls with VM_Call; arguments are 32-bit integers.
typedef enum {
    GE_INIT = 0,                  // server time, event-clock value, restart flag
    GE_SHUTDOWN = 1,              // restart flag
    GE_CLIENT_CONNECT = 2,        // client, first-time flag, bot flag -> 0 or a refusal text
    GE_CLIENT_BEGIN = 3,          // client
    GE_USERINFO_CHANGED = 4,      // client
    GE_CLIENT_DISCONNECT = 5,     // client
    GE_CLIENT_COMMAND = 6,        // client; the command is read through the argument traps
    GE_CLIENT_THINK = 7,          // client; the command is read through GT_GET_USERCMD
    GE_RUN_FRAME = 8,             // server time
    GE_CONSOLE_COMMAND = 9,       // -> nonzero when the module handled the line
    GE_BOT_VISIBILITY_QUERY = 11, // five values from the bot library
    GE_BOT_AREA_QUERY = 12,       // five values from the bot library
    GE_CLIENTGAME_CALL = 13       // two values from the client game module
} gameEntry_t;

// System calls: the module passes an int array whose element 0 is one of
// these. Pointer arguments are data offsets of the module; floats travel as
// their bit patterns both ways.
typedef enum {
    GT_PRINT = 0,
    GT_ERROR = 1,
    GT_MILLISECONDS = 2,
    GT_CVAR_REGISTER_MIRROR = 3,
    GT_CVAR_UPDATE = 4,
    GT_CVAR_ASSIGN = 5,
    GT_CVAR_INTEGER_VALUE = 6,
    GT_CVAR_STRING_VALUE = 7,
    GT_CMD_ARG_COUNT = 8,
    GT_CMD_ARG_COPY = 9,
    GT_FS_FOPEN_FILE = 10,
    GT_FS_READ = 11,
    GT_FS_WRITE = 12,
    GT_FS_RENAME = 13,
    GT_FS_CLOSE_HANDLE = 14,
    GT_CBUF_EXECUTE_TEXT = 15,
    GT_SET_GAME_DATA_POINTERS = 16,
    GT_KICK_CLIENT = 17,
    GT_QUEUE_SERVER_COMMAND = 18,
    GT_SET_CONFIGSTRING = 19,
    GT_GET_CONFIGSTRING = 20,
    GT_GET_USERINFO = 21,
    GT_SET_USERINFO = 22,
    GT_GET_SERVERINFO = 23,
    GT_SET_BRUSH_MODEL = 24,
    GT_TRACE_BOX = 25,
    GT_CONTENTS_AT_POINT = 26,
    GT_POINTS_VISIBLE = 27,
    GT_POINTS_VISIBLE_IGNORING_PORTALS = 28,
    GT_SET_ENTITY_AREA_PORTAL = 29,
    GT_AREAS_JOINED = 30,
    GT_LINK_ENTITY = 31,
    GT_UNLINK_ENTITY = 32,
    GT_AREA_ENTITIES_IN_BOX = 33,
    GT_BOX_TOUCHES_ENTITY = 34,
    GT_BOT_TAKE_CLIENT_SLOT = 35,
    GT_BOT_FREE_CLIENT = 36,
    GT_GET_USERCMD = 37,
    GT_GET_ENTITY_TOKEN = 38,
    GT_FS_PACK_FILE_LIST = 39,
    GT_DEBUG_POLYGON_CREATE = 40,
    GT_DEBUG_POLYGON_DELETE = 41,
    GT_WALL_CLOCK = 42,
    GT_ROUND_VECTOR = 43,
    GT_TRACE_CAPSULE = 44,
    GT_CAPSULE_TOUCHES_ENTITY = 45,
    GT_QUERY_CLIENT_GAME = 46,

    GT_MEMSET = 100,
    GT_MEMCPY = 101,
    GT_STRNCPY = 102,
    GT_SIN = 103,
    GT_COS = 104,
    GT_ATAN2 = 105,
    GT_SQRT = 106,
    GT_MATRIX_MULTIPLY = 107,
    GT_ANGLES_TO_VECTORS = 108,
    GT_MAKE_PERPENDICULAR_VECTOR = 109,
    GT_FLOOR = 110,
    GT_CEIL = 111,

    GT_BOTLIB_SETUP = 200, // answered 0 without calling the library
    GT_BOTLIB_SHUTDOWN = 201,
    GT_BOTLIB_VAR_SET = 202,
    GT_BOTLIB_VAR_GET = 203,
    GT_BOTLIB_DEFINE = 204,
    GT_BOTLIB_START_FRAME = 205,
    GT_BOTLIB_LOAD_MAP = 206,
    GT_BOTLIB_UPDATE_ENTITY = 207,
    GT_BOTLIB_TEST = 208,
    GT_BOT_SNAPSHOT_ENTITY_NUM = 209,
    GT_BOT_NEXT_SERVER_COMMAND = 210,
    GT_BOT_APPLY_USERCMD = 211,

    // Forwarded one to one to the bot library's export slot of the same
    // name (the server's bot-call rows name each one's slot).
    GT_AAS_ENTITY_INFO = 303,
    GT_AAS_WORLD_READY = 304,
    GT_AAS_PRESENCE_TYPE_BOUNDING_BOX = 305,
    GT_AAS_WORLD_TIME = 306,
    GT_AAS_SET_CURRENT_WORLD = 307,
    GT_AAS_POINT_AREA_NUM = 308,
    GT_AAS_TRACE_AREAS = 309,
    GT_AAS_CONTENTS_AT_POINT = 310,
    GT_AAS_MAP_ENTITY_NEXT = 311,
    GT_AAS_MAP_ENTITY_VALUE = 312,
    GT_AAS_MAP_ENTITY_VECTOR = 313,
    GT_AAS_MAP_ENTITY_FLOAT = 314,
    GT_AAS_MAP_ENTITY_INT = 315,
    GT_AAS_AREA_REACHABILITY = 316,
    GT_AAS_TIME_TO_GOAL_AREA = 317,
    GT_AAS_POINT_IN_LIQUID = 318,
    GT_PREDICT_MOVEMENT = 319,
    GT_AAS_EMPTY_EXPORT = 320,
    GT_AAS_FIND_HIDING_SPOT = 321,
    GT_AAS_FIND_VANTAGE_SPOT = 322,
    GT_AAS_BLOCK_AREAS_IN_BOX = 323,

    GT_EA_SAY = 400,
    GT_EA_SAY_TEAM = 401,
    GT_EA_USE = 402,
    GT_EA_DROP = 403,
    GT_EA_INV_USE = 404,
    GT_EA_INV_DROP = 405,
    GT_EA_FLAG0800 = 406,
    GT_EA_COMMAND = 407,
    GT_EA_SET_WEAPON = 408,
    GT_EA_FLAG0400 = 409,
    GT_EA_FIRE = 410,
    GT_EA_FLAG2000 = 411,
    GT_EA_FLAG0002 = 412,
    GT_EA_FLAG0004 = 413,
    GT_EA_JUMP = 414,
    GT_EA_JUMP_SOON = 415,
    GT_EA_CROUCH = 416,
    GT_EA_JUMP_FORCED = 417,
    GT_EA_FLAG0010 = 418,
    GT_EA_ASCEND = 419,
    GT_EA_FLAG0040 = 420,
    GT_EA_FLAG0080 = 421,
    GT_EA_FLAG0100 = 422,
    GT_EA_SET_MOVE = 423,
    GT_EA_SET_VIEW = 424,
    GT_EA_NO_OP = 425,
    GT_EA_READ_INPUT = 426,
    GT_EA_CLEAR_INPUT = 427,

    GT_BOT_CHARACTER_LOAD = 500,
    GT_BOT_CHARACTER_FREE = 501,
    GT_BOT_CHARACTERISTIC_FLOAT = 502,
    GT_BOT_CHARACTERISTIC_FLOAT_BOUNDED = 503,
    GT_BOT_CHARACTERISTIC_INT = 504,
    GT_BOT_CHARACTERISTIC_INT_BOUNDED = 505,
    GT_BOT_CHARACTERISTIC_STRING = 506,
    GT_BOT_CHAT_STATE_ALLOC = 507,
    GT_BOT_CHAT_STATE_FREE = 508,
    GT_BOT_CONSOLE_MESSAGE_QUEUE = 509,
    GT_BOT_CONSOLE_MESSAGE_REMOVE = 510,
    GT_BOT_CONSOLE_MESSAGE_NEXT = 511,
    GT_BOT_CONSOLE_MESSAGE_COUNT = 512,
    GT_BOT_CHAT_PICK_INITIAL = 513,
    GT_BOT_CHAT_PICK_REPLY = 514,
    GT_BOT_CHAT_MESSAGE_LENGTH = 515,
    GT_BOT_CHAT_SEND = 516,
    GT_BOT_TEXT_FIND_SUBSTRING = 517,
    GT_BOT_MATCH_MESSAGE = 518,
    GT_BOT_MATCH_VARIABLE = 519,
    GT_BOT_TEXT_COLLAPSE_SPACES = 520,
    GT_BOT_SYNONYM_REPLACE = 521,
    GT_BOT_CHAT_FILE_LOAD = 522,
    GT_BOT_CHAT_GENDER_SET = 523,
    GT_BOT_CHAT_NAME_SET = 524,
    GT_BOT_GOAL_STATE_RESET = 525,
    GT_BOT_AVOID_GOALS_CLEAR = 526,
    GT_BOT_GOAL_PUSH = 527,
    GT_BOT_GOAL_POP = 528,
    GT_BOT_GOAL_STACK_CLEAR = 529,
    GT_BOT_AVOID_GOALS_DUMP = 530,
    GT_BOT_GOAL_STACK_DUMP = 531,
    GT_BOT_GOAL_NAME_OF = 532,
    GT_BOT_GOAL_TOP = 533,
    GT_BOT_GOAL_SECOND = 534,
    GT_BOT_GOAL_CHOOSE_LONG_TERM = 535,
    GT_BOT_GOAL_CHOOSE_NEARBY = 536,
    GT_BOT_GOAL_TOUCHED = 537,
    GT_BOT_GOAL_ITEM_MISSING = 538,
    GT_BOT_GOAL_FOR_LEVEL_ITEM = 539,
    GT_BOT_AVOID_GOAL_TIME_LEFT = 540,
    GT_BOT_LEVEL_ITEMS_INIT = 541,
    GT_BOT_LEVEL_ITEMS_UPDATE = 542,
    GT_BOT_ITEM_WEIGHTS_LOAD = 543,
    GT_BOT_ITEM_WEIGHTS_FREE = 544,
    GT_BOT_ITEM_WEIGHTS_CHECK = 545,
    GT_BOT_GOAL_STATE_ALLOC = 546,
    GT_BOT_GOAL_STATE_FREE = 547,
    GT_BOT_MOVE_STATE_RESET = 548,
    GT_BOT_MOVE_TOWARD_GOAL = 549,
    GT_BOT_MOVE_ALONG_DIRECTION = 550,
    GT_BOT_MOVE_STATE_CLEAR_ROUTE = 551,
    GT_BOT_MOVE_AVOID_REACH_RELEASE = 552,
    GT_BOT_MOVE_START_AREA = 553,
    GT_BOT_MOVE_LOOK_TARGET = 554,
    GT_BOT_MOVE_STATE_ALLOC = 555,
    GT_BOT_MOVE_STATE_FREE = 556,
    GT_BOT_MOVE_STATE_INIT = 557,
    GT_BOT_MOVE_AVOID_REACH_CLEAR = 558,
    GT_BOT_WEAPON_CHOOSE_BEST = 559,
    GT_BOT_WEAPON_INFO_COPY = 560,
    GT_BOT_WEAPON_WEIGHTS_LOAD = 561,
    GT_BOT_WEAPON_STATE_ALLOC = 562,
    GT_BOT_WEAPON_STATE_FREE = 563,
    GT_BOT_WEAPON_STATE_CHECK = 564,
    GT_GENETIC_PARENTS_AND_CHILD_SELECTION = 565,
    GT_BOT_ITEM_WEIGHTS_INTERBREED = 566,
    GT_BOT_ITEM_WEIGHTS_MUTATE = 567,
    GT_BOT_GOAL_FOR_CAMP_SPOT = 568,
    GT_BOT_GOAL_FOR_MAP_LOCATION = 569,
    GT_BOT_CHAT_COUNT_INITIAL = 570,
    GT_BOT_CHAT_MESSAGE_COPY = 571,
    GT_BOT_AVOID_GOAL_REMOVE = 572,
    GT_BOT_MOVE_VISIBLE_POSITION = 573,

    GT_PRECOMP_OPEN_SOURCE = 579,
    GT_PRECOMP_CLOSE_SOURCE = 580,
    GT_PRECOMP_NEXT_TOKEN = 581,
    GT_PRECOMP_SOURCE_POSITION = 582,

    GT_LAST_TRAP = 582
} gameTrap_t;

static_assert(sizeof(gameTrap_t) == 4, "gameTrap_t is an int32");

// System calls whose result is a float, returned as its bit pattern. The
// engine's rows of these calls are checked against this list when it is
// built.
static constexpr int GameTrap_ReturnsFloat(int trap)
{
    switch (trap) {
    case GT_SIN:
    case GT_COS:
    case GT_ATAN2:
    case GT_SQRT:
    case GT_FLOOR:
    case GT_CEIL:
    case GT_AAS_WORLD_TIME:
    case GT_BOT_CHARACTERISTIC_FLOAT:
    case GT_BOT_CHARACTERISTIC_FLOAT_BOUNDED:
    case GT_BOT_AVOID_GOAL_TIME_LEFT:
        return 1;
    default:
        return 0;
    }
}

// The numbers that are calls, group by group; every other number up to
// GT_LAST_TRAP is refused as a bad call. A call added to a group's end
// moves its bound.
static constexpr int GameTrap_IsValid(int trap)
{
    return (trap >= GT_PRINT && trap <= GT_QUERY_CLIENT_GAME) || (trap >= GT_MEMSET && trap <= GT_CEIL) ||
           (trap >= GT_BOTLIB_SETUP && trap <= GT_BOT_APPLY_USERCMD) ||
           (trap >= GT_AAS_ENTITY_INFO && trap <= GT_AAS_BLOCK_AREAS_IN_BOX) ||
           (trap >= GT_EA_SAY && trap <= GT_EA_CLEAR_INPUT) ||
           (trap >= GT_BOT_CHARACTER_LOAD && trap <= GT_BOT_MOVE_VISIBLE_POSITION) ||
           (trap >= GT_PRECOMP_OPEN_SOURCE && trap <= GT_LAST_TRAP);
}
