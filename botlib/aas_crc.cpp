// CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, no reflection, no
// final XOR), which ties route caches and route tables to their worlds.
#include "botlib/aas_crc.h"

// Computes a 16-bit CRC a byte at a time through a table that the first added byte builds; a
// caller sets the value with Crc16_Start, then folds in data in any number of pieces, as
// Crc16_OfBytes does for one block.
static unsigned short crc_table[256];
static int crc_tableBuilt;

static void Crc16_BuildTable(void)
{
    for (int i = 0; i < 256; i++) {
        unsigned int crc = (unsigned int)i << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        // For i = 1 seven shifts give 0x8000, the eighth XORs in 0x1021, and the cast leaves
        // 0x1021.
        crc_table[i] = (unsigned short)crc;
    }
    crc_tableBuilt = 1;
}

void Crc16_Start(unsigned short *crc)
{
    *crc = 0xffff;
}

void Crc16_AddByte(unsigned short *crc, unsigned char byte)
{
    if (!crc_tableBuilt)
        Crc16_BuildTable();
    *crc = (unsigned short)((*crc << 8) ^ crc_table[(*crc >> 8) ^ byte]);
}

void Crc16_AddBytes(unsigned short *crc, const void *bytes, int length)
{
    const unsigned char *p = (const unsigned char *)bytes;
    for (int i = 0; i < length; i++)
        Crc16_AddByte(crc, p[i]);
}

unsigned short Crc16_OfBytes(const void *bytes, int length)
{
    unsigned short crc;
    Crc16_Start(&crc);
    Crc16_AddBytes(&crc, bytes, length);
    return crc;
}

unsigned short Crc16_Finish(unsigned short crc)
{
    return crc;
}
