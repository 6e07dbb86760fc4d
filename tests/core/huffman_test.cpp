// Static Huffman code, adaptive tree rules and the block coders.
#include <gtest/gtest.h>
#include "core/common.h"
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Climbs the parent links from a leaf and puts each bit at the front, so the text reads from the
// root down, 1 for a right child. The root itself gives an empty string.
std::string CodeOf(const huffNode_t *node)
{
    std::string path;
    for (; node->parent; node = node->parent)
        path.insert(path.begin(), node->parent->right == node ? '1' : '0');
    return path;
}

struct TrainedCode {
    std::string codes[257];
};

// A symbol that has no leaf yet gets an empty string, so two trees also have to agree on which
// symbols are absent.
void CodesOf(const huffTree_t &tree, TrainedCode *out)
{
    for (int s = 0; s <= HUFF_NYT; s++)
        out->codes[s] = tree.loc[s] ? CodeOf(tree.loc[s]) : "";
}

// Trains a tree on its own, by the table, without the shortcut the
// message layer takes.
void TrainIndependently(huffTree_t *tree)
{
    // The shape of an adaptive tree depends on the order of its input: each byte value is added as
    // often as its table entry says, in one run, before the next value starts.
    Huff_InitTree(tree);
    for (int v = 0; v < 256; v++)
        for (int i = 0; i < huffByteFrequencies[v]; i++)
            Huff_AddSymbol(tree, v);
}

} // namespace

TEST(Huffman, StaticCodesMatchTheTrainingTable)
{
    MSG_InitHuffmanTrees();
    const struct {
        int symbol;
        const char *code;
    } cases[] = {
        { 0x00, "01" },       { 0x01, "11011" },  { 0x07, "111111" },          { 0x20, "111011" },
        { 0x61, "00111100" }, { 0xFF, "001001" }, { HUFF_NYT, "00000000100" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CodeOf(msgHuffman.compressor.loc[c.symbol]), c.code) << "symbol " << c.symbol;
        EXPECT_EQ(CodeOf(msgHuffman.decompressor.loc[c.symbol]), c.code) << "symbol " << c.symbol;
    }

    // A complete prefix code: the Kraft sum over all 257 leaves is exactly 1.
    int minLen = 99, maxLen = 0;
    // The sum is scaled by 2^11 to stay in whole numbers: a 2-bit code adds 1 << 9 = 512, an
    // 11-bit code adds 1. The shift needs every length to be at most 11.
    long long kraft = 0;
    std::vector<int> longest;
    for (int s = 0; s <= HUFF_NYT; s++) {
        int len = (int)CodeOf(msgHuffman.compressor.loc[s]).size();
        minLen = std::min(minLen, len);
        maxLen = std::max(maxLen, len);
        kraft += 1LL << (11 - len);
        // The escape's code has 11 bits too, so it is kept out of this list, which is about byte
        // values.
        if (s < 256 && len == 11)
            longest.push_back(s);
        if (s < 256) {
            EXPECT_EQ(Huff_StaticCodeLength(s), len);
        }
    }
    EXPECT_EQ(minLen, 2);
    EXPECT_EQ(maxLen, 11);
    EXPECT_EQ(kraft, 1LL << 11);
    EXPECT_EQ(longest, std::vector<int>{ 0xF7 });
    EXPECT_EQ(Huff_StaticMaxCodeLength(), 11);
}

TEST(Huffman, IndependentTrainingsBuildIdenticalTables)
{
    MSG_InitHuffmanTrees();
    static huffTree_t a, b;
    TrainIndependently(&a);
    TrainIndependently(&b);
    static TrainedCode ca, cb, cc, cd;
    CodesOf(a, &ca);
    CodesOf(b, &cb);
    CodesOf(msgHuffman.compressor, &cc);
    CodesOf(msgHuffman.decompressor, &cd);
    for (int s = 0; s <= HUFF_NYT; s++) {
        EXPECT_EQ(ca.codes[s], cb.codes[s]) << s;
        EXPECT_EQ(ca.codes[s], cc.codes[s]) << s;
        EXPECT_EQ(ca.codes[s], cd.codes[s]) << s;
    }
    // 257 leaves in a tree whose inner nodes all have two children need 256 inner nodes: 257 + 256
    // = 513.
    EXPECT_EQ(a.nodesUsed, 513);
}

