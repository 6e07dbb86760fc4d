// CRC-16/CCITT-FALSE (aas_crc.cpp), which ties route caches and route
// tables to their worlds.
#pragma once

#include "botlib/bl_local.h"

void Crc16_Start(unsigned short *crc);
void Crc16_AddByte(unsigned short *crc, unsigned char byte);
void Crc16_AddBytes(unsigned short *crc, const void *bytes, int length);
unsigned short Crc16_OfBytes(const void *bytes, int length);
unsigned short Crc16_Finish(unsigned short crc);
