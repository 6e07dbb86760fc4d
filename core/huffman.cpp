// Adaptive Huffman trees, the static message code trained from a fixed
// table, and the block coders of the connection request.
//
// The static code is defined only by the training table and the update
// rule, tie-breaks included, so the update below must stay bit-exact.
#include "include/kest_assert.h"
#include "core/huffman.h"
#include <string.h>

// Both trees are filled from the same trained cells by MSG_InitHuffmanTrees. The static senders
// and receivers walk them without updating, so the code stays the same from one message to the
// next.
huffCodec_t msgHuffman;

// Static code lengths of every byte, filled by training.
static int huffCodeLength[256];
int huffStaticMaxLength;

// Indexed by byte value. Huff_TrainTree adds byte v as many times as entry v says, in rising order
// of v, so a changed count can change the code lengths and bit patterns that both ends must share.
const int huffByteFrequencies[256] = {
    250315, 41193, 6292, 7106,  3730, 3750, 6110, 23283, 33317, 6950, 7838, 9714, 9257, 17259, 3949,  1778,
    8288,   1604,  1590, 1663,  1100, 1213, 1238, 1134,  1749,  1059, 1246, 1149, 1273, 4486,  2805,  3472,
    21819,  1159,  1670, 1066,  1043, 1012, 1053, 1070,  1726,  888,  1180, 850,  960,  780,   1752,  3296,
    10630,  4514,  5881, 2685,  4650, 3837, 2093, 1867,  2584,  1949, 1972, 940,  1134, 1788,  1670,  1206,
    5719,   6128,  7222, 6654,  3710, 3795, 1492, 1524,  2215,  1140, 1355, 971,  2180, 1248,  1328,  1195,
    1770,   1078,  1264, 1266,  1168, 965,  1155, 1186,  1347,  1228, 1529, 1600, 2617, 2048,  2546,  3275,
    2410,   3585,  2504, 2800,  2675, 6146, 3663, 2840,  14253, 3164, 2221, 1687, 3208, 2739,  3512,  4796,
    4091,   3515,  5288, 4016,  7937, 6031, 5360, 3924,  4892,  3743, 4566, 4807, 5852, 6400,  6225,  8291,
    23243,  7838,  7073, 8935,  5437, 4483, 3641, 5256,  5312,  5328, 5370, 3492, 2458, 1694,  1821,  2121,
    1916,   1149,  1516, 1367,  1236, 1029, 1258, 1104,  1245,  1006, 1149, 1025, 1241, 952,   1287,  997,
    1713,   1009,  1187, 879,   1099, 929,  1078, 951,   1656,  930,  1153, 1030, 1262, 1062,  1214,  1060,
    1621,   930,   1106, 912,   1034, 892,  1158, 990,   1175,  850,  1121, 903,  1087, 920,   1144,  1056,
    3462,   2240,  4397, 12136, 7758, 1345, 1307, 3278,  1950,  886,  1023, 1112, 1077, 1042,  1061,  1071,
    1484,   1001,  1096, 915,   1052, 995,  1070, 876,   1111,  851,  1059, 805,  1112, 923,   1103,  817,
    1899,   1872,  976,  841,   1127, 956,  1159, 950,   7791,  954,  1289, 933,  1127, 3207,  1020,  927,
    1355,   768,   1040, 745,   952,  805,  1073, 740,   1013,  805,  1008, 796,  996,  1057,  11457, 13504,
};

// ---- bit access ----

void Huff_PutBitAt(int bit, unsigned char *buffer, int *bitPosition)
{
    int p = *bitPosition;
    // The first bit of a byte clears the whole byte, so the buffer needs no zeroing beforehand. A
    // write that starts inside a byte keeps the bits below it: position 10 is bit 2 of byte 1, and
    // bits 0 and 1 stay as they were.
    if ((p & 7) == 0)
        buffer[p >> 3] = 0;
    buffer[p >> 3] |= (unsigned char)((bit & 1) << (p & 7));
    *bitPosition = p + 1;
}

