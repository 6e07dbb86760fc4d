// The model table: names and handles, the order in which files are tried,
// the tag query against values worked out here from the fixture's numbers,
// boxes, "modellist", the preload list, and models kept across levels.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/model_fixture.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_skin.h"

namespace {

// Tags of a two-frame mesh, axes given outright (rows not unit length, so
// the query's normalising shows).
const char *kTagged = R"({"format": "md3",
  "frames": [{"mins": [-1,-2,-3], "maxs": [4,5,6]}, {"mins": [-7,-8,-9], "maxs": [1,2,3]}, {}],
  "tags": [[{"name": "tag_a", "origin": [1,2,3], "axis": [[1,0,0],[0,1,0],[0,0,1]]},
            {"name": "tag_b", "origin": [10,0,0], "axis": [[2,0,0],[0,2,0],[0,0,2]]},
            {"name": "tag_a", "origin": [7,7,7], "axis": [[1,0,0],[0,1,0],[0,0,1]]}],
           [{"name": "tag_a", "origin": [5,-2,11], "axis": [[0,1,0],[-1,0,0],[0,0,1]]},
            {"name": "tag_b", "origin": [20,4,0], "axis": [[0,3,0],[-3,0,0],[0,0,3]]},
            {"name": "tag_a", "origin": [8,8,8], "axis": [[1,0,0],[0,1,0],[0,0,1]]}],
           [{"name": "tag_a", "origin": [0,0,100], "axis": [[1,0,0],[0,0,1],[0,-1,0]]},
            {"name": "tag_b", "origin": [0,0,0], "axis": [[1,0,0],[0,1,0],[0,0,1]]},
            {"name": "tag_a", "origin": [9,9,9], "axis": [[1,0,0],[0,1,0],[0,0,1]]}]],
  "surfaces": [{"name": "s", "strip": {"verts": 3}}]})";

// Kept in double so that ExpectTag's own arithmetic adds no visible error within its 1e-5
// tolerance.
struct TagValue {
    double origin[3];
    double axis[3][3];
};
// The fixture's tag_a and tag_b, frame by frame, as written above.
const TagValue kTagA[3] = { { { 1, 2, 3 }, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } },
                            { { 5, -2, 11 }, { { 0, 1, 0 }, { -1, 0, 0 }, { 0, 0, 1 } } },
                            { { 0, 0, 100 }, { { 1, 0, 0 }, { 0, 0, 1 }, { 0, -1, 0 } } } };
// The row lengths are 2, 3 and 1 in the three frames, so a plain blend is not of unit length.
// Frame 0 to 1 at backLerp 0.3 gives the first row (0.6, 2.1, 0), about 2.18 long, which the query
// has to scale back to 1.
const TagValue kTagB[3] = { { { 10, 0, 0 }, { { 2, 0, 0 }, { 0, 2, 0 }, { 0, 0, 2 } } },
                            { { 20, 4, 0 }, { { 0, 3, 0 }, { -3, 0, 0 }, { 0, 0, 3 } } },
                            { { 0, 0, 0 }, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } } };

// Each test runs between its own ModelStart and ModelStop, because counts, handle numbers and the
// "modellist" total are compared as if no other test had registered a model.
class ModelRegistry : public ::testing::Test {
  protected:
    void SetUp() override { ModelStart(); }
    void TearDown() override { ModelStop(); }
};

