// Fake user-interface and client-game modules: VM_Call on one of them is
// recorded and answered from a table; other modules are called for real.
#include "client/text_fixture.h"

// Calls to VM_Call land, through the linker's symbol wrapping, in a function that logs those on
// the two fake modules and answers them from a table; a call on another module goes on to the real
// one. The renderer half fills the client's table of drawing functions with ones that only append
// to a single list, so picture, colour and frame calls can be read back in order. The logs and
// answers are statics that nothing here empties, so they last until a caller clears them.
extern "C" int __real_VM_Call(vm_t *vm, int command, int a0, int a1, int a2, int a3, int a4, int a5, int a6,
                              int a7, int a8, int a9, int a10, int a11);

namespace textfix {

// Only the addresses matter: the wrapper recognises a fake by pointer and never reads its
// contents.
static vm_t fakeUi, fakeCGame;

vm_t *FakeUi(void)
{
    return &fakeUi;
}

vm_t *FakeCGame(void)
{
    return &fakeCGame;
}

std::vector<ModuleCall> &ModuleCalls(void)
{
    static std::vector<ModuleCall> calls;
    return calls;
}

std::map<int, int> &Answers(int module)
{
    // Indexed directly by UI and CGAME, so those two must be 0 and 1.
    static std::map<int, int> answers[2];
    return answers[module];
}

} // namespace textfix

extern "C" int __wrap_VM_Call(vm_t *vm, int command, int a0, int a1, int a2, int a3, int a4, int a5, int a6,
                              int a7, int a8, int a9, int a10, int a11)
{
    using namespace textfix;
    if (vm != FakeUi() && vm != FakeCGame())
        return __real_VM_Call(vm, command, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
    int module = vm == FakeUi() ? UI : CGAME;
    // Logged before the answer is looked up, with only the first two arguments.
    ModuleCalls().push_back({ module, command, a0, a1 });
    auto it = Answers(module).find(command);
    // A command without an entry answers 0, and the lookup adds none.
    return it == Answers(module).end() ? 0 : it->second;
}

// ---------------------------------------------------------------- renderer

namespace textfix {

std::vector<DrawCall> &Draws(void)
{
    static std::vector<DrawCall> draws;
    return draws;
}

static float currentColour[4] = { 1, 1, 1, 1 };

static void FakeSetColor(const float *rgba)
{
    DrawCall d = {};
    d.op = 'C';
    d.hasColour = rgba != nullptr;
    for (int i = 0; i < 4; i++) {
        // Null means opaque white; hasColour tells it from white passed explicitly.
        d.rgba[i] = rgba ? rgba[i] : 1.0f;
        currentColour[i] = d.rgba[i];
    }
    Draws().push_back(d);
}

static void FakeStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                           shaderHandle_t shader)
{
    DrawCall d = {};
    d.op = 'P';
    d.x = x, d.y = y, d.w = w, d.h = h, d.s1 = s1, d.t1 = t1, d.s2 = s2, d.t2 = t2;
    d.shader = shader;
    // Copies the colour in force now, so later colour changes leave this record alone.
    memcpy(d.rgba, currentColour, sizeof(d.rgba));
    Draws().push_back(d);
}

static void FakeBeginFrame(int stereoFrame)
{
    DrawCall d = {};
    d.op = 'B';
    d.value = stereoFrame;
    Draws().push_back(d);
}

static void FakeEndFrame(int *front, int *back)
{
    DrawCall d = {};
    d.op = 'E';
    d.value = front && back;
    Draws().push_back(d);
}

static shaderHandle_t FakeRegisterShader(const char *name)
{
    DrawCall d = {};
    d.op = 'R';
    d.name = name;
    Draws().push_back(d);
    return SHADER_NAMED;
}

void InstallRenderer(int width, int height)
{
    // Entries not assigned below stay null.
    memset(&cls.re, 0, sizeof(cls.re));
    cls.re.RE_SetColor = FakeSetColor;
    cls.re.RE_StretchPic = FakeStretchPic;
    cls.re.RE_BeginFrame = FakeBeginFrame;
    cls.re.RE_EndFrame = FakeEndFrame;
    cls.re.RE_RegisterShader = FakeRegisterShader;
    cls.rendererLoaded = 1;
    cls.rendererConfig.vidWidth = width;
    cls.rendererConfig.vidHeight = height;
    cls.charSetShader = SHADER_CHARS;
    cls.whiteShader = SHADER_WHITE;
    cls.consoleShader = SHADER_CONSOLE;
    cls.consoleShader2 = SHADER_CONSOLE2;
    for (float &c : currentColour)
        c = 1.0f;
}

} // namespace textfix
