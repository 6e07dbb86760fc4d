// The route table: an optional precomputed summary of routes over chosen
// areas, stored beside the map. Nothing builds one while the program runs;
// the reader, writer and query serve tools and hosts that supply a table.
#include <stdlib.h>
#include <string.h>

#include "botlib/aas_crc.h"
#include "botlib/aas_local.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routetable.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"
#include "core/strings.h"

// Loads, saves, queries and frees the route table hanging on the current world's routing state,
// and fills result rows for a listing of areas. Blocks carry their own size, so one running byte
// count covers the arrays and the list nodes. Reading fills a record that must already be
// attached, checks it against the world's areas and rebuilds the per-area child index, which the
// file does not hold. Queries take their answers from AAS_AreaTravelTimeToGoalArea; the table's
// presence just enables them. Row filling needs AAS_SetRouteListing first, then AAS_FillRouteRows.
static int routeTableMemory;
// A ring of answers handed out by pointer; AAS_RouteQuery's mask of 63 depends on this size being
// 64.
static aasRouteResult_t routeResults[64];
static int routeResultIndex;
static int routeTableDisabled;

// Route-table building state.
static unsigned short numListedAreas;
// Borrowed from the caller of AAS_SetRouteListing, as columnIndex is; nothing here copies or frees
// them.
static unsigned short *listedAreas;
static int *columnIndex;
static aasRouteResult_t **resultRows;

int AAS_RouteTableMemory(void)
{
    return routeTableMemory;
}

// Eight bytes are added although the size needs four, which keeps the returned pointer on an
// 8-byte boundary. A request for 12 bytes allocates 20, raises the count by 12 and returns the
// address 8 bytes in.
void *AAS_RouteTableAlloc(int size)
{
    // The size rides in front of the block so a free can lower the count.
    int *block = (int *)calloc(1, size + 8);
    if (!block)
        return nullptr;
    block[0] = size;
    routeTableMemory += size;
    return block + 2;
}

void AAS_RouteTableFree(void *block)
{
    if (!block)
        return;
    // Steps back the two ints that the allocator stepped forward, so a pointer from another
    // allocator must not come here.
    int *b = (int *)block - 2;
    routeTableMemory -= b[0];
    free(b);
}

void AAS_RouteTableStart(void) {}
void AAS_EmptyExport(void) {}
int AAS_ReturnSecond(int any, int value)
{
    return value;
}
void AAS_RouteTableStub(void) {}

// Null members are skipped by AAS_RouteTableFree, so a record left half filled by a failed read
// can be freed too. The record goes last because its members are read from it, and it must itself
// come from AAS_RouteTableAlloc.
void AAS_FreeRouteTable(void)
{
    aasRouting_t *r = AAS_Routing();
    aasRouteTable_t *t = r->routeTable;
    if (!t)
        return;
    AAS_RouteTableFree(t->childIndex);
    AAS_RouteTableFree(t->children);
    AAS_RouteTableFree(t->parents);
    AAS_RouteTableFree(t->parentChildren);
    AAS_RouteTableFree(t->visibleParents);
    AAS_RouteTableFree(t->parentLinks);
    AAS_RouteTableFree(t);
    r->routeTable = nullptr;
}

// ---------------------------------------------------------------- file

static int AAS_ReadExact(void *buffer, int length, int file)
{
    return botimport.FS_Read(buffer, length, file) == length;
}

// Reads a count and that many records; refuses counts whose bytes would
// not fit an int or that run past the file.
static int AAS_ReadRouteArray(int file, int recordSize, int *count, void **out, int *remaining)
{
    int n;
    if (*remaining < 4 || !AAS_ReadExact(&n, 4, file))
        return 0;
    *remaining -= 4;
    n = LittleLong(n);
    // Dividing the bytes left avoids a product that could overflow: with 100 bytes left and
    // 12-byte records, a count of 8 passes and 9 is refused.
    if (n < 0 || n > *remaining / recordSize)
        return 0;
    *count = n;
    *out = AAS_RouteTableAlloc(n * recordSize > 0 ? n * recordSize : 1);
    // An empty array still gets a one-byte block, so a null here means a failed allocation, and a
    // count of 0 skips the read.
    if (!*out || (n && !AAS_ReadExact(*out, n * recordSize, file)))
        return 0;
    *remaining -= n * recordSize;
    return 1;
}

