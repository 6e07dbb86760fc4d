// Mouse, joystick and MIDI input as system events. The mouse moves in SDL's
// relative mode; the joystick is read through SDL's joystick interface;
// MIDI notes come from the ALSA sequencer, opened at run time so that a
// machine without it needs nothing installed. MIDI is read on the main
// thread in the input frame, so the event ring has a single writer.
#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <math.h>

#include "core/common.h"
#include "include/keycodes.h"
#include "include/module_records.h"
#include "include/platform_api.h"
#include "platform/sys_input.h"

// Turns mouse, joystick and MIDI readings into queued key and mouse events, mostly by comparing a
// reading with the one before it. IN_Initialize registers the settings and starts the devices,
// IN_PollFrame then serves them once a frame, and IN_ShutdownDevices lets them go. Mouse data
// comes in from outside: motion is summed until the frame sends it, while button changes are
// queued at once. The frame also decides whether the game holds the cursor, from the input focus,
// the full-screen setting and whether the application is active.
#define JOY_MAX_BUTTONS     32
#define JOY_MAX_AXES        6
#define JOY_CENTRE          32768
// The first four bits mark the third to sixth axes, the last one a hat. The first two axes have no
// bit.
#define JOY_CAPS_HASZ       0x01
#define JOY_CAPS_HASR       0x02
#define JOY_CAPS_HASU       0x04
#define JOY_CAPS_HASV       0x08
#define JOY_CAPS_HASPOV     0x10
// Real hat angles are 0 or more, so -1 cannot be mistaken for one; 0 itself means up.
#define JOY_HAT_NONE        -1
#define MIDI_MAX_DEVICES    8
#define MIDI_FIRST_NOTE_KEY K_AUX1
#define MIDI_NOTE_TO_KEY    157

// A zeroed record means no client, so each callback is tested before it is called.
static sysInputClient_t in_client;

static consoleVar_t *in_midi;
static consoleVar_t *in_midiport;
static consoleVar_t *in_midichannel;
static consoleVar_t *in_mididevice;
static consoleVar_t *in_mouse;
static consoleVar_t *in_joystick;
static consoleVar_t *in_joyBallScale;
static consoleVar_t *in_debugjoystick;
static consoleVar_t *joy_threshold;

// The record is copied, so the caller's own need not outlive the call, but the functions it points
// to must stay callable. Null removes the client.
void IN_SetClient(const sysInputClient_t *client)
{
    if (client)
        in_client = *client;
    else
        memset(&in_client, 0, sizeof(in_client));
}

void IN_ReleaseAllKeys(void)
{
    if (in_client.releaseAllKeys)
        in_client.releaseAllKeys();
}

// ---------------------------------------------------------------- mouse

static struct {
    // Decided once in IN_MouseInit; while it is 0, button changes are ignored and the frame leaves
    // the mouse alone.
    int available;
    // Set while the game holds the cursor, so that grabbing and releasing each happen once per
    // change and not in every frame.
    int taken;
    int buttons;
    // IN_MouseInit clears this too, so the mouse is not taken until IN_SetAppActive reports an
    // active application.
    int appActive;
    int dx, dy; // motion reported since the last frame
} in_mouseState;

int IN_MouseTaken(void)
{
    return in_mouseState.taken;
}

// Several motions within one frame add up to a single event: (3,1) and (-1,4) are sent as (2,5).
void IN_AddMouseMotion(int dx, int dy)
{
    in_mouseState.dx += dx;
    in_mouseState.dy += dy;
}

