// Posing a skeletal model: each bone from its frame's compressed angles,
// blended between the leg and torso animations by its torso weight and
// turned with the torso axis about the torso parent; a one-entity cache;
// and the orientation of a named tag. The state is a working set passed in,
// so the back end and the front end's tag query never share one.
#include "include/kest_assert.h"

#include <math.h>
#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_bones.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model_records.h"

#define SHORT_TO_DEGREES(x) SHORT_TO_ANGLE(x)

static const mdsBoneInfo_t *BoneInfos(const mdsHeader_t *h)
{
    return (const mdsBoneInfo_t *)((const uint8_t *)h + h->ofsBones);
}

// Turns a pitch and yaw into a unit vector, so that scaling it by parentDist gives the bone's
// offset from its parent. Angles of 0, 0 give (1, 0, 0), and a positive pitch points down: 90
// degrees gives z = -1.
static void OffsetDirection(const mdsBoneFrameCompressed_t *c, vector3_t dir)
{
    float p = DEG_TO_RAD(SHORT_TO_DEGREES(c->offsetAngles[0]));
    float y = DEG_TO_RAD(SHORT_TO_DEGREES(c->offsetAngles[1]));
    dir[0] = cosf(p) * cosf(y);
    dir[1] = cosf(p) * sinf(y);
    dir[2] = -sinf(p);
}

// Takes the weight of the current frame, where LerpAngles takes that of the old one. The
// straight-line mix is shorter than a unit vector: halfway between (1, 0, 0) and (0, 1, 0) it is
// about 0.707 long. Without the normalize the bone would be drawn towards its parent.
static void LerpDirection(const mdsBoneFrameCompressed_t *now, const mdsBoneFrameCompressed_t *old,
                          float front, vector3_t dir)
{
    vector3_t a, b;
    OffsetDirection(now, a);
    OffsetDirection(old, b);
    for (int i = 0; i < 3; i++)
        dir[i] = b[i] * (1.0f - front) + a[i] * front;
    VectorNormalize(dir);
}

static void BlendDirections(const vector3_t leg, const vector3_t torso, float w, vector3_t dir)
{
    for (int i = 0; i < 3; i++)
        dir[i] = (1.0f - w) * leg[i] + w * torso[i];
    VectorNormalize(dir);
}

// Goes the short way round: leg 10 and torso 350 differ by 340, which wraps to -20, so a weight of
// 0.5 gives 0 and not 180. The result is not brought back into a fixed range.
static void BlendAngles(const vector3_t leg, const vector3_t torso, float w, vector3_t out)
{
    for (int i = 0; i < 3; i++) {
        float d = torso[i] - leg[i];
        if (fabsf(d) > 180)
            d = NormalizeAngle180(d);
        out[i] = leg[i] + w * d;
    }
}

static void FrameAngles(const mdsBoneFrameCompressed_t *c, vector3_t out)
{
    for (int i = 0; i < 3; i++)
        out[i] = SHORT_TO_DEGREES(c->angles[i]);
}

// Steps back from the current angle by the old frame's share, along the shorter arc: now 10, old
// 350 and back 0.25 give 10 - 0.25 * 20 = 5. With back 0 it is exactly the current angle.
static void LerpAngles(const mdsBoneFrameCompressed_t *now, const mdsBoneFrameCompressed_t *old, float back,
                       vector3_t out)
{
    for (int i = 0; i < 3; i++) {
        float n = SHORT_TO_DEGREES(now->angles[i]);
        float o = SHORT_TO_DEGREES(old->angles[i]);
        out[i] = n - back * NormalizeAngle180(n - o);
    }
}

// Keeps the pose twice: rawBones stays without the torso turn, since children are placed from it
// and later calls start from it, while the copy in bones may be turned by R_ComputeBones.
static void StoreBone(boneState_t *s, const mdsHeader_t *h, int b, const vector3_t angles,
                      const vector3_t translation)
{
    mdsBone_t bone;
    AnglesToAxis(angles, bone.matrix);
    VectorCopy(translation, bone.translation);
    // The pivot of the torso turn. It stays in the working set, so a later call that reuses this
    // bone still has it.
    if (b == h->torsoParent)
        VectorCopy(translation, s->torsoParentOffset);
    s->validBones[b] = 1;
    s->newBones[b] = 1;
    s->rawBones[b] = bone;
    s->bones[b] = bone;
    s->computations++;
}

