// The route table's records and operations.
#pragma once

#include <stdint.h>

#define AAS_ROUTETABLE_VERSION 17

typedef struct {
    uint16_t areaNum;
    uint16_t pad;
    int32_t childWordA;
    int32_t childWordB;
} aasRouteChild_t;

typedef struct {
    uint16_t areaNum;
    uint16_t pad;
    int32_t parentWordA;
    int32_t firstParentLink;
    int32_t parentWordC;
    int32_t parentWordD;
} aasRouteParent_t;

typedef struct {
    uint16_t linkWordA;
    uint16_t linkWordB;
} aasRouteParentLink_t;

typedef struct {
    uint16_t reachability; // 0xFFFF for none
    uint16_t travelTime;
} aasRouteResult_t;

static_assert(sizeof(aasRouteChild_t) == 12, "aasRouteChild_t is 12 bytes");
static_assert(sizeof(aasRouteParent_t) == 20, "aasRouteParent_t is 20 bytes");

typedef struct aasRouteTable_s {
    uint16_t *childIndex; // per area, 1 + its child number, 0 for none
    int numChildren;
    aasRouteChild_t *children;
    int numParents;
    aasRouteParent_t *parents;
    int numParentChildren;
    uint16_t *parentChildren;
    int numVisibleParents;
    uint16_t *visibleParents;
    int numParentLinks;
    aasRouteParentLink_t *parentLinks;
} aasRouteTable_t;

typedef struct aasRouteNode_s {
    uint16_t valueA, valueB;
    struct aasRouteNode_s *next;
} aasRouteNode_t;

// Does nothing: an export slot nothing fills.
void AAS_EmptyExport(void);
// A cleared block of size bytes counted in the table's memory; null when the allocation fails.
void *AAS_RouteTableAlloc(int size);
// Frees a block of AAS_RouteTableAlloc and uncounts it; null does nothing.
void AAS_RouteTableFree(void *block);
// Bytes the route-table blocks hold now.
int AAS_RouteTableMemory(void);
// Does nothing.
void AAS_RouteTableStart(void);
// value itself.
int AAS_ReturnSecond(int any, int value);
// Does nothing.
void AAS_RouteTableStub(void);
// Frees the current world's route table; nothing without one.
void AAS_FreeRouteTable(void);
// Reads an open file of the given length into the current world's table
// record and closes the file; 1 when read, 0 after a fatal print for a
// wrong ident, version or checksum, or a damaged table.
int AAS_ReadRouteTable(int file, int fileLength);
// Writes the table to "maps/<map>.rtb"; a fatal print when the file cannot be opened, nothing without a table.
void AAS_WriteRouteTable(void);
// Writes the value as two little-endian bytes.
void AAS_WriteRouteShort(unsigned short value, int file);
// Writes the one byte.
void AAS_WriteRouteByte(unsigned char value, int file);
// The area's child record; null without a table or child, or for an invalid area.
aasRouteChild_t *AAS_RouteTableChild(int areaNum);
// The parent's first link; null without a table.
aasRouteParentLink_t *AAS_RouteParentLinks(const aasRouteParent_t *parent);
// One of 64 rotating result records with the first step and time (hundredths of a second); null when unreachable or without a table.
aasRouteResult_t *AAS_RouteQuery(int areaNum, const vector3_t origin, int goalAreaNum);
// Keeps the listed areas and the column of each goal area (1-based, 0 for none) for the fills.
void AAS_SetRouteListing(int count, unsigned short *areas, int *columns);
// Fills the goal area's column for every listed area (0xFFFF and 0 where unreachable); nothing outside the listing.
void AAS_FillRouteColumn(int goalAreaNum);
// Keeps rows and fills every listed area's column.
void AAS_FillRouteRows(aasRouteResult_t **rows);
// 1 plus the entries of the counted list (list[0] entries follow) whose value is 0.
int AAS_CountHiddenListed(const unsigned short *list, const int *values);
// Puts a new node with the two values at the head; nothing when the allocation fails.
void AAS_PrependRouteNode(aasRouteNode_t **head, unsigned short a, unsigned short b);
// Nodes in the list.
int AAS_CountRouteNodes(const aasRouteNode_t *head);
