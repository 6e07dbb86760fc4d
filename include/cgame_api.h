// The client-game module's numbered entry points and system calls. The
// module is built separately (native library or bytecode), so only these
// numbers bind the two sides; every number is fixed.
#pragma once

#include "include/module_traps.h"

// Entries the engine calls with VM_Call.
typedef enum {
    // The values are written out rather than left to counting because the module is compiled apart
    // from the engine and carries these numbers inside it. Inserting an entry in the middle and
    // shifting the rest would make an already built module run the wrong code without any compile
    // error: with one extra entry before it, a request to draw would arrive as 4 and be taken for
    // CGE_TELL_TARGET. A new entry therefore takes the next free number, 10.
    CGE_INIT = 0, // server message sequence, server command sequence, client number
    // This entry lists neither arguments nor an answer, so the engine gets nothing back that it
    // could test. Once the module is gone, the client's wrappers still give a defined result:
    // CL_CGameConsoleCommand and CL_CGameForwardCall both answer 0 without a module, so their
    // callers need no separate check that one is loaded.
    CGE_SHUTDOWN = 1,
    // The command line is not passed as an argument: it is the current tokenized one, and the
    // module fetches its words through the argument system calls, CGT_CMD_ARG_COUNT and
    // CGT_CMD_ARG_COPY. Test the answer against 0, not 1, since any nonzero value means handled.
    // The module must answer 0 for a command it does not know, because a line counts as untaken,
    // and can go on to the server through CL_PassCommandToServer, only when nobody claims it.
    CGE_CONSOLE_COMMAND = 2,   // -> nonzero when handled
    // The three values are told apart by position alone, so both sides must keep this order. The
    // time matters beyond drawing: the camera calls work in milliseconds on the caller's clock, so
    // a module that starts a path with this time must also ask for its view with this time. A path
    // started at 5000 and viewed at 5250 is 250 ms along; mixing in another clock for one of the
    // two calls would make the path jump or end at once.
    CGE_DRAW_FRAME = 3,        // client server time, stereo frame, demo-playback flag
    // Client 0 is a valid answer, so the result cannot be used as a true or false value. The
    // caller has to check both ends of the range before using it as a client number: 0 and 63 name
    // clients, while -1 and 64 both mean that there is no target. No single value is reserved for
    // none, so comparing with -1 alone is not enough.
    CGE_TELL_TARGET = 4,       // "messagemode3": -> a client number 0..63, anything else for none
    // The second target has its own entry number instead of a parameter on CGE_TELL_TARGET, so the
    // module can pick a different client for each of the two commands. The answer follows the same
    // range rule, with 0 a real client and anything outside 0..63 meaning none; a change to that
    // rule has to be made for both entries together.
    CGE_TELL_OTHER_TARGET = 5, // "messagemode4": the same
    // Presses and releases come through this one entry, so the module has to look at the down flag
    // before acting; a handler that ignores it would run once for the press and again for the
    // release. CL_HandleKeyEvent also receives the time of the event, but that time is not among
    // the arguments here, so the module cannot tell from this call when the key actually changed.
    CGE_KEY_EVENT = 6,         // key code, down flag
    // These are signed movements since the last event, not a position, so a module that wants a
    // cursor must keep its own coordinates and add each pair to them. From 100, 100 the pair 3, -2
    // leads to 103, 98. Skipping a call loses that movement for good, because no later call
    // repeats it, and any limit at the screen edge has to be applied to the kept sum.
    CGE_MOUSE_EVENT = 7,       // dx, dy
    // The single argument is the constant 0 and carries no information; the call itself is the
    // message, so the module should not branch on the value. The direction is from engine to
    // module, the reverse of CGT_GET_INPUT_FOCUS and CGT_SET_INPUT_FOCUS, which the module calls.
    CGE_FOCUS_LOST = 8,        // 0
    // The query reaches the client through CL_CGameForwardCall, which answers 0 when no module is
    // loaded, so a real answer of 0 looks the same as no module at all. The values must be plain
    // integers: pointers travel as offsets into one module's own data, and an offset from the
    // server game module would point at unrelated data here. The opposite direction is
    // CGT_FORWARD_TO_SERVER_GAME, whose hook serverGameCall takes two integers rather than three
    // and may be null.
    CGE_FORWARDED_QUERY = 9    // three integers from the server game module -> answer
} cgameEntry_t;