static void IN_GrabCursor(void)
{
    SDL_Window *window = Sys_GameWindow();
    if (!window)
        return;
    consoleVar_t *developer = Cvar_Find("developer");
    int w, h;
    SDL_GetWindowSize(window, &w, &h);
    // The warp comes before the mode is chosen, so both modes start from the centre; a 640 by 480
    // window gives 320,240.
    SDL_WarpMouseInWindow(window, w / 2, h / 2);
    if (developer && developer->intValue) {
        // hidden and centred, but free to leave the window
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_SetRelativeMouseMode(SDL_TRUE);
}

// Undoes both ways of grabbing, relative mode and the merely hidden cursor, so it need not know
// which one was used.
static void IN_ReleaseCursor(void)
{
    if (!Sys_GameWindow())
        return;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
}

static void IN_MouseTakeControl(void)
{
    if (!in_mouseState.available)
        return;
    if (!in_mouse->intValue) {
        in_mouseState.taken = 0;
        return;
    }
    if (in_mouseState.taken)
        return;
    in_mouseState.taken = 1;
    IN_GrabCursor();
}

// May be called in every frame without focus: the taken flag lets the cursor be released only
// once, while the motion sums are dropped each time.
static void IN_MouseGiveBack(void)
{
    // motion of a free cursor is the desktop's, not the game's
    in_mouseState.dx = in_mouseState.dy = 0;
    if (!in_mouseState.available || !in_mouseState.taken)
        return;
    in_mouseState.taken = 0;
    IN_ReleaseCursor();
}

static void IN_MousePostMotion(void)
{
    // The sums are copied and cleared first, so motion is sent at most once.
    int dx = in_mouseState.dx, dy = in_mouseState.dy;
    in_mouseState.dx = in_mouseState.dy = 0;
    // In developer mode the cursor is not held: bring it back to the centre.
    SDL_Window *window = Sys_GameWindow();
    if (window && !SDL_GetRelativeMouseMode() && (dx || dy)) {
        int w, h;
        SDL_GetWindowSize(window, &w, &h);
        SDL_WarpMouseInWindow(window, w / 2, h / 2);
    }
    // A still mouse queues nothing. Time 0 makes Sys_QueEvent stamp the event with the current
    // time.
    if (dx || dy)
        Sys_QueEvent(0, SYSEV_MOUSE, dx, dy, 0, nullptr);
}

void IN_SetAppActive(int active)
{
    in_mouseState.appActive = active;
    if (!active)
        IN_MouseGiveBack();
}

// Bit i stands for key K_MOUSE1 + i, and only changed bits make events. Going from bits 1 to bits
// 2 queues K_MOUSE1 up, then K_MOUSE1 + 1 down.
void IN_MouseButtons(int bits)
{
    if (!in_mouseState.available)
        return;
    for (int i = 0; i < 3; i++) {
        int now = bits & (1 << i), before = in_mouseState.buttons & (1 << i);
        if (now && !before)
            Sys_QueEvent(sys_msgTime, SYSEV_KEY, K_MOUSE1 + i, 1, 0, nullptr);
        else if (!now && before)
            Sys_QueEvent(sys_msgTime, SYSEV_KEY, K_MOUSE1 + i, 0, 0, nullptr);
    }
    in_mouseState.buttons = bits;
}

// Queues no key-up events. A button still reported as held afterwards counts as a new press in the
// next IN_MouseButtons.
void IN_ForgetMouseButtons(void)
{
    in_mouseState.buttons = 0;
}

// Reads in_mouse, so the setting must be registered before this runs.
static void IN_MouseInit(void)
{
    memset(&in_mouseState, 0, sizeof(in_mouseState));
    in_mouseState.available = in_mouse->intValue != 0;
}

// ---------------------------------------------------------------- joystick

static struct {
    int available;
    SDL_Joystick *device;
    int numButtons, numAxes, caps;
    int oldButtons;
    // One bit per entry of in_directionKeys, as last sent to the queue.
    int oldDirections;
} in_joy;

// Indexed by the bit number in the directions mask. Bits 0 to 7 are the low and high side of the
// first four axes in turn; bits 12 to 15 are hat up, down, right and left.
static const int in_directionKeys[16] = {
    K_LEFTARROW, K_RIGHTARROW, K_UPARROW, K_DOWNARROW, K_JOY16, K_JOY17, K_JOY18, K_JOY19,
    K_JOY20,     K_JOY21,      K_JOY22,   K_JOY23,     K_JOY24, K_JOY25, K_JOY26, K_JOY27,
};

static void IN_JoystickInit(void)
{
    // Stays 0 on every early return below, which keeps IN_JoystickPoll away from a device that is
    // not ready.
    in_joy.available = 0;
    if (!in_joystick->intValue) {
        Com_DeveloperPrint("Joystick is not active.\n");
        return;
    }
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        Com_DeveloperPrint("joystick not found -- driver not present\n");
        return;
    }
    int count = SDL_NumJoysticks();
    if (count <= 0) {
        Com_DeveloperPrint("joystick not found -- driver not present\n");
        return;
    }
    // The first joystick that opens is used; ones that fail to open are passed over.
    for (int i = 0; i < count && !in_joy.device; i++)
        in_joy.device = SDL_JoystickOpen(i);
    if (!in_joy.device) {
        Com_ConsolePrint("joystick not found -- no valid joysticks (%x)\n", 0);
        return;
    }
    in_joy.numButtons = SDL_JoystickNumButtons(in_joy.device);
    in_joy.numAxes = SDL_JoystickNumAxes(in_joy.device);
    int hats = SDL_JoystickNumHats(in_joy.device);
    // SDL answers with a negative count on error, and such a count must not reach the loops and
    // masks below.
    if (in_joy.numButtons < 0 || in_joy.numAxes < 0 || hats < 0) {
        Com_ConsolePrint("joystick not found -- invalid joystick capabilities (%x)\n", 0);
        SDL_JoystickClose(in_joy.device);
        in_joy.device = nullptr;
        return;
    }
    // The buttons are kept as bits of one 32-bit word, so a further button would have no place.
    if (in_joy.numButtons > JOY_MAX_BUTTONS)
        in_joy.numButtons = JOY_MAX_BUTTONS;
    if (in_joy.numAxes > JOY_MAX_AXES)
        in_joy.numAxes = JOY_MAX_AXES;
    // Indexed by axis number. A stick with four axes and a hat gets 0x01, 0x02 and 0x10, printed
    // as 0x13.
    static const int axisCaps[JOY_MAX_AXES] = {
        0, 0, JOY_CAPS_HASZ, JOY_CAPS_HASR, JOY_CAPS_HASU, JOY_CAPS_HASV
    };
    in_joy.caps = hats > 0 ? JOY_CAPS_HASPOV : 0;
    for (int i = 0; i < in_joy.numAxes; i++)
        in_joy.caps |= axisCaps[i];

    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(in_joy.device), guid, sizeof(guid));
    // SDL may return null for the name or the path, which must not be passed to %s.
    const char *name = SDL_JoystickName(in_joy.device);
    const char *path = SDL_JoystickPath(in_joy.device);
    Com_ConsolePrint("Joystick found.\n");
    Com_ConsolePrint("Pname: %s\n", name ? name : "");
    Com_ConsolePrint("OemVxD: %s\n", path ? path : "");
    Com_ConsolePrint("RegKey: %s\n", guid);
    Com_ConsolePrint("Numbuttons: %i / %i\n", in_joy.numButtons, JOY_MAX_BUTTONS);
    Com_ConsolePrint("Axis: %i / %i\n", in_joy.numAxes, JOY_MAX_AXES);
    Com_ConsolePrint("Caps: 0x%x\n", in_joy.caps);
    Com_ConsolePrint(in_joy.caps & JOY_CAPS_HASPOV ? "HASPOV\n" : "no POV\n");
    // Starting from nothing pressed makes a button that is already held count as a press in the
    // first poll.
    in_joy.oldButtons = 0;
    in_joy.oldDirections = 0;
    in_joy.available = 1;
}

