// Byte-order conversion of file and network data.
#include "core/common.h"

short SwapShort(short v)
{
    uint16_t u = (uint16_t)v;
    return (short)(uint16_t)((u >> 8) | (u << 8));
}

int32_t SwapLong(int32_t v)
{
    uint32_t u = (uint32_t)v;
    return (int32_t)((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24));
}

int64_t SwapLong64(int64_t v)
{
    uint64_t u = (uint64_t)v;
    uint64_t r = 0;
    for (int i = 0; i < 8; i++) {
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

// Filled for a little-endian host from the start, so that a conversion
// made before ByteOrder_Init still works on x86.
static short (*bo_bigShort)(short) = SwapShort;
static short (*bo_littleShort)(short) = IdentityShort;
static int32_t (*bo_bigLong)(int32_t) = SwapLong;
static int32_t (*bo_littleLong)(int32_t) = IdentityLong;
static int64_t (*bo_bigLong64)(int64_t) = SwapLong64;
static int64_t (*bo_littleLong64)(int64_t) = IdentityLong64;
static float (*bo_bigFloat)(float) = SwapFloat;
static float (*bo_littleFloat)(float) = IdentityFloat;

void ByteOrder_Init(void)
{
    const uint16_t probe = 1;
    byte first;
    memcpy(&first, &probe, 1);
    if (first == 1) {
        bo_bigShort = SwapShort;
        bo_littleShort = IdentityShort;
        bo_bigLong = SwapLong;
        bo_littleLong = IdentityLong;
        bo_bigLong64 = SwapLong64;
        bo_littleLong64 = IdentityLong64;
        bo_bigFloat = SwapFloat;
        bo_littleFloat = IdentityFloat;
    } else {
        bo_bigShort = IdentityShort;
        bo_littleShort = SwapShort;
        bo_bigLong = IdentityLong;
        bo_littleLong = SwapLong;
        bo_bigLong64 = IdentityLong64;
        bo_littleLong64 = SwapLong64;
        bo_bigFloat = IdentityFloat;
        bo_littleFloat = SwapFloat;
    }
}

short BigShort(short v)
{
    return bo_bigShort(v);
}
short LittleShort(short v)
{
    return bo_littleShort(v);
}
int32_t BigLong(int32_t v)
{
    return bo_bigLong(v);
}
int32_t LittleLong(int32_t v)
{
    return bo_littleLong(v);
}
int64_t BigLong64(int64_t v)
{
    return bo_bigLong64(v);
}
int64_t LittleLong64(int64_t v)
{
    return bo_littleLong64(v);
}
float BigFloat(float v)
{
    return bo_bigFloat(v);
}
float LittleFloat(float v)
{
    return bo_littleFloat(v);
}
