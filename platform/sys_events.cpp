// The system-event ring: producers queue events, the core's event loop
// fetches them one at a time; when the ring is empty the fetch pumps the
// window, polls the console and reads at most one datagram.
#include <SDL2/SDL.h>

#include "core/common.h"
#include "include/kest_assert.h"
#include "include/platform_api.h"
#include "platform/sys_input.h"
#include "platform/sys_local.h"

static systemEvent_t sys_events[MAX_QUED_EVENTS];
static unsigned sys_eventHead;
static unsigned sys_eventTail;

static unsigned char sys_packetData[MAX_MSGLEN];

// Head and tail count every event ever queued and taken; the slot is the
// count masked, so the ring's size is a power of two. The counts come
// round after four billion events (weeks of a busy server): only their
// unsigned difference is compared, never the counts themselves.
static_assert((MAX_QUED_EVENTS & MASK_QUED_EVENTS) == 0, "the event ring's size is a power of two");

// Taken events never pass the queued ones, and at most a ring's worth
// wait: either breach would hand out stale or overwritten events. (The
// difference holds across the counts' wrap.)
static inline void Sys_CheckEventRing(void)
{
    KEST_ASSERT(sys_eventHead - sys_eventTail <= MAX_QUED_EVENTS);
}

void Sys_ResetEventQueueAt(unsigned count)
{
    for (unsigned i = sys_eventTail; i != sys_eventHead; i++) {
        systemEvent_t *ev = &sys_events[i & MASK_QUED_EVENTS];
        if (ev->data)
            Z_Free(ev->data);
    }
    memset(sys_events, 0, sizeof(sys_events));
    sys_eventHead = count;
    sys_eventTail = count;
}

void Sys_ResetEventQueue(void)
{
    Sys_ResetEventQueueAt(0);
}

void Sys_QueEvent(int time, systemEventKind_t kind, int value, int value2, int dataLength, void *data)
{
    Sys_CheckEventRing();
    if (sys_eventHead - sys_eventTail >= MAX_QUED_EVENTS) {
        Com_ConsolePrint("Sys_QueEvent: overflow\n");
        systemEvent_t *oldest = &sys_events[sys_eventTail & MASK_QUED_EVENTS];
        if (oldest->data)
            Z_Free(oldest->data);
        oldest->data = nullptr;
        sys_eventTail++;
    }
    systemEvent_t *ev = &sys_events[sys_eventHead & MASK_QUED_EVENTS];
    sys_eventHead++;
    ev->time = time ? time : Sys_ElapsedMsec();
    ev->kind = kind;
    ev->value = value;
    ev->value2 = value2;
    ev->dataLength = dataLength;
    ev->data = data;
}

static int Sys_TakeQueuedEvent(systemEvent_t *out)
{
    Sys_CheckEventRing();
    if (sys_eventHead == sys_eventTail)
        return 0;
    *out = sys_events[sys_eventTail & MASK_QUED_EVENTS];
    sys_eventTail++;
    return 1;
}

// Window messages exist only once the video or event system runs.
void Sys_PumpWindowEvents(void)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_EVENTS))
        return;
    Sys_NoteGameWindow();
    SDL_Event e;
    int closing = 0;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            // a closed window has asked already
            if (!closing)
                Cbuf_ExecuteText(EXECWHEN_APPEND, "quit\n");
            closing = 1;
            continue;
        }
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (closing)
                continue;
            closing = 1;
        }
        Sys_HandleSdlEvent(&e);
    }
}

static void Sys_QueueConsoleText(const char *text)
{
    int n = (int)strlen(text);
    // The text ends with the newline of its last line, which is dropped.
    char *data = (char *)Z_Malloc(n + 1);
    memcpy(data, text, n > 0 ? n - 1 : 0);
    data[n > 0 ? n - 1 : 0] = 0;
    Sys_QueEvent(0, SYSEV_CONSOLE, 0, 0, n + 1, data);
}

systemEvent_t Sys_FetchEvent(void)
{
    systemEvent_t ev;
    if (Sys_TakeQueuedEvent(&ev))
        return ev;

    Sys_PumpWindowEvents();

    if (Sys_ConsoleCloseRequested())
        Sys_QueueConsoleText("quit\n");

    const char *typed = Sys_ConsoleWindowInput();
    if (typed)
        Sys_QueueConsoleText(typed);

    msg_t msg;
    netAddress_t from;
    MSG_Init(&msg, sys_packetData, (int)sizeof(sys_packetData));
    if (NET_GetPacket(&from, &msg)) {
        int payload = msg.cursize - msg.readcount;
        if (payload < 0)
            payload = 0;
        int len = (int)sizeof(netAddress_t) + payload;
        unsigned char *data = (unsigned char *)Z_Malloc(len);
        memcpy(data, &from, sizeof(from));
        memcpy(data + sizeof(from), msg.data + msg.readcount, payload);
        Sys_QueEvent(0, SYSEV_PACKET, 0, 0, len, data);
    }

    if (Sys_TakeQueuedEvent(&ev))
        return ev;
    memset(&ev, 0, sizeof(ev));
    ev.time = Sys_RawMsec();
    return ev;
}
