// Sequenced channel: whole packets below FRAGMENT_LENGTH, otherwise
// fragments that the receiver reassembles. Packets are raw-mode messages:
// sequence (bit 31 marks a fragment), the client's yport, fragment start
// and length, then the payload.
#include "include/kest_assert.h"
#include "core/common.h"

consoleVar_t *netchan_showpackets;
consoleVar_t *netchan_showdrop;
consoleVar_t *netchan_yport;

static const char *netSideText[2] = { "client", "server" };

static int Netchan_Show(const consoleVar_t *var)
{
    return var && var->intValue;
}

void Netchan_Init(int port)
{
    port &= 0xFFFF;
    netchan_showpackets = Cvar_Get("showpackets", "0", CVF_TEMP);
    netchan_showdrop = Cvar_Get("showdrop", "0", CVF_TEMP);
    netchan_yport = Cvar_Get("net_yport", va("%i", port), CVF_INIT);
}

void Netchan_Open(netSource_t side, netChannel_t *chan, netAddress_t adr, int yport)
{
    memset(chan, 0, sizeof(*chan));
    chan->sock = side;
    chan->remoteAddress = adr;
    // an unsigned 16-bit number: compared that way wherever it is read
    chan->yport = yport & 0xFFFF;
    chan->incomingSequence = 0;
    chan->outgoingSequence = 1;
}

static int Netchan_YportValue(void)
{
    return netchan_yport ? netchan_yport->intValue : 0;
}

void Netchan_SendNextFragment(netChannel_t *chan)
{
    if (!chan->unsentFragments)
        return;
    unsigned char buffer[MAX_PACKET_LENGTH];
    msg_t send;
    MSG_InitRaw(&send, buffer, sizeof(buffer));
    MSG_WriteLong(&send, (int)(chan->outgoingSequence | FRAGMENT_BIT));
    if (chan->sock == NETSRC_CLIENT)
        MSG_WriteShort(&send, Netchan_YportValue());

    int length = chan->unsentLength - chan->unsentFragmentStart;
    KEST_ASSERT(length >= 0 && chan->unsentLength <= (int)sizeof(chan->unsentBuffer));
    if (length > FRAGMENT_LENGTH)
        length = FRAGMENT_LENGTH;
    MSG_WriteShort(&send, chan->unsentFragmentStart);
    MSG_WriteShort(&send, length);
    MSG_WriteBytes(&send, chan->unsentBuffer + chan->unsentFragmentStart, length);

    NET_SendPacket(chan->sock, send.cursize, send.data, chan->remoteAddress);
    if (Netchan_Show(netchan_showpackets))
        Com_ConsolePrint("%s send %4i : s=%i fragment=%i,%i\n", netSideText[chan->sock & 1], send.cursize,
                         chan->outgoingSequence, chan->unsentFragmentStart, length);

    chan->unsentFragmentStart += length;
    // a message that is a multiple of the fragment length ends with an
    // empty fragment, so the last one is always short
    if (chan->unsentFragmentStart == chan->unsentLength && length != FRAGMENT_LENGTH) {
        chan->outgoingSequence++;
        chan->unsentFragments = 0;
    }
}

void Netchan_Transmit(netChannel_t *chan, int length, const unsigned char *data)
{
    if (length > MAX_MSGLEN)
        Com_RaiseError(ERRLEVEL_DROP, "Netchan_Transmit: length = %i", length);
    if (length < 0)
        length = 0;
    chan->unsentFragmentStart = 0;

    if (length >= FRAGMENT_LENGTH) {
        chan->unsentFragments = 1;
        chan->unsentLength = length;
        memcpy(chan->unsentBuffer, data, length);
        Netchan_SendNextFragment(chan);
        return;
    }

    unsigned char buffer[MAX_PACKET_LENGTH];
    msg_t send;
    MSG_InitRaw(&send, buffer, sizeof(buffer));
    MSG_WriteLong(&send, chan->outgoingSequence);
    chan->outgoingSequence++;
    if (chan->sock == NETSRC_CLIENT)
        MSG_WriteShort(&send, Netchan_YportValue());
    MSG_WriteBytes(&send, data, length);

    NET_SendPacket(chan->sock, send.cursize, send.data, chan->remoteAddress);
    if (Netchan_Show(netchan_showpackets))
        Com_ConsolePrint("%s send %4i : s=%i ack=%i\n", netSideText[chan->sock & 1], send.cursize,
                         chan->outgoingSequence - 1, chan->incomingSequence);
}

