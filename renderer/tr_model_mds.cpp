// The skeletal model loader ("MDSK" version 4). Besides the tables' places
// it checks what the posing and skinning code indexes with: bone numbers of
// parents, weights, tags and bone references, acyclic parent chains, the
// collapse map pointing backwards and triangle corners below the vertex
// count.

#include <string.h>
#include "core/strings.h"
#include "renderer/tr_model_mds.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model_md3.h"
#include "renderer/tr_model_records.h"
#include "renderer/tr_world.h"

static int Damaged(const char *name, const char *what)
{
    ri->Printf(PRINT_WARNING, "R_LoadMDS: %s is damaged (%s)\n", name, what);
    return 0;
}

static int R_Int(const uint8_t *p)
{
    // Copying the bytes lets a field be read at any address, without a cast to an aligned type.
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

static int R_CheckMDSSurface(const uint8_t *data, int64_t ofs, int64_t fileEnd, const mdsHeader_t *h,
                             const char *name)
{
    if (!R_ModelTableFits(fileEnd, ofs, 1, sizeof(mdsSurface_t), 4))
        return Damaged(name, "surface");
    mdsSurface_t sf;
    memcpy(&sf, data + ofs, sizeof(sf));
    // Going over either limit raises the drop error, while the checks below only warn and refuse
    // the file.
    if (sf.numVerts > MD3_MAX_VERTS)
        ri->Error(ERRLEVEL_DROP, "R_LoadMD3: %s has more than %i verts on a surface (%i)", name,
                  MD3_MAX_VERTS, sf.numVerts);
    if ((int64_t)sf.numTriangles * 3 > MD3_MAX_TRIANGLES * 3)
        ri->Error(ERRLEVEL_DROP, "R_LoadMD3: %s has more than %i triangles on a surface (%i)", name,
                  MD3_MAX_TRIANGLES, sf.numTriangles);
    if (sf.ident != SF_MDS)
        return Damaged(name, "surface kind");
    // ofsHeader must be the negated position of the surface: one at 4096 holds -4096, so adding it
    // to the surface's address leads back to the header.
    if (sf.numVerts < 0 || sf.numTriangles < 0 || sf.numBoneReferences < 0 || sf.ofsHeader != -ofs)
        return Damaged(name, "surface counts");
    if (sf.ofsEnd < (int)sizeof(mdsSurface_t) || sf.ofsEnd % 4 ||
        !R_ModelTableFits(fileEnd, ofs, sf.ofsEnd, 1, 4))
        return Damaged(name, "surface size");
    int64_t end = sf.ofsEnd;
    const uint8_t *surf = data + ofs;

    // The vertex records differ in size: walk them. Their start is inside
    // the surface even when there are none (the drawing code points at it).
    if (!R_ModelTableFits(end, sf.ofsVerts, 0, 0, 4))
        return Damaged(name, "vertex");
    // Offset of the current vertex inside the surface. It is 64-bit, so adding up weight sizes
    // cannot wrap.
    int64_t v = sf.ofsVerts;
    for (int i = 0; i < sf.numVerts; i++) {
        if (!R_ModelTableFits(end, v, 1, MDS_VERTEX_HEADER, 4))
            return Damaged(name, "vertex");
        // The weight count sits behind the normal (12 bytes) and the texture coordinates (8). It
        // may be read only now that the 32-byte vertex header is known to fit.
        int weights = R_Int(surf + v + 20);
        if (weights < 0 || !R_ModelTableFits(end, v + MDS_VERTEX_HEADER, weights, MDS_WEIGHT_SIZE, 4))
            return Damaged(name, "vertex weights");
        for (int w = 0; w < weights; w++) {
            int bone = R_Int(surf + v + MDS_VERTEX_HEADER + w * MDS_WEIGHT_SIZE);
            if (bone < 0 || bone >= h->numBones || bone >= MDS_MAX_BONES)
                return Damaged(name, "weight bone");
        }
        // A vertex with two weights takes 32 + 2 * 20 = 72 bytes, the same step that
        // MDS_NextVertex makes over the loaded data.
        v += MDS_VERTEX_HEADER + (int64_t)weights * MDS_WEIGHT_SIZE;
    }
    if (!R_ModelTableFits(end, sf.ofsTriangles, sf.numTriangles, 12, 4) ||
        !R_ModelTableFits(end, sf.ofsCollapseMap, sf.numVerts, 4, 4) ||
        !R_ModelTableFits(end, sf.ofsBoneReferences, sf.numBoneReferences, 4, 4))
        return Damaged(name, "surface tables");
    for (int i = 0; i < sf.numTriangles * 3; i++) {
        int corner = R_Int(surf + sf.ofsTriangles + i * 4);
        if (corner < 0 || corner >= sf.numVerts)
            return Damaged(name, "triangle");
    }
    // Vertex 0 never collapses; every other vertex collapses into an earlier one.
    for (int i = 1; i < sf.numVerts; i++) {
        int target = R_Int(surf + sf.ofsCollapseMap + i * 4);
        // Since a target is smaller than its own index, following the map from any vertex ends at
        // 0 and cannot loop.
        if (target < 0 || target >= i)
            return Damaged(name, "collapse map");
    }
    for (int i = 0; i < sf.numBoneReferences; i++) {
        int bone = R_Int(surf + sf.ofsBoneReferences + i * 4);
        if (bone < 0 || bone >= h->numBones)
            return Damaged(name, "bone reference");
    }
    return 1;
}

static int R_CheckMDS(const uint8_t *data, int length, const char *name)
{
    // The caller has already made sure that the buffer holds a whole header.
    mdsHeader_t h;
    memcpy(&h, data, sizeof(h));
    if (h.ofsEnd < (int)sizeof(h) || h.ofsEnd > length)
        return Damaged(name, "size");
    if (h.numFrames < 1) {
        ri->Printf(PRINT_WARNING, "R_LoadMDS: %s has no frames\n", name);
        return 0;
    }
    // The bone count is limited before MDS_FRAME_SIZE uses it, so a frame is at most 52 + 12 * 128
    // = 1588 bytes. A negative torsoParent is accepted.
    if (h.numBones < 0 || h.numBones > MDS_MAX_BONES || h.numSurfaces < 0 || h.numTags < 0 ||
        h.torsoParent >= h.numBones)
        return Damaged(name, "counts");
    if (!R_ModelTableFits(h.ofsEnd, h.ofsFrames, h.numFrames, MDS_FRAME_SIZE(h.numBones), 4) ||
        !R_ModelTableFits(h.ofsEnd, h.ofsBones, h.numBones, sizeof(mdsBoneInfo_t), 4) ||
        !R_ModelTableFits(h.ofsEnd, h.ofsTags, h.numTags, sizeof(mdsTag_t), 4))
        return Damaged(name, "tables");
    const uint8_t *bones = data + h.ofsBones;
    for (int b = 0; b < h.numBones; b++) {
        // Each chain reaches a root within the bone count.
        int steps = 0;
        // Follows the parent number, which lies behind the 64-byte name, until it turns negative.
        // The range test comes before the next record is read. With 3 bones in a line the walk
        // from the last takes 3 steps; if the root named the last bone as its parent, a fourth
        // step would reveal the loop.
        for (int p = b; p >= 0; p = R_Int(bones + p * sizeof(mdsBoneInfo_t) + 64)) {
            if (p >= h.numBones || ++steps > h.numBones)
                return Damaged(name, "bone parents");
        }
    }
    for (int t = 0; t < h.numTags; t++) {
        // The bone number follows the tag's 64-byte name and 4-byte torso weight.
        int bone = R_Int(data + h.ofsTags + t * sizeof(mdsTag_t) + 68);
        if (bone < 0 || bone >= h.numBones)
            return Damaged(name, "tag bone");
    }
    // The surfaces' start is inside the file even when there are none.
    if (!R_ModelTableFits(h.ofsEnd, h.ofsSurfaces, 0, 0, 4))
        return Damaged(name, "surface");
    int64_t ofs = h.ofsSurfaces;
    for (int s = 0; s < h.numSurfaces; s++) {
        if (!R_CheckMDSSurface(data, ofs, h.ofsEnd, &h, name))
            return 0;
        // The surface's size can be trusted as a step only after R_CheckMDSSurface accepted it: it
        // is then at least a whole record, a multiple of 4 and inside the file.
        ofs += R_Int(data + ofs + offsetof(mdsSurface_t, ofsEnd));
    }
    return 1;
}

int R_LoadMDS(renderModel_t *model, const void *buffer, int length, const char *name)
{
    const uint8_t *data = (const uint8_t *)buffer;
    // Comes before the version is read at byte 4, and provides the full header that R_CheckMDS
    // copies.
    if (length < (int)sizeof(mdsHeader_t))
        return Damaged(name, "size");
    int version = R_Int(data + 4);
    if (version != MDS_VERSION) {
        ri->Printf(PRINT_WARNING, "R_LoadMDS: %s has wrong version (%i should be %i)\n", name, version,
                   MDS_VERSION);
        return 0;
    }
    if (!R_CheckMDS(data, length, name))
        return 0;

    // Nothing above has changed the record, so a refused file leaves the model as it was. From
    // here the offsets are used without further checks.
    model->type = MOD_MDS;
    int size = R_Int(data + offsetof(mdsHeader_t, ofsEnd));
    model->dataSize += size;
    mdsHeader_t *mds = (mdsHeader_t *)ri->Hunk_Alloc(size, 1);
    memcpy(mds, data, size);
    model->mds = mds;
    R_TerminateName(mds->name, sizeof(mds->name));
    mdsBoneInfo_t *bones = (mdsBoneInfo_t *)((uint8_t *)mds + mds->ofsBones);
    for (int b = 0; b < mds->numBones; b++)
        R_TerminateName(bones[b].name, sizeof(bones[b].name));
    mdsTag_t *tags = (mdsTag_t *)((uint8_t *)mds + mds->ofsTags);
    for (int t = 0; t < mds->numTags; t++)
        R_TerminateName(tags[t].name, sizeof(tags[t].name));

    mdsSurface_t *surf = (mdsSurface_t *)((uint8_t *)mds + mds->ofsSurfaces);
    for (int s = 0; s < mds->numSurfaces; s++) {
        R_TerminateName(surf->name, sizeof(surf->name));
        R_TerminateName(surf->shader, sizeof(surf->shader));
        // A surface without a shader name gets index 0 and no lookup is made. The name was
        // terminated just above, as the lookup needs.
        surf->shaderIndex = surf->shader[0] ? R_ModelShaderIndex(surf->shader) : 0;
        surf = (mdsSurface_t *)((uint8_t *)surf + surf->ofsEnd);
    }
    return 1;
}