int Huff_GetBitAt(const unsigned char *buffer, int *bitPosition)
{
    int p = *bitPosition;
    *bitPosition = p + 1;
    return (buffer[p >> 3] >> (p & 7)) & 1;
}

// The coder-wide cursor used by the adaptive coders; not reentrant.
static int huffCursor;

void Huff_SetCursor(int bitPosition)
{
    // Both block coders set this cursor to 16 when they start coding, so a position set here does
    // not outlast a call that does any work.
    huffCursor = bitPosition;
}
int Huff_GetCursor(void)
{
    return huffCursor;
}

void Huff_PutBit(int bit, unsigned char *buffer)
{
    Huff_PutBitAt(bit, buffer, &huffCursor);
}

int Huff_GetBit(const unsigned char *buffer)
{
    return Huff_GetBitAt(buffer, &huffCursor);
}

// ---- tree maintenance ----

static huffLeader_t *Huff_NewLeader(huffTree_t *tree, huffNode_t *node)
{
    huffLeader_t *cell;
    // Released cells are reused last in, first out, before a fresh one is taken. The order does
    // not affect the code, but it decides which cell index a block gets and so what
    // Huff_SerializeTree writes.
    if (tree->freeLeaders) {
        cell = tree->freeLeaders;
        tree->freeLeaders = cell->nextFree;
    } else {
        KEST_ASSERT(tree->leadersUsed < (int)(sizeof(tree->leaders) / sizeof(tree->leaders[0])));
        cell = &tree->leaders[tree->leadersUsed++];
    }
    cell->node = node;
    cell->nextFree = NULL;
    return cell;
}

static void Huff_FreeLeader(huffTree_t *tree, huffLeader_t *cell)
{
    cell->node = NULL;
    cell->nextFree = tree->freeLeaders;
    tree->freeLeaders = cell;
}

void Huff_InitTree(huffTree_t *tree)
{
    // Zeroing leaves every link NULL and every symbol without a leaf. The tree then starts as the
    // escape leaf alone, both root and lightest list member. It gets no leader cell, because its
    // weight stays 0 and it never shares a block with a counted node.
    memset(tree, 0, sizeof(*tree));
    huffNode_t *nyt = &tree->nodes[tree->nodesUsed++];
    nyt->symbol = HUFF_NYT;
    nyt->weight = 0;
    tree->tree = tree->lhead = tree->loc[HUFF_NYT] = nyt;
}

void Huff_Setup(huffCodec_t *codec)
{
    Huff_InitTree(&codec->compressor);
    Huff_InitTree(&codec->decompressor);
}

void Huff_SwapNodes(huffTree_t *tree, huffNode_t *a, huffNode_t *b)
{
    // Both parents are read before anything is relinked. Children keep their links, so whole
    // subtrees change places; the weight list is untouched and needs Huff_SwapListEntries besides.
    huffNode_t *pa = a->parent, *pb = b->parent;
    if (pa) {
        if (pa->left == a)
            pa->left = b;
        else
            pa->right = b;
    } else {
        tree->tree = b;
    }
    if (pb) {
        if (pb->left == b)
            pb->left = a;
        else
            pb->right = a;
    } else {
        tree->tree = a;
    }
    a->parent = pb;
    b->parent = pa;
}

void Huff_SwapListEntries(huffNode_t *a, huffNode_t *b)
{
    if (a == b)
        return;
    huffNode_t *t = a->next;
    a->next = b->next;
    b->next = t;
    t = a->prev;
    a->prev = b->prev;
    b->prev = t;
    // adjacent nodes now point at themselves
    if (a->next == a)
        a->next = b;
    if (b->next == b)
        b->next = a;
    if (a->prev == a)
        a->prev = b;
    if (b->prev == b)
        b->prev = a;
    // The neighbours' back links can follow only now, when both nodes' own links are final. Leader
    // cells are not adjusted here; Huff_Increment does that after each swap.
    if (a->next)
        a->next->prev = a;
    if (b->next)
        b->next->prev = b;
    if (a->prev)
        a->prev->next = a;
    if (b->prev)
        b->prev->next = b;
}

