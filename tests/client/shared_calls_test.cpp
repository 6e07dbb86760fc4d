// The calls both client modules have: one table of rows that each module
// reaches under its own numbers, the renderer's by export slot, and what
// they answer without a renderer.
#include "client/module_fixture.h"

#include <set>
#include <string>

#include "client/cl_module_host.h"
#include "include/cgame_api.h"
#include "include/ui_api.h"
#include "fixtures/call_rows.h"

namespace {

struct ModuleMap {
    const char *name; // the prefix of its console command and log
    int (*returnsFloat)(int trap);
    const clModuleOpMap_t *map;
    int count;
    const moduleCall_t *own;
    int ownCount;
};

std::vector<ModuleMap> Maps()
{
    ModuleMap cg = { "cg", CGameTrap_ReturnsFloat, nullptr, 0, nullptr, 0 };
    ModuleMap ui = { "ui", UITrap_ReturnsFloat, nullptr, 0, nullptr, 0 };
    cg.map = CL_CGameSharedOps(&cg.count);
    cg.own = CL_CGameCallRows(&cg.ownCount);
    ui.map = CL_UISharedOps(&ui.count);
    ui.own = CL_UICallRows(&ui.ownCount);
    return { cg, ui };
}

TEST(SharedCallRows, EveryRowIsReachedAndEveryModuleNumberReachesItsRow)
{
    int count = 0;
    const moduleCall_t *rows = CL_ModuleSharedCallRows(&count);
    callrows::ExpectSortedAndFound(rows, count);

    std::set<const moduleCall_t *> reached;
    for (const ModuleMap &m : Maps()) {
        SCOPED_TRACE(m.name);
        ASSERT_GT(m.count, 0);
        for (int i = 0; i < m.count; i++) {
            int trap = m.map[i].trap;
            // Looked up by halving, so out of order a number would be lost.
            if (i > 0) {
                EXPECT_LT(m.map[i - 1].trap, trap) << i;
            }
            const moduleCall_t *row = CL_FindSharedCall(m.map, m.count, trap);
            ASSERT_NE(row, nullptr) << trap;
            EXPECT_EQ(row->number, m.map[i].op) << trap;
            // The module's own rows come first: one of the same number
            // would hide the shared call.
            EXPECT_EQ(Mod_FindCall(m.own, m.ownCount, trap), nullptr) << trap;
            // The module reads the answer as the header's number says.
            EXPECT_EQ(row->result == 'f', m.returnsFloat(trap) != 0) << trap;
            reached.insert(row);
        }
        for (int i = 0; i < m.ownCount; i++)
            EXPECT_EQ(m.own[i].result == 'f', m.returnsFloat(m.own[i].number) != 0) << m.own[i].number;
        EXPECT_EQ(CL_FindSharedCall(m.map, m.count, 5000), nullptr);
    }
    for (int i = 0; i < count; i++)
        EXPECT_EQ(reached.count(&rows[i]), 1u) << "row " << rows[i].number << " is reached by no module";

    // The memory and math calls have the same numbers in both modules.
    std::vector<ModuleMap> maps = Maps();
    for (int trap = CGT_MEMSET; trap <= CGT_CEIL; trap++) {
        const moduleCall_t *cg = CL_FindSharedCall(maps[0].map, maps[0].count, trap);
        ASSERT_NE(cg, nullptr) << trap;
        EXPECT_EQ(CL_FindSharedCall(maps[1].map, maps[1].count, trap - CGT_MEMSET + UIT_MEMSET), cg) << trap;
    }
    static_assert(CGT_CEIL - CGT_MEMSET == UIT_CEIL - UIT_MEMSET, "both modules' memory and math calls");

    // A renderer row's routine is the export of its slot.
    for (int i = 0; i < count; i++) {
        if (rows[i].number < MOP_RENDERER)
            continue;
        EXPECT_EQ(rows[i].slot, rows[i].number - MOP_RENDERER) << rows[i].number;
        EXPECT_LT(rows[i].slot, RENDERER_EXPORT_SLOTS) << rows[i].number;
    }
}

// Each renderer row's words for a module whose records are all zeros: a
// zeroed block wherever the row takes an address, 0 for every number.
std::vector<int> ZeroedWords(const moduleCall_t &row, int block)
{
    // The rows that check their own words take these.
    static const struct {
        int slot;
        std::vector<int> words; // -1: the block
    } raw[] = {
        { 6, { -1, 0, -1 } },                // font name, point size, font record
        { 8, { 0, -1, -1 } },                // skin, key, model name out
        { 15, { 0, 0, -1 } },                // shader, no vertices
        { 16, { 0, 0, -1, 0 } },             // shader, no vertices, no polygons
        { 29, { 0, -1, -1, 0, -1, 0, -1 } }, // turn, points, projection, no room
        { 30, { -1, -1, -1, 0 } },           // tag out, entity, tag name, start
        { 33, { -1, 16 } },                  // token buffer and its size
    };
    std::vector<int> words;
    if (!row.args) {
        for (const auto &r : raw) {
            if (r.slot == row.slot) {
                for (int w : r.words)
                    words.push_back(w == -1 ? block : w);
            }
        }
        EXPECT_FALSE(words.empty()) << "no words for the raw renderer row of slot " << row.slot;
        return words;
    }
    for (const char *f = row.args; *f; f++) {
        if (*f == '!')
            continue;
        words.push_back(*f == 'i' || *f == 'f' ? 0 : block);
    }
    return words;
}

struct SharedCalls : clfix::Client {
    // Runs a call through the running module's console command, which logs
    // "T<number>=<answer>"; the answer, or the error text as a failure.
    bool Call(const char *module, int trap, const std::vector<int> &words, int *answer)
    {
        std::string log = std::string(module) + "_log";
        Cvar_Assign(log.c_str(), "");
        std::string command = std::string(module) + "_trap " + std::to_string(trap);
        for (int w : words)
            command += " " + std::to_string(w);
        if (!Exec(command.c_str()))
            return false;
        std::string logged = Cvar_StringValue(log.c_str());
        std::string prefix = "T" + std::to_string(trap) + "=";
        if (logged.rfind(prefix, 0) != 0) {
            error = "logged " + logged;
            return false;
        }
        *answer = atoi(logged.c_str() + prefix.size());
        return true;
    }

