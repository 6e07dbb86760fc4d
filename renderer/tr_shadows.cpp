// Model shadows: a stencil shadow volume built from the batch (its
// triangles' edges, extruded away from the light), the darkening of the
// stencilled pixels after the view, and the projection shadow that
// flattens the batch onto the entity's ground plane.
#include "renderer/tr_shadows.h"

#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_glstate.h"
#include "renderer/tr_local.h"

// Shadows for the current entity's batch, made in one of two ways. For volumes, RB_ShadowVolumeEnd
// extrudes the vertices, records directed edges in static tables and draws the silhouette twice
// into the stencil buffer. RB_ShadowDarken later dims the pixels whose count is not zero, so it
// must run after the volumes. RB_ProjectionShadowDeform uses neither tables nor stencil and moves
// the batch's vertices in place.
#define SHADOW_MAX_VERTS 500
#define SHADOW_MAX_EDGES 32
#define SHADOW_EXTRUDE   512

typedef struct {
    int other;
    int facing;
} shadowEdge_t;

static shadowEdge_t edgeDefs[SHADER_MAX_VERTEXES][SHADOW_MAX_EDGES];
static int numEdgeDefs[SHADER_MAX_VERTEXES];
static int facing[SHADER_MAX_INDEXES / 3];

// Edges are filed under their start vertex and keep their direction, so two triangles wound alike
// record a shared edge as a to b and b to a.
void R_AddShadowEdge(int i1, int i2, int facingFlag)
{
    int c = numEdgeDefs[i1];
    if (c == SHADOW_MAX_EDGES)
        return; // the volume may show a gap
    edgeDefs[i1][c].other = i2;
    edgeDefs[i1][c].facing = facingFlag;
    numEdgeDefs[i1]++;
}

// Needs the edge table and the extruded copies at i + n, where n is the unchanged vertex count.
void RB_DrawShadowSilhouette(void)
{
    int n = tess.numVertexes;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < numEdgeDefs[i]; j++) {
            if (!edgeDefs[i][j].facing)
                continue;
            int other = edgeDefs[i][j].other;
            int hit[2] = { 0, 0 };
            // Looks for the same edge running back from the other end. With one lit and one unlit
            // neighbour hit[1] stays 0 and the edge is drawn; with two lit ones it is interior.
            for (int k = 0; k < numEdgeDefs[other]; k++) {
                if (edgeDefs[other][k].other == i)
                    hit[edgeDefs[other][k].facing]++;
            }
            // Not shared with another triangle facing the light: a side.
            if (hit[1] == 0) {
                yglBegin(GL_TRIANGLE_STRIP);
                yglVertex3fv(tess.xyz[i]);
                yglVertex3fv(tess.xyz[i + n]);
                yglVertex3fv(tess.xyz[other]);
                yglVertex3fv(tess.xyz[other + n]);
                yglEnd();
            }
        }
    }
}