// The return paths close the file, so the caller must not close it again. On failure the arrays
// already read stay in the record until AAS_FreeRouteTable releases them.
int AAS_ReadRouteTable(int file, int fileLength)
{
    aasWorld_t *w = aasworld;
    aasRouteTable_t *t = AAS_Routing()->routeTable;
    int start = BotLib_Milliseconds();
    char ident[4];
    int version;
    unsigned short crc;
    // The header takes 10 bytes: 4 of ident, 4 of version and 2 of checksum.
    if (!t || fileLength < 10 || !AAS_ReadExact(ident, 4, file) || memcmp(ident, "XRTB", 4)) {
        AAS_PrintFatal("File is not an RTB file\n");
        botimport.FS_CloseHandle(file);
        return 0;
    }
    AAS_ReadExact(&version, 4, file);
    version = LittleLong(version);
    if (version != AAS_ROUTETABLE_VERSION) {
        AAS_PrintFatal("File is version %i not %i\n", version, AAS_ROUTETABLE_VERSION);
        botimport.FS_CloseHandle(file);
        return 0;
    }
    AAS_ReadExact(&crc, 2, file);
    crc = LittleShort(crc);
    // The table refers to areas by number, so it fits just the area records it was saved with; the
    // checksum over them ties the two together.
    if (crc != Crc16_OfBytes(w->areas, w->numAreas * (int)sizeof(aasArea_t))) {
        AAS_PrintFatal("Route-table is from different AAS file, ignoring.\n");
        botimport.FS_CloseHandle(file);
        return 0;
    }
    int remaining = fileLength - 10;
    // The order must match AAS_WriteRouteTable, as the arrays carry no tags. The first failure
    // stops the chain.
    int ok = AAS_ReadRouteArray(file, sizeof(aasRouteChild_t), &t->numChildren, (void **)&t->children,
                                &remaining) &&
             AAS_ReadRouteArray(file, sizeof(aasRouteParent_t), &t->numParents, (void **)&t->parents,
                                &remaining) &&
             AAS_ReadRouteArray(file, 2, &t->numParentChildren, (void **)&t->parentChildren, &remaining) &&
             AAS_ReadRouteArray(file, 2, &t->numVisibleParents, (void **)&t->visibleParents, &remaining) &&
             AAS_ReadRouteArray(file, sizeof(aasRouteParentLink_t), &t->numParentLinks,
                                (void **)&t->parentLinks, &remaining);
    if (ok) {
        // These numbers index childIndex below, so one past the world's areas would write outside
        // that block.
        for (int i = 0; i < t->numChildren; i++) {
            if (t->children[i].areaNum >= w->numAreas)
                ok = 0;
        }
        // An offset equal to the link count passes; AAS_RouteParentLinks then gives a
        // one-past-the-end pointer that must not be read.
        for (int i = 0; i < t->numParents; i++) {
            if (t->parents[i].firstParentLink < 0 || t->parents[i].firstParentLink > t->numParentLinks)
                ok = 0;
        }
    }
    if (!ok) {
        AAS_PrintFatal("Route-table is damaged, ignoring.\n");
        botimport.FS_CloseHandle(file);
        return 0;
    }
    // The block starts cleared and entries are stored plus one, so 0 can mean no child: child 0 is
    // stored as 1. If two children name the same area, the later one wins.
    t->childIndex = (unsigned short *)AAS_RouteTableAlloc(w->numAreas * 2 + 2);
    for (int i = 0; i < t->numChildren; i++)
        t->childIndex[t->children[i].areaNum] = (unsigned short)(i + 1);
    botimport.Print(BOTPRINT_MESSAGE, "Total Parents: %d\n", t->numParents);
    botimport.Print(BOTPRINT_MESSAGE, "Total Children: %d\n", t->numChildren);
    botimport.Print(BOTPRINT_MESSAGE, "Total Memory Used: %d\n", routeTableMemory);
    botimport.Print(BOTPRINT_MESSAGE, "Route-Table read time: %i\n", BotLib_Milliseconds() - start);
    botimport.FS_CloseHandle(file);
    return 1;
}

