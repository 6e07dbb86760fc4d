// MD4 message digest after RFC 1320, and the block checksums that pk3
// archives and maps are identified by.
#include "core/md4.h"

#include <string.h>

// Input bytes collect in the context's 64-byte buffer, and MD4_Transform mixes each full block
// into the four state words. MD4_Final sends the padding and the bit count through MD4_Update as
// well, so the last block takes the same path as the data. The two checksum functions run the
// whole sequence on a stack context and fold the digest into one int. A context needs MD4_Init
// before its first update, and again after MD4_Final, which wipes it.
#define MD4_F(x, y, z) (((x) & (y)) | ((~(x)) & (z)))
#define MD4_G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD4_ROTL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))

// One step changes only its first argument. Callers rotate the argument order from step to step
// instead of moving values between variables.
#define MD4_FF(a, b, c, d, x, s)                                                                             \
    {                                                                                                        \
        (a) += MD4_F((b), (c), (d)) + (x);                                                                   \
        (a) = MD4_ROTL((a), (s));                                                                            \
    }
#define MD4_GG(a, b, c, d, x, s)                                                                             \
    {                                                                                                        \
        (a) += MD4_G((b), (c), (d)) + (x) + 0x5a827999u;                                                     \
        (a) = MD4_ROTL((a), (s));                                                                            \
    }
#define MD4_HH(a, b, c, d, x, s)                                                                             \
    {                                                                                                        \
        (a) += MD4_H((b), (c), (d)) + (x) + 0x6ed9eba1u;                                                     \
        (a) = MD4_ROTL((a), (s));                                                                            \
    }

// The 0x80 marker byte is followed by 63 zeros. MD4_Final takes between 1 and 64 bytes from here,
// so the table can't be shorter.
static const unsigned char md4Padding[64] = { 0x80 };

void MD4_Encode(unsigned char *out, const unsigned int *in, unsigned int length)
{
    for (unsigned int i = 0, j = 0; j + 4 <= length; i++, j += 4) {
        out[j] = (unsigned char)(in[i] & 0xff);
        out[j + 1] = (unsigned char)((in[i] >> 8) & 0xff);
        out[j + 2] = (unsigned char)((in[i] >> 16) & 0xff);
        out[j + 3] = (unsigned char)((in[i] >> 24) & 0xff);
    }
}

// Assembling bytes by shifts gives the same words on any host and needs no alignment of the input:
// 01 02 03 04 becomes 0x04030201. The casts come before the shifts so that a top byte of 0x80 or
// more doesn't land in a signed int's sign bit.
void MD4_Decode(unsigned int *out, const unsigned char *in, unsigned int length)
{
    for (unsigned int i = 0, j = 0; j + 4 <= length; i++, j += 4)
        out[i] = (unsigned int)in[j] | ((unsigned int)in[j + 1] << 8) | ((unsigned int)in[j + 2] << 16) |
                 ((unsigned int)in[j + 3] << 24);
}