static void IN_JoystickShutdown(void)
{
    if (in_joy.device)
        SDL_JoystickClose(in_joy.device);
    memset(&in_joy, 0, sizeof(in_joy));
}

// The hat as an angle in hundredths of a degree; JOY_HAT_NONE when centred
// or between two directions.
static int IN_HatAngle(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFT:
        return 27000;
    // Diagonals are two SDL bits at once and end here, so rolling the hat from up to up-right
    // releases the up key.
    default:
        return JOY_HAT_NONE;
    }
}

// Compares two masks bit by bit and queues a key event for each difference. From 0101 to 0110, bit
// 0 goes up, bit 1 goes down and bit 2, held in both, stays quiet. Keys come from the table if one
// is given, otherwise they run on from firstKey.
static void IN_QueueBitChanges(int now, int before, int count, const int *keys, int firstKey)
{
    for (int i = 0; i < count; i++) {
        int bit = 1 << i;
        int key = keys ? keys[i] : firstKey + i;
        if ((now & bit) && !(before & bit))
            Sys_QueEvent(sys_msgTime, SYSEV_KEY, key, 1, 0, nullptr);
        else if (!(now & bit) && (before & bit))
            Sys_QueEvent(sys_msgTime, SYSEV_KEY, key, 0, 0, nullptr);
    }
}