int Netchan_Receive(netChannel_t *chan, msg_t *msg)
{
    const int show = Netchan_Show(netchan_showpackets);
    const int showDrop = show || Netchan_Show(netchan_showdrop);

    MSG_StartReadingRaw(msg);
    int sequence = MSG_ReadLong(msg);
    int fragmented = (sequence & (int)FRAGMENT_BIT) != 0;
    if (fragmented)
        sequence &= ~(int)FRAGMENT_BIT;
    if (chan->sock == NETSRC_SERVER)
        MSG_ReadShort(msg);
    int fragmentStart = 0, fragmentLength = 0;
    if (fragmented) {
        fragmentStart = MSG_ReadShort(msg);
        fragmentLength = MSG_ReadShort(msg);
    }
    // too short to hold its own header
    if (msg->readcount > msg->cursize)
        return 0;

    if (show) {
        if (fragmented)
            Com_ConsolePrint("%s recv %4i : s=%i fragment=%i,%i\n", netSideText[chan->sock & 1], msg->cursize,
                             sequence, fragmentStart, fragmentLength);
        else
            Com_ConsolePrint("%s recv %4i : s=%i\n", netSideText[chan->sock & 1], msg->cursize, sequence);
    }

    if (sequence <= chan->incomingSequence) {
        if (showDrop)
            Com_ConsolePrint("%s:Out of order packet %i at %i\n", NET_AdrToText(chan->remoteAddress),
                             sequence, chan->incomingSequence);
        return 0;
    }

    chan->dropped = sequence - (chan->incomingSequence + 1);
    if (chan->dropped > 0 && showDrop)
        Com_ConsolePrint("%s:Dropped %i packets at %i\n", NET_AdrToText(chan->remoteAddress), chan->dropped,
                         sequence);

    if (!fragmented) {
        chan->incomingSequence = sequence;
        return 1;
    }

    if (sequence != chan->fragmentSequence) {
        chan->fragmentSequence = sequence;
        chan->fragmentLength = 0;
    }
    if (fragmentStart != chan->fragmentLength) {
        if (showDrop)
            Com_ConsolePrint("%s:Dropped a message fragment\n", NET_AdrToText(chan->remoteAddress));
        return 0;
    }
    if (fragmentLength < 0 || msg->readcount + fragmentLength > msg->cursize ||
        chan->fragmentLength + fragmentLength > (int)sizeof(chan->fragmentBuffer)) {
        if (showDrop)
            Com_ConsolePrint("%s:illegal fragment length\n", NET_AdrToText(chan->remoteAddress));
        return 0;
    }
    memcpy(chan->fragmentBuffer + chan->fragmentLength, msg->data + msg->readcount, fragmentLength);
    chan->fragmentLength += fragmentLength;
    KEST_ASSERT(chan->fragmentLength <= (int)sizeof(chan->fragmentBuffer));

    if (fragmentLength == FRAGMENT_LENGTH)
        return 0;

    if (chan->fragmentLength + 4 > msg->maxsize) {
        Com_ConsolePrint("%s:fragmentLength %i > msg->maxsize\n", NET_AdrToText(chan->remoteAddress),
                         chan->fragmentLength);
        return 0;
    }

    // the whole message, behind its sequence
    msg->data[0] = (unsigned char)sequence;
    msg->data[1] = (unsigned char)(sequence >> 8);
    msg->data[2] = (unsigned char)(sequence >> 16);
    msg->data[3] = (unsigned char)(sequence >> 24);
    memcpy(msg->data + 4, chan->fragmentBuffer, chan->fragmentLength);
    msg->cursize = chan->fragmentLength + 4;
    chan->fragmentLength = 0;
    msg->readcount = 4;
    msg->bit = 32;
    chan->incomingSequence = sequence;
    return 1;
}

// The channel scramble: every channel message is XORed byte by byte with a
// one-byte key that evolves along the message, built from data both ends
// share: the challenge, the sequence numbers and the last reliable command
// the other end sent. It is not protection; both ends must merely apply it
// the same.
int Netchan_ClientMessageKey(int challenge, int serverId, int messageAck)
{
    return (challenge ^ serverId ^ messageAck) & 0xff;
}

int Netchan_ServerMessageKey(int challenge, int sequence)
{
    return (challenge ^ sequence) & 0xff;
}

// One byte's turn of the walk: the text's next character (the walk
// restarts at the terminator; an empty text stays on it, so the key keeps
// its initial value) moves the key.
static inline int Netchan_ScrambleStep(int key, int p, const char *text, int *index)
{
    if (!text[*index])
        *index = 0;
    int c = (unsigned char)text[*index];
    if (c)
        (*index)++;
    if (c > 127 || c == '%')
        c = '.';
    return key ^ ((c << (p & 1)) & 0xff);
}

void Netchan_ScrambleBytes(unsigned char *data, int start, int end, int key, const char *text)
{
    // The walk and the byte's parity both come back to their start after
    // two lengths of the text, over which the key moves by a fixed amount:
    // one such period's keys are worked out, then laid over the bytes a
    // period at a time, the amount added on every other period.
    unsigned char keys[2 * MAX_STRING_CHARS];
    size_t length = strlen(text);
    int period = 2 * (length ? (int)length : 1);
    int index = 0;
    if (length >= MAX_STRING_CHARS || end - start < 2 * period) {
        for (int p = start; p < end; p++) {
            key = Netchan_ScrambleStep(key, p, text, &index);
            data[p] ^= (unsigned char)key;
        }
        return;
    }
    int first = key & 0xff;
    for (int i = 0; i < period; i++) {
        key = Netchan_ScrambleStep(key, start + i, text, &index);
        keys[i] = (unsigned char)key;
    }
    uint32_t drift = (uint32_t)((key ^ first) & 0xff) * 0x01010101u;
    uint32_t flip = 0;
    for (int p = start; p < end; p += period, flip ^= drift) {
        int n = end - p < period ? end - p : period;
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            uint32_t d, k;
            memcpy(&d, data + p + i, 4);
            memcpy(&k, keys + i, 4);
            d ^= k ^ flip;
            memcpy(data + p + i, &d, 4);
        }
        for (; i < n; i++)
            data[p + i] ^= keys[i] ^ (unsigned char)flip;
    }
}
