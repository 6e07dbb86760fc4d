// The state cache, the command queue and the 2D executor, and the
// tesselator's triangle paths, through the recording OpenGL table.
#include <gtest/gtest.h>

#include <algorithm>
#include "fixtures/renderer_fixture.h"
#include "fixtures/renderer_gl_fixture.h"
#include "renderer/tr_view.h"
#include "renderer/tr_world.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_queue.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_dlight.h"
#include "renderer/tr_surface.h"

namespace {

// Fixture for the tests below. The recording OpenGL table writes each call it sees into
// fakeGL.calls as text, with enums in decimal, so a test sets up state, clears the list, runs one
// renderer call and compares strings.
class Backend : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The fake drawing setup runs first. The white picture written after it is what gfx/white
        // resolves to when a test registers that shader.
        FakeDrawStart();
        WriteWhole(FakePath("gfx/white.tga"), TGAFile(8, 8, SolidPixels(8, 8, 255, 255, 255, 255)));
    }
    void TearDown() override { FakeDrawStop(); }
    // Looks the buffer up through rf.smpFrame on every call, because ending a frame or swapping
    // the frame data may select another block. A kept reference could point at the wrong one.
    commandBuffer_t &Commands() { return rf.frameData[rf.smpFrame]->commands; }
};

// ---------------------------------------------------------------- state cache

TEST_F(Backend, StateTransitionsApplyOnlyChangedBits)
{
    // The cached state has the depth mask bit and two blend nibbles set. Moving to the depth mask
    // alone changes nothing but the blend bits, so a single disable of GL_BLEND (3042) is expected
    // and no DepthMask call.
    glState.glStateBits = GLS_DEPTHMASK_TRUE | 0x65;
    GL_State(GLS_DEPTHMASK_TRUE);
    EXPECT_EQ(fakeGL.calls, (std::vector<std::string>{ "Disable(3042)" })); // src 0, dst 0: no blending
    fakeGL.calls.clear();
    GL_State(GLS_DEPTHMASK_TRUE);
    EXPECT_TRUE(fakeGL.calls.empty());
    // The low nibble is the source factor and the next one the destination: 0x13 gives source 3,
    // GL_DST_COLOR (774), and destination 1, GL_ZERO (0). Leaving out the depth mask bit turns
    // depth writes off, and the two other flags bring GL_EQUAL (514) and GL_GEQUAL (518) with 0.5.
    GL_State(0x13 | GLS_DEPTHFUNC_EQUAL | GLS_ATEST_GE_80);
    EXPECT_EQ(fakeGL.calls,
              (std::vector<std::string>{ "DepthFunc(514)", "Enable(3042)", "BlendFunc(774,0)", "DepthMask(0)",
                                         "Enable(3008)", "AlphaFunc(518,0.5)" }));
    EXPECT_TRUE(RaisesError([] { GL_State(0x01); })); // GL_ZERO with no destination
    EXPECT_STREQ(fake.errorText, "GL_State: invalid dst blend state bits\n");
    // Source nibble 0xa is past the known factors while destination nibble 2 is accepted, so the
    // error names the source.
    EXPECT_TRUE(RaisesError([] { GL_State(0x2a); }));
    EXPECT_STREQ(fake.errorText, "GL_State: invalid src blend state bits\n");
}

// A repeated mode issues no calls. Front-sided culls GL_FRONT (1028) in a normal view, and in a
// mirror, where the winding is reversed, it culls GL_BACK (1029) instead.
TEST_F(Backend, CullingSwapsInMirrors)
{
    GL_SetCullMode(CT_FRONT_SIDED);
    GL_SetCullMode(CT_FRONT_SIDED);
    EXPECT_EQ(fakeGL.calls, (std::vector<std::string>{ "Enable(2884)", "CullFace(1028)" }));
    fakeGL.calls.clear();
    rf.viewIsMirror = 1;
    // Back-sided comes first because front-sided is still the cached mode, and asking for that
    // again straight away would be skipped in spite of the new mirror flag.
    GL_SetCullMode(CT_BACK_SIDED);
    GL_SetCullMode(CT_FRONT_SIDED);
    GL_SetCullMode(CT_TWO_SIDED);
    EXPECT_EQ(fakeGL.calls, (std::vector<std::string>{ "Enable(2884)", "CullFace(1028)", "Enable(2884)",
                                                       "CullFace(1029)", "Disable(2884)" }));
}

TEST_F(Backend, UnitsEnvironmentsAndBinds)
{
    EXPECT_TRUE(RaisesError([] { GL_SelectTexture(2); }));
    EXPECT_STREQ(fake.errorText, "GL_SelectTexture: unit = 2");
    // 0x1234 is 4660 in decimal, which is how the message prints it.
    EXPECT_TRUE(RaisesError([] { GL_TexEnv(0x1234); }));
    EXPECT_STREQ(fake.errorText, "GL_TexEnv: invalid env '4660' passed\n");
    GL_SelectTexture(1);
    EXPECT_EQ(fakeGL.comments.back(), "glClientActiveTextureARB( GL_TEXTURE1_ARB )\n");
    GL_TexEnv(GL_MODULATE);
    // The environment is cached as well, so the second identical request must not reach OpenGL.
    GL_TexEnv(GL_MODULATE);
    EXPECT_EQ(CallsStarting("TexEnvf").size(), 1u);
    fakeGL.calls.clear();
    GL_SelectTexture(0);
    // An arbitrary frame number, so that the check on frameUsed shows that binding stamps the
    // image with the current frame.
    tr.frameCount = 7;
    GL_Bind(tr.whiteImage);
    GL_Bind(tr.whiteImage);
    EXPECT_EQ(tr.whiteImage->frameUsed, 7);
    GL_Bind(NULL);
    EXPECT_NE(strstr(fake.printed, "GL_Bind: NULL image\n"), nullptr);
    SetSetting("r_nobind", "1");
    GL_Bind(tr.whiteImage);
    // Four binds leave three calls: the repeated white image is skipped, NULL falls back to the
    // default image after a warning, and with r_nobind set the dynamic-light image replaces
    // whatever was asked for.
    EXPECT_EQ(
        CallsStarting("BindTexture"),
        (std::vector<std::string>{ "BindTexture(3553," + std::to_string(tr.whiteImage->texnum) + ")",
                                   "BindTexture(3553," + std::to_string(tr.defaultImage->texnum) + ")",
                                   "BindTexture(3553," + std::to_string(tr.dlightImage->texnum) + ")" }));
}

