// Client entry points whose own parts do not exist yet. Each is safe with
// nothing started; the part that implements one deletes it here.
#include "client/client.h"

// ---------------------------------------------------------------- server browser

void CL_ServerInfoPacket(netAddress_t from, msg_t *msg)
{
    (void)from;
    (void)msg;
}

void CL_ServerStatusResponse(netAddress_t from, msg_t *msg)
{
    (void)from;
    (void)msg;
}

void CL_ServersResponsePacket(netAddress_t from, msg_t *msg)
{
    (void)from;
    (void)msg;
}

void CL_ScanLocalServers_f(void)
{
}

void CL_QueryMaster_f(void)
{
}

void CL_PingServer_f(void)
{
}

void CL_PrintServerStatus_f(void)
{
}

void CL_PrintLocalAddresses_f(void)
{
}

// ---------------------------------------------------------------- browser pings

int CL_RefreshListPings(int list)
{
    (void)list;
    return 0;
}

int CL_ActivePingCount(void)
{
    return 0;
}

void CL_FreePingSlot(int slot)
{
    (void)slot;
}

void CL_PingSlotInfo(int slot, char *address, int size, int *ping)
{
    (void)slot;
    if (address && size > 0)
        address[0] = 0;
    if (ping)
        *ping = 0;
}

void CL_PingSlotInfoString(int slot, char *buffer, int size)
{
    (void)slot;
    if (buffer && size > 0)
        buffer[0] = 0;
}

int CL_QueryServerStatus(const char *address, char *buffer, int size)
{
    (void)address;
    if (buffer && size > 0)
        buffer[0] = 0;
    return 0;
}
