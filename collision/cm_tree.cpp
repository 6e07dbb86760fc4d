// Query marks per thread, and the brush trees of leaves that list many
// brushes (a map whose compiler left most brushes out of the splits).
#include <algorithm>
#include <vector>

#include "collision/cm_local.h"
#include "include/kest_assert.h"

#include <emmintrin.h>

__thread queryMarks_t cm_marks;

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
#define LEAF_TREE_MIN_BRUSHES 32
// Brushes per end node.
#define LEAF_TREE_END_SIZE 4
// Levels split by the children's surfaces, below which splits halve: a
// 32-bit count is halved in 31 levels.
#define LEAF_TREE_SAH_LEVELS 32
#define LEAF_TREE_DEPTH (LEAF_TREE_SAH_LEVELS + 32)

// A brush that a sweep may skip when the swept shape does not reach its
// bounds: its bounds are sides of it (CM_SweepBrush rejects it by them
// too). The others are tested whatever the move.
static bool CM_BrushBoundsCull(const clipBrush_t *b)
{
    return b->numSides && b->axialBounds;
}

// A binary node of the build, which the four-wide nodes are made from:
// an end node of `count` brushes from items[first], or an inner node
// (count 0) whose children are first and first + 1.
typedef struct {
    float mins[3], maxs[3];
    int first;
    int count;
} treeNode_t;

typedef struct {
    const clipBrush_t *const *list;
    int *items; // list positions, in the order the end nodes name them
    std::vector<treeNode_t> nodes;
    int numNodes;
    int numWide, maxWide;
} treeBuild_t;

static float CM_HalfArea(const float *mins, const float *maxs)
{
    float d[3];
    for (int i = 0; i < 3; i++)
        d[i] = maxs[i] - mins[i];
    return d[0] * d[1] + d[1] * d[2] + d[2] * d[0];
}

// Builds the node for items[first .. first + count) at `node`: the bounds
// of their brushes, split where the children's surfaces weighted by their
// brushes are least (the chance a line meeting the node meets a child),
// among the splits of the brushes ordered by their centres along each
// axis (ties by list position, so a build is always the same). Deep down
// the split is at the middle, so that no branch is deeper than
// LEAF_TREE_DEPTH.
static void CM_BuildTreeNode(treeBuild_t *t, int node, int first, int count, int level)
{
    treeNode_t *n = &t->nodes[node];
    for (int i = 0; i < 3; i++) {
        n->mins[i] = INFINITY;
        n->maxs[i] = -INFINITY;
    }
    for (int k = first; k < first + count; k++) {
        const clipBrush_t *b = t->list[t->items[k]];
        for (int i = 0; i < 3; i++) {
            n->mins[i] = std::min(n->mins[i], b->bounds[0][i]);
            n->maxs[i] = std::max(n->maxs[i], b->bounds[1][i]);
        }
    }
    if (count <= LEAF_TREE_END_SIZE) {
        n->first = first;
        n->count = count;
        for (int k = first; k < first + count; k++) {
            const clipBrush_t *b = t->list[t->items[k]];
            clipTreeItem_t *item = &cm.treeItems[k];
            VectorCopy(b->bounds[0], item->mins);
            VectorCopy(b->bounds[1], item->maxs);
            item->position = t->items[k];
        }
        return;
    }
    const clipBrush_t *const *list = t->list;
    int *items = t->items + first;
    std::vector<float> rightArea(count);
    float bestCost = INFINITY;
    int bestAxis = 0, bestSplit = count / 2;
    for (int i = 1; i < 3; i++) {
        if (n->maxs[i] - n->mins[i] > n->maxs[bestAxis] - n->mins[bestAxis])
            bestAxis = i;
    }
    for (int axis = 0; axis < 3 && level < LEAF_TREE_SAH_LEVELS; axis++) {
        std::sort(items, items + count, [list, axis](int a, int b) {
            float ca = list[a]->bounds[0][axis] + list[a]->bounds[1][axis];
            float cb = list[b]->bounds[0][axis] + list[b]->bounds[1][axis];
            return ca < cb || (ca == cb && a < b);
        });
        float mins[3] = { INFINITY, INFINITY, INFINITY }, maxs[3] = { -INFINITY, -INFINITY, -INFINITY };
        for (int k = count - 1; k > 0; k--) {
            const clipBrush_t *b = list[items[k]];
            for (int i = 0; i < 3; i++) {
                mins[i] = std::min(mins[i], b->bounds[0][i]);
                maxs[i] = std::max(maxs[i], b->bounds[1][i]);
            }
            rightArea[k] = CM_HalfArea(mins, maxs) * (count - k);
        }
        for (int i = 0; i < 3; i++) {
            mins[i] = INFINITY;
            maxs[i] = -INFINITY;
        }
        for (int k = 1; k < count; k++) {
            const clipBrush_t *b = list[items[k - 1]];
            for (int i = 0; i < 3; i++) {
                mins[i] = std::min(mins[i], b->bounds[0][i]);
                maxs[i] = std::max(maxs[i], b->bounds[1][i]);
            }
            float cost = CM_HalfArea(mins, maxs) * k + rightArea[k];
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = axis;
                bestSplit = k;
            }
        }
    }
    std::sort(items, items + count, [list, bestAxis](int a, int b) {
        float ca = list[a]->bounds[0][bestAxis] + list[a]->bounds[1][bestAxis];
        float cb = list[b]->bounds[0][bestAxis] + list[b]->bounds[1][bestAxis];
        return ca < cb || (ca == cb && a < b);
    });
    int children = t->numNodes;
    t->numNodes += 2;
    t->nodes.resize(t->numNodes);
    n = &t->nodes[node];
    n->first = children;
    n->count = 0;
    CM_BuildTreeNode(t, children, first, bestSplit, level + 1);
    CM_BuildTreeNode(t, children + 1, first + bestSplit, count - bestSplit, level + 1);
}