// System calls: element 0 of the module's int array. Pointer arguments are
// data offsets of the module; floats travel as their bit patterns. One
// line a call (include/module_traps.h); 21 and 87 are not calls.
#define CGAME_TRAPS(X)                                                                                       \
    X(0, CGT_PRINT, 'i')                                                                                     \
    X(1, CGT_ERROR, 'i')                                                                                     \
    X(2, CGT_MILLISECONDS, 'i')                                                                              \
    X(3, CGT_CVAR_REGISTER_MIRROR, 'i')                                                                      \
    X(4, CGT_CVAR_UPDATE, 'i')                                                                               \
    X(5, CGT_CVAR_ASSIGN, 'i')                                                                               \
    X(6, CGT_CVAR_COPY_STRING_VALUE, 'i')                                                                    \
    X(7, CGT_CMD_ARG_COUNT, 'i')                                                                             \
    X(8, CGT_CMD_ARG_COPY, 'i')                                                                              \
    X(9, CGT_CMD_JOIN_ARGS_COPY, 'i')                                                                        \
    X(10, CGT_FS_FOPEN_FILE, 'i')                                                                            \
    X(11, CGT_FS_READ, 'i')                                                                                  \
    X(12, CGT_FS_WRITE, 'i')                                                                                 \
    X(13, CGT_FS_CLOSE_HANDLE, 'i')                                                                          \
    X(14, CGT_CBUF_ADD_TEXT, 'v')                                                                            \
    X(15, CGT_ADD_MODULE_COMMAND, 'v')                                                                       \
    X(16, CGT_QUEUE_RELIABLE_COMMAND, 'v')                                                                   \
    X(17, CGT_UPDATE_SCREEN, 'v')                                                                            \
    X(18, CGT_CM_LOAD_MAP, 'v')                                                                              \
    X(19, CGT_CM_INLINE_MODEL_COUNT, 'i')                                                                    \
    X(20, CGT_CM_INLINE_MODEL, 'i')                                                                          \
    X(22, CGT_CM_BOX_CLIP_HANDLE, 'i')                                                                       \
    X(23, CGT_CM_CONTENTS_AT_POINT, 'i')                                                                     \
    X(24, CGT_CM_CONTENTS_AT_POINT_ORIENTED, 'i')                                                            \
    X(25, CGT_CM_TRACE_BOX, 'v')                                                                             \
    X(26, CGT_CM_TRACE_BOX_ORIENTED, 'v')                                                                    \
    X(27, CGT_CM_TRACE_CAPSULE, 'v')                                                                         \
    X(28, CGT_CM_TRACE_CAPSULE_ORIENTED, 'v')                                                                \
    X(29, CGT_CM_CAPSULE_CLIP_HANDLE, 'i')                                                                   \
    X(30, CGT_R_MARK_FRAGMENTS, 'i')                                                                         \
    X(31, CGT_S_QUEUE_SOUND, 'v')                                                                            \
    X(32, CGT_S_QUEUE_SOUND_EX, 'v')                                                                         \
    X(33, CGT_S_START_LOCAL_SOUND, 'v')                                                                      \
    X(34, CGT_S_CLEAR_LOOPS, 'v')                                                                            \
    X(35, CGT_S_ADD_LOOPING_SOUND, 'v')                                                                      \
    X(36, CGT_S_UPDATE_ENTITY_POSITION, 'v')                                                                 \
    X(37, CGT_NOTHING_37, 'v') /* takes one integer, answers 0 */                                            \
    X(38, CGT_S_SET_LISTENER, 'v')                                                                           \
    X(39, CGT_S_REGISTER_SFX, 'i')                                                                           \
    X(40, CGT_S_START_BACKGROUND_TRACK, 'v')                                                                 \
    X(41, CGT_S_START_STREAMING_SOUND, 'v')                                                                  \
    X(42, CGT_R_LOAD_WORLD_MAP, 'v')                                                                         \
    X(43, CGT_R_REGISTER_MODEL, 'i')                                                                         \
    X(44, CGT_R_REGISTER_SKIN, 'i')                                                                          \
    X(45, CGT_R_REGISTER_SHADER, 'i')                                                                        \
    X(46, CGT_R_SKIN_MODEL_NAME, 'i')                                                                        \
    X(47, CGT_R_MODEL_SURFACE_SHADER, 'i')                                                                   \
    X(48, CGT_R_REGISTER_FONT, 'i')                                                                          \
    X(49, CGT_R_CLEAR_SCENE, 'v')                                                                            \
    X(50, CGT_R_ADD_REF_ENTITY_TO_SCENE, 'v')                                                                \
    X(51, CGT_R_GET_ENTITY_TOKEN, 'i')                                                                       \
    X(52, CGT_R_ADD_POLY_TO_SCENE, 'i')                                                                      \
    X(53, CGT_R_ADD_POLYS_TO_SCENE, 'i')                                                                     \
    X(54, CGT_R_ADD_LIGHT_TO_SCENE, 'v')                                                                     \
    X(55, CGT_R_ADD_FLARE_TO_SCENE, 'v')                                                                     \
    X(56, CGT_R_SET_FOG, 'v')                                                                                \
    X(57, CGT_R_RENDER_SCENE, 'v')                                                                           \
    X(58, CGT_R_SET_COLOR, 'v')                                                                              \
    X(59, CGT_R_STRETCH_PIC, 'v')                                                                            \
    X(60, CGT_R_STRETCH_PIC_FADE, 'v')                                                                       \
    X(61, CGT_R_GET_MODEL_BOX, 'v')                                                                          \
    X(62, CGT_R_INTERPOLATE_TAG, 'i')                                                                        \
    X(63, CGT_COPY_RENDERER_CONFIG, 'v')                                                                     \
    X(64, CGT_COPY_CONFIG_STRING_STORE, 'v')                                                                 \
    X(65, CGT_CURRENT_SNAPSHOT_NUMBER, 'v')                                                                  \
    X(66, CGT_GET_SNAPSHOT, 'i')                                                                             \
    X(67, CGT_GET_SERVER_COMMAND, 'i')                                                                       \
    X(68, CGT_CURRENT_USERCMD_NUMBER, 'i')                                                                   \
    X(69, CGT_GET_USERCMD, 'i')                                                                              \
    X(70, CGT_SET_CGAME_CMD_VALUES, 'v')                                                                     \
    X(71, CGT_STORE_VIEW_ORIGIN, 'v')                                                                        \
    X(72, CGT_R_REGISTER_SHADER_NOMIP, 'i')                                                                  \
    X(73, CGT_HUNK_FREE_SPACE, 'i')                                                                          \
    X(74, CGT_KEY_IS_DOWN, 'i')                                                                              \
    X(75, CGT_GET_INPUT_FOCUS, 'i')                                                                          \
    X(76, CGT_SET_INPUT_FOCUS, 'v')                                                                          \
    X(77, CGT_KEY_FIRST_KEY_BOUND_TO, 'i')                                                                   \
    X(78, CGT_PRECOMP_DEFINE_GLOBAL, 'i')                                                                    \
    X(79, CGT_PRECOMP_OPEN_SOURCE, 'i')                                                                      \
    X(80, CGT_PRECOMP_CLOSE_SOURCE, 'i')                                                                     \
    X(81, CGT_PRECOMP_NEXT_TOKEN, 'i')                                                                       \
    X(82, CGT_PRECOMP_SOURCE_POSITION, 'i')                                                                  \
    X(83, CGT_S_END_BACKGROUND_TRACK, 'v')                                                                   \
    X(84, CGT_WALL_CLOCK, 'i')                                                                               \
    X(85, CGT_ROUND_VECTOR, 'v')                                                                             \
    X(86, CGT_CMD_DELETE_COMMAND, 'v')                                                                       \
    X(88, CGT_FORWARD_TO_SERVER_GAME, 'i')                                                                   \
    X(89, CGT_CIN_PLAY_CINEMATIC, 'i')                                                                       \
    X(90, CGT_CIN_STOP_CINEMATIC, 'i')                                                                       \
    X(91, CGT_CIN_ADVANCE_CINEMATIC, 'i')                                                                    \
    X(92, CGT_CIN_DRAW_FRAME, 'v')                                                                           \
    X(93, CGT_CIN_SET_DRAW_AREA, 'v')                                                                        \
    X(94, CGT_R_REMAP_SHADER, 'v')                                                                           \
    X(95, CGT_S_ADD_LOOPING_SOUND_2, 'v') /* the same as CGT_S_ADD_LOOPING_SOUND */                          \
    X(96, CGT_NOTHING_96, 'v')                                                                               \
    X(97, CGT_CAMERA_LOAD_PATH, 'i')                                                                         \
    X(98, CGT_CAMERA_START_PATH, 'v')                                                                        \
    X(99, CGT_CAMERA_GET_VIEW, 'i')                                                                          \
    X(100, CGT_MEMSET, 'i')                                                                                  \
    X(101, CGT_MEMCPY, 'i')                                                                                  \
    X(102, CGT_STRNCPY, 'i')                                                                                 \
    X(103, CGT_SIN, 'f')                                                                                     \
    X(104, CGT_COS, 'f')                                                                                     \
    X(105, CGT_ATAN2, 'f')                                                                                   \
    X(106, CGT_SQRT, 'f')                                                                                    \
    X(107, CGT_FLOOR, 'f')                                                                                   \
    X(108, CGT_CEIL, 'f')                                                                                    \
    X(109, CGT_PRINT_INT, 'i')   /* "%s%i\n" */                                                              \
    X(110, CGT_PRINT_FLOAT, 'i') /* "%s%f\n" */                                                              \
    X(111, CGT_CLAMPED_ACOS, 'f')                                                                            \
    X(112, CGT_UI_OPEN_MENU, 'v')                                                                            \
    X(113, CGT_UI_CLOSE_LIMBO, 'v')                                                                          \
    X(114, CGT_ADD_LIMBO_CHAT_LINE, 'i')                                                                     \
    X(115, CGT_R_ROTATED_PIC, 'v')                                                                           \
    X(116, CGT_KEY_BINDING_TEXT, 'v')                                                                        \
    X(117, CGT_KEY_BIND_COMMAND, 'v')                                                                        \
    X(118, CGT_KEY_CODE_NAME, 'v')                                                                           \
    X(119, CGT_TRANSLATE_TEXT, 'v')                                                                          \
    /* a new call goes above */

// CGameTrap_Last, CGameTrap_Answer, CGameTrap_ReturnsFloat and CGameTrap_IsValid
// (include/module_traps.h).
MODTRAP_FUNCTIONS(CGAME_TRAPS, CGameTrap)

typedef enum { CGAME_TRAPS(MODTRAP_ENUMERATOR) CGT_LAST_TRAP = CGameTrap_Last() } cgameTrap_t;

// The call number is read from element 0 of an int array, so the enum has to be as wide as one
// element. The language leaves the size of an enum without a fixed type to the compiler, and since
// the highest number listed is 119, a build set to use short enums could pick a single byte; this
// stops such a build. It checks the width only, not whether the type is signed. MODTRAP_FUNCTIONS
// has to stay above the enum, because CGT_LAST_TRAP takes its value from CGameTrap_Last at compile
// time. The numbers have gaps at 21 and 87, so being no greater than the last one does not make a
// number a call.
static_assert(sizeof(cgameTrap_t) == 4, "cgameTrap_t is an int32");
