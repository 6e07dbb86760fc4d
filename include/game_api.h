// The server game module's numbered entry points and system calls. The
// module is built separately (native library or bytecode), so only these
// numbers bind the two sides; every number is fixed.
#pragma once

#include "include/module_traps.h"

// Entries the engine calls with VM_Call; arguments are 32-bit integers.
typedef enum {
    // The values are written out because a module built earlier has them compiled in; reordering
    // the lines is harmless, but renumbering sends a call to the wrong entry. These numbers are
    // separate from the system call numbers below, which go the other way: 0 here starts the
    // module, while 0 from the module is GT_PRINT. The arguments are told apart by position alone.
    // All three are plain 32-bit values, so swapping the server time and the event-clock value
    // would compile without complaint and hand the module two wrong clocks.
    GE_INIT = 0,                  // server time, event-clock value, restart flag
    // Takes one value where GE_INIT takes three, so the restart flag is the first argument here
    // and the third one there. Code that handles both entries must not read the flag from the same
    // position: in GE_INIT the first position holds the server time, and a time such as 5000 read
    // as a flag would count as a restart. No answer is listed for this entry, so the module has no
    // agreed way to refuse or delay the shutdown through it.
    GE_SHUTDOWN = 1,              // restart flag
    // The answer runs against the usual sense of a flag: 0 lets the client in, and anything else
    // is a refusal. A module that returned 1 for success would turn the client away, and the
    // caller would take 1 for a reference to the text. The refusal travels as one 32-bit value
    // that refers to the text, not as the characters, so the text has to outlive the return from
    // the module; a local buffer would be gone by the time it is read. The two flags are
    // independent of each other.
    GE_CLIENT_CONNECT = 2,        // client, first-time flag, bot flag -> 0 or a refusal text
    // Connecting is split over two entries. GE_CLIENT_CONNECT has an answer and can still turn the
    // client away; this one lists none, so a check that may refuse a client belongs in the earlier
    // entry. The first-time and bot flags are not passed again either. If the module needs them at
    // this point, it has to have stored them for this client number when it handled the connect
    // call.
    GE_CLIENT_BEGIN = 3,          // client
    // Passes just the client number, not the new text and not what changed in it. The module
    // fetches the string with GT_GET_USERINFO (21) and has to compare it with what it kept from
    // before if it cares which value is different. GT_SET_USERINFO (22) is the call in the other
    // direction, with which the module hands a string back to the engine. Two entries in a row for
    // one client can therefore be told apart by nothing but the string that is read.
    GE_USERINFO_CHANGED = 4,      // client
    // Like GE_CLIENT_BEGIN it takes the client number and lists no answer, so the module is told
    // of the departure and cannot prevent it. What the module keeps under this number should be
    // released or reset here, because the number is the sole identity passed in these entries:
    // state left behind would be taken for that of the next client to get the same number.
    // GT_KICK_CLIENT (17) and GT_BOT_FREE_CLIENT (36) are calls the module makes itself, not
    // further forms of this entry.
    GE_CLIENT_DISCONNECT = 5,     // client
    // The words of the command do not fit the 32-bit arguments, so the module pulls them:
    // GT_CMD_ARG_COUNT (8) for how many there are and GT_CMD_ARG_COPY (9) for the text, which
    // lands in the module's own memory. The client number says whose command it is. It has to come
    // as an argument, since the words themselves carry no sender. Unlike GE_CONSOLE_COMMAND, this
    // entry lists no answer, so the caller does not learn from it whether the module knew the
    // command.
    GE_CLIENT_COMMAND = 6,        // client; the command is read through the argument traps
    // A usercmd_t is 28 bytes, the size of seven arguments, so it is fetched rather than passed.
    // GT_GET_USERCMD (37) is marked 'v' and so gives no result to test; the command arrives in
    // memory the module names by a data offset. That memory must have the layout checked in
    // include/entity_state.h, or the angles and moves would be read from the wrong bytes. As an
    // example of what arrives there, an angle of 16384 is a quarter turn, 16384 / 65536 * 360 = 90
    // degrees.
    GE_CLIENT_THINK = 7,          // client; the command is read through GT_GET_USERCMD
    // The argument is the time itself, not the length of the frame, so the module works out the
    // step by subtracting the time it saw before. GE_INIT passes a server time as its first value,
    // which gives the first frame something to subtract from: started at 1000 and run at 1050, the
    // step is 50. No client number is passed, because the entry concerns the module as a whole;
    // the work for one player's command comes through GE_CLIENT_THINK instead.
    GE_RUN_FRAME = 8,             // server time
    // The answer has the opposite sense to that of GE_CLIENT_CONNECT: 0 means the line was not the
    // module's, so the caller may go on looking for another owner, and nonzero ends the search.
    // Returning nonzero for an unknown word would hide that line from whoever comes after the
    // module. The entry takes no arguments, not even a client number, which sets it apart from
    // GE_CLIENT_COMMAND. The argument calls GT_CMD_ARG_COUNT and GT_CMD_ARG_COPY are the ones in
    // the table that deliver the words of a command.
    GE_CONSOLE_COMMAND = 9,       // -> nonzero when the module handled the line
    // The number 10 is not used, so the value here must stay written out: without it the enum
    // would count on from 9 and this entry would become 10. The bot library is itself reached
    // through the module's system calls from 303 up, so a query may arrive while the module is
    // still inside a call of its own. The code behind this entry should therefore not rely on
    // static scratch data that the outer call is still using.
    GE_BOT_VISIBILITY_QUERY = 11, // five values from the bot library
    // Takes as many values as the entry before it, so the entry number alone tells the two queries
    // apart, and a mix-up would not show as a wrong argument count. The values are 32-bit integers
    // whatever they stand for. A float sent this way has to go as its bit pattern, not through a
    // cast: 1.0f is 0x3F800000, or 1065353216, while a cast would send 1 and the receiver would
    // read a number very close to zero.
    GE_BOT_AREA_QUERY = 12,       // five values from the bot library
    // The two values come from another module, with memory of its own, and pass through the engine
    // as plain integers. A data offset means something just inside the module it belongs to:
    // offset 4096 of the client module and offset 4096 of this one are unrelated places. The
    // values should therefore be numbers that make sense by themselves. GT_QUERY_CLIENT_GAME (46)
    // is a separate number in the system call table. This enum has no closing marker like
    // GT_LAST_TRAP, so a further entry needs no other line changed, just a number not in use.
    GE_CLIENTGAME_CALL = 13       // two values from the client game module
} gameEntry_t;