// The most nodes a tree of `count` brushes takes: every end node holds
// one at least.
static int CM_TreeNodeCount(int count)
{
    return 2 * count - 1;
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

// The four-wide node for binary node `b`: its grandchildren side by side,
// or its children where they end. Answers the node's number.
static int CM_WidenNode(treeBuild_t *t, int b)
{
    int slots[4], n = 0;
    const treeNode_t *node = &t->nodes[b];
    if (node->count) {
        slots[n++] = b; // a tree of one end node
    } else {
        for (int c = 0; c < 2; c++) {
            const treeNode_t *child = &t->nodes[node->first + c];
            if (child->count) {
                slots[n++] = node->first + c;
            } else {
                slots[n++] = child->first;
                slots[n++] = child->first + 1;
            }
        }
    }
    KEST_ASSERT(t->numWide < t->maxWide);
    int w = t->numWide++;
    for (int j = 0; j < 4; j++) {
        clipTreeWide_t *wide = &cm.treeNodes[w];
        if (j >= n) {
            for (int i = 0; i < 3; i++)
                wide->mins[i][j] = wide->maxs[i][j] = 0;
            wide->first[j] = 0;
            wide->count[j] = -1;
            continue;
        }
        const treeNode_t *slot = &t->nodes[slots[j]];
        for (int i = 0; i < 3; i++) {
            wide->mins[i][j] = slot->mins[i];
            wide->maxs[i][j] = slot->maxs[i];
        }
        wide->count[j] = slot->count;
        wide->first[j] = slot->first;
        if (!slot->count) {
            int child = CM_WidenNode(t, slots[j]);
            cm.treeNodes[w].first[j] = child;
        }
    }
    return w;
}

static void CM_BuildLeafTree(clipLeaf_t *leaf, treeBuild_t *t, int *nextItem)
{
    leaf->treeRoot = 0;
    leaf->firstAlways = leaf->numAlways = 0;
    if (!CM_LeafWantsTree(leaf))
        return;
    // The brushes tested whatever the move, in list order; a brush without
    // sides is never tested, so neither list holds it.
    leaf->firstAlways = *nextItem;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        const clipBrush_t *b = leaf->brushes[k];
        if (b->numSides && !CM_BrushBoundsCull(b))
            cm.treeAlways[leaf->firstAlways + leaf->numAlways++] = k;
    }
    int first = *nextItem;
    int count = 0;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        if (CM_BrushBoundsCull(leaf->brushes[k]))
            t->items[first + count++] = k;
    }
    *nextItem += std::max(count, leaf->numAlways);
    t->list = leaf->brushes;
    leaf->treeRoot = -1; // a tree with no culled brushes: only the always list
    if (!count)
        return;
    t->nodes.assign(1, treeNode_t());
    t->numNodes = 1;
    CM_BuildTreeNode(t, 0, first, count, 0);
    leaf->treeRoot = CM_WidenNode(t, 0);
}

