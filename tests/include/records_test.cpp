// Values of the shared records and interface numbers that a static_assert
// in the headers cannot pin: enum numbers against the listed tables and
// the module calls that reach the renderer against its export slots.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "botlib/aas_world.h"
#include "include/events.h"
#include "include/sound_types.h"
#include "include/keycodes.h"
#include "include/renderer_types.h"
#include "include/module_records.h"
#include "include/botlib_api.h"
#include "include/game_api.h"
#include "include/cgame_api.h"
#include "include/ui_api.h"
#include "include/collision_api.h"
#include "core/print.h"
#include "core/memory.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include <type_traits>

// The engine routines that fill import slots directly have the slots' exact
// types, so the tables take them without casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define SAME_TYPE(table, field, fn)                                                                          \
    static_assert(std::is_same<decltype(table::field), decltype(&fn)>::value, #table "." #field)
// decltype of the slot is compared with the type of the function's address, so a changed parameter
// or return type on either side stops the build. Names need not agree: the Error slot is matched
// with Com_RaiseError.
SAME_TYPE(rendererImports_t, Error, Com_RaiseError);
SAME_TYPE(rendererImports_t, Hunk_RewindToMark, Hunk_RewindToMark);
SAME_TYPE(rendererImports_t, Hunk_Alloc, Hunk_Alloc);
SAME_TYPE(rendererImports_t, Hunk_AllocateTempMemory, Hunk_AllocateTempMemory);
SAME_TYPE(rendererImports_t, Hunk_FreeTempMemory, Hunk_FreeTempMemory);
SAME_TYPE(rendererImports_t, Z_Free, Z_Free);
SAME_TYPE(rendererImports_t, Cvar_Get, Cvar_Get);
SAME_TYPE(rendererImports_t, Cvar_Assign, Cvar_Assign);
SAME_TYPE(rendererImports_t, Cmd_AddCommand, Cmd_AddCommand);
SAME_TYPE(rendererImports_t, Cmd_DeleteCommand, Cmd_DeleteCommand);
SAME_TYPE(rendererImports_t, Cmd_ArgCount, Cmd_ArgCount);
SAME_TYPE(rendererImports_t, Cmd_Arg, Cmd_Arg);
SAME_TYPE(rendererImports_t, Cbuf_ExecuteText, Cbuf_ExecuteText);
SAME_TYPE(rendererImports_t, CM_DebugDrawFacets, CM_DebugDrawFacets);
SAME_TYPE(rendererImports_t, FS_FindInPaks, FS_FindInPaks);
SAME_TYPE(rendererImports_t, FS_ReadFile, FS_ReadFile);
SAME_TYPE(rendererImports_t, FS_FreeFile, FS_FreeFile);
SAME_TYPE(rendererImports_t, FS_ListGameFiles, FS_ListGameFiles);
SAME_TYPE(rendererImports_t, FS_FreeNameList, FS_FreeNameList);
SAME_TYPE(rendererImports_t, FS_WriteFile, FS_WriteFile);
SAME_TYPE(rendererImports_t, FS_GameFileExists, FS_GameFileExists);
// The bot library's table gets the same check for its file calls. A slot without a line here is
// not compared, so a new directly filled slot needs its own line.
SAME_TYPE(botLibImports_t, FS_Read, FS_Read);
SAME_TYPE(botLibImports_t, FS_Write, FS_Write);
SAME_TYPE(botLibImports_t, FS_CloseHandle, FS_CloseHandle);
SAME_TYPE(botLibImports_t, FS_Seek, FS_Seek);
#undef SAME_TYPE
#pragma GCC diagnostic pop

namespace {

// One constant beside the number it must have. Plain ints let enumerators of different enums and
// macro constants share a table.
struct NumberRow {
    // The constant as the headers define it.
    int value;
    // The number written out by hand; deriving it from the header would make the check empty.
    int expected;
};

// Compares row by row without stopping at a mismatch, so one run reports every wrong constant. The
// row index in the message counts from 0: "renderer values row 3" is RT_FLAT_QUAD.
void ExpectRows(const NumberRow *rows, size_t count, const char *what)
{
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(rows[i].value, rows[i].expected) << what << " row " << i;
}

// Takes the array itself, not a pointer to it, because the row count comes from sizeof.
#define ROWS(table, what) ExpectRows(table, sizeof(table) / sizeof(table[0]), what)

} // namespace

// Pins the small enums, flag bits and version numbers that the headers give by name. Inserting an
// enumerator in the middle of a list shifts those after it and shows up here as a run of failing
// rows.
TEST(Records, SmallEnumerations)
{
    // These run from 0 to 6 without a gap.
    const NumberRow events[] = {
        { SYSEV_NONE, 0 },          { SYSEV_KEY, 1 },     { SYSEV_CHAR, 2 },   { SYSEV_MOUSE, 3 },
        { SYSEV_JOYSTICK_AXIS, 4 }, { SYSEV_CONSOLE, 5 }, { SYSEV_PACKET, 6 },
    };
    ROWS(events, "systemEventKind_t");
    // Three separate number spaces share this table, so values repeat: CONN_ states count 0 to 9,
    // INPUTFOCUS_ values are single bits 1, 2, 4 and 8, and CS_ states count 0 to 4. Rows are
    // compared one at a time, so the repeats do no harm.
    const NumberRow conn[] = {
        { CONN_UNINITIALIZED, 0 }, { CONN_DISCONNECTED, 1 },  { CONN_RESERVED, 2 },
        { CONN_CONNECTING, 3 },    { CONN_CHALLENGING, 4 },   { CONN_CONNECTED, 5 },
        { CONN_LOADING, 6 },       { CONN_PRIMED, 7 },        { CONN_ACTIVE, 8 },
        { CONN_CINEMATIC, 9 },     { INPUTFOCUS_CONSOLE, 1 }, { INPUTFOCUS_UI, 2 },
        { INPUTFOCUS_MESSAGE, 4 }, { INPUTFOCUS_CGAME, 8 },   { CS_FREE, 0 },
        { CS_ZOMBIE, 1 },          { CS_CONNECTED, 2 },       { CS_PRIMED, 3 },
        { CS_ACTIVE, 4 },
    };
    ROWS(conn, "connection states and focus bits");
    // The BOTLIB_ codes have gaps, for example from 1 to 4 and from 11 to 27. A number without a
    // row is not checked, so the gaps have to be kept by the explicit values around them.
    const NumberRow botlib[] = {
        { BOTLIB_API_VERSION, 2 },
        { BOTLIB_OK, 0 },
        { BOTLIB_NOT_SETUP, 1 },
        { BOTLIB_INVALID_ENTITY, 4 },
        { BOTLIB_NAV_NOT_LOADED, 5 },
        { BOTLIB_NAV_CANNOT_OPEN, 6 },
        { BOTLIB_NAV_WRONG_ID, 9 },
        { BOTLIB_NAV_WRONG_VERSION, 10 },
        { BOTLIB_NAV_LUMP_FAILED, 11 },
        { BOTLIB_CHAT_FAILED, 27 },
        { BOTLIB_ITEM_WEIGHTS_FAILED, 28 },
        { BOTLIB_ITEM_CONFIG_FAILED, 29 },
        { BOTLIB_WEAPON_WEIGHTS_FAILED, 30 },
        { BOTLIB_WEAPON_CONFIG_FAILED, 31 },
        { BOTPRINT_MESSAGE, 1 },
        { BOTPRINT_WARNING, 2 },
        { BOTPRINT_ERROR, 3 },
        { BOTPRINT_FATAL, 4 },
        { BOTPRINT_EXIT, 5 },
    };
    ROWS(botlib, "bot library codes");
    // Entity types are a plain count that leaves out 1, while the RF_ and SCENEF_ values are bits
    // of two independent flag words. RF_ goes from 0x8 to 0x40, and SCENEF_ has no row for 0x2 or
    // 0x10.
    const NumberRow renderer[] = {
        { REF_API_VERSION, 8 },
        { RT_MODEL, 0 },
        { RT_SPRITE, 2 },
        { RT_FLAT_QUAD, 3 },
        { RT_BEAM, 4 },
        { RT_RAIL_CORE, 5 },
        { RT_DEBUG_AXES, 6 },
        { RT_RAIL_RINGS, 7 },
        { RT_LIGHTNING, 8 },
        { RT_PORTAL_SURFACE, 9 },
        { RT_MAX_REF_ENTITY_TYPE, 10 },
        { RF_MINLIGHT, 0x1 },
        { RF_THIRD_PERSON, 0x2 },
        { RF_FIRST_PERSON, 0x4 },
        { RF_DEPTHHACK, 0x8 },
        { RF_NOSHADOW, 0x40 },
        { RF_LIGHTING_ORIGIN, 0x80 },
        { RF_SHADOW_PLANE, 0x100 },
        { RF_WRAP_FRAMES, 0x200 },
        { SCENEF_NO_WORLD, 0x1 },
        { SCENEF_HYPERSPACE, 0x4 },
        { SCENEF_SKYPORTAL, 0x8 },
        { SCENEF_DRAWING_SKY, 0x20 },
        { SCENEF_WHITE_LIGHTMAPS, 0x40 },
    };
    ROWS(renderer, "renderer values");
}

// The key-name table as listed: "code NAME", with runs written as
// "first NAME1 to last NAMEn".
static const char kKeyNameTable[] =
    "9 TAB, 13 ENTER, 27 ESCAPE, 32 SPACE, 59 SEMICOLON, 127 BACKSPACE, 128 COMMAND, "
    "129 CAPSLOCK, 131 PAUSE, 132 UPARROW, 133 DOWNARROW, 134 LEFTARROW, 135 RIGHTARROW, "
    "136 ALT, 137 CTRL, 138 SHIFT, 139 INS, 140 DEL, 141 PGDN, 142 PGUP, 143 HOME, 144 END, "
    "145 F1 to 156 F12, 160 KP_HOME, 161 KP_UPARROW, 162 KP_PGUP, 163 KP_LEFTARROW, "
    "164 KP_5, 165 KP_RIGHTARROW, 166 KP_END, 167 KP_DOWNARROW, 168 KP_PGDN, 169 KP_ENTER, "
    "170 KP_INS, 171 KP_DEL, 172 KP_SLASH, 173 KP_MINUS, 174 KP_PLUS, 175 KP_NUMLOCK, "
    "176 KP_STAR, 177 KP_EQUALS, 178 MOUSE1 to 182 MOUSE5, 183 MWHEELDOWN, 184 MWHEELUP, "
    "185 JOY1 to 216 JOY32, 217 AUX1 to 232 AUX16";

// Expands the text table into a map from name to code, then looks up every K_ constant in it.
// Equal sizes together with a successful lookup for each constant make the check work in both
// directions: neither side can have a key the other lacks.
TEST(Records, KeyCodesMatchTheKeyNameTable)
{
    std::map<std::string, int> listed;
    // strtok writes terminators into the text it splits, so it works on a copy; sizeof includes
    // the closing zero.
    char buffer[sizeof(kKeyNameTable)];
    memcpy(buffer, kKeyNameTable, sizeof(buffer));
    // Pieces after the first begin with a blank, which the leading space in the sscanf formats
    // skips.
    for (char *item = strtok(buffer, ","); item; item = strtok(nullptr, ",")) {
        int first, last;
        char name[32], lastName[32];
        // All four conversions succeed just for a run such as "145 F1 to 156 F12"; a single key
        // such as "9 TAB" stops after two and goes to the else branch. The width 31 leaves room
        // for the terminator in the 32-byte names.
        if (sscanf(item, " %d %31s to %d %31s", &first, name, &last, lastName) == 4) {
            // A numbered run: the names' digits count up with the codes.
            size_t stem = strcspn(name, "0123456789");
            // For "JOY1" the stem is 3 characters long and n starts at 1.
            int n = atoi(name + stem);
            // For F1 the loop takes codes 145 to 156 while n goes from 1 to 12, so the last entry
            // made is F12 with 156.
            for (int code = first; code <= last; code++, n++)
                listed[std::string(name, stem) + std::to_string(n)] = code;
            // Checks that the run's length agrees with its last name. If the loop never made that
            // name, operator[] adds it with code 0, so this fails and the total below is off as
            // well.
            EXPECT_EQ(listed[lastName], last) << lastName;
        } else {
            // A piece that is neither a run nor a code with a name means the table text is
            // malformed, and name could not be used.
            ASSERT_EQ(sscanf(item, " %d %31s", &first, name), 2) << item;
            listed[name] = first;
        }
    }
    // 42 single keys plus the runs of 12 F keys, 5 mouse buttons, 32 JOY keys and 16 AUX keys make
    // 107.
    ASSERT_EQ(listed.size(), 107u);

// Builds the name and the constant from one word, so they cannot drift apart: K(TAB) becomes {
// "TAB", K_TAB }.
#define K(n)                                                                                                 \
    {                                                                                                        \
#n, K_##n                                                                                            \
    }
    // The header's side of the comparison. A new key constant needs an entry here as well as in
    // kKeyNameTable, or the sizes below differ.
    const struct {
        const char *name;
        int code;
    } ours[] = {
        K(TAB),        K(ENTER),        K(ESCAPE),       K(SPACE),    K(SEMICOLON),
        K(BACKSPACE),  K(COMMAND),      K(CAPSLOCK),     K(PAUSE),    K(UPARROW),
        K(DOWNARROW),  K(LEFTARROW),    K(RIGHTARROW),   K(ALT),      K(CTRL),
        K(SHIFT),      K(INS),          K(DEL),          K(PGDN),     K(PGUP),
        K(HOME),       K(END),          K(F1),           K(F2),       K(F3),
        K(F4),         K(F5),           K(F6),           K(F7),       K(F8),
        K(F9),         K(F10),          K(F11),          K(F12),      K(KP_HOME),
        K(KP_UPARROW), K(KP_PGUP),      K(KP_LEFTARROW), K(KP_5),     K(KP_RIGHTARROW),
        K(KP_END),     K(KP_DOWNARROW), K(KP_PGDN),      K(KP_ENTER), K(KP_INS),
        K(KP_DEL),     K(KP_SLASH),     K(KP_MINUS),     K(KP_PLUS),  K(KP_NUMLOCK),
        K(KP_STAR),    K(KP_EQUALS),    K(MOUSE1),       K(MOUSE2),   K(MOUSE3),
        K(MOUSE4),     K(MOUSE5),       K(MWHEELDOWN),   K(MWHEELUP), K(JOY1),
        K(JOY2),       K(JOY3),         K(JOY4),         K(JOY5),     K(JOY6),
        K(JOY7),       K(JOY8),         K(JOY9),         K(JOY10),    K(JOY11),
        K(JOY12),      K(JOY13),        K(JOY14),        K(JOY15),    K(JOY16),
        K(JOY17),      K(JOY18),        K(JOY19),        K(JOY20),    K(JOY21),
        K(JOY22),      K(JOY23),        K(JOY24),        K(JOY25),    K(JOY26),
        K(JOY27),      K(JOY28),        K(JOY29),        K(JOY30),    K(JOY31),
        K(JOY32),      K(AUX1),         K(AUX2),         K(AUX3),     K(AUX4),
        K(AUX5),       K(AUX6),         K(AUX7),         K(AUX8),     K(AUX9),
        K(AUX10),      K(AUX11),        K(AUX12),        K(AUX13),    K(AUX14),
        K(AUX15),      K(AUX16),
    };
#undef K
    // Without this a listed name that has no K_ entry would go unnoticed, because the loop below
    // walks just the constants.
    ASSERT_EQ(sizeof(ours) / sizeof(ours[0]), listed.size());
    for (const auto &k : ours) {
        // Has to come before the lookup in the next line, where operator[] would quietly add a
        // missing name with code 0.
        ASSERT_TRUE(listed.count(k.name)) << k.name;
        EXPECT_EQ(k.code, listed[k.name]) << k.name;
    }
    // The flag is bit 10, above the highest listed key code of 232, so a value carrying it cannot
    // be taken for one of those keys.
    EXPECT_EQ(K_CHAR_FLAG, 1024);
}

// Pins the numbers by which the engine and its modules name an entry point. They are an interface
// between separately built programs, so renumbering one side alone would call the wrong entry.
TEST(Records, EntryNumbers)
{
    // 10 has no row: the list goes from GE_CONSOLE_COMMAND at 9 straight to 11.
    const NumberRow game[] = {
        { GE_INIT, 0 },
        { GE_SHUTDOWN, 1 },
        { GE_CLIENT_CONNECT, 2 },
        { GE_CLIENT_BEGIN, 3 },
        { GE_USERINFO_CHANGED, 4 },
        { GE_CLIENT_DISCONNECT, 5 },
        { GE_CLIENT_COMMAND, 6 },
        { GE_CLIENT_THINK, 7 },
        { GE_RUN_FRAME, 8 },
        { GE_CONSOLE_COMMAND, 9 },
        { GE_BOT_VISIBILITY_QUERY, 11 },
        { GE_BOT_AREA_QUERY, 12 },
        { GE_CLIENTGAME_CALL, 13 },
    };
    ROWS(game, "gameEntry_t");
    // Without a gap from 0 to 9.
    const NumberRow cgame[] = {
        { CGE_INIT, 0 },
        { CGE_SHUTDOWN, 1 },
        { CGE_CONSOLE_COMMAND, 2 },
        { CGE_DRAW_FRAME, 3 },
        { CGE_TELL_TARGET, 4 },
        { CGE_TELL_OTHER_TARGET, 5 },
        { CGE_KEY_EVENT, 6 },
        { CGE_MOUSE_EVENT, 7 },
        { CGE_FOCUS_LOST, 8 },
        { CGE_FORWARDED_QUERY, 9 },
    };
    ROWS(cgame, "cgameEntry_t");
    // Holds the version, the entries and the menu numbers, which are unrelated spaces. Entry 11
    // has no row, and neither do menus 3 to 6.
    const NumberRow ui[] = {
        { UI_API_VERSION, 4 },
        { UIE_GET_API_VERSION, 0 },
        { UIE_INIT, 1 },
        { UIE_SHUTDOWN, 2 },
        { UIE_KEY_EVENT, 3 },
        { UIE_MOUSE_EVENT, 4 },
        { UIE_REFRESH, 5 },
        { UIE_IS_FULLSCREEN, 6 },
        { UIE_SET_ACTIVE_MENU, 7 },
        { UIE_GET_ACTIVE_MENU, 8 },
        { UIE_CONSOLE_COMMAND, 9 },
        { UIE_DRAW_CONNECT_SCREEN, 10 },
        { UIE_KEY_WANTED, 12 },
        { UIMENU_MAIN, 1 },
        { UIMENU_INGAME, 2 },
        { UIMENU_NOTEBOOK, 7 },
        { UIMENU_CGAME_DEFAULT, 8 },
        { UIMENU_HELP, 9 },
        { UIMENU_HBOOK1, 10 },
        { UIMENU_HBOOK2, 11 },
        { UIMENU_HBOOK3, 12 },
        { UIMENU_KV_PICKTEAM, 13 },
        { UIMENU_KV_PICKPLAYER, 14 },
        { UIMENU_KV_QUICKMESSAGE, 15 },
        { UIMENU_KV_QUICKMESSAGEALT, 16 },
        { UIMENU_KV_LIMBO, 17 },
    };
    ROWS(ui, "uiEntry_t and menus");
}

// Pins the calls a game module makes into the engine, in the blocks 0 to 46, 100 to 111 and 200 to
// 211. The higher blocks are not pinned by name here; the validity and float tests below cover
// them by number.
TEST(Records, GameSystemCallNumbers)
{
    // The engine calls, the math and memory helpers from 100 and the bot calls from 200 each count
    // up without a gap.
    const NumberRow traps[] = {
        { GT_PRINT, 0 },
        { GT_ERROR, 1 },
        { GT_MILLISECONDS, 2 },
        { GT_CVAR_REGISTER_MIRROR, 3 },
        { GT_CVAR_UPDATE, 4 },
        { GT_CVAR_ASSIGN, 5 },
        { GT_CVAR_INTEGER_VALUE, 6 },
        { GT_CVAR_STRING_VALUE, 7 },
        { GT_CMD_ARG_COUNT, 8 },
        { GT_CMD_ARG_COPY, 9 },
        { GT_FS_FOPEN_FILE, 10 },
        { GT_FS_READ, 11 },
        { GT_FS_WRITE, 12 },
        { GT_FS_RENAME, 13 },
        { GT_FS_CLOSE_HANDLE, 14 },
        { GT_CBUF_EXECUTE_TEXT, 15 },
        { GT_SET_GAME_DATA_POINTERS, 16 },
        { GT_KICK_CLIENT, 17 },
        { GT_QUEUE_SERVER_COMMAND, 18 },
        { GT_SET_CONFIGSTRING, 19 },
        { GT_GET_CONFIGSTRING, 20 },
        { GT_GET_USERINFO, 21 },
        { GT_SET_USERINFO, 22 },
        { GT_GET_SERVERINFO, 23 },
        { GT_SET_BRUSH_MODEL, 24 },
        { GT_TRACE_BOX, 25 },
        { GT_CONTENTS_AT_POINT, 26 },
        { GT_POINTS_VISIBLE, 27 },
        { GT_POINTS_VISIBLE_IGNORING_PORTALS, 28 },
        { GT_SET_ENTITY_AREA_PORTAL, 29 },
        { GT_AREAS_JOINED, 30 },
        { GT_LINK_ENTITY, 31 },
        { GT_UNLINK_ENTITY, 32 },
        { GT_AREA_ENTITIES_IN_BOX, 33 },
        { GT_BOX_TOUCHES_ENTITY, 34 },
        { GT_BOT_TAKE_CLIENT_SLOT, 35 },
        { GT_BOT_FREE_CLIENT, 36 },
        { GT_GET_USERCMD, 37 },
        { GT_GET_ENTITY_TOKEN, 38 },
        { GT_FS_PACK_FILE_LIST, 39 },
        { GT_DEBUG_POLYGON_CREATE, 40 },
        { GT_DEBUG_POLYGON_DELETE, 41 },
        { GT_WALL_CLOCK, 42 },
        { GT_ROUND_VECTOR, 43 },
        { GT_TRACE_CAPSULE, 44 },
        { GT_CAPSULE_TOUCHES_ENTITY, 45 },
        { GT_QUERY_CLIENT_GAME, 46 },
        { GT_MEMSET, 100 },
        { GT_MEMCPY, 101 },
        { GT_STRNCPY, 102 },
        { GT_SIN, 103 },
        { GT_COS, 104 },
        { GT_ATAN2, 105 },
        { GT_SQRT, 106 },
        { GT_MATRIX_MULTIPLY, 107 },
        { GT_ANGLES_TO_VECTORS, 108 },
        { GT_MAKE_PERPENDICULAR_VECTOR, 109 },
        { GT_FLOOR, 110 },
        { GT_CEIL, 111 },
        { GT_BOTLIB_SETUP, 200 },
        { GT_BOTLIB_SHUTDOWN, 201 },
        { GT_BOTLIB_VAR_SET, 202 },
        { GT_BOTLIB_VAR_GET, 203 },
        { GT_BOTLIB_DEFINE, 204 },
        { GT_BOTLIB_START_FRAME, 205 },
        { GT_BOTLIB_LOAD_MAP, 206 },
        { GT_BOTLIB_UPDATE_ENTITY, 207 },
        { GT_BOTLIB_TEST, 208 },
        { GT_BOT_SNAPSHOT_ENTITY_NUM, 209 },
        { GT_BOT_NEXT_SERVER_COMMAND, 210 },
        { GT_BOT_APPLY_USERCMD, 211 },
    };
    ROWS(traps, "gameTrap_t");
    // New calls may follow the shipped ones, never replace them.
    EXPECT_GE(GT_LAST_TRAP, 582);
}

// The shipped numbers, up to each module's shipped last call (582, 119,
// 108); a call added after them is its list's alone.
TEST(Records, FloatResults)
{
    // The sets hold the numbers whose result is a float, and count() gives 1 or 0 for membership.
    // The functions must therefore answer exactly 1 or 0, not just some nonzero value. Numbers
    // that are no call at all, such as 47 to 99 here, are walked too and must answer 0.
    std::set<int> game = { 103, 104, 105, 106, 110, 111, 306, 502, 503, 540 };
    for (int t = 0; t <= 582; t++)
        EXPECT_EQ(GameTrap_ReturnsFloat(t), (int)game.count(t)) << "game trap " << t;
    // The helper numbers do not carry over between modules: 107 and 108 give a float here but not
    // in the game's list, while 110 gives one there but not here.
    std::set<int> cgame = { 103, 104, 105, 106, 107, 108, 111 };
    for (int t = 0; t <= 119; t++)
        EXPECT_EQ(CGameTrap_ReturnsFloat(t), (int)cgame.count(t)) << "cgame trap " << t;
    // The one float result below 100 in the interface's list is call 4.
    std::set<int> ui = { 4, 103, 104, 105, 106, 107, 108 };
    for (int t = 0; t <= 108; t++)
        EXPECT_EQ(UITrap_ReturnsFloat(t), (int)ui.count(t)) << "ui trap " << t;
}

// Numbers past a module's last call are refused.
static void ExpectRefusedAfter(int (*isValid)(int), int last, const char *what)
{
    // Tries the eight numbers after the last call; for a last call of 119 these are 120 to 127.
    for (int t = last + 1; t <= last + 8; t++)
        EXPECT_EQ(isValid(t), 0) << what << " " << t;
}

// Walks the fixed range up to 119 with its known holes, then the numbers just past the header's
// own last call. Calls added between the two are not judged here.
TEST(Records, ClientGameCallsThatAreNoCall)
{
    // Starting at -2 also covers negative numbers, which must be refused as well.
    for (int t = -2; t <= 119; t++) {
        // 21 and 87 are holes inside the range.
        bool valid = t >= 0 && t != 21 && t != 87;
        EXPECT_EQ(CGameTrap_IsValid(t), (int)valid) << t;
    }
    // Uses the header's constant rather than 119, so adding a call at the end does not break this
    // check.
    ExpectRefusedAfter(CGameTrap_IsValid, CGT_LAST_TRAP, "cgame trap");
}

// Does the same for the interface and game modules. The interface list is one range with holes,
// the game list a set of blocks.
TEST(Records, InterfaceAndGameNumbersThatAreNoCall)
{
    for (int t = -2; t <= 108; t++) {
        // The holes are 33, 49 to 52 and 95 to 99. A call given one of these numbers would have to
        // change this line too.
        bool valid = t >= 0 && t != 33 && !(t >= 49 && t <= 52) && !(t >= 95 && t <= 99);
        EXPECT_EQ(UITrap_IsValid(t), (int)valid) << "ui trap " << t;
    }
    ExpectRefusedAfter(UITrap_IsValid, UIT_LAST_TRAP, "ui trap");
    // First and last number of each block, both inclusive. For example, 573 is a call, 574 to 578
    // are not, and 579 is one again.
    const int groups[][2] = { { 0, 46 },    { 100, 111 }, { 200, 211 }, { 303, 323 },
                              { 400, 427 }, { 500, 573 }, { 579, 582 } };
    for (int t = -2; t <= 582; t++) {
        // Starts out as refused; falling inside any one block makes the number valid.
        bool valid = false;
        for (const auto &group : groups)
            valid = valid || (t >= group[0] && t <= group[1]);
        EXPECT_EQ(GameTrap_IsValid(t), (int)valid) << "game trap " << t;
    }
    // The last block ends at 582, but the refusal is tested from the header's last call on, which
    // may lie higher.
    ExpectRefusedAfter(GameTrap_IsValid, GT_LAST_TRAP, "game trap");
}

// The position of a function pointer in the renderer's export table, counted in pointers. With
// 4-byte pointers RE_MarkFragments at slot 29 lies at byte 116. This holds as long as the fields
// before it are pointer-sized too.
#define SLOT(field) (int)(offsetof(rendererExports_t, field) / sizeof(void (*)(void)))

// Makes no calls: each row compares a system call with its number and a table field with its slot.
// Between them, the rows and the single checks at the end name every slot from 0 to 33, so moving
// a field shows up somewhere.
TEST(Records, ModuleCallsReachTheListedRendererSlots)
{
    // { system call, its number, the renderer slot it reaches, the slot as listed }
    const struct {
        // The constant from the module's header.
        int trap;
        // The number that constant must have.
        int number;
        // The field's position, computed from the struct by SLOT.
        int slot;
        // The position written out by hand.
        int listed;
    } cgame[] = {
        { CGT_R_MARK_FRAGMENTS, 30, SLOT(RE_MarkFragments), 29 },
        { CGT_R_LOAD_WORLD_MAP, 42, SLOT(RE_LoadWorldMap), 7 },
        { CGT_R_REGISTER_MODEL, 43, SLOT(RE_RegisterModel), 2 },
        { CGT_R_REGISTER_SKIN, 44, SLOT(RE_RegisterSkin), 3 },
        { CGT_R_REGISTER_SHADER, 45, SLOT(RE_RegisterShader), 4 },
        { CGT_R_SKIN_MODEL_NAME, 46, SLOT(RE_SkinModelName), 8 },
        { CGT_R_MODEL_SURFACE_SHADER, 47, SLOT(RE_ModelSurfaceShader), 9 },
        { CGT_R_REGISTER_FONT, 48, SLOT(RE_RegisterFont), 6 },
        { CGT_R_CLEAR_SCENE, 49, SLOT(RE_ClearScene), 12 },
        { CGT_R_ADD_REF_ENTITY_TO_SCENE, 50, SLOT(RE_AddRefEntityToScene), 13 },
        { CGT_R_GET_ENTITY_TOKEN, 51, SLOT(RE_GetEntityToken), 33 },
        { CGT_R_ADD_POLY_TO_SCENE, 52, SLOT(RE_AddPolyToScene), 15 },
        { CGT_R_ADD_POLYS_TO_SCENE, 53, SLOT(RE_AddPolysToScene), 16 },
        { CGT_R_ADD_LIGHT_TO_SCENE, 54, SLOT(RE_AddLightToScene), 17 },
        { CGT_R_ADD_FLARE_TO_SCENE, 55, SLOT(RE_AddFlareToScene), 18 },
        { CGT_R_SET_FOG, 56, SLOT(RE_SetFog), 19 },
        { CGT_R_RENDER_SCENE, 57, SLOT(RE_RenderScene), 20 },
        { CGT_R_SET_COLOR, 58, SLOT(RE_SetColor), 21 },
        { CGT_R_STRETCH_PIC, 59, SLOT(RE_StretchPic), 22 },
        { CGT_R_STRETCH_PIC_FADE, 60, SLOT(RE_StretchPicFade), 24 },
        { CGT_R_GET_MODEL_BOX, 61, SLOT(RE_GetModelBox), 31 },
        { CGT_R_INTERPOLATE_TAG, 62, SLOT(RE_InterpolateTag), 30 },
        { CGT_R_REGISTER_SHADER_NOMIP, 72, SLOT(RE_RegisterShaderNoMip), 5 },
        { CGT_R_REMAP_SHADER, 94, SLOT(R_RemapShader), 32 },
        { CGT_R_ROTATED_PIC, 115, SLOT(RE_RotatedPic), 23 },
    };
    // Call and slot are checked separately, so a failure tells whether the module's numbering or
    // the renderer's table has moved.
    for (const auto &r : cgame) {
        EXPECT_EQ(r.trap, r.number);
        EXPECT_EQ(r.slot, r.listed) << "cgame trap " << r.trap;
    }

    // The interface module reaches the same table under its own numbers: RE_RegisterModel at slot
    // 2 is call 43 for the client game and call 19 here.
    const struct {
        int trap;
        int number;
        int slot;
        int listed;
    } ui[] = {
        { UIT_R_REGISTER_MODEL, 19, SLOT(RE_RegisterModel), 2 },
        { UIT_R_REGISTER_SKIN, 20, SLOT(RE_RegisterSkin), 3 },
        { UIT_R_REGISTER_SHADER_NOMIP, 21, SLOT(RE_RegisterShaderNoMip), 5 },
        { UIT_R_CLEAR_SCENE, 22, SLOT(RE_ClearScene), 12 },
        { UIT_R_ADD_REF_ENTITY_TO_SCENE, 23, SLOT(RE_AddRefEntityToScene), 13 },
        { UIT_R_ADD_POLY_TO_SCENE, 24, SLOT(RE_AddPolyToScene), 15 },
        { UIT_R_ADD_POLYS_TO_SCENE, 25, SLOT(RE_AddPolysToScene), 16 },
        { UIT_R_ADD_LIGHT_TO_SCENE, 26, SLOT(RE_AddLightToScene), 17 },
        { UIT_R_ADD_FLARE_TO_SCENE, 27, SLOT(RE_AddFlareToScene), 18 },
        { UIT_R_RENDER_SCENE, 28, SLOT(RE_RenderScene), 20 },
        { UIT_R_SET_COLOR, 29, SLOT(RE_SetColor), 21 },
        { UIT_R_STRETCH_PIC, 30, SLOT(RE_StretchPic), 22 },
        { UIT_R_INTERPOLATE_TAG, 32, SLOT(RE_InterpolateTag), 30 },
        { UIT_R_REGISTER_FONT, 62, SLOT(RE_RegisterFont), 6 },
        { UIT_R_GET_MODEL_BOX, 63, SLOT(RE_GetModelBox), 31 },
        { UIT_R_REMAP_SHADER, 87, SLOT(R_RemapShader), 32 },
    };
    for (const auto &r : ui) {
        EXPECT_EQ(r.trap, r.number);
        EXPECT_EQ(r.slot, r.listed) << "ui trap " << r.trap;
    }
    // Slot 14 is a placeholder between RE_AddRefEntityToScene at 13 and RE_AddPolyToScene at 15.
    // Taking it out would move every later slot down by one.
    EXPECT_EQ(SLOT(unused14), RENDERER_EXPORT_UNUSED_SLOT);
    // From here on come the slots that appear in neither table above.
    EXPECT_EQ(SLOT(RE_Shutdown), 0);
    EXPECT_EQ(SLOT(RE_StartRegistration), 1);
    EXPECT_EQ(SLOT(RE_SetExternalVisData), 10);
    EXPECT_EQ(SLOT(RE_FinishRegistration), 11);
    EXPECT_EQ(SLOT(Draw_StretchRaw), 25);
    EXPECT_EQ(SLOT(RE_LoadCinematicFrame), 26);
    EXPECT_EQ(SLOT(RE_BeginFrame), 27);
    EXPECT_EQ(SLOT(RE_EndFrame), 28);
}
#undef SLOT

// Pins the script-reading calls in both client modules together with two of the bot library slots
// of the same names.
TEST(Records, PrecompilerCallsOfBothClientModules)
{
    // The interface's five numbers are the client game's less 14, in the same order. In the bot
    // library's table, Precomp_NextToken also lies three places after Precomp_DefineGlobal, 130
    // against 127. Dividing by 4 gives a slot because pointers are 4 bytes in this build.
    const NumberRow rows[] = {
        { CGT_PRECOMP_DEFINE_GLOBAL, 78 },
        { CGT_PRECOMP_OPEN_SOURCE, 79 },
        { CGT_PRECOMP_CLOSE_SOURCE, 80 },
        { CGT_PRECOMP_NEXT_TOKEN, 81 },
        { CGT_PRECOMP_SOURCE_POSITION, 82 },
        { UIT_PRECOMP_DEFINE_GLOBAL, 64 },
        { UIT_PRECOMP_OPEN_SOURCE, 65 },
        { UIT_PRECOMP_CLOSE_SOURCE, 66 },
        { UIT_PRECOMP_NEXT_TOKEN, 67 },
        { UIT_PRECOMP_SOURCE_POSITION, 68 },
        { (int)(offsetof(botLibExports_t, Precomp_DefineGlobal) / 4), 127 },
        { (int)(offsetof(botLibExports_t, Precomp_NextToken) / 4), 130 },
        { CGT_CAMERA_LOAD_PATH, 97 },
        { CGT_CAMERA_START_PATH, 98 },
        { CGT_CAMERA_GET_VIEW, 99 },
    };
    ROWS(rows, "precompiler and camera calls");
}

TEST(Records, FontFileImage)
{
    // A font file is read field by field into fontData_t: glyph g's shader
    // handle sits at byte 80 g + 44 and the scale after the 256 glyphs.
    static unsigned char file[FONT_FILE_SIZE];
    // Neighbouring bytes differ, and the pattern repeats after 256 bytes, so a field read from a
    // slightly wrong offset gets different bytes.
    for (size_t i = 0; i < sizeof(file); i++)
        file[i] = (unsigned char)(i * 7 + 3);
    fontData_t font;
    // Copies the image over the struct whole, which gives the right fields just when the struct's
    // layout is the file's layout, with no padding added.
    memcpy(&font, file, sizeof(font));
    int32_t handle;
    // Byte 20444, in the last glyph, where an error in the glyph size would have added up 255
    // times. memcpy avoids reading an int through a byte pointer.
    memcpy(&handle, file + 255 * 80 + 44, 4);
    EXPECT_EQ(font.glyphs[255].glyph, handle);
    // Glyph 3's name occupies bytes 288 to 319, the last 32 of its 80.
    EXPECT_EQ(memcmp(font.glyphs[3].shaderName, file + 3 * 80 + 48, 32), 0);
    float scale;
    // 256 glyphs of 80 bytes end at 20480.
    memcpy(&scale, file + 20480, 4);
    // Compares the bits rather than the values, since the pattern was not chosen as a meaningful
    // float.
    EXPECT_EQ(memcmp(&font.glyphScale, &scale, 4), 0);
}

// Pins the cache file's size and the offsets inside it, so a change to a list's length or to
// serverListEntry_t, which would make existing files unreadable, fails here.
TEST(Records, ServerCacheSizes)
{
    // "servercache.dat": four int32 words, then lists 1, 3 and 2 whole.
    const size_t arrays =
        (MAX_MASTER0_SERVERS + MAX_MASTER1_SERVERS + MAX_FAVORITE_SERVERS) * sizeof(serverListEntry_t);
    // The three arrays take 335872, 20992 and 20992 bytes.
    EXPECT_EQ(arrays, 377856u);
    // The four leading words add 16 bytes, giving the size of the whole file.
    EXPECT_EQ(16 + arrays, 377872u);
    // Where the first array ends and the next begins: 16 + 335872.
    EXPECT_EQ(16 + MAX_MASTER0_SERVERS * sizeof(serverListEntry_t), 335888u);
    // Where the last array begins: 335888 + 20992.
    EXPECT_EQ(16 + (MAX_MASTER0_SERVERS + MAX_MASTER1_SERVERS) * sizeof(serverListEntry_t), 356880u);
}
