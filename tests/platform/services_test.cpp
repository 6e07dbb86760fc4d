// System services: processor detection through a scripted processor,
// memory size, rounding, starting programs, and the console's text rules.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/common.h"
#include "fixtures/print_capture.h"
#include "fixtures/whole_file.h"
#include "include/platform_api.h"
#include "platform/sys_local.h"

namespace {

// A processor described by the answers to the leaves the detection asks.
struct FakeCpu {
    // The test table fills these fields by position, so their order is part of every row. Fields a
    // row leaves out keep the defaults given here: a row of just { false } still has maxLeaf 1.
    bool hasCpuid = true;
    unsigned maxLeaf = 1, maxExtended = 0;
    unsigned leaf1Eax = 6, leaf1Edx = 0, extEdx = 0;
    const char *vendor = "GenuineIntel";
};
// FakeCpuid has no parameter for a context, so the processor it plays is passed through this
// global, which must be set before detection runs.
FakeCpu g_cpu;

// Returns 1 when the leaf is answered and 0 when it is not. The outputs are cleared first, so a
// register the leaf does not set reads as zero.
int FakeCpuid(unsigned leaf, unsigned *a, unsigned *b, unsigned *c, unsigned *d)
{
    if (!g_cpu.hasCpuid)
        return 0;
    *a = *b = *c = *d = 0;
    if (leaf == 0) {
        *a = g_cpu.maxLeaf;
        // CPUID spreads the maker's name over EBX, EDX, ECX in that order: "GenuineIntel" gives
        // "Genu" in b, "ineI" in d and "ntel" in c. The vendor text must therefore hold at least
        // 12 characters.
        memcpy(b, g_cpu.vendor, 4);
        memcpy(d, g_cpu.vendor + 4, 4);
        memcpy(c, g_cpu.vendor + 8, 4);
        return 1;
    }
    if (leaf == 1 && g_cpu.maxLeaf >= 1) {
        *a = g_cpu.leaf1Eax;
        *d = g_cpu.leaf1Edx;
        return 1;
    }
    if (leaf == 0x80000000u) {
        if (!g_cpu.maxExtended)
            return 0;
        *a = g_cpu.maxExtended;
        return 1;
    }
    if (leaf == 0x80000001u && g_cpu.maxExtended >= 0x80000001u) {
        *d = g_cpu.extEdx;
        return 1;
    }
    return 0;
}

// Feature bits as they stand in EDX. The table uses FPU, CMOV and MMX for leaf 1 and for the
// extended leaf alike.
const unsigned MMX = 1u << 23, SSE = 1u << 25, FPU = 1u, CMOV = 1u << 15;
const unsigned NOW3D = 1u << 31, NOW3DX = 1u << 30, MMXEXT = 1u << 22;

// Type and SIMD support are checked separately because they can disagree: the last row is typed as
// CPU_PENTIUM_III yet must report no SIMD.
TEST(Processor, DetectionTable)
{
    struct Case {
        FakeCpu cpu;
        int type;
        int simd;
    } cases[] = {
        { { false }, CPU_X86_PRE_PENTIUM, 0 },
        { { true, 1, 0, 5, 0, 0 }, CPU_X86_NO_MMX, 0 },
        { { true, 1, 0, 5, MMX, 0 }, CPU_X86_MMX, 0 },
        { { true, 1, 0, 6, FPU | CMOV | MMX | SSE, 0 }, CPU_PENTIUM_III, 1 },
        { { true, 1, 0x80000001u, 6, FPU | CMOV | MMX, NOW3D, "AuthenticAMD" }, CPU_AMD_3DNOW, 0 },
        { { true, 1, 0x80000001u, 6, FPU | CMOV | MMX, FPU | CMOV | MMXEXT | MMX | NOW3D | NOW3DX,
            "AuthenticAMD" },
          CPU_AMD_3DNOW,
          1 },
        // The same extended features from another maker do not count.
        { { true, 1, 0x80000001u, 6, FPU | CMOV | MMX, FPU | CMOV | MMXEXT | MMX | NOW3D | NOW3DX,
            "GenuineIntel" },
          CPU_AMD_3DNOW,
          0 },
        // An old family with every bit is still not SIMD-capable.
        { { true, 1, 0, 5, FPU | CMOV | MMX | SSE, 0 }, CPU_PENTIUM_III, 0 },
    };
    for (const Case &c : cases) {
        g_cpu = c.cpu;
        Sys_SetCpuidFunction(FakeCpuid);
        EXPECT_EQ(Sys_DetectCpuType(), c.type);
        EXPECT_EQ(Sys_CpuHasSimd(), c.simd) << c.type;
    }
    Sys_SetCpuidFunction(nullptr);
}

TEST(Processor, ForcedTypesKeepTheUsersText)
{
    Com_StartSmallZone();
    Cvar_Startup();
    Com_StartMainZone();
    Cmd_Startup();
    struct {
        const char *forced;
        int code;
        bool warned;
    } cases[] = { { "MMX", CPU_X86_MMX, false },
                  { "3dnow", CPU_AMD_3DNOW, false },
                  { "axp", CPU_ALPHA_AXP, false },
                  { "pentium9", CPU_GENERIC, true } };
    for (const auto &c : cases) {
        Cvar_Assign("sys_cpustring", c.forced);
        PrintCapture::Start();
        Sys_IdentifyCpu();
        std::string out = PrintCapture::Stop();
        EXPECT_EQ(Cvar_IntValue("sys_cpuid"), c.code) << c.forced;
        // The code goes to sys_cpuid and the text stays as typed, even for "pentium9", which is
        // warned about and gets CPU_GENERIC.
        EXPECT_STREQ(Cvar_StringValue("sys_cpustring"), c.forced);
        // rfind with position 0 can match only at the start, so the message must open the output.
        EXPECT_EQ(out.rfind("...forcing CPU type to ", 0), 0u) << out;
        EXPECT_EQ(out.find("WARNING: unknown sys_cpustring") != std::string::npos, c.warned);
    }
}

TEST(Machine, LowMemoryIsAtMostNinetySixMegabytes)
{
    // 0x6000000 is 96 * 1024 * 1024, and the limit itself still counts as low; one byte more does
    // not. The third size, cut to 32 bits, would be 10 bytes and pass for low.
    Sys_SetPhysicalMemoryForTest(0x6000000LL);
    EXPECT_TRUE(Sys_PhysicalMemoryIsLow());
    Sys_SetPhysicalMemoryForTest(0x6000001LL);
    EXPECT_FALSE(Sys_PhysicalMemoryIsLow());
    // Several gigabytes never wrap into "low".
    Sys_SetPhysicalMemoryForTest(0x100000000LL + 10);
    EXPECT_FALSE(Sys_PhysicalMemoryIsLow());
    Sys_SetPhysicalMemoryForTest(-1);
}

// Ties go to the even neighbour: 0.5 gives 0 and 2.5 gives 2, where rounding halves up would give
// 1 and 3.
TEST(Machine, RoundingIsToNearestEven)
{
    float v[3] = { 0.5f, 1.5f, -2.7f };
    Sys_RoundVector(v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], -3.0f);
    EXPECT_EQ(Sys_RoundFloat(2.5f), 2);
    EXPECT_EQ(Sys_RoundFloat(3.5f), 4);
}