// A name is looked up without regard to letter case, but the entry keeps the spelling of its first
// registration. A name that fails takes an entry too, and that entry answers later calls.
TEST_F(ModelRegistry, NamesHandlesAndFailures)
{
    WriteModel(kTagged, "models/Tagged.md3");
    modelHandle_t h = RE_RegisterModel("models/Tagged.md3");
    ASSERT_GT(h, 0);
    EXPECT_EQ(RE_RegisterModel("MODELS/tagged.MD3"), h);
    EXPECT_STREQ(R_ModelForHandle(h)->name, "models/Tagged.md3");
    EXPECT_EQ(RE_RegisterModel(""), 0);
    EXPECT_EQ(RE_RegisterModel(nullptr), 0);

    // The read counter tells the two failures apart. The first call has to look for the file; the
    // second must answer from the table, although the file exists by then.
    int reads = fakeReads;
    EXPECT_EQ(RE_RegisterModel("models/late.md3"), 0);
    EXPECT_GT(fakeReads, reads);
    WriteModel(kTagged, "models/late.md3");
    reads = fakeReads;
    EXPECT_EQ(RE_RegisterModel("models/late.md3"), 0) << "a failed name stays failed in this level";
    EXPECT_EQ(fakeReads, reads);

    // 7 characters of "models/" and 56 more make 63, which still registers; name64 below is one
    // longer. The last character is overwritten instead of appended, so the length stays at 63.
    std::string name63 = "models/" + std::string(56, 'x');
    ASSERT_EQ(name63.size(), 63u);
    name63[name63.size() - 1] = '3';
    WriteModel(kTagged, name63);
    EXPECT_GT(RE_RegisterModel(name63.c_str()), 0);
    std::string name64 = name63 + "3";
    EXPECT_EQ(RE_RegisterModel(name64.c_str()), 0);

    WriteWhole(FakePath("models/junk.md3"), "NOPE and more bytes");
    // Cutting the captured text at its first byte makes the search below see just what the next
    // call prints.
    fake.printed[0] = 0;
    EXPECT_EQ(RE_RegisterModel("models/junk.md3"), 0);
    EXPECT_NE(strstr(fake.printed, "RE_RegisterModel: unknown fileid for models/junk.md3\n"), nullptr);
    // Handles below 0 and handles equal to the count both give entry 0, a real entry of type
    // MOD_BAD, so a caller can read the result without a null check.
    EXPECT_EQ(R_ModelForHandle(-1), R_ModelForHandle(0));
    EXPECT_EQ(R_ModelForHandle(R_ModelCount()), R_ModelForHandle(0));
    EXPECT_EQ(R_ModelForHandle(0)->type, MOD_BAD);
}

// The setting decides which of the two mesh files is tried first once the requested .mds is
// absent: "0" tries .mdc before .md3, "1" the reverse.
TEST_F(ModelRegistry, FileOrderFollowsTheCompressionSetting)
{
    struct {
        const char *compress;
        const char *first, *second;
    } cases[] = { { "0", "models/m0.mdc", "models/m0.md3" }, { "1", "models/m1.md3", "models/m1.mdc" } };
    for (auto &c : cases) {
        SetSetting("r_compressModels", c.compress);
        fakeReadPaths.clear();
        // The first 9 characters are "models/m0" or "models/m1". Each case needs a name of its
        // own, since a name that failed once is answered from the table and would record no reads.
        std::string name = std::string(c.first).substr(0, 9) + ".mds";
        EXPECT_EQ(RE_RegisterModel(name.c_str()), 0);
        // None of the three files exists, so the search runs through its whole list and every
        // attempt is recorded.
        ASSERT_EQ(fakeReadPaths.size(), 3u);
        EXPECT_EQ(fakeReadPaths[0], name);
        EXPECT_EQ(fakeReadPaths[1], c.first);
        EXPECT_EQ(fakeReadPaths[2], c.second);
    }
    // A skeletal name whose file is absent loads the mesh under the same name.
    SetSetting("r_compressModels", "0");
    WriteModel(kTagged, "models/body.md3");
    modelHandle_t h = RE_RegisterModel("models/body.mds");
    ASSERT_GT(h, 0);
    EXPECT_EQ(R_ModelForHandle(h)->type, MOD_MESH);
}

// The name asked for ends in .md3 while the .mdc is the one file on disk, so the search ends on a
// mesh that is compressed already. With the export setting on, only a missing conversion keeps the
// file from being written.
TEST_F(ModelRegistry, OnlyAConvertedMeshIsExported)
{
    // A compressed file found as it is was not converted here: nothing is
    // written back over it.
    SetSetting("r_compressModels", "1");
    SetSetting("r_exportCompressedModels", "1");
    WriteModel(R"({"format": "mdc", "frames": [{}], "surfaces": [{"name": "s", "strip": {"verts": 3}}]})",
               "models/packed.mdc");
    std::string file = FakePath("models/packed.mdc");
    // The file is given a modification time far in the past. Times are compared in whole seconds,
    // so a rewrite within the second of the file's creation would otherwise go unnoticed.
    struct utimbuf old = { 1000000, 1000000 };
    ASSERT_EQ(utime(file.c_str(), &old), 0);
    modelHandle_t h = RE_RegisterModel("models/packed.md3");
    ASSERT_GT(h, 0);
    EXPECT_EQ(R_ModelForHandle(h)->type, MOD_MDC);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, (time_t)1000000) << "the file was written again";
    SetSetting("r_exportCompressedModels", "0");
    SetSetting("r_compressModels", "0");
}

