// World sectors on the two-room fixture map: the tree, linking, box
// queries, traces (against a brute-force loop) and point contents.
#include <math.h>

#include "fixtures/sv_fixture.h"

using svfix::Server;

namespace {

// These tests follow entities from linking into the tree of world sectors to the queries and
// traces that look them up there. Box clears one of the running game's entities, gives it a cube
// around a point and links it, so StartMap has to come first. The tests read the results from
// sv_worldSectors, whose nodes each head a list of entity records, and from sv.entityRecords,
// which remembers the sector of each entity. Traces are compared with a plain loop over the same
// entities, so an error in the tree shows up as a different hit.
gameEntity_t *Box(int n, float x, float y, float z, float half, int contents = CONTENTS_SOLID)
{
    gameEntity_t *e = SV_GameEntityByNum(n);
    memset(e, 0, sizeof(*e));
    e->s.number = n;
    // Zero is a real entity number. Left at 0 by the memset, all boxes would seem to share an
    // owner, and traces would skip those with the same owner as the pass entity.
    e->r.ownerEntity = ENTITYNUM_NONE;
    VectorSet(e->r.mins, -half, -half, -half);
    VectorSet(e->r.maxs, half, half, half);
    VectorSet(e->r.linkOrigin, x, y, z);
    // Linking places the box by r.linkOrigin, but point contents use s.origin, so both must agree.
    VectorSet(e->s.origin, x, y, z);
    e->r.contents = contents;
    // Linking comes last because it works out the bounds, the sector and the packed size from the
    // fields set above.
    SV_LinkEntityToSectors(e);
    return e;
}

// Counts the entities held by this node itself; those in its children are not included.
int ListLength(const worldSectorNode_t *node)
{
    int n = 0;
    for (const serverEntity_t *r = node->entities; r; r = r->nextInSector)
        n++;
    return n;
}

// SV_TraceBox accepts null bounds for a point trace; the direct CM_TraceBox call is given this
// zero size in their place.
const float kZero[3] = { 0, 0, 0 };

} // namespace

TEST_F(Server, SectorTreeSplitsTheLongerHorizontalAxisToDepthFour)
{
    StartMap();
    // Splitting down to depth four gives 1 + 2 + 4 + 8 + 16 = 31 nodes, and the last 16 are the
    // leaves.
    EXPECT_EQ(sv_worldSectorCount, 31);
    vector3_t mins, maxs;
    CM_GetModelBounds(CM_InlineModel(0), mins, maxs);
    const worldSectorNode_t *root = &sv_worldSectors[0];
    // The check of the root's axis means something only if the fixture map is longer in x than in
    // y.
    ASSERT_GT(maxs[0] - mins[0], maxs[1] - mins[1]);
    EXPECT_EQ(root->axis, 0);
    EXPECT_FLOAT_EQ(root->splitDistance, 0.5f * (mins[0] + maxs[0]));
    int leaves = 0;
    for (int i = 0; i < 31; i++) {
        const worldSectorNode_t *n = &sv_worldSectors[i];
        // An axis of -1 marks a leaf. Height is never split, so 2 must not appear.
        EXPECT_TRUE(n->axis == -1 || n->axis == 0 || n->axis == 1);
        if (n->axis == -1)
            leaves++;
        else
            EXPECT_TRUE(n->children[0] && n->children[1]);
    }
    EXPECT_EQ(leaves, 16);
    // Child 0 is the side above the split.
    const worldSectorNode_t *above = root->children[0];
    ASSERT_NE(above->axis, -1);
    // The two split distances can be compared only if the child splits the same axis as the root.
    if (above->axis == 0) {
        EXPECT_GT(above->splitDistance, root->splitDistance);
    }
    // The array has more nodes than the tree uses, and the spare ones must stay empty.
    for (int i = 31; i < SECTOR_NODES; i++)
        EXPECT_EQ(sv_worldSectors[i].entities, nullptr);
}