TEST(Huffman, StaticSymbolsRoundTripAtABitPosition)
{
    MSG_InitHuffmanTrees();
    unsigned char buffer[1024] = {};
    // Starting at bit 3 makes codes straddle byte boundaries. At 11 bits or fewer each, 256 codes
    // take at most 352 bytes, well inside the buffer.
    int pos = 3;
    for (int v = 0; v < 256; v++)
        Huff_SendSymbolAt(&msgHuffman, v, buffer, &pos);
    int end = pos;
    pos = 3;
    for (int v = 0; v < 256; v++) {
        int sym = -1;
        Huff_ReceiveSymbolAt(msgHuffman.decompressor.tree, &sym, buffer, &pos);
        // Stops at the first mismatch, since a wrong code length would shift every symbol after
        // it.
        ASSERT_EQ(sym, v);
    }
    EXPECT_EQ(pos, end);
}

TEST(Huffman, BuildTimeTreeIsTheTrainingAtStartUp)
{
    static huffTree_t trained;
    // Nodes hold pointers, which differ from tree to tree, so the trees are compared in their
    // serialized form.
    static int expected[HUFF_SERIALIZED_INTS], tables[2][HUFF_SERIALIZED_INTS];
    Huff_TrainTree(&trained);
    Huff_SerializeTree(&trained, expected);
    MSG_InitHuffmanTrees();
    Huff_SerializeTree(&msgHuffman.compressor, tables[0]);
    Huff_SerializeTree(&msgHuffman.decompressor, tables[1]);
    EXPECT_EQ(memcmp(Huff_TrainedTree(), expected, sizeof(expected)), 0);
    EXPECT_EQ(memcmp(tables[0], expected, sizeof(expected)), 0);
    EXPECT_EQ(memcmp(tables[1], expected, sizeof(expected)), 0);
}

// The table coder against the tree walks, on random messages written over
// stale bytes from random bit positions, read back with bounds anywhere.
TEST(Huffman, TableCoderMatchesTheTreeWalkBitForBit)
{
    MSG_InitHuffmanTrees();
    // A fixed seed gives the same messages on every run, so a failing round can be repeated.
    std::mt19937 rng(21);
    for (int round = 0; round < 300; round++) {
        // Both buffers start with the same stale bytes. A coder that only sets bits, or touches
        // bits outside its code, then shows up in the comparison of the whole buffers.
        unsigned char byWalk[256], byTable[256];
        for (int i = 0; i < 256; i++)
            byWalk[i] = byTable[i] = (unsigned char)rng();
        int start = (int)(rng() % 40);
        int pw = start, pt = start;
        // At most 39 + 99 * 11 = 1128 bits are written, which is 141 of the 256 bytes.
        int count = (int)(rng() % 100);
        for (int i = 0; i < count; i++) {
            if (rng() % 4 == 0) {
                int n = 1 + (int)(rng() % 7);
                unsigned v = rng();
                // Raw bits go out lowest first: v = 6 with n = 3 writes 0, 1, 1. The table call
                // gets all of v, so it must ignore the bits above n.
                for (int b = 0; b < n; b++)
                    Huff_PutBitAt((v >> b) & 1, byWalk, &pw);
                Huff_PutBitsAt(v, n, byTable, &pt);
            } else {
                // Two symbols in three are below 16, the rest any byte, so a few codes recur often
                // while the others still turn up.
                int v = rng() % 3 ? (int)(rng() % 16) : (int)(rng() & 255);
                Huff_SendSymbolAt(&msgHuffman, v, byWalk, &pw);
                Huff_SendStaticAt(v, byTable, &pt);
            }
            ASSERT_EQ(pw, pt);
        }
        ASSERT_EQ(memcmp(byWalk, byTable, sizeof(byWalk)), 0) << "round " << round;

        // decoding the same bytes (and the stale ones after them) both ways
        int limit = (int)(rng() % (pw + 40));
        int rw = start, rt = start;
        // Runs past the limit so that symbols ending before it, crossing it and starting after it
        // are all compared. Raw bits are decoded as symbols too; only agreement counts, not the
        // values sent. With a limit 12 or more bits below the start nothing is read.
        while (rw < limit + 12) {
            int sw = -1;
            Huff_ReceiveSymbolAtBounded(msgHuffman.decompressor.tree, &sw, byWalk, &rw, limit);
            int st = Huff_ReceiveStaticAt(byWalk, &rt, limit);
            ASSERT_EQ(sw, st) << "round " << round << " at " << rt;
            ASSERT_EQ(rw, rt);
        }
    }
}

