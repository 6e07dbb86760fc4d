// Engine memory: the main zone (tagged blocks), the small zone (short
// strings and command records) and the two-sided hunk (level data).
#pragma once
#include <cstddef>

// Zone block tags.
typedef enum : int {
    ZTAG_FREE = 0,
    ZTAG_GENERAL = 1,
    ZTAG_BOTLIB = 2,
    ZTAG_RENDERER = 3,
    ZTAG_SMALL = 4, // always the small zone
    ZTAG_STATIC = 5 // read-only blocks of Z_CopyString, never freed
} zoneTag_t;

#define ZONEID                  0x1D4A11
#define SMALL_ZONE_BYTES        (512 * 1024)
#define MIN_ZONE_MEGS           16
#define MIN_HUNK_MEGS           42
#define MIN_DEDICATED_HUNK_MEGS 1

// Header directly in front of every zone block's data; the block's last
// 4 bytes hold ZONEID as well. Zone data is therefore only 4-byte aligned.
typedef struct zoneBlock_s {
    int size;                 // whole block: header, data, trailer, rounding
    int tag;                  // zoneTag_t
    struct zoneBlock_s *next; // address order; the last block's next is the sentinel
    struct zoneBlock_s *prev;
    int zoneId; // ZONEID
} zoneBlock_t;

typedef struct {
    int totalSize;            // bytes of the whole zone including this header
    int usedBytes;            // sum of the sizes of allocated blocks
    zoneBlock_t sentinel;     // size 0, tag 1, zoneId 0; closes the ring
    zoneBlock_t *searchStart; // where the next allocation's search begins
} zoneHeap_t;

#if defined(__i386__)
static_assert(sizeof(zoneBlock_t) == 20, "zone block header is 20 bytes");
#endif

// Temporary hunk block header, 8 bytes in front of the data.
#define HUNK_TEMP_MAGIC 0x89537892u
#define HUNK_TEMP_FREED 0x89537893u
typedef struct {
    unsigned int magic;
    int size; // whole block including this header
} hunkTempHeader_t;
static_assert(sizeof(hunkTempHeader_t) == 8, "temporary hunk header is 8 bytes");

// One side of the hunk; byte counts measured from the side's own end.
typedef struct {
    int mark;
    int permanent;
    int temp; // top of permanent plus temporary use
    int tempHighwater;
} hunkSide_t;

// Zone.
void *Z_TagMalloc(int size, int tag); // first fit; not cleared; fatal on failure
void *Z_Malloc(int size);             // tag 1, zero-filled
void *Z_TryMalloc(int size);          // as Z_Malloc, NULL where it would fail
void *Z_TryTagMalloc(int size, int tag); // zero-filled, NULL where Z_TagMalloc would fail
void *Z_SmallAlloc(int size);         // small zone, not cleared
void Z_Free(void *ptr);
void Z_FreeAllTagged(int tag);
// Small-zone copy; "" and "0".."9" give shared read-only blocks that must
// never be written (Z_Free ignores them).
char *Z_CopyString(const char *text);
void Z_CheckHeap(void);
void Z_WriteAllZoneLogs(void);
void Com_TouchMemory(void);

// Start-up steps: the pools are created once.
void Com_StartSmallZone(void);
// The main zone of megs megabytes, at least MIN_ZONE_MEGS; without a start
// the first allocation makes one of MIN_ZONE_MEGS.
void Z_StartMainZone(int megs);
// The main zone of "com_zoneMegs" megabytes: the start-up reads the
// variable (core/startup.cpp), as the memory beneath the variables cannot.
void Com_StartMainZone(void);
void Com_StartHunk(void);
// The file system lends its count of whole-file buffers not yet freed: the
// hunk must not start beneath one. Answers 1, for a static initialiser.
int Hunk_LendFilesOutstanding(int (*count)(void));
// Give the pools back to the system; the next start makes them anew.
void Com_ShutdownZones(void);
void Com_ShutdownHunk(void);

// Hunk.
void *Hunk_Alloc(int size, int preference); // permanent, zero-filled; preference ignored
void *Hunk_AllocateTempMemory(int size);    // temporary, not cleared
void *Hunk_TryAllocateTempMemory(int size); // as above, NULL where it would fail
void Hunk_FreeTempMemory(void *ptr);        // last-in first-out
void Hunk_DropTempMemory(void);
void Hunk_Clear(void);
void Hunk_RecordMark(void);
void Hunk_RewindToMark(void);
int Hunk_HasMark(void);
int Hunk_FreeSpace(void);
void Com_CmdMeminfo(void); // "meminfo"

// In the sanitizer build memory that no block holds (free zone data, the
// hunk outside its blocks) is marked unaddressable, so that a read or write
// through a stale pointer is reported where it happens. Elsewhere these do
// nothing and nothing is poisoned.
void Com_PoisonMemory(const void *start, int length);
void Com_UnpoisonMemory(const void *start, int length);
int Com_MemoryIsPoisoned(const void *start, int length);

// The engine's copy, fill and compare. Copy ranges must not overlap.
void Com_CopyMemory(void *dest, const void *src, int length);
void Com_FillMemory(void *dest, int byteValue, int length);
int Com_SameMemory(const void *a, const void *b, int length);

// The hunk's counterparts of the zone logs (console log only).
void Hunk_Log(void);
void Hunk_SmallLog(void);
