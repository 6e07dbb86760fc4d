// The user-interface module's numbered entry points and system calls. The
// module is built separately (native library or bytecode), so only these
// numbers bind the two sides; every number is fixed.
#pragma once

#include "include/module_traps.h"

// The version UIE_GET_API_VERSION must answer.
#define UI_API_VERSION 4

// Entries the engine calls with VM_Call.
typedef enum {
    // The numbers are written out because the engine and a separately built module share no
    // symbols, only the command word that comes first in each call. This one has to keep the value
    // 0 whatever else changes: the version answer is what tells the engine whether the other
    // numbers mean the same on both sides, so the question itself must be understood by a module
    // of a different version. A module built against this header answers 4.
    UIE_GET_API_VERSION = 0, // -> UI_API_VERSION
    // The argument is a truth value worked out from a range, not the connection state itself.
    // States 2 and 7 both give a set flag, while 1 and 8 give 0, so the module cannot learn from
    // it which of the six states the client is in.
    UIE_INIT = 1,            // in-game flag (connection state 2..7)
    // Carries no arguments and no answer. It still runs the module's own code, so it has to be
    // called before the native library or the data image is released.
    UIE_SHUTDOWN = 2,
    // Two arguments. Typed characters and plain keys share the first one, and K_CHAR_FLAG is what
    // tells them apart: the character 'a' arrives as 97 | K_CHAR_FLAG, the key numbered 97 as
    // plain 97. A receiver has to test the flag first and mask it off before it compares the code
    // with a character, otherwise no typed character matches.
    UIE_KEY_EVENT = 3,            // key code (a character as its code | K_CHAR_FLAG), down flag
    // Both values are signed movements since the last event, not a position, so whoever wants a
    // pointer position has to add them up and clamp the sum itself. They cross as ints: three
    // units back along an axis is -3.
    UIE_MOUSE_EVENT = 4,          // dx, dy
    // The time comes in as an int argument, so everything drawn during one refresh can work from a
    // single value. Durations come from the difference between the times of two refreshes.
    UIE_REFRESH = 5,              // real time
    // A question with no arguments. Callers should test the answer against 0 and not against 1,
    // since any nonzero value means yes.
    UIE_IS_FULLSCREEN = 6,        // -> nonzero when the interface covers the screen
    // The menu number is the only argument, so a menu that needs variants has a number for each
    // one. The values must come from uiMenu_t, because the module compares against its own
    // compiled-in copy of them.
    UIE_SET_ACTIVE_MENU = 7,      // uiMenu_t
    // Answers in the same numbering that UIE_SET_ACTIVE_MENU takes, so the result can be compared
    // directly with the UIMENU_ values, for example 7 for the notebook.
    UIE_GET_ACTIVE_MENU = 8,      // -> uiMenu_t
    // Only the time is passed, not the command's text: the words are fetched through the system
    // calls UIT_CMD_ARG_COUNT and UIT_CMD_ARG_COPY. An answer of 0 means the module did not handle
    // the command, which leaves the caller free to treat it as somebody else's, so a module must
    // not answer nonzero for a name it does not know.
    UIE_CONSOLE_COMMAND = 9,      // real time -> nonzero when handled
    // The flag is an argument of each call rather than a setting kept between calls, so the caller
    // has to pass it every time it wants the screen drawn.
    UIE_DRAW_CONNECT_SCREEN = 10, // overlay flag
    // The value has to be written out: the number 11 is skipped, and without "= 12" this
    // enumerator would become 11, so the engine would ask for an entry that modules built with 12
    // do not know under that number. The answer is a yes or no about one key code and, unlike
    // UIE_KEY_EVENT, carries no down flag.
    UIE_KEY_WANTED = 12           // key code -> nonzero when the interface wants it
} uiEntry_t;

// Menu numbers the engine passes to UIE_SET_ACTIVE_MENU or compares with
// the answer of UIE_GET_ACTIVE_MENU; what each shows is the module's.
typedef enum {
    // Being 0, it lets the answer of UIE_GET_ACTIVE_MENU be tested as a truth value: any other
    // number stands for some menu.
    UIMENU_NONE = 0,
    UIMENU_MAIN = 1,
    UIMENU_INGAME = 2,
    // The numbering jumps from 2 to 7 here. Dropping the explicit value would turn this into 3 and
    // shift the comparison that lets the bound key close the menu.
    UIMENU_NOTEBOOK = 7,      // closed by a key bound to "notebook"
    // This is the fallback of a lookup by name, so a misspelt name in a request still opens a menu
    // instead of failing.
    UIMENU_CGAME_DEFAULT = 8, // what a client-game menu request opens for an unknown name
    UIMENU_HELP = 9,          // closed by a key bound to "help"
    // The three books have separate numbers, 10 to 12, because UIE_SET_ACTIVE_MENU has no second
    // argument that could select one.
    UIMENU_HBOOK1 = 10,
    UIMENU_HBOOK2 = 11,
    UIMENU_HBOOK3 = 12,
    UIMENU_KV_PICKTEAM = 13,
    UIMENU_KV_PICKPLAYER = 14,
    UIMENU_KV_QUICKMESSAGE = 15,
    UIMENU_KV_QUICKMESSAGEALT = 16,
    // The highest number in use. A new menu should take a value above it: two enumerators may
    // share a value without a compile error, so reusing one such as 15 would silently open the
    // wrong menu.
    UIMENU_KV_LIMBO = 17
} uiMenu_t;