void AAS_WriteRouteShort(unsigned short value, int file)
{
    // Splitting by value gives the same file on either byte order: 0x1234 goes out as 0x34, then
    // 0x12.
    unsigned char b[2] = { (unsigned char)(value & 0xff), (unsigned char)(value >> 8) };
    botimport.FS_Write(b, 2, file);
}

void AAS_WriteRouteByte(unsigned char value, int file)
{
    botimport.FS_Write(&value, 1, file);
}

static void AAS_WriteRouteLong(int value, int file)
{
    int v = LittleLong(value);
    botimport.FS_Write(&v, 4, file);
}

void AAS_WriteRouteTable(void)
{
    aasWorld_t *w = aasworld;
    aasRouteTable_t *t = AAS_Routing()->routeTable;
    if (!t)
        return;
    char path[64];
    Com_sprintf(path, sizeof(path), "maps/%s.rtb", w->mapName);
    botimport.Print(BOTPRINT_MESSAGE, "\nsaving route-table to %s\n", path);
    // Starts at 0 so that an open which leaves it untouched counts as a failure.
    int file = 0;
    botimport.FS_FOpenFile(path, &file, 1);
    if (!file) {
        AAS_PrintFatal("Unable to open file: %s\n", path);
        return;
    }
    botimport.FS_Write("XRTB", 4, file);
    AAS_WriteRouteLong(AAS_ROUTETABLE_VERSION, file);
    AAS_WriteRouteShort(Crc16_OfBytes(w->areas, w->numAreas * (int)sizeof(aasArea_t)), file);
    AAS_WriteRouteLong(t->numChildren, file);
    for (int i = 0; i < t->numChildren; i++) {
        AAS_WriteRouteShort(t->children[i].areaNum, file);
        // Fills the record's pad, giving 2 + 2 + 4 + 4 = 12 bytes, the size the reader takes whole
        // children in.
        AAS_WriteRouteShort(0, file);
        AAS_WriteRouteLong(t->children[i].childWordA, file);
        AAS_WriteRouteLong(t->children[i].childWordB, file);
    }
    AAS_WriteRouteLong(t->numParents, file);
    for (int i = 0; i < t->numParents; i++) {
        const aasRouteParent_t *p = &t->parents[i];
        AAS_WriteRouteShort(p->areaNum, file);
        // Pad again: 2 + 2 and four longs make the 20 bytes of a parent record.
        AAS_WriteRouteShort(0, file);
        AAS_WriteRouteLong(p->parentWordA, file);
        AAS_WriteRouteLong(p->firstParentLink, file);
        AAS_WriteRouteLong(p->parentWordC, file);
        AAS_WriteRouteLong(p->parentWordD, file);
    }
    AAS_WriteRouteLong(t->numParentChildren, file);
    for (int i = 0; i < t->numParentChildren; i++)
        AAS_WriteRouteShort(t->parentChildren[i], file);
    AAS_WriteRouteLong(t->numVisibleParents, file);
    for (int i = 0; i < t->numVisibleParents; i++)
        AAS_WriteRouteShort(t->visibleParents[i], file);
    AAS_WriteRouteLong(t->numParentLinks, file);
    for (int i = 0; i < t->numParentLinks; i++) {
        AAS_WriteRouteShort(t->parentLinks[i].linkWordA, file);
        AAS_WriteRouteShort(t->parentLinks[i].linkWordB, file);
    }
    botimport.FS_CloseHandle(file);
}

// ---------------------------------------------------------------- queries

aasRouteChild_t *AAS_RouteTableChild(int areaNum)
{
    aasRouteTable_t *t = AAS_Routing()->routeTable;
    if (!t || !t->childIndex || areaNum <= 0 || areaNum >= aasworld->numAreas)
        return nullptr;
    int i = t->childIndex[areaNum];
    return i ? &t->children[i - 1] : nullptr;
}