// Poses one bone from the current frames alone. A torso weight of 0 takes the leg animation, 1 the
// torso animation, and anything between blends the two. The angles become the matrix directly,
// without the parent's matrix; only the position depends on the parent, which must therefore be
// computed first.
static void R_ComputeBone(boneState_t *s, const mdsHeader_t *h, int b)
{
    const mdsBoneInfo_t *info = &BoneInfos(h)[b];
    float w = info->torsoWeight;
    int isTorso = w != 0, fullTorso = w == 1.0f;
    const mdsBoneFrameCompressed_t *leg = &s->frame->bones[b];
    const mdsBoneFrameCompressed_t *torso = &s->torsoFrame->bones[b];

    vector3_t angles, legAngles, torsoAngles;
    FrameAngles(fullTorso ? torso : leg, angles);
    if (isTorso && !fullTorso) {
        FrameAngles(leg, legAngles);
        FrameAngles(torso, torsoAngles);
        BlendAngles(legAngles, torsoAngles, w, angles);
    }
    vector3_t translation;
    if (info->parent >= 0) {
        vector3_t dir, torsoDir;
        OffsetDirection(fullTorso ? torso : leg, dir);
        if (isTorso && !fullTorso) {
            OffsetDirection(torso, torsoDir);
            vector3_t legDir;
            VectorCopy(dir, legDir);
            BlendDirections(legDir, torsoDir, w, dir);
        }
        // A parent at (0, 0, 10), a distance of 4 and a direction of (1, 0, 0) put the bone at (4,
        // 0, 10).
        VectorAddScaled(s->rawBones[info->parent].translation, info->parentDist, dir, translation);
    } else {
        // A root bone has no parent to hang from: its place comes from the leg frame, whatever its
        // torso weight.
        VectorCopy(s->frame->parentOffset, translation);
    }
    StoreBone(s, h, b, angles, translation);
}

// As R_ComputeBone, but each animation is first interpolated between its old and current frame
// with its own lerp, and only then are leg and torso blended by weight.
static void R_ComputeBoneLerp(boneState_t *s, const mdsHeader_t *h, int b)
{
    // R_CheckMDS refuses a bone reference, tag bone or parent outside the
    // model's bones, of which there are at most MDS_MAX_BONES.
    KEST_ASSERT(h && b >= 0 && b < h->numBones && b < MDS_MAX_BONES);
    const mdsBoneInfo_t *info = &BoneInfos(h)[b];
    float w = info->torsoWeight;
    int isTorso = w != 0, fullTorso = w == 1.0f;
    const mdsBoneFrameCompressed_t *leg = &s->frame->bones[b], *oldLeg = &s->oldFrame->bones[b];
    const mdsBoneFrameCompressed_t *torso = &s->torsoFrame->bones[b], *oldTorso = &s->oldTorsoFrame->bones[b];

    vector3_t angles, legAngles, torsoAngles;
    if (fullTorso)
        LerpAngles(torso, oldTorso, s->torsoBackLerp, angles);
    else
        LerpAngles(leg, oldLeg, s->backLerp, angles);
    if (isTorso && !fullTorso) {
        VectorCopy(angles, legAngles);
        LerpAngles(torso, oldTorso, s->torsoBackLerp, torsoAngles);
        BlendAngles(legAngles, torsoAngles, w, angles);
    }
    vector3_t translation;
    if (info->parent >= 0) {
        vector3_t dir;
        if (fullTorso)
            LerpDirection(torso, oldTorso, s->torsoFrontLerp, dir);
        else
            LerpDirection(leg, oldLeg, s->frontLerp, dir);
        if (isTorso && !fullTorso) {
            vector3_t legDir, torsoDir;
            VectorCopy(dir, legDir);
            LerpDirection(torso, oldTorso, s->torsoFrontLerp, torsoDir);
            BlendDirections(legDir, torsoDir, w, dir);
        }
        VectorAddScaled(s->rawBones[info->parent].translation, info->parentDist, dir, translation);
    } else {
        for (int i = 0; i < 3; i++)
            translation[i] =
                s->frontLerp * s->frame->parentOffset[i] + s->backLerp * s->oldFrame->parentOffset[i];
    }
    StoreBone(s, h, b, angles, translation);
}

