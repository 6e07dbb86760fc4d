// The server browser: the local-network scan, the master-server query and
// its reply, pings of listed servers and status queries. Replies are taken
// only from addresses the client asked: a master's list from the master last
// queried, an info reply from a pinged server or (after a local scan) from a
// server on the local network at a scanned port, a status reply from a
// server whose status is pending.
#include "client/client.h"

// Fills the server lists in cls and measures and queries the servers on them. A new entry has ping
// -1; repeated calls of CL_RefreshListPings start pings for visible entries of that kind,
// CL_HandleInfoResponse records the reply in the ping slot and copies it to the lists, and a later
// refresh frees the slot. A port of 0 marks a ping slot or local entry as free. Status queries
// have slots of their own, with CL_QueryServerStatus called again until it hands over the text.
// Each request records what was asked before its packet goes out, since the reply handlers check
// against that record.
#define BROWSER_PING_GIVE_UP_MSEC 100 // the least time a ping waits
#define BROWSER_PING_REUSE_MSEC   500 // a ping slot this old may be taken
#define BROWSER_MAX_RECORDS       256 // addresses per master reply
#define BROWSER_LOCAL_PORTS       4

// The last escape ends at the g, which is no hex digit, so this literal needs no split.
static const char browserInfoRequest[] = "\xff\xff\xff\xffgetinfo xxx";

// cl_maxPing can lengthen the wait but not shorten it below the minimum: 50 gives 100, 800 gives
// 800.
static int CL_PingLimit(void)
{
    int maxPing = Cvar_IntValue("cl_maxPing");
    return maxPing > BROWSER_PING_GIVE_UP_MSEC ? maxPing : BROWSER_PING_GIVE_UP_MSEC;
}

static void CL_SendInfoRequest(netAddress_t to)
{
    // The literal's terminator is not sent: 4 marker bytes and 11 characters make 15.
    NET_SendPacket(NETSRC_CLIENT, (int)sizeof(browserInfoRequest) - 1, browserInfoRequest, to);
}

// ---------------------------------------------------------------- list entries

void CL_InitServerEntry(serverListEntry_t *entry, const unsigned char *record)
{
    // The record is four address bytes and two port bytes, high byte first. The port is copied
    // without swapping because addresses hold it in network order: 0x6d 0x38 stands for 27960. The
    // entry's visible flag is left as it was.
    memset(&entry->address, 0, sizeof(entry->address));
    entry->address.type = ADDR_IP;
    memcpy(entry->address.ip, record, 4);
    memcpy(&entry->address.port, record + 4, 2);
    entry->hostname[0] = 0;
    entry->mapname[0] = 0;
    entry->game[0] = 0;
    entry->nettype = 0;
    entry->gametype = 0;
    entry->clients = 0;
    entry->maxClients = 0;
    entry->minPing = 0;
    entry->maxPing = 0;
    entry->reserved = 0;
    // Means not pinged yet, which is what CL_RefreshListPings looks for; 0 means pinged with no
    // reply recorded.
    entry->ping = -1;
}

// A null info changes the ping alone and keeps the known name, map and counts. An empty string is
// not null and goes through all the keys.
void CL_FillServerEntry(serverListEntry_t *entry, const char *info, int ping)
{
    if (info) {
        entry->clients = atoi(Info_ValueForKey(info, "clients"));
        Ys_strncpyz(entry->hostname, Info_ValueForKey(info, "hostname"), sizeof(entry->hostname));
        Ys_strncpyz(entry->mapname, Info_ValueForKey(info, "mapname"), sizeof(entry->mapname));
        entry->maxClients = atoi(Info_ValueForKey(info, "sv_maxclients"));
        Ys_strncpyz(entry->game, Info_ValueForKey(info, "game"), sizeof(entry->game));
        entry->gametype = atoi(Info_ValueForKey(info, "gametype"));
        entry->nettype = atoi(Info_ValueForKey(info, "nettype"));
        entry->minPing = atoi(Info_ValueForKey(info, "minping"));
        entry->maxPing = atoi(Info_ValueForKey(info, "maxping"));
        entry->friendlyFire = atoi(Info_ValueForKey(info, "friendlyFire"));
        entry->maxLives = atoi(Info_ValueForKey(info, "maxlives"));
        entry->tourney = atoi(Info_ValueForKey(info, "tourney"));
    }
    entry->ping = ping;
}

