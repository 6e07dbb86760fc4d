// Query marks per thread, and the brush trees of leaves that list many
// brushes (a map whose compiler left most brushes out of the splits).
#include <algorithm>
#include <vector>

#include "collision/cm_local.h"
#include "include/kest_assert.h"

thread_local queryMarks_t cm_marks;

// The arrays behind a thread's marks, let go when the thread ends.
struct markStore_t {
    std::vector<int> brushes, patches;
};
static thread_local markStore_t cm_markStore;

void CM_ResetMarks(queryMarks_t *m)
{
    // One slot more than the brushes for this thread's box brush.
    markStore_t *store = &cm_markStore;
    store->brushes.assign(cm.numBrushes + 1, 0);
    store->patches.assign(cm.numSurfaces + 1, 0);
    m->brushes = store->brushes.data();
    m->patches = store->patches.data();
    m->query = 1;
    m->world = cm.serial;
}

// ---------------------------------------------------------------- trees

// Leaves with fewer brushes are quicker to walk whole.
#define LEAF_TREE_MIN_BRUSHES 16
// Brushes per end node.
#define LEAF_TREE_END_SIZE 4

// A brush that a sweep may skip when the swept shape does not reach its
// bounds: its bounds are sides of it (CM_SweepBrush rejects it by them
// too). The others are tested whatever the move.
static bool CM_BrushBoundsCull(const clipBrush_t *b)
{
    return b->numSides && b->axialBounds;
}

typedef struct {
    const clipBrush_t *const *list;
    int *items;
    int numNodes;
    int maxNodes;
} treeBuild_t;

// Builds the node for items[first .. first + count) at `node`: the bounds
// of their brushes, split at the median of their centres along the axis
// the centres spread most on (ties by list position, so a build is always
// the same).
static void CM_BuildTreeNode(treeBuild_t *t, int node, int first, int count)
{
    clipTreeNode_t *n = &cm.treeNodes[node];
    float centreMins[3], centreMaxs[3];
    for (int i = 0; i < 3; i++) {
        n->bounds[0][i] = centreMins[i] = INFINITY;
        n->bounds[1][i] = centreMaxs[i] = -INFINITY;
    }
    for (int k = first; k < first + count; k++) {
        const clipBrush_t *b = t->list[t->items[k]];
        for (int i = 0; i < 3; i++) {
            n->bounds[0][i] = std::min(n->bounds[0][i], b->bounds[0][i]);
            n->bounds[1][i] = std::max(n->bounds[1][i], b->bounds[1][i]);
            float c = (b->bounds[0][i] + b->bounds[1][i]) * 0.5f;
            centreMins[i] = std::min(centreMins[i], c);
            centreMaxs[i] = std::max(centreMaxs[i], c);
        }
    }
    if (count <= LEAF_TREE_END_SIZE) {
        n->first = first;
        n->count = count;
        return;
    }
    int axis = 0;
    for (int i = 1; i < 3; i++) {
        if (centreMaxs[i] - centreMins[i] > centreMaxs[axis] - centreMins[axis])
            axis = i;
    }
    const clipBrush_t *const *list = t->list;
    std::sort(t->items + first, t->items + first + count, [list, axis](int a, int b) {
        float ca = list[a]->bounds[0][axis] + list[a]->bounds[1][axis];
        float cb = list[b]->bounds[0][axis] + list[b]->bounds[1][axis];
        return ca < cb || (ca == cb && a < b);
    });
    KEST_ASSERT(t->numNodes + 2 <= t->maxNodes);
    int children = t->numNodes;
    t->numNodes += 2;
    n->first = children;
    n->count = 0;
    int half = count / 2;
    CM_BuildTreeNode(t, children, first, half);
    CM_BuildTreeNode(t, children + 1, first + half, count - half);
}

// Nodes a tree of `count` brushes takes.
static int CM_TreeNodeCount(int count)
{
    if (count <= LEAF_TREE_END_SIZE)
        return 1;
    return 1 + CM_TreeNodeCount(count / 2) + CM_TreeNodeCount(count - count / 2);
}

static int CM_LeafWantsTree(const clipLeaf_t *leaf)
{
    return leaf->numLeafBrushes >= LEAF_TREE_MIN_BRUSHES;
}

static void CM_CountLeafTree(const clipLeaf_t *leaf, int64_t *nodes, int64_t *items)
{
    if (!CM_LeafWantsTree(leaf))
        return;
    int culled = 0;
    for (int k = 0; k < leaf->numLeafBrushes; k++)
        culled += CM_BrushBoundsCull(leaf->brushes[k]);
    if (culled)
        *nodes += CM_TreeNodeCount(culled);
    *items += leaf->numLeafBrushes;
}

