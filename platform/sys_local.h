// Shared inside the platform layer only.
#pragma once

// Processor type codes (the value of sys_cpuid).
enum {
    CPU_GENERIC = 0,
    CPU_ALPHA_AXP = 16,
    CPU_X86_PRE_PENTIUM = 32,
    CPU_X86_NO_MMX = 33,
    CPU_X86_MMX = 34,
    CPU_PENTIUM_III = 35,
    CPU_AMD_3DNOW = 48
};

// The processor query: fills the four registers for a leaf, 0 when the
// leaf (or the instruction) does not exist. Replaceable for tests.
typedef int (*sysCpuidFunction_t)(unsigned leaf, unsigned *eax, unsigned *ebx, unsigned *ecx, unsigned *edx);
void Sys_SetCpuidFunction(sysCpuidFunction_t fn);
int Sys_DetectCpuType(void);
void Sys_IdentifyCpu(void);
void Sys_SetPhysicalMemoryForTest(long long bytes);

// The name NET_ErrorName gives an errno value (tests).
const char *NET_ErrorNameFor(int error);

// The console window over the terminal.
// Converts printed text for the log: colour codes dropped, line ends kept.
// Returns the length written (dest always terminated).
int Sys_ConsoleStripText(const char *src, char *dest, int destSize);
// Feeds raw typed bytes into the pending input as the terminal would;
// complete lines are echoed and kept, a line that finds no room waits for
// the next fetch (tests drive it directly).
void Sys_ConsoleFeedInput(const char *bytes, int length);
// Set by the signal handlers; the event pump turns it into "quit".
extern volatile int sys_closeRequested;
// Whether a console window level was accepted (tests).
int Sys_ConsoleLevel(void);
// Nonzero once when a close (signal) is pending: the caller queues "quit".
int Sys_ConsoleCloseRequested(void);
// Empties the event ring (tests).
void Sys_ResetEventQueue(void);
// Empties it with both counts at `count`, to test the counts' wrap.
void Sys_ResetEventQueueAt(unsigned count);
