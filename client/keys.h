// The client's input and text: buttons and user commands, key bindings
// and edit fields, the console, the screen and its 2D drawing, the
// translation table and the limbo chat lines.
#pragma once
#include "include/entity_state.h"
#include "include/keycodes.h"
#include "include/shared.h"

// ---------------------------------------------------------------- buttons (cl_input.cpp)

typedef struct {
    int keys[2];  // key codes holding the button; 0 free; -1 typed without a key
    int downTime; // event time of the press that made it active
    int heldMsec; // held since last sampled
    int active;
    int wasPressed; // pressed since the buttons were last packed
} inputButton_t;

// The button records in their fixed order.
enum {
    BTN_LEFT,
    BTN_RIGHT,
    BTN_FORWARD,
    BTN_BACK,
    BTN_LOOKUP,
    BTN_LOOKDOWN,
    BTN_MOVELEFT,
    BTN_MOVERIGHT,
    BTN_STRAFE,
    BTN_SPEED,
    BTN_MOVEUP,
    BTN_MOVEDOWN,
    BTN_ATTACK,
    BTN_BUTTON1,
    BTN_USEITEM,
    BTN_SALUTE,
    BTN_BUTTON4,
    BTN_SPRINT,
    BTN_ACTIVATE,
    BTN_UNUSED, // between the two groups; nothing presses it
    BTN_ATTACK2,
    BTN_ZOOM,
    BTN_QUICKGREN,
    BTN_RELOAD,
    BTN_LEANLEFT,
    BTN_LEANRIGHT,
    BTN_DROPWEAPON,
    BTN_WBUTTON7,
    BTN_MLOOK,
    BTN_KICK,
    NUM_INPUT_BUTTONS
};
static_assert(NUM_INPUT_BUTTONS == 30, "thirty button records");

extern inputButton_t in_buttons[NUM_INPUT_BUTTONS];
extern int in_mouseDx[2], in_mouseDy[2], in_mouseIndex;
extern int in_joystickAxes[6];
extern int in_frameMsec; // length of the input frame, at most 200

void IN_ButtonPress(inputButton_t *b);
void IN_ButtonRelease(inputButton_t *b);
float IN_ButtonFraction(inputButton_t *b);
void IN_ClearButtons(void);
void IN_LevelView_f(void);
void CL_RegisterInputCommands(void);
void CL_BuildUserCmd(usercmd_t *cmd);
// The client-game module's values copied into every new command.
void CL_SetCGameCmdValues(int value1, int value2, float sensitivityScale, int value3, int value4);

// ---------------------------------------------------------------- key table (cl_bindings.cpp); key events (cl_keys.cpp)

typedef struct {
    int down;
    int repeats;   // key-down events since the last key-up
    char *binding; // small-zone text, or null
} keyState_t;

typedef struct {
    const char *name;
    int keynum;
} keyNameEntry_t;

#define CON_HISTORY_LINES       32
#define CON_DEFAULT_FIELD_WIDTH 78

extern keyState_t keys[MAX_KEYS];
extern int key_anyDownCount;
extern int key_overstrike;
// The console's edit and chat lines and history (cl_console.cpp).
extern inputField_t con_editLine;
extern inputField_t con_chatLine;
extern inputField_t consoleHistory[CON_HISTORY_LINES];
extern int con_historyNext, con_historyCurrent;
extern int con_fieldWidth; // console line width in characters

int Key_NameToCode(const char *name);
const char *Key_CodeToName(int code, int translate);
void Key_BindCommand(int code, const char *text);
const char *Key_BoundCommand(int code);
int Key_FirstKeyBoundTo(const char *text);
int Key_IsKeyDown(int code);
int Key_OverstrikeState(void);
void Key_SetOverstrikeState(int flag);
// Releases every key down, each with its key-up event.
void Key_ReleaseAll(void);
// Lends the platform's input the key release and the input focus.
void Key_ConnectInput(void);
void Con_ConsoleKey(int key);
void Con_ChatKey(int key);

void Field_HandleKey(inputField_t *field, int key);
void Field_HandleChar(inputField_t *field, int character);
void Field_InsertClipboard(inputField_t *field);
// size 8: small characters in pixels; 16: large characters, virtual units.
// The drawing is cl_console.cpp's.
void Field_Render(inputField_t *field, int x, int y, int size, int showCursor);
void Field_DrawSmall(inputField_t *field, int x, int y, int showCursor);
void Field_DrawBig(inputField_t *field, int x, int y, int showCursor);

// ---------------------------------------------------------------- console (cl_console.cpp)

