// Clustering: portal areas found from the area geometry, clusters flooded
// over the reachabilities, areas numbered inside their clusters, and the
// retry without a portal that separates more or fewer than two clusters.
// Floods use explicit stacks: they can reach as deep as the area count.
#include <stdlib.h>
#include <string.h>

#include "botlib/aas_cluster.h"
#include "botlib/aas_file.h"
#include "botlib/aas_local.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_world.h"
#include "botlib/bl_local.h"

// Divides the map's areas into clusters that meet only at portal areas. AAS_ComputeClusters marks
// candidates with AAS_TryPortalAtArea, then repeats a pass that lists the portals, floods the
// clusters and checks that each portal has one on both sides. A pass that fails over a portal
// clears that area's portal bit, and the next starts again from empty tables. The bits in
// aasworld's area contents are what carries over between passes. An area's cluster field is 0 for
// none, a cluster number, or an encoded portal number; entry 0 of the portal and cluster tables
// stays unused.
#define AAS_MAX_PORTALS         65536
#define AAS_MAX_PORTALINDEXSIZE 65536
#define AAS_MAX_CLUSTERS        65536
#define MAX_PORTALAREAS         1024

void AAS_StartClusterUnit(void) {}

void AAS_StopClusterUnit(void) {}

// Answers the masked bit itself, so callers test for non-zero; AAS_ComputeClusters turns it into 1
// before adding it up.
static int AAS_IsPortal(int areaNum)
{
    return aasworld->areaSettings[areaNum].contents & AREACONTENTS_CLUSTERPORTAL;
}

// The area on the other side of a face.
static int AAS_OtherArea(const aasFace_t *face, int areaNum)
{
    return face->frontArea != areaNum ? face->frontArea : face->backArea;
}

static void AAS_ClearAreaClusters(void)
{
    for (int i = 1; i < aasworld->numAreas; i++)
        aasworld->areaSettings[i].cluster = 0;
}

// Matches plain cluster numbers. A portal area's field holds its encoded portal number instead, so
// the portal's link to the cluster has to be removed through AAS_DropPortalClusterRefs.
void AAS_ClearCluster(int clusterNum)
{
    for (int i = 1; i < aasworld->numAreas; i++) {
        if (aasworld->areaSettings[i].cluster == clusterNum)
            aasworld->areaSettings[i].cluster = 0;
    }
}

void AAS_DropPortalClusterRefs(int clusterNum)
{
    for (int i = 1; i < aasworld->numPortals; i++) {
        aasPortal_t *p = &aasworld->portals[i];
        if (p->frontCluster == clusterNum)
            p->frontCluster = 0;
        if (p->backCluster == clusterNum)
            p->backCluster = 0;
    }
}

void AAS_ClearPortalBits(void)
{
    for (int i = 1; i < aasworld->numAreas; i++)
        aasworld->areaSettings[i].contents &= ~AREACONTENTS_CLUSTERPORTAL;
}

// Undoes the removals of the clustering passes: AAS_ComputeClusters sets the copy bit on each
// portal before the first pass, and the passes clear only the portal bit. It adds bits and takes
// none away.
void AAS_RestorePortalsFromCopies(void)
{
    for (int i = 1; i < aasworld->numAreas; i++) {
        if (aasworld->areaSettings[i].contents & AREACONTENTS_PORTALCOPY)
            aasworld->areaSettings[i].contents |= AREACONTENTS_CLUSTERPORTAL;
    }
}

int AAS_ClusterZeroStub(void)
{
    return 0;
}

// Input and output of the flood below. The caller provides areas with room for maxAreas entries
// and pending with one flag per area number; found areas are appended after the numAreas already
// there.
aasFloodList_t aasfloodlist;

