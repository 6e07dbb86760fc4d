// The OpenGL binding against the system's real libGL (names resolved, no
// context needed), the call log through recording driver entries, the
// renderer hunk's address space, the gamma ramps, the range checks of
// settings, the mode table and the render thread's hand-over protocol.
#include <gtest/gtest.h>

#include <regex>

#include <atomic>
#include <fstream>
#include <pthread.h>

#include "fixtures/renderer_fixture.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_settings.h"
#include "renderer/tr_gamma.h"
#include "renderer/tr_glimp.h"
#include "renderer/tr_smp.h"
#include "renderer/tr_ygl.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_seams.h"

// Run over the entry list, this turns each entry into an extern declaration of its dgl pointer, so
// the tests can compare those pointers with the ygl ones and overwrite them.
#define YGL_DECLARE_DRIVER(ret, name, params, args) extern ret(*dgl##name) params;
YGL_ENTRIES(YGL_DECLARE_DRIVER)
#undef YGL_DECLARE_DRIVER


namespace {

// The text fields point into the buffers below, so a pointer to one of these settings sees later
// changes without being fetched again.
consoleVar_t logFileVar, basePathVar, plainVar;
char logFileText[32], basePathText[512];

// Sets the text and both numbers from one string so they can't disagree: "2" gives the text "2", 2
// and 2.0. The name is left alone.
void SetLogFile(const char *text)
{
    snprintf(logFileText, sizeof(logFileText), "%s", text);
    logFileVar.text = logFileText;
    logFileVar.intValue = atoi(text);
    logFileVar.floatValue = (float)atof(text);
}

// Records the assignment as usual, then copies r_logFile back into logFileVar. Without that the
// frame countdown would show only in the record, and a test reading logFileVar.intValue for its
// next call would pass a stale number.
void AssignWithLogFile(const char *name, const char *value)
{
    FakeCvarAssign(name, value);
    if (!strcmp(name, "r_logFile"))
        SetLogFile(value);
}

// Ignores the default and the flags. Names other than fs_basepath share plainVar, so a value
// written to it would show under all of them.
consoleVar_t *FakeCvarGet(const char *name, const char *def, int flags)
{
    if (!strcmp(name, "fs_basepath"))
        return &basePathVar;
    return &plainVar;
}

// The calls that reached the recorders, in order. SetUp clears it for each test.
std::vector<std::string> driverCalls;
// What RecGetError returns. SetUp does not reset it, so a test that depends on it sets it first.
GLenum driverError;

// Writes the value in decimal, so 0xb60 appears as "enable 2912".
void RecEnable(GLenum cap)
{
    driverCalls.push_back("enable " + std::to_string(cap));
}
void RecDepthMask(GLboolean flag)
{
    driverCalls.push_back("depthmask " + std::to_string(flag));
}
void RecClear(GLbitfield mask)
{
    driverCalls.push_back("clear");
}
void RecBlendFunc(GLenum a, GLenum b)
{
    driverCalls.push_back("blend");
}
void RecCullFace(GLenum mode)
{
    driverCalls.push_back("cull");
}
// Leaves no entry in driverCalls. Its forwarding is checked through the return value instead.
GLenum RecGetError(void)
{
    return driverError;
}
void RecFlush(void)
{
    driverCalls.push_back("flush");
}

// Each test starts with logging off, the log directed to the fixture's temporary root and an empty
// call record. Tests that need recorded driver calls also call FakeDriver.
struct Binding : ::testing::Test {
    void SetUp() override
    {
        FakeRendererStart();
        fakeImports.Cvar_Get = FakeCvarGet;
        fakeImports.Cvar_Assign = AssignWithLogFile;
        // Log() reads gl.log under this same root, so the two have to stay in step.
        snprintf(basePathText, sizeof(basePathText), "%s", fake.root);
        basePathVar.text = basePathText;
        // An empty string and not null, so code that reads the text of an ordinary setting gets a
        // valid string.
        plainVar.text = (char *)"";
        SetLogFile("0");
        logFileVar.name = (char *)"r_logFile";
        r_logFile = &logFileVar;
        driverCalls.clear();
    }
    void TearDown() override
    {
        // Runs even when a failed ASSERT ended the test early, so wrappers left installed by one
        // test do not reach the next.
        YGL_SetLogging(0);
        YGL_Unload();
    }
    // Points the driver entries at recorders, as a driver would.
    void FakeDriver()
    {
        // Only these seven entries get recorders, so a test using FakeDriver can call no others
        // unless it adds them here.
        dglEnable = RecEnable;
        dglDepthMask = RecDepthMask;
        dglClear = RecClear;
        dglBlendFunc = RecBlendFunc;
        dglCullFace = RecCullFace;
        dglGetError = RecGetError;
        dglFlush = RecFlush;
        // With logging off the ygl pointers equal the dgl ones. The tests rely on this: a ygl
        // pointer that differs from its recorder means a logging wrapper is installed.
        yglEnable = dglEnable;
        yglDepthMask = dglDepthMask;
        yglClear = dglClear;
        yglBlendFunc = dglBlendFunc;
        yglCullFace = dglCullFace;
        yglGetError = dglGetError;
        yglFlush = dglFlush;
    }
    std::string Log() { return ReadWholeFile(std::string(fake.root) + "/gl.log"); }
};

TEST_F(Binding, SystemLibraryResolvesEveryEntryPoint)
{
    ASSERT_TRUE(YGL_Load("opengl32"));
    int resolved = 0;
// The comparison yields 0 or 1, so an entry counts only if it was found and calls the driver
// directly. The total must then equal YGL_ENTRY_COUNT.
#define COUNT_ENTRY(ret, name, params, args) resolved += ygl##name != nullptr && ygl##name == dgl##name;
    YGL_ENTRIES(COUNT_ENTRY)
#undef COUNT_ENTRY
    EXPECT_EQ(resolved, YGL_ENTRY_COUNT);
    // Still null although the whole entry list was resolved: loading the library does not fill
    // this extension pointer.
    EXPECT_EQ(yglActiveTextureARB, nullptr);
    EXPECT_NE(strstr(fake.printed, "...calling LoadLibrary( 'opengl32.dll' ): succeeded\n"), nullptr);

    fake.printed[0] = 0;
    YGL_Unload();
    EXPECT_STREQ(fake.printed, "...shutting down YGL\n...unloading OpenGL DLL\n");
    EXPECT_EQ(yglBegin, nullptr);
    EXPECT_NE(dglBegin, nullptr) << "driver entries keep their values";
    fake.printed[0] = 0;
    // With no library loaded any more, only the first message is printed. TearDown depends on a
    // repeated unload being harmless, as it also unloads after tests that loaded nothing.
    YGL_Unload();
    EXPECT_STREQ(fake.printed, "...shutting down YGL\n");
}

TEST_F(Binding, RefusedDriverNames)
{
    EXPECT_FALSE(YGL_Load("3dfxvgl"));
    EXPECT_NE(strstr(fake.printed, "...WARNING: missing Glide installation, assuming no 3Dfx available\n"),
              nullptr);
    EXPECT_EQ(strstr(fake.printed, "LoadLibrary"), nullptr) << "no load attempted";
    // The Glide test matches the name's letter case exactly: any other is
    // an ordinary driver name.
    fake.printed[0] = 0;
    EXPECT_FALSE(YGL_Load("3DFXVGL"));
    EXPECT_EQ(strstr(fake.printed, "missing Glide"), nullptr) << fake.printed;
    EXPECT_NE(strstr(fake.printed, "...calling LoadLibrary( '3DFXVGL.dll' ): failed\n"), nullptr)
        << fake.printed;
    // An absolute path, a path through the parent directory and a name with no library behind it.
    const char *bad[] = { "/usr/lib/i386-linux-gnu/libGL.so.1", "../libGL.so.1", "libnothere.so.7" };
    for (const char *name : bad) {
        fake.printed[0] = 0;
        EXPECT_FALSE(YGL_Load(name)) << name;
        EXPECT_NE(strstr(fake.printed, "failed\n"), nullptr) << name;
    }
}

TEST_F(Binding, LogLinesAndForwarding)
{
    FakeDriver();
    // One frame of logging: the first YGL_SetLogging call below opens the log, the second closes
    // it and brings the setting to "0".
    SetLogFile("1");
    YGL_SetLogging(1);
    ASSERT_NE(yglEnable, RecEnable) << "wrappers installed";
    // This value is expected as plain hex in the log, while GL_BLEND on the next line is expected
    // by name.
    yglEnable(0xb60);
    yglEnable(GL_BLEND);
    // Neither GL_FALSE nor GL_TRUE. The log reports it as out of range, yet the driver must still
    // receive the 2 unchanged.
    yglDepthMask(2);
    // 0x4000 for colour plus 0x100 for depth. The log lists the names of the bits set, and the
    // zero mask after it gives an empty list.
    yglClear(0x4100);
    yglClear(0);
    yglBlendFunc(GL_ONE, GL_SRC_COLOR);
    yglCullFace(GL_FRONT_AND_BACK);
    // The wrapper has to hand back the driver's own return value as well as log the call.
    driverError = GL_INVALID_VALUE;
    EXPECT_EQ(yglGetError(), (GLenum)GL_INVALID_VALUE);
    yglFlush();
    R_LogComment("====== RE_RenderScene =====\n");
    YGL_SetLogging(1); // the end of the one logged frame
    EXPECT_EQ(yglEnable, RecEnable) << "driver entries back";
    EXPECT_STREQ(logFileVar.text, "0");

    std::string log = Log();
    // Finds the end of the date line. The date is the text before this position, and the logged
    // calls start two characters on, past both newlines.
    size_t body = log.find("\n\n");
    ASSERT_NE(body, std::string::npos) << "a date line and a blank line start the file";
    // The day must have two digits: "Jan 05" matches, the space-padded "Jan  5" that asctime
    // writes does not.
    EXPECT_TRUE(std::regex_match(log.substr(0, body),
                                 std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}")))
        << log.substr(0, body);
    EXPECT_EQ(log.substr(body + 2), "glEnable( 0xb60 )\n"
                                    "glEnable( GL_BLEND )\n"
                                    "glDepthMask( OUT OF RANGE FOR BOOLEAN )\n"
                                    "glClear( 0x4100 = GL_COLOR_BUFFER_BIT GL_DEPTH_BUFFER_BIT )\n"
                                    "glClear( 0x0 = )\n"
                                    "glBlendFunc( GL_ONE, 0x300 )\n"
                                    "glCullFace( GL_BACK )\n"
                                    "glGetError\n"
                                    "glFlush\n"
                                    "====== RE_RenderScene =====\n"
                                    "*** CLOSING LOG ***\n");
    // The same calls as the driver saw them: 0xb60 is 2912 and GL_BLEND is 3042. Nine calls were
    // forwarded but eight entries remain, because RecGetError records nothing.
    std::vector<std::string> expected = { "enable 2912", "enable 3042", "depthmask 2", "clear",
                                          "clear",       "blend",       "cull",        "flush" };
    EXPECT_EQ(driverCalls, expected);
}

TEST_F(Binding, LogCountsFramesDown)
{
    FakeDriver();
    SetLogFile("2");
    YGL_SetLogging(2); // end of the frame the setting was made in: logging starts
    yglFlush();
    // The call that opened the log left the setting at 2. This one ends a logged frame and lowers
    // it to 1, and the wrappers stay until it reaches 0.
    YGL_SetLogging(logFileVar.intValue); // frame 1 ends
    EXPECT_STREQ(logFileVar.text, "1");
    EXPECT_NE(yglFlush, RecFlush);
    yglFlush();
    YGL_SetLogging(logFileVar.intValue); // frame 2 ends
    EXPECT_STREQ(logFileVar.text, "0");
    EXPECT_EQ(yglFlush, RecFlush);
    std::string log = Log();
    // One flush from each frame, with nothing written between them at the frame's end.
    EXPECT_NE(log.find("glFlush\nglFlush\n*** CLOSING LOG ***\n"), std::string::npos);
}

// ---------------------------------------------------------------- renderer hunk

int MappingCount()
{
    // Linux lists one mapping per line here, so the line count is the number of mappings.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line))
        n++;
    return n;
}

TEST_F(Binding, HunkReusesOneRangeAcrossRestarts)
{
    R_Hunk_Begin();
    uint8_t *first = (uint8_t *)R_Hunk_Alloc(1);
    first[0] = 7;
    EXPECT_EQ(R_Hunk_SizeInUse(), 32) << "sizes rounded up to 32";
    R_Hunk_Free();
    // Taken after the first round, so whatever the hunk keeps reserved is already counted.
    int before = MappingCount();
    // A mapping lost in each round would add about 200 lines, far beyond the one extra allowed
    // below.
    for (int i = 0; i < 200; i++) {
        R_Hunk_Begin();
        uint8_t *block = (uint8_t *)R_Hunk_Alloc(100000);
        EXPECT_EQ(block, first);
        // Touches the last byte, to prove the whole block is usable and not just its start.
        block[99999] = 1;
        R_Hunk_Free();
    }
    EXPECT_LE(MappingCount(), before + 1);
}

TEST_F(Binding, HunkOverflowIsADropError)
{
    R_Hunk_Begin();
    // 60 KB fits under this 64 KB cap. The next 8 KB would make 68 KB and must fail.
    r_testSeams.hunkCap = 64 * 1024;
    R_Hunk_Alloc(60 * 1024);
    EXPECT_TRUE(RaisesError([] { R_Hunk_Alloc(8 * 1024); }));
    EXPECT_EQ(fake.errorLevel, ERRLEVEL_DROP);
    EXPECT_NE(strstr(fake.errorText, "VirtualAlloc commit failed.\n"), nullptr);
    // The seams are global, so the cap is lifted here before later tests allocate.
    r_testSeams.hunkCap = 0;
    R_Hunk_Reset();
    EXPECT_EQ(R_Hunk_SizeInUse(), 0);
    R_Hunk_Free();
}

// ---------------------------------------------------------------- gamma

TEST_F(Binding, GammaRampRules)
{
    uint8_t full[256], falling[256];
    for (int i = 0; i < 256; i++) {
        full[i] = 255;
        falling[i] = (uint8_t)i;
    }
    // Apart from these two entries the table is the identity, so it jumps to 200 at 10 and drops
    // to 100 at 11.
    falling[10] = 200;
    falling[11] = 100;
    uint16_t ramp[3][256];
    // With the fourth argument 1, a full-bright table is held under a rising ceiling in the lower
    // half: entry 0 may reach 0x8000 and entry 1 0x8100. Entry 127 would come to 0xFF00 but stops
    // at 0xFE00, and entry 128 is free to reach 0xFFFF.
    GLW_BuildGammaRamp(full, full, full, 1, ramp);
    for (int i = 0; i < 127; i++)
        EXPECT_EQ(ramp[1][i], 0x8000 + 256 * i) << i;
    EXPECT_EQ(ramp[1][127], 0xFE00);
    EXPECT_EQ(ramp[2][128], 0xFFFF);
    EXPECT_EQ(ramp[0][255], 0xFFFF);

    GLW_BuildGammaRamp(falling, falling, falling, 0, ramp);
    // Multiplying by 257 repeats the byte in both halves of the 16-bit value: 200 becomes 0xC8C8.
    EXPECT_EQ(ramp[0][10], 200 * 257);
    EXPECT_EQ(ramp[0][11], 200 * 257) << "flattened, never falling";
    EXPECT_EQ(ramp[0][12], 200 * 257);
    // The table's own values pass 200 again only at entry 201, so the flattened stretch ends
    // there.
    EXPECT_EQ(ramp[0][201], 201 * 257);

    uint16_t saved[3][256];
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++)
            saved[c][i] = 0xFFFF;
    // A return of 0 means the ramp was rejected and overwritten in place. The linear replacement
    // holds i * 256, except that the last entry is 0xFFFF and not 0xFF00.
    EXPECT_EQ(GLW_CheckSavedRamp(saved), 0) << "a flat ramp is broken";
    EXPECT_EQ(saved[0][10], 10 * 256) << "restored as linear";
    EXPECT_EQ(saved[2][255], 0xFFFF);
    EXPECT_NE(strstr(fake.printed, "WARNING: suspicious gamma tables, using linear ramp for restoration\n"),
              nullptr);
}

// ---------------------------------------------------------------- settings, modes, window

TEST_F(Binding, ClampSettingTable)
{
    struct Case {
        const char *text;
        float lo, hi;
        const char *assigned;
    } cases[] = {
        { "1e2", 0, 16, "r_x=1;" },        { "2.5", 0, 16, "" },       { "-1", 0, 16, "r_x=0.000000;" },
        { "17", 0, 16, "r_x=16.000000;" }, { "0.5", 0.001f, 200, "" }, { "0", 0.001f, 200, "r_x=0.001000;" },
    };
    for (const Case &c : cases) {
        // Static because the assign hook below is a plain function pointer, and a lambda that
        // captures locals cannot become one.
        static consoleVar_t var;
        static char text[64];
        var.name = (char *)"r_x";
        fake.assigned[0] = 0;
        // Writes the new value back into the setting, as a real assignment would. For "1e2" atoi
        // reads 1 and atof 100, so "1" is assigned. Without the write-back the setting would still
        // hold 100, above the limit of 16. "2.5" passes untouched, since both readings have the
        // whole part 2.
        fakeImports.Cvar_Assign = [](const char *name, const char *value) {
            FakeCvarAssign(name, value);
            snprintf(text, sizeof(text), "%s", value);
            var.text = text;
            var.floatValue = (float)atof(value);
            var.intValue = atoi(value);
        };
        snprintf(text, sizeof(text), "%s", c.text);
        var.text = text;
        var.floatValue = (float)atof(c.text);
        var.intValue = atoi(c.text);
        R_ClampSetting(&var, c.lo, c.hi, 1);
        EXPECT_STREQ(fake.assigned, c.assigned) << c.text;
    }
}

TEST_F(Binding, DisplayModesAndWindowRules)
{
    // Impossible sizes, so the check after the two refused modes shows that a failed lookup leaves
    // the outputs alone. Mode 11 is the last one accepted.
    int w = -5, h = -5;
    float aspect = 0;
    EXPECT_EQ(R_LookupDisplayMode(&w, &h, &aspect, 12), 0);
    EXPECT_EQ(R_LookupDisplayMode(&w, &h, &aspect, -2), 0);
    EXPECT_EQ(w, -5);
    EXPECT_EQ(R_LookupDisplayMode(&w, &h, &aspect, 11), 1);
    EXPECT_EQ(w, 856);
    EXPECT_EQ(h, 480);
    EXPECT_FLOAT_EQ(aspect, 856.0f / 480.0f);

    int depth, stencil;
    // With 32 as the first argument the 8 stencil bits are granted beside a 24-bit depth. With 16
    // the depth is 16 and the same stencil request is dropped.
    GLW_ChooseDepthStencil(32, 0, 8, &depth, &stencil);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(stencil, 8);
    GLW_ChooseDepthStencil(16, 0, 8, &depth, &stencil);
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(stencil, 0);

    // The left edge moves to 0. The bottom would lie at 900 + 480 = 1380, so y is pulled back to
    // 768 - 480 = 288.
    int x = -10, y = 900;
    GLW_ClampWindowPosition(&x, &y, 640, 480, 1024, 768);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 288);
    x = 50, y = 60;
    GLW_ClampWindowPosition(&x, &y, 2000, 2000, 1024, 768);
    EXPECT_EQ(x, 50) << "a window larger than the desktop is not pulled back";
    EXPECT_EQ(y, 60);
}