TEST_F(Server, LinkingPlacesPacksAndMovesEntities)
{
    StartMap();
    const worldSectorNode_t *root = &sv_worldSectors[0];
    // A box across the root split stays at the root.
    gameEntity_t *across = Box(10, root->splitDistance, 128, 64, 8);
    EXPECT_EQ(sv.entityRecords[10].sector, root);
    EXPECT_EQ(across->r.isLinked, 1);
    // A small box in one corner goes deep.
    gameEntity_t *corner = Box(11, 20, 20, 20, 4);
    const worldSectorNode_t *deep = sv.entityRecords[11].sector;
    ASSERT_NE(deep, nullptr);
    // Being neither the root nor one of its two children, the node lies at least two splits down.
    EXPECT_NE(deep, root);
    EXPECT_NE(deep, root->children[0]);
    EXPECT_NE(deep, root->children[1]);
    // The bounds in the world are one unit wider on each side: 20 - 4 - 1 = 15 and 20 + 4 + 1 =
    // 25.
    EXPECT_FLOAT_EQ(corner->r.worldMins[0], 15);
    EXPECT_FLOAT_EQ(corner->r.worldMaxs[2], 25);
    EXPECT_EQ(sv.entityRecords[11].area, 0);
    // -1 means that the box touches no second area.
    EXPECT_EQ(sv.entityRecords[11].secondArea, -1);
    EXPECT_GE(sv.entityRecords[11].clusterCount, 1);

    // Linking again moves it without a second list entry.
    int serial = corner->r.linkSerial;
    SV_LinkEntityToSectors(corner);
    EXPECT_EQ(corner->r.linkSerial, serial + 1);
    // Every list is searched, because a relink that forgot to unlink first would leave the record
    // in its old list as well.
    int c = 0;
    for (int i = 0; i < SECTOR_NODES; i++)
        for (const serverEntity_t *r = sv_worldSectors[i].entities; r; r = r->nextInSector)
            c += r == &sv.entityRecords[11];
    EXPECT_EQ(c, 1);
    EXPECT_EQ(ListLength(deep), 1);

    // The packed size clients predict with.
    VectorSet(corner->r.mins, -15, -15, -24);
    VectorSet(corner->r.maxs, 15, 15, 32);
    SV_LinkEntityToSectors(corner);
    // The low byte is the half width 15, the next the depth 24 below the origin, and the third the
    // height plus 32, here 32 + 32 = 64. Together they are 15 + 6144 + 4194304 = 4200463.
    EXPECT_EQ(corner->s.solid, 15 | (24 << 8) | (64 << 16));
    EXPECT_EQ(corner->s.solid, 4200463);
    corner->r.contents = 0x20; // not solid, not a body
    SV_LinkEntityToSectors(corner);
    EXPECT_EQ(corner->s.solid, 0);
    corner->r.contents = BODY_CONTENTS;
    // Each part is held between 1 and 255. The width 400 becomes 255, the depth -0.5 becomes 1,
    // and the height 300 + 32 = 332 becomes 255.
    VectorSet(corner->r.maxs, 400, 15, 300);
    VectorSet(corner->r.mins, -15, -15, 0.5f);
    SV_LinkEntityToSectors(corner);
    EXPECT_EQ(corner->s.solid, 255 | (1 << 8) | (255 << 16));

    // A door spanning both rooms touches both areas.
    gameEntity_t *door = SV_GameEntityByNum(12);
    memset(door, 0, sizeof(*door));
    door->s.number = 12;
    // Setting the model also links the door, so no separate link call is needed. A solid value of
    // 0xFFFFFF marks a brush model in place of a packed size.
    SV_SetBrushModel(door, "*1");
    EXPECT_EQ(door->s.solid, 0xFFFFFF);
    EXPECT_EQ(door->r.contents, -1);
    EXPECT_EQ(door->s.modelindex, 1);
    EXPECT_EQ(door->r.isLinked, 1);
    EXPECT_NE(sv.entityRecords[12].secondArea, -1);

    SV_UnlinkEntity(corner);
    EXPECT_EQ(corner->r.isLinked, 0);
    EXPECT_EQ(sv.entityRecords[11].sector, nullptr);

    // Only names like "*1" are brush models. The drop stops the server, so this check comes last.
    EXPECT_FALSE(Trap(nullptr, GT_SET_BRUSH_MODEL, (int)(intptr_t)door, (int)(intptr_t) "box"));
    EXPECT_EQ(error, "SV_SetBrushModel: box isn't a brush model");
}

