// The event loop: system events reach their consumers here. Between the
// loop and the platform sit the pushed-event ring (events fetched ahead of
// time) and the journal, which records every fetched event and every
// configuration read so that a run can be replayed exactly.
//
// The journal files hold console lines and configuration contents in the
// clear: a password set in a script ends up in them.
#include <cstring>

#include "core/common.h"
#include "core/hooks.h"
#include "include/platform_api.h"

#define MAX_PUSHED_EVENTS  256
#define MASK_PUSHED_EVENTS (MAX_PUSHED_EVENTS - 1)

systemEvent_t (*com_eventSource)(void) = Sys_FetchEvent;

static systemEvent_t com_pushedEvents[MAX_PUSHED_EVENTS];
static int com_pushedHead;
static int com_pushedTail;
static int com_pushedOverflowReported;

static consoleVar_t *com_journal;
static fsHandle_t com_journalDataFile;
// The mode is fixed when the journal starts: the command line's set lines
// run again after the scripts and would otherwise switch a journal that
// failed to open back on.
static int com_journalMode;

static int com_dropSeed;

void Com_ResetPushedEvents(void)
{
    memset(com_pushedEvents, 0, sizeof(com_pushedEvents));
    com_pushedHead = 0;
    com_pushedTail = 0;
    com_pushedOverflowReported = 0;
}

void Com_PushEvent(const systemEvent_t *event)
{
    if (com_pushedHead - com_pushedTail >= MAX_PUSHED_EVENTS) {
        if (!com_pushedOverflowReported) {
            Com_ConsolePrint("WARNING: Com_PushEvent overflow\n");
            com_pushedOverflowReported = 1;
        }
        systemEvent_t *oldest = &com_pushedEvents[com_pushedTail & MASK_PUSHED_EVENTS];
        if (oldest->data)
            Z_Free(oldest->data);
        oldest->data = nullptr;
        com_pushedTail++;
    } else {
        com_pushedOverflowReported = 0;
    }
    com_pushedEvents[com_pushedHead & MASK_PUSHED_EVENTS] = *event;
    com_pushedHead++;
}

static int Com_JournalMode(void)
{
    return com_journalMode;
}

// The largest data a recorded event can carry: a packet's address and the
// biggest datagram. Anything else in a journal is damage.
#define MAX_JOURNAL_DATA ((int)sizeof(netAddress_t) + MAX_MSGLEN)

systemEvent_t Com_FetchRealEvent(void)
{
    systemEvent_t ev;
    int mode = Com_JournalMode();

    if (mode == 2) {
        memset(&ev, 0, sizeof(ev));
        if (FS_Read(&ev, (int)sizeof(ev), com_journalEventFile) != (int)sizeof(ev))
            Com_RaiseError(ERRLEVEL_FATAL, "Error reading from journal file");
        ev.time = LittleLong(ev.time);
        ev.kind = (systemEventKind_t)LittleLong(ev.kind);
        ev.value = LittleLong(ev.value);
        ev.value2 = LittleLong(ev.value2);
        ev.dataLength = LittleLong(ev.dataLength);
        ev.data = nullptr;
        if (ev.dataLength < 0 || ev.dataLength > MAX_JOURNAL_DATA ||
            (ev.kind == SYSEV_PACKET && ev.dataLength < (int)sizeof(netAddress_t)))
            Com_RaiseError(ERRLEVEL_FATAL, "Error reading from journal file");
        if (ev.dataLength) {
            ev.data = Z_Malloc(ev.dataLength);
            if (FS_Read(ev.data, ev.dataLength, com_journalEventFile) != ev.dataLength)
                Com_RaiseError(ERRLEVEL_FATAL, "Error reading from journal file");
        }
        return ev;
    }

    ev = com_eventSource();
    if (mode == 1 && com_journalEventFile) {
        // The pointer field is meaningless in the file: always write 0.
        systemEvent_t rec = ev;
        rec.data = nullptr;
        if (FS_Write(&rec, (int)sizeof(rec), com_journalEventFile) != (int)sizeof(rec))
            Com_RaiseError(ERRLEVEL_FATAL, "Error writing to journal file");
        if (ev.dataLength && ev.data) {
            if (FS_Write(ev.data, ev.dataLength, com_journalEventFile) != ev.dataLength)
                Com_RaiseError(ERRLEVEL_FATAL, "Error writing to journal file");
        }
    }
    return ev;
}

systemEvent_t Com_NextEvent(void)
{
    if (com_pushedHead > com_pushedTail) {
        systemEvent_t ev = com_pushedEvents[com_pushedTail & MASK_PUSHED_EVENTS];
        com_pushedTail++;
        return ev;
    }
    return Com_FetchRealEvent();
}

int Com_EventClock(void)
{
    for (;;) {
        systemEvent_t ev = Com_FetchRealEvent();
        if (ev.kind == SYSEV_NONE)
            return ev.time;
        Com_PushEvent(&ev);
    }
}