// Computes a bone after every ancestor that this computation has not
// reached yet (chains are acyclic: the loader refuses others).
static void R_ComputeBoneWithParents(boneState_t *s, const mdsHeader_t *h, int b, int interpolate)
{
    int parent = BoneInfos(h)[b].parent;
    if (parent >= 0 && !s->validBones[parent] && !s->newBones[parent])
        R_ComputeBoneWithParents(s, h, parent, interpolate);
    if (interpolate)
        R_ComputeBoneLerp(s, h, b);
    else
        R_ComputeBone(s, h, b);
}

// A frame out of range becomes frame 0, not the nearest one: with 40 frames, both -1 and 40 give
// 0.
static int ClampFrame(const mdsHeader_t *h, int frame)
{
    return frame >= 0 && frame < h->numFrames ? frame : 0;
}

// Works in two passes: the first fills the raw poses, the second applies the torso turn to the
// listed bones only. The list must therefore hold the parents too, and each bone once: a
// torso-weighted bone repeated in the call that computes it would be turned twice.
void R_ComputeBones(boneState_t *s, const mdsHeader_t *h, const refEntity_t *e, const int *list, int count)
{
    int numBones = h->numBones;
    // The same entity bytes may name another model's data after a level
    // change: the model image is part of the key.
    if (!s->hasLastEntity || s->lastHeader != h || memcmp(e, &s->lastEntity, sizeof(*e))) {
        memset(s->validBones, 0, numBones);
        s->lastEntity = *e;
        s->lastHeader = h;
        s->hasLastEntity = 1;
        // The totals still belong to the previous entity here, so they are printed before being
        // zeroed.
        if (r_bonesDebug && r_bonesDebug->intValue == 4 && s->totalTris) {
            ri->Printf(PRINT_ALL, "Lod %.2f  verts %4d/%4d  tris %4d/%4d  (%.2f%%)\n", s->lodScale,
                       s->totalVerts, s->totalVertsAvailable, s->totalTris, s->totalTrisAvailable,
                       100.0f * s->totalTris / (s->totalTrisAvailable ? s->totalTrisAvailable : 1));
        }
        s->totalVerts = s->totalVertsAvailable = s->totalTris = s->totalTrisAvailable = 0;
    }
    // Cleared on every call, unlike validBones: it marks the bones computed by this call, which
    // still need their torso turn.
    memset(s->newBones, 0, numBones);

    // With equal frames the entity's backLerp has no effect, and zeroing it lets the cheaper
    // R_ComputeBone be used.
    if (e->frame == e->previousFrame) {
        s->backLerp = 0;
        s->frontLerp = 1;
    } else {
        s->backLerp = e->backLerp;
        s->frontLerp = 1 - e->backLerp;
    }
    if (e->torsoFrame == e->previousTorsoFrame) {
        s->torsoBackLerp = 0;
        s->torsoFrontLerp = 1;
    } else {
        s->torsoBackLerp = e->torsoBackLerp;
        s->torsoFrontLerp = 1 - e->torsoBackLerp;
    }
    s->frame = MDS_Frame(h, ClampFrame(h, e->frame));
    s->oldFrame = MDS_Frame(h, ClampFrame(h, e->previousFrame));
    s->torsoFrame = MDS_Frame(h, ClampFrame(h, e->torsoFrame));
    s->oldTorsoFrame = MDS_Frame(h, ClampFrame(h, e->previousTorsoFrame));
    // Stored transposed, so that the dot products of its rows with a vector give the vector turned
    // by the entity's torso axis.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            s->torsoAxis[i][j] = e->torsoAxis[j][i];

    // One lerp is enough to send every bone through the interpolating path; the animation whose
    // back lerp is 0 then yields its current frame.
    int interpolate = s->backLerp != 0 || s->torsoBackLerp != 0;
    const mdsBoneInfo_t *infos = BoneInfos(h);
    for (int i = 0; i < count; i++) {
        int b = list[i];
        if (s->validBones[b]) {
            // Final for a bone without torso weight; for the others the second pass puts the
            // turned pose back from oldBones.
            s->bones[b] = s->rawBones[b];
            continue;
        }
        R_ComputeBoneWithParents(s, h, b, interpolate);
    }

    for (int i = 0; i < count; i++) {
        int b = list[i];
        float w = infos[b].torsoWeight;
        if (!(w > 0))
            continue;
        mdsBone_t *bone = &s->bones[b];
        // Computed by an earlier call for the same entity: oldBones already holds the turned
        // result, so the turn is not repeated.
        if (!s->newBones[b]) {
            *bone = s->oldBones[b];
            continue;
        }
        const float *offset = s->torsoParentOffset;
        if (!(infos[b].flags & MDS_BONEFLAG_TAG)) {
            // M2 . M1: M1 the bone relative to the torso parent, M2 the
            // weighted torso turn placed back at the torso parent.
            float a[3][3];
            // Mixes the turn with the identity by weight: for a quarter turn about z and w 0.25,
            // the upper left entry is 0.25 * 0 + 0.75 * 1 = 0.75.
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    a[r][c] = w * s->torsoAxis[r][c] + (1 - w) * (r == c ? 1.0f : 0.0f);
            float m[3][3];
            vector3_t rel, t;
            // Measured from the pivot, so the torso parent itself, with rel zero, stays in place.
            VectorSubtract(bone->translation, offset, rel);
            for (int r = 0; r < 3; r++) {
                for (int c = 0; c < 3; c++)
                    m[r][c] = a[r][0] * bone->matrix[0][c] + a[r][1] * bone->matrix[1][c] +
                              a[r][2] * bone->matrix[2][c];
                t[r] = a[r][0] * rel[0] + a[r][1] * rel[1] + a[r][2] * rel[2] + offset[r];
            }
            memcpy(bone->matrix, m, sizeof(m));
            VectorCopy(t, bone->translation);
        } else {
            // A tag's rows are its axes, which R_BoneTagOrientation hands out as they are, so each
            // row is turned as a direction of its own. The product above turns the columns
            // instead.
            for (int r = 0; r < 3; r++) {
                vector3_t row, turned;
                VectorCopy(bone->matrix[r], row);
                for (int k = 0; k < 3; k++)
                    turned[k] = DotProduct(s->torsoAxis[k], row);
                for (int k = 0; k < 3; k++)
                    bone->matrix[r][k] = (1 - w) * row[k] + w * turned[k];
            }
            vector3_t rel, turned;
            VectorSubtract(bone->translation, offset, rel);
            for (int k = 0; k < 3; k++)
                turned[k] = DotProduct(s->torsoAxis[k], rel);
            for (int k = 0; k < 3; k++)
                bone->translation[k] = offset[k] + (1 - w) * rel[k] + w * turned[k];
        }
    }
    // Must follow the turn: the next call for this entity takes its torso-weighted bones from
    // here.
    memcpy(s->oldBones, s->bones, sizeof(mdsBone_t) * numBones);
}