// Adds one to a node's weight and then to each ancestor's, keeping the list sorted. Moving the
// node to the leading end of its equal-weight block first means the increase can't put it out of
// order with its neighbours.
static void Huff_Increment(huffTree_t *tree, huffNode_t *node)
{
    if (!node)
        return;
    // move to the leading end of the block first
    if (node->next && node->next->weight == node->weight) {
        huffNode_t *lead = node->head->node;
        // A node can weigh as much as its parent when its sibling is the escape leaf with weight
        // 0. Exchanging the two in the tree would make a node its own ancestor, so they change
        // places in the list alone.
        if (lead != node->parent)
            Huff_SwapNodes(tree, lead, node);
        Huff_SwapListEntries(lead, node);
    }
    // leave the old block
    if (node->prev && node->prev->weight == node->weight) {
        // The node now stands at the leading end, so the member just behind it becomes the leader
        // of the block it leaves.
        node->head->node = node->prev;
    } else {
        // The node was the last of its block, so the cell has no block left to name.
        Huff_FreeLeader(tree, node->head);
        node->head = NULL;
    }
    // The node stays where it is in the list but now belongs to the next weight. If a block of
    // that weight follows, the node joins at its light end, so that block's leader stays right.
    node->weight++;
    // The list stays ordered by weight.
    KEST_ASSERT(!node->prev || node->prev->weight <= node->weight);
    // join the next block
    if (node->next && node->next->weight == node->weight)
        node->head = node->next->head;
    else
        node->head = Huff_NewLeader(tree, node);

    if (node->parent) {
        Huff_Increment(tree, node->parent);
        // Restores the parent to the heavier side of its child when both weigh the same again.
        // With one symbol seen, leaf and parent both weigh 1; a second sighting moves the leaf
        // ahead and raises it to 2, then the parent reaches 2 just behind it. The swap puts the
        // parent in front, and the shared leader cell must then name the parent instead of the
        // leaf.
        if (node->prev == node->parent) {
            Huff_SwapListEntries(node, node->parent);
            if (node->head->node == node)
                node->head->node = node->parent;
        }
    }
}

void Huff_AddSymbol(huffTree_t *tree, int byte)
{
    // A known symbol only gains weight. A new one splits the escape leaf: an internal node takes
    // its place, with the escape on the left and the new leaf on the right.
    if (tree->loc[byte]) {
        Huff_Increment(tree, tree->loc[byte]);
        return;
    }
    // Each of the 256 symbols enters once, with two nodes.
    KEST_ASSERT(byte >= 0 && byte < HUFF_NYT);
    // One node for the escape and two for each of 256 symbols make 513, within HUFF_MAX_NODES.
    KEST_ASSERT(tree->nodesUsed + 2 <= (int)(sizeof(tree->nodes) / sizeof(tree->nodes[0])));
    huffNode_t *nyt = tree->lhead;
    KEST_ASSERT(nyt->symbol == HUFF_NYT && !nyt->left && !nyt->right);
    huffNode_t *leaf = &tree->nodes[tree->nodesUsed++];
    huffNode_t *inner = &tree->nodes[tree->nodesUsed++];

    inner->symbol = HUFF_INTERNAL_NODE;
    inner->weight = 1;
    // The internal node enters the list right after the escape, the lightest place. If a block of
    // weight 1 already follows, it joins at the light end and that block keeps its leader.
    inner->next = nyt->next;
    if (nyt->next) {
        nyt->next->prev = inner;
        if (nyt->next->weight == 1)
            inner->head = nyt->next->head;
        else
            inner->head = Huff_NewLeader(tree, inner);
    } else {
        inner->head = Huff_NewLeader(tree, inner);
    }
    nyt->next = inner;
    inner->prev = nyt;

    leaf->symbol = byte;
    leaf->weight = 1;
    // The leaf goes between the escape and the internal node, so the parent stays on the heavier
    // side of its child. Both weigh 1 and share one leader cell.
    leaf->next = nyt->next;
    nyt->next->prev = leaf;
    nyt->next = leaf;
    leaf->prev = nyt;
    leaf->left = leaf->right = NULL;
    leaf->head = inner->head;

    if (nyt->parent) {
        if (nyt->parent->left == nyt)
            nyt->parent->left = inner;
        else
            nyt->parent->right = inner;
    } else {
        tree->tree = inner;
    }
    inner->right = leaf;
    inner->left = nyt;
    inner->parent = nyt->parent;
    nyt->parent = leaf->parent = inner;

    tree->loc[byte] = leaf;
    // The internal node already counts the new leaf, so the increase starts at its parent. For the
    // first symbol that parent is NULL and nothing happens.
    Huff_Increment(tree, inner->parent);
}

