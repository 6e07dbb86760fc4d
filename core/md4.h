// MD4 message digest (RFC 1320) and the 32-bit block checksums folded from it.
#pragma once

typedef struct md4Context_s {
    unsigned int state[4];    // A, B, C, D
    unsigned int count[2];    // bit count, low word first
    unsigned char buffer[64]; // partial input block
} md4Context_t;

void MD4_Init(md4Context_t *ctx);
// Negative lengths are treated as empty input.
void MD4_Update(md4Context_t *ctx, const void *data, int length);
// Writes the 16 digest bytes and clears the context.
void MD4_Final(unsigned char digest[16], md4Context_t *ctx);
void MD4_Transform(unsigned int state[4], const unsigned char block[64]);
// Word/byte conversions, little-endian; length in bytes (a multiple of 4).
void MD4_Encode(unsigned char *out, const unsigned int *in, unsigned int length);
void MD4_Decode(unsigned int *out, const unsigned char *in, unsigned int length);

// The four little-endian digest words XORed together.
int Com_MD4Checksum(const void *data, int length);
// The same fold over the key's four little-endian bytes followed by the data.
int Com_MD4ChecksumKeyed(const void *data, int length, int key);