static void IN_JoystickPoll(void)
{
    if (!in_joy.available)
        return;
    // The axis, button and hat calls below return the state stored by the last update, so this has
    // to come first.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(in_joy.device))
        return;

    // Positions as the unsigned readings 0..65535 with the centre at 32768.
    int pos[JOY_MAX_AXES];
    // An axis the device lacks reads as centred, so it becomes 0 in the fractions and in the debug
    // line.
    for (int i = 0; i < JOY_MAX_AXES; i++)
        pos[i] = i < in_joy.numAxes ? SDL_JoystickGetAxis(in_joy.device, i) + JOY_CENTRE : JOY_CENTRE;
    unsigned buttons = 0;
    for (int i = 0; i < in_joy.numButtons; i++) {
        if (SDL_JoystickGetButton(in_joy.device, i))
            buttons |= 1u << i;
    }
    int hat =
        in_joy.caps & JOY_CAPS_HASPOV ? IN_HatAngle(SDL_JoystickGetHat(in_joy.device, 0)) : JOY_HAT_NONE;

    float fraction[JOY_MAX_AXES];
    for (int i = 0; i < JOY_MAX_AXES; i++) {
        // Brings a reading to the range -1 to 1: 0 gives -1, 32768 gives 0 and 49152 gives 0.5.
        float f = (pos[i] - JOY_CENTRE) / (float)JOY_CENTRE;
        fraction[i] = f < -1 ? -1 : f > 1 ? 1 : f;
    }
    if (in_debugjoystick->intValue)
        Com_ConsolePrint("%8x %5i %5.2f %5.2f %5.2f %5.2f %6i %6i\n", buttons, hat, fraction[0], fraction[1],
                         fraction[2], fraction[3], pos[4] - JOY_CENTRE, pos[5] - JOY_CENTRE);

    IN_QueueBitChanges((int)buttons, in_joy.oldButtons, in_joy.numButtons, nullptr, K_JOY1);
    // Stored only after the comparison; stored earlier, no change would ever be seen.
    in_joy.oldButtons = (int)buttons;

    int directions = 0;
    // Read again in each poll, so a new value works at once. With 0.15 an axis must be more than
    // 4915 steps from the centre to count.
    float threshold = joy_threshold->floatValue;
    // Axis i owns bits 2i and 2i + 1. Axis 1 at -0.5 sets bit 2, which the table maps to
    // K_UPARROW; within the threshold neither bit is set and a held key is released.
    for (int i = 0; i < 4 && i < in_joy.numAxes; i++) {
        if (fraction[i] < -threshold)
            directions |= 1 << (2 * i);
        else if (fraction[i] > threshold)
            directions |= 1 << (2 * i + 1);
    }
    // The hat bits lie above those of the axes, so hat and stick can be held together; hat up is
    // bit 12, K_JOY24.
    if (in_joy.caps & JOY_CAPS_HASPOV) {
        if (hat == 0)
            directions |= 1 << 12;
        else if (hat == 18000)
            directions |= 1 << 13;
        else if (hat == 9000)
            directions |= 1 << 14;
        else if (hat == 27000)
            directions |= 1 << 15;
    }
    IN_QueueBitChanges(directions, in_joy.oldDirections, 16, in_directionKeys, 0);
    in_joy.oldDirections = directions;

    // Only a device with all six axes moves the mouse, through its last two. An offset of 1000 at
    // scale 0.02 moves 20 in each poll while it is held, and the cast drops results below 1, such
    // as 49 at that scale.
    if (in_joy.numAxes >= JOY_MAX_AXES) {
        int x = (int)((pos[4] - JOY_CENTRE) * in_joyBallScale->floatValue);
        int y = (int)((pos[5] - JOY_CENTRE) * in_joyBallScale->floatValue);
        if (x || y)
            Sys_QueEvent(sys_msgTime, SYSEV_MOUSE, x, y, 0, nullptr);
    }
}