TEST(Huffman, MissingChildGivesZeroAndKeepsThePosition)
{
    huffTree_t *tree = new huffTree_t;
    Huff_InitTree(tree);
    Huff_AddSymbol(tree, 'x'); // root: left escape, right 'x'
    huffNode_t *root = tree->tree;
    root->right = nullptr;
    // Bit 0 is read first and is 1, so the walk turns right into the child just removed.
    unsigned char buffer[1] = { 0x01 };
    int pos = 0, sym = -1;
    Huff_ReceiveSymbolAt(root, &sym, buffer, &pos);
    EXPECT_EQ(sym, 0);
    EXPECT_EQ(pos, 0);
    delete tree;
}

TEST(Huffman, FreshTreeSendsEscapeAsNoBitsThenTheByteMostSignificantFirst)
{
    huffTree_t *tree = new huffTree_t;
    Huff_InitTree(tree);
    unsigned char buffer[4] = { 0xEE, 0xEE, 0xEE, 0xEE };
    // This call takes no position argument: the cursor is shared state that an earlier test may
    // have moved, so it is set first.
    Huff_SetCursor(0);
    Huff_SendSymbol(tree, 0x61, buffer);
    EXPECT_EQ(Huff_GetCursor(), 8);
    // 0x61 = 01100001, most significant first, packed from bit 0 up
    EXPECT_EQ(buffer[0], 0x86);
    delete tree;
}

TEST(Huffman, SwapNodesRule)
{
    // Each case: which nodes a and b are, and the expected children after
    // Huff_SwapNodes(a, b).
    huffTree_t *tree = new huffTree_t;
    struct Case {
        const char *name;
        int aIsLeft;
        int siblings;
        int changes;
    };
    // Argument order matters for siblings: a left child given first stays where it is, while a
    // right child given first changes places with its sibling.
    const Case cases[] = {
        { "siblings, a left", 1, 1, 0 },
        { "siblings, a right", 0, 1, 1 },
        { "cousins", 1, 0, 1 },
    };
    for (const Case &c : cases) {
        // The nodes are reused, so links left by the case before have to be cleared.
        memset(tree, 0, sizeof(*tree));
        huffNode_t *root = &tree->nodes[0], *p1 = &tree->nodes[1], *p2 = &tree->nodes[2];
        huffNode_t *x = &tree->nodes[3], *y = &tree->nodes[4], *z = &tree->nodes[5], *w = &tree->nodes[6];
        tree->tree = root;
        root->left = p1;
        root->right = p2;
        p1->parent = p2->parent = root;
        p1->left = x;
        p1->right = y;
        x->parent = y->parent = p1;
        p2->left = z;
        p2->right = w;
        z->parent = w->parent = p2;
        huffNode_t *a, *b;
        if (c.siblings) {
            a = c.aIsLeft ? x : y;
            b = c.aIsLeft ? y : x;
        } else {
            // The cousins sit on opposite sides, x as a left child and w as a right one, so the
            // swap has to rewrite one slot of each kind.
            a = x;
            b = w;
        }
        Huff_SwapNodes(tree, a, b);
        if (!c.changes) {
            EXPECT_EQ(p1->left, x) << c.name;
            EXPECT_EQ(p1->right, y) << c.name;
        } else if (c.siblings) {
            EXPECT_EQ(p1->left, y) << c.name;
            EXPECT_EQ(p1->right, x) << c.name;
        } else {
            EXPECT_EQ(p1->left, w) << c.name;
            EXPECT_EQ(p2->right, x) << c.name;
            // The parent links must follow the move as well, because CodeOf climbs them to find a
            // code.
            EXPECT_EQ(w->parent, p1) << c.name;
            EXPECT_EQ(x->parent, p2) << c.name;
        }
    }
    delete tree;
}