// Collects the areas connected to areaNum through faces, solid ones included, as long as their
// pending flag is set. The starting area is entered whatever its flag says.
void AAS_FloodListedAreas_r(int areaNum)
{
    aasWorld_t *w = aasworld;
    aasFloodList_t *fl = &aasfloodlist;
    if (!fl->areas || !fl->pending || areaNum <= 0 || areaNum >= w->numAreas)
        return;
    // The recursion's order with a stack of its frames: an area is entered
    // once, so the stack holds at most every area.
    int *areas = (int *)BotMem_Alloc(w->numAreas * 2 * (int)sizeof(int));
    // One allocation serves both stacks: with 100 areas, entries 0..99 hold the areas and 100..199
    // the next face to look at in each.
    int *nextFace = areas + w->numAreas;
    int depth = 0;
    auto enter = [&](int area) {
        // When the list is full the area is not recorded, but its flag is still cleared and the
        // flood goes on through it.
        if (fl->numAreas < fl->maxAreas)
            fl->areas[fl->numAreas++] = area;
        fl->pending[area] = 0;
        areas[depth] = area;
        nextFace[depth++] = 0;
    };
    enter(areaNum);
    while (depth > 0) {
        int area = areas[depth - 1];
        const aasArea_t *a = &w->areas[area];
        if (nextFace[depth - 1] >= a->numFaces) {
            depth--;
            continue;
        }
        // Face indices are signed and the magnitude is the face number. The position is advanced
        // before a neighbour is entered, so this area later resumes with its following face.
        const aasFace_t *face = &w->faces[abs(w->faceIndex[a->firstFace + nextFace[depth - 1]++])];
        int other = AAS_OtherArea(face, area);
        if (other > 0 && other < w->numAreas && fl->pending[other])
            enter(other);
    }
    BotMem_Free(areas);
}

// ---------------------------------------------------------------- portals and clusters

static int AAS_AddClusterToPortal(int areaNum, int clusterNum)
{
    aasWorld_t *w = aasworld;
    int portalNum;
    for (portalNum = 1; portalNum < w->numPortals; portalNum++) {
        if (w->portals[portalNum].areaNum == areaNum)
            break;
    }
    if (portalNum >= w->numPortals) {
        AAS_PrintFatal("no portal of area %d", areaNum);
        return 1;
    }
    aasPortal_t *p = &w->portals[portalNum];
    // Several areas of one cluster can reach the same portal, and only the first contact counts.
    // Front and back are filled in order of arrival and say nothing about geometry.
    if (p->frontCluster == clusterNum || p->backCluster == clusterNum)
        return 1;
    if (!p->frontCluster) {
        p->frontCluster = clusterNum;
    } else if (!p->backCluster) {
        p->backCluster = clusterNum;
    } else {
        // A third cluster touches the portal. With its bit cleared, AAS_BuildPortals leaves the
        // area out in the next pass, and the 0 ends the current one.
        BotLog_Write("portal using area %d is seperating more than two clusters\r\n", areaNum);
        w->areaSettings[areaNum].contents &= ~AREACONTENTS_CLUSTERPORTAL;
        return 0;
    }
    if (w->portalIndexSize >= AAS_MAX_PORTALINDEXSIZE) {
        AAS_PrintFatal("AAS_MAX_PORTALINDEXSIZE");
        return 1;
    }
    aasCluster_t *c = &w->clusters[clusterNum];
    // The field must not look like a cluster number, or the flood from the portal's other side
    // would stop with an error. Both sides store the same value.
    w->areaSettings[areaNum].cluster = AAS_ClusterFieldOfPortal(portalNum);
    // A cluster's portals lie in one run of the index. This works because one cluster is grown at
    // a time: with firstPortal 5 and two portals so far, the next goes to entry 7, which is also
    // the current portalIndexSize.
    w->portalIndex[c->firstPortal + c->numPortals] = portalNum;
    w->portalIndexSize++;
    c->numPortals++;
    return 1;
}