// ---------------------------------------------------------------- MIDI

typedef struct {
    char name[64];
    int client, port; // the sequencer address of the device
} midiDevice_t;

static struct {
    void *library;
    snd_seq_t *seq;
    int numDevices;
    midiDevice_t devices[MIDI_MAX_DEVICES];
    // Set only when the chosen device is connected; IN_MidiPoll reads nothing before that.
    int open;
} in_midiState;

// The few sequencer calls used, found in the library at run time.
static struct {
    // Taking the types from the ALSA header keeps each pointer in step with its prototype without
    // linking to the library.
    decltype(&snd_seq_open) open;
    decltype(&snd_seq_close) close;
    decltype(&snd_seq_nonblock) nonblock;
    decltype(&snd_seq_set_client_name) setClientName;
    decltype(&snd_seq_create_simple_port) createSimplePort;
    decltype(&snd_seq_connect_from) connectFrom;
    decltype(&snd_seq_event_input) eventInput;
    decltype(&snd_seq_client_info_malloc) clientInfoMalloc;
    decltype(&snd_seq_client_info_free) clientInfoFree;
    decltype(&snd_seq_client_info_set_client) clientInfoSetClient;
    decltype(&snd_seq_client_info_get_client) clientInfoGetClient;
    decltype(&snd_seq_query_next_client) queryNextClient;
    decltype(&snd_seq_port_info_malloc) portInfoMalloc;
    decltype(&snd_seq_port_info_free) portInfoFree;
    decltype(&snd_seq_port_info_set_client) portInfoSetClient;
    decltype(&snd_seq_port_info_set_port) portInfoSetPort;
    decltype(&snd_seq_query_next_port) queryNextPort;
    decltype(&snd_seq_port_info_get_capability) portInfoGetCapability;
    decltype(&snd_seq_port_info_get_name) portInfoGetName;
    decltype(&snd_seq_port_info_get_port) portInfoGetPort;
} seq;