TEST(Huffman, SwapListEntriesHandlesNeighboursAndDistantNodes)
{
    // The nodes stay in place in the array and only their links change, so a node's index names it
    // in the order text. Node 0 is never swapped and remains the head for the walk.
    huffNode_t n[5] = {};
    auto link = [&]() {
        for (int i = 0; i < 5; i++) {
            n[i].next = i < 4 ? &n[i + 1] : nullptr;
            n[i].prev = i > 0 ? &n[i - 1] : nullptr;
        }
    };
    auto order = [&]() {
        std::string s;
        for (huffNode_t *p = &n[0]; p; p = p->next)
            s += char('0' + (p - n));
        return s;
    };
    link();
    Huff_SwapListEntries(&n[1], &n[2]);
    EXPECT_EQ(order(), "02134");
    // The order text follows next links only, so a prev link has to be checked by itself.
    EXPECT_EQ(n[1].next, &n[3]);
    EXPECT_EQ(n[3].prev, &n[1]);
    link();
    // Neighbours again, this time with the later node given first.
    Huff_SwapListEntries(&n[3], &n[2]);
    EXPECT_EQ(order(), "01324");
    link();
    Huff_SwapListEntries(&n[1], &n[3]);
    EXPECT_EQ(order(), "03214");
    EXPECT_EQ(n[4].prev, &n[1]);
}

namespace {

// Expands a coded block in a buffer of exactly maxsize bytes and returns the whole message, plain
// prefix included. The coded bytes must fit in maxsize, since they are copied in first. The 0xCD
// fill keeps bytes the expander never wrote from passing for zeros.
std::vector<unsigned char> Expand(const std::vector<unsigned char> &coded, int offset, int maxsize)
{
    std::vector<unsigned char> storage(maxsize, 0xCD);
    memcpy(storage.data(), coded.data(), coded.size());
    msg_t msg;
    MSG_InitRaw(&msg, storage.data(), maxsize);
    msg.cursize = (int)coded.size();
    Huff_DecompressBlock(&msg, offset);
    return std::vector<unsigned char>(storage.begin(), storage.begin() + msg.cursize);
}

} // namespace

TEST(Huffman, BlockOfThreeBytes)
{
    unsigned char storage[64] = "connect abc";
    msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    msg.cursize = 11;
    ASSERT_TRUE(Huff_CompressBlock(&msg, 8));
    // The plain length, 3, stands in front of the codes as two bytes, high byte first.
    EXPECT_EQ(storage[8], 0x00);
    EXPECT_EQ(storage[9], 0x03);
    EXPECT_EQ(memcmp(storage, "connect ", 8), 0);
    // 'a' is the escape (no bits) and 8 bits; 'b' and 'c' each escape and 8.
    int codedBits = 16 + 8;
    // Length and 'a' alone take 24 bits, 3 bytes, so with 'b' and 'c' the block outgrows its three
    // plain bytes.
    EXPECT_GT(msg.cursize, 8 + codedBits / 8);
    std::vector<unsigned char> coded(storage, storage + msg.cursize);
    std::vector<unsigned char> plain = Expand(coded, 8, 64);
    ASSERT_EQ(plain.size(), 11u);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "connect abc");
}

TEST(Huffman, RandomBlocksRoundTrip)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; round++) {
        int n = 1 + (int)(rng() % 2000);
        // 0 draws from all byte values, 1 from four letters and 2 from the whole alphabet, so
        // blocks that grow and blocks that shrink are both covered.
        int skew = rng() % 3;
        std::vector<unsigned char> input(12 + n);
        for (int i = 0; i < 12; i++)
            input[i] = (unsigned char)i;
        for (int i = 0; i < n; i++)
            input[12 + i] =
                skew == 0 ? (unsigned char)rng() : (unsigned char)('a' + rng() % (skew == 1 ? 4 : 26));
        std::vector<unsigned char> storage(MAX_MSGLEN);
        memcpy(storage.data(), input.data(), input.size());
        msg_t msg;
        MSG_InitRaw(&msg, storage.data(), MAX_MSGLEN);
        msg.cursize = (int)input.size();
        ASSERT_TRUE(Huff_CompressBlock(&msg, 12));
        // The 12 bytes in front are not part of the stored length.
        EXPECT_EQ(storage[12] * 256 + storage[13], n);
        std::vector<unsigned char> coded(storage.begin(), storage.begin() + msg.cursize);
        EXPECT_EQ(Expand(coded, 12, MAX_MSGLEN), input) << "round " << round;
    }
}

