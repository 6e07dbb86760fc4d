// System events: everything that reaches the engine from outside (keys,
// characters, mouse, joystick, console-window lines, datagrams) travels as
// one of these records. The journal stores them byte for byte, so the
// layout is fixed.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "include/net_types.h"

typedef enum {
    SYSEV_NONE = 0,          // nothing pending; only the time matters
    SYSEV_KEY = 1,           // value: keyCode_t, value2: 1 pressed, 0 released
    SYSEV_CHAR = 2,          // value: the character typed
    SYSEV_MOUSE = 3,         // value, value2: horizontal and vertical motion
    SYSEV_JOYSTICK_AXIS = 4, // value: axis number, value2: axis value
    SYSEV_CONSOLE = 5,       // data: a terminated text line
    SYSEV_PACKET = 6         // data: netPacketEvent_t
} systemEventKind_t;

typedef struct {
    int32_t time; // milliseconds; the time base depends on the kind
    systemEventKind_t kind;
    int32_t value;
    int32_t value2;
    int32_t dataLength; // bytes of data, 0 when none
    void *data;         // zone block the consumer frees, or null
} systemEvent_t;

static_assert(sizeof(systemEventKind_t) == 4, "systemEventKind_t is an int32");
static_assert(sizeof(systemEvent_t) == 24, "systemEvent_t is 24 bytes");
static_assert(offsetof(systemEvent_t, time) == 0, "systemEvent_t.time");
static_assert(offsetof(systemEvent_t, kind) == 4, "systemEvent_t.kind");
static_assert(offsetof(systemEvent_t, value) == 8, "systemEvent_t.value");
static_assert(offsetof(systemEvent_t, value2) == 12, "systemEvent_t.value2");
static_assert(offsetof(systemEvent_t, dataLength) == 16, "systemEvent_t.dataLength");
static_assert(offsetof(systemEvent_t, data) == 20, "systemEvent_t.data");

// The data of a packet event: the sender, then the datagram's payload;
// dataLength = sizeof(netAddress_t) + payload length.
typedef struct {
    netAddress_t from;
    unsigned char payload[1]; // really dataLength - sizeof(netAddress_t) bytes
} netPacketEvent_t;

static_assert(offsetof(netPacketEvent_t, payload) == 20, "packet payload follows the address");

// Slots of the platform's event ring (a power of two: slot = count & mask).
#define MAX_QUED_EVENTS  256
#define MASK_QUED_EVENTS (MAX_QUED_EVENTS - 1)