// None of the names m0, m1 and so on has a file, yet each registration uses up an entry, which is
// how the loop fills the table without writing a model.
TEST_F(ModelRegistry, TableFullWarns)
{
    int room = MAX_RENDER_MODELS - R_ModelCount();
    char name[32];
    for (int i = 0; i < room; i++) {
        snprintf(name, sizeof(name), "m%d", i);
        RE_RegisterModel(name);
    }
    EXPECT_EQ(R_ModelCount(), MAX_RENDER_MODELS);
    fake.printed[0] = 0;
    // With the table full the name gets no entry, so the call prints its warning and returns 0,
    // while R_AllocModel itself reports the same condition with a null pointer.
    EXPECT_EQ(RE_RegisterModel("one.more"), 0);
    EXPECT_NE(strstr(fake.printed, "RE_RegisterModel: R_AllocModel() failed for 'one.more'\n"), nullptr);
    EXPECT_EQ(R_AllocModel(), nullptr);
}

void ExpectTag(const tagOrientation_t &got, const TagValue &from, const TagValue &to, double backLerp)
{
    double front = 1 - backLerp;
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(got.origin[i], from.origin[i] * backLerp + to.origin[i] * front, 1e-5);
    for (int r = 0; r < 3; r++) {
        // len first gathers the squared length and becomes the length after the loop. No row of
        // the cases used here blends to zero, so the division is defined.
        double row[3], len = 0;
        for (int k = 0; k < 3; k++) {
            row[k] = from.axis[r][k] * backLerp + to.axis[r][k] * front;
            len += row[k] * row[k];
        }
        len = sqrt(len);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(got.axis[r][k], row[k] / len, 1e-5) << "row " << r;
    }
}

TEST_F(ModelRegistry, InterpolatedTags)
{
    WriteModel(kTagged, "models/tagged.md3");
    modelHandle_t h = RE_RegisterModel("models/tagged.md3");
    ASSERT_GT(h, 0);
    // start is the tag index at which the search begins, and index is the tag's position in the
    // whole list, not its distance from start: tag_b searched from 1 is still 1.
    struct {
        int oldFrame, frame;
        float backLerp;
        const char *name;
        int start, index;
    } cases[] = {
        { 0, 1, 0.0f, "tag_a", 0, 0 },  { 0, 1, 1.0f, "tag_a", 0, 0 }, { 0, 1, 0.25f, "tag_a", 0, 0 },
        { 1, 2, 0.5f, "tag_a", 0, 0 },  { 0, 1, 0.3f, "tag_b", 0, 1 }, { 2, 0, 0.7f, "tag_b", 1, 1 },
        { 5, 9, 0.5f, "tag_b", 0, 1 },  // beyond the last frame: the last
        { -3, 1, 0.5f, "tag_a", 0, 0 }, // negative: frame 0
        { 0, 1, 0.5f, "tag_a", 1, 2 },  // from index 1 on: the second tag_a
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.name << " " << c.oldFrame << "->" << c.frame << " @" << c.backLerp);
        refEntity_t e = EntityOf(h);
        e.previousFrame = c.oldFrame;
        e.frame = c.frame;
        e.backLerp = c.backLerp;
        tagOrientation_t tag;
        ASSERT_EQ(RE_InterpolateTag(&tag, &e, c.name, c.start), c.index);
        // The same limits as the query's, for the fixture's frames 0 to 2. Frames 5 and 9 both
        // become 2, so that case blends the last frame with itself; -3 becomes 0.
        int from = c.oldFrame < 0 ? 0 : c.oldFrame > 2 ? 2 : c.oldFrame;
        int to = c.frame < 0 ? 0 : c.frame > 2 ? 2 : c.frame;
        // The second tag_a is not in kTagA, so its values are given here. The one case that
        // reaches it goes from frame 0 to 1, where the origins are 7 and 8 and the result at 0.5
        // is 7.5.
        if (c.index == 2) {
            TagValue a = { { 7, 7, 7 }, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } },
                     b = { { 8, 8, 8 }, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };
            ExpectTag(tag, a, b, c.backLerp);
        } else {
            const TagValue *table = !strcmp(c.name, "tag_a") ? kTagA : kTagB;
            ExpectTag(tag, table[from], table[to], c.backLerp);
        }
    }
    // Not found: the identity, origin 0, -1.
    const char *missing[] = { "tag_c", "TAG_A" };
    // The fixture's tags have indices 0 to 2, so these starts lie at the end of the list and one
    // past it.
    int starts[] = { 3, 4 };
    refEntity_t e = EntityOf(h);
    for (const char *name : missing) {
        tagOrientation_t tag;
        // Filled with a pattern so that the zeros and ones checked below must have been written by
        // the failing call itself.
        memset(&tag, 0x55, sizeof(tag));
        EXPECT_EQ(RE_InterpolateTag(&tag, &e, name, 0), -1) << name;
        EXPECT_EQ(tag.origin[0], 0);
        EXPECT_EQ(tag.axis[1][1], 1);
        EXPECT_EQ(tag.axis[0][1], 0);
    }
    for (int start : starts) {
        tagOrientation_t tag;
        EXPECT_EQ(RE_InterpolateTag(&tag, &e, "tag_a", start), -1) << start;
        EXPECT_EQ(tag.axis[2][2], 1);
    }
    // The bad model finds nothing.
    refEntity_t none = EntityOf(0);
    tagOrientation_t tag;
    EXPECT_EQ(RE_InterpolateTag(&tag, &none, "tag_a", 0), -1);
}

