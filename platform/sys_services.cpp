// System services over Linux: the millisecond clock, processor
// identification, the user's name, memory size, rounding, starting programs
// and web pages, the clipboard, and the empty services of this platform.
#include <cpuid.h>
#include <math.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include "core/common.h"
#include "include/platform_api.h"
#include "platform/sys_local.h"

// Answers questions about the machine through libc, the CPUID instruction and SDL, and starts
// other programs. The clock functions share one monotonic source, which changes to the wall clock
// do not move. Processor queries go through one replaceable function pointer, so type detection
// and the SIMD test see the same substituted registers. Sys_IdentifyCpu turns the detected or
// forced type into two console variables. The sound lock and network wait at the end do nothing.
extern char **environ;

// ---------------------------------------------------------------- clock

int Sys_RawMsec(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Cut to 32 bits like the system counter the engine expects.
    uint64_t ms = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
    // The value turns negative after about 24.8 days of clock time and wraps after about 49.7, so
    // only the difference of two readings has a meaning.
    return (int)(uint32_t)ms;
}

int Sys_ElapsedMsec(void)
{
    static int taken;
    static int base;
    int now = Sys_RawMsec();
    // A separate flag marks the first call, because 0 is a possible clock reading. That call sets
    // the base and returns 0.
    if (!taken) {
        base = now;
        taken = 1;
    }
    return now - base;
}

void Sys_IdleYield(void)
{
    // Half a millisecond; a signal can end the pause early, since the remaining time is not asked
    // for.
    struct timespec pause = { 0, 500 * 1000 };
    nanosleep(&pause, nullptr);
}

void Sys_Sleep(int msec)
{
    // nanosleep wants less than a billion nanoseconds, hence the split: 2500 gives 2 s and
    // 500000000 ns. A negative msec is rejected and returns at once.
    struct timespec pause = { msec / 1000, (long)(msec % 1000) * 1000000L };
    nanosleep(&pause, nullptr);
}

// ---------------------------------------------------------------- processor

static int Sys_RealCpuid(unsigned leaf, unsigned *eax, unsigned *ebx, unsigned *ecx, unsigned *edx)
{
    // Basic and extended leaves have separate maximums. Keeping the top bit picks the right one:
    // leaf 1 is checked against range 0, 0x80000001 against range 0x80000000.
    if (__get_cpuid_max(leaf & 0x80000000u, nullptr) < leaf)
        return 0;
    return __get_cpuid(leaf, eax, ebx, ecx, edx);
}

static sysCpuidFunction_t sys_cpuid = Sys_RealCpuid;

void Sys_SetCpuidFunction(sysCpuidFunction_t fn)
{
    sys_cpuid = fn ? fn : Sys_RealCpuid;
}

int Sys_DetectCpuType(void)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // No CPUID at all (the ID flag cannot be toggled): the helper fails.
    if (!sys_cpuid(0, &a, &b, &c, &d))
        return CPU_X86_PRE_PENTIUM;
    // Overwrites the registers of leaf 0; from here on d holds the feature flags, with bit 23 for
    // MMX and bit 25 for SSE.
    if (!sys_cpuid(1, &a, &b, &c, &d))
        return CPU_X86_PRE_PENTIUM;
    if (!(d & (1u << 23)))
        return CPU_X86_NO_MMX;
    unsigned ea = 0, eb = 0, ec = 0, ed = 0;
    if (sys_cpuid(0x80000000u, &ea, &eb, &ec, &ed) && ea >= 0x80000000u) {
        unsigned xa = 0, xb = 0, xc = 0, xd = 0;
        // Tested before SSE, so a processor with both 3DNow! (bit 31) and SSE is reported as
        // CPU_AMD_3DNOW.
        if (sys_cpuid(0x80000001u, &xa, &xb, &xc, &xd) && (xd & (1u << 31)))
            return CPU_AMD_3DNOW;
    }
    if (d & (1u << 25))
        return CPU_PENTIUM_III;
    return CPU_X86_MMX;
}