void CL_UpdateListsFromInfo(netAddress_t address, const char *info, int ping)
{
    static const int order[SERVERLIST_COUNT] = { SERVERLIST_LOCAL, SERVERLIST_MASTER1, SERVERLIST_MASTER0,
                                                 SERVERLIST_FAVORITES };
    for (int list : order) {
        int *count, capacity;
        serverListEntry_t *entries = CL_ServerList(list, &count, &capacity);
        // Walks the whole capacity, not just the counted entries, and does not stop at a match, so
        // every copy of the address in every list gets the same data.
        for (int i = 0; i < capacity; i++) {
            if (NET_CompareAdr(entries[i].address, address))
                CL_FillServerEntry(&entries[i], info, ping);
        }
    }
}

// ---------------------------------------------------------------- local scan

void CL_ScanLocalServers_f(void)
{
    Com_ConsolePrint("Scanning for servers on the local network...\n");
    // The list is emptied and the scan noted before any packet leaves, because CL_AnswersLocalScan
    // accepts replies on the strength of these fields.
    cls.numLocalServers = 0;
    cls.browserSource = SERVERLIST_LOCAL;
    cls.localScanSent = 1;
    for (serverListEntry_t &e : cls.localServers) {
        // The visible flag is carried across the wipe because CL_RefreshListPings skips entries
        // without it.
        int visible = e.visible;
        memset(&e, 0, sizeof(e));
        e.visible = visible;
    }
    // Broadcasts can get lost, so each of the four ports is asked twice on both networks, 16
    // packets in all. A server that answers twice is listed once, as CL_HandleInfoResponse
    // compares addresses.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < BROWSER_LOCAL_PORTS; i++) {
            netAddress_t to;
            memset(&to, 0, sizeof(to));
            to.port = BigShort((short)(DEFAULT_SERVER_PORT + i));
            to.type = ADDR_BROADCAST;
            CL_SendInfoRequest(to);
            to.type = ADDR_BROADCAST_IPX;
            CL_SendInfoRequest(to);
        }
    }
}

// Whether an unasked info reply answers the local scan: it comes from the
// local network, from one of the ports the scan asked.
static int CL_AnswersLocalScan(netAddress_t from)
{
    // Choosing another list ends the scan's claim on replies, even late ones.
    if (!cls.localScanSent || cls.browserSource != SERVERLIST_LOCAL)
        return 0;
    // Back to host order for the range test; the cast to unsigned short keeps ports above 32767
    // from becoming negative.
    int port = (unsigned short)BigShort((short)from.port);
    if (port < DEFAULT_SERVER_PORT || port >= DEFAULT_SERVER_PORT + BROWSER_LOCAL_PORTS)
        return 0;
    return Sys_AddressIsLocalNet(from);
}

// ---------------------------------------------------------------- master servers

