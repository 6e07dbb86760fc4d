// Huffman coding: the static code every message uses and the adaptive
// block coder of the client's connection request.
#pragma once
#include "include/net_types.h"
#include "include/kest_assert.h"

#define HUFF_NYT           256 // the escape leaf
#define HUFF_INTERNAL_NODE 257
#define HUFF_MAX_NODES     768

struct huffLeader_t;

typedef struct huffNode_t {
    struct huffNode_t *left, *right, *parent;
    struct huffNode_t *next, *prev; // weight list; next leads to heavier nodes
    struct huffLeader_t *head;      // leader cell shared by the node's block
    int weight;
    int symbol;
} huffNode_t;

// A leader cell names the member of a block furthest in the next direction.
typedef struct huffLeader_t {
    huffNode_t *node;
    struct huffLeader_t *nextFree;
} huffLeader_t;

typedef struct {
    int nodesUsed;
    int leadersUsed;
    huffNode_t *tree;              // root
    huffNode_t *lhead;             // lightest list member: the escape leaf
    huffNode_t *loc[HUFF_NYT + 1]; // leaf of each symbol
    huffLeader_t *freeLeaders;
    huffNode_t nodes[HUFF_MAX_NODES];
    huffLeader_t leaders[HUFF_MAX_NODES];
} huffTree_t;

typedef struct {
    huffTree_t compressor;
    huffTree_t decompressor;
} huffCodec_t;

extern huffCodec_t msgHuffman;
extern const int huffByteFrequencies[256];

void Huff_Setup(huffCodec_t *codec);
void Huff_InitTree(huffTree_t *tree);
void MSG_InitHuffmanTrees(void);
// Trains a fresh tree on huffByteFrequencies: the static code's definition.
void Huff_TrainTree(huffTree_t *tree);
// A tree as HUFF_SERIALIZED_INTS cell indices and values.
#define HUFF_SERIALIZED_INTS (5 + (HUFF_NYT + 1) + HUFF_MAX_NODES * 10)
void Huff_SerializeTree(const huffTree_t *tree, int *out);
// The serialised tree the build trained; msgHuffman is made from it.
const int *Huff_TrainedTree(void);
void Huff_AddSymbol(huffTree_t *tree, int byte);
void Huff_SwapNodes(huffTree_t *tree, huffNode_t *a, huffNode_t *b);
void Huff_SwapListEntries(huffNode_t *a, huffNode_t *b);

// Bit access at a caller-held position (least significant bit first).
void Huff_PutBitAt(int bit, unsigned char *buffer, int *bitPosition);
int Huff_GetBitAt(const unsigned char *buffer, int *bitPosition);
// Static coding at a caller-held position; no update.
void Huff_SendSymbolAt(huffCodec_t *codec, int byte, unsigned char *buffer, int *bitPosition);
void Huff_ReceiveSymbolAt(huffNode_t *root, int *symbol, const unsigned char *buffer, int *bitPosition);
// The same, reading bits at or past bitLimit as zero.
void Huff_ReceiveSymbolAtBounded(huffNode_t *root, int *symbol, const unsigned char *buffer, int *bitPosition,
                                 int bitLimit);
// The static code of msgHuffman by table, bit-exact with the tree walks
// above. Bits at or past bitLimit read as zero; the escape reads as 256.
// Writes count bits of value, least significant first, as that many
// Huff_PutBitAt calls would.
static inline void Huff_PutBitsAt(unsigned int value, int count, unsigned char *buffer, int *bitPosition)
{
    if (count <= 0)
        return;
    int p = *bitPosition;
    int offset = p & 7;
    unsigned char *b = buffer + (p >> 3);
    value &= count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
    // a byte is cleared when its first bit is written
    if (offset == 0)
        b[0] = (unsigned char)value;
    else
        b[0] |= (unsigned char)(value << offset);
    for (int done = 8 - offset; done < count; done += 8)
        *++b = (unsigned char)(value >> done);
    *bitPosition = p + count;
}

// Table form, filled by MSG_InitHuffmanTrees: each byte's code with its
// first bit in bit 0 and its length, and for every HUFF_PEEK_BITS-bit
// window the entry of the symbol its leading bits decode to: the code's
// length in the low byte, the symbol (256 for the escape) above it, and
// above that the window itself, so that an entry names its own window.
#define HUFF_PEEK_BITS           11
#define HUFF_PEEK_MASK           ((1u << HUFF_PEEK_BITS) - 1u)
#define HUFF_DECODE_SYMBOL_SHIFT 8
#define HUFF_DECODE_WINDOW_SHIFT 17
extern unsigned short huffStaticCode[256];
extern unsigned char huffStaticLength[256];
// Hidden: the engine links statically, and the decoder reaches these
// without a load from the global offset table.
#define HUFF_LOCAL __attribute__((visibility("hidden")))
extern unsigned int huffStaticDecode[1 << HUFF_PEEK_BITS] HUFF_LOCAL;

