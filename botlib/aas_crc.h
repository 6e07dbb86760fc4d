// CRC-16/CCITT-FALSE (aas_crc.cpp), which ties route caches and route
// tables to their worlds.
#pragma once

#include "botlib/bl_local.h"

// Sets crc to the start value 0xFFFF.
void Crc16_Start(unsigned short *crc);
// Folds one byte into crc.
void Crc16_AddByte(unsigned short *crc, unsigned char byte);
// Folds length bytes into crc; length <= 0 adds nothing.
void Crc16_AddBytes(unsigned short *crc, const void *bytes, int length);
// The CRC of the bytes from the start value.
unsigned short Crc16_OfBytes(const void *bytes, int length);
// crc itself: there is no final XOR.
unsigned short Crc16_Finish(unsigned short crc);
