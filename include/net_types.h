// Records of the network layer: addresses, message buffers and channels.
// netAddress_t travels inside packet events and the event journal, so its
// byte layout is fixed.
#pragma once
#include <stddef.h>

// Largest message any part of the engine builds.
#define MAX_MSGLEN          32768
// Payload bytes per channel fragment; a fragment this long means more follow.
#define FRAGMENT_LENGTH     1300
// Largest datagram the channel builds.
#define MAX_PACKET_LENGTH   1400
// Top bit of a channel sequence marks a fragment.
#define FRAGMENT_BIT        (1u << 31)
// Loopback queue depth (a power of two: a counter's slot is count & mask).
#define MAX_LOOPBACK        16
#define DEFAULT_SERVER_PORT 27960
// Master servers listen here unless their address names a port.
#define MASTER_PORT         27950
// Connectionless packets start with four 0xFF bytes (-1 as a 32-bit read).
#define CONNECTIONLESS_MARK (-1)

typedef enum {
    ADDR_BOT = 0, // a computer-controlled player: nothing is ever sent
    ADDR_BAD = 1,
    ADDR_LOOPBACK = 2,
    ADDR_BROADCAST = 3, // IPv4 broadcast
    ADDR_IP = 4,
    ADDR_IPX = 5,
    ADDR_BROADCAST_IPX = 6
} netAddressType_t;

typedef struct {
    netAddressType_t type;
    unsigned char ip[4];   // IPv4 address, network order
    unsigned char ipx[10]; // 4 bytes network number, 6 bytes node number
    unsigned short port;   // network byte order
} netAddress_t;

static_assert(sizeof(netAddressType_t) == 4, "netAddressType_t is an int32");
static_assert(sizeof(netAddress_t) == 20, "netAddress_t is 20 bytes");
static_assert(offsetof(netAddress_t, type) == 0, "netAddress_t.type");
static_assert(offsetof(netAddress_t, ip) == 4, "netAddress_t.ip");
static_assert(offsetof(netAddress_t, ipx) == 8, "netAddress_t.ipx");
static_assert(offsetof(netAddress_t, port) == 18, "netAddress_t.port");

// Which side of the engine a channel or loopback queue belongs to.
typedef enum { NETSRC_CLIENT = 0, NETSRC_SERVER = 1 } netSource_t;

// Message buffer over caller storage. Raw mode moves whole little-endian
// bytes; otherwise bits are Huffman-coded with the static code.
typedef struct {
    int allowOverflow; // callers that tolerate overflow; the writer ignores it
    int overflowed;    // a write was refused for lack of room
    int rawMode;
    unsigned char *data;
    int maxsize;
    int cursize;
    int bitsWritten; // statistic: sum of bit counts passed to writes
    int readcount;
    int bit;
    // The static decoder's look-ahead: the decode entry of the bits after
    // the last symbol read, taken by the next read only when the window it
    // names is the one now at the position (any set-up or start of reading
    // resets it, so that it always names its own window).
    unsigned int nextEntry;
} msg_t;

// One side's sequenced, fragmenting channel to one peer.
typedef struct {
    netSource_t sock;
    int dropped; // packets missing before the last accepted one
    netAddress_t remoteAddress;
    int yport; // the client's port-identification number, 0..65535;
               // a 16-bit read of it must be masked with 0xFFFF

    int incomingSequence;
    int outgoingSequence;

    // reassembly of an incoming fragmented message
    int fragmentSequence;
    int fragmentLength;
    unsigned char fragmentBuffer[MAX_MSGLEN];

    // outgoing message still being sent in fragments
    int unsentFragments;
    int unsentFragmentStart;
    int unsentLength;
    unsigned char unsentBuffer[MAX_MSGLEN];
} netChannel_t;

// One direction of the in-process loopback. Slots hold the largest message
// so that long connectionless replies to a listen server's own client fit.
typedef struct {
    unsigned char data[MAX_MSGLEN];
    int datalen;
} loopbackSlot_t;

typedef struct {
    loopbackSlot_t msgs[MAX_LOOPBACK];
    int get;
    int send;
} loopbackQueue_t;
