// Entity lighting from the world's light grid (or fixed defaults), the
// entity's highlight and the scene's dynamic lights, and the dynamic-light
// masks of brush models.
#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_light.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_shader_records.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_world.h"

// Empties the whole view record, so whatever the front end needs in trv has to be set again
// afterwards.
void R_ResetViewState(void)
{
    memset(&trv, 0, sizeof(trv));
    // Cluster numbers start at 0, so the zero left by the memset would pass for a real cluster; -1
    // matches none.
    trv.viewCluster = -1;
}

static void VectorMA(const float *a, float scale, const float *b, float *out)
{
    for (int k = 0; k < 3; k++)
        out[k] = a[k] + scale * b[k];
}

// Rewrites the transformed field of the lights passed in, so the result holds only for the last
// orientation given. The offset from the orientation's origin is projected on each axis: with
// origin (100,0,0) and axis[0] = (0,1,0), a light at (100,50,0) gets transformed[0] = 50.
void R_DlightsToEntitySpace(int count, dlight_t *dlights, const orientation_t *orient)
{
    for (int i = 0; i < count; i++) {
        vector3_t d;
        VectorSubtract(dlights[i].origin, orient->origin, d);
        for (int k = 0; k < 3; k++)
            dlights[i].transformed[k] = DotProduct(d, orient->axis[k]);
    }
}

// trv.orient must already be this model's orientation, because the model's bounds are in its own
// space and the lights are moved there first.
void R_BrushModelDlightMask(const brushModel_t *bmodel)
{
    sceneRefdef_t *scene = &trv.refdef;
    R_DlightsToEntitySpace(scene->numDlights, scene->dlights, &trv.orient);
    int mask = 0;
    for (int i = 0; i < scene->numDlights; i++) {
        const dlight_t *dl = &scene->dlights[i];
        int k = 0;
        for (; k < 3; k++) {
            // A light misses the box once it lies further than its radius outside one face: at x =
            // 150 with the box ending at 100, radius 40 misses and radius 60 reaches. Only a light
            // that passes all three axes (k == 3) gets its bit.
            if (dl->transformed[k] - bmodel->bounds[1][k] > dl->radius)
                break;
            if (bmodel->bounds[0][k] - dl->transformed[k] > dl->radius)
                break;
        }
        if (k == 3)
            mask |= 1 << i;
    }
    if (trv.currentEntity)
        trv.currentEntity->dlightBits = mask;
    // The kinds that keep no light bits take no lights.
    for (int i = 0; i < bmodel->numSurfaces; i++) {
        int32_t *bits = R_SurfaceDlightBits(bmodel->firstSurface[i].data);
        // The bits are stored per frame slot, so writing this frame's mask leaves the other slot's
        // as it was.
        if (bits)
            bits[rf.smpFrame] = mask;
    }
}

// A grid to sample: data and at least one cell along every axis (a map
// thinner than a cell has none, and its clamped cell would lie before the
// data).
static int GridUsable(const worldMap_t *w)
{
    return w && w->lightGridData && w->lightGridBounds[0] > 0 && w->lightGridBounds[1] > 0 &&
           w->lightGridBounds[2] > 0;
}