#define CON_TEXT_CELLS   65536
#define CON_LINE_WIDTH   78
#define CON_TOTAL_LINES  (CON_TEXT_CELLS / CON_LINE_WIDTH)
#define CON_NOTIFY_TIMES 4

typedef struct {
    int initialised;
    short text[CON_TEXT_CELLS]; // high byte colour index, low byte character
    int current;                // line being written; its row is current % totalLines
    int x;
    int display; // bottom line of the dropped console
    int lineWidth;
    int totalLines;
    float displayFrac;
    float finalFrac;
    int visLines;
    int times[CON_NOTIFY_TIMES];
    vector4_t colour;
} console_t;

extern console_t con;
extern int con_chatTeam;   // 1 for team chat
extern int con_chatTarget; // -1 none, else a client number
extern int con_limboChat;

void Con_AddText(const char *text);
void Con_Initialize(void);
void Con_DrawAll(void);
void Con_ScrollTowardTarget(void);
void Con_CloseConsole(void);
void Con_ResetNotifyTimes(void);
void Con_ScrollUp(void);
void Con_ScrollDown(void);
void Con_ScrollToTop(void);
void Con_ScrollToBottom(void);
void Con_SwitchConsole_f(void);

// ---------------------------------------------------------------- drawing (cl_draw.cpp), screen (cl_screen.cpp)

#define SMALLCHAR_WIDTH  8 // console characters, in window pixels
#define SMALLCHAR_HEIGHT 16
#define BIGCHAR_WIDTH    16 // large characters, in virtual units

#define SCR_GRAPH_SAMPLES 1024

void SCR_VirtualToWindow(float *x, float *y, float *w, float *h);
void SCR_DrawPicture(float x, float y, float w, float h, int shader);
void SCR_DrawNamedPicture(float x, float y, float w, float h, const char *name);
void SCR_FillBox(float x, float y, float w, float h, const float *colour);
void SCR_PutSmallChar(int x, int y, int ch);
void SCR_PutChar(int x, int y, float size, int ch);
void SCR_DrawTextExt(int x, int y, float size, const char *text, const float *colour, int force);
void SCR_DrawLargeText(int x, int y, const char *text, float alpha);
void SCR_DrawLargeTextColour(int x, int y, const char *text, const float *colour);
void SCR_DrawSmallTextExt(int x, int y, const char *text, const float *colour, int force);
int SCR_VisibleLength(const char *text);
int SCR_LargeTextWidth(const char *text);
void SCR_DrawRecordingNotice(void);
void SCR_AddGraphSample(float value, int colour);
void SCR_PlotDebugGraph(void);
// Registers the debug graph's settings (SCR_Initialize).
void SCR_RegisterGraphSettings(void);
// Whether the frame plots the debug graph.
int SCR_GraphShown(void);
void SCR_Initialize(void);
void SCR_DrawScreenField(int stereoFrame);
void SCR_UpdateScreen(void);
// The renderer's colour and picture calls; nothing while no renderer is loaded.
void SCR_SetColour(const float *rgba);
void SCR_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader);

// ---------------------------------------------------------------- translations (cl_translate.cpp)

#define TRANSLATION_TEXT     4096
#define TRANSLATION_BUCKETS  1024
// What CL_TranslateText may write: the text, the debug marks, a newline.
#define TRANSLATION_OUT_SIZE (TRANSLATION_TEXT + 8)
#define LIMBO_CHAT_LINES     7
#define LIMBO_CHAT_BYTES     421
#define LIMBO_CHAT_VISIBLE   140

typedef struct translationEntry_s {
    char english[TRANSLATION_TEXT];
    char french[TRANSLATION_TEXT];
    char german[TRANSLATION_TEXT];
    char italian[TRANSLATION_TEXT];
    char spanish[TRANSLATION_TEXT];
    struct translationEntry_s *next;
    float offset[2];
} translationEntry_t;

int CL_TranslationHash(const char *text);
void CL_InitTranslations(void);
void CL_LoadTranslationTable(void);
void CL_SaveTranslationTable(void);
void CL_ReloadTranslationTable(void);
// out holds TRANSLATION_OUT_SIZE bytes.
void CL_TranslateText(const char *text, char *out);
// translations: French, German, Italian, Spanish, or null.
translationEntry_t *CL_FindTranslation(const char *english, const char *const *translations, int loading);
int CL_CheckTranslationFormat(const char *english, const char *translation);
void CL_AddLimboChatLine(const char *text);
// out holds LIMBO_CHAT_VISIBLE bytes.
int CL_LimboChatLine(int index, char *out);