    // The module number of a shared row, or -1.
    static int TrapOf(const ModuleMap &m, const moduleCall_t *row)
    {
        for (int i = 0; i < m.count; i++) {
            if (CL_FindSharedCall(m.map, m.count, m.map[i].trap) == row)
                return m.map[i].trap;
        }
        return -1;
    }
};

TEST_F(SharedCalls, WithoutARendererEachRendererRowAnswersItsUnavailableValue)
{
    Boot();
    ASSERT_TRUE(LoadUi()) << error;
    ASSERT_TRUE(Exec("map t1")) << error;
    ASSERT_TRUE(RunUntil(CONN_ACTIVE)) << error;
    const rendererExports_t none = {};
    ASSERT_EQ(memcmp(&cls.re, &none, sizeof(none)), 0) << "the test client has a renderer";

    static uint8_t records[65536];
    memset(records, 0, sizeof(records));
    int block = (int)(intptr_t)records;
    int count = 0;
    const moduleCall_t *rows = CL_ModuleSharedCallRows(&count);
    std::vector<ModuleMap> maps = Maps();
    int ran = 0;
    for (int i = 0; i < count; i++) {
        if (rows[i].number < MOP_RENDERER)
            continue;
        for (const ModuleMap &m : maps) {
            int trap = TrapOf(m, &rows[i]);
            if (trap < 0)
                continue;
            SCOPED_TRACE(std::string(m.name) + " " + std::to_string(trap));
            int answer = 12345;
            ASSERT_TRUE(Call(m.name, trap, ZeroedWords(rows[i], block), &answer)) << error;
            EXPECT_EQ(answer, rows[i].unavailable);
            ran++;
        }
    }
    EXPECT_GT(ran, 25);
}

TEST_F(SharedCalls, MemoryCallsAnswerTheModulesDestination)
{
    Boot();
    ASSERT_TRUE(LoadUi()) << error;
    static char dest[8];
    static const char source[] = "abcd";
    int at = (int)(intptr_t)dest, from = (int)(intptr_t)source;
    struct {
        int trap;
        std::vector<int> words;
        const char *after;
    } cases[] = {
        { UIT_MEMSET, { at, 'q', 8 }, "qqqqqqqq" },
        { UIT_MEMCPY, { at, from, 3 }, "abcqqqqq" },
        { UIT_STRNCPY, { at, from, 6 }, "abcd\0\0qq" },
        // An absent text pads the whole count with zeros.
        { UIT_STRNCPY, { at, 0, 2 }, "\0\0cd\0\0qq" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.trap);
        int answer = 0;
        ASSERT_TRUE(Call("ui", c.trap, c.words, &answer)) << error;
        EXPECT_EQ(answer, at);
        EXPECT_EQ(std::string(dest, 8), std::string(c.after, 8));
    }
}

// Fake renderer exports that record what they were given.
struct FakeRenderer {
    static inline std::string seen;
    static int RegisterModel(const char *name)
    {
        seen = std::string("model ") + name;
        return 7;
    }
    static void SetFog(int kind, int start, int end, float r, float g, float b, float density)
    {
        seen = "fog " + std::to_string(kind) + " " + std::to_string(start) + " " + std::to_string(end) + " " +
               std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " +
               std::to_string(density);
    }
    static void AddLight(const vector3_t origin, float intensity, float r, float g, float b, int flags)
    {
        seen = "light " + std::to_string(origin[2]) + " " + std::to_string(intensity) + " " +
               std::to_string(r + g + b) + " " + std::to_string(flags);
    }
    static int InterpolateTag(tagOrientation_t *tag, const refEntity_t *, const char *name, int start)
    {
        tag->origin[0] = 3.0f;
        seen = std::string("tag ") + name + " " + std::to_string(start);
        return 1;
    }
};

int Bits(float f)
{
    int b;
    memcpy(&b, &f, 4);
    return b;
}

TEST_F(SharedCalls, RendererRowsReachTheExportOfTheirSlot)
{
    Boot();
    ASSERT_TRUE(LoadUi()) << error;
    static char name[] = "models/box.md3";
    static char tagName[] = "tag_head";
    static float origin[3] = { 0, 0, 48 };
    static tagOrientation_t tag;
    static refEntity_t entity;
    auto addr = [](const void *p) { return (int)(intptr_t)p; };
    struct {
        int trap;
        std::vector<int> words;
        int answer;
        std::string seen;
    } cases[] = {
        { UIT_R_REGISTER_MODEL, { addr(name) }, 7, "model models/box.md3" },
        { UIT_R_ADD_LIGHT_TO_SCENE,
          { addr(origin), Bits(200.0f), Bits(1.0f), Bits(0.5f), Bits(0.25f), 4 },
          0,
          "light 48.000000 200.000000 1.750000 4" },
        { UIT_R_INTERPOLATE_TAG, { addr(&tag), addr(&entity), addr(tagName), 2 }, 1, "tag tag_head 2" },
    };
    rendererExports_t saved = cls.re;
    cls.re.RE_RegisterModel = FakeRenderer::RegisterModel;
    cls.re.RE_SetFog = FakeRenderer::SetFog;
    cls.re.RE_AddLightToScene = FakeRenderer::AddLight;
    cls.re.RE_InterpolateTag = FakeRenderer::InterpolateTag;
    for (auto &c : cases) {
        SCOPED_TRACE(c.trap);
        FakeRenderer::seen.clear();
        int answer = -99;
        EXPECT_TRUE(Call("ui", c.trap, c.words, &answer)) << error;
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(FakeRenderer::seen, c.seen);
    }
    EXPECT_EQ(tag.origin[0], 3.0f);
    // The fog call has no pointers: the module-less handler serves it.
    int r = -1;
    EXPECT_TRUE(clfix::RunTrap(CL_CGameTrapHandler,
                               { CGT_R_SET_FOG, 1, 10, 900, Bits(0.5f), 0, 0, Bits(0.01f) }, &r, error))
        << error;
    EXPECT_EQ(FakeRenderer::seen, "fog 1 10 900 0.500000 0.000000 0.000000 0.010000");
    cls.re = saved;
}

} // namespace