TEST(Huffman, ExpansionIsBoundedByTheMessage)
{
    unsigned char storage[256];
    for (int i = 0; i < 200; i++)
        storage[i] = (unsigned char)('a' + i % 7);
    msg_t msg;
    MSG_InitRaw(&msg, storage, sizeof(storage));
    msg.cursize = 200;
    ASSERT_TRUE(Huff_CompressBlock(&msg, 0));
    std::vector<unsigned char> coded(storage, storage + msg.cursize);

    // A stated length beyond maxsize - offset expands only what fits.
    std::vector<unsigned char> cut = Expand(coded, 0, 120);
    // The block states 200 bytes but only 120 fit. Seven letters code to about 3 bits each, so the
    // coded form itself still fits in the smaller buffer.
    ASSERT_EQ(cut.size(), 120u);
    for (int i = 0; i < 120; i++)
        EXPECT_EQ(cut[i], 'a' + i % 7);

    // A block cut short after its length gives the stated count of zeros.
    std::vector<unsigned char> shortBlock = { 0x00, 0x05 };
    EXPECT_EQ(Expand(shortBlock, 0, 64), std::vector<unsigned char>(5, 0));

    // Cut in the middle: decoded bytes, then zeros.
    std::vector<unsigned char> half(coded.begin(), coded.begin() + coded.size() / 2);
    std::vector<unsigned char> partial = Expand(half, 0, 256);
    // The size follows the stated length, not the amount of coded data that was left.
    ASSERT_EQ(partial.size(), 200u);
    EXPECT_EQ(partial[0], 'a');
    EXPECT_EQ(partial[199], 0);
}

TEST(Huffman, CompressionThatWouldOverflowIsRefused)
{
    // Random bytes code longer than they are; with no room behind them the
    // compressor leaves the message as it was.
    std::mt19937 rng(7);
    unsigned char storage[300];
    for (int i = 0; i < 300; i++)
        storage[i] = (unsigned char)rng();
    unsigned char copy[300];
    memcpy(copy, storage, sizeof(copy));
    msg_t msg;
    MSG_InitRaw(&msg, storage, 300);
    // The message fills its buffer, so the block from byte 4 has just its own 296 bytes to be
    // coded into.
    msg.cursize = 300;
    EXPECT_FALSE(Huff_CompressBlock(&msg, 4));
    EXPECT_EQ(msg.cursize, 300);
    // Compares the whole buffer, so codes written before the refusal would be noticed too.
    EXPECT_EQ(memcmp(storage, copy, sizeof(copy)), 0);
}

TEST(Huffman, GarbageIntoTheExpanderStaysInBounds)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 300; round++) {
        int maxsize = 1 + (int)(rng() % 600);
        int cursize = (int)(rng() % (maxsize + 1));
        // The offset stays below cursize; an empty message takes 0, as a remainder by zero is
        // undefined.
        int offset = cursize ? (int)(rng() % cursize) : 0;
        // The vector is exactly maxsize long, so a write past the message also leaves the
        // allocation, where a memory checker can report it.
        std::vector<unsigned char> storage(maxsize);
        for (auto &b : storage)
            b = (unsigned char)rng();
        const std::vector<unsigned char> original = storage;
        msg_t msg;
        MSG_InitRaw(&msg, storage.data(), maxsize);
        msg.cursize = cursize;
        Huff_DecompressBlock(&msg, offset);
        EXPECT_LE(msg.cursize, maxsize);
        // The bytes before the coded block are left as they were.
        EXPECT_TRUE(std::equal(storage.begin(), storage.begin() + offset, original.begin())) << round;
    }
}