void CL_QueryMaster_f(void)
{
    if (Cmd_ArgCount() < 3) {
        Com_ConsolePrint("usage: globalservers <master# 0-1> <protocol> [keywords]\n");
        return;
    }
    cls.masterNum = atoi(Cmd_Arg(1));
    Com_ConsolePrint("Requesting servers from the master...\n");
    const char *setting;
    // Any number other than 1 means the first master. CL_ServersResponsePacket makes the same
    // choice from masterNum, so the two must agree.
    if (cls.masterNum == 1) {
        setting = "sv_master2";
        // A count of -1 means waiting for the master. The first reply packet turns it into 0 and
        // further packets then append.
        cls.numMaster1Servers = -1;
        cls.browserSource = SERVERLIST_MASTER1;
    } else {
        setting = "sv_master1";
        cls.numMaster0Servers = -1;
        cls.browserSource = SERVERLIST_MASTER0;
    }
    // Until a master is asked again, nobody's list is taken.
    cls.masterQueried = 0;
    const char *name = Cvar_StringValue(setting);
    netAddress_t to;
    // Leaving here keeps the count at -1 and masterQueried at 0, so no list is accepted until a
    // query succeeds.
    if (!name[0] || !NET_TextToAdr(name, &to) || to.type != ADDR_IP)
        return;
    // The master port unless the setting names one, as for the heartbeat.
    if (!strchr(name, ':'))
        to.port = BigShort((short)MASTER_PORT);

    char command[MAX_STRING_CHARS];
    Com_sprintf(command, sizeof(command), "getservers %s", Cmd_Arg(2));
    // "globalservers 0 57 full empty" sends "getservers 57 full empty".
    for (int i = 3; i < Cmd_ArgCount(); i++) {
        Ys_strcat(command, sizeof(command), " ");
        Ys_strcat(command, sizeof(command), Cmd_Arg(i));
    }
    cls.masterAddress = to;
    cls.masterQueried = 1;
    // The text goes through "%s" because it holds typed words, in which a percent sign must not
    // act as a format.
    NET_SendConnectionlessText(NETSRC_SERVER, to, "%s", command);
}

// Collects the packet's addresses in a local array first, then moves them to the list of the
// master last asked. A reply may span several packets, each adding to what is there.
void CL_ServersResponsePacket(netAddress_t from, msg_t *msg)
{
    if (!cls.masterQueried || !NET_CompareAdr(from, cls.masterAddress)) {
        Com_DeveloperPrint("getserversResponse from %s ignored\n", NET_AdrToText(from));
        return;
    }
    Com_ConsolePrint("CL_ServersResponsePacket\n");
    // Resets the counts only on the first packet after a query. The overflow store belongs to the
    // first master's list and starts afresh with it.
    if (cls.numMaster0Servers == -1) {
        cls.numMaster0Servers = 0;
        cls.numOverflowServers = 0;
    }
    if (cls.numMaster1Servers == -1)
        cls.numMaster1Servers = 0;

    unsigned char records[BROWSER_MAX_RECORDS][6];
    int numRecords = 0;
    const unsigned char *p = msg->data;
    const unsigned char *end = msg->data + msg->cursize;
    while (numRecords < BROWSER_MAX_RECORDS) {
        // The first round skips the reply's heading up to a backslash. Later rounds already stand
        // on the backslash that closed the previous record, so the loop does not move.
        while (p < end && *p != '\\')
            p++;
        if (p < end)
            p++;
        // Six record bytes and the closing backslash must remain, which also makes the read of *p
        // below valid. Record bytes are taken by position, so one that happens to equal a
        // backslash does no harm.
        if (end - p < 7)
            break;
        memcpy(records[numRecords], p, 6);
        p += 6;
        // A record without its closing backslash is not counted.
        if (*p != '\\')
            break;
        const unsigned char *r = records[numRecords];
        Com_DeveloperPrint("server: %d ip: %d.%d.%d.%d:%d\n", numRecords, r[0], r[1], r[2], r[3],
                           (r[4] << 8) | r[5]);
        numRecords++;
        // The list ends in "\EOT". Without this test those letters and the bytes after them could
        // be taken for another address.
        if (end - p >= 4 && p[1] == 'E' && p[2] == 'O' && p[3] == 'T')
            break;
    }

    int master1 = cls.masterNum == 1;
    int *count, capacity;
    serverListEntry_t *entries =
        CL_ServerList(master1 ? SERVERLIST_MASTER1 : SERVERLIST_MASTER0, &count, &capacity);
    for (int i = 0; i < numRecords; i++) {
        // Once the list is full, further addresses from the first master go to the overflow store,
        // from which CL_RefreshListPings refills unanswered entries. Those from the second master
        // are dropped.
        if (*count < capacity) {
            CL_InitServerEntry(&entries[(*count)++], records[i]);
        } else if (!master1 && cls.numOverflowServers < CL_MAX_OVERFLOW_SERVERS) {
            overflowServer_t *o = &cls.overflowServers[cls.numOverflowServers++];
            memcpy(o->ip, records[i], 4);
            memcpy(&o->port, records[i] + 4, 2);
        }
    }
    int total = *count + (master1 ? 0 : cls.numOverflowServers);
    Com_ConsolePrint("%d servers parsed (total %d)\n", numRecords, total);
}

