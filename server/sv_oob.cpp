// Connectionless requests: status, info, challenges, connects and the
// remote console.
//
// The remote console travels in the clear and its sender is not verified
// beyond the password: that is the protocol peers speak. The password is
// compared in constant time and never printed.
#include "server/server.h"

#include <setjmp.h>
#include <stdlib.h>
#include <sys/random.h>

// Longest text a connectionless packet carries behind its four 0xFF bytes.
#define MAX_CONNECTIONLESS_TEXT (MAX_MSGLEN - 5)
#define RCON_BUFFER_SIZE        32752
#define RCON_THROTTLE_MSEC      500

// Leaky buckets: a burst of REPLY_BURST replies, then one a period, so a
// flood draws a bounded number of replies while a browser that asks now
// and then is always answered. One host drains far slower than the whole.
#define REPLY_BURST         10
#define ADDRESS_PERIOD_MSEC 1000
#define OVERALL_PERIOD_MSEC 100
#define ADDRESS_BUCKETS     1024

typedef struct {
    unsigned char ip[4];
    int used;
    int level;
    int lastTime;
    int lastRconTime;
} replyBucket_t;

static replyBucket_t sv_addressBuckets[ADDRESS_BUCKETS];
static replyBucket_t sv_overallBucket;
// Event-clock time of the last reply to a wrong remote-console password.
static int sv_lastBadRconTime;
static int sv_badRconAnswered;

// ---------------------------------------------------------------- helpers

int SV_ClampedPrivateClients(void)
{
    int n = sv_privateClients ? sv_privateClients->intValue : 0;
    int max = sv_maxclients ? sv_maxclients->intValue : 0;
    if (n < 0)
        n = 0;
    if (n > max)
        n = max;
    return n;
}

// The challenge is the only proof that a connecting peer receives packets
// at its address, so it must not be guessable.
static int SV_RandomChallenge(void)
{
    unsigned int value = 0;
    unsigned char *p = (unsigned char *)&value;
    size_t got = 0;
    for (int tries = 0; got < sizeof(value) && tries < 8; tries++) {
        ssize_t n = getrandom(p + got, sizeof(value) - got, 0);
        if (n > 0)
            got += (size_t)n;
    }
    if (got < sizeof(value))
        Com_RaiseError(ERRLEVEL_FATAL, "SV_RandomChallenge: no random source");
    return (int)value;
}

// Equal texts give 1; the time taken does not depend on where they differ.
static int SV_SecretsEqual(const char *a, const char *b)
{
    size_t la = strlen(a), lb = strlen(b);
    size_t n = la > lb ? la : lb;
    unsigned int diff = (unsigned int)(la ^ lb);
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = i < la ? (unsigned char)a[i] : 0;
        unsigned char cb = i < lb ? (unsigned char)b[i] : 0;
        diff |= (unsigned int)(ca ^ cb);
    }
    return diff == 0;
}

static int SV_GametypeRefusesQueries(void)
{
    return Cvar_IntValue("g_gametype") == 2;
}

// ---------------------------------------------------------------- flood limits

// The bucket of the sender's host (the port is the sender's to choose).
static replyBucket_t *SV_AddressBucket(netAddress_t from)
{
    unsigned int h = 5381;
    for (int i = 0; i < 4; i++)
        h = h * 33 + from.ip[i];
    h ^= (unsigned int)from.type * 2654435761u;
    replyBucket_t *b = &sv_addressBuckets[h % ADDRESS_BUCKETS];
    if (!b->used || memcmp(b->ip, from.ip, 4)) {
        memset(b, 0, sizeof(*b));
        memcpy(b->ip, from.ip, 4);
        b->used = 1;
        b->lastTime = sv_eventClock();
        b->lastRconTime = b->lastTime - RCON_THROTTLE_MSEC;
    }
    return b;
}

// True when the bucket has room for one more reply now; takes it.
static int SV_BucketTake(replyBucket_t *b, int period)
{
    int now = sv_eventClock();
    int elapsed = now - b->lastTime;
    if (elapsed < 0 || elapsed / period >= b->level) {
        b->level = 0;
        b->lastTime = now;
    } else {
        int drained = elapsed / period;
        b->level -= drained;
        b->lastTime += drained * period;
    }
    if (b->level >= REPLY_BURST)
        return 0;
    b->level++;
    return 1;
}

// Per sender first, so one flooding host does not spend the overall room.
// The loopback is this process's own client, never a flood.
static int SV_ReplyAllowed(netAddress_t from)
{
    if (from.type == ADDR_LOOPBACK)
        return 1;
    if (!SV_BucketTake(SV_AddressBucket(from), ADDRESS_PERIOD_MSEC))
        return 0;
    return SV_BucketTake(&sv_overallBucket, OVERALL_PERIOD_MSEC);
}