// ---------------------------------------------------------------- driver choice and card defaults

std::vector<std::string> loadAttempts;
// The one name FakeLoader accepts, compared with exact letter case. Null makes each load fail.
const char *loadable;

int FakeLoader(const char *name)
{
    loadAttempts.push_back(name);
    return loadable && !strcmp(name, loadable);
}

// Hands out 16 slots in turn, so a returned setting is overwritten by the sixteenth call after it.
// The name is not filled in.
consoleVar_t *TextVar(const char *text)
{
    static consoleVar_t vars[16];
    static char texts[16][128];
    static int next;
    int i = next++ % 16;
    snprintf(texts[i], sizeof(texts[i]), "%s", text);
    vars[i].text = texts[i];
    vars[i].intValue = atoi(text);
    vars[i].floatValue = (float)atof(text);
    return &vars[i];
}

TEST_F(Binding, DriverFallbackOrder)
{
    // The configured name is tried first, then 3dfxvgl and opengl32, leaving out the one already
    // tried. The setting is assigned only when a fallback loads: "3dfxvgl" fails, opengl32
    // succeeds and is stored.
    struct Case {
        const char *setting, *loadable;
        std::vector<std::string> attempts;
        int ok;
        const char *assigned;
    } cases[] = {
        { "opengl32", nullptr, { "opengl32", "3dfxvgl" }, 0, "" },
        { "3dfxvgl", "opengl32", { "3dfxvgl", "opengl32" }, 1, "r_glDriver=opengl32;" },
        { "libOther.so.1", nullptr, { "libOther.so.1", "3dfxvgl", "opengl32" }, 0, "" },
        { "OpenGL32", "OpenGL32", { "OpenGL32" }, 1, "" },
    };
    for (const Case &c : cases) {
        r_glDriver = TextVar(c.setting);
        loadable = c.loadable;
        loadAttempts.clear();
        fake.assigned[0] = 0;
        EXPECT_EQ(GLW_StartDriver(FakeLoader), c.ok) << c.setting;
        EXPECT_EQ(loadAttempts, c.attempts) << c.setting;
        EXPECT_STREQ(fake.assigned, c.assigned) << c.setting;
    }
}