// ---------------------------------------------------------------- info replies

void CL_HandleInfoResponse(netAddress_t from, msg_t *msg)
{
    const char *info = MSG_ReadString(msg);
    if (atoi(Info_ValueForKey(info, "protocol")) != PROTOCOL_VERSION) {
        Com_DeveloperPrint("Different protocol info packet: %s\n", info);
        return;
    }

    // A waiting ping slot has first claim on the reply; only a reply that matches none is tried as
    // an answer to the local scan. Slots that already have a reply time are passed over, so a
    // repeated reply cannot change the measured ping.
    for (pingSlot_t &slot : cls.pingSlots) {
        if (!slot.address.port || slot.replyTime || !NET_CompareAdr(slot.address, from))
            continue;
        // The added 1 keeps an instant reply from looking unanswered, since 0 means waiting: sent
        // at 5000 and answered at 5000 gives 1, at 5042 gives 43.
        slot.replyTime = cls.realtime - slot.startTime + 1;
        Com_DeveloperPrint("ping time %dms from %s\n", slot.replyTime, NET_AdrToText(from));
        Ys_strncpyz(slot.info, info, sizeof(slot.info));
        int nettype = SERVER_NETTYPE_OTHER;
        if (from.type == ADDR_IP || from.type == ADDR_BROADCAST)
            nettype = SERVER_NETTYPE_UDP;
        else if (from.type == ADDR_IPX || from.type == ADDR_BROADCAST_IPX)
            nettype = SERVER_NETTYPE_IPX;
        // Stored in the slot's info so that CL_FillServerEntry reads it like the other keys, also
        // when the slot is applied again later.
        Info_SetValueForKey(slot.info, "nettype", va("%d", nettype));
        CL_UpdateListsFromInfo(from, slot.info, slot.replyTime);
        return;
    }

    if (!CL_AnswersLocalScan(from)) {
        Com_DeveloperPrint("infoResponse from %s ignored\n", NET_AdrToText(from));
        return;
    }
    int i;
    // Entries fill from the front, so the first one with port 0 is the place for a new server. A
    // server already listed ends the search without being touched.
    for (i = 0; i < MAX_LOCAL_SERVERS; i++) {
        if (!cls.localServers[i].address.port)
            break;
        if (NET_CompareAdr(cls.localServers[i].address, from))
            return;
    }
    if (i == MAX_LOCAL_SERVERS) {
        Com_DeveloperPrint("MAX_OTHER_SERVERS hit, dropping infoResponse\n");
        return;
    }
    // Only the address and its type are taken from this reply. Name, map and player counts arrive
    // with the answer to a ping, which the -1 below asks for.
    serverListEntry_t *e = &cls.localServers[i];
    e->address = from;
    e->clients = e->maxClients = e->minPing = e->maxPing = 0;
    e->gametype = e->reserved = e->friendlyFire = e->maxLives = e->tourney = 0;
    e->hostname[0] = e->mapname[0] = e->game[0] = 0;
    e->ping = -1;
    e->nettype = from.type;
    cls.numLocalServers = i + 1;

    // A second string may follow the info string, so this read must come after the one at the top.
    char extra[MAX_INFO_STRING];
    Ys_strncpyz(extra, MSG_ReadString(msg), sizeof(extra));
    if (extra[0]) {
        size_t n = strlen(extra);
        Com_ConsolePrint("%s: %s%s", NET_AdrToText(from), extra, extra[n - 1] == '\n' ? "" : "\n");
    }
}

// ---------------------------------------------------------------- ping slots

static int CL_PingSlotAge(const pingSlot_t *slot)
{
    // An answered slot's age stays at its reply time: one answered after 60 ms remains 60 however
    // long it is kept, while a waiting slot grows older.
    return slot->replyTime ? slot->replyTime : cls.realtime - slot->startTime;
}