void SV_ResetFloodLimits(void)
{
    memset(sv_addressBuckets, 0, sizeof(sv_addressBuckets));
    memset(&sv_overallBucket, 0, sizeof(sv_overallBucket));
    sv_overallBucket.lastTime = sv_eventClock();
    sv_lastBadRconTime = 0;
    sv_badRconAnswered = 0;
}

// ---------------------------------------------------------------- challenges

static void SVC_ChallengeRequest(netAddress_t from)
{
    if (SV_GametypeRefusesQueries())
        return;

    challengeEntry_t *oldest = NULL;
    challengeEntry_t *found = NULL;
    for (int i = 0; i < MAX_CHALLENGES; i++) {
        challengeEntry_t *entry = &svs.challengeTable[i];
        if (!entry->connected && NET_CompareAdr(from, entry->address)) {
            found = entry;
            break;
        }
        if (!oldest || entry->createdTime < oldest->createdTime)
            oldest = entry;
    }
    if (!found) {
        found = oldest;
        found->challenge = SV_RandomChallenge() ^ svs.time;
        found->address = from;
        found->createdTime = svs.time;
        found->firstPing = 0;
        found->connected = 0;
    }
    found->pingTime = svs.time;

    int visible = Cvar_IntValue("sv_onlyVisibleClients");
    if (visible)
        NET_SendConnectionlessText(NETSRC_SERVER, from, "challengeResponse %i %i", found->challenge, visible);
    else
        NET_SendConnectionlessText(NETSRC_SERVER, from, "challengeResponse %i", found->challenge);
}

// ---------------------------------------------------------------- status and info

// "<head>\n<serverinfo>\n<player lines>" with the player lines cut at a
// line end so that the whole reply fits one connectionless packet.
static void SV_SendStatusReply(netAddress_t to, const char *head)
{
    char info[MAX_INFO_STRING];
    Ys_strncpyz(info, Cvar_BuildInfo(CVF_SERVERINFO), sizeof(info));
    Info_SetValueForKey(info, "challenge", Cmd_Arg(1));

    static char players[MAX_MSGLEN];
    int room = MAX_CONNECTIONLESS_TEXT - (int)strlen(head) - 1 - (int)strlen(info) - 1;
    if (room > (int)sizeof(players) - 1)
        room = (int)sizeof(players) - 1;
    int length = 0;
    players[0] = 0;
    for (int i = 0; svs.clients && i < sv_maxclients->intValue; i++) {
        serverClient_t *cl = &svs.clients[i];
        if (cl->state < CS_CONNECTED)
            continue;
        int score = 0;
        if (sv.gamePlayerStates && i < MAX_CLIENTS)
            score = SV_GameClientByNum(i)->persistant[0];
        char line[MAX_STRING_CHARS];
        int n = Com_sprintf(line, sizeof(line), "%i %i \"%s\"\n", score, cl->ping, cl->name);
        if (length + n > room)
            break;
        memcpy(players + length, line, n + 1);
        length += n;
    }
    NET_SendConnectionlessText(NETSRC_SERVER, to, "%s\n%s\n%s", head, info, players);
}

static void SVC_StatusRequest(netAddress_t from)
{
    if (SV_GametypeRefusesQueries() || !SV_ReplyAllowed(from))
        return;
    SV_SendStatusReply(from, "statusResponse");
}

void SVC_GameCompleteReport(netAddress_t to)
{
    SV_SendStatusReply(to, "gameCompleteStatus");
}

static void SVC_InfoRequest(netAddress_t from)
{
    if (SV_GametypeRefusesQueries() || !SV_ReplyAllowed(from))
        return;

    int privateSlots = SV_ClampedPrivateClients();
    int count = 0;
    for (int i = privateSlots; svs.clients && i < sv_maxclients->intValue; i++) {
        if (svs.clients[i].state >= CS_CONNECTED)
            count++;
    }

    char info[MAX_INFO_STRING];
    info[0] = 0;
    Info_SetValueForKey(info, "challenge", Cmd_Arg(1));
    Info_SetValueForKey(info, "protocol", va("%i", PROTOCOL_VERSION));
    Info_SetValueForKey(info, "hostname", sv_hostname->text);
    Info_SetValueForKey(info, "mapname", Cvar_StringValue("mapname"));
    Info_SetValueForKey(info, "clients", va("%i", count));
    Info_SetValueForKey(info, "sv_maxclients", va("%i", sv_maxclients->intValue - privateSlots));
    Info_SetValueForKey(info, "gametype", va("%i", Cvar_IntValue("g_gametype")));
    Info_SetValueForKey(info, "pure", va("%i", sv_pure->intValue));
    if (sv_minPing->intValue)
        Info_SetValueForKey(info, "minPing", va("%i", sv_minPing->intValue));
    if (sv_maxPing->intValue)
        Info_SetValueForKey(info, "maxPing", va("%i", sv_maxPing->intValue));
    const char *game = Cvar_StringValue("fs_game");
    if (game[0])
        Info_SetValueForKey(info, "game", game);
    Info_SetValueForKey(info, "gameskill", va("%i", Cvar_IntValue("g_gameskill")));
    Info_SetValueForKey(info, "friendlyFire", va("%i", Cvar_IntValue("g_friendlyFire")));
    Info_SetValueForKey(info, "maxlives", Cvar_IntValue("g_maxlives") ? "1" : "0");
    Info_SetValueForKey(info, "tourney", va("%i", Cvar_IntValue("g_noTeamSwitching")));

    NET_SendConnectionlessText(NETSRC_SERVER, from, "infoResponse\n%s", info);
}

