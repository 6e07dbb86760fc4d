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
void *AAS_RouteTableAlloc(int size);
void AAS_RouteTableFree(void *block);
int AAS_RouteTableMemory(void);
void AAS_RouteTableStart(void);
int AAS_ReturnSecond(int any, int value);
void AAS_RouteTableStub(void);
void AAS_FreeRouteTable(void);
// Reads an open file of the given length into the current world's table
// record; closes the file.
int AAS_ReadRouteTable(int file, int fileLength);
void AAS_WriteRouteTable(void);
void AAS_WriteRouteShort(unsigned short value, int file);
void AAS_WriteRouteByte(unsigned char value, int file);
aasRouteChild_t *AAS_RouteTableChild(int areaNum);
aasRouteParentLink_t *AAS_RouteParentLinks(const aasRouteParent_t *parent);
aasRouteResult_t *AAS_RouteQuery(int areaNum, const vector3_t origin, int goalAreaNum);
void AAS_SetRouteListing(int count, unsigned short *areas, int *columns);
void AAS_FillRouteColumn(int goalAreaNum);
void AAS_FillRouteRows(aasRouteResult_t **rows);
int AAS_CountHiddenListed(const unsigned short *list, const int *values);
void AAS_PrependRouteNode(aasRouteNode_t **head, unsigned short a, unsigned short b);
int AAS_CountRouteNodes(const aasRouteNode_t *head);