TEST_F(Binding, CardDefaultsAndClass)
{
    // Differs from the name passed below only in letter case, which must still count as the same
    // renderer. The type 3 set next would change if the card were classified anew.
    r_lastValidRenderer = TextVar("llvmpipe");
    fake.assigned[0] = 0;
    glConfig.hardwareType = 3;
    GLW_ApplyCardDefaults("LLVMpipe");
    EXPECT_STREQ(fake.assigned, "r_highQualityVideo=0;r_lastValidRenderer=LLVMpipe;")
        << "the same renderer keeps the player's settings";
    EXPECT_EQ(glConfig.hardwareType, 3);

    // One shared word does not decide the class: "3Dfx Voodoo3" gives 1 but "Voodoo Graphics/1
    // TMU/2 MB" gives 0, and "Rage Pro" gives 3 but "Rage 128 Pro" 0.
    struct Case {
        const char *renderer;
        int hardwareType;
        const char *assigned;
    } cases[] = {
        { "3Dfx Voodoo3", 1, "r_textureMode=GL_LINEAR_MIPMAP_NEAREST;r_picmip=1;r_highQualityVideo=0;" },
        { "Rage Pro", 3, "r_textureMode=GL_LINEAR_MIPMAP_NEAREST;r_picmip=1;r_highQualityVideo=0;" },
        { "RIVA 128", 2, "r_textureMode=GL_LINEAR_MIPMAP_NEAREST;r_picmip=1;r_highQualityVideo=0;" },
        { "GeForce2 MX", 0, "r_textureMode=GL_LINEAR_MIPMAP_NEAREST;r_picmip=1;r_highQualityVideo=1;" },
        { "Matrox G400", 0,
          "r_textureMode=GL_LINEAR_MIPMAP_NEAREST;r_picmip=1;r_allowExtensions=0;r_highQualityVideo=0;" },
        { "Voodoo Graphics/1 TMU/2 MB", 0,
          "r_textureMode=GL_LINEAR_MIPMAP_NEAREST;r_picmip=2;r_highQualityVideo=0;" },
        { "Rage 128 Pro", 0,
          "r_textureMode=GL_LINEAR_MIPMAP_NEAREST;r_picmip=1;r_finish=0;r_highQualityVideo=0;" },
    };
    for (const Case &c : cases) {
        r_lastValidRenderer = TextVar("llvmpipe");
        // Assignments are appended to this text, so it is emptied before each card.
        fake.assigned[0] = 0;
        GLW_ApplyCardDefaults(c.renderer);
        EXPECT_EQ(glConfig.hardwareType, c.hardwareType) << c.renderer;
        EXPECT_EQ(std::string(fake.assigned),
                  std::string(c.assigned) + "r_lastValidRenderer=" + c.renderer + ";")
            << c.renderer;
    }
    // glConfig is global, so the type is put back for the tests that follow.
    glConfig.hardwareType = 0;
}