// Sums the grid's eight cells around the origin; world-frame direction.
static int SampleGrid(const float lightOrigin[3], float ambient[3], float directed[3], float direction[3])
{
    const worldMap_t *w = trw.world;
    // The outputs are untouched on this return; a caller must test the answer or have its own
    // defaults.
    if (!GridUsable(w))
        return 0;
    int pos[3];
    float frac[3];
    for (int k = 0; k < 3; k++) {
        float v = (lightOrigin[k] - w->lightGridOrigin[k]) * w->lightGridInverseSize[k];
        // floorf keeps the fraction in 0..1 for negative positions too. A point 160 units along an
        // axis of 64-unit cells gives 2.5: cell 2, fraction 0.5. Points outside the grid are then
        // moved to the nearest edge cell.
        float f = floorf(v);
        pos[k] = (int)f;
        frac[k] = v - f;
        if (pos[k] < 0)
            pos[k] = 0;
        else if (pos[k] >= w->lightGridBounds[k])
            pos[k] = w->lightGridBounds[k] - 1;
    }
    VectorClear(ambient);
    VectorClear(directed);
    vector3_t dir = { 0, 0, 0 };
    float total = 0;
    const float *sine = tr.waves.sine;
    // Cells are 8 bytes, x running fastest, then y, then z. For a 10 x 20 grid the steps are 8, 80
    // and 1600, so cell (1,2,3) starts at byte 4968.
    int step[3] = { 8, 8 * w->lightGridBounds[0], 8 * w->lightGridBounds[0] * w->lightGridBounds[1] };
    // Each bit of corner picks the near or far cell on one axis, and the eight weights add up to
    // 1. With fractions (0.25, 0, 0), corner 0 weighs 0.75, corner 1 weighs 0.25 and the rest
    // nothing.
    for (int corner = 0; corner < 8; corner++) {
        float factor = 1.0f;
        int offset = 0, inside = 1;
        for (int k = 0; k < 3; k++) {
            if (corner & (1 << k)) {
                factor *= frac[k];
                // A corner beyond the last cell is outside the data: solid.
                if (pos[k] + 1 >= w->lightGridBounds[k])
                    inside = 0;
                offset += step[k] * (pos[k] + 1);
            } else {
                factor *= 1.0f - frac[k];
                offset += step[k] * pos[k];
            }
        }
        if (!inside || w->lightGridBounds[0] <= 0)
            continue;
        const uint8_t *data = w->lightGridData + offset;
        if (!(data[0] + data[1] + data[2]))
            continue; // inside solid
        total += factor;
        for (int k = 0; k < 3; k++) {
            ambient[k] += factor * data[k];
            directed[k] += factor * data[3 + k];
        }
        // The direction is two byte angles, scaled by 4 to index the sine table; adding 256, a
        // quarter turn, reads the cosine.
        int lat = data[7] * 4 & FUNCTABLE_MASK;
        int lng = data[6] * 4 & FUNCTABLE_MASK;
        vector3_t normal = { sine[(lat + 256) & FUNCTABLE_MASK] * sine[lng], sine[lat] * sine[lng],
                             sine[(lng + 256) & FUNCTABLE_MASK] };
        VectorMA(dir, factor, normal, dir);
    }
    // Skipped corners leave the sum too dark, so it is scaled back up: if half the weight was
    // solid, a sum of 40 becomes 80. The direction needs no such step, as it is normalized below.
    if (total > 0 && total < 0.99f) {
        VectorScale(ambient, 1.0f / total, ambient);
        VectorScale(directed, 1.0f / total, directed);
    }
    VectorScale(ambient, r_ambientScale->floatValue, ambient);
    VectorScale(directed, r_directedScale->floatValue, directed);
    // A multiplier of 0 means none was set, not black.
    if (trs.lightGridMulDirected)
        VectorScale(directed, trs.lightGridMulDirected, directed);
    if (trs.lightGridMulAmbient)
        VectorScale(ambient, trs.lightGridMulAmbient, ambient);
    if (VectorNormalizeTo(dir, direction) == 0)
        VectorClear(direction);
    return 1;
}

static const float *LightOrigin(const trRefEntity_t *ent)
{
    return ent->e.renderFlags & RF_LIGHTING_ORIGIN ? ent->e.lightOrigin : ent->e.origin;
}

// Drops SampleGrid's answer, so the caller checks GridUsable first, as R_ComputeEntityLighting
// does.
void R_SampleLightGrid(trRefEntity_t *ent)
{
    SampleGrid(LightOrigin(ent), ent->ambientLight, ent->directedLight, ent->lightDir);
}

// Gives the direction in the world frame, unlike the entity's final lightDir, and answers 0 when
// there is no usable grid.
int R_LightAtPoint(const float point[3], float ambient[3], float directed[3], float direction[3])
{
    return SampleGrid(point, ambient, directed, direction);
}

