// Platform services the core needs before the full platform layer exists.
// Each is safe to call at any time.
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/platform_api.h"

// Headless: the fatal-error window is the text on stderr and exit status 1.
void Sys_ShowFatalError(const char *fmt, ...)
{
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    fflush(stdout);
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
    exit(1);
}

// The console window is standard output; colour codes are dropped.
void Sys_ConsoleWindowPrint(const char *text)
{
    char out[4096];
    int n = 0;
    for (const char *p = text; *p; p++) {
        if (p[0] == '^' && p[1] && p[1] != '^') {
            p++;
            continue;
        }
        out[n++] = *p;
        if (n == (int)sizeof(out)) {
            fwrite(out, 1, n, stdout);
            n = 0;
        }
    }
    if (n)
        fwrite(out, 1, n, stdout);
    fflush(stdout);
}

int Sys_ElapsedMsec(void)
{
    static int taken;
    static struct timespec base;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!taken) {
        base = now;
        taken = 1;
    }
    return (int)((now.tv_sec - base.tv_sec) * 1000 + (now.tv_nsec - base.tv_nsec) / 1000000);
}

// Counts every processor as slow until the processor detection exists.
int Sys_CpuHasSimd(void)
{
    return 0;
}