// System calls: the module passes an int array whose element 0 is one of
// these. Pointer arguments are data offsets of the module; floats travel as
// their bit patterns both ways. One line a call (include/module_traps.h);
// a number between the groups is no call.
#define GAME_TRAPS(X)                                                                                        \
    X(0, GT_PRINT, 'i')                                                                                      \
    X(1, GT_ERROR, 'i')                                                                                      \
    X(2, GT_MILLISECONDS, 'i')                                                                               \
    X(3, GT_CVAR_REGISTER_MIRROR, 'i')                                                                       \
    X(4, GT_CVAR_UPDATE, 'i')                                                                                \
    X(5, GT_CVAR_ASSIGN, 'i')                                                                                \
    X(6, GT_CVAR_INTEGER_VALUE, 'i')                                                                         \
    X(7, GT_CVAR_STRING_VALUE, 'i')                                                                          \
    X(8, GT_CMD_ARG_COUNT, 'i')                                                                              \
    X(9, GT_CMD_ARG_COPY, 'i')                                                                               \
    X(10, GT_FS_FOPEN_FILE, 'i')                                                                             \
    X(11, GT_FS_READ, 'i')                                                                                   \
    X(12, GT_FS_WRITE, 'i')                                                                                  \
    X(13, GT_FS_RENAME, 'v')                                                                                 \
    X(14, GT_FS_CLOSE_HANDLE, 'i')                                                                           \
    X(15, GT_CBUF_EXECUTE_TEXT, 'v')                                                                         \
    X(16, GT_SET_GAME_DATA_POINTERS, 'i')                                                                    \
    X(17, GT_KICK_CLIENT, 'v')                                                                               \
    X(18, GT_QUEUE_SERVER_COMMAND, 'v')                                                                      \
    X(19, GT_SET_CONFIGSTRING, 'v')                                                                          \
    X(20, GT_GET_CONFIGSTRING, 'i')                                                                          \
    X(21, GT_GET_USERINFO, 'i')                                                                              \
    X(22, GT_SET_USERINFO, 'v')                                                                              \
    X(23, GT_GET_SERVERINFO, 'v')                                                                            \
    X(24, GT_SET_BRUSH_MODEL, 'v')                                                                           \
    X(25, GT_TRACE_BOX, 'v')                                                                                 \
    X(26, GT_CONTENTS_AT_POINT, 'i')                                                                         \
    X(27, GT_POINTS_VISIBLE, 'i')                                                                            \
    X(28, GT_POINTS_VISIBLE_IGNORING_PORTALS, 'i')                                                           \
    X(29, GT_SET_ENTITY_AREA_PORTAL, 'v')                                                                    \
    X(30, GT_AREAS_JOINED, 'i')                                                                              \
    X(31, GT_LINK_ENTITY, 'v')                                                                               \
    X(32, GT_UNLINK_ENTITY, 'v')                                                                             \
    X(33, GT_AREA_ENTITIES_IN_BOX, 'i')                                                                      \
    X(34, GT_BOX_TOUCHES_ENTITY, 'i')                                                                        \
    X(35, GT_BOT_TAKE_CLIENT_SLOT, 'i')                                                                      \
    X(36, GT_BOT_FREE_CLIENT, 'v')                                                                           \
    X(37, GT_GET_USERCMD, 'v')                                                                               \
    X(38, GT_GET_ENTITY_TOKEN, 'i')                                                                          \
    X(39, GT_FS_PACK_FILE_LIST, 'i')                                                                         \
    X(40, GT_DEBUG_POLYGON_CREATE, 'i')                                                                      \
    X(41, GT_DEBUG_POLYGON_DELETE, 'v')                                                                      \
    X(42, GT_WALL_CLOCK, 'i')                                                                                \
    X(43, GT_ROUND_VECTOR, 'v')                                                                              \
    X(44, GT_TRACE_CAPSULE, 'v')                                                                             \
    X(45, GT_CAPSULE_TOUCHES_ENTITY, 'i')                                                                    \
    X(46, GT_QUERY_CLIENT_GAME, 'i')                                                                         \
    X(100, GT_MEMSET, 'v')                                                                                   \
    X(101, GT_MEMCPY, 'v')                                                                                   \
    X(102, GT_STRNCPY, 'i')                                                                                  \
    X(103, GT_SIN, 'f')                                                                                      \
    X(104, GT_COS, 'f')                                                                                      \
    X(105, GT_ATAN2, 'f')                                                                                    \
    X(106, GT_SQRT, 'f')                                                                                     \
    X(107, GT_MATRIX_MULTIPLY, 'i')                                                                          \
    X(108, GT_ANGLES_TO_VECTORS, 'v')                                                                        \
    X(109, GT_MAKE_PERPENDICULAR_VECTOR, 'v')                                                                \
    X(110, GT_FLOOR, 'f')                                                                                    \
    X(111, GT_CEIL, 'f')                                                                                     \
    X(200, GT_BOTLIB_SETUP, 'i') /* answered 0 without calling the library */                                \
    X(201, GT_BOTLIB_SHUTDOWN, 'i')                                                                          \
    X(202, GT_BOTLIB_VAR_SET, 'i')                                                                           \
    X(203, GT_BOTLIB_VAR_GET, 'i')                                                                           \
    X(204, GT_BOTLIB_DEFINE, 'i')                                                                            \
    X(205, GT_BOTLIB_START_FRAME, 'i')                                                                       \
    X(206, GT_BOTLIB_LOAD_MAP, 'i')                                                                          \
    X(207, GT_BOTLIB_UPDATE_ENTITY, 'i')                                                                     \
    X(208, GT_BOTLIB_TEST, 'i')                                                                              \
    X(209, GT_BOT_SNAPSHOT_ENTITY_NUM, 'i')                                                                  \
    X(210, GT_BOT_NEXT_SERVER_COMMAND, 'i')                                                                  \
    X(211, GT_BOT_APPLY_USERCMD, 'i')                                                                        \
    /* Forwarded one to one to the bot library's export slot of the same */                                  \
    /* name (the server's bot-call rows name each one's slot). */                                            \
    X(303, GT_AAS_ENTITY_INFO, 'v')                                                                          \
    X(304, GT_AAS_WORLD_READY, 'i')                                                                          \
    X(305, GT_AAS_PRESENCE_TYPE_BOUNDING_BOX, 'v')                                                           \
    X(306, GT_AAS_WORLD_TIME, 'f')                                                                           \
    X(307, GT_AAS_SET_CURRENT_WORLD, 'v')                                                                    \
    X(308, GT_AAS_POINT_AREA_NUM, 'i')                                                                       \
    X(309, GT_AAS_TRACE_AREAS, 'i')                                                                          \
    X(310, GT_AAS_CONTENTS_AT_POINT, 'i')                                                                    \
    X(311, GT_AAS_MAP_ENTITY_NEXT, 'i')                                                                      \
    X(312, GT_AAS_MAP_ENTITY_VALUE, 'i')                                                                     \
    X(313, GT_AAS_MAP_ENTITY_VECTOR, 'i')                                                                    \
    X(314, GT_AAS_MAP_ENTITY_FLOAT, 'i')                                                                     \
    X(315, GT_AAS_MAP_ENTITY_INT, 'i')                                                                       \
    X(316, GT_AAS_AREA_REACHABILITY, 'i')                                                                    \
    X(317, GT_AAS_TIME_TO_GOAL_AREA, 'i')                                                                    \
    X(318, GT_AAS_POINT_IN_LIQUID, 'i')                                                                      \
    X(319, GT_PREDICT_MOVEMENT, 'i')                                                                         \
    X(320, GT_AAS_EMPTY_EXPORT, 'v')                                                                         \
    X(321, GT_AAS_FIND_HIDING_SPOT, 'i')                                                                     \
    X(322, GT_AAS_FIND_VANTAGE_SPOT, 'i')                                                                    \
    X(323, GT_AAS_BLOCK_AREAS_IN_BOX, 'v')                                                                   \
    X(400, GT_EA_SAY, 'v')                                                                                   \
    X(401, GT_EA_SAY_TEAM, 'v')                                                                              \
    X(402, GT_EA_USE, 'v')                                                                                   \
    X(403, GT_EA_DROP, 'v')                                                                                  \
    X(404, GT_EA_INV_USE, 'v')                                                                               \
    X(405, GT_EA_INV_DROP, 'v')                                                                              \
    X(406, GT_EA_FLAG0800, 'v')                                                                              \
    X(407, GT_EA_COMMAND, 'v')                                                                               \
    X(408, GT_EA_SET_WEAPON, 'v')                                                                            \
    X(409, GT_EA_FLAG0400, 'v')                                                                              \
    X(410, GT_EA_FIRE, 'v')                                                                                  \
    X(411, GT_EA_FLAG2000, 'v')                                                                              \
    X(412, GT_EA_FLAG0002, 'v')                                                                              \
    X(413, GT_EA_FLAG0004, 'v')                                                                              \
    X(414, GT_EA_JUMP, 'v')                                                                                  \
    X(415, GT_EA_JUMP_SOON, 'v')                                                                             \
    X(416, GT_EA_CROUCH, 'v')                                                                                \
    X(417, GT_EA_JUMP_FORCED, 'v')                                                                           \
    X(418, GT_EA_FLAG0010, 'v')                                                                              \
    X(419, GT_EA_ASCEND, 'v')                                                                                \
    X(420, GT_EA_FLAG0040, 'v')                                                                              \
    X(421, GT_EA_FLAG0080, 'v')                                                                              \
    X(422, GT_EA_FLAG0100, 'v')                                                                              \
    X(423, GT_EA_SET_MOVE, 'v')                                                                              \
    X(424, GT_EA_SET_VIEW, 'v')                                                                              \
    X(425, GT_EA_NO_OP, 'v')                                                                                 \
    X(426, GT_EA_READ_INPUT, 'v')                                                                            \
    X(427, GT_EA_CLEAR_INPUT, 'i')                                                                           \
    X(500, GT_BOT_CHARACTER_LOAD, 'i')                                                                       \
    X(501, GT_BOT_CHARACTER_FREE, 'v')                                                                       \
    X(502, GT_BOT_CHARACTERISTIC_FLOAT, 'f')                                                                 \
    X(503, GT_BOT_CHARACTERISTIC_FLOAT_BOUNDED, 'f')                                                         \
    X(504, GT_BOT_CHARACTERISTIC_INT, 'i')                                                                   \
    X(505, GT_BOT_CHARACTERISTIC_INT_BOUNDED, 'i')                                                           \
    X(506, GT_BOT_CHARACTERISTIC_STRING, 'v')                                                                \
    X(507, GT_BOT_CHAT_STATE_ALLOC, 'i')                                                                     \
    X(508, GT_BOT_CHAT_STATE_FREE, 'v')                                                                      \
    X(509, GT_BOT_CONSOLE_MESSAGE_QUEUE, 'v')                                                                \
    X(510, GT_BOT_CONSOLE_MESSAGE_REMOVE, 'v')                                                               \
    X(511, GT_BOT_CONSOLE_MESSAGE_NEXT, 'i')                                                                 \
    X(512, GT_BOT_CONSOLE_MESSAGE_COUNT, 'i')                                                                \
    X(513, GT_BOT_CHAT_PICK_INITIAL, 'v')                                                                    \
    X(514, GT_BOT_CHAT_PICK_REPLY, 'i')                                                                      \
    X(515, GT_BOT_CHAT_MESSAGE_LENGTH, 'i')                                                                  \
    X(516, GT_BOT_CHAT_SEND, 'v')                                                                            \
    X(517, GT_BOT_TEXT_FIND_SUBSTRING, 'i')                                                                  \
    X(518, GT_BOT_MATCH_MESSAGE, 'i')                                                                        \
    X(519, GT_BOT_MATCH_VARIABLE, 'v')                                                                       \
    X(520, GT_BOT_TEXT_COLLAPSE_SPACES, 'v')                                                                 \
    X(521, GT_BOT_SYNONYM_REPLACE, 'v')                                                                      \
    X(522, GT_BOT_CHAT_FILE_LOAD, 'i')                                                                       \
    X(523, GT_BOT_CHAT_GENDER_SET, 'v')                                                                      \
    X(524, GT_BOT_CHAT_NAME_SET, 'v')                                                                        \
    X(525, GT_BOT_GOAL_STATE_RESET, 'v')                                                                     \
    X(526, GT_BOT_AVOID_GOALS_CLEAR, 'v')                                                                    \
    X(527, GT_BOT_GOAL_PUSH, 'v')                                                                            \
    X(528, GT_BOT_GOAL_POP, 'v')                                                                             \
    X(529, GT_BOT_GOAL_STACK_CLEAR, 'v')                                                                     \
    X(530, GT_BOT_AVOID_GOALS_DUMP, 'v')                                                                     \
    X(531, GT_BOT_GOAL_STACK_DUMP, 'v')                                                                      \
    X(532, GT_BOT_GOAL_NAME_OF, 'v')                                                                         \
    X(533, GT_BOT_GOAL_TOP, 'i')                                                                             \
    X(534, GT_BOT_GOAL_SECOND, 'i')                                                                          \
    X(535, GT_BOT_GOAL_CHOOSE_LONG_TERM, 'i')                                                                \
    X(536, GT_BOT_GOAL_CHOOSE_NEARBY, 'i')                                                                   \
    X(537, GT_BOT_GOAL_TOUCHED, 'i')                                                                         \
    X(538, GT_BOT_GOAL_ITEM_MISSING, 'i')                                                                    \
    X(539, GT_BOT_GOAL_FOR_LEVEL_ITEM, 'i')                                                                  \
    X(540, GT_BOT_AVOID_GOAL_TIME_LEFT, 'f')                                                                 \
    X(541, GT_BOT_LEVEL_ITEMS_INIT, 'v')                                                                     \
    X(542, GT_BOT_LEVEL_ITEMS_UPDATE, 'v')                                                                   \
    X(543, GT_BOT_ITEM_WEIGHTS_LOAD, 'i')                                                                    \
    X(544, GT_BOT_ITEM_WEIGHTS_FREE, 'v')                                                                    \
    X(545, GT_BOT_ITEM_WEIGHTS_CHECK, 'v')                                                                   \
    X(546, GT_BOT_GOAL_STATE_ALLOC, 'i')                                                                     \
    X(547, GT_BOT_GOAL_STATE_FREE, 'v')                                                                      \
    X(548, GT_BOT_MOVE_STATE_RESET, 'v')                                                                     \
    X(549, GT_BOT_MOVE_TOWARD_GOAL, 'v')                                                                     \
    X(550, GT_BOT_MOVE_ALONG_DIRECTION, 'i')                                                                 \
    X(551, GT_BOT_MOVE_STATE_CLEAR_ROUTE, 'v')                                                               \
    X(552, GT_BOT_MOVE_AVOID_REACH_RELEASE, 'v')                                                             \
    X(553, GT_BOT_MOVE_START_AREA, 'i')                                                                      \
    X(554, GT_BOT_MOVE_LOOK_TARGET, 'i')                                                                     \
    X(555, GT_BOT_MOVE_STATE_ALLOC, 'i')                                                                     \
    X(556, GT_BOT_MOVE_STATE_FREE, 'v')                                                                      \
    X(557, GT_BOT_MOVE_STATE_INIT, 'v')                                                                      \
    X(558, GT_BOT_MOVE_AVOID_REACH_CLEAR, 'v')                                                               \
    X(559, GT_BOT_WEAPON_CHOOSE_BEST, 'i')                                                                   \
    X(560, GT_BOT_WEAPON_INFO_COPY, 'v')                                                                     \
    X(561, GT_BOT_WEAPON_WEIGHTS_LOAD, 'i')                                                                  \
    X(562, GT_BOT_WEAPON_STATE_ALLOC, 'i')                                                                   \
    X(563, GT_BOT_WEAPON_STATE_FREE, 'v')                                                                    \
    X(564, GT_BOT_WEAPON_STATE_CHECK, 'v')                                                                   \
    X(565, GT_GENETIC_PARENTS_AND_CHILD_SELECTION, 'i')                                                      \
    X(566, GT_BOT_ITEM_WEIGHTS_INTERBREED, 'v')                                                              \
    X(567, GT_BOT_ITEM_WEIGHTS_MUTATE, 'v')                                                                  \
    X(568, GT_BOT_GOAL_FOR_CAMP_SPOT, 'i')                                                                   \
    X(569, GT_BOT_GOAL_FOR_MAP_LOCATION, 'i')                                                                \
    X(570, GT_BOT_CHAT_COUNT_INITIAL, 'i')                                                                   \
    X(571, GT_BOT_CHAT_MESSAGE_COPY, 'v')                                                                    \
    X(572, GT_BOT_AVOID_GOAL_REMOVE, 'v')                                                                    \
    X(573, GT_BOT_MOVE_VISIBLE_POSITION, 'i')                                                                \
    X(579, GT_PRECOMP_OPEN_SOURCE, 'i')                                                                      \
    X(580, GT_PRECOMP_CLOSE_SOURCE, 'i')                                                                     \
    X(581, GT_PRECOMP_NEXT_TOKEN, 'i')                                                                       \
    X(582, GT_PRECOMP_SOURCE_POSITION, 'i')                                                                  \
    /* a new call goes above */

// GameTrap_Last, GameTrap_Answer, GameTrap_ReturnsFloat and GameTrap_IsValid
// (include/module_traps.h).
MODTRAP_FUNCTIONS(GAME_TRAPS, GameTrap)

typedef enum { GAME_TRAPS(MODTRAP_ENUMERATOR) GT_LAST_TRAP = GameTrap_Last() } gameTrap_t;

// Element 0 of the call array is an int32, so the enum that names it must be as wide. The numbers
// do not ensure that: the highest, 582, fits in 16 bits, and a compiler set to use short enums
// would pick a 2-byte type. GT_LAST_TRAP takes its value from GameTrap_Last(), which must be a
// constant expression and be defined before the enum, hence the order above. The rows of
// GAME_TRAPS form one logical line, so a note among them has to be a block comment; a line comment
// would swallow the rows after it.
static_assert(sizeof(gameTrap_t) == 4, "gameTrap_t is an int32");