// ---------------------------------------------------------------- remote console

void SV_RconOutputFlush(char *text)
{
    NET_SendConnectionlessText(NETSRC_SERVER, svs.rconReplyAddress, "print\n%s", text);
}

// Runs the command with the capture on. An error inside it unwinds past
// the caller: end the capture first (sending what it holds), or every
// later print would go on into the remote-console buffer.
static void SV_RconExecute(const char *command, netAddress_t from)
{
    jmp_buf saved;
    memcpy(saved, com_abortPoint, sizeof(jmp_buf));
    if (setjmp(com_abortPoint)) {
        memcpy(com_abortPoint, saved, sizeof(jmp_buf));
        svs.rconReplyAddress = from; // a shutdown may have cleared it
        Com_StopRedirect();
        longjmp(com_abortPoint, -1);
    }
    Cmd_ExecuteLine(command);
    memcpy(com_abortPoint, saved, sizeof(jmp_buf));
}

static void SVC_RconRequest(netAddress_t from)
{
    // Each sender is throttled on its own; the overall limit applies only
    // to wrong passwords, so guessing stays slow while a flood from
    // elsewhere never silences the right password.
    int now = sv_eventClock();
    replyBucket_t *bucket = SV_AddressBucket(from);
    if (now - bucket->lastRconTime < RCON_THROTTLE_MSEC)
        return;
    bucket->lastRconTime = now;

    const char *password = rconPassword ? rconPassword->text : "";
    int valid = password[0] && SV_SecretsEqual(Cmd_Arg(1), password);
    if (!valid) {
        if (sv_badRconAnswered && now - sv_lastBadRconTime < RCON_THROTTLE_MSEC)
            return;
        sv_badRconAnswered = 1;
        sv_lastBadRconTime = now;
    }
    if (valid)
        Com_ConsolePrint("Rcon from %s:\n%s\n", NET_AdrToText(from), Cmd_Arg(2));
    else
        Com_ConsolePrint("Bad rcon from %s:\n%s\n", NET_AdrToText(from), Cmd_Arg(2));

    // Join the command before the capture starts: the tokens stay ours.
    char command[MAX_STRING_CHARS];
    command[0] = 0;
    if (valid) {
        for (int i = 2; i < Cmd_ArgCount(); i++) {
            Ys_strcat(command, sizeof(command), Cmd_Arg(i));
            Ys_strcat(command, sizeof(command), " ");
        }
    }

    static char output[RCON_BUFFER_SIZE];
    svs.rconReplyAddress = from;
    Com_StartRedirect(output, sizeof(output), SV_RconOutputFlush);
    if (!password[0])
        Com_ConsolePrint("No rconpassword set on the server.\n");
    else if (!valid)
        Com_ConsolePrint("Bad rconpassword.\n");
    else
        SV_RconExecute(command, from);
    Com_StopRedirect();
}

// ---------------------------------------------------------------- dispatch

void SV_OutOfBandPacket(netAddress_t from, msg_t *msg)
{
    MSG_StartReadingRaw(msg);
    MSG_ReadLong(msg);

    // The client's connect request is adaptively coded from byte 12 on.
    if (msg->cursize >= 11 && !strncmp("connect", (const char *)msg->data + 4, 7))
        Huff_DecompressBlock(msg, 12);

    const char *line = MSG_ReadTextLine(msg);
    Cmd_Tokenize(line);
    const char *word = Cmd_Arg(0);
    Com_DeveloperPrint("SV packet %s : %s\n", NET_AdrToText(from), word);

    if (!Ys_stricmp(word, "getstatus"))
        SVC_StatusRequest(from);
    else if (!Ys_stricmp(word, "getinfo"))
        SVC_InfoRequest(from);
    else if (!Ys_stricmp(word, "getchallenge"))
        SVC_ChallengeRequest(from);
    else if (!Ys_stricmp(word, "connect"))
        SVC_DirectConnect(from);
    else if (!Ys_stricmp(word, "rcon"))
        SVC_RconRequest(from);
    else if (!Ys_stricmp(word, "disconnect"))
        ;
    else
        Com_DeveloperPrint("bad connectionless packet from %s:\n%s\n", NET_AdrToText(from), line);
}