static void CM_BuildLeafTree(clipLeaf_t *leaf, treeBuild_t *t, int *nextItem)
{
    leaf->treeRoot = 0;
    leaf->firstAlways = leaf->numAlways = 0;
    if (!CM_LeafWantsTree(leaf))
        return;
    // The brushes tested whatever the move come first, in list order; a
    // brush without sides is never tested, so neither list holds it.
    leaf->firstAlways = *nextItem;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        const clipBrush_t *b = leaf->brushes[k];
        if (b->numSides && !CM_BrushBoundsCull(b))
            t->items[(*nextItem)++] = k;
    }
    leaf->numAlways = *nextItem - leaf->firstAlways;
    int first = *nextItem;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        if (CM_BrushBoundsCull(leaf->brushes[k]))
            t->items[(*nextItem)++] = k;
    }
    int count = *nextItem - first;
    t->list = leaf->brushes;
    leaf->treeRoot = -1; // a tree with no culled brushes: only the always list
    if (!count)
        return;
    leaf->treeRoot = t->numNodes++;
    CM_BuildTreeNode(t, leaf->treeRoot, first, count);
}

void CM_BuildLeafTrees(void)
{
    int64_t nodes = 1, items = 0;
    for (int i = 0; i < cm.numLeafs; i++)
        CM_CountLeafTree(&cm.leafs[i], &nodes, &items);
    for (int i = 1; i < cm.numSubModels; i++)
        CM_CountLeafTree(&cm.subModels[i].leaf, &nodes, &items);
    cm.treeNodes = (clipTreeNode_t *)CM_HunkAlloc(nodes * (int64_t)sizeof(clipTreeNode_t));
    cm.treeItems = (int *)CM_HunkAlloc((items + 1) * (int64_t)sizeof(int));
    treeBuild_t t = { NULL, cm.treeItems, 1, (int)nodes };
    int nextItem = 0;
    for (int i = 0; i < cm.numLeafs; i++)
        CM_BuildLeafTree(&cm.leafs[i], &t, &nextItem);
    for (int i = 1; i < cm.numSubModels; i++)
        CM_BuildLeafTree(&cm.subModels[i].leaf, &t, &nextItem);
    KEST_ASSERT(t.numNodes == nodes && nextItem <= items);
    cm.numTreeNodes = t.numNodes;
}

// ---------------------------------------------------------------- queries

// Whether the swept shape can reach the bounds widened by a unit before
// `leave` along the move: the move's interval inside each widened slab,
// intersected. A move clear of a brush's bounds by more than the surface
// gap and any rounding is clear of one of its axial sides at every point,
// so its sweep cannot touch it; one that reaches them only beyond the
// fraction already hit can only enter the brush beyond it.
static inline bool CM_PathReaches(const traceContext_t *tc, const float (*bounds)[3], float leave)
{
    float enter = 0;
    for (int i = 0; i < 3; i++) {
        float a = (bounds[0][i] - tc->pathReach[i] - tc->start[i]) * tc->pathInverse[i];
        float b = (bounds[1][i] + tc->pathReach[i] - tc->start[i]) * tc->pathInverse[i];
        if (a > b)
            std::swap(a, b);
        enter = a > enter ? a : enter;
        leave = b < leave ? b : leave;
    }
    return enter <= leave;
}

int CM_LeafCandidates(const traceContext_t *tc, const clipLeaf_t *leaf, int *out, int maxOut)
{
    const int *items = cm.treeItems;
    int n = leaf->numAlways;
    if (n > maxOut)
        return -1;
    memcpy(out, items + leaf->firstAlways, n * sizeof(int));
    int fromTree = n;
    const float leave = tc->result.fraction;
    if (leaf->treeRoot > 0) {
        int stack[64];
        int depth = 0;
        stack[depth++] = leaf->treeRoot;
        while (depth) {
            const clipTreeNode_t *node = &cm.treeNodes[stack[--depth]];
            if (!CM_PathReaches(tc, node->bounds, leave))
                continue;
            if (node->count) {
                for (int k = node->first; k < node->first + node->count; k++) {
                    const clipBrush_t *b = leaf->brushes[items[k]];
                    if (!CM_PathReaches(tc, b->bounds, leave))
                        continue;
                    if (n == maxOut)
                        return -1;
                    out[n++] = items[k];
                }
            } else {
                // A median split halves the count, so 64 levels are never reached.
                KEST_ASSERT(depth + 2 <= 64);
                stack[depth++] = node->first + 1;
                stack[depth++] = node->first;
            }
        }
    }
    // Back into list order, the order every brush is tested in.
    if (fromTree < n) {
        for (int i = 1; i < n; i++) {
            int v = out[i], j = i;
            for (; j > 0 && out[j - 1] > v; j--)
                out[j] = out[j - 1];
            out[j] = v;
        }
    }
    return n;
}