// ---- codes ----

static int Huff_Depth(const huffNode_t *node)
{
    int depth = 0;
    for (; node->parent; node = node->parent)
        depth++;
    return depth;
}

// Writes the path from the root to node, root first.
static void Huff_SendPathAt(const huffNode_t *node, unsigned char *buffer, int *bitPosition)
{
    // The walk climbs from leaf to root, the reverse of the order the decoder needs, so the turns
    // are stored first and sent last to first. A right turn is 1.
    int path[HUFF_MAX_NODES];
    int n = 0;
    for (; node->parent; node = node->parent)
        path[n++] = node->parent->right == node;
    while (n > 0)
        Huff_PutBitAt(path[--n], buffer, bitPosition);
}

void Huff_SendSymbolAt(huffCodec_t *codec, int byte, unsigned char *buffer, int *bitPosition)
{
    // The mask keeps the escape out of reach, and a byte without a leaf writes nothing and leaves
    // the position alone.
    const huffNode_t *leaf = codec->compressor.loc[byte & 255];
    if (leaf)
        Huff_SendPathAt(leaf, buffer, bitPosition);
}

int Huff_StaticCodeLength(int byte)
{
    return huffCodeLength[byte & 255];
}

int Huff_StaticMaxCodeLength(void)
{
    return huffStaticMaxLength;
}

void Huff_ReceiveSymbolAtBounded(huffNode_t *root, int *symbol, const unsigned char *buffer, int *bitPosition,
                                 int bitLimit)
{
    int p = *bitPosition;
    huffNode_t *node = root;
    while (node && node->symbol == HUFF_INTERNAL_NODE) {
        // Bits past the limit are not fetched but still counted, so the returned position can lie
        // beyond bitLimit.
        int bit = p < bitLimit ? (buffer[p >> 3] >> (p & 7)) & 1 : 0;
        p++;
        node = bit ? node->right : node->left;
    }
    if (!node) {
        *symbol = 0; // position stays where the walk began
        return;
    }
    *symbol = node->symbol;
    *bitPosition = p;
}

void Huff_ReceiveSymbolAt(huffNode_t *root, int *symbol, const unsigned char *buffer, int *bitPosition)
{
    Huff_ReceiveSymbolAtBounded(root, symbol, buffer, bitPosition, 0x7fffffff);
}

void Huff_SendSymbol(huffTree_t *tree, int symbol, unsigned char *buffer)
{
    if (tree->loc[symbol]) {
        Huff_SendPathAt(tree->loc[symbol], buffer, &huffCursor);
        return;
    }
    // An unseen symbol goes out as the escape's path and then eight raw bits, highest first, the
    // order in which Huff_DecompressBlock shifts them in. In a fresh tree the escape is the root
    // with an empty path, so the first byte costs just 8 bits. The caller must add the symbol
    // afterwards, not before.
    Huff_SendPathAt(tree->loc[HUFF_NYT], buffer, &huffCursor);
    for (int i = 7; i >= 0; i--)
        Huff_PutBit((symbol >> i) & 1, buffer);
}