int Sys_CpuHasSimd(void)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!sys_cpuid(0, &a, &b, &c, &d))
        return 0;
    char vendor[13];
    // CPUID spreads the vendor name over EBX, EDX, ECX in that order: "Auth", "enti", "cAMD".
    memcpy(vendor, &b, 4);
    memcpy(vendor + 4, &d, 4);
    memcpy(vendor + 8, &c, 4);
    vendor[12] = 0;

    unsigned fa = 0, fb = 0, fc = 0, fd = 0;
    if (!sys_cpuid(1, &fa, &fb, &fc, &fd))
        return 0;
    // FPU, CMOV, MMX and SSE must all be present. The vendor is not looked at here, so an AMD
    // processor can pass too.
    const unsigned intelBits = (1u << 0) | (1u << 15) | (1u << 23) | (1u << 25);
    if (fa >= 6 && (fd & intelBits) == intelBits)
        return 1;

    if (strcmp(vendor, "AuthenticAMD"))
        return 0;
    unsigned ea = 0, eb = 0, ec = 0, ed = 0;
    if (!sys_cpuid(0x80000000u, &ea, &eb, &ec, &ed) || ea < 0x80000001u)
        return 0;
    if (fa < 6)
        return 0;
    unsigned xa = 0, xb = 0, xc = 0, xd = 0;
    if (!sys_cpuid(0x80000001u, &xa, &xb, &xc, &xd))
        return 0;
    // The extended leaf's FPU, CMOV, extended MMX, MMX, 3DNow! and extended 3DNow! bits; one
    // missing bit gives 0.
    const unsigned amdBits = (1u << 0) | (1u << 15) | (1u << 22) | (1u << 23) | (1u << 31) | (1u << 30);
    return (xd & amdBits) == amdBits;
}

// A null forced name means the type can be detected but not chosen by hand.
static const struct {
    int code;
    const char *detected;
    const char *forced;
} sys_cpuTypes[] = {
    { CPU_GENERIC, "generic", "generic" },
    { CPU_ALPHA_AXP, "Alpha AXP", "axp" },
    { CPU_X86_PRE_PENTIUM, "x86 (pre-Pentium)", nullptr },
    { CPU_X86_NO_MMX, "x86 (P5/PPro, non-MMX)", "x87" },
    { CPU_X86_MMX, "x86 (P5/Pentium2, MMX)", "mmx" },
    { CPU_PENTIUM_III, "Intel Pentium III", "PentiumIII" },
    { CPU_AMD_3DNOW, "AMD w/ 3DNow!", "3dnow" },
};

void Sys_IdentifyCpu(void)
{
    consoleVar_t *cpustring = Cvar_Get("sys_cpustring", "detect", 0);
    int code = CPU_GENERIC;
    if (!Ys_stricmp(cpustring->text, "detect")) {
        Com_ConsolePrint("...detecting CPU, found ");
        code = Sys_DetectCpuType();
        const char *text = nullptr;
        for (const auto &t : sys_cpuTypes) {
            if (t.code == code)
                text = t.detected;
        }
        // Each code Sys_DetectCpuType returns has a row; a new code without one ends here.
        if (!text)
            Com_RaiseError(ERRLEVEL_FATAL, "Unknown cpu type %d\n", code);
        // Replaces the word "detect", so a second call would take the forcing branch with this
        // text.
        Cvar_Assign("sys_cpustring", text);
    } else {
        Com_ConsolePrint("...forcing CPU type to ");
        int found = 0;
        for (const auto &t : sys_cpuTypes) {
            if (t.forced && !Ys_stricmp(cpustring->text, t.forced)) {
                code = t.code;
                found = 1;
            }
        }
        if (!found) {
            Com_ConsolePrint("WARNING: unknown sys_cpustring '%s'\n", cpustring->text);
            code = CPU_GENERIC;
        }
    }
    Cvar_AssignNumber("sys_cpuid", (float)code);
    Com_ConsolePrint("%s\n", Cvar_StringValue("sys_cpustring"));
}

// ---------------------------------------------------------------- machine

