// Challenges: the number a connecting peer must send back to show that it
// receives packets at its address. It is computed, not kept, so no flood
// of requests can push an honest player's challenge out; the table keeps
// only when each went out, for the connect's ping.
#include "server/server.h"

#include <stdint.h>
#include <string.h>
#include <sys/random.h>

// A challenge is derived from the key, the requester's host address and
// the server-time epoch it went out in, so a connect is checked
// without any record of it. It is good in its epoch and the ones after up
// to CHALLENGE_EPOCHS in all: between 56 and 64 seconds.
#define CHALLENGE_EPOCH_MSEC 8000
#define CHALLENGE_EPOCHS     8

// The challenge is the only proof that a connecting peer receives packets
// at its address, so its key must not be guessable.
static void SV_DrawChallengeKey(void)
{
    size_t got = 0;
    for (int tries = 0; got < sizeof(svs.challengeKey) && tries < 8; tries++) {
        ssize_t n = getrandom(svs.challengeKey + got, sizeof(svs.challengeKey) - got, 0);
        if (n > 0)
            got += (size_t)n;
    }
    if (got < sizeof(svs.challengeKey))
        Com_RaiseError(ERRLEVEL_FATAL, "SV_DrawChallengeKey: no random source");
    svs.challengeKeyDrawn = 1;
}

static inline uint64_t SV_Rotate(uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

static inline void SV_SipRound(uint64_t v[4])
{
    v[0] += v[1];
    v[1] = SV_Rotate(v[1], 13) ^ v[0];
    v[0] = SV_Rotate(v[0], 32);
    v[2] += v[3];
    v[3] = SV_Rotate(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = SV_Rotate(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = SV_Rotate(v[1], 17) ^ v[2];
    v[2] = SV_Rotate(v[2], 32);
}

// SipHash-2-4 of the bytes under the 16-byte key: a keyed function whose
// output tells nothing of the key, so answered challenges do not help to
// forge the next.
static uint64_t SV_KeyedHash(const unsigned char key[16], const unsigned char *data, int length)
{
    uint64_t k0 = 0, k1 = 0;
    for (int i = 7; i >= 0; i--) {
        k0 = (k0 << 8) | key[i];
        k1 = (k1 << 8) | key[8 + i];
    }
    uint64_t v[4] = { k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                      k1 ^ 0x7465646279746573ull };
    int whole = length & ~7;
    for (int at = 0; at < whole; at += 8) {
        uint64_t m = 0;
        for (int i = 7; i >= 0; i--)
            m = (m << 8) | data[at + i];
        v[3] ^= m;
        SV_SipRound(v);
        SV_SipRound(v);
        v[0] ^= m;
    }
    uint64_t last = (uint64_t)(length & 0xff) << 56;
    for (int i = length - 1; i >= whole; i--)
        last |= (uint64_t)data[i] << (8 * (i - whole));
    v[3] ^= last;
    SV_SipRound(v);
    SV_SipRound(v);
    v[0] ^= last;
    v[2] ^= 0xff;
    for (int i = 0; i < 4; i++)
        SV_SipRound(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// The challenge of a host in an epoch. The port is not in it: it is the
// sender's to choose and proves nothing, and a server's packets would
// otherwise depend on which ports its clients happened to get.
int SV_ChallengeFor(netAddress_t from, unsigned int epoch)
{
    if (!svs.challengeKeyDrawn)
        SV_DrawChallengeKey();
    unsigned char data[19];
    data[0] = (unsigned char)from.type;
    memcpy(data + 1, from.ip, 4);
    memcpy(data + 5, from.ipx, 10);
    for (int i = 0; i < 4; i++)
        data[15 + i] = (unsigned char)(epoch >> (8 * i));
    return (int)(uint32_t)SV_KeyedHash(svs.challengeKey, data, (int)sizeof(data));
}

unsigned int SV_ChallengeEpoch(void)
{
    return (unsigned int)svs.time / CHALLENGE_EPOCH_MSEC;
}

int SV_ChallengeValid(netAddress_t from, int challenge)
{
    unsigned int now = SV_ChallengeEpoch();
    for (unsigned int age = 0; age < CHALLENGE_EPOCHS && age <= now; age++) {
        if (SV_ChallengeFor(from, now - age) == challenge)
            return 1;
    }
    return 0;
}

// The requester's own record first, else one of its host's with that
// challenge: a connect from another port is timed all the same.
challengeEntry_t *SV_ChallengeRecord(netAddress_t from, int challenge)
{
    challengeEntry_t *ofHost = NULL;
    for (int i = 0; i < MAX_CHALLENGES; i++) {
        challengeEntry_t *entry = &svs.challengeTable[i];
        if (entry->challenge != challenge || !NET_CompareBaseAdr(from, entry->address))
            continue;
        if (NET_CompareAdr(from, entry->address))
            return entry;
        if (!ofHost)
            ofHost = entry;
    }
    return ofHost;
}

void SV_NoteChallengeSent(netAddress_t from, int challenge)
{
    challengeEntry_t *oldest = NULL;
    challengeEntry_t *found = NULL;
    for (int i = 0; i < MAX_CHALLENGES; i++) {
        challengeEntry_t *entry = &svs.challengeTable[i];
        if (NET_CompareAdr(from, entry->address)) {
            found = entry;
            break;
        }
        if (!oldest || entry->createdTime < oldest->createdTime)
            oldest = entry;
    }
    if (found && found->challenge == challenge) {
        found->pingTime = svs.time;
        return;
    }
    if (!found)
        found = oldest;
    found->address = from;
    found->challenge = challenge;
    found->createdTime = svs.time;
    found->pingTime = svs.time;
    found->firstPing = 0;
}