// ---------------------------------------------------------------- queue

TEST_F(Backend, ReservationKeepsFourBytesForTheEnd)
{
    // A picture command takes 52 bytes and four more stay free for the end marker. With 56 bytes
    // left it just fits and leaves 4; with 55 left it is dropped without an error and the used
    // count does not move.
    Commands().used = MAX_COMMAND_BYTES - 56;
    RE_StretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
    EXPECT_EQ(Commands().used, MAX_COMMAND_BYTES - 4);
    Commands().used = MAX_COMMAND_BYTES - 55;
    RE_StretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
    EXPECT_EQ(Commands().used, MAX_COMMAND_BYTES - 55);
    EXPECT_EQ(R_GetCommandBuffer(0) != nullptr, true);
    // This size plus the four end bytes exceeds even an empty buffer. Such a request can never
    // succeed, so it is a fatal error and not a quiet drop like a buffer that is merely full.
    EXPECT_TRUE(RaisesError([] { R_GetCommandBuffer(MAX_COMMAND_BYTES - 3); }));
    EXPECT_STREQ(fake.errorText, "R_GetCommandBuffer: bad size 262141");
    EXPECT_EQ(fake.errorLevel, ERRLEVEL_FATAL);
}

// Reads the queued bytes back by offset. A colour record is 20 bytes and a picture record 52, so
// the records start at 0, 20, 40 and 92 and end at 144. Changing either layout means changing
// these offsets.
TEST_F(Backend, RecordsAsQueued)
{
    // NULL stands for opaque white, which is queued as a full colour record.
    RE_SetColor(NULL);
    const float red[4] = { 1, 0, 0, 0.5f };
    RE_SetColor(red);
    // A rotated picture is stored by its centre and half diagonal, not by its corner and size: the
    // centre is 10 + 6/2 = 13 and 20 + 8/2 = 24, and the radius is the root of 3*3 + 4*4, which is
    // 5, in both w and h.
    RE_RotatedPic(10, 20, 6, 8, 0, 0, 1, 1, 0, 0.25f);
    // The fade colour is turned into bytes by truncation: 0.5 * 255 = 127.5 gives 127 and 0.999 *
    // 255 = 254.7 gives 254.
    const float fade[4] = { 0.5f, 1.0f, 0.999f, 0.0f };
    RE_StretchPicFade(1, 2, 3, 4, 0, 0, 1, 1, 9999, fade, 3);
    const uint8_t *p = Commands().cmds;
    const colorCmd_t *white = (const colorCmd_t *)p;
    EXPECT_EQ(white->id, CMD_COLOR);
    EXPECT_EQ(white->color[0], 1.0f);
    EXPECT_EQ(white->color[3], 1.0f);
    EXPECT_EQ(((const colorCmd_t *)(p + 20))->color[3], 0.5f);
    const picCmd_t *rot = (const picCmd_t *)(p + 40);
    EXPECT_EQ(rot->id, CMD_ROTATED_PIC);
    EXPECT_EQ(rot->x, 13);
    EXPECT_EQ(rot->y, 24);
    EXPECT_EQ(rot->w, 5);
    EXPECT_EQ(rot->h, 5);
    EXPECT_EQ(rot->angle, 0.25f);
    const picCmd_t *pic = (const picCmd_t *)(p + 92);
    EXPECT_EQ(pic->id, CMD_FADE_PIC);
    EXPECT_EQ(pic->shader, tr.defaultShader) << "an out-of-range handle draws the default";
    EXPECT_EQ(pic->gradientColor[0], 127);
    EXPECT_EQ(pic->gradientColor[1], 255);
    EXPECT_EQ(pic->gradientColor[2], 254);
    EXPECT_EQ(pic->gradientColor[3], 0);
    EXPECT_EQ(pic->gradientType, 3);
    EXPECT_EQ(Commands().used, 144);
}

