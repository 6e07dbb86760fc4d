// The renderer's hunk (tr_hunk.cpp), on which models kept from one level
// to the next live, and the image readers' scratch buffers.
#pragma once
#include <stdint.h>

#define R_HUNK_SIZE 0x1800000

// Reserves the hunk's address range once per process and reuses it at
// every renderer start; what is in use stays. Drop error when the
// reservation fails.
void R_Hunk_Begin(void);
// size bytes rounded up to 32; a drop error (never
// null) without a hunk or past R_HUNK_SIZE (or the seams' cap).
void *R_Hunk_Alloc(int size);
// Gives every page back and empties the hunk; a drop error without one.
void R_Hunk_Reset(void);
// As R_Hunk_Reset, silently without a hunk; the range stays reserved.
void R_Hunk_Free(void);
// Nothing: the pages are committed as they are allocated.
void R_Hunk_End(void);
// Bytes allocated since the last reset.
int R_Hunk_SizeInUse(void);

// Scratch buffers: 0 the readers' decoded picture, 1 the upload, 2 the
// resampled picture. The answer has at least bytes bytes and lives until
// the next request for the same index or R_FreeScratchBuffers.
uint8_t *R_ScratchBuffer(int index, int bytes);
// Frees the three buffers; never fails.
void R_FreeScratchBuffers(void);

// Whole-file buffers, temporary and zone blocks and file-name lists a
// loader or command holds while what it calls may raise a drop error (the
// shaders and images a model or skin names, the world's lumps, the
// pictures of a cropped folder): the error skips the loader's own release, and
// the renderer's shutdown, which the error's recovery runs before the hunk
// is cleared, releases what is still held, last taken first.
void *R_HoldFile(void *buffer);
void *R_HoldTemp(void *block);
void *R_HoldZone(void *block);
char **R_HoldNameList(char **list);
// Releases a held buffer (the last one held) and forgets it; null does
// nothing.
void R_ReleaseHeld(void *buffer);
void R_ReleaseAllHeld(void);