TEST(Programs, StartsAProgramByNameWithoutAShell)
{
    char tmpl[] = "/tmp/kestrunXXXXXX";
    // mkdtemp writes the final name over the Xs, so the template has to be a writable array.
    std::string dir = mkdtemp(tmpl);
    std::string script = dir + "/maker.sh";
    WriteWholeFile(script, "#!/bin/sh\ntouch \"$(dirname \"$0\")/marker\"\n");
    chmod(script.c_str(), 0755);
    char old[1024];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    Com_StartSmallZone();
    Cvar_Startup();
    Com_StartMainZone();
    Sys_RunProgram("maker.sh", 0);
    struct stat st;
    bool made = false;
    // The script runs on its own, so its marker is polled for, up to 100 times 20 ms, about two
    // seconds.
    for (int i = 0; i < 100 && !made; i++) {
        made = stat((dir + "/marker").c_str(), &st) == 0;
        usleep(20 * 1000);
    }
    EXPECT_TRUE(made);

    // A name is a file name, never a command line.
    com_errorText[0] = 0;
    EXPECT_TRUE(RaisesError([] { Sys_RunProgram("maker.sh; touch injected", 0); }));
    EXPECT_NE(std::string(com_errorText).find("Could not start process: '"), std::string::npos);
    // A shell would have run the part after the semicolon and left this file in the current
    // folder, so stat has to fail.
    EXPECT_NE(stat((dir + "/injected").c_str(), &st), 0);

    ASSERT_EQ(chdir(old), 0);
    (void)!system(("rm -rf " + dir).c_str());
}