TEST_F(Server, AreaQueriesStopAtTheirRoom)
{
    StartMap();
    for (int i = 0; i < 6; i++)
        Box(20 + i, 40 + i * 10, 40, 40, 4);
    vector3_t mins = { 0, 0, 0 }, maxs = { 256, 256, 128 };
    int list[4];
    PrintCapture::Start();
    // Six boxes lie in the room but the list has space for four. The query must stop there and say
    // so instead of writing past the end.
    int n = SV_AreaEntitiesInBox(mins, maxs, list, 4);
    std::string out = PrintCapture::Stop();
    EXPECT_EQ(n, 4);
    EXPECT_NE(out.find("SV_AreaEntities: MAXCOUNT\n"), std::string::npos);
    int all[16];
    EXPECT_EQ(SV_AreaEntitiesInBox(mins, maxs, all, 16), 6);
    // Touching counts; a box beside them finds nothing.
    vector3_t touch = { 40 + 4 + 1 - 7, 40, 40 };
    EXPECT_EQ(SV_AreaEntitiesInBox(touch, touch, all, 16), 1);
    vector3_t fa = { 200, 200, 100 }, fb = { 210, 210, 110 };
    EXPECT_EQ(SV_AreaEntitiesInBox(fa, fb, all, 16), 0);
}

TEST_F(Server, TracesSkipThePassEntityAndOwners)
{
    StartMap();
    vector3_t start = { 20, 128, 64 }, end = { 240, 128, 64 };
    // A trace starting in the wall ends at once on the world.
    traceResult_t tr;
    vector3_t inWall = { -8, 128, 64 }, alsoInWall = { -4, 128, 64 };
    Box(33, -6, 128, 64, 8); // would be hit, but the world ends the trace first
    SV_TraceBox(&tr, inWall, nullptr, nullptr, alsoInWall, ENTITYNUM_NONE, CONTENTS_SOLID, 0);
    EXPECT_EQ(tr.fraction, 0.0f);
    EXPECT_TRUE(tr.allSolid);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
    SV_UnlinkEntity(SV_GameEntityByNum(33));
    SV_TraceBox(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, CONTENTS_SOLID, 0);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE);

    gameEntity_t *target = Box(30, 128, 128, 64, 8);
    // The pass entity stands in the other room, off the trace's path, so it can change the result
    // only through the owner rules.
    gameEntity_t *pass = Box(31, 300, 100, 64, 8); // in the other room
    gameEntity_t *other = Box(32, 400, 100, 64, 8);
    const struct {
        int passEntity, targetOwner, passOwner;
        int expected;
    } cases[] = {
        { ENTITYNUM_NONE, ENTITYNUM_NONE, ENTITYNUM_NONE, 30 },
        { 30, ENTITYNUM_NONE, ENTITYNUM_NONE, ENTITYNUM_NONE }, // the pass entity itself
        { 31, 31, ENTITYNUM_NONE, ENTITYNUM_NONE },             // owned by the pass entity
        { 31, 32, 32, ENTITYNUM_NONE },                         // same owner as the pass entity
        { 31, ENTITYNUM_NONE, ENTITYNUM_NONE, 30 },             // both without owner: not skipped
        { 31, 32, ENTITYNUM_NONE, 30 },
    };
    for (const auto &c : cases) {
        target->r.ownerEntity = c.targetOwner;
        pass->r.ownerEntity = c.passOwner;
        SV_TraceBox(&tr, start, nullptr, nullptr, end, c.passEntity, CONTENTS_SOLID, 0);
        EXPECT_EQ(tr.entityNum, c.expected) << c.passEntity << " " << c.targetOwner << " " << c.passOwner;
    }
    (void)other;
    target->r.ownerEntity = ENTITYNUM_NONE;
    // A mask sharing no bit with the contents passes through.
    SV_TraceBox(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, 0x20, 0);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE);
    // One entity alone.
    SV_TraceAgainstEntity(&tr, start, nullptr, nullptr, end, 30, CONTENTS_SOLID, 0);
    EXPECT_EQ(tr.entityNum, 30);
    // The near face of the box is at 128 - 8 = 120, so the trace covers 100 of its 220 units. The
    // tolerance leaves room for stopping slightly short of the surface.
    EXPECT_NEAR(tr.fraction, (120.0f - 20.0f) / 220.0f, 0.01f);
}