// ---- static code ----

// Serialised tree: counts, then every reference as a cell index (-1 for
// none), with weights and symbols. Unused cells serialise too, so two trees
// serialise alike exactly when they agree cell for cell.
static int Huff_NodeIndex(const huffTree_t *t, const huffNode_t *n)
{
    return n ? (int)(n - t->nodes) : -1;
}
static int Huff_LeaderIndex(const huffTree_t *t, const huffLeader_t *c)
{
    return c ? (int)(c - t->leaders) : -1;
}

void Huff_SerializeTree(const huffTree_t *t, int *out)
{
    // The order of fields here is the format: Huff_DeserializeTree must read them in the same
    // order. The output array must hold HUFF_SERIALIZED_INTS values.
    int k = 0;
    out[k++] = t->nodesUsed;
    out[k++] = t->leadersUsed;
    out[k++] = Huff_NodeIndex(t, t->tree);
    out[k++] = Huff_NodeIndex(t, t->lhead);
    out[k++] = Huff_LeaderIndex(t, t->freeLeaders);
    for (int i = 0; i <= HUFF_NYT; i++)
        out[k++] = Huff_NodeIndex(t, t->loc[i]);
    for (int i = 0; i < HUFF_MAX_NODES; i++) {
        const huffNode_t *n = &t->nodes[i];
        out[k++] = Huff_NodeIndex(t, n->left);
        out[k++] = Huff_NodeIndex(t, n->right);
        out[k++] = Huff_NodeIndex(t, n->parent);
        out[k++] = Huff_NodeIndex(t, n->next);
        out[k++] = Huff_NodeIndex(t, n->prev);
        out[k++] = Huff_LeaderIndex(t, n->head);
        out[k++] = n->weight;
        out[k++] = n->symbol;
        out[k++] = Huff_NodeIndex(t, t->leaders[i].node);
        out[k++] = Huff_LeaderIndex(t, t->leaders[i].nextFree);
    }
}

void Huff_TrainTree(huffTree_t *tree)
{
    Huff_InitTree(tree);
    for (int v = 0; v < 256; v++)
        for (int i = 0; i < huffByteFrequencies[v]; i++)
            Huff_AddSymbol(tree, v);
}

#ifndef HUFF_TRAINER
static void Huff_DeserializeTree(huffTree_t *t, const int *in)
{
// These macros use their argument twice, so the index is advanced in a separate statement; an
// increment inside the call would run twice.
#define NODE(i)   ((i) >= 0 ? &t->nodes[i] : NULL)
#define LEADER(i) ((i) >= 0 ? &t->leaders[i] : NULL)
    int k = 0;
    t->nodesUsed = in[k++];
    t->leadersUsed = in[k++];
    t->tree = NODE(in[k]);
    k++;
    t->lhead = NODE(in[k]);
    k++;
    t->freeLeaders = LEADER(in[k]);
    k++;
    for (int i = 0; i <= HUFF_NYT; i++, k++)
        t->loc[i] = NODE(in[k]);
    for (int i = 0; i < HUFF_MAX_NODES; i++) {
        huffNode_t *n = &t->nodes[i];
        n->left = NODE(in[k]);
        k++;
        n->right = NODE(in[k]);
        k++;
        n->parent = NODE(in[k]);
        k++;
        n->next = NODE(in[k]);
        k++;
        n->prev = NODE(in[k]);
        k++;
        n->head = LEADER(in[k]);
        k++;
        n->weight = in[k++];
        n->symbol = in[k++];
        t->leaders[i].node = NODE(in[k]);
        k++;
        t->leaders[i].nextFree = LEADER(in[k]);
        k++;
    }
#undef NODE
#undef LEADER
}

// The trained tree, serialised at build time by Huff_TrainTree.
static const int huffTrainedTree[HUFF_SERIALIZED_INTS] = {
#include "huffman_trained.inc"
};

const int *Huff_TrainedTree(void)
{
    return huffTrainedTree;
}