static inline void Huff_SendStaticAt(int byte, unsigned char *buffer, int *bitPosition)
{
    Huff_PutBitsAt(huffStaticCode[byte & 255], huffStaticLength[byte & 255], buffer, bitPosition);
}

// The decode entry of the static symbol near or past the end: bits
// outside 0..bitLimit-1 read as zero.
unsigned int Huff_ReceiveStaticBounded(const unsigned char *buffer, int *bitPosition, int bitLimit);

// The decode entry of a window's leading bits (at least HUFF_PEEK_BITS of
// them, from the lowest).
static inline unsigned int Huff_StaticEntry(unsigned int window)
{
    return huffStaticDecode[window & HUFF_PEEK_MASK];
}

// The decode entry of the static symbol at a caller-held position whose
// four bytes from position / 8 lie inside the buffer. *nextEntry is the
// caller's look-ahead, a table entry: on entry, the guess for this
// symbol's window; on return, the entry of the window behind the symbol,
// looked up while its bits were at hand. Reading goes on where the last
// read ended almost always, so the guess is taken and the bits only
// confirm it: the table lookup leaves the chain from one symbol's position
// to the next. A confirmed entry is right for any buffer.
static inline unsigned int Huff_ReceiveStaticWord(const unsigned char *buffer, int *bitPosition,
                                                  unsigned int *nextEntry)
{
    int p = *bitPosition;
    // at least 25 bits from p: this code (11 at most) and the next window
    unsigned int word;
    __builtin_memcpy(&word, buffer + ((unsigned int)p >> 3), 4);
    unsigned int window = word >> (p & 7);
    unsigned int entry = *nextEntry;
    if (__builtin_expect(((window << HUFF_DECODE_WINDOW_SHIFT ^ entry) & HUFF_PEEK_MASK << HUFF_DECODE_WINDOW_SHIFT) != 0,
                         0)) {
        // a branch, not a select: a confirmed entry must not wait for this
        __asm__ __volatile__("" ::: "memory");
        entry = huffStaticDecode[window & HUFF_PEEK_MASK];
    }
    unsigned int length = entry & 255u;
    // a look-ahead of zero (a message no set-up reset) would confirm window 0
    KEST_ASSERT(length != 0);
    *nextEntry = huffStaticDecode[(window >> length) & HUFF_PEEK_MASK];
    *bitPosition = p + (int)length;
    return entry;
}

// An entry's symbol, and its byte (the escape's is 0).
static inline int Huff_EntrySymbol(unsigned int entry)
{
    return (int)((entry >> HUFF_DECODE_SYMBOL_SHIFT) & 511u);
}
static inline int Huff_EntryByte(unsigned int entry)
{
    return (int)((entry >> HUFF_DECODE_SYMBOL_SHIFT) & 255u);
}

// Whether the four bytes from a bit position / 8 lie below byteLimit; a
// negative position never does.
static inline int Huff_WordFits(int bitPosition, int byteLimit)
{
    return (int)((unsigned int)bitPosition >> 3) + 4 <= byteLimit;
}

// One static symbol (256 for the escape) at a caller-held position; bits
// at or past bitLimit (and before 0) read as zero.
static inline int Huff_ReceiveStaticAt(const unsigned char *buffer, int *bitPosition, int bitLimit)
{
    if (__builtin_expect(!Huff_WordFits(*bitPosition, bitLimit >> 3), 0))
        return Huff_EntrySymbol(Huff_ReceiveStaticBounded(buffer, bitPosition, bitLimit));
    unsigned int guess = Huff_StaticEntry(0);
    return Huff_EntrySymbol(Huff_ReceiveStaticWord(buffer, bitPosition, &guess));
}

// Length of a byte's static code in bits.
int Huff_StaticCodeLength(int byte);
// Longest static code in bits (0 before the code is built).
int Huff_StaticMaxCodeLength(void);
extern int huffStaticMaxLength;

// Bit access over one coder-wide cursor. Not reentrant.
void Huff_SetCursor(int bitPosition);
int Huff_GetCursor(void);
void Huff_PutBit(int bit, unsigned char *buffer);
int Huff_GetBit(const unsigned char *buffer);
void Huff_SendSymbol(huffTree_t *tree, int symbol, unsigned char *buffer);

// Replace a message's bytes from offset on by their adaptive code, or by
// their expansion. Compression returns 0 and leaves the message unchanged
// when the code would not fit the message.
int Huff_CompressBlock(msg_t *msg, int offset);
void Huff_DecompressBlock(msg_t *msg, int offset);
