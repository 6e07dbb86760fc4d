// Throughput of the message coders: the static Huffman code, the adaptive
// block coder, and a snapshot-sized delta message (many entities and a
// player state) encoded and decoded.
#include <benchmark/benchmark.h>
#include "core/common.h"
#include <random>
#include <vector>

namespace {

// Bytes shaped like message traffic: mostly small values.
std::vector<unsigned char> MessageLikeBytes(int n)
{
    // The fixed seed makes each call with the same n return the same bytes, so runs code identical
    // input.
    std::mt19937 rng(1);
    std::vector<unsigned char> b(n);
    for (int i = 0; i < n; i++) {
        unsigned r = rng() % 100;
        // Of the 100 values of r, 40 give a zero, 30 a value from 0 to 15 and 30 any byte: r = 39
        // gives 0, r = 69 a small value, r = 70 a full-range one.
        b[i] = r < 40 ? 0 : r < 70 ? (unsigned char)(rng() % 16) : (unsigned char)rng();
    }
    return b;
}

void BM_StaticHuffmanEncode(benchmark::State &state)
{
    std::vector<unsigned char> input = MessageLikeBytes(16000);
    static unsigned char storage[MAX_MSGLEN];
    for (auto _ : state) {
        msg_t msg;
        // Starting the message afresh in each pass keeps it from growing across iterations in the
        // shared storage.
        MSG_Init(&msg, storage, sizeof(storage));
        for (unsigned char c : input)
            MSG_WriteByte(&msg, c);
        benchmark::DoNotOptimize(msg.cursize);
    }
    // The rate counts input bytes, not the coded size, so it stays comparable if the code's output
    // length changes.
    state.SetBytesProcessed(state.iterations() * (int64_t)input.size());
}
BENCHMARK(BM_StaticHuffmanEncode);

void BM_StaticHuffmanDecode(benchmark::State &state)
{
    std::vector<unsigned char> input = MessageLikeBytes(16000);
    static unsigned char storage[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, storage, sizeof(storage));
    for (unsigned char c : input)
        MSG_WriteByte(&msg, c);
    for (auto _ : state) {
        // The message is encoded once, untimed; each pass goes back to its start and decodes the
        // same bytes.
        MSG_StartReading(&msg);
        int sum = 0;
        for (size_t i = 0; i < input.size(); i++)
            sum += MSG_ReadByte(&msg);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)input.size());
}
BENCHMARK(BM_StaticHuffmanDecode);

void BM_BlockCompressExpand(benchmark::State &state)
{
    std::vector<unsigned char> input = MessageLikeBytes(1000);
    static unsigned char storage[MAX_MSGLEN];
    for (auto _ : state) {
        // Both coders work in place on the message, so each pass restores the plain input first;
        // this copy is timed too.
        memcpy(storage, input.data(), input.size());
        msg_t msg;
        MSG_InitRaw(&msg, storage, sizeof(storage));
        // The bytes came by memcpy rather than through the write calls, so the length is set by
        // hand.
        msg.cursize = (int)input.size();
        Huff_CompressBlock(&msg, 12);
        Huff_DecompressBlock(&msg, 12);
        benchmark::DoNotOptimize(msg.cursize);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)input.size());
}
BENCHMARK(BM_BlockCompressExpand);

// A snapshot's worth of records: 256 moving entities against their
// previous states, and one player state.
struct Snapshot {
    entityState_t from[256], to[256];
    playerState_t psFrom, psTo;
    Snapshot()
    {
        std::mt19937 rng(2);
        // This clears the whole object, so its members must remain plain data.
        memset(this, 0, sizeof(*this));
        for (int i = 0; i < 256; i++) {
            entityState_t &e = from[i];
            // Numbers run from 0 to 765 in steps of 3 and must never equal ENTITYNUM_NONE, which
            // ends the list.
            e.number = i * 3;
            e.eType = rng() % 8;
            e.pos.trType = 2;
            for (int k = 0; k < 3; k++) {
                e.pos.trBase[k] = (float)(rng() % 4000);
                e.origin[k] = e.pos.trBase[k];
                e.angles[k] = (float)(rng() % 360) + 0.5f;
            }
            e.modelindex = rng() % 200;
            // Copied once the base fields are set, so that only the fields changed below differ.
            to[i] = e;
            // The old time is 0 and the new one at least 1000, so every pair differs; the decoder
            // relies on all 256 records being present.
            to[i].pos.trTime = 1000 + i;
            to[i].pos.trBase[0] += 3.25f;
            to[i].pos.trDelta[1] = 120.0f;
            to[i].angles[1] += 1.0f;
            to[i].frame = rng() % 100;
        }
        psFrom.commandTime = 1000;
        psTo = psFrom;
        psTo.commandTime = 1050;
        psTo.origin[0] = 123.5f;
        psTo.velocity[1] = 320.0f;
        psTo.viewangles[1] = 90.25f;
        psTo.stats[0] = 100;
        psTo.ammo[3] = 50;
    }
    // The player state, the entity deltas and the end of the list.
    void Write(msg_t *msg, unsigned char *storage, int size)
    {
        MSG_Init(msg, storage, size);
        MSG_WriteDeltaPlayer(msg, &psFrom, &psTo);
        for (int i = 0; i < 256; i++)
            MSG_WriteDeltaEntity(msg, &from[i], &to[i], 0);
        // The end marker takes the place of the next entity number, so it has the same bit width.
        MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    }
};

void BM_SnapshotDeltaEncode(benchmark::State &state)
{
    static Snapshot snap;
    static unsigned char storage[MAX_MSGLEN];
    int bytes = 0;
    for (auto _ : state) {
        msg_t msg;
        snap.Write(&msg, storage, sizeof(storage));
        bytes = msg.cursize;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["message_bytes"] = bytes;
    // Here the rate counts encoded bytes, so a smaller message lowers it at equal speed.
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_SnapshotDeltaEncode);

void BM_SnapshotDeltaDecode(benchmark::State &state)
{
    static Snapshot snap;
    static unsigned char storage[MAX_MSGLEN];
    msg_t msg;
    snap.Write(&msg, storage, sizeof(storage));
    static entityState_t out[256];
    static playerState_t ps;
    for (auto _ : state) {
        MSG_StartReading(&msg);
        MSG_ReadDeltaPlayer(&msg, &snap.psFrom, &ps);
        for (int i = 0;; i++) {
            int number = MSG_ReadBits(&msg, GENTITYNUM_BITS);
            // After 256 records, the read at i = 256 gets the end marker; the index test also
            // keeps from and out within bounds.
            if (number == ENTITYNUM_NONE || i >= 256)
                break;
            // Records were written in array order, so position i finds the matching old state
            // without a search by number.
            MSG_ReadDeltaEntity(&msg, &snap.from[i], &out[i], number);
        }
        benchmark::DoNotOptimize(out[255].pos.trBase[0]);
    }
    state.counters["message_bytes"] = msg.cursize;
    state.SetBytesProcessed(state.iterations() * (int64_t)msg.cursize);
}
BENCHMARK(BM_SnapshotDeltaDecode);

} // namespace

BENCHMARK_MAIN();