TEST_F(Server, EntityTracesMatchABruteForceLoop)
{
    StartMap();
    // A fixed seed gives the same boxes and traces on every run, so a failing trace number can be
    // repeated.
    int seed = 12345;
    for (int i = 0; i < 40; i++) {
        float x = 16 + Com_Random(&seed) * 224, y = 16 + Com_Random(&seed) * 224,
              z = 16 + Com_Random(&seed) * 96;
        gameEntity_t *e = Box(40 + i, x, y, z, 2 + Com_Random(&seed) * 10);
        if (i % 5 == 0)
            e->r.serverFlags |= SVF_CAPSULE;
    }
    vector3_t mins = { -3, -3, -3 }, maxs = { 3, 3, 3 };
    for (int t = 0; t < 200; t++) {
        vector3_t a, b;
        for (int k = 0; k < 3; k++) {
            // Height gets the smaller range: the ends lie between 8 and 118 in z and between 8 and
            // 248 in x and y, inside the first room.
            a[k] = 8 + Com_Random(&seed) * (k == 2 ? 110 : 240);
            b[k] = 8 + Com_Random(&seed) * (k == 2 ? 110 : 240);
        }
        // Odd rounds trace a box six units wide and even rounds a point.
        const float *mn = t & 1 ? mins : nullptr, *mx = t & 1 ? maxs : nullptr;
        traceResult_t tr;
        SV_TraceBox(&tr, a, mn, mx, b, ENTITYNUM_NONE, CONTENTS_SOLID, 0);

        traceResult_t best;
        CM_TraceBox(&best, a, b, mn ? mn : kZero, mx ? mx : kZero, 0, CONTENTS_SOLID, 0);
        int bestEnt = best.fraction < 1 ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
        // A trace already stopped at fraction 0 by the world tests no entities, just as
        // SV_TraceBox ends at once in a wall.
        if (best.fraction > 0) {
            for (int i = 0; i < 40; i++) {
                gameEntity_t *e = SV_GameEntityByNum(40 + i);
                traceResult_t one;
                SV_TraceAgainstEntity(&one, a, mn, mx, b, 40 + i, CONTENTS_SOLID, 0);
                // Only a strictly nearer hit replaces the best one, so a tie stays with the world
                // or the lower entity number.
                if (one.fraction < best.fraction) {
                    best = one;
                    bestEnt = e->s.number;
                }
            }
        }
        EXPECT_FLOAT_EQ(tr.fraction, best.fraction) << t;
        EXPECT_EQ(tr.entityNum, bestEnt) << t;
    }
}

TEST_F(Server, PointContentsUseTheEntityStatePlacement)
{
    StartMap();
    gameEntity_t *e = Box(50, 100, 100, 50, 8, BODY_CONTENTS);
    vector3_t p = { 100, 100, 50 };
    EXPECT_EQ(SV_ContentsAtPoint(p, ENTITYNUM_NONE), BODY_CONTENTS);
    EXPECT_EQ(SV_ContentsAtPoint(p, 50), 0);
    // The link fields found it; the entity state's origin places it.
    VectorSet(e->s.origin, 150, 150, 50);
    // The entity was not linked again, so the sectors still offer it for this point, but the exact
    // test now places it around 150 and misses.
    EXPECT_EQ(SV_ContentsAtPoint(p, ENTITYNUM_NONE), 0);
    vector3_t wall = { -8, 100, 50 };
    EXPECT_EQ(SV_ContentsAtPoint(wall, ENTITYNUM_NONE) & CONTENTS_SOLID, CONTENTS_SOLID);
}

TEST_F(Server, SectorListPrintsEveryNode)
{
    StartMap();
    Box(20, 20, 20, 20, 4);
    PrintCapture::Start();
    EXPECT_TRUE(Exec("sectorlist"));
    std::string out = PrintCapture::Stop();
    // The small corner box sinks below the root, so sector 0 lists nothing.
    EXPECT_NE(out.find("sector 0: 0 entities\n"), std::string::npos);
    // The list runs over the whole array, including nodes past the 31 that the tree uses.
    EXPECT_NE(out.find("sector 63: 0 entities\n"), std::string::npos);
    EXPECT_NE(out.find(": 1 entities\n"), std::string::npos);
}