// The offset is taken into the current world's links, so the parent must belong to that same
// table.
aasRouteParentLink_t *AAS_RouteParentLinks(const aasRouteParent_t *parent)
{
    aasRouteTable_t *t = AAS_Routing()->routeTable;
    return t ? t->parentLinks + parent->firstParentLink : nullptr;
}

aasRouteResult_t *AAS_RouteQuery(int areaNum, const vector3_t origin, int goalAreaNum)
{
    if (!AAS_Routing()->routeTable || routeTableDisabled)
        return nullptr;
    // The slot moves on before the lookup, so a failed query uses one up as well. A returned
    // record survives the next 63 calls and may be overwritten by the 64th.
    routeResultIndex = (routeResultIndex + 1) & 63;
    int t, reach;
    if (!AAS_AreaTravelTimeToGoalArea(areaNum, origin, goalAreaNum, TFL_DEFAULT, &t, &reach))
        return nullptr;
    aasRouteResult_t *res = &routeResults[routeResultIndex];
    res->reachability = (unsigned short)reach;
    res->travelTime = (unsigned short)t;
    return res;
}

// ---------------------------------------------------------------- building helpers

void AAS_SetRouteListing(int count, unsigned short *areas, int *columns)
{
    // The count is kept in 16 bits, so a listing must stay below 65,536 areas.
    numListedAreas = (unsigned short)count;
    listedAreas = areas;
    columnIndex = columns;
}

void AAS_FillRouteColumn(int goalAreaNum)
{
    if (!columnIndex || !resultRows || goalAreaNum <= 0 || goalAreaNum >= aasworld->numAreas)
        return;
    // Columns are stored plus one: an entry of 3 means column 2, and 0 becomes -1, an unlisted
    // goal.
    int column = columnIndex[goalAreaNum] - 1;
    if (column < 0)
        return;
    for (int i = 0; i < numListedAreas; i++) {
        int area = listedAreas[i];
        int t, reach;
        aasRouteResult_t *res = &resultRows[i][column];
        // Routes start from the listed area's centre, so a row describes the area as a whole
        // rather than a position in it.
        if (AAS_ValidArea(area) && AAS_AreaTravelTimeToGoalArea(area, aasworld->areas[area].center,
                                                                goalAreaNum, (int)0xffb80fff, &t, &reach)) {
            res->reachability = (unsigned short)reach;
            res->travelTime = (unsigned short)t;
        } else {
            res->reachability = 0xFFFF;
            res->travelTime = 0;
        }
    }
}

// The listing must be set beforehand. With n listed areas this makes up to n * n route lookups,
// and rows needs n rows, wide enough for the highest column in the listing.
void AAS_FillRouteRows(aasRouteResult_t **rows)
{
    resultRows = rows;
    for (int i = 0; i < numListedAreas; i++)
        AAS_FillRouteColumn(listedAreas[i]);
}

int AAS_CountHiddenListed(const unsigned short *list, const int *values)
{
    // The count starts at 1 and entries begin at list[1]. For the list {3, 5, 7, 9} with values 0,
    // 1 and 0 at 5, 7 and 9, the result is 3.
    int count = 1;
    for (int i = 1; i <= list[0]; i++) {
        if (!values[list[i]])
            count++;
    }
    return count;
}

// Nodes end up in the reverse of the order they were added, and must be released with
// AAS_RouteTableFree because they are counted blocks.
void AAS_PrependRouteNode(aasRouteNode_t **head, unsigned short a, unsigned short b)
{
    aasRouteNode_t *n = (aasRouteNode_t *)AAS_RouteTableAlloc(sizeof(aasRouteNode_t));
    if (!n)
        return;
    n->valueA = a;
    n->valueB = b;
    n->next = *head;
    *head = n;
}

int AAS_CountRouteNodes(const aasRouteNode_t *head)
{
    int n = 0;
    for (; head; head = head->next)
        n++;
    return n;
}