// Always finds a slot: the first that is free or old enough, otherwise the one started earliest,
// whose ping is then given up.
int CL_AllocPingSlot(void)
{
    int oldest = 0;
    for (int i = 0; i < CL_PING_SLOTS; i++) {
        pingSlot_t *slot = &cls.pingSlots[i];
        if (!slot->address.port || CL_PingSlotAge(slot) >= BROWSER_PING_REUSE_MSEC) {
            slot->address.port = 0;
            return i;
        }
        if (slot->startTime < cls.pingSlots[oldest].startTime)
            oldest = i;
    }
    return oldest;
}

static pingSlot_t *CL_UsedPingSlot(int slot)
{
    if (slot < 0 || slot >= CL_PING_SLOTS || !cls.pingSlots[slot].address.port)
        return nullptr;
    return &cls.pingSlots[slot];
}

// Clearing the reply time marks the slot as waiting, and clearing the info keeps the previous
// server's text from reaching the lists under the new address.
static void CL_StartPing(pingSlot_t *slot, netAddress_t to)
{
    slot->address = to;
    slot->startTime = cls.realtime;
    slot->replyTime = 0;
    slot->info[0] = 0;
}

int CL_ActivePingCount(void)
{
    int n = 0;
    for (const pingSlot_t &slot : cls.pingSlots)
        n += slot.address.port != 0;
    return n;
}

void CL_FreePingSlot(int slot)
{
    if (slot >= 0 && slot < CL_PING_SLOTS)
        cls.pingSlots[slot].address.port = 0;
}

// Besides reporting, this copies the slot's state to the lists. The reported ping is 0 while
// waiting, the reply time once answered, and the elapsed time after the wait is over: with a limit
// of 800, 300 ms gives 0 and 800 ms gives 800.
void CL_PingSlotInfo(int slot, char *address, int size, int *ping)
{
    pingSlot_t *s = CL_UsedPingSlot(slot);
    if (!s) {
        if (address && size > 0)
            address[0] = 0;
        if (ping)
            *ping = 0;
        return;
    }
    if (address && size > 0)
        Ys_strncpyz(address, NET_AdrToText(s->address), size);
    int time = s->replyTime;
    if (!time) {
        int elapsed = cls.realtime - s->startTime;
        time = elapsed < CL_PingLimit() ? 0 : elapsed;
    }
    if (ping)
        *ping = time;
    // Passes the reply time and not the reported time, so a server that never answered is listed
    // with ping 0. A waiting entry also leaves -1 this way and is not pinged again.
    CL_UpdateListsFromInfo(s->address, s->info, s->replyTime);
}

void CL_PingSlotInfoString(int slot, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    pingSlot_t *s = CL_UsedPingSlot(slot);
    Ys_strncpyz(buffer, s ? s->info : "", size);
}

void CL_ApplyPingSlot(int slot)
{
    pingSlot_t *s = CL_UsedPingSlot(slot);
    if (s)
        CL_UpdateListsFromInfo(s->address, s->info, s->replyTime);
}

void CL_PingServer_f(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("usage: ping [server]\n");
        return;
    }
    netAddress_t to;
    if (!NET_TextToAdr(Cmd_Arg(1), &to))
        return;
    CL_StartPing(&cls.pingSlots[CL_AllocPingSlot()], to);
    // With null info the lists keep what they know, while ping 0 stops CL_RefreshListPings from
    // starting a second ping.
    CL_UpdateListsFromInfo(to, nullptr, 0);
    CL_SendInfoRequest(to);
}