void Com_StartJournal(void)
{
    Com_ApplyStartupSets("journal");
    com_journal = Cvar_Get("journal", "0", CVF_INIT);
    int mode = com_journal->intValue;
    com_journalMode = 0;
    if (!mode)
        return;

    fsHandle_t events = 0;
    fsHandle_t data = 0;
    if (mode == 1) {
        Com_ConsolePrint("Journaling events\n");
        events = FS_FOpenFileWrite("journal.dat");
        data = FS_FOpenFileWrite("journaldata.dat");
    } else if (mode == 2) {
        Com_ConsolePrint("Replaying journaled events\n");
        FS_FOpenFileRead("journal.dat", &events, 1);
        FS_FOpenFileRead("journaldata.dat", &data, 1);
    }
    if (!events || !data) {
        if (events)
            FS_CloseHandle(events);
        if (data)
            FS_CloseHandle(data);
        Cvar_Assign("journal", "0");
        com_journalEventFile = 0;
        com_journalDataFile = 0;
        FS_SetJournalDataFile(0, 0);
        Com_ConsolePrint("Couldn't open journal files\n");
        return;
    }
    com_journalEventFile = events;
    com_journalDataFile = data;
    com_journalMode = mode;
    FS_SetJournalDataFile(data, mode);
}

void Com_TimeServerPacket(netAddress_t from, msg_t *msg)
{
    consoleVar_t *speeds = Cvar_Find("com_speeds");
    int timed = speeds && speeds->intValue;
    int t0 = timed ? Sys_ElapsedMsec() : 0;
    COM_HOOK(serverPacket, from, msg);
    if (timed && speeds->intValue == 3)
        Com_ConsolePrint("SV_PacketEvent time: %i\n", Sys_ElapsedMsec() - t0);
}

static int Com_ServerRunning(void)
{
    consoleVar_t *running = Cvar_Find("sv_running");
    return running && running->intValue;
}

static int Com_DropThisPacket(void)
{
    consoleVar_t *dropsim = Cvar_Find("com_dropsim");
    if (!dropsim || dropsim->floatValue <= 0)
        return 0;
    return Com_Random(&com_dropSeed) < dropsim->floatValue;
}

static void Com_ReleaseEventData(systemEvent_t *ev)
{
    if (ev->data)
        Z_Free(ev->data);
    ev->data = nullptr;
}

// Each call has its own message buffer: a packet's handler can run the loop
// again (the client finishing a level load does), and the nested call must
// not overwrite the bytes the outer handler is still reading and recording.
int Com_EventLoop(void)
{
    unsigned char messageData[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, messageData, (int)sizeof(messageData));

    for (;;) {
        systemEvent_t ev = Com_NextEvent();
        if (ev.kind == SYSEV_NONE) {
            netAddress_t from;
            // Loopback packets: to the client, then to the server (which
            // takes them only while it runs).
            while (NET_TakeLoopPacket(NETSRC_CLIENT, &from, &msg))
                COM_HOOK(clientPacket, from, &msg);
            while (NET_TakeLoopPacket(NETSRC_SERVER, &from, &msg)) {
                if (Com_ServerRunning())
                    Com_TimeServerPacket(from, &msg);
            }
            return ev.time;
        }

        // A handler's drop error never comes back here: every event's data
        // goes back before its handler runs (a packet's and a console
        // line's once they are copied out).
        if (ev.kind != SYSEV_CONSOLE && ev.kind != SYSEV_PACKET)
            Com_ReleaseEventData(&ev);
        switch (ev.kind) {
        case SYSEV_KEY:
            COM_HOOK(keyEvent, ev.value, ev.value2, ev.time);
            break;
        case SYSEV_CHAR:
            COM_HOOK(charEvent, ev.value);
            break;
        case SYSEV_MOUSE:
            COM_HOOK(mouseEvent, ev.value, ev.value2, ev.time);
            break;
        case SYSEV_JOYSTICK_AXIS:
            COM_HOOK(joystickEvent, ev.value, ev.value2, ev.time);
            break;
        case SYSEV_CONSOLE:
            if (ev.data && ev.dataLength > 0) {
                // The data is a terminated line; never trust that it is.
                ((char *)ev.data)[ev.dataLength - 1] = 0;
                Cbuf_AddText((const char *)ev.data);
            }
            Cbuf_AddText("\n");
            Com_ReleaseEventData(&ev);
            break;
        case SYSEV_PACKET: {
            int payload = ev.dataLength - (int)sizeof(netAddress_t);
            if (Com_DropThisPacket() || !ev.data || payload < 0) {
                Com_ReleaseEventData(&ev);
                break;
            }
            if (payload > msg.maxsize) {
                Com_ConsolePrint("Com_EventLoop: oversize packet\n");
                Com_ReleaseEventData(&ev);
                break;
            }
            netAddress_t from;
            memcpy(&from, ev.data, sizeof(from));
            MSG_Init(&msg, messageData, (int)sizeof(messageData));
            memcpy(msg.data, (unsigned char *)ev.data + sizeof(netAddress_t), payload);
            msg.cursize = payload;
            Com_ReleaseEventData(&ev);
            if (Com_ServerRunning())
                Com_TimeServerPacket(from, &msg);
            else
                COM_HOOK(clientPacket, from, &msg);
            break;
        }
        default:
            Com_RaiseError(ERRLEVEL_FATAL, "Com_EventLoop: bad event type %i", (int)ev.kind);
        }
    }
}
