// Each renderer record's reset: from a record whose every byte is stale,
// the reset leaves the record as a fresh start has it (all zero apart from
// the start values named per record), and the world's reset keeps what is
// carried across a level change.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_view.h"
#include "renderer/tr_world.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_seams.h"
#include "renderer/tr_light.h"

namespace {

const uint8_t STALE = 0xA5;

struct RecordReset {
    const char *name;
    void *record;
    size_t size;
    void (*reset)(void);
    // Writes the record's start values over an all-zero copy (or, for a
    // record that keeps fields, over the stale copy).
    void (*expect)(void *copy);
    bool fromStale; // the expected record starts from the stale bytes
};

void Nothing(void *) {}

const RecordReset resets[] = {
    { "session", &tr, sizeof(tr), R_ResetSession, Nothing, false },
    { "frame", &rf, sizeof(rf), R_ResetFrameState, [](void *c) { ((rendererFrame_t *)c)->viewCluster = -1; },
      false },
    { "back-end scene", &backEnd, sizeof(backEnd), RB_ResetSceneState, Nothing, false },
    { "batch", &tess, sizeof(tess), RB_ResetTesselator,
      [](void *c) { memset(((tessBatch_t *)c)->whiteColors, 255, sizeof(tess.whiteColors)); }, false },
    { "OpenGL state cache", &glState, sizeof(glState), GL_ResetStateCache,
      [](void *c) { ((glStateCache_t *)c)->faceCulling = -1; }, false },
    { "view", &trv, sizeof(trv), R_ResetViewState, [](void *c) { ((frontEndView_t *)c)->viewCluster = -1; },
      false },
    { "shader registry", &trs, sizeof(trs), R_ResetShaderRegistry,
      [](void *c) {
          shaderRegistry_t *r = (shaderRegistry_t *)c;
          for (int i = 0; i < MAX_SHADER_STAGES; i++) {
              r->work.stages[i] = &trs.workStages[i];
              r->workStages[i].bundle[0].texMods = trs.workTexMods[i];
          }
          r->work.wantNormals = r->work.wantTexCoords0 = r->work.wantTexCoords1 = r->work.wantColors = 1;
      },
      false },
    { "seams", &r_testSeams, sizeof(r_testSeams), R_ResetSeams, Nothing, false },
    { "world", &trw, sizeof(trw), R_ResetWorldState,
      [](void *c) {
          worldState_t *w = (worldState_t *)c;
          memset(&w->map, 0, sizeof(w->map));
          w->world = NULL;
          w->worldMapLoaded = 0;
          w->sunShader = NULL;
          w->numLightmaps = 0;
          w->lightmaps = NULL;
          w->worldBaseName[0] = 0;
      },
      true },
    { "global fog", &trw.fog, sizeof(trw.fog), R_ResetGlobalFog, Nothing, false },
};

class StateResets : public ::testing::TestWithParam<RecordReset> {
  protected:
    void SetUp() override { FakeDrawStart(); }
    void TearDown() override
    {
        // Every record back at a usable start for the next test.
        R_ResetSeams();
        R_ResetViewState();
        R_ResetWorldState();
        R_ResetGlobalFog();
        FakeDrawStop();
    }
};

TEST_P(StateResets, ResetLeavesTheStartValues)
{
    const RecordReset &r = GetParam();
    std::vector<uint8_t> saved((uint8_t *)r.record, (uint8_t *)r.record + r.size);
    memset(r.record, STALE, r.size);
    std::vector<uint8_t> expected(r.size, r.fromStale ? STALE : 0);
    r.expect(expected.data());
    r.reset();
    std::vector<uint8_t> after((uint8_t *)r.record, (uint8_t *)r.record + r.size);
    memcpy(r.record, saved.data(), r.size);
    size_t first = 0;
    while (first < r.size && after[first] == expected[first])
        first++;
    EXPECT_EQ(first, r.size) << r.name << ": first differing byte at offset " << first;
}

INSTANTIATE_TEST_SUITE_P(Records, StateResets, ::testing::ValuesIn(resets),
                         [](const ::testing::TestParamInfo<RecordReset> &info) {
                             std::string n;
                             for (const char *p = info.param.name; *p; p++)
                                 if (isalnum((unsigned char)*p))
                                     n += *p;
                             return n;
                         });

// The world's forgetting also clears the view: a stale cluster and stamps
// of the last level never meet the next level's nodes and surfaces.
TEST(StateResetsAtLevelEnd, ForgettingTheWorldClearsTheView)
{
    FakeDrawStart();
    trv.viewCount = 7;
    trv.visCount = 3;
    trv.viewCluster = 5;
    R_ForgetWorld();
    EXPECT_EQ(trv.viewCount, 0);
    EXPECT_EQ(trv.visCount, 0);
    EXPECT_EQ(trv.viewCluster, -1);
    FakeDrawStop();
}

} // namespace