void R_ComputeEntityLighting(const sceneRefdef_t *scene, trRefEntity_t *ent)
{
    if (ent->lightingCalculated)
        return;
    // Set before the work, so later calls for this entity return at once and keep the first
    // result.
    ent->lightingCalculated = 1;
    const float *lightOrigin = LightOrigin(ent);
    if (!(scene->def.sceneFlags & SCENEF_NO_WORLD) && GridUsable(trw.world)) {
        R_SampleLightGrid(ent);
    } else {
        for (int k = 0; k < 3; k++)
            ent->ambientLight[k] = ent->directedLight[k] = tr.identityLight * 150;
        VectorCopy(trw.sunDirection, ent->lightDir);
    }
    // A highlight replaces the minimum light rather than adding to it: with identityLight 1, a
    // highlight of 0.5 adds 64 where RF_MINLIGHT would add 32.
    if (ent->e.highlight != 0) {
        for (int k = 0; k < 3; k++)
            ent->ambientLight[k] += tr.identityLight * ent->e.highlight * 128;
    } else if (ent->e.renderFlags & RF_MINLIGHT) {
        for (int k = 0; k < 3; k++)
            ent->ambientLight[k] += tr.identityLight * 32;
    }
    // Overwrites the ambient sum, highlight included; the clamp further down still applies to it.
    if (ent->e.entityNumber < 64 && (scene->def.sceneFlags & SCENEF_WHITE_LIGHTMAPS)) {
        VectorSet(ent->ambientLight, 245, 245, 245);
    }
    vector3_t lightDir;
    // The direction is weighted by the strength of the directed light, so that each dynamic light
    // below turns it in proportion to its own strength.
    VectorScale(ent->lightDir, VectorLength(ent->directedLight), lightDir);
    for (int i = 0; i < scene->numDlights; i++) {
        const dlight_t *dl = &scene->dlights[i];
        if (dl->shader)
            continue;
        vector3_t dir;
        VectorSubtract(dl->origin, lightOrigin, dir);
        float d = VectorNormalize(dir);
        // Keeps the division finite for a light at or near the entity. The strength falls with the
        // square of the distance: radius 200 gives 64 at distance 100 and stops growing at 2500
        // from 16 inwards.
        if (d < 16)
            d = 16;
        float power = 16 * dl->radius * dl->radius;
        float m = power / (d * d);
        VectorMA(ent->directedLight, m, dl->color, ent->directedLight);
        VectorMA(lightDir, m, dir, lightDir);
    }
    for (int k = 0; k < 3; k++) {
        // Must come before the packing below, which keeps only the low 8 bits of each value.
        if (ent->ambientLight[k] > tr.identityLightByte)
            ent->ambientLight[k] = (float)tr.identityLightByte;
    }
    if (r_debugLight->intValue && (ent->e.renderFlags & RF_FIRST_PERSON)) {
        const float *a = ent->ambientLight, *d = ent->directedLight;
        int amb = (int)a[0], dirv = (int)d[0];
        if ((int)a[1] > amb)
            amb = (int)a[1];
        else if ((int)a[2] > amb)
            amb = (int)a[2];
        if ((int)d[1] > dirv)
            dirv = (int)d[1];
        else if ((int)d[2] > dirv)
            dirv = (int)d[2];
        ri->Printf(PRINT_ALL, "amb:%i  dir:%i\n", amb, dirv);
    }
    // Filled byte by byte, so red, green, blue and alpha lie in that order in memory whatever the
    // machine's byte order.
    uint8_t *packed = (uint8_t *)&ent->ambientLightInt;
    for (int k = 0; k < 3; k++)
        packed[k] = (uint8_t)(lrintf(ent->ambientLight[k]) & 0xff);
    packed[3] = 255;
    VectorNormalize(lightDir);
    // Replaces the world-frame direction with one along the entity's own axes, so code that reads
    // lightDir after this must work in entity space.
    for (int k = 0; k < 3; k++)
        ent->lightDir[k] = DotProduct(lightDir, ent->e.axis[k]);
}