// Loads the library and all its calls, or nothing. IN_MidiShutdown leaves it loaded, so a later
// start returns at the first test.
static int IN_LoadSequencer(void)
{
    if (in_midiState.library)
        return 1;
    void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return 0;
    struct {
        // The address of a function pointer seen as a plain pointer slot, so that one loop can
        // fill pointers of different types.
        void **slot;
        const char *name;
    } names[] = {
        { (void **)&seq.open, "snd_seq_open" },
        { (void **)&seq.close, "snd_seq_close" },
        { (void **)&seq.nonblock, "snd_seq_nonblock" },
        { (void **)&seq.setClientName, "snd_seq_set_client_name" },
        { (void **)&seq.createSimplePort, "snd_seq_create_simple_port" },
        { (void **)&seq.connectFrom, "snd_seq_connect_from" },
        { (void **)&seq.eventInput, "snd_seq_event_input" },
        { (void **)&seq.clientInfoMalloc, "snd_seq_client_info_malloc" },
        { (void **)&seq.clientInfoFree, "snd_seq_client_info_free" },
        { (void **)&seq.clientInfoSetClient, "snd_seq_client_info_set_client" },
        { (void **)&seq.clientInfoGetClient, "snd_seq_client_info_get_client" },
        { (void **)&seq.queryNextClient, "snd_seq_query_next_client" },
        { (void **)&seq.portInfoMalloc, "snd_seq_port_info_malloc" },
        { (void **)&seq.portInfoFree, "snd_seq_port_info_free" },
        { (void **)&seq.portInfoSetClient, "snd_seq_port_info_set_client" },
        { (void **)&seq.portInfoSetPort, "snd_seq_port_info_set_port" },
        { (void **)&seq.queryNextPort, "snd_seq_query_next_port" },
        { (void **)&seq.portInfoGetCapability, "snd_seq_port_info_get_capability" },
        { (void **)&seq.portInfoGetName, "snd_seq_port_info_get_name" },
        { (void **)&seq.portInfoGetPort, "snd_seq_port_info_get_port" },
    };
    for (const auto &n : names) {
        *n.slot = dlsym(lib, n.name);
        // One missing symbol fails the whole load. The table is cleared because the pointers
        // already found lead into the library just closed.
        if (!*n.slot) {
            dlclose(lib);
            memset(&seq, 0, sizeof(seq));
            return 0;
        }
    }
    in_midiState.library = lib;
    return 1;
}

// The readable ports of other clients, at most MIDI_MAX_DEVICES.
static void IN_ListMidiDevices(void)
{
    snd_seq_client_info_t *client = nullptr;
    snd_seq_port_info_t *port = nullptr;
    if (seq.clientInfoMalloc(&client) < 0 || seq.portInfoMalloc(&port) < 0) {
        // The second allocation may have failed after the first succeeded, so the client record is
        // freed here.
        if (client)
            seq.clientInfoFree(client);
        return;
    }
    // Both bits are required: the port must be readable and must also accept subscriptions, or
    // connectFrom could not attach to it.
    const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    // The query moves on to the next higher number, so -1 starts it at the first client; the port
    // search is reset likewise for each client.
    seq.clientInfoSetClient(client, -1);
    while (in_midiState.numDevices < MIDI_MAX_DEVICES && seq.queryNextClient(in_midiState.seq, client) >= 0) {
        int id = seq.clientInfoGetClient(client);
        // The sequencer's own system client offers timer and announcement ports, not notes.
        if (id == SND_SEQ_CLIENT_SYSTEM)
            continue;
        seq.portInfoSetClient(port, id);
        seq.portInfoSetPort(port, -1);
        while (in_midiState.numDevices < MIDI_MAX_DEVICES && seq.queryNextPort(in_midiState.seq, port) >= 0) {
            if ((seq.portInfoGetCapability(port) & wanted) != wanted)
                continue;
            midiDevice_t *d = &in_midiState.devices[in_midiState.numDevices++];
            Ys_strncpyz(d->name, seq.portInfoGetName(port), sizeof(d->name));
            d->client = id;
            d->port = seq.portInfoGetPort(port);
        }
    }
    seq.portInfoFree(port);
    seq.clientInfoFree(client);
}

// A number outside the list gives an empty name, so the warning in IN_MidiInit can be printed for
// any setting.
static const char *IN_MidiDeviceName(int device)
{
    return device >= 0 && device < in_midiState.numDevices ? in_midiState.devices[device].name : "";
}