// System calls: element 0 of the module's int array. Pointer arguments are
// data offsets of the module; floats travel as their bit patterns. One
// line a call (include/module_traps.h); 33, 49..52 and 95..99 are not
// calls, and 60, 61 and 88 are calls that do nothing.
#define UI_TRAPS(X)                                                                                          \
    X(0, UIT_ERROR, 'i')                                                                                     \
    X(1, UIT_PRINT, 'i')                                                                                     \
    X(2, UIT_MILLISECONDS, 'i')                                                                              \
    X(3, UIT_CVAR_ASSIGN, 'i')                                                                               \
    X(4, UIT_CVAR_FLOAT_VALUE, 'f')                                                                          \
    X(5, UIT_CVAR_COPY_STRING_VALUE, 'i')                                                                    \
    X(6, UIT_CVAR_ASSIGN_NUMBER, 'v')                                                                        \
    X(7, UIT_CVAR_REVERT, 'v')                                                                               \
    X(8, UIT_CVAR_CREATE, 'v')                                                                               \
    X(9, UIT_CVAR_COPY_INFO, 'i')                                                                            \
    X(10, UIT_CMD_ARG_COUNT, 'i')                                                                            \
    X(11, UIT_CMD_ARG_COPY, 'i')                                                                             \
    X(12, UIT_CBUF_EXECUTE_TEXT, 'v')                                                                        \
    X(13, UIT_FS_FOPEN_FILE, 'i')                                                                            \
    X(14, UIT_FS_READ, 'i')                                                                                  \
    X(15, UIT_FS_WRITE, 'i')                                                                                 \
    X(16, UIT_FS_CLOSE_HANDLE, 'i')                                                                          \
    X(17, UIT_FS_PACK_FILE_LIST, 'i')                                                                        \
    X(18, UIT_FS_REMOVE_SAVE_FILE, 'i')                                                                      \
    X(19, UIT_R_REGISTER_MODEL, 'i')                                                                         \
    X(20, UIT_R_REGISTER_SKIN, 'i')                                                                          \
    X(21, UIT_R_REGISTER_SHADER_NOMIP, 'i')                                                                  \
    X(22, UIT_R_CLEAR_SCENE, 'v')                                                                            \
    X(23, UIT_R_ADD_REF_ENTITY_TO_SCENE, 'v')                                                                \
    X(24, UIT_R_ADD_POLY_TO_SCENE, 'i')                                                                      \
    X(25, UIT_R_ADD_POLYS_TO_SCENE, 'i')                                                                     \
    X(26, UIT_R_ADD_LIGHT_TO_SCENE, 'v')                                                                     \
    X(27, UIT_R_ADD_FLARE_TO_SCENE, 'v')                                                                     \
    X(28, UIT_R_RENDER_SCENE, 'v')                                                                           \
    X(29, UIT_R_SET_COLOR, 'v')                                                                              \
    X(30, UIT_R_STRETCH_PIC, 'v')                                                                            \
    X(31, UIT_UPDATE_SCREEN, 'v')                                                                            \
    X(32, UIT_R_INTERPOLATE_TAG, 'i')                                                                        \
    X(34, UIT_S_REGISTER_SFX, 'i')                                                                           \
    X(35, UIT_S_START_LOCAL_SOUND, 'v')                                                                      \
    X(36, UIT_KEY_CODE_NAME, 'v')                                                                            \
    X(37, UIT_KEY_BINDING_TEXT, 'v')                                                                         \
    X(38, UIT_KEY_BIND_COMMAND, 'v')                                                                         \
    X(39, UIT_KEY_IS_DOWN, 'i')                                                                              \
    X(40, UIT_KEY_OVERSTRIKE_STATE, 'i')                                                                     \
    X(41, UIT_KEY_SET_OVERSTRIKE_STATE, 'v')                                                                 \
    X(42, UIT_KEY_RELEASE_ALL, 'v')                                                                          \
    X(43, UIT_GET_INPUT_FOCUS, 'i')                                                                          \
    X(44, UIT_SET_INPUT_FOCUS, 'v')                                                                          \
    X(45, UIT_READ_CLIPBOARD, 'v')                                                                           \
    X(46, UIT_COPY_RENDERER_CONFIG, 'v')                                                                     \
    X(47, UIT_GET_CONNECTION_INFO, 'v')                                                                      \
    X(48, UIT_GET_CONFIG_STRING, 'i')                                                                        \
    X(53, UIT_ACTIVE_PING_COUNT, 'i')                                                                        \
    X(54, UIT_FREE_PING_SLOT, 'v')                                                                           \
    X(55, UIT_PING_SLOT_INFO, 'v')                                                                           \
    X(56, UIT_PING_SLOT_INFO_STRING, 'v')                                                                    \
    X(57, UIT_CVAR_REGISTER_MIRROR, 'i')                                                                     \
    X(58, UIT_CVAR_UPDATE, 'i')                                                                              \
    X(59, UIT_HUNK_FREE_SPACE, 'i')                                                                          \
    X(60, UIT_NOTHING_60, 'v')                                                                               \
    X(61, UIT_NOTHING_61, 'v')                                                                               \
    X(62, UIT_R_REGISTER_FONT, 'i')                                                                          \
    X(63, UIT_R_GET_MODEL_BOX, 'v')                                                                          \
    X(64, UIT_PRECOMP_DEFINE_GLOBAL, 'i')                                                                    \
    X(65, UIT_PRECOMP_OPEN_SOURCE, 'i')                                                                      \
    X(66, UIT_PRECOMP_CLOSE_SOURCE, 'i')                                                                     \
    X(67, UIT_PRECOMP_NEXT_TOKEN, 'i')                                                                       \
    X(68, UIT_PRECOMP_SOURCE_POSITION, 'i')                                                                  \
    X(69, UIT_S_END_BACKGROUND_TRACK, 'v')                                                                   \
    X(70, UIT_S_START_BACKGROUND_TRACK, 'v')                                                                 \
    X(71, UIT_WALL_CLOCK, 'i')                                                                               \
    X(72, UIT_SERVER_LIST_COUNT, 'i')                                                                        \
    X(73, UIT_LIST_SERVER_ADDRESS, 'v')                                                                      \
    X(74, UIT_LIST_SERVER_INFO, 'v')                                                                         \
    X(75, UIT_MARK_LIST_SERVER, 'v')                                                                         \
    X(76, UIT_REFRESH_LIST_PINGS, 'i')                                                                       \
    X(77, UIT_RESET_LIST_PINGS, 'v')                                                                         \
    X(78, UIT_LOAD_SERVER_CACHE, 'v')                                                                        \
    X(79, UIT_SAVE_SERVER_CACHE, 'v')                                                                        \
    X(80, UIT_ADD_LIST_SERVER, 'i')                                                                          \
    X(81, UIT_REMOVE_LIST_SERVER, 'v')                                                                       \
    X(82, UIT_CIN_PLAY_CINEMATIC, 'i')                                                                       \
    X(83, UIT_CIN_STOP_CINEMATIC, 'i')                                                                       \
    X(84, UIT_CIN_ADVANCE_CINEMATIC, 'i')                                                                    \
    X(85, UIT_CIN_DRAW_FRAME, 'v')                                                                           \
    X(86, UIT_CIN_SET_DRAW_AREA, 'v')                                                                        \
    X(87, UIT_R_REMAP_SHADER, 'v')                                                                           \
    X(88, UIT_NOTHING_88, 'v')                                                                               \
    X(89, UIT_QUERY_SERVER_STATUS, 'i')                                                                      \
    X(90, UIT_LIST_SERVER_PING, 'i')                                                                         \
    X(91, UIT_LIST_SERVER_VISIBLE, 'i')                                                                      \
    X(92, UIT_COMPARE_LIST_SERVERS, 'i')                                                                     \
    X(93, UIT_LIMBO_CHAT_LINE, 'v')                                                                          \
    X(94, UIT_TRANSLATE_TEXT, 'v')                                                                           \
    X(100, UIT_MEMSET, 'i')                                                                                  \
    X(101, UIT_MEMCPY, 'i')                                                                                  \
    X(102, UIT_STRNCPY, 'i')                                                                                 \
    X(103, UIT_SIN, 'f')                                                                                     \
    X(104, UIT_COS, 'f')                                                                                     \
    X(105, UIT_ATAN2, 'f')                                                                                   \
    X(106, UIT_SQRT, 'f')                                                                                    \
    X(107, UIT_FLOOR, 'f')                                                                                   \
    X(108, UIT_CEIL, 'f')                                                                                    \
    /* a new call goes above */

// UITrap_Last, UITrap_Answer, UITrap_ReturnsFloat and UITrap_IsValid
// (include/module_traps.h).
MODTRAP_FUNCTIONS(UI_TRAPS, UITrap)

typedef enum { UI_TRAPS(MODTRAP_ENUMERATOR) UIT_LAST_TRAP = UITrap_Last() } uiTrap_t;

// The call number travels as element 0 of an int array, so the enum needs the width of an int. The
// language leaves that width to the compiler: the numbers listed end at 108 and would fit in one
// byte, and a build set to use the smallest enum type would pick that. This check stops such a
// build. A value read from the array need not match an enumerator, since numbers such as 33 have
// none. UITrap_Last must remain usable in constant expressions, because it initialises the last
// enumerator.
static_assert(sizeof(uiTrap_t) == 4, "uiTrap_t is an int32");
