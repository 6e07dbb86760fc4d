// Connectionless requests: status, info, challenges, connects and the
// remote console.
//
// The remote console travels in the clear and its sender is not verified
// beyond the password: that is the protocol peers speak. The password is
// compared in constant time and never printed.
#include "server/server.h"

#include <setjmp.h>
#include <stdlib.h>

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

// Password checks of all senders together: a burst, then one a period. A
// guesser needs no reply and may send from any number of addresses, so
// only a bound on the checks themselves keeps guessing slow. Senders that
// gave the right password lately are exempt and keep working through a
// flood; a sender new to the server waits for room while the flood lasts.
#define RCON_CHECK_BURST       4
#define RCON_CHECK_PERIOD_MSEC 500
#define RCON_KNOWN_SENDERS     4

// Challenge replies are bounded per host only, so that a host whose
// address strangers forge draws little, while no flood from elsewhere can
// spend the room of an honest player's host. Generous enough for a house
// of players behind one address joining at once.
#define CHALLENGE_BURST       32
#define CHALLENGE_PERIOD_MSEC 50

typedef struct {
    int level;
    int lastTime;
} leakyBucket_t;

typedef struct {
    unsigned char ip[4];
    int used;
    leakyBucket_t replies;
    leakyBucket_t challenges;
    int lastRconTime;
} replyBucket_t;

static replyBucket_t sv_addressBuckets[ADDRESS_BUCKETS];
static leakyBucket_t sv_overallBucket;
static leakyBucket_t sv_rconCheckBucket;

typedef struct {
    netAddress_t address;
    int used;
    int lastTime; // event clock of its last right password
} rconSender_t;

static rconSender_t sv_rconSenders[RCON_KNOWN_SENDERS];
// Event-clock time of the last reply to a wrong remote-console password.
static int sv_lastBadRconTime;
static int sv_badRconAnswered;

// ---------------------------------------------------------------- helpers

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
        b->replies.lastTime = sv_eventClock();
        b->challenges.lastTime = b->replies.lastTime;
        b->lastRconTime = b->replies.lastTime - RCON_THROTTLE_MSEC;
    }
    return b;
}

// True when the bucket has room for one more now; takes it.
static int SV_BucketTake(leakyBucket_t *b, int period, int burst)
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
    if (b->level >= burst)
        return 0;
    b->level++;
    return 1;
}

// Per sender first, so one flooding host does not spend the overall room.
// The loopback is this process's own client, never a flood.
int SV_ReplyAllowed(netAddress_t from)
{
    if (from.type == ADDR_LOOPBACK)
        return 1;
    if (!SV_BucketTake(&SV_AddressBucket(from)->replies, ADDRESS_PERIOD_MSEC, REPLY_BURST))
        return 0;
    return SV_BucketTake(&sv_overallBucket, OVERALL_PERIOD_MSEC, REPLY_BURST);
}

void SV_ResetFloodLimits(void)
{
    memset(sv_addressBuckets, 0, sizeof(sv_addressBuckets));
    memset(&sv_overallBucket, 0, sizeof(sv_overallBucket));
    sv_overallBucket.lastTime = sv_eventClock();
    memset(&sv_rconCheckBucket, 0, sizeof(sv_rconCheckBucket));
    sv_rconCheckBucket.lastTime = sv_overallBucket.lastTime;
    memset(sv_rconSenders, 0, sizeof(sv_rconSenders));
    sv_lastBadRconTime = 0;
    sv_badRconAnswered = 0;
}

// Only the right password enters a sender here, so a flood cannot push the
// administrator out; the least recently seen one makes room.
static rconSender_t *SV_KnownRconSender(netAddress_t from)
{
    for (int i = 0; i < RCON_KNOWN_SENDERS; i++) {
        if (sv_rconSenders[i].used && NET_CompareAdr(sv_rconSenders[i].address, from))
            return &sv_rconSenders[i];
    }
    return NULL;
}

static void SV_RememberRconSender(netAddress_t from)
{
    rconSender_t *sender = SV_KnownRconSender(from);
    if (!sender) {
        for (int i = 0; i < RCON_KNOWN_SENDERS; i++) {
            rconSender_t *s = &sv_rconSenders[i];
            if (!s->used) {
                sender = s;
                break;
            }
            if (!sender || s->lastTime - sender->lastTime < 0)
                sender = s;
        }
        sender->address = from;
        sender->used = 1;
    }
    sender->lastTime = sv_eventClock();
}

// The loopback is this process's own client, never a flood.
static int SV_RconCheckAllowed(netAddress_t from)
{
    if (from.type == ADDR_LOOPBACK || SV_KnownRconSender(from))
        return 1;
    return SV_BucketTake(&sv_rconCheckBucket, RCON_CHECK_PERIOD_MSEC, RCON_CHECK_BURST);
}

// ---------------------------------------------------------------- challenges

static void SVC_ChallengeRequest(netAddress_t from)
{
    if (SV_GametypeRefusesQueries())
        return;
    if (from.type != ADDR_LOOPBACK &&
        !SV_BucketTake(&SV_AddressBucket(from)->challenges, CHALLENGE_PERIOD_MSEC, CHALLENGE_BURST))
        return;

    int challenge = SV_ChallengeFor(from, SV_ChallengeEpoch());
    SV_NoteChallengeSent(from, challenge);

    int visible = Cvar_IntValue("sv_onlyVisibleClients");
    if (visible)
        NET_SendConnectionlessText(NETSRC_SERVER, from, "challengeResponse %i %i", challenge, visible);
    else
        NET_SendConnectionlessText(NETSRC_SERVER, from, "challengeResponse %i", challenge);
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
    // Each sender is throttled on its own, then the checks of all senders
    // together are bounded, and the replies to wrong passwords are limited
    // overall: guessing stays slow from any number of addresses, while a
    // sender known by its right password is never silenced by a flood.
    int now = sv_eventClock();
    replyBucket_t *bucket = SV_AddressBucket(from);
    if (now - bucket->lastRconTime < RCON_THROTTLE_MSEC)
        return;
    bucket->lastRconTime = now;
    if (!SV_RconCheckAllowed(from))
        return;

    const char *password = rconPassword ? rconPassword->text : "";
    int valid = password[0] && SV_SecretsEqual(Cmd_Arg(1), password);
    if (valid)
        SV_RememberRconSender(from);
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
