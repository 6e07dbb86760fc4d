// The engine booted with the client beside a server (the client fixture),
// with a recording fake renderer and fake user-interface and client-game
// modules installed on demand.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "client/cl_fixture.h"
#include "include/cgame_api.h"
#include "include/ui_api.h"

namespace textfix {

enum { UI = 0, CGAME = 1 };

struct ModuleCall {
    int module;
    int command;
    int a0, a1;
    bool operator==(const ModuleCall &o) const
    {
        return module == o.module && command == o.command && a0 == o.a0 && a1 == o.a1;
    }
};

vm_t *FakeUi(void);
vm_t *FakeCGame(void);
std::vector<ModuleCall> &ModuleCalls(void);
// What a fake module answers to an entry (0 when absent).
std::map<int, int> &Answers(int module);

inline std::ostream &operator<<(std::ostream &os, const ModuleCall &c)
{
    return os << (c.module == UI ? "ui" : "cgame") << "(" << c.command << ", " << c.a0 << ", " << c.a1 << ")";
}

// One call into the renderer's export table.
struct DrawCall {
    char op; // 'C' colour, 'P' picture, 'B' begin frame, 'E' end frame, 'R' register shader
    float x, y, w, h, s1, t1, s2, t2;
    int shader;
    bool hasColour;
    float rgba[4]; // for 'C'; for 'P' the colour last set (white when none)
    int value;     // 'B' stereo frame; 'E' 1 when given timing pointers
    std::string name;
};

std::vector<DrawCall> &Draws(void);

enum { SHADER_CHARS = 7, SHADER_WHITE = 3, SHADER_CONSOLE = 4, SHADER_CONSOLE2 = 5, SHADER_NAMED = 9 };

// A character drawn with the character set, decoded from its cell.
struct DrawnChar {
    int ch;
    float x, y, w, h;
    float rgba[4];
};

inline std::vector<DrawnChar> DrawnChars(void)
{
    std::vector<DrawnChar> out;
    for (const DrawCall &d : Draws()) {
        if (d.op != 'P' || d.shader != SHADER_CHARS)
            continue;
        int col = (int)(d.s1 * 16 + 0.5f), row = (int)(d.t1 * 16 + 0.5f);
        DrawnChar c = { row * 16 + col, d.x, d.y, d.w, d.h, { d.rgba[0], d.rgba[1], d.rgba[2], d.rgba[3] } };
        out.push_back(c);
    }
    return out;
}

inline std::string DrawnText(void)
{
    std::string s;
    for (const DrawnChar &c : DrawnChars())
        s += (char)c.ch;
    return s;
}

void InstallRenderer(int width, int height);

// A command handler that records its line (name and arguments).
inline std::vector<std::string> &Ran(void)
{
    static std::vector<std::string> ran;
    return ran;
}

inline void Record(void)
{
    std::string line = Cmd_Arg(0);
    for (int i = 1; i < Cmd_ArgCount(); i++)
        line += std::string(" ") + Cmd_Arg(i);
    Ran().push_back(line);
}

struct Text : clfix::Client {
    void SetUp() override
    {
        Boot();
        Draws().clear();
        ModuleCalls().clear();
        Answers(UI).clear();
        Answers(CGAME).clear();
        Ran().clear();
    }
    void TearDown() override
    {
        uivm = nullptr;
        cgvm = nullptr;
        clfix::Client::TearDown();
    }
    void WithModules()
    {
        uivm = FakeUi();
        cgvm = FakeCGame();
    }
    // Runs what the command buffer holds; false when that raised an error.
    bool RunBuffer()
    {
        if (setjmp(com_abortPoint)) {
            VM_ResetCallState();
            error = com_errorText;
            return false;
        }
        Cbuf_ExecuteBuffer();
        return true;
    }
};

} // namespace textfix