int AAS_FloodClusterAreas_r(int areaNum, int clusterNum)
{
    aasWorld_t *w = aasworld;
    int *stack = (int *)BotMem_Alloc((w->reachabilitySize + 2) * (int)sizeof(int));
    int depth = 0, result = 1;
    stack[depth++] = areaNum;
    while (depth > 0 && result) {
        int area = stack[--depth];
        if (area <= 0 || area >= w->numAreas) {
            AAS_PrintFatal("AAS_FloodClusterAreas_r: areanum out of range");
            result = 0;
            break;
        }
        aasAreaSettings_t *s = &w->areaSettings[area];
        // Tested before the portal bit, since a portal's encoded field does not count as a
        // cluster. Meeting another cluster means that two touch with no portal between them. This
        // failure removes no portal bit, so repeating the pass cannot cure it.
        if (AAS_ClusterFieldIsCluster(s->cluster)) {
            if (s->cluster == clusterNum)
                continue;
            AAS_PrintFatal("cluster %d touched cluster %d at area %d\r\n", clusterNum, s->cluster, area);
            result = 0;
            break;
        }
        // The flood ends at a portal and its links are not followed, which is what keeps the
        // cluster on this side.
        if (AAS_IsPortal(area)) {
            result = AAS_AddClusterToPortal(area, clusterNum);
            continue;
        }
        s->cluster = clusterNum;
        // A provisional number; AAS_NumberAreasOfCluster assigns the final one once the cluster is
        // complete.
        s->clusterAreaNum = w->clusters[clusterNum].numAreas++;
        // Reversed, so the first reachability is followed first. An area
        // joins once, so the stack never holds more than the links.
        for (int i = s->numReachableAreas - 1; i >= 0; i--) {
            int next = w->reachability[s->firstReachableArea + i].areaNum;
            if (next)
                stack[depth++] = next;
        }
    }
    BotMem_Free(stack);
    return result;
}

// Links run one way, so the forward flood misses an area that leads into the cluster but cannot be
// reached from it. Such an area is flooded here as well: if B links to A and A is in the cluster,
// B joins it.
static int AAS_FloodClusterByReachability(int clusterNum)
{
    aasWorld_t *w = aasworld;
    for (int i = 1; i < w->numAreas; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        if (s->cluster || AAS_IsPortal(i) || !s->numReachableAreas)
            continue;
        for (int j = 0; j < s->numReachableAreas; j++) {
            int next = w->reachability[s->firstReachableArea + j].areaNum;
            if (AAS_IsPortal(next) || !w->areaSettings[next].cluster)
                continue;
            if (!AAS_FloodClusterAreas_r(i, clusterNum))
                return 0;
            // The scan starts over at area 1, because the areas just added can make lower-numbered
            // ones eligible. It ends since each restart follows at least one newly assigned area.
            i = 0;
            break;
        }
    }
    return 1;
}

// Numbers the cluster's portals on their side of it: those with
// reachabilities (withReach 1), those without (0) or all (-1).
static void AAS_NumberPortalsInPass(aasCluster_t *c, int clusterNum, int withReach)
{
    aasWorld_t *w = aasworld;
    for (int i = 0; i < c->numPortals; i++) {
        aasPortal_t *p = &w->portals[w->portalIndex[c->firstPortal + i]];
        if (withReach >= 0 && (AAS_AreaReachability(p->areaNum) > 0) != withReach)
            continue;
        // A portal has one number in each of its two clusters. If its front is cluster 3 and its
        // back is 5, numbering cluster 5 writes entry 1.
        p->clusterAreaNum[p->frontCluster == clusterNum ? 0 : 1] = c->numAreas++;
        if (withReach > 0)
            c->numReachabilityAreas++;
    }
}

// Continues from the cluster's current numAreas without a reset, so a second call would number the
// portals again. The count of reachability areas stays as it is.
void AAS_NumberPortalsOfCluster(int clusterNum)
{
    if (clusterNum <= 0 || clusterNum >= aasworld->numClusters)
        return;
    AAS_NumberPortalsInPass(&aasworld->clusters[clusterNum], clusterNum, -1);
}