TEST_F(Binding, ExtensionsCanBeRefused)
{
    // "0" must stop the setup before either extension in the string is used, even though both are
    // offered.
    r_allowExtensions = TextVar("0");
    glConfig.textureCompression = 0;
    GLW_InitExtensions("GL_EXT_texture_compression_s3tc GL_ARB_multitexture");
    EXPECT_STREQ(fake.printed, "*** IGNORING OPENGL EXTENSIONS ***\n");
    EXPECT_EQ(glConfig.textureCompression, 0);
    EXPECT_EQ(yglActiveTextureARB, nullptr);
}

// ---------------------------------------------------------------- render thread

std::atomic<int> contextOwners;
std::atomic<int> ownershipBroken;
std::atomic<int> listsRun;
// Each thread has its own copy, which makes a repeated take or release by the same thread do
// nothing.
thread_local int holdsContext;

void TakeToken()
{
    if (!holdsContext) {
        // fetch_add returns the count before the addition, so anything but 0 means another thread
        // had not yet let go.
        if (contextOwners.fetch_add(1) != 0)
            ownershipBroken++;
        holdsContext = 1;
    }
}

void ReleaseToken()
{
    if (holdsContext) {
        contextOwners--;
        holdsContext = 0;
    }
}

void Loop()
{
    // The render thread's body: it runs lists until the wait returns null, which is how it ends.
    while (void *list = GLimp_BackEndWait()) {
        if (!holdsContext || contextOwners.load() != 1)
            ownershipBroken++;
        // The list handed over is a pointer to the integer 1, so the sum counts the lists run.
        listsRun += *(int *)list;
    }
}

