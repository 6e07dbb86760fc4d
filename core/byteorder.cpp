// Byte-order conversion of file and network data.
#include "core/common.h"

// Reverses the bytes of 16-, 32- and 64-bit integers and floats, or passes them through unchanged,
// depending on the host. Two constant tables pair each Big and Little conversion with a swap or an
// identity function, and byteOrder points at the table in use. ByteOrder_Init sets that pointer,
// and the Big and Little functions call through it. Swapping twice restores the value, so the same
// call converts in both directions.
short SwapShort(short v)
{
    uint16_t u = (uint16_t)v;
    return (short)(uint16_t)((u >> 8) | (u << 8));
}

int32_t SwapLong(int32_t v)
{
    uint32_t u = (uint32_t)v;
    // Unsigned shifts bring in zeros instead of the sign: 0x11223344 gives 0x11, 0x2200, 0x330000
    // and 0x44000000, together 0x44332211.
    return (int32_t)((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24));
}

int64_t SwapLong64(int64_t v)
{
    uint64_t u = (uint64_t)v;
    uint64_t r = 0;
    for (int i = 0; i < 8; i++) {
        // Byte 0 goes in first and is pushed up by the seven that follow, so it ends on top.
        r = (r << 8) | ((u >> (8 * i)) & 0xff);
    }
    return (int64_t)r;
}

float SwapFloat(float v)
{
    int32_t bits;
    memcpy(&bits, &v, 4);
    bits = SwapLong(bits);
    memcpy(&v, &bits, 4);
    return v;
}

short IdentityShort(short v)
{
    return v;
}
int32_t IdentityLong(int32_t v)
{
    return v;
}
int64_t IdentityLong64(int64_t v)
{
    return v;
}
float IdentityFloat(float v)
{
    return v;
}

typedef struct {
    short (*bigShort)(short);
    short (*littleShort)(short);
    int32_t (*bigLong)(int32_t);
    int32_t (*littleLong)(int32_t);
    int64_t (*bigLong64)(int64_t);
    int64_t (*littleLong64)(int64_t);
    float (*bigFloat)(float);
    float (*littleFloat)(float);
} byteOrderTable_t;

static const byteOrderTable_t littleEndianHost = {
    SwapShort, IdentityShort, SwapLong, IdentityLong, SwapLong64, IdentityLong64, SwapFloat, IdentityFloat,
};
static const byteOrderTable_t bigEndianHost = {
    IdentityShort, SwapShort, IdentityLong, SwapLong, IdentityLong64, SwapLong64, IdentityFloat, SwapFloat,
};

// Set for a little-endian host from the start, so that a conversion made
// before ByteOrder_Init still works on x86.
static const byteOrderTable_t *byteOrder = &littleEndianHost;

void ByteOrder_Init(void)
{
    const uint16_t probe = 1;
    byte first;
    // The byte at the lowest address is 1 only where the low byte is stored first.
    memcpy(&first, &probe, 1);
    byteOrder = first == 1 ? &littleEndianHost : &bigEndianHost;
}

short BigShort(short v)
{
    return byteOrder->bigShort(v);
}
short LittleShort(short v)
{
    return byteOrder->littleShort(v);
}
int32_t BigLong(int32_t v)
{
    return byteOrder->bigLong(v);
}
int32_t LittleLong(int32_t v)
{
    return byteOrder->littleLong(v);
}
int64_t BigLong64(int64_t v)
{
    return byteOrder->bigLong64(v);
}
int64_t LittleLong64(int64_t v)
{
    return byteOrder->littleLong64(v);
}
float BigFloat(float v)
{
    return byteOrder->bigFloat(v);
}
float LittleFloat(float v)
{
    return byteOrder->littleFloat(v);
}