static void AAS_NumberAreasOfCluster(int clusterNum)
{
    aasWorld_t *w = aasworld;
    aasCluster_t *c = &w->clusters[clusterNum];
    // Discards the provisional numbers. With two ordinary areas and one portal that have
    // reachabilities, these get 0, 1 and 2, and the areas without any follow from 3;
    // numReachabilityAreas is then 3.
    c->numAreas = 0;
    c->numReachabilityAreas = 0;
    // Areas with reachabilities first: routing counts on it.
    for (int pass = 1; pass >= 0; pass--) {
        for (int i = 1; i < w->numAreas; i++) {
            aasAreaSettings_t *s = &w->areaSettings[i];
            if (s->cluster != clusterNum || (AAS_AreaReachability(i) > 0) != pass)
                continue;
            s->clusterAreaNum = c->numAreas++;
            if (pass)
                c->numReachabilityAreas++;
        }
        AAS_NumberPortalsInPass(c, clusterNum, pass);
    }
}

static int AAS_BuildClusters(void)
{
    aasWorld_t *w = aasworld;
    AAS_ClearAreaClusters();
    // An area without reachabilities starts no cluster. It can still join one when another area
    // links to it; otherwise its field stays 0.
    for (int i = 1; i < w->numAreas; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        if (s->cluster || !s->numReachableAreas || AAS_IsPortal(i))
            continue;
        if (w->numClusters >= AAS_MAX_CLUSTERS) {
            AAS_PrintFatal("AAS_MAX_CLUSTERS");
            return 0;
        }
        int clusterNum = w->numClusters;
        aasCluster_t *c = &w->clusters[clusterNum];
        c->numAreas = 0;
        c->numReachabilityAreas = 0;
        c->firstPortal = w->portalIndexSize;
        c->numPortals = 0;
        if (!AAS_FloodClusterAreas_r(i, clusterNum) || !AAS_FloodClusterByReachability(clusterNum))
            return 0;
        AAS_NumberAreasOfCluster(clusterNum);
        // Counted only when complete. After a failure the caller resets the counts and fills the
        // tables again.
        w->numClusters++;
    }
    return 1;
}

static void AAS_BuildPortals(void)
{
    aasWorld_t *w = aasworld;
    for (int i = 1; i < w->numAreas; i++) {
        if (!AAS_IsPortal(i))
            continue;
        if (w->numPortals >= AAS_MAX_PORTALS) {
            AAS_PrintFatal("AAS_MAX_PORTALS");
            return;
        }
        aasPortal_t *p = &w->portals[w->numPortals];
        // The table is reused by each pass, and cluster numbers left from an earlier one would
        // make the portal look already connected.
        memset(p, 0, sizeof(*p));
        p->areaNum = i;
        BotLog_Write("portal %d: area %d\r\n", w->numPortals, i);
        w->numPortals++;
    }
}