// Climbs from the bone to its root, then writes the chain backwards: bone 5 under 2 under 0
// appends 0, 2, 5. Bones already in the list are not looked for, a negative bone adds nothing, and
// a full list drops the rest of the chain, its child end.
int R_AddBoneWithParents(int bone, int *list, int count, const mdsBoneInfo_t *infos)
{
    int chain[MDS_MAX_BONES];
    int n = 0;
    for (int b = bone; b >= 0 && n < MDS_MAX_BONES; b = infos[b].parent)
        chain[n++] = b;
    while (n > 0 && count < MDS_MAX_BONES)
        list[count++] = chain[--n];
    return count;
}

int R_BoneTagOrientation(boneState_t *s, tagOrientation_t *out, const mdsHeader_t *h, int startIndex,
                         const refEntity_t *e, const char *tagName)
{
    memset(out, 0, sizeof(*out));
    // A start equal to numTags is allowed and finds nothing, so a caller may resume at the last
    // found index plus one.
    if (startIndex < 0 || startIndex > h->numTags)
        return -1;
    const mdsTag_t *tags = (const mdsTag_t *)((const uint8_t *)h + h->ofsTags);
    int found = -1;
    for (int i = startIndex; i < h->numTags; i++) {
        if (!strcmp(tags[i].name, tagName)) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return -1;
    int list[MDS_MAX_BONES];
    int bone = tags[found].boneIndex;
    int count = R_AddBoneWithParents(bone, list, 0, BoneInfos(h));
    R_ComputeBones(s, h, e, list, count);
    // Read from bones, not rawBones, so the tag follows the torso turn. The entity's own origin
    // and axis are not applied here.
    VectorCopy(s->bones[bone].translation, out->origin);
    for (int i = 0; i < 3; i++)
        VectorCopy(s->bones[bone].matrix[i], out->axis[i]);
    return found;
}