static void IN_MidiInit(void)
{
    if (!in_midi->intValue)
        return;
    int device = in_mididevice->intValue;
    // The && order matters: seq.open is null until the library has loaded.
    int opened = IN_LoadSequencer() && seq.open(&in_midiState.seq, "default", SND_SEQ_OPEN_INPUT, 0) >= 0;
    if (opened) {
        // Without this, reading an empty queue in IN_MidiPoll would wait for the next note and
        // stall the frame.
        seq.nonblock(in_midiState.seq, 1);
        seq.setClientName(in_midiState.seq, "kest");
        IN_ListMidiDevices();
        // The capabilities are seen from the other side: the device writes into this port, so it
        // must be writable although the program only reads.
        int port = seq.createSimplePort(in_midiState.seq, "input",
                                        SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                        SND_SEQ_PORT_TYPE_APPLICATION);
        // The device number comes from a setting, so it is checked against the list before it is
        // used as an index.
        opened = port >= 0 && device >= 0 && device < in_midiState.numDevices &&
                 seq.connectFrom(in_midiState.seq, port, in_midiState.devices[device].client,
                                 in_midiState.devices[device].port) >= 0;
    }
    if (!opened) {
        Com_ConsolePrint("WARNING: could not open MIDI device %d: '%s'\n", device, IN_MidiDeviceName(device));
        // Only the sequencer is closed. The device list stays, so midiinfo can still show which
        // numbers could be chosen.
        if (in_midiState.seq)
            seq.close(in_midiState.seq);
        in_midiState.seq = nullptr;
        return;
    }
    in_midiState.open = 1;
}

static void IN_MidiShutdown(void)
{
    if (in_midiState.seq)
        seq.close(in_midiState.seq);
    in_midiState.seq = nullptr;
    in_midiState.open = 0;
    in_midiState.numDevices = 0;
}

static void IN_MidiKey(int note, int down)
{
    // Notes map to consecutive keys, and those outside the range are dropped: note 98 gives 255,
    // the upper limit, while note 99 gives 256 and is ignored.
    int key = note + MIDI_NOTE_TO_KEY;
    if (key < MIDI_FIRST_NOTE_KEY || key > 255)
        return;
    Sys_QueEvent(sys_msgTime, SYSEV_KEY, key, down, 0, nullptr);
}

// Takes a message packed with status in the low byte, then note, then velocity. 0x643C90 is
// note-on for channel 1, note 60, velocity 100, and asks for key 217 down.
void IN_MidiMessage(unsigned int message)
{
    int status = message & 0xFF;
    int channel = (status & 15) + 1;
    int note = (message >> 8) & 0xFF;
    int velocity = (message >> 16) & 0xFF;
    // The message holds channels 0 to 15 while the setting counts from 1. The pointer is null
    // until IN_Initialize has run.
    if (!in_midichannel || channel != in_midichannel->intValue)
        return;
    // By MIDI convention a note-on with velocity 0 is a release, so it sends key up.
    if ((status & 0xF0) == 0x90)
        IN_MidiKey(note, velocity != 0);
    else if ((status & 0xF0) == 0x80)
        IN_MidiKey(note, 0);
}

// Note messages waiting at the sequencer, in the data-message form.
static void IN_MidiPoll(void)
{
    if (!in_midiState.open)
        return;
    snd_seq_event_t *ev;
    // Empties the queue in one frame; a negative result ends the loop, also when nothing is
    // waiting.
    while (seq.eventInput(in_midiState.seq, &ev) >= 0 && ev) {
        if (ev->type != SND_SEQ_EVENT_NOTEON && ev->type != SND_SEQ_EVENT_NOTEOFF)
            continue;
        // Rebuilds the status byte, so that sequencer notes pass through the same channel and key
        // rules as any other message.
        unsigned status = (ev->type == SND_SEQ_EVENT_NOTEON ? 0x90 : 0x80) | (ev->data.note.channel & 15);
        IN_MidiMessage(status | (ev->data.note.note & 0x7F) << 8 | (ev->data.note.velocity & 0x7F) << 16);
    }
}

