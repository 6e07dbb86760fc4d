// In-process loopback between a listen server and its own client: one
// queue per side, the oldest packets lost when the writer is 16 ahead.
#include "core/common.h"

static loopbackQueue_t loopbacks[2];

void NET_QueueLoopPacket(netSource_t side, int length, const void *data)
{
    if (length < 0 || length > MAX_MSGLEN) {
        Com_DeveloperPrint("NET_QueueLoopPacket: length %i refused\n", length);
        return;
    }
    loopbackQueue_t *q = &loopbacks[side ^ 1];
    loopbackSlot_t *slot = &q->msgs[q->send & (MAX_LOOPBACK - 1)];
    q->send++;
    memcpy(slot->data, data, length);
    slot->datalen = length;
}

int NET_TakeLoopPacket(netSource_t side, netAddress_t *from, msg_t *msg)
{
    loopbackQueue_t *q = &loopbacks[side];
    if (q->send - q->get > MAX_LOOPBACK)
        q->get = q->send - MAX_LOOPBACK;
    while (q->get - q->send < 0) {
        loopbackSlot_t *slot = &q->msgs[q->get & (MAX_LOOPBACK - 1)];
        q->get++;
        // never truncate: a packet the buffer cannot hold is dropped
        if (slot->datalen > msg->maxsize) {
            Com_DeveloperPrint("NET_TakeLoopPacket: dropped a %i-byte packet\n", slot->datalen);
            continue;
        }
        memcpy(msg->data, slot->data, slot->datalen);
        msg->cursize = slot->datalen;
        memset(from, 0, sizeof(*from));
        from->type = ADDR_LOOPBACK;
        return 1;
    }
    return 0;
}
