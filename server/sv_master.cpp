// Heartbeats to the master servers, and the game-complete report to them.
#include "server/server.h"

#define HEARTBEAT_PERIOD_MSEC 300000

// One master per "sv_master%i" setting, resolved again only after the
// setting changed. The heartbeat and the game-complete report share the
// resolved addresses, so a change is resolved (and told) once, by
// whichever sends first.
typedef struct {
    netAddress_t address[MAX_MASTER_SERVERS];
    int resolvedChange[MAX_MASTER_SERVERS]; // changeCount of the setting when resolved; 0 never
} masterList_t;

static masterList_t sv_masters;

// The settings were registered anew (a fresh variable table counts its
// changes from the start again): nothing resolved before is theirs.
void SV_ForgetMasterAddresses(void)
{
    memset(&sv_masters, 0, sizeof(sv_masters));
}

static int SV_InternetServer(void)
{
    consoleVar_t *dedicated = Cvar_Find("dedicated");
    return dedicated && dedicated->intValue == 2;
}

// The address of master i, resolving it first when its setting changed;
// null when the setting is empty or does not resolve (it is then cleared).
static const netAddress_t *SV_MasterAddress(int i)
{
    consoleVar_t *var = sv_master[i];
    if (!var || !var->text[0])
        return NULL;
    if (sv_masters.resolvedChange[i] != var->changeCount) {
        var->changed = 0;
        netAddress_t *adr = &sv_masters.address[i];
        Com_ConsolePrint("Resolving %s\n", var->text);
        if (!NET_TextToAdr(var->text, adr)) {
            Com_ConsolePrint("Couldn't resolve address: %s\n", var->text);
            Cvar_Assign(var->name, "");
            sv_masters.resolvedChange[i] = var->changeCount;
            return NULL;
        }
        sv_masters.resolvedChange[i] = var->changeCount;
        if (!strchr(var->text, ':'))
            adr->port = BigShort(MASTER_PORT);
        Com_ConsolePrint("%s resolved to %i.%i.%i.%i:%i\n", var->text, adr->ip[0], adr->ip[1], adr->ip[2],
                         adr->ip[3], (unsigned short)BigShort(adr->port));
    }
    return &sv_masters.address[i];
}

void SV_SendHeartbeats(const char *tag)
{
    if (!SV_InternetServer() || svs.time < svs.heartbeatDueTime)
        return;
    svs.heartbeatDueTime = svs.time + HEARTBEAT_PERIOD_MSEC;
    for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
        const netAddress_t *adr = SV_MasterAddress(i);
        if (!adr)
            continue;
        Com_ConsolePrint("Sending heartbeat to %s\n", sv_master[i]->text);
        NET_SendConnectionlessText(NETSRC_SERVER, *adr, "heartbeat %s\n", tag);
    }
}

void SV_SendFinalHeartbeat(void)
{
    svs.heartbeatDueTime = -9999;
    SV_SendHeartbeats(FINAL_HEARTBEAT_TAG);
}

void SV_SendGameCompleteStatus(void)
{
    if (!SV_InternetServer())
        return;
    for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
        const netAddress_t *adr = SV_MasterAddress(i);
        if (!adr)
            continue;
        Com_ConsolePrint("Sending gameCompleteStatus to %s\n", sv_master[i]->text);
        SVC_GameCompleteReport(*adr);
    }
}