void CM_BuildLeafTrees(void)
{
    int64_t nodes = 1, items = 0;
    for (int i = 0; i < cm.numLeafs; i++)
        CM_CountLeafTree(&cm.leafs[i], &nodes, &items);
    for (int i = 1; i < cm.numSubModels; i++)
        CM_CountLeafTree(&cm.subModels[i].leaf, &nodes, &items);
    cm.treeNodes = (clipTreeWide_t *)CM_HunkAlloc(nodes * (int64_t)sizeof(clipTreeWide_t));
    cm.treeItems = (clipTreeItem_t *)CM_HunkAlloc((items + 1) * (int64_t)sizeof(clipTreeItem_t));
    cm.treeAlways = (int *)CM_HunkAlloc((items + 1) * (int64_t)sizeof(int));
    std::vector<int> positions(items + 1);
    treeBuild_t t;
    t.list = NULL;
    t.items = positions.data();
    t.numNodes = 0;
    // node 0 is no tree's
    t.numWide = 1;
    t.maxWide = (int)nodes;
    int nextItem = 0;
    for (int i = 0; i < cm.numLeafs; i++)
        CM_BuildLeafTree(&cm.leafs[i], &t, &nextItem);
    for (int i = 1; i < cm.numSubModels; i++)
        CM_BuildLeafTree(&cm.subModels[i].leaf, &t, &nextItem);
    KEST_ASSERT(nextItem <= items);
    cm.numTreeNodes = t.numWide;
}

// ---------------------------------------------------------------- queries

// Whether the swept shape can reach the bounds widened by a unit before
// `leave` along the move: the move's interval inside each widened slab,
// intersected. A move clear of a brush's bounds by more than the surface
// gap and any rounding is clear of one of its axial sides at every point,
// so its sweep cannot touch it; one that reaches them only beyond the
// fraction already hit can only enter the brush beyond it. The bounds are
// three floats and a number: the number's lane is left out.
static inline bool CM_PathReaches(const traceContext_t *tc, const float *mins, const float *maxs, float leave)
{
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    __m128 inverse = _mm_loadu_ps(tc->pathInverse);
    __m128 a = _mm_mul_ps(_mm_sub_ps(_mm_and_ps(_mm_loadu_ps(mins), xyz), _mm_loadu_ps(tc->pathHigh)), inverse);
    __m128 b = _mm_mul_ps(_mm_sub_ps(_mm_and_ps(_mm_loadu_ps(maxs), xyz), _mm_loadu_ps(tc->pathLow)), inverse);
    __m128 lo = _mm_min_ps(a, b), hi = _mm_max_ps(a, b);
    // the fourth lane takes the first's place
    lo = _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(0, 2, 1, 0));
    hi = _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(0, 2, 1, 0));
    lo = _mm_max_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_min_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm_max_ss(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_min_ss(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 3, 0, 1)));
    lo = _mm_max_ss(lo, _mm_setzero_ps());
    hi = _mm_min_ss(hi, _mm_set_ss(leave));
    return _mm_comile_ss(lo, hi);
}

int CM_LeafCandidates(const traceContext_t *tc, const clipLeaf_t *leaf, int *out, int maxOut)
{
    int n = leaf->numAlways;
    if (n > maxOut)
        return -1;
    memcpy(out, cm.treeAlways + leaf->firstAlways, n * sizeof(int));
    int fromTree = n;
    const float leave = tc->result.fraction;
    if (leaf->treeRoot > 0) {
        // Each node's four children at once, by the same slab test.
        __m128 low[3], high[3], inverse[3];
        for (int i = 0; i < 3; i++) {
            low[i] = _mm_set1_ps(tc->pathLow[i]);
            high[i] = _mm_set1_ps(tc->pathHigh[i]);
            inverse[i] = _mm_set1_ps(tc->pathInverse[i]);
        }
        const __m128 enterStart = _mm_setzero_ps(), leaveStart = _mm_set1_ps(leave);
        // Every node pushes at most four and each level one node's four remain.
        int stack[4 * LEAF_TREE_DEPTH + 4];
        int depth = 0;
        stack[depth++] = leaf->treeRoot;
        while (depth) {
            const clipTreeWide_t *node = &cm.treeNodes[stack[--depth]];
            __m128 enter = enterStart, leaveAt = leaveStart;
            for (int i = 0; i < 3; i++) {
                __m128 a = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(node->mins[i]), high[i]), inverse[i]);
                __m128 b = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(node->maxs[i]), low[i]), inverse[i]);
                enter = _mm_max_ps(enter, _mm_min_ps(a, b));
                leaveAt = _mm_min_ps(leaveAt, _mm_max_ps(a, b));
            }
            int reached = _mm_movemask_ps(_mm_cmple_ps(enter, leaveAt));
            for (int j = 0; j < 4; j++) {
                int count = node->count[j];
                if (!(reached & (1 << j)) || count < 0)
                    continue;
                if (!count) {
                    KEST_ASSERT(depth < 4 * LEAF_TREE_DEPTH + 4);
                    stack[depth++] = node->first[j];
                    continue;
                }
                const clipTreeItem_t *item = &cm.treeItems[node->first[j]];
                for (int k = 0; k < count; k++, item++) {
                    if (!CM_PathReaches(tc, item->mins, item->maxs, leave))
                        continue;
                    if (n == maxOut)
                        return -1;
                    out[n++] = item->position;
                }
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