// A portal with the same cluster all around it gets a front but no back and is no separator. Only
// the first such portal loses its bit, because removing it changes the clusters by which the
// others are judged.
static int AAS_CheckPortalClusters(void)
{
    aasWorld_t *w = aasworld;
    for (int i = 1; i < w->numPortals; i++) {
        const aasPortal_t *p = &w->portals[i];
        if (!p->frontCluster) {
            w->areaSettings[p->areaNum].contents &= ~AREACONTENTS_CLUSTERPORTAL;
            BotLog_Write("portal area %d has no front cluster\r\n", p->areaNum);
            return 0;
        }
        if (!p->backCluster) {
            w->areaSettings[p->areaNum].contents &= ~AREACONTENTS_CLUSTERPORTAL;
            BotLog_Write("portal area %d has no back cluster\r\n", p->areaNum);
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------- portal candidates

// 1 when every listed area reaches every other through non-solid faces
// between listed areas.
static int AAS_AreasConnected(const int *list, int count)
{
    // An empty list answers 0, so a candidate portal with nothing on one side is turned down.
    if (count <= 0)
        return 0;
    if (count == 1)
        return 1;
    aasWorld_t *w = aasworld;
    // The marks follow positions in the list, not area numbers. An area is pushed when it is first
    // marked, so MAX_PORTALAREAS entries are enough as long as count does not exceed that.
    int marked[MAX_PORTALAREAS], stack[MAX_PORTALAREAS];
    memset(marked, 0, sizeof(marked));
    int depth = 0, reached = 1;
    marked[0] = 1;
    stack[depth++] = list[0];
    while (depth > 0) {
        int area = stack[--depth];
        const aasArea_t *a = &w->areas[area];
        for (int f = 0; f < a->numFaces; f++) {
            const aasFace_t *face = &w->faces[abs(w->faceIndex[a->firstFace + f])];
            if (face->faceFlags & FACE_SOLID)
                continue;
            int other = AAS_OtherArea(face, area);
            for (int k = 0; k < count; k++) {
                if (list[k] == other && !marked[k]) {
                    marked[k] = 1;
                    reached++;
                    stack[depth++] = other;
                }
            }
        }
    }
    return reached == count;
}

static int AAS_InList(const int *list, int count, int value)
{
    for (int i = 0; i < count; i++) {
        if (list[i] == value)
            return 1;
    }
    return 0;
}

// The group of areas around area whose presence types are ever smaller
// subsets: they make one portal together.
static int AAS_CollectSubsetPresenceAreas(int *list, int areaNum)
{
    aasWorld_t *w = aasworld;
    int stack[MAX_PORTALAREAS];
    int count = 0, depth = 0;
    list[count++] = areaNum;
    stack[depth++] = areaNum;
    while (depth > 0) {
        int area = stack[--depth];
        int presence = w->areaSettings[area].presenceType;
        const aasArea_t *a = &w->areas[area];
        for (int f = 0; f < a->numFaces; f++) {
            const aasFace_t *face = &w->faces[abs(w->faceIndex[a->firstFace + f])];
            if (face->faceFlags & FACE_SOLID)
                continue;
            int other = AAS_OtherArea(face, area);
            int otherPresence = w->areaSettings[other].presenceType;
            // Goes on only with a strict subset of the presence bits. From presence 6, a neighbour
            // with 2 is taken; one with 6 loses nothing and one with 3 adds a bit, so both are
            // passed over. The comparison is with the area just popped, which lets the group
            // narrow step by step.
            if (!(presence & ~otherPresence) || (otherPresence & ~presence))
                continue;
            if (AAS_InList(list, count, other))
                continue;
            if (count >= MAX_PORTALAREAS) {
                AAS_PrintFatal("MAX_PORTALAREAS");
                break;
            }
            list[count++] = other;
            stack[depth++] = other;
        }
    }
    return count;
}

// One of the two boundary planes of a candidate group, with the group's open faces on it and the
// distinct areas beyond them. A plane of -1 means the side has not been met yet.
typedef struct {
    int plane;
    int numFaces, numAreas;
    int faces[MAX_PORTALAREAS];
    int areas[MAX_PORTALAREAS];
} aasPortalSide_t;

static int AAS_TryPortalAtArea(int areaNum)
{
    aasWorld_t *w = aasworld;
    if (AAS_IsPortal(areaNum) || !AAS_AreaGrounded(areaNum))
        return 0;
    // Static to keep these large arrays off the stack, so the function is not reentrant. The
    // counts are cleared for the current group below.
    static int list[MAX_PORTALAREAS];
    static aasPortalSide_t sides[2];
    static int frontCount[MAX_PORTALAREAS], backCount[MAX_PORTALAREAS];
    int count = AAS_CollectSubsetPresenceAreas(list, areaNum);
    sides[0].plane = sides[1].plane = -1;
    sides[0].numFaces = sides[0].numAreas = sides[1].numFaces = sides[1].numAreas = 0;
    memset(frontCount, 0, count * sizeof(int));
    memset(backCount, 0, count * sizeof(int));

    for (int k = 0; k < count; k++) {
        const aasArea_t *a = &w->areas[list[k]];
        for (int f = 0; f < a->numFaces; f++) {
            int faceNum = abs(w->faceIndex[a->firstFace + f]);
            const aasFace_t *face = &w->faces[faceNum];
            if (face->faceFlags & FACE_SOLID)
                continue;
            int other = AAS_OtherArea(face, list[k]);
            // Faces between two listed areas are inside the group.
            if (AAS_InList(list, count, other))
                continue;
            // Two portals side by side would leave no ordinary area between them to hold a
            // cluster. Areas are tried in rising order, so the lower-numbered candidate is the one
            // kept.
            if (AAS_IsPortal(other))
                return 0;
            // The two facings of a plane differ in the lowest bit, so 6 and 7 both become 6. The
            // first plane met is side 0 and the second side 1; with 6 and 12 taken, a face on
            // plane 20 rejects the group.
            int plane = face->planeNum & ~1;
            int s;
            if (sides[0].plane < 0 || plane == sides[0].plane)
                s = 0;
            else if (sides[1].plane < 0 || plane == sides[1].plane)
                s = 1;
            else
                return 0;
            aasPortalSide_t *side = &sides[s];
            // A group this large is no doorway.
            if (side->numFaces >= MAX_PORTALAREAS)
                return 0;
            side->plane = plane;
            side->faces[side->numFaces++] = faceNum;
            if (!AAS_InList(side->areas, side->numAreas, other)) {
                if (side->numAreas >= MAX_PORTALAREAS)
                    return 0;
                side->areas[side->numAreas++] = other;
            }
            (s ? backCount : frontCount)[k]++;
        }
    }
    // Each area of the group must open to both planes, since one that touches a single side is not
    // a way through.
    for (int k = 0; k < count; k++) {
        if (!frontCount[k] || !backCount[k])
            return 0;
    }
    // If the areas beyond one side were not connected among themselves, the portal could border on
    // more than two clusters.
    if (!AAS_AreasConnected(sides[0].areas, sides[0].numAreas) ||
        !AAS_AreasConnected(sides[1].areas, sides[1].numAreas))
        return 0;
    // A shared edge means that both openings meet at a corner, where the two sides could touch
    // without passing through the group. Edge indices are signed, so their magnitudes are
    // compared.
    for (int i = 0; i < sides[0].numFaces; i++) {
        const aasFace_t *f1 = &w->faces[sides[0].faces[i]];
        for (int j = 0; j < sides[1].numFaces; j++) {
            const aasFace_t *f2 = &w->faces[sides[1].faces[j]];
            for (int a = 0; a < f1->numEdges; a++) {
                for (int b = 0; b < f2->numEdges; b++) {
                    if (abs(w->edgeIndex[f1->firstEdge + a]) == abs(w->edgeIndex[f2->firstEdge + b]))
                        return 0;
                }
            }
        }
    }
    // Nothing is marked until all tests have passed, so a rejected group leaves the world
    // unchanged. The route portal bit survives when a later pass clears the cluster portal bit.
    for (int k = 0; k < count; k++) {
        w->areaSettings[list[k]].contents |= AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL;
        BotLog_Write("possible portal: %d\r\n", list[k]);
    }
    return count;
}

// ---------------------------------------------------------------- the clustering step

void AAS_ComputeClusters(void)
{
    aasWorld_t *w = aasworld;
    if (!w->loaded)
        return;
    // Clusters that already exist are kept unless one of the two variables forces new ones.
    if (w->numClusters > 0 && !(int)BotLibVar_Number("forceclustering") &&
        !(int)BotLibVar_Number("forcereachability"))
        return;

    int forced = 0;
    // Counted before any candidate is tried, so these are portals already marked in the world.
    for (int i = 1; i < w->numAreas; i++)
        forced += AAS_IsPortal(i) ? 1 : 0;
    botimport.Print(BOTPRINT_MESSAGE, "%6d forced portals\n", forced);
    AAS_ClearAreaClusters();
    int possible = 0;
    for (int i = 1; i < w->numAreas; i++)
        possible += AAS_TryPortalAtArea(i);
    botimport.Print(BOTPRINT_MESSAGE, "\r%6d possible portals\n", possible);
    int portalBits = 0;
    for (int i = 1; i < w->numAreas; i++) {
        if (AAS_IsPortal(i)) {
            w->areaSettings[i].contents |= AREACONTENTS_PORTALCOPY;
            portalBits++;
        }
    }

    BotMem_Free(w->portals);
    BotMem_Free(w->portalIndex);
    BotMem_Free(w->clusters);
    // Allocated at full size once; the passes reset only the counts, so entries from an earlier
    // pass can remain beyond them.
    w->portals = (aasPortal_t *)BotMem_AllocCleared(AAS_MAX_PORTALS * (int)sizeof(aasPortal_t));
    w->portalIndex = (int32_t *)BotMem_AllocCleared(AAS_MAX_PORTALINDEXSIZE * (int)sizeof(int32_t));
    w->clusters = (aasCluster_t *)BotMem_AllocCleared(AAS_MAX_CLUSTERS * (int)sizeof(aasCluster_t));

    botimport.Print(BOTPRINT_MESSAGE, "\r%6d removed portal areas", 0);
    // Every failing pass but one kind removes a portal bit; that kind would
    // fail for ever, so the passes are bounded by the bits there are.
    for (int pass = 0;; pass++) {
        // With 3 portal bits, passes 0 to 3 may run, the last with all three removed. Reaching
        // pass 4 proves that the failure has another cause, and the navigation data is released.
        if (pass > portalBits) {
            AAS_PrintFatal("AAS_ComputeClusters: clusters of %s touch without a portal; the world "
                           "is not usable\n",
                           w->mapName);
            AAS_FreeNavigationData();
            return;
        }
        botimport.Print(BOTPRINT_MESSAGE, "\r%6d", pass);
        // Counts start at 1 to keep entry 0 free, because a front or back cluster of 0 means not
        // connected.
        w->numPortals = 1;
        w->portalIndexSize = 0;
        w->numClusters = 1;
        AAS_BuildPortals();
        int ok = AAS_BuildClusters();
        if (ok && AAS_CheckPortalClusters())
            break;
    }
    botimport.Print(BOTPRINT_MESSAGE, "\n");
    w->saveFile = 1;

    botimport.Print(BOTPRINT_MESSAGE, "%6d portals created\n", w->numPortals);
    botimport.Print(BOTPRINT_MESSAGE, "%6d clusters created\n", w->numClusters);
    for (int i = 1; i < w->numClusters; i++)
        botimport.Print(BOTPRINT_MESSAGE, "cluster %d has %d reachability areas\n", i,
                        w->clusters[i].numReachabilityAreas);
    int n = 0, squares = 0;
    for (int i = 0; i < w->numClusters; i++) {
        n += w->clusters[i].numReachabilityAreas;
        // The estimate grows with the square of each cluster, so an even split is cheaper.
        // Clusters of 10 and 20 areas with numPortals 4 give (500 + 30 * 4) * 3 = 1860, while a
        // single cluster of 30 has a square of 900 alone.
        squares += w->clusters[i].numReachabilityAreas * w->clusters[i].numReachabilityAreas;
    }
    botimport.Print(BOTPRINT_MESSAGE, "%6i total reachability areas\n", n);
    botimport.Print(BOTPRINT_MESSAGE, "%6i AAS memory/CPU usage (the lower the better)\n",
                    (squares + n * w->numPortals) * 3);
}
