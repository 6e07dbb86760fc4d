// Address texts, comparison, routing of outgoing datagrams and the framing
// of connectionless packets.
#include "core/common.h"
#include "include/platform_api.h"
#include <stdarg.h>
#include <stdio.h>

// Converts addresses to text and back, compares them, and sends datagrams according to the
// destination's type: loopback packets go to the in-process queue, bot and bad addresses are
// dropped, and the rest go to the platform layer. Both connectionless senders put four 0xFF bytes
// before the payload and end in NET_SendPacket, so they follow the same routing. An address holds
// its port byte-swapped; the swap is its own inverse, so one helper serves both directions (80,
// 0x0050, is held as 0x5000).
static inline unsigned short NET_PortToHost(unsigned short port)
{
    return (unsigned short)((port >> 8) | (port << 8));
}

const char *NET_AdrToText(netAddress_t adr)
{
    static char text[64];
    switch (adr.type) {
    case ADDR_LOOPBACK:
        Com_sprintf(text, sizeof(text), "loopback");
        break;
    case ADDR_BOT:
        Com_sprintf(text, sizeof(text), "bot");
        break;
    case ADDR_IP:
        Com_sprintf(text, sizeof(text), "%i.%i.%i.%i:%u", adr.ip[0], adr.ip[1], adr.ip[2], adr.ip[3],
                    (unsigned)NET_PortToHost(adr.port));
        break;
    default:
        Com_sprintf(text, sizeof(text), "%02x%02x%02x%02x.%02x%02x%02x%02x%02x%02x:%u", adr.ipx[0],
                    adr.ipx[1], adr.ipx[2], adr.ipx[3], adr.ipx[4], adr.ipx[5], adr.ipx[6], adr.ipx[7],
                    adr.ipx[8], adr.ipx[9], (unsigned)NET_PortToHost(adr.port));
        break;
    }
    return text;
}

// Decimal with an optional sign, up to the first other character.
static int NET_ParsePort(const char *s)
{
    int sign = 1, v = 0;
    if (*s == '-' || *s == '+') {
        if (*s == '-')
            sign = -1;
        s++;
    }
    for (; *s >= '0' && *s <= '9'; s++)
        v = v * 10 + (*s - '0');
    return sign * v;
}

int NET_TextToAdr(const char *text, netAddress_t *adr)
{
    // Matched whole and before the port is split off: "localhost" with a port behind it goes to
    // the resolver instead.
    if (!strcmp(text, "localhost")) {
        memset(adr, 0, sizeof(*adr));
        adr->type = ADDR_LOOPBACK;
        return 1;
    }
    char base[1024];
    // The split writes a terminator over the colon, so it works on a copy; the resolver then sees
    // the host part alone.
    Ys_strncpyz(base, text, sizeof(base));
    char *colon = strchr(base, ':');
    if (colon)
        *colon = 0;

    memset(adr, 0, sizeof(*adr));
    if (!Sys_ResolveAddress(base, adr) || (adr->type == ADDR_IP && adr->ip[0] == 255 && adr->ip[1] == 255 &&
                                           adr->ip[2] == 255 && adr->ip[3] == 255)) {
        adr->type = ADDR_BAD;
        return 0;
    }
    // The default applies only when there is no colon: "host:" parses no digits and gives port 0.
    unsigned short port = colon ? (unsigned short)NET_ParsePort(colon + 1) : DEFAULT_SERVER_PORT;
    adr->port = NET_PortToHost(port);
    return 1;
}

// Loopback addresses match whatever their ports. Ports are compared as held, without swapping,
// since both sides use the same order.
static int NET_CompareAddresses(netAddress_t a, netAddress_t b, int withPort, const char *who)
{
    if (a.type != b.type)
        return 0;
    switch (a.type) {
    case ADDR_LOOPBACK:
        return 1;
    case ADDR_IP:
        return !memcmp(a.ip, b.ip, 4) && (!withPort || a.port == b.port);
    case ADDR_IPX:
        return !memcmp(a.ipx, b.ipx, 10) && (!withPort || a.port == b.port);
    // Bot and bad addresses land here, so they match nothing, not even themselves.
    default:
        Com_ConsolePrint("%s: bad address type\n", who);
        return 0;
    }
}

int NET_CompareBaseAdr(netAddress_t a, netAddress_t b)
{
    return NET_CompareAddresses(a, b, 0, "NET_CompareBaseAdr");
}

int NET_CompareAdr(netAddress_t a, netAddress_t b)
{
    return NET_CompareAddresses(a, b, 1, "NET_CompareAdr");
}

int NET_AddressIsLocal(netAddress_t adr)
{
    return adr.type == ADDR_LOOPBACK;
}

void NET_SendPacket(netSource_t side, int length, const void *data, netAddress_t to)
{
    const unsigned char *p = (const unsigned char *)data;
    // Traces only packets with the connectionless marker; the channel code prints its own lines
    // for sequenced ones. The variable is null until Netchan_Init has run.
    if (netchan_showpackets && netchan_showpackets->intValue && length >= 4 && p[0] == 0xFF && p[1] == 0xFF &&
        p[2] == 0xFF && p[3] == 0xFF)
        Com_ConsolePrint("send packet %4i\n", length);

    switch (to.type) {
    case ADDR_BOT:
    case ADDR_BAD:
        return;
    case ADDR_LOOPBACK:
        NET_QueueLoopPacket(side, length, data);
        return;
    default:
        Sys_SendPacket(length, data, to);
        return;
    }
}

void NET_SendConnectionlessText(netSource_t side, netAddress_t to, const char *format, ...)
{
    static char packet[MAX_MSGLEN];
    packet[0] = packet[1] = packet[2] = packet[3] = (char)0xFF;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(packet + 4, sizeof(packet) - 4, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length the whole text would have had, so a cut text is clamped to what
    // was stored: the buffer less 4 marker bytes and the terminator, which is not sent.
    if (n > (int)sizeof(packet) - 5)
        n = (int)sizeof(packet) - 5;
    NET_SendPacket(side, 4 + n, packet, to);
}

void NET_SendConnectionlessData(netSource_t side, netAddress_t to, const unsigned char *data, int length)
{
    // The coded form must fit the receiver's message buffer.
    if (length < 0 || length > MAX_CONNECTIONLESS_DATA) {
        Com_DeveloperPrint("NET_SendConnectionlessData: length %i refused\n", length);
        return;
    }
    static unsigned char packet[MAX_MSGLEN];
    packet[0] = packet[1] = packet[2] = packet[3] = 0xFF;
    memcpy(packet + 4, data, length);
    msg_t msg;
    MSG_InitRaw(&msg, packet, sizeof(packet));
    // MSG_InitRaw leaves the buffer's bytes alone but zeroes cursize, so the size of the packet
    // already built is set after it.
    msg.cursize = length + 4;
    if (!Huff_CompressBlock(&msg, 12)) {
        Com_DeveloperPrint("NET_SendConnectionlessData: coded packet too long\n");
        return;
    }
    // The size comes from msg.cursize, not length, because coding changes it.
    NET_SendPacket(side, msg.cursize, packet, to);
}