const char *Sys_GetUserName(void)
{
    static char name[1024];
    // The entry lives in libc's own storage, so the name is copied; the returned buffer is
    // overwritten by the next call.
    struct passwd *pw = getpwuid(geteuid());
    if (pw && pw->pw_name && pw->pw_name[0])
        Ys_strncpyz(name, pw->pw_name, sizeof(name));
    else
        Ys_strncpyz(name, "player", sizeof(name));
    return name;
}

void Sys_LocalTimeText(char *out, int size)
{
    if (size <= 0)
        return;
    time_t now = time(nullptr);
    struct tm local;
    // strftime returns 0 when the text does not fit and leaves the buffer undefined, so it is
    // emptied.
    if (!localtime_r(&now, &local) || !strftime(out, size, "%a %b %d %H:%M:%S %Y", &local))
        out[0] = 0;
}

// Negative means no test value is set and the system is asked.
static long long sys_fakePhysicalMemory = -1;

void Sys_SetPhysicalMemoryForTest(long long bytes)
{
    sys_fakePhysicalMemory = bytes;
}

int Sys_PhysicalMemoryIsLow(void)
{
    long long total = sys_fakePhysicalMemory;
    if (total < 0) {
        struct sysinfo info;
        if (sysinfo(&info) != 0)
            return 0;
        total = (long long)info.totalram * (long long)info.mem_unit;
    }
    // The limit is 96 MiB, inclusive; a failed query above counts as not low.
    return total <= 0x6000000LL;
}

void Sys_RoundVector(float *v)
{
    v[0] = rintf(v[0]);
    v[1] = rintf(v[1]);
    v[2] = rintf(v[2]);
}

int Sys_RoundFloat(float f)
{
    // Rounds before the cast, which would truncate. In the default mode halves go to the even
    // neighbour: 2.5 gives 2, 3.5 gives 4.
    return (int)rintf(f);
}

// ---------------------------------------------------------------- programs

void Sys_RunProgram(const char *name, int exitAfter)
{
    char folder[260];
    Ys_strncpyz(folder, Sys_Cwd(), sizeof(folder));
    char path[600];
    Com_sprintf(path, sizeof(path), "%s/%s", folder, name);
    char *argv[] = { path, nullptr };
    pid_t pid;
    // No shell: the name is a program file, never a command line.
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0)
        Com_RaiseError(ERRLEVEL_DROP, "Could not start process: '%s/%s' ", folder, name);
    // Leaves at once, without running atexit handlers or flushing stdio buffers.
    if (exitAfter)
        _exit(0);
}

void Sys_OpenWebPage(const char *url, int quitAfter)
{
    char urlCopy[MAX_STRING_CHARS];
    Ys_strncpyz(urlCopy, url, sizeof(urlCopy));
    char opener[] = "xdg-open";
    char *argv[] = { opener, urlCopy, nullptr };
    pid_t pid;
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0)
        Com_RaiseError(ERRLEVEL_DROP, "Could not open url: '%s' ", url);
    // The quit is queued as a command, so this function still returns to its caller.
    if (quitAfter)
        Cbuf_ExecuteText(EXECWHEN_APPEND, "quit");
}

char *Sys_ReadClipboardText(void)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return nullptr;
    char *clip = SDL_GetClipboardText();
    if (!clip)
        return nullptr;
    if (!clip[0]) {
        SDL_free(clip);
        return nullptr;
    }
    int len = (int)strlen(clip);
    // SDL's text must go back through SDL_free, so the caller gets a zone copy to own.
    char *text = (char *)Z_Malloc(len + 1);
    memcpy(text, clip, len);
    text[len] = 0;
    SDL_free(clip);
    // Keeps only what precedes the first line break or backspace: "one\ntwo" becomes "one".
    // Without any, this rewrites the terminator.
    text[strcspn(text, "\n\r\b")] = 0;
    return text;
}

// ---------------------------------------------------------------- empty services

void *Sys_SoundLockCreate(void)
{
    // There is no lock object; acquire and release ignore their argument and exclude nobody.
    return nullptr;
}

void Sys_SoundLockAcquire(void *lock)
{
    (void)lock;
}

void Sys_SoundLockRelease(void *lock)
{
    (void)lock;
}

void NET_IdleWait(int msec)
{
    (void)msec;
}
