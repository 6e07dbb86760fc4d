#pragma once

// ---- Sockets (platform/net_sockets.cpp) ----
#include "include/net_types.h"
void NET_StartSockets(void);
void NET_StopSockets(void);
void NET_RestartSockets(void);         // the "net_restart" command
void NET_ConfigureSockets(int enable);
void NET_RegisterSettings(void);
int NET_GetPacket(netAddress_t *from, msg_t *msg);
const char *NET_ErrorName(void);
void Sys_SendPacket(int length, const void *data, netAddress_t to);
int Sys_ResolveAddress(const char *text, netAddress_t *adr);   // port left 0
int Sys_AddressIsLocalNet(netAddress_t adr);
void Sys_PrintLocalAddresses(void);
struct sockaddr;
void Sys_AddressToSockaddr(const netAddress_t *adr, struct sockaddr *s);
void Sys_SockaddrToAddress(const struct sockaddr *s, netAddress_t *adr);
int Sys_TextToSockaddr(const char *text, struct sockaddr *s);