unsigned short huffStaticCode[256];
unsigned char huffStaticLength[256];
unsigned int huffStaticDecode[1 << HUFF_PEEK_BITS];

unsigned int Huff_ReceiveStaticBounded(const unsigned char *buffer, int *bitPosition, int bitLimit)
{
    int p = *bitPosition;
    unsigned int window = 0;
    // With 24 bits left before the limit, the three bytes from p / 8 lie inside it. The shift
    // drops at most 7 bits and leaves 17, more than the 11 a lookup needs. The sum is made in 64
    // bits so that a position near the top of an int can't wrap.
    if (p >= 0 && (long long)p + 24 <= bitLimit) {
        const unsigned char *b = buffer + (p >> 3);
        window = (unsigned int)(b[0] | b[1] << 8 | b[2] << 16) >> (p & 7);
    } else {
        for (int i = 0; i < HUFF_PEEK_BITS; i++) {
            long long q = (long long)p + i;
            if (q >= 0 && q < bitLimit)
                window |= (unsigned int)((buffer[q >> 3] >> (q & 7)) & 1) << i;
        }
    }
    // The low byte of the entry is the code's length, so the position moves by that much even when
    // some of those bits lay past the limit.
    unsigned int entry = huffStaticDecode[window & HUFF_PEEK_MASK];
    *bitPosition = p + (int)(entry & 255u);
    return entry;
}

void MSG_InitHuffmanTrees(void)
{
    static int trained;
    if (trained)
        return;
    trained = 1;
    Huff_DeserializeTree(&msgHuffman.compressor, huffTrainedTree);
    Huff_DeserializeTree(&msgHuffman.decompressor, huffTrainedTree);
    for (int v = 0; v < 256; v++) {
        const huffNode_t *leaf = msgHuffman.compressor.loc[v];
        int length = Huff_Depth(leaf);
        unsigned code = 0;
        // The climb starts with the last turn, stored in the highest bit, and ends with the root's
        // turn in bit 0, which Huff_PutBitsAt sends first. Turns right, right, left from the root
        // give length 3 and code 3.
        for (int d = length - 1; leaf->parent; leaf = leaf->parent, d--)
            code |= (unsigned)(leaf->parent->right == leaf) << d;
        huffStaticCode[v] = (unsigned short)code;
        huffStaticLength[v] = (unsigned char)length;
        huffCodeLength[v] = length;
        if (length > huffStaticMaxLength)
            huffStaticMaxLength = length;
    }
    // Each window is decoded by walking the tree from its lowest bit. Windows that differ only
    // above the code's end get the same symbol and length: a 3-bit code fills 256 of the 2048
    // entries.
    for (int w = 0; w < (1 << HUFF_PEEK_BITS); w++) {
        const huffNode_t *node = msgHuffman.decompressor.tree;
        int length = 0;
        while (node->symbol == HUFF_INTERNAL_NODE)
            node = (w >> length++) & 1 ? node->right : node->left;
        huffStaticDecode[w] = (unsigned int)length | (unsigned int)node->symbol << HUFF_DECODE_SYMBOL_SHIFT |
                              (unsigned int)w << HUFF_DECODE_WINDOW_SHIFT;
    }
}

#endif

// ---- block coders ----

#define HUFF_BLOCK_BUFFER 65536