void RB_ShadowVolumeEnd(void)
{
    const trRefEntity_t *ent = backEnd.currentEntity;
    int n = tess.numVertexes;
    // The extruded copies share tess.xyz with the batch, so 499 vertices already take 998 slots.
    if (!ent || n >= SHADOW_MAX_VERTS || glConfig.stencilBits < 4)
        return;
    const float *light = ent->lightDir;
    for (int i = 0; i < n; i++)
        VectorAddScaled(tess.xyz[i], -SHADOW_EXTRUDE, light, tess.xyz[i + n]);

    // Clearing the counts is enough, since older edge entries beyond a count are not read.
    memset(numEdgeDefs, 0, sizeof(int) * n);
    int numTris = tess.numIndexes / 3;
    for (int t = 0; t < numTris; t++) {
        int a = (int)tess.indexes[t * 3], b = (int)tess.indexes[t * 3 + 1], c = (int)tess.indexes[t * 3 + 2];
        vector3_t d1, d2, normal;
        VectorSubtract(tess.xyz[b], tess.xyz[a], d1);
        VectorSubtract(tess.xyz[c], tess.xyz[a], d2);
        CrossProduct(d1, d2, normal);
        // lightDir points towards the light: facing triangles have a positive product, and the
        // extrusion above uses the negated direction.
        facing[t] = DotProduct(normal, light) > 0;
        R_AddShadowEdge(a, b, facing[t]);
        R_AddShadowEdge(b, c, facing[t]);
        R_AddShadowEdge(c, a, facing[t]);
    }

    GL_Bind(tr.whiteImage);
    yglEnable(GL_CULL_FACE);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
    yglColor3f(0.2f, 0.2f, 0.2f);
    // The sides change only the stencil counts, not the picture.
    yglColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    yglEnable(GL_STENCIL_TEST);
    yglStencilFunc(GL_ALWAYS, 1, 255);
    // A mirror view turns the winding round: the passes swap faces.
    GLenum first = backEnd.isMirror ? GL_FRONT : GL_BACK;
    GLenum second = backEnd.isMirror ? GL_BACK : GL_FRONT;
    yglCullFace(first);
    // Counting up comes first because GL_DECR stops at 0: a decrement made too early would be lost
    // and leave a false shadow.
    yglStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    RB_DrawShadowSilhouette();
    yglCullFace(second);
    yglStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    RB_DrawShadowSilhouette();
    yglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The culling was set behind the state cache's back.
    glState.faceCulling = -1;
}

void RB_ShadowDarken(void)
{
    if (cg_shadows->intValue != 2 || glConfig.stencilBits < 4)
        return;
    yglEnable(GL_STENCIL_TEST);
    // Any nonzero count passes, so overlapping volumes darken a pixel just once.
    yglStencilFunc(GL_NOTEQUAL, 0, 255);
    yglDisable(GL_CLIP_PLANE0);
    yglDisable(GL_CULL_FACE);
    glState.faceCulling = -1;
    GL_Bind(tr.whiteImage);
    yglLoadIdentity();
    yglColor3f(0.6f, 0.6f, 0.6f);
    // Multiplies the picture by the quad's colour: a channel of 200 becomes 120.
    GL_State(GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
    yglBegin(GL_QUADS);
    yglVertex3f(-100, 100, -10);
    yglVertex3f(100, 100, -10);
    yglVertex3f(100, -100, -10);
    yglVertex3f(-100, -100, -10);
    yglEnd();
    yglColor4f(1, 1, 1, 1);
    yglDisable(GL_STENCIL_TEST);
}

void RB_ProjectionShadowDeform(void)
{
    const trRefEntity_t *ent = backEnd.currentEntity;
    if (!ent)
        return;
    vector3_t ground, light;
    // Takes the world's up axis into the entity's own space, where the batch's vertices lie.
    for (int i = 0; i < 3; i++)
        ground[i] = backEnd.ori.axis[i][2];
    float groundDist = backEnd.ori.origin[2] - ent->e.shadowPlaneHeight;
    VectorCopy(ent->lightDir, light);
    float d = DotProduct(light, ground);
    // Keep shadows from getting too long.
    if (d < 0.5f) {
        // With d at 0.2, adding 0.3 of the unit up axis lifts it to 0.5, which also keeps the
        // division below away from zero.
        VectorAddScaled(light, 0.5f - d, ground, light);
        d = DotProduct(light, ground);
    }
    d = 1.0f / d;
    VectorScale(light, d, light);
    for (int i = 0; i < tess.numVertexes; i++) {
        // Height above the shadow plane. The scaled light rises 1 per unit, so a vertex at height
        // 10 moves back by 10 times light and lands on the plane.
        float h = DotProduct(tess.xyz[i], ground) + groundDist;
        VectorAddScaled(tess.xyz[i], -h, light, tess.xyz[i]);
    }
}