TEST_F(ModelRegistry, BoxesAndListing)
{
    WriteModel(kTagged, "models/tagged.md3");
    modelHandle_t h = RE_RegisterModel("models/tagged.md3");
    vector3_t mins, maxs;
    RE_GetModelBox(h, mins, maxs);
    EXPECT_EQ(mins[1], -2);
    EXPECT_EQ(maxs[2], 6) << "frame 0's bounds";
    // mins and maxs still hold frame 0's -1 and 4 here, so the zeros show that the box of the bad
    // model is written and not left alone.
    RE_GetModelBox(0, mins, maxs);
    EXPECT_EQ(mins[0], 0);
    EXPECT_EQ(maxs[0], 0);
    fake.printed[0] = 0;
    R_ModelListCmd();
    // The size comes from the loaded model, as it depends on the layout in memory. One model is
    // loaded, so the total line must show the same number.
    int size = R_ModelForHandle(h)->dataSize;
    char line[128];
    snprintf(line, sizeof(line), "%8i : (1) models/tagged.md3\n", size);
    EXPECT_NE(strstr(fake.printed, line), nullptr) << fake.printed;
    snprintf(line, sizeof(line), "%8i : Total models\n", size);
    EXPECT_NE(strstr(fake.printed, line), nullptr);
}

// The list's names are split at blanks as well as line ends. Initialising the table registers all
// three: entry 0 plus three names make 4, and c.md3, which has no file, still takes entry 3.
TEST_F(ModelRegistry, PreloadListAndGathering)
{
    WriteModel(kTagged, "models/a.md3");
    WriteModel(kTagged, "models/b.md3");
    WriteWhole(FakePath("model.cache"), "models/a.md3\n  models/b.md3 models/c.md3\n");
    R_InitModelTable();
    EXPECT_EQ(R_ModelCount(), 4);
    EXPECT_STREQ(R_ModelForHandle(2)->name, "models/b.md3");
    EXPECT_EQ(R_ModelForHandle(3)->type, MOD_BAD);

    SetSetting("cl_cacheGathering", "1");
    // The name was loaded by the preload, so the command expected below comes from a registration
    // that is answered from the table.
    fakeExecuted.clear();
    RE_RegisterModel("models/a.md3");
    ASSERT_EQ(fakeExecuted.size(), 1u);
    EXPECT_EQ(fakeExecuted[0], "cache_usedfile model models/a.md3\n");
}

