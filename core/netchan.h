// Sequenced channel over unreliable datagrams: numbering, fragmenting,
// reassembly, duplicate and loss detection. It never retransmits.
#pragma once
#include "include/net_types.h"

void Netchan_Init(int port);
void Netchan_Open(netSource_t side, netChannel_t *chan, netAddress_t adr, int yport);
void Netchan_Transmit(netChannel_t *chan, int length, const unsigned char *data);
void Netchan_SendNextFragment(netChannel_t *chan);
int Netchan_Receive(netChannel_t *chan, msg_t *msg);
// The key stream of the channel scramble over data[start, end): the one
// rule both ends of a channel apply.
void Netchan_ScrambleBytes(unsigned char *data, int start, int end, int key, const char *text);
// The stream's starting keys, one per direction, both ends deriving the
// same from what each message carries: a client's message from its first
// two longs (server id and message acknowledge), a server's from the
// channel sequence it goes out under.
int Netchan_ClientMessageKey(int challenge, int serverId, int messageAck);
int Netchan_ServerMessageKey(int challenge, int sequence);

// Settings registered by Netchan_Init; null before it runs.
#include "include/cvar_types.h"
extern consoleVar_t *netchan_showpackets; // "showpackets"
extern consoleVar_t *netchan_showdrop;    // "showdrop"
extern consoleVar_t *netchan_yport;       // "net_yport"