TEST_F(Binding, HandOverKeepsOneContextOwner)
{
    contextOwners = 0;
    ownershipBroken = 0;
    listsRun = 0;
    r_testSeams.takeContext = TakeToken;
    r_testSeams.releaseContext = ReleaseToken;
    TakeToken(); // the main thread starts with the context
    ASSERT_TRUE(GLimp_CreateRenderThread(Loop));
    static int one = 1;
    for (int i = 0; i < 5000; i++) {
        // After this wait the main thread must own the context again. HandOver then passes on the
        // list, and ownership with it, so the order of the two calls matters.
        GLimp_FrontEndWait();
        if (!holdsContext || contextOwners.load() != 1)
            ownershipBroken++;
        GLimp_HandOver(&one);
    }
    // The last list may still be waiting here. The count of 5000 below requires that stopping lets
    // it run first.
    GLimp_StopRenderThread();
    EXPECT_EQ(listsRun.load(), 5000);
    EXPECT_EQ(ownershipBroken.load(), 0);
    EXPECT_TRUE(holdsContext) << "the main thread holds the context after the stop";
    EXPECT_EQ(contextOwners.load(), 1);
    ReleaseToken();

    // Makes thread creation fail on purpose. The caller must be told with a false result, and the
    // seam is cleared afterwards because it is global.
    r_testSeams.failThreadCreation = 1;
    EXPECT_FALSE(GLimp_CreateRenderThread(Loop));
    r_testSeams.failThreadCreation = 0;
}

} // namespace
