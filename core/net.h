// Network addresses, the in-process loopback and packet sending.
#pragma once
#include "include/net_types.h"

// Address text in one static buffer that the next call overwrites.
const char *NET_AdrToText(netAddress_t adr);
int NET_TextToAdr(const char *text, netAddress_t *adr);
int NET_CompareBaseAdr(netAddress_t a, netAddress_t b);
int NET_CompareAdr(netAddress_t a, netAddress_t b);
int NET_AddressIsLocal(netAddress_t adr);

void NET_SendPacket(netSource_t side, int length, const void *data, netAddress_t to);
void NET_QueueLoopPacket(netSource_t side, int length, const void *data);
int NET_TakeLoopPacket(netSource_t side, netAddress_t *from, msg_t *msg);

void NET_SendConnectionlessText(netSource_t side, netAddress_t to, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void NET_SendConnectionlessData(netSource_t side, netAddress_t to, const unsigned char *data, int length);

// Longest input NET_SendConnectionlessData accepts: its coded form must fit
// a message of MAX_MSGLEN bytes.
#define MAX_CONNECTIONLESS_DATA 16384
