// The renderer's start and stop, its 28 imports and the client's media,
// against a recording fake renderer entry.
#include "client/cl_fixture.h"

#include "include/collision_api.h"

namespace {

// What the client did with the fake entry, recorded for the tests to read, with two settings they
// change before a start: vidWidth and refuse. lastShutdownArg begins at -1, so an argument of 0
// can be told from no call at all.
struct FakeRenderer {
    int version = 0;
    rendererImports_t imports = {};
    int shutdowns = 0, lastShutdownArg = -1;
    std::vector<std::string> shaders;
    int vidWidth = 640;
    bool refuse = false;
};
// The entry and its exports are plain functions with no context argument, so they reach the
// running test's record through this pointer. The record is a member of the fixture: SetUp must
// set the pointer before any start, and it is good only while that fixture lives.
FakeRenderer *fake;

void FakeShutdown(int destroyWindow)
{
    fake->shutdowns++;
    fake->lastShutdownArg = destroyWindow;
}

void FakeStartRegistration(rendererConfig_t *config)
{
    // Everything but the two sizes below reaches the client as zero.
    memset(config, 0, sizeof(*config));
    config->vidWidth = fake->vidWidth;
    config->vidHeight = 480;
}

shaderHandle_t FakeRegisterShader(const char *name)
{
    fake->shaders.push_back(name);
    // The handle is the list's size after the push plus 10: the first name gets 11, the fourth 14.
    // Emptying the list starts the handles at 11 again.
    return (shaderHandle_t)fake->shaders.size() + 10;
}

// Records the version and a copy of the imports before it decides on refusal, so both can be read
// either way. The export table is static because the returned pointer outlives the call.
rendererExports_t *FakeEntry(int version, const rendererImports_t *imports)
{
    static rendererExports_t exports;
    fake->version = version;
    fake->imports = *imports;
    if (fake->refuse)
        return nullptr;
    // Exports not set below stay null, so a test may only drive client code that keeps to these
    // four.
    memset(&exports, 0, sizeof(exports));
    exports.RE_Shutdown = FakeShutdown;
    exports.RE_StartRegistration = FakeStartRegistration;
    exports.RE_RegisterShader = FakeRegisterShader;
    // Both registering exports share one fake, so the list keeps the overall order whichever of
    // them the client calls.
    exports.RE_RegisterShaderOrDefault = FakeRegisterShader;
    return &exports;
}

struct Renderer : clfix::Client {
    FakeRenderer renderer;
    void SetUp() override
    {
        fake = &renderer;
        Boot();
        cl_rendererEntry = FakeEntry;
    }
    void TearDown() override
    {
        // Cleared first, so that a later start cannot enter the fake with a record that is gone.
        // The record itself still exists during the base teardown.
        cl_rendererEntry = nullptr;
        clfix::Client::TearDown();
    }
};

TEST_F(Renderer, ImportTableHoldsTheEngineRoutines)
{
    // Set to 1 so that the 0 expected below can only come from the start.
    Cvar_Assign("cl_paused", "1");
    PrintCapture::Start();
    CL_StartRenderer();
    std::string printed = PrintCapture::Stop();
    EXPECT_EQ(printed, "----- Initializing Renderer ----\n-------------------------------\n");
    EXPECT_EQ(renderer.version, REF_API_VERSION);
    EXPECT_EQ(cls.rendererLoaded, 1);
    EXPECT_EQ(cls.re.RE_Shutdown, FakeShutdown);
    EXPECT_STREQ(Cvar_StringValue("cl_paused"), "0");

    const rendererImports_t &ri = renderer.imports;
    // Reads the struct as an array of function pointers, which holds only while each member is
    // one. The loop finds any empty slot; the comparisons after it find a wrong routine.
    void (*const *slots)(void) = (void (*const *)(void)) & ri;
    for (int i = 0; i < RENDERER_IMPORT_SLOTS; i++)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_EQ(ri.Printf, CL_RendererPrintf);
    EXPECT_EQ(ri.Error, Com_RaiseError);
    EXPECT_EQ(ri.Milliseconds, CL_TimescaledMsec);
    EXPECT_EQ(ri.Hunk_RewindToMark, Hunk_RewindToMark);
    EXPECT_EQ(ri.Hunk_Alloc, Hunk_Alloc);
    EXPECT_EQ(ri.Hunk_AllocateTempMemory, Hunk_AllocateTempMemory);
    EXPECT_EQ(ri.Hunk_FreeTempMemory, Hunk_FreeTempMemory);
    EXPECT_EQ(ri.ZoneAlloc, CL_RendererZoneAlloc);
    EXPECT_EQ(ri.Z_Free, Z_Free);
    EXPECT_EQ(ri.ZoneFreeAll, CL_RendererZoneFreeAll);
    EXPECT_EQ(ri.Cvar_Get, Cvar_Get);
    EXPECT_EQ(ri.Cvar_Assign, Cvar_Assign);
    EXPECT_EQ(ri.Cmd_AddCommand, Cmd_AddCommand);
    EXPECT_EQ(ri.Cmd_DeleteCommand, Cmd_DeleteCommand);
    EXPECT_EQ(ri.Cmd_ArgCount, Cmd_ArgCount);
    EXPECT_EQ(ri.Cmd_Arg, Cmd_Arg);
    EXPECT_EQ(ri.Cbuf_ExecuteText, Cbuf_ExecuteText);
    EXPECT_EQ(ri.CM_DebugDrawFacets, CM_DebugDrawFacets);
    EXPECT_EQ(ri.FS_FindInPaks, FS_FindInPaks);
    EXPECT_EQ(ri.FS_FreeFile, FS_FreeFile);
    EXPECT_EQ(ri.FS_ListGameFiles, FS_ListGameFiles);
    EXPECT_EQ(ri.FS_FreeNameList, FS_FreeNameList);
    EXPECT_EQ(ri.FS_WriteFile, FS_WriteFile);
    EXPECT_EQ(ri.FS_GameFileExists, FS_GameFileExists);
    EXPECT_EQ(ri.CIN_UploadFrame, CIN_UploadFrame);
    EXPECT_EQ(ri.SCR_PlayCinematic, SCR_PlayCinematic);
    EXPECT_EQ(ri.CIN_AdvanceCinematic, CIN_AdvanceCinematic);

    // The file reader slot reads whole game files.
    WriteFile(base + "/main/r.txt", "abc");
    void *buffer = nullptr;
    // The result is the length, 3 for "abc", and the buffer also carries a terminator, as the
    // string comparison needs.
    EXPECT_EQ(ri.FS_ReadFile("r.txt", &buffer), 3);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ((const char *)buffer, "abc");
    ri.FS_FreeFile(buffer);
    EXPECT_EQ(ri.FS_ReadFile("none.txt", nullptr), -1);
}

TEST_F(Renderer, StopCallsShutdownOnce)
{
    CL_StartRenderer();
    CL_StopRenderer();
    // The first stop emptied the export table and the loaded flag, so this one must not reach the
    // fake again.
    CL_StopRenderer();
    EXPECT_EQ(renderer.shutdowns, 1);
    EXPECT_EQ(renderer.lastShutdownArg, 1);
    EXPECT_EQ(cls.re.RE_Shutdown, nullptr);
    EXPECT_EQ(cls.rendererLoaded, 0);
}

TEST_F(Renderer, RefusedVersionIsFatal)
{
    renderer.refuse = true;
    // The statement runs in a child process, so the fatal exit leaves the test program running. A
    // start that returned would reach exit(0) and fail the expected code 1.
    EXPECT_EXIT(
        {
            CL_StartRenderer();
            exit(0);
        },
        ::testing::ExitedWithCode(1), "Couldn't initialize refresh");
}

TEST_F(Renderer, ClientMediaAndEditLineWidths)
{
    struct {
        // Both rows fit width / 8 - 2: 640 gives 80 - 2 = 78, and 1024 gives 128 - 2 = 126.
        int width, chars;
    } cases[] = { { 640, 78 }, { 1024, 126 } };
    for (auto &c : cases) {
        // Without this the second round's handles would begin at 15, not 11.
        renderer.shaders.clear();
        renderer.vidWidth = c.width;
        CL_StartRenderer();
        CL_RegisterClientMedia();
        EXPECT_EQ(renderer.shaders, (std::vector<std::string>{ "gfx/2d/hudchars", "white", "console-16bit",
                                                               "console2-16bit" }));
        EXPECT_EQ(cls.charSetShader, 11);
        EXPECT_EQ(cls.whiteShader, 12);
        EXPECT_EQ(cls.consoleShader, 13);
        EXPECT_EQ(cls.consoleShader2, 14);
        EXPECT_EQ(cls.rendererConfig.vidWidth, c.width);
        EXPECT_EQ(con_editLine.widthInChars, c.chars) << c.width;
        EXPECT_EQ(con_chatLine.widthInChars, c.chars) << c.width;
    }
}

TEST_F(Renderer, PrintLevels)
{
    // Developer texts need the variable set, and levels outside the known ones print nothing even
    // then. The ^1 and ^3 prefixes are added by the printer, not by the caller.
    struct {
        int level, developer;
        const char *printed;
    } cases[] = {
        { PRINT_ALL, 0, "text 7" },
        { PRINT_DEVELOPER, 0, "" },
        { PRINT_DEVELOPER, 1, "^1text 7" },
        { PRINT_WARNING, 0, "^3text 7" },
        { 3, 1, "" },
        { -1, 1, "" },
    };
    for (auto &c : cases) {
        Cvar_Assign("developer", c.developer ? "1" : "0");
        PrintCapture::Start();
        CL_RendererPrintf(c.level, "text %d", 7);
        EXPECT_EQ(PrintCapture::Stop(), std::string(c.printed)) << c.level << " " << c.developer;
    }
    // Longer texts are cut to the print buffer.
    Cvar_Assign("developer", "0");
    std::string big(6000, 'y');
    PrintCapture::Start();
    CL_RendererPrintf(PRINT_ALL, "%s", big.c_str());
    // 4095 characters and the terminator make 4096 bytes.
    EXPECT_EQ(strlen(PrintCapture::Stop()), 4095u);
}

TEST_F(Renderer, ClockFollowsTimescaleAndZoneBlocksCarryTheRendererTag)
{
    // The test clock moves 150 ms at every reading.
    Cvar_Assign("timescale", "0.5");
    int before = Sys_ElapsedMsec();
    int scaled = CL_TimescaledMsec();
    // The scaled clock takes the next reading, 150 ms after before, and halves it: 1000 would give
    // 575. A second reading inside the call would break this.
    EXPECT_EQ(scaled, (int)((before + 150) * 0.5f));
    Cvar_Assign("timescale", "1");

    unsigned char *a = (unsigned char *)CL_RendererZoneAlloc(100);
    unsigned char *b = (unsigned char *)CL_RendererZoneAlloc(33);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(a[i], 0);
    // Dirties the block, so that if the next allocation gets the same memory, its zeros must have
    // been written anew.
    memset(a, 0xff, 100);
    // Frees a and b together; neither may be used from here on.
    CL_RendererZoneFreeAll();
    unsigned char *c = (unsigned char *)CL_RendererZoneAlloc(100);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(c[i], 0);
    (void)b;
    CL_RendererZoneFreeAll();
}

// Boots without installing the fake, so the test below handles the entry itself.
struct RendererHeadless : clfix::Client {
    void SetUp() override { Boot(); }
};

TEST_F(RendererHeadless, WithoutARendererEntryTheClientRunsHeadless)
{
    // A test asks for a client without a renderer by removing the entry.
    rendererEntry_t saved = cl_rendererEntry;
    cl_rendererEntry = nullptr;
    CL_StartRenderer();
    EXPECT_EQ(cls.rendererLoaded, 0);
    EXPECT_EQ(cls.re.RE_BeginFrame, nullptr);
    // With an empty export table, registration must return without calling through it, and the
    // handles stay 0.
    CL_RegisterClientMedia();
    EXPECT_EQ(cls.charSetShader, 0);
    cl_rendererEntry = saved;
}

} // namespace