// Does one step of pinging a list and is meant to be called again while it answers 1. Each call
// starts pings in free slots, then collects the slots that were answered or ran out of time.
int CL_RefreshListPings(int list)
{
    int *count, capacity;
    serverListEntry_t *entries = CL_ServerList(list, &count, &capacity);
    if (!entries)
        return 0;
    cls.browserSource = list;

    int answer = 0;
    int active = CL_ActivePingCount();
    // Once every slot is busy the walk ends at the next entry to ping: the
    // unanswered entries before it still make room for overflow addresses.
    int walk = active < CL_PING_SLOTS;
    for (int i = 0; walk && i < *count; i++) {
        serverListEntry_t *e = &entries[i];
        if (!e->visible)
            continue;
        if (e->ping == -1) {
            if (active >= CL_PING_SLOTS)
                break;
            int busy = 0, free = -1;
            // One pass finds both the first free slot and whether this address is already being
            // pinged, as when it appears twice in the list.
            for (int j = 0; j < CL_PING_SLOTS; j++) {
                if (!cls.pingSlots[j].address.port) {
                    if (free < 0)
                        free = j;
                } else if (NET_CompareAdr(cls.pingSlots[j].address, e->address)) {
                    busy = 1;
                }
            }
            if (busy || free < 0)
                continue;
            answer = 1;
            CL_StartPing(&cls.pingSlots[free], e->address);
            CL_SendInfoRequest(e->address);
            active++;
        } else if (e->ping == 0 && list == SERVERLIST_MASTER0 && cls.numOverflowServers > 0) {
            // Takes the overflow address stored last. CL_InitServerEntry sets its ping to -1, so a
            // later call pings it.
            const overflowServer_t *o = &cls.overflowServers[--cls.numOverflowServers];
            unsigned char record[6];
            memcpy(record, o->ip, 4);
            memcpy(record + 4, &o->port, 2);
            CL_InitServerEntry(e, record);
        }
    }
    // Counted before the finished slots are freed, so the call that frees the last one still
    // answers 1.
    if (CL_ActivePingCount())
        answer = 1;
    for (int j = 0; j < CL_PING_SLOTS; j++) {
        if (!cls.pingSlots[j].address.port)
            continue;
        int ping;
        // A nonzero ping means answered or given up. The call has already passed the result to the
        // lists, so the slot can go.
        CL_PingSlotInfo(j, nullptr, 0, &ping);
        if (ping) {
            CL_FreePingSlot(j);
            answer = 1;
        }
    }
    return answer;
}

// ---------------------------------------------------------------- status queries

// A slot never used counts as done: it may be taken.
static int CL_StatusSlotDone(const serverStatusQuery_t *q)
{
    return q->done || !q->address.port;
}

// Prefers the slot that already holds this address, then one that is done, then the one with the
// earliest send time. It never returns null, but the slot may still be waiting for another server,
// so callers must check or accept that.
serverStatusQuery_t *CL_FindStatusSlot(netAddress_t address)
{
    for (serverStatusQuery_t &q : cls.statusQueries) {
        if (NET_CompareAdr(q.address, address))
            return &q;
    }
    for (serverStatusQuery_t &q : cls.statusQueries) {
        if (CL_StatusSlotDone(&q))
            return &q;
    }
    serverStatusQuery_t *oldest = &cls.statusQueries[0];
    for (serverStatusQuery_t &q : cls.statusQueries) {
        if (q.sentTime < oldest->sentTime)
            oldest = &q;
    }
    return oldest;
}

// Clears print, so a caller that wants the reply printed must set it after this call.
static void CL_SendStatusQuery(serverStatusQuery_t *q, netAddress_t to)
{
    q->address = to;
    q->print = 0;
    q->pending = 1;
    q->done = 0;
    q->answerTime = 0;
    q->sentTime = Sys_ElapsedMsec();
    NET_SendConnectionlessText(NETSRC_CLIENT, to, "getstatus");
}