void MD4_Transform(unsigned int state[4], const unsigned char block[64])
{
    unsigned int a = state[0], b = state[1], c = state[2], d = state[3], x[16];

    MD4_Decode(x, block, 64);

    // Round 1
    MD4_FF(a, b, c, d, x[0], 3);
    MD4_FF(d, a, b, c, x[1], 7);
    MD4_FF(c, d, a, b, x[2], 11);
    MD4_FF(b, c, d, a, x[3], 19);
    MD4_FF(a, b, c, d, x[4], 3);
    MD4_FF(d, a, b, c, x[5], 7);
    MD4_FF(c, d, a, b, x[6], 11);
    MD4_FF(b, c, d, a, x[7], 19);
    MD4_FF(a, b, c, d, x[8], 3);
    MD4_FF(d, a, b, c, x[9], 7);
    MD4_FF(c, d, a, b, x[10], 11);
    MD4_FF(b, c, d, a, x[11], 19);
    MD4_FF(a, b, c, d, x[12], 3);
    MD4_FF(d, a, b, c, x[13], 7);
    MD4_FF(c, d, a, b, x[14], 11);
    MD4_FF(b, c, d, a, x[15], 19);

    // Round 2
    MD4_GG(a, b, c, d, x[0], 3);
    // This round takes the words by columns: 0, 4, 8, 12, then 1, 5, 9, 13, and so on.
    MD4_GG(d, a, b, c, x[4], 5);
    MD4_GG(c, d, a, b, x[8], 9);
    MD4_GG(b, c, d, a, x[12], 13);
    MD4_GG(a, b, c, d, x[1], 3);
    MD4_GG(d, a, b, c, x[5], 5);
    MD4_GG(c, d, a, b, x[9], 9);
    MD4_GG(b, c, d, a, x[13], 13);
    MD4_GG(a, b, c, d, x[2], 3);
    MD4_GG(d, a, b, c, x[6], 5);
    MD4_GG(c, d, a, b, x[10], 9);
    MD4_GG(b, c, d, a, x[14], 13);
    MD4_GG(a, b, c, d, x[3], 3);
    MD4_GG(d, a, b, c, x[7], 5);
    MD4_GG(c, d, a, b, x[11], 9);
    MD4_GG(b, c, d, a, x[15], 13);

    // Round 3
    MD4_HH(a, b, c, d, x[0], 3);
    // Here the word order is the 4-bit index with its bits reversed: step 1 takes word 8, step 2
    // word 4, step 3 word 12.
    MD4_HH(d, a, b, c, x[8], 9);
    MD4_HH(c, d, a, b, x[4], 11);
    MD4_HH(b, c, d, a, x[12], 15);
    MD4_HH(a, b, c, d, x[2], 3);
    MD4_HH(d, a, b, c, x[10], 9);
    MD4_HH(c, d, a, b, x[6], 11);
    MD4_HH(b, c, d, a, x[14], 15);
    MD4_HH(a, b, c, d, x[1], 3);
    MD4_HH(d, a, b, c, x[9], 9);
    MD4_HH(c, d, a, b, x[5], 11);
    MD4_HH(b, c, d, a, x[13], 15);
    MD4_HH(a, b, c, d, x[3], 3);
    MD4_HH(d, a, b, c, x[11], 9);
    MD4_HH(c, d, a, b, x[7], 11);
    MD4_HH(b, c, d, a, x[15], 15);

    // The old state is added back in, so it must stay untouched while the rounds work on copies.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD4_Init(md4Context_t *ctx)
{
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    memset(ctx->buffer, 0, sizeof(ctx->buffer));
}

void MD4_Update(md4Context_t *ctx, const void *data, int length)
{
    if (length <= 0 || !data)
        return;
    const unsigned char *input = (const unsigned char *)data;
    unsigned int len = (unsigned int)length;
    // The count is in bits, so shifting by 3 gives bytes and the mask gives the fill of the
    // buffer: after 70 bytes it is 6.
    unsigned int index = (ctx->count[0] >> 3) & 0x3f;

    unsigned int bitsLow = len << 3;
    ctx->count[0] += bitsLow;
    // An unsigned sum smaller than what was added has wrapped, so a carry goes to the high word.
    if (ctx->count[0] < bitsLow)
        ctx->count[1]++;
    // These are the three top bits that the shift by 3 pushed out of the low word.
    ctx->count[1] += len >> 29;

    unsigned int partLen = 64 - index;
    unsigned int i = 0;
    // With 60 bytes waiting and 100 new ones, 4 complete the buffer, 64 are hashed straight from
    // the input and 32 are left for the buffer.
    if (len >= partLen) {
        memcpy(&ctx->buffer[index], input, partLen);
        MD4_Transform(ctx->state, ctx->buffer);
        for (i = partLen; i + 63 < len; i += 64)
            MD4_Transform(ctx->state, &input[i]);
        index = 0;
    }
    memcpy(&ctx->buffer[index], &input[i], len - i);
}

void MD4_Final(unsigned char digest[16], md4Context_t *ctx)
{
    // The length must be saved before padding, because MD4_Update counts the padding too.
    unsigned char bits[8];
    MD4_Encode(bits, ctx->count, 8);

    unsigned int index = (ctx->count[0] >> 3) & 0x3f;
    // Padding stops 8 bytes short of a block end, leaving room for the count: 3 bytes waiting take
    // 53, while 60 take 60 and spill into another block.
    unsigned int padLen = (index < 56) ? (56 - index) : (120 - index);
    MD4_Update(ctx, md4Padding, (int)padLen);
    MD4_Update(ctx, bits, 8);

    MD4_Encode(digest, ctx->state, 16);
    memset(ctx, 0, sizeof(*ctx));
}

static int MD4_Fold(md4Context_t *ctx)
{
    unsigned char digest[16];
    unsigned int words[4];
    MD4_Final(digest, ctx);
    MD4_Decode(words, digest, 16);
    return (int)(words[0] ^ words[1] ^ words[2] ^ words[3]);
}

int Com_MD4Checksum(const void *data, int length)
{
    md4Context_t ctx;
    MD4_Init(&ctx);
    MD4_Update(&ctx, data, length);
    return MD4_Fold(&ctx);
}

// The key goes in first, so it affects the state from the first block on. Null data or a length of
// zero or less leaves a checksum of the key alone.
int Com_MD4ChecksumKeyed(const void *data, int length, int key)
{
    unsigned char keyBytes[4];
    unsigned int k = (unsigned int)key;
    MD4_Encode(keyBytes, &k, 4);

    md4Context_t ctx;
    MD4_Init(&ctx);
    MD4_Update(&ctx, keyBytes, 4);
    MD4_Update(&ctx, data, length);
    return MD4_Fold(&ctx);
}