// Beginning a frame queues the draw buffer choice. Ending it runs the queue, swaps once, empties
// the buffer and resets the front end's time. With one block of frame data smpFrame stays 0.
TEST_F(Backend, FrameBrackets)
{
    RE_BeginFrame(0);
    const drawBufferCmd_t *buffer = (const drawBufferCmd_t *)Commands().cmds;
    EXPECT_EQ(buffer->id, CMD_DRAW_BUFFER);
    EXPECT_EQ(buffer->buffer, GL_BACK);
    tr.frontEndMsec = 5;
    // Both time outputs are optional, so NULL is accepted for either.
    RE_EndFrame(NULL, NULL);
    EXPECT_EQ(tr.frontEndMsec, 0);
    EXPECT_EQ(rf.backEndStats.msec, 0);
    EXPECT_EQ(fakeGL.swaps, 1);
    EXPECT_EQ(Commands().used, 0);
    EXPECT_EQ(rf.smpFrame, 0);
    EXPECT_EQ(tr.frameCount, 1);

    // The lower-case spelling is recognised too.
    SetSetting("r_drawBuffer", "gl_front");
    RE_BeginFrame(0);
    EXPECT_EQ(((const drawBufferCmd_t *)Commands().cmds)->buffer, GL_FRONT);
    EXPECT_TRUE(RaisesError([] { RE_BeginFrame(1); }));
    EXPECT_STREQ(fake.errorText, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1");
    // With stereo on, the eye argument has to be one of the known values, and 3 is not. With
    // stereo off, a non-zero eye was already refused above.
    glConfig.stereo = 1;
    EXPECT_TRUE(RaisesError([] { RE_BeginFrame(3); }));
    EXPECT_STREQ(fake.errorText, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 3");

    SetSetting("r_ignoreGLErrors", "0");
    glConfig.stereo = 0;
    // Plants a pending OpenGL error, 0x502 being GL_INVALID_OPERATION. RE_BeginFrame polls for
    // errors when r_ignoreGLErrors is 0 and raises what it finds.
    fakeGL.errors = 0x502;
    EXPECT_TRUE(RaisesError([] { RE_BeginFrame(0); }));
    EXPECT_STREQ(fake.errorText, "RE_BeginFrame() - glGetError() failed (0x502)!\n");
}

// The front end's time is handed out before it is reset, hence 9 here. The counters are cleared at
// the end of a frame even when the chosen r_speeds mode prints nothing.
TEST_F(Backend, EndFrameReportsAndClearsCounters)
{
    int front = -1, back = -1;
    tr.frontEndMsec = 9;
    RE_BeginFrame(0);
    RE_EndFrame(&front, &back);
    EXPECT_EQ(front, 9);
    EXPECT_EQ(back, 0);
    SetSetting("r_speeds", "5");
    rf.backEndStats.shaders = 4;
    rf.frontEndStats[3] = 2;
    // Empties the captured text so that the comparisons below see just what these frames print.
    fake.printed[0] = 0;
    RE_BeginFrame(0);
    RE_EndFrame(NULL, NULL);
    EXPECT_STREQ(fake.printed, "");
    EXPECT_EQ(rf.frontEndStats[3], 0);
    SetSetting("r_speeds", "6");
    // Set before RE_BeginFrame, which has to leave the counter alone: it is RE_EndFrame that
    // prints the 2 and then clears.
    rf.backEndStats.flareAdds = 2;
    RE_BeginFrame(0);
    RE_EndFrame(NULL, NULL);
    EXPECT_STREQ(fake.printed, "flare adds:2 tests:0 renders:0\n");
}

// Both features need the stencil buffer, so overdraw measurement gives way: the setting itself
// goes back to 0 and the stencil test (2960) is not enabled.
TEST_F(Backend, OverdrawWithStencilShadowsSwitchesOff)
{
    SetSetting("r_measureOverdraw", "1");
    SetSetting("cg_shadows", "2");
    RE_BeginFrame(0);
    EXPECT_STREQ(fake.printed, "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
    EXPECT_EQ(r_measureOverdraw->intValue, 0);
    EXPECT_TRUE(CallsStarting("Enable(2960)").empty());
}

TEST_F(Backend, SwapFrameDataAlternatesOnlyWithTwoBlocks)
{
    // With a single block there is nothing to alternate with, so the index stays at 0 however
    // often the swap is called.
    R_SwapFrameData();
    R_SwapFrameData();
    EXPECT_EQ(rf.smpFrame, 0);
    // Allocates two blocks. Together with r_smp this makes each swap flip the index, 0 to 1 and
    // back to 0.
    R_AllocFrameData(4096, 8192, 2);
    SetSetting("r_smp", "1");
    R_SwapFrameData();
    EXPECT_EQ(rf.smpFrame, 1);
    R_SwapFrameData();
    EXPECT_EQ(rf.smpFrame, 0);
}

TEST_F(Backend, RenderThreadStartReportsTheOutcome)
{
    SetSetting("r_smp", "1");
    // Makes thread creation fail, so start-up must report it and leave smpActive at 0 for the
    // renderer to go on with one thread.
    fakeGL.threadCreateOk = 0;
    R_StartRenderThread();
    EXPECT_STREQ(fake.printed, "Trying SMP acceleration...\n...failed.\n");
    EXPECT_EQ(glConfig.smpActive, 0);
}

// ---------------------------------------------------------------- executor

TEST_F(Backend, OnlyTheEndDoesNothing)
{
    int32_t list[1] = { CMD_END };
    // The clock stands at a non-zero value that does not advance. The back end's time is the
    // difference between two readings, so it must come out as 0 and not 50.
    fakeClock = 50;
    RB_RunCommands(list);
    EXPECT_TRUE(fakeGL.calls.empty());
    EXPECT_EQ(rf.backEndStats.msec, 0);
}

// The command lists and the surface records are the renderer's own
// writing: an id or a kind it does not know is its own fault, caught by the
// checks where they are on; without them the list ends there and the
// surface is drawn as a bad one.
#if KEST_ASSERTS
using BackendDeathTest = Backend;

// Each statement runs in a child process, so the abort does not end the test program. Both values
// lie just past the known range: one above CMD_DEBUG_SHAPES, and SF_NUM_KINDS itself, the first
// kind that is not valid.
TEST_F(BackendDeathTest, AnUnknownCommandOrSurfaceKindAborts)
{
    int32_t list[3] = { CMD_DEBUG_SHAPES + 1, CMD_SWAP, CMD_END };
    EXPECT_DEATH(RB_RunCommands(list), "assertion failed: id == CMD_END");
    int32_t surface[4] = { SF_NUM_KINDS, 0, 0, 0 };
    EXPECT_DEATH(RB_TessSurface(surface), "assertion failed: kind >= 0 && kind < SF_NUM_KINDS");
}
#else
TEST_F(Backend, AnUnknownCommandEndsTheListAndAnUnknownSurfaceIsBad)
{
    int32_t list[3] = { CMD_DEBUG_SHAPES + 1, CMD_SWAP, CMD_END };
    RB_RunCommands(list);
    EXPECT_TRUE(fakeGL.calls.empty()) << "the swap after the unknown command is not run";
    // A negative kind checks the lower bound, which an upper limit test on a signed value would
    // let through.
    int32_t surface[4] = { -1, 0, 0, 0 };
    RB_TessSurface(surface);
    EXPECT_NE(strstr(fake.printed, "Bad surface tesselated.\n"), nullptr);
}
#endif

// Pictures with the same shader are gathered into one batch, which is drawn when the shader
// changes or the commands end. The tess arrays keep their contents after the draw and just the
// index count is reset, so they can be inspected afterwards.
TEST_F(Backend, QuadsShareOneBatchAndIndexThisWay)
{
    shaderHandle_t white = RE_RegisterShaderNoMip("gfx/white");
    ASSERT_GT(white, 0);
    const float c[4] = { 1, 0.5f, 0, 1 };
    RE_SetColor(c);
    RE_StretchPic(10, 20, 30, 40, 0, 0, 1, 1, white);
    RE_StretchPic(50, 60, 10, 10, 0, 0, 1, 1, white);
    R_FinishCommands();
    auto draws = CallsStarting("DrawElements");
    ASSERT_EQ(draws.size(), 1u) << "one batch for both pictures";
    // Mode 4 is GL_TRIANGLES and 5125 is GL_UNSIGNED_INT. Two quads of two triangles each make the
    // 12 indexes.
    EXPECT_EQ(draws[0], "DrawElements(4,12,5125,p)");
    EXPECT_EQ(tess.numIndexes, 0);
    // Each quad uses the pattern 3 0 2, 2 0 1, offset by its first vertex, so the second quad
    // repeats it with 4 added.
    const uint32_t want[12] = { 3, 0, 2, 2, 0, 1, 7, 4, 6, 6, 4, 5 };
    EXPECT_EQ(memcmp(tess.indexes, want, sizeof(want)), 0);
    // Vertex 2 is the corner opposite the picture's origin: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(tess.xyz[2][0], 40);
    EXPECT_EQ(tess.xyz[2][1], 60);
    EXPECT_EQ(tess.stageColors[0][1], 127);
    EXPECT_EQ(CallsStarting("Ortho"), (std::vector<std::string>{ "Ortho(0,640,480,0,0,1)" }));
}

// Both pictures share a shader and therefore a batch: the rotated one owns vertices 0 to 3 and the
// faded one 4 to 7.
TEST_F(Backend, RotatedAndFadeCorners)
{
    shaderHandle_t white = RE_RegisterShaderNoMip("gfx/white");
    RE_SetColor(NULL);
    RE_RotatedPic(100, 100, 20, 20, 0, 0, 1, 1, white, 0.25f); // centre 110, 110, radius 14.14
    const float second[4] = { 0, 0, 1, 1 };
    RE_StretchPicFade(0, 0, 10, 10, 0, 0, 1, 1, white, second, 0);
    R_FinishCommands();
    // The radius is half the diagonal of a 20 by 20 square. At angle 0.25 the first corner lies
    // straight along y from the centre and the second straight along negative x.
    EXPECT_NEAR(tess.xyz[0][0], 110, 1e-3);
    EXPECT_NEAR(tess.xyz[0][1], 110 + 14.1421f, 1e-3);
    EXPECT_NEAR(tess.xyz[1][0], 110 - 14.1421f, 1e-3);
    // With gradient type 0 the quad's first two vertices take the current colour, white here, and
    // the last two take the second colour, which is blue: red 0 and blue 255.
    EXPECT_EQ(tess.vertexColors[4][0], 255);
    EXPECT_EQ(tess.vertexColors[5][0], 255);
    EXPECT_EQ(tess.vertexColors[6][0], 0);
    EXPECT_EQ(tess.vertexColors[7][2], 255);
}

TEST_F(Backend, StretchRawWantsPowersOfTwo)
{
    std::vector<uint8_t> frame(256 * 128 * 4, 9);
    // The last two arguments are the scratch image to use and whether the data is dirty. The first
    // upload of a new size creates the texture, stored with three components.
    Draw_StretchRaw(0, 0, 640, 480, 256, 128, frame.data(), 0, 1);
    EXPECT_EQ(fakeGL.uploads.back().width, 256);
    EXPECT_EQ(fakeGL.uploads.back().format, 3);
    EXPECT_EQ(tr.scratchImage[0]->uploadHeight, 128);
    // The same size again re-uploads in place only when dirty.
    Draw_StretchRaw(0, 0, 640, 480, 256, 128, frame.data(), 0, 0);
    EXPECT_TRUE(CallsStarting("TexSubImage2D").empty());
    Draw_StretchRaw(0, 0, 640, 480, 256, 128, frame.data(), 0, 1);
    EXPECT_EQ(CallsStarting("TexSubImage2D").size(), 1u);
    // 100 is not a power of two. The picture is refused with an error and not rescaled.
    EXPECT_TRUE(RaisesError([&] { Draw_StretchRaw(0, 0, 640, 480, 256, 100, frame.data(), 0, 1); }));
    EXPECT_STREQ(fake.errorText, "Draw_StretchRaw: size not a power of 2: 256 by 100");
    // The cinematic path raises an error too when the handle, 32 here, is out of range.
    EXPECT_TRUE(RaisesError([&] { RE_LoadCinematicFrame(0, 0, 256, 128, frame.data(), 32, 1); }));
}

// ---------------------------------------------------------------- tesselator

struct Strip {
    // One inner list per glBegin, holding the vertex numbers sent after it.
    std::vector<std::vector<int>> strips;
};
// R_DrawAsStrips takes a plain function pointer without a context argument, so the recorder finds
// its target through this global.
Strip *currentStrip;
void RecordElement(GLint i)
{
    // Needs a glBegin to have opened a strip first, since it appends to the last one.
    currentStrip->strips.back().push_back(i);
}

TEST_F(Backend, StripBuilder)
{
    // Every second triangle of a strip has its winding reversed, so 2 1 3 continues 0 1 2, and 2 3
    // 4 continues that. In the third case the strip has moved on to edge 2-3 when 1 2 4 arrives,
    // so a new strip is begun although edge 1-2 is shared with an earlier triangle.
    struct Case {
        std::vector<uint32_t> indexes;
        std::vector<std::vector<int>> strips;
    } cases[] = {
        { { 0, 1, 2, 2, 1, 3, 2, 3, 4 }, { { 0, 1, 2, 3, 4 } } },
        { { 0, 1, 2, 3, 4, 5 }, { { 0, 1, 2 }, { 3, 4, 5 } } },
        { { 0, 1, 2, 2, 1, 3, 1, 2, 4 }, { { 0, 1, 2, 3 }, { 1, 2, 4 } } },
    };
    for (const Case &c : cases) {
        Strip s;
        // Set before the draw, because both the glBegin hook and RecordElement write through it.
        currentStrip = &s;
        fakeGL.calls.clear();
        // Each glBegin opens a strip of its own.
        yglBegin = [](GLenum) { currentStrip->strips.push_back({}); };
        R_DrawAsStrips((int)c.indexes.size(), c.indexes.data(), RecordElement);
        EXPECT_EQ(s.strips, c.strips);
    }
}

// Value 0 picks the path by the lock flag: DrawElements with it, strips of ArrayElement without.
// Value 1 forces strips, 2 forces DrawElements, 3 sends each vertex by hand, and the unknown 7
// draws nothing.
TEST_F(Backend, PrimitivesChooseThePath)
{
    const uint32_t tri[3] = { 0, 1, 2 };
    struct Case {
        const char *primitives;
        int lock;
        size_t elements, arrayElements, begins;
    } cases[] = {
        { "0", 1, 1, 0, 0 }, { "0", 0, 0, 3, 1 }, { "1", 1, 0, 3, 1 },
        { "2", 0, 1, 0, 0 }, { "3", 1, 0, 0, 1 }, { "7", 1, 0, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.primitives);
        UseRecordingGL(1, c.lock);
        SetSetting("r_primitives", c.primitives);
        // Cleared after the setup, so that calls made while the table or the setting changes are
        // not counted.
        fakeGL.calls.clear();
        R_DrawIndexes(3, tri);
        EXPECT_EQ(CallsStarting("DrawElements").size(), c.elements);
        EXPECT_EQ(CallsStarting("ArrayElement").size(), c.arrayElements);
        EXPECT_EQ(CallsStarting("Begin").size(), c.begins);
    }
    // The discrete path sends colour, coordinates and position per vertex.
    EXPECT_EQ(CallsStarting("Vertex3fv").size(), 0u);
    // The loop ended on value 7, which draws nothing, so the discrete path is chosen again before
    // its calls are counted.
    SetSetting("r_primitives", "3");
    fakeGL.calls.clear();
    R_DrawIndexes(3, tri);
    EXPECT_EQ(CallsStarting("Color4ubv").size(), 3u);
    EXPECT_EQ(CallsStarting("Vertex3fv").size(), 3u);
}

TEST_F(Backend, AnimationFrames)
{
    // The arguments are time, frames per second and frame count. The product is truncated and
    // wrapped: 0.5 * 2 = 1, 2.0 * 2 = 4 wraps to 0, and 1.49 * 2 = 2.98 gives 2. A negative time
    // is held at frame 0; wrapping -2 into the four frames would have given 2.
    EXPECT_EQ(R_AnimationFrame(0.5f, 2, 4), 1);
    EXPECT_EQ(R_AnimationFrame(2.0f, 2, 4), 0);
    EXPECT_EQ(R_AnimationFrame(-1.0f, 2, 4), 0);
    EXPECT_EQ(R_AnimationFrame(1.49f, 2, 4), 2);
    // A clamp time holds the batch's time.
    shaderDef_t *sh = tr.defaultShader;
    sh->clampTime = 3;
    backEnd.floatTime = 10;
    RB_StartSurfaceBatch(sh, 0);
    EXPECT_EQ(tess.shaderTime, 3.0f);
    // The default shader is shared renderer state, so the clamp is taken off again.
    sh->clampTime = 0;
}

// The last slot of the index array serves as a sentinel: a non-zero value there means that a batch
// ran past its room. It has to be cleared when the batch is dropped, otherwise each later batch
// would raise the same error.
TEST_F(Backend, OverrunSentinelsDropOnceAndAreCleared)
{
    RB_StartSurfaceBatch(tr.defaultShader, 0);
    tess.numIndexes = 3;
    tess.indexes[SHADER_MAX_INDEXES - 1] = 1;
    EXPECT_TRUE(RaisesError([] { RB_EndSurface(); }));
    EXPECT_STREQ(fake.errorText, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    RB_StartSurfaceBatch(tr.defaultShader, 0);
    tess.numIndexes = 3;
    EXPECT_FALSE(RaisesError([] { RB_EndSurface(); })) << "the next batch draws";
}

TEST_F(Backend, DebugSortSkipsLaterSorts)
{
    // Shaders whose sort is greater than the setting are skipped before drawing, so even the
    // shader counter stays at 0. The failure message prints the sort to compare.
    SetSetting("r_debugSort", "1");
    shaderHandle_t white = RE_RegisterShaderNoMip("gfx/white");
    RE_StretchPic(0, 0, 1, 1, 0, 0, 1, 1, white);
    R_FinishCommands();
    EXPECT_TRUE(CallsStarting("DrawElements").empty()) << R_GetShaderByHandle(white)->sort;
    EXPECT_EQ(rf.backEndStats.shaders, 0);
}

} // namespace

namespace {

// The dynamic-light pass's vertices: a light of radius 100 at the origin,
// coloured (1, 0.5, 0.25), over vertices at different offsets.
TEST_F(Backend, DlightVertexModulationAndClipBits)
{
    dlight_t light = {};
    light.radius = 100;
    light.color[0] = 1;
    light.color[1] = 0.5f;
    light.color[2] = 0.25f;
    // Texture coordinates are 0.5 - offset / radius, so x = 60 gives -0.1, outside on the low side
    // (bit 1), and -60 gives 1.1 (bit 2). Brightness depends on depth alone: full up to half the
    // radius, then 2 * (r - |z|) / r, so 75 gives 0.5. Colours are rounded, 127.5 becoming 128. At
    // exactly r the colour is black but no clip bit is set.
    struct Case {
        float x, y, z;
        int clip;
        uint8_t r, g, b;
        const char *what;
    } cases[] = {
        { 0, 0, -40, 0, 255, 128, 64, "closer than r/2 in depth: full colour" },
        { 0, 0, -75, 0, 128, 64, 32, "three quarters of r: half" },
        { 0, 0, -100, 0, 0, 0, 0, "exactly r: nothing" },
        { 0, 0, -101, 16, 0, 0, 0, "beyond r below the light" },
        { 0, 0, 101, 32, 0, 0, 0, "beyond r above the light" },
        { 60, 0, 0, 1, 255, 128, 64, "off the image's left" },
        { -60, 0, 0, 2, 255, 128, 64, "off the image's right" },
        { 0, 60, 0, 4, 255, 128, 64, "below the image" },
        { 0, -60, 0, 8, 255, 128, 64, "above the image" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const float xyz[3] = { c.x, c.y, c.z };
        float st[2];
        uint8_t color[4];
        EXPECT_EQ(RB_DlightVertex(&light, xyz, st, color), c.clip);
        EXPECT_FLOAT_EQ(st[0], 0.5f - c.x / 100);
        EXPECT_FLOAT_EQ(st[1], 0.5f - c.y / 100);
        EXPECT_EQ(color[0], c.r);
        EXPECT_EQ(color[1], c.g);
        EXPECT_EQ(color[2], c.b);
        EXPECT_EQ(color[3], 255);
    }
    light.color[0] = 2; // brighter than white saturates
    const float near[3] = { 0, 0, 0 };
    float st[2];
    uint8_t color[4];
    RB_DlightVertex(&light, near, st, color);
    EXPECT_EQ(color[0], 255);
}

// The pass over a batch: only the lights whose bit the batch carries, only
// the triangles the light reaches, once plus its extra passes, and only for
// opaque shaders that take dynamic light.
TEST_F(Backend, DlightPassDrawsTheReachedTrianglesOfLitOpaqueBatches)
{
    // Forces the DrawElements path, so that one draw leaves one entry to count.
    SetSetting("r_primitives", "2");
    // A copy, so that changing the sort, flags and iterator leaves the registered shader as it
    // was.
    shaderDef_t shader = *R_GetShaderByHandle(RE_RegisterShaderNoMip("gfx/white"));
    shader.sort = SS_OPAQUE;
    shader.surfaceFlags = 0;
    shader.preferredIterator = ITER_GENERIC;
    // Light 0 stays all zero, with no radius and no colour. It can be selected by its bit but must
    // not draw.
    dlight_t lights[2] = {};
    lights[1].radius = 50;
    lights[1].color[0] = lights[1].color[1] = lights[1].color[2] = 1;
    backEnd.dlights = lights;
    backEnd.numDlights = 2;
    // Builds and draws one batch with the given light bits, and returns its draw calls. The calls
    // and counters are cleared just before RB_EndSurface, so the results belong to this batch
    // alone.
    auto batch = [&](int dlightBits) {
        RB_StartSurfaceBatch(&shader, 0);
        // One triangle round the light, one far to its side.
        const float xyz[6][3] = { { -10, -10, 0 }, { 10, -10, 0 }, { 0, 10, 0 },
                                  { 200, 0, 0 },   { 210, 0, 0 },  { 200, 10, 0 } };
        // For light 1, with radius 50, the far triangle's first vertex has s = 0.5 - 200 / 50 =
        // -3.5. Its other two are also below 0, so all three share a clip bit and the triangle is
        // left out.
        for (int v = 0; v < 6; v++) {
            memcpy(tess.xyz[v], xyz[v], sizeof(xyz[v]));
            tess.indexes[v] = v;
        }
        tess.numVertexes = 6;
        tess.numIndexes = 6;
        tess.dlightBits = dlightBits;
        fakeGL.calls.clear();
        memset(&rf.backEndStats, 0, sizeof(rf.backEndStats));
        RB_EndSurface();
        return CallsStarting("DrawElements");
    };
    auto dlightDraws = [&](const std::vector<std::string> &draws) {
        // The batch's own stage draws all six indexes; the pass draws three.
        return (size_t)std::count(draws.begin(), draws.end(), std::string("DrawElements(4,3,5125,p)"));
    };
    EXPECT_EQ(dlightDraws(batch(1 << 1)), 1u);
    EXPECT_EQ(rf.backEndStats.dlightIndexes, 3);
    // All six vertices are counted although three indexes are drawn, because the vertices are
    // worked out before triangles are rejected.
    EXPECT_EQ(rf.backEndStats.dlightVertexes, 6);
    EXPECT_NE(std::find(fakeGL.calls.begin(), fakeGL.calls.end(),
                        "BindTexture(3553," + std::to_string(tr.dlightImage->texnum) + ")"),
              fakeGL.calls.end());
    EXPECT_EQ(dlightDraws(batch(1 << 0)), 0u) << "light 0 reaches nothing";
    // Two extra passes come on top of the first: 3 draws of 3 indexes make the 9 counted below.
    lights[1].extraPasses = 2;
    EXPECT_EQ(dlightDraws(batch(1 << 1)), 3u);
    EXPECT_EQ(rf.backEndStats.dlightIndexes, 9);
    EXPECT_EQ(dlightDraws(batch(0)), 0u) << "no light bit";
    // From here each condition is broken alone and then restored, with the bit of the reaching
    // light still set, so a count of 0 can be put down to that one condition.
    shader.surfaceFlags = SURF_NODLIGHT;
    EXPECT_EQ(dlightDraws(batch(1 << 1)), 0u) << "nodlight";
    shader.surfaceFlags = 0;
    shader.sort = SS_DECAL;
    EXPECT_EQ(dlightDraws(batch(1 << 1)), 0u) << "not opaque";
    shader.sort = SS_OPAQUE;
    backEnd.sceneFlags = SCENEF_WHITE_LIGHTMAPS;
    EXPECT_EQ(dlightDraws(batch(1 << 1)), 0u) << "white lightmaps";
    backEnd.sceneFlags = 0;
    // The lights are local to the test, so the back end must let go of them before they go out of
    // scope.
    backEnd.dlights = nullptr;
    backEnd.numDlights = 0;
}

// The fog-volume pass: the batch's fog colour over the fog image, with the
// depth test equal for pass kind 1, and nothing for batches outside a fog,
// for an index past the world's fogs or for shaders without a fog pass.
TEST_F(Backend, FogVolumePassDrawsTheFogColourOverFoggedBatches)
{
    SetSetting("r_primitives", "2");
    shaderDef_t shader = *R_GetShaderByHandle(RE_RegisterShaderNoMip("gfx/white"));
    shader.preferredIterator = ITER_GENERIC;
    fogVolume_t fogs[2] = {};
    memcpy(fogs[1].colorInt, "\x0a\x14\x1e\x28", 4);
    fogs[1].tcScale = 1.0f / 256;
    backEnd.fogs = fogs;
    backEnd.numFogs = 2;
    // Draws a three-vertex batch in the given fog with the given pass kind, and returns the number
    // of draws: 1 for the stage alone, 2 when the fog pass follows.
    auto batch = [&](int fogNum, int passKind) {
        shader.fogPassKind = passKind;
        RB_StartSurfaceBatch(&shader, fogNum);
        for (int v = 0; v < 3; v++) {
            tess.xyz[v][0] = (float)v;
            tess.indexes[v] = v;
        }
        tess.numVertexes = 3;
        tess.numIndexes = 3;
        // The state cache sends changes only. Starting from a state without the equal depth test
        // makes a DepthFunc(514) call show up whenever the pass asks for it, even if the batch
        // before had left it on.
        glState.glStateBits = GLS_DEPTHMASK_TRUE;
        fakeGL.calls.clear();
        RB_EndSurface();
        return CallsStarting("DrawElements").size();
    };
    const std::string fogBind = "BindTexture(3553," + std::to_string(tr.fogImage->texnum) + ")";
    auto boundFog = [&] {
        return std::find(fakeGL.calls.begin(), fakeGL.calls.end(), fogBind) != fakeGL.calls.end();
    };
    auto called = [&](const char *call) {
        return std::find(fakeGL.calls.begin(), fakeGL.calls.end(), call) != fakeGL.calls.end();
    };

    EXPECT_EQ(batch(1, 1), 2u) << "the stage and the fog pass";
    EXPECT_TRUE(boundFog());
    EXPECT_TRUE(called("DepthFunc(514)")) << "kind 1 draws where the surface is";
    // The fog pass reuses the stage colour array and runs last, so the fog's colour bytes are what
    // remains there for every vertex.
    for (int v = 0; v < 3; v++)
        EXPECT_EQ(memcmp(tess.stageColors[v], fogs[1].colorInt, 4), 0);
    EXPECT_EQ(batch(1, 2), 2u);
    EXPECT_FALSE(called("DepthFunc(514)"));
    EXPECT_EQ(batch(0, 1), 1u) << "outside every fog";
    EXPECT_EQ(batch(1, 0), 1u) << "no fog pass in the shader";
    EXPECT_EQ(batch(5, 1), 1u) << "an index past the world's fogs";
    backEnd.sceneFlags = SCENEF_WHITE_LIGHTMAPS;
    EXPECT_EQ(batch(1, 1), 1u) << "white lightmaps";
    EXPECT_FALSE(boundFog());
    backEnd.sceneFlags = 0;
    // The fog array is a local too, so the pointer is reset before the test returns.
    backEnd.fogs = nullptr;
    backEnd.numFogs = 0;
}

// A batch of the stencil-shadow shader is a shadow volume: no stage is
// drawn and the counters stay; the volume marks the stencil buffer.
TEST_F(Backend, StencilShadowBatchesGoToTheShadowVolume)
{
    ASSERT_NE(tr.shadowShader, nullptr);
    // The shadow path reads the light direction from the current entity, so one has to be set
    // before the batch ends.
    trRefEntity_t entity = {};
    entity.lightDir[2] = 1;
    backEnd.currentEntity = &entity;
    RB_StartSurfaceBatch(tr.shadowShader, 0);
    const float xyz[3][3] = { { 0, 0, 0 }, { 10, 0, 0 }, { 0, 10, 0 } };
    for (int v = 0; v < 3; v++) {
        memcpy(tess.xyz[v], xyz[v], sizeof(xyz[v]));
        tess.indexes[v] = v;
    }
    tess.numVertexes = 3;
    tess.numIndexes = 3;
    memset(&rf.backEndStats, 0, sizeof(rf.backEndStats));
    fakeGL.calls.clear();
    RB_EndSurface();
    EXPECT_TRUE(CallsStarting("DrawElements").empty());
    EXPECT_EQ(rf.backEndStats.shaders, 0);
    EXPECT_FALSE(CallsStarting("StencilOp").empty());
    backEnd.currentEntity = nullptr;
    // Leaves the tesselator without pending indexes once the entity is gone.
    tess.numIndexes = 0;
}

// Draws one triangle (vertices 0, 1, 2) as a batch of the shader, the
// recorded calls starting afresh.
void DrawOneTriangle(shaderDef_t *shader)
{
    RB_StartSurfaceBatch(shader, 0);
    tess.numVertexes = 3;
    tess.numIndexes = 3;
    for (int v = 0; v < 3; v++)
        tess.indexes[v] = v;
    // Recording restarts after the batch is set up, so just the calls of RB_EndSurface remain. The
    // vertex positions are left as they are, as the callers look at calls and not at geometry.
    fakeGL.calls.clear();
    RB_EndSurface();
}

// A shader that takes no scene fog turns the fog off for its unfogged
// stages and back on for a stage marked fogged; other shaders keep the
// scene fog of the batch.
TEST_F(Backend, NoFogShadersSwitchTheSceneFogPerStage)
{
    // The scene fog takes effect when the current kind is selected and its settings are marked as
    // registered, so both are set here and undone at the end.
    trw.fog.kind = FOG_CURRENT;
    trw.fog.settings[FOG_CURRENT].registered = 1;
    shaderDef_t shader = *R_GetShaderByHandle(RE_RegisterShaderNoMip("gfx/white"));
    shader.preferredIterator = ITER_GENERIC;
    // Copying the shader copies the stage pointers and not the stages. The stage is copied as
    // well, so that isFogged can change without touching the registered shader.
    stageDef_t stage = *shader.stages[0];
    shader.stages[0] = &stage;
    shader.stages[1] = NULL;
    struct Case {
        int noFog, isFogged;
        bool disabledAfterEnabling;
    } cases[] = { { 1, 0, true }, { 1, 1, false }, { 0, 0, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.noFog * 10 + c.isFogged);
        shader.noFog = c.noFog;
        stage.isFogged = c.isFogged;
        // Fog switching is cached, so each case begins with the fog off. Otherwise the enable
        // looked for below might be skipped as already done.
        R_DisableFog();
        DrawOneTriangle(&shader);
        // The search for Disable(2912), GL_FOG, starts at the enable, because the order matters: a
        // disable before it would not mean that the stage was drawn without fog.
        auto on = std::find(fakeGL.calls.begin(), fakeGL.calls.end(), "Enable(2912)");
        ASSERT_NE(on, fakeGL.calls.end()) << "the scene fog";
        EXPECT_EQ(std::find(on, fakeGL.calls.end(), "Disable(2912)") != fakeGL.calls.end(),
                  c.disabledAfterEnabling);
    }
    R_DisableFog();
    trw.fog.kind = 0;
    trw.fog.settings[FOG_CURRENT].registered = 0;
}

// A video-mapped stage has the client upload its cinematic's frame while
// the back end draws the batch: the upload goes straight to the scratch
// image, within the batch, and the batch is drawn once.
int cinematicUploads;
int UploadFromTheBackEnd(int handle)
{
    // A 4 by 4 picture of four bytes a pixel, both sides being powers of two as the upload
    // demands.
    static uint8_t frame[4 * 4 * 4];
    cinematicUploads++;
    RE_LoadCinematicFrame(4, 4, 4, 4, frame, handle, 1);
    return 1;
}
// Stands in for the advance callback without uploading, so the upload counter reflects the other
// callback alone.
int AdvanceNothing(int)
{
    return 0;
}

TEST_F(Backend, VideoMapStagesUploadTheirFrameInsideTheBatch)
{
    SetSetting("r_primitives", "2");
    fakeImports.CIN_UploadFrame = UploadFromTheBackEnd;
    fakeImports.CIN_AdvanceCinematic = AdvanceNothing;
    shaderDef_t shader = *R_GetShaderByHandle(RE_RegisterShaderNoMip("gfx/white"));
    shader.preferredIterator = ITER_GENERIC;
    stageDef_t stage = *shader.stages[0];
    stage.bundle[0].isCinematic = 1;
    // The handle is passed through to the callback and from there picks the scratch image, which
    // is why index 2 is checked at the end.
    stage.bundle[0].cinematicHandle = 2;
    shader.stages[0] = &stage;
    shader.stages[1] = NULL;
    cinematicUploads = 0;
    DrawOneTriangle(&shader);
    EXPECT_EQ(cinematicUploads, 1);
    EXPECT_EQ(CallsStarting("DrawElements").size(), 1u);
    EXPECT_EQ(tr.scratchImage[2]->width, 4) << "the frame went to the handle's scratch image";
}

// Colour and alpha rows of one stage over three vertices, at identity
// light 1.0 and 0.5.
TEST_F(Backend, StageColourRows)
{
    shaderDef_t shader = *tr.defaultShader;
    stageDef_t stage = {};
    stageDef_t *stages[MAX_SHADER_STAGES] = { &stage };
    shader.stages[0] = &stage;
    for (int i = 1; i < MAX_SHADER_STAGES; i++)
        shader.stages[i] = NULL;
    stage.bundle[0].image[0] = tr.whiteImage;
    stage.bundle[0].tcGen = TCGEN_TEXTURE;
    memcpy(stage.constantColor, "\x10\x20\x30\x40", 4);
    // With vertex colours at light 1.0 the bytes are kept whole, so alpha stays 20 even under
    // identity alpha; at 0.5 the colours are halved and alpha becomes 255. One minus vertex gives
    // (255 - 200) * 0.5 = 27.5, truncated to 27, and alpha 255 - 20 = 235, which the light does
    // not scale. The skip row keeps the alpha written with the colour.
    struct Case {
        float light;
        int rgbGen, alphaGen;
        uint8_t want[4]; // of vertex 0, whose colour is 200, 100, 50, 20
    } cases[] = {
        { 1.0f, CGEN_IDENTITY, AGEN_IDENTITY, { 255, 255, 255, 255 } },
        { 1.0f, CGEN_VERTEX, AGEN_IDENTITY, { 200, 100, 50, 20 } },
        { 0.5f, CGEN_VERTEX, AGEN_IDENTITY, { 100, 50, 25, 255 } },
        { 0.5f, CGEN_ONE_MINUS_VERTEX, AGEN_ONE_MINUS_VERTEX, { 27, 77, 102, 235 } },
        { 1.0f, CGEN_EXACT_VERTEX, AGEN_SKIP, { 200, 100, 50, 20 } },
        { 1.0f, CGEN_CONST, AGEN_IDENTITY, { 0x10, 0x20, 0x30, 255 } },
        { 1.0f, CGEN_IDENTITY_LIGHTING, AGEN_CONST, { 255, 255, 255, 0x40 } },
        { 0.5f, CGEN_IDENTITY_LIGHTING, AGEN_VERTEX, { 127, 127, 127, 20 } },
        { 1.0f, CGEN_IDENTITY, AGEN_PORTAL, { 255, 255, 255, 255 } }, // no range: opaque
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rgbGen) + "/" + std::to_string(c.alphaGen));
        tr.identityLight = c.light;
        // The light is held both as a fraction and as a byte, and the two have to agree: 0.5 gives
        // 127.
        tr.identityLightByte = (int)(255 * c.light);
        stage.rgbGen = c.rgbGen;
        stage.alphaGen = c.alphaGen;
        shader.portalRange = 0;
        RB_StartSurfaceBatch(&shader, 0);
        // Assigned after the batch has started, so that the batch draws from the local one-stage
        // list.
        tess.stages = stages;
        tess.numVertexes = 3;
        tess.numIndexes = 3;
        tess.indexes[0] = 0;
        tess.indexes[1] = 1;
        tess.indexes[2] = 2;
        for (int v = 0; v < 3; v++)
            memcpy(tess.vertexColors[v], "\xc8\x64\x32\x14", 4);
        // Fills the output with a known leftover value, so that a row which fails to write a byte
        // does not pass on data from the previous case.
        memset(tess.stageColors, 7, sizeof(tess.stageColors[0]) * 3);
        if (c.rgbGen == CGEN_ONE_MINUS_VERTEX) {
            for (int k = 0; k < 3; k++)
                tess.stageColors[0][k] = 0;
        }
        RB_EndSurface();
        EXPECT_EQ(memcmp(tess.stageColors[0], c.want, 4), 0)
            << (int)tess.stageColors[0][0] << " " << (int)tess.stageColors[0][1] << " "
            << (int)tess.stageColors[0][2] << " " << (int)tess.stageColors[0][3];
    }
}

} // namespace