// Level changes as the renderer's shutdown and start run them: the current
// level's meshes go to the renderer's own hunk, the next registration of
// the name takes its copy back without reading the file.
TEST_F(ModelRegistry, KeptModelsComeBackWithoutReadsAndWithoutGrowth)
{
    WriteModel(kTagged, "models/kept.md3");
    WriteModel(
        R"({"format": "mdc", "frames": [{}], "surfaces": [{"name": "s", "shaders": ["x"], "strip": {"verts": 5}}]})",
        "models/kept2.mdc");
    WriteModel(R"({"format": "mds", "bones": [{"name": "r"}], "frames": [{}], "surfaces": []})",
               "models/bones.mds");
    const char *names[] = { "models/kept.md3", "models/kept2.mdc", "models/bones.mds" };
    for (const char *n : names)
        ASSERT_GT(RE_RegisterModel(n), 0) << n;
    // -1 means not measured yet. The first level's hunk size becomes the reference for all later
    // ones, so a kept copy that is not released after its revival shows up as growth.
    int firstInUse = -1;
    for (int level = 0; level < 200; level++) {
        // The meshes have to be moved to the renderer's hunk while the old table still lists them,
        // so keeping them comes before the new table is set up.
        R_PurgeKeptModels(9999999);
        R_KeepModels();
        ASSERT_EQ(R_KeptModelCount(), 2) << "the skeletal model is not kept";
        if (firstInUse < 0)
            firstInUse = R_Hunk_SizeInUse();
        ASSERT_EQ(R_Hunk_SizeInUse(), firstInUse) << "level " << level;
        R_CreateDefaultSkin();
        R_InitModelTable();
        // Counted from after the table's start, because starting it may itself read the preload
        // list.
        int reads = fakeReads;
        for (int i = 0; i < 2; i++) {
            modelHandle_t h = RE_RegisterModel(names[i]);
            ASSERT_GT(h, 0);
            ASSERT_EQ(R_ModelForHandle(h)->type, i == 0 ? MOD_MESH : MOD_MDC);
        }
        ASSERT_EQ(fakeReads, reads) << "revived, not read";
        // Registering the skeletal model again also puts it back in the table, so the next level
        // tests anew that it is left out of the kept ones.
        ASSERT_GT(RE_RegisterModel(names[2]), 0);
        ASSERT_GT(fakeReads, reads) << "the skeletal model is read again";
    }
    // The revived mesh still answers its tags.
    refEntity_t e = EntityOf(1);
    // Handle 1 is the first name registered after the table's restart, kept.md3, and in its frame
    // 1 tag_b lies at x = 20.
    e.frame = 1;
    tagOrientation_t tag;
    EXPECT_EQ(RE_InterpolateTag(&tag, &e, "tag_b", 0), 1);
    EXPECT_NEAR(tag.origin[0], 20, 1e-5);
    // A name that differs in letter case is read from its file.
    WriteModel(kTagged, "MODELS/kept.md3");
    R_PurgeKeptModels(9999999);
    R_KeepModels();
    // The fresh table holds no spelling of this name. The request can thus be met only by a kept
    // copy, matched by exact case, or by the file.
    R_InitModelTable();
    int reads = fakeReads;
    ASSERT_GT(RE_RegisterModel("MODELS/kept.md3"), 0);
    EXPECT_GT(fakeReads, reads);
    // Without the setting nothing is kept.
    SetSetting("r_cacheModels", "0");
    R_PurgeKeptModels(9999999);
    R_KeepModels();
    EXPECT_EQ(R_KeptModelCount(), 0);
}

} // namespace

namespace {

// The sample data's models, as the build wrote them, load as their kinds.
TEST_F(ModelRegistry, SampleModelsLoad)
{
    struct {
        const char *file;
        int type;
    } samples[] = { { "crate.md3", MOD_MESH }, { "crate.mdc", MOD_MDC }, { "totem.mds", MOD_MDS } };
    std::string from = std::string(KEST_BINARY_DIR) + "/sample/main/models/sample/";
    for (auto &s : samples) {
        std::string data = ReadWholeFile(from + s.file);
        // A sample that the build did not write stops the test here under its own name, before it
        // could look like a loader failure.
        ASSERT_FALSE(data.empty()) << s.file;
        std::string path = std::string("models/sample/") + s.file;
        WriteWhole(FakePath(path.c_str()), data);
        modelHandle_t h = RE_RegisterModel(path.c_str());
        ASSERT_GT(h, 0) << s.file << fake.printed;
        EXPECT_EQ(R_ModelForHandle(h)->type, s.type) << s.file;
    }
    // crate.md3 was registered in the loop, so this call returns its existing handle.
    refEntity_t e = EntityOf(RE_RegisterModel("models/sample/crate.md3"));
    e.frame = 1;
    tagOrientation_t tag;
    EXPECT_EQ(RE_InterpolateTag(&tag, &e, "tag_top", 0), 0);
    EXPECT_NEAR(tag.origin[2], 34, 1e-4);
    WriteWhole(FakePath("models/sample/crate.skin"), ReadWholeFile(from + "crate.skin"));
    skinHandle_t skin = RE_RegisterSkin("models/sample/crate.skin");
    ASSERT_GT(skin, 0);
    char model[64];
    EXPECT_EQ(RE_SkinModelName(skin, "md3_head", model), 1);
    EXPECT_STREQ(model, "models/sample/crate.md3");
}

} // namespace
