// Model tests: fixture files written by tools/modelwriter.py (from the
// format tables, apart from the loaders) into the fake renderer's folder,
// and a renderer without a window whose model and skin tables are fresh.
// Include after renderer_fixture.h and renderer_gl_fixture.h.
#pragma once
#include <math.h>
#include <string>
#include <vector>
#include "core/mathlib.h"
#include "renderer/tr_model.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_wave.h"
#include "renderer/tr_skin.h"

// Writes the description through the model writer to the fake folder's
// path and answers the file's bytes ("" when the writer failed).
[[maybe_unused]] static std::string WriteModel(const std::string &json, const std::string &path)
{
    std::string desc = FakePath("desc.json");
    WriteWhole(desc, json);
    std::string out = FakePath(path.c_str());
    MakeFolders(out);
    std::string cmd = std::string("python3 '") + KEST_SOURCE_DIR + "/tools/modelwriter.py' '" + desc + "' '" +
                      out + "' 2>&1";
    std::string said = RunShell(cmd);
    if (!said.empty())
        fprintf(stderr, "modelwriter: %s\n", said.c_str());
    return ReadWholeFile(out);
}

// The fake renderer with empty model and skin tables.
[[maybe_unused]] static void ModelStart(void)
{
    FakeDrawStart();
    R_BuildWaveTables(&tr.waves);
    R_Hunk_Begin();
    R_CreateDefaultSkin();
    R_InitModelTable();
    fake.printed[0] = 0;
}

[[maybe_unused]] static void ModelStop(void)
{
    R_PurgeKeptModels(9999999);
    R_Hunk_Free();
    FakeDrawStop();
}

[[maybe_unused]] static refEntity_t EntityOf(modelHandle_t model)
{
    refEntity_t e;
    memset(&e, 0, sizeof(e));
    e.model = model;
    for (int i = 0; i < 3; i++)
        e.axis[i][i] = e.torsoAxis[i][i] = 1;
    return e;
}

// Pitch, yaw, roll in degrees to forward, left, up rows (the usual
// right-handed turn order: yaw about z, pitch about y, roll about x).
[[maybe_unused]] static void TestAnglesToAxis(const double angles[3], double axis[3][3])
{
    double p = angles[0] * M_PI / 180, y = angles[1] * M_PI / 180, r = angles[2] * M_PI / 180;
    double sp = sin(p), cp = cos(p), sy = sin(y), cy = cos(y), sr = sin(r), cr = cos(r);
    double forward[3] = { cp * cy, cp * sy, -sp };
    double right[3] = { -sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp };
    double up[3] = { cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp };
    for (int i = 0; i < 3; i++) {
        axis[0][i] = forward[i];
        axis[1][i] = -right[i];
        axis[2][i] = up[i];
    }
}

// The 32-bit little-endian word at a byte offset of a file image.
[[maybe_unused]] static int32_t WordAt(const std::string &file, size_t offset)
{
    int32_t v;
    memcpy(&v, file.data() + offset, 4);
    return v;
}

[[maybe_unused]] static void SetWordAt(std::string &file, size_t offset, int32_t v)
{
    memcpy(&file[offset], &v, 4);
}

// Three bones (root; a torso-weighted child; a tag bone) and a quad of four
// corners and a centre, each corner collapsing into the previous one.
[[maybe_unused]] static const char *kSkeletal =
    R"({"format": "mds", "name": "totem", "torsoBone": 0, "version": %s,
  "bones": [{"name": "root", "parent": -1},
            {"name": "body", "parent": 0, "torsoWeight": 0.5, "parentDist": 10},
            {"name": "tag_head", "parent": 1, "parentDist": 5, "flags": 1}],
  "frames": [{"parentOffset": [1,2,3], "bones": [[0,0,0,0,0],[0,0,0,-90,0],[0,0,0,-90,0]]},
             {"parentOffset": [1,2,5], "bones": [[0,40,0,0,0],[0,90,0,-90,0],[0,0,0,-90,0]]}],
  "tags": [{"name": "tag_head", "bone": 2}],
  "surfaces": [{"name": "Totem_1", "shader": "models/totem", "minVerts": 3,
    "verts": [{"st": [0,0], "weights": [[1, 1.0, [-8,-8,0]]]},
              {"st": [1,0], "weights": [[1, 1.0, [8,-8,0]]]},
              {"st": [1,1], "weights": [[1, 1.0, [8,8,0]]]},
              {"st": [0,1], "weights": [[1, 1.0, [-8,8,0]]]},
              {"st": [0.5,0.5], "weights": [[1, 0.5, [0,0,0]], [2, 0.5, [0,0,2]]]}],
    "triangles": [[0,1,4],[1,2,4],[2,3,4],[3,0,4]],
    "collapse": [0,0,1,2,3], "boneRefs": [0,1,2]},
   {"name": "plain", "shader": "", "verts": [{"weights": [[0, 1.0, [0,0,0]]]}], "triangles": [[0,0,0]],
    "collapse": [0], "boneRefs": [0]}]})";