static void IN_MidiInfo_f(void)
{
    Com_ConsolePrint("\nMIDI control:       %s\n", in_midi->intValue ? "enabled" : "disabled");
    Com_ConsolePrint("port:               %d\n", in_midiport->intValue);
    Com_ConsolePrint("channel:            %d\n", in_midichannel->intValue);
    Com_ConsolePrint("current device:     %d\n", in_mididevice->intValue);
    Com_ConsolePrint("number of devices:  %d\n", in_midiState.numDevices);
    for (int i = 0; i < in_midiState.numDevices; i++) {
        const midiDevice_t *d = &in_midiState.devices[i];
        Com_ConsolePrint("%s", i == in_mididevice->intValue ? "***" : "...");
        Com_ConsolePrint("device %2d:       %s\n", i, d->name);
        // The two ID lines show the sequencer's client and port numbers, cut to 16 bits.
        Com_ConsolePrint("...manufacturer ID: 0x%hx\n", (unsigned short)d->client);
        Com_ConsolePrint("...product ID:      0x%hx\n", (unsigned short)d->port);
        Com_ConsolePrint("\n");
    }
}

// ---------------------------------------------------------------- frame

static void IN_StartDevices(void)
{
    IN_MouseInit();
    IN_JoystickInit();
    IN_MidiInit();
    // The devices have just been started from these values, so they no longer count as changed.
    in_mouse->changed = 0;
    in_joystick->changed = 0;
}

void IN_Initialize(void)
{
    in_midi = Cvar_Get("in_midi", "0", CVF_ARCHIVE);
    in_midiport = Cvar_Get("in_midiport", "1", CVF_ARCHIVE);
    in_midichannel = Cvar_Get("in_midichannel", "1", CVF_ARCHIVE);
    in_mididevice = Cvar_Get("in_mididevice", "0", CVF_ARCHIVE);
    in_mouse = Cvar_Get("in_mouse", "1", CVF_ARCHIVE | CVF_LATCH);
    in_joystick = Cvar_Get("in_joystick", "0", CVF_ARCHIVE | CVF_LATCH);
    in_joyBallScale = Cvar_Get("in_joyBallScale", "0.02", CVF_ARCHIVE);
    in_debugjoystick = Cvar_Get("in_debugjoystick", "0", CVF_TEMP);
    joy_threshold = Cvar_Get("joy_threshold", "0.15", CVF_ARCHIVE);
    Cmd_AddCommand("midiinfo", IN_MidiInfo_f);
    // Must come after all the settings above, because the start routines read them through their
    // pointers without a null test.
    IN_StartDevices();
}

void IN_ShutdownDevices(void)
{
    if (!in_mouse)
        return; // never started
    IN_MouseGiveBack();
    IN_MidiShutdown();
    IN_JoystickShutdown();
    Cmd_DeleteCommand("midiinfo");
}

void IN_PollFrame(void)
{
    // MIDI and joystick come before the mouse checks, so they work without a mouse and while the
    // cursor is free.
    IN_MidiPoll();
    IN_JoystickPoll();
    if (!in_mouseState.available)
        return;
    consoleVar_t *fullscreen = Cvar_Find("r_fullscreen");
    consoleVar_t *driver = Cvar_Find("r_glDriver");
    int focus = in_client.inputFocus ? in_client.inputFocus() : 0;
    // An open console frees the cursor only in a window. In full screen, or with the driver name
    // compared here, the game keeps it.
    if ((focus & INPUTFOCUS_CONSOLE) && !(fullscreen && fullscreen->intValue) &&
        !(driver && !strcmp(driver->text, "3dfxvgl"))) {
        IN_MouseGiveBack();
        return;
    }
    if (!in_mouseState.appActive) {
        IN_MouseGiveBack();
        return;
    }
    // Taking control comes first, so the cursor is already held when motion is sent, and the
    // recentring sees the right mode.
    IN_MouseTakeControl();
    IN_MousePostMotion();
}