// Called again until it returns 1 with the status text in buffer; 0 means no answer yet. A null
// address resets every slot, and a null buffer marks the found slot as done without reading it.
int CL_QueryServerStatus(const char *address, char *buffer, int size)
{
    if (!address) {
        for (serverStatusQuery_t &q : cls.statusQueries) {
            q.address.port = 0;
            q.done = 1;
        }
        return 0;
    }
    netAddress_t to;
    if (!NET_TextToAdr(address, &to))
        return 0;
    serverStatusQuery_t *q = CL_FindStatusSlot(to);
    if (!buffer) {
        q->done = 1;
        return 0;
    }
    if (NET_CompareAdr(q->address, to)) {
        // Not pending means the reply has arrived. The slot is marked done and its send time
        // cleared, so it may be taken for another server.
        if (!q->pending) {
            if (size > 0)
                Ys_strncpyz(buffer, q->status, size);
            q->done = 1;
            q->sentTime = 0;
            return 1;
        }
        // Keeps frequent calls from flooding the server: with a resend time of 750, a call 500 ms
        // after sending does nothing and one at 750 ms asks again.
        if (Sys_ElapsedMsec() - q->sentTime < Cvar_IntValue("cl_serverStatusResendTime"))
            return 0;
    } else if (!CL_StatusSlotDone(q)) {
        return 0;
    }
    CL_SendStatusQuery(q, to);
    return 0;
}

void CL_PrintServerStatus_f(void)
{
    netAddress_t to;
    if (Cmd_ArgCount() >= 2) {
        if (!NET_TextToAdr(Cmd_Arg(1), &to))
            return;
    } else if (cls.state == CONN_ACTIVE && !conn.demoPlaying) {
        to = conn.serverAddress;
    } else {
        Com_ConsolePrint("Not connected to a server.\n");
        Com_ConsolePrint("Usage: serverstatus [server]\n");
        return;
    }
    serverStatusQuery_t *q = CL_FindStatusSlot(to);
    CL_SendStatusQuery(q, to);
    q->print = 1;
}

// Stores the reply as the settings line, a backslash, each player line led by a backslash, and a
// closing backslash. Settings "\a\b" and one player "5 40 Bob" give "\a\b\\5 40 Bob\", where the
// doubled backslash separates settings from players.
void CL_HandleStatusResponse(netAddress_t from, msg_t *msg)
{
    serverStatusQuery_t *q = nullptr;
    for (serverStatusQuery_t &s : cls.statusQueries) {
        if (s.pending && NET_CompareAdr(s.address, from))
            q = &s;
    }
    if (!q) {
        Com_DeveloperPrint("statusResponse from %s ignored\n", NET_AdrToText(from));
        return;
    }

    const char *line = MSG_ReadTextLine(msg);
    Ys_strncpyz(q->status, line, sizeof(q->status));
    if (q->print) {
        Com_ConsolePrint("Server settings:\n");
        static char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
        const char *s = q->status;
        while (*s) {
            Info_ReadNextPair(&s, key, value);
            Com_ConsolePrint("%-24s", key);
            Com_ConsolePrint("%s\n", value);
        }
    }
    Ys_strcat(q->status, sizeof(q->status), "\\");
    if (q->print) {
        Com_ConsolePrint("\nPlayers:\n");
        Com_ConsolePrint("num: score: ping: name:\n");
    }
    for (int i = 0;; i++) {
        line = MSG_ReadTextLine(msg);
        // An empty line ends the player list.
        if (!line[0])
            break;
        Ys_strcat(q->status, sizeof(q->status), va("\\%s", line));
        if (q->print) {
            int score = 0, ping = 0;
            sscanf(line, "%d %d", &score, &ping);
            // The name starts after the second space, so one that contains spaces stays whole: "5
            // 40 Bob Smith" prints "Bob Smith". With fewer than two spaces it prints "unknown".
            const char *name = strchr(line, ' ');
            name = name ? strchr(name + 1, ' ') : nullptr;
            Com_ConsolePrint("%-2d   %-3d    %-3d   %s\n", i, score, ping, name ? name + 1 : "unknown");
        }
    }
    Ys_strcat(q->status, sizeof(q->status), "\\");
    q->answerTime = Sys_ElapsedMsec();
    // From here CL_QueryServerStatus may hand out the text, and another reply from this server no
    // longer matches the slot.
    q->pending = 0;
    // Nobody collects a printed status later, so its slot is released at once.
    if (q->print)
        q->done = 1;
}

// ---------------------------------------------------------------- addresses

void CL_PrintLocalAddresses_f(void)
{
    Sys_PrintLocalAddresses();
}