// A caret and the character after it are dropped, whatever that character is, unless it is another
// caret. Then the first caret is kept and the second is looked at afresh: in "a^^b" the "^b" goes
// and "a^" remains. A caret at the very end stays.
TEST(ConsoleText, ColourCodesAreDroppedAndLinesKept)
{
    struct {
        const char *in, *out;
    } cases[] = {
        { "^1Red^7 text\n", "Red text\n" }, { "a^^b", "a^" }, { "end^", "end^" }, { "^^1x", "^x" },
        { "two\nlines\n", "two\nlines\n" }, { "^", "^" },
    };
    for (const auto &c : cases) {
        char out[64];
        Sys_ConsoleStripText(c.in, out, sizeof(out));
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char tiny[4];
    // Four bytes hold three characters and the terminator; the result counts the characters
    // without it.
    EXPECT_EQ(Sys_ConsoleStripText("abcdef", tiny, sizeof(tiny)), 3);
    EXPECT_STREQ(tiny, "abc");
}

TEST(ConsoleWindow, StrayLevelsAreRefusedWithAWarning)
{
    Com_StartSmallZone();
    Cvar_Startup();
    Com_StartMainZone();
    // A valid level is set first, so that the refused 7 can be seen to leave it unchanged.
    Sys_ShowConsole(2, 0);
    PrintCapture::Start();
    Sys_ShowConsole(7, 0);
    std::string out = PrintCapture::Stop();
    EXPECT_NE(out.find("Invalid visLevel 7 sent to Sys_ShowConsole"), std::string::npos);
    EXPECT_EQ(Sys_ConsoleLevel(), 2);
}

} // namespace

TEST(Folders, HomePathIsTheUsersOwnFolder)
{
    const char *saved = getenv("HOME");
    // Copied because setenv and unsetenv may invalidate the text getenv returned. Afterwards the
    // pointer only tells whether HOME was set at all.
    std::string before = saved ? saved : "";
    // The slash and the h's make MAX_OSPATH - 7 characters; "/.kest" adds 6 and the terminator 1,
    // exactly MAX_OSPATH. One more h must give no path, not a shortened one.
    std::string longest = "/" + std::string(MAX_OSPATH - 8, 'h'); // "/.kest" and the end just fit
    std::string tooLong = longest + "h";
    struct {
        const char *home; // null: unset
        std::string want; // "" for none
    } cases[] = {
        { "/home/player", "/home/player/.kest" },
        { "/home/player//", "/home/player/.kest" },
        { "/", "/.kest" },
        { longest.c_str(), longest + "/.kest" },
        { tooLong.c_str(), "" },
        { "relative/home", "" },
        { "", "" },
        { nullptr, "" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.home ? c.home : "(unset)");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        const char *got = Sys_InitialHomePath();
        // A null result is compared as an empty string, since std::string cannot be built from
        // null.
        EXPECT_EQ(got ? std::string(got) : std::string(), c.want);
    }
    if (saved)
        setenv("HOME", before.c_str(), 1);
    else
        unsetenv("HOME");
}