int Huff_CompressBlock(msg_t *msg, int offset)
{
    int n = msg->cursize - offset;
    if (n <= 0 || offset < 0)
        return 1;
    // The code must fit both the work buffer and the message behind offset.
    int limitBytes = msg->maxsize - offset;
    if (limitBytes > HUFF_BLOCK_BUFFER)
        limitBytes = HUFF_BLOCK_BUFFER;
    // The length prefix has two bytes, so a longer block can't be described, and the smallest
    // result is those two bytes and one of code.
    if (n > 0xFFFF || limitBytes < 3)
        return 0;
    const int limitBits = limitBytes * 8;

    static huffTree_t tree; // static to keep the stack small; not reentrant anyway
    unsigned char seq[HUFF_BLOCK_BUFFER];
    Huff_InitTree(&tree);
    seq[0] = (unsigned char)(n >> 8);
    seq[1] = (unsigned char)(n & 255);
    huffCursor = 16;
    const unsigned char *in = msg->data + offset;
    for (int i = 0; i < n; i++) {
        const huffNode_t *leaf = tree.loc[in[i]];
        // The cost is worked out before sending, so the work buffer is never overrun. With a limit
        // of 80 bits, a cursor of 64 and a need of 8 just fits.
        int need = leaf ? Huff_Depth(leaf) : Huff_Depth(tree.loc[HUFF_NYT]) + 8;
        // the output length is (cursor + 8) / 8 bytes
        if (huffCursor + need + 8 > limitBits)
            return 0;
        Huff_SendSymbol(&tree, in[i], seq);
        // The update follows the send, because the decoder can update its tree only once it has
        // read the symbol.
        Huff_AddSymbol(&tree, in[i]);
    }
    // A cursor of 72 has filled 9 bytes while the length rule gives 10, so byte 9 must be zeroed.
    // A cursor of 70 gives 9 for both.
    int written = (huffCursor + 7) >> 3;
    huffCursor += 8;
    int outLength = huffCursor >> 3;
    // the extra byte the length rule adds was never written
    for (int i = written; i < outLength; i++)
        seq[i] = 0;
    memcpy(msg->data + offset, seq, outLength);
    msg->cursize = offset + outLength;
    return 1;
}

void Huff_DecompressBlock(msg_t *msg, int offset)
{
    int n = msg->cursize - offset;
    if (n <= 0 || offset < 0 || msg->cursize > msg->maxsize)
        return;
    if (n > HUFF_BLOCK_BUFFER)
        n = HUFF_BLOCK_BUFFER;

    static huffTree_t tree;
    unsigned char in[HUFF_BLOCK_BUFFER + 8];
    unsigned char out[HUFF_BLOCK_BUFFER];
    // Bits past the coded input read as zero.
    memcpy(in, msg->data + offset, n);
    memset(in + n, 0, sizeof(in) - n);

    // The high byte comes first. A one-byte input takes its low byte from the zero padding. Two
    // bytes give at most 65535, which fits the output buffer, and the count is cut further to the
    // room behind offset.
    int count = in[0] * 256 + in[1];
    if (count > msg->maxsize - offset)
        count = msg->maxsize - offset;

    Huff_InitTree(&tree);
    huffCursor = 16;
    const int limitBits = (HUFF_BLOCK_BUFFER + 8) * 8;
    int j;
    for (j = 0; j < count; j++) {
        // Once the cursor is past the byte after the input, the remaining output is filled with
        // zeros instead of decoding padding. With 10 bytes of input this happens from bit 88 on.
        if ((huffCursor >> 3) > n) {
            memset(out + j, 0, count - j);
            break;
        }
        huffNode_t *node = tree.tree;
        while (node && node->symbol == HUFF_INTERNAL_NODE && huffCursor < limitBits)
            node = Huff_GetBit(in) ? node->right : node->left;
        int ch = 0;
        if (node && node->symbol != HUFF_INTERNAL_NODE) {
            ch = node->symbol;
            // The escape announces a byte not seen before, so its eight raw bits follow. The first
            // symbol always takes this way, since the root is still the escape leaf.
            if (ch == HUFF_NYT) {
                ch = 0;
                for (int i = 0; i < 8 && huffCursor < limitBits; i++)
                    ch = (ch << 1) | Huff_GetBit(in);
            }
        }
        out[j] = (unsigned char)ch;
        // This must mirror the compressor's update after each symbol; one missed or extra update
        // would make the trees differ and garble what follows.
        Huff_AddSymbol(&tree, ch);
    }
    memcpy(msg->data + offset, out, count);
    msg->cursize = offset + count;
}
