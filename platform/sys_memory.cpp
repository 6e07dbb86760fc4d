// Address space and pages: a reserved range committed as it fills (the
// renderer hunk), and pages written once and then made executable
// (compiled bytecode).
#include <sys/mman.h>
#include <unistd.h>

#include "include/platform_api.h"

void *Sys_ReserveAddressSpace(int bytes)
{
    void *range = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return range == MAP_FAILED ? nullptr : range;
}

int Sys_CommitAddressSpace(void *base, int bytes)
{
    return mprotect(base, bytes, PROT_READ | PROT_WRITE) == 0;
}

void Sys_DecommitAddressSpace(void *base, int bytes)
{
    madvise(base, bytes, MADV_DONTNEED);
    mprotect(base, bytes, PROT_NONE);
}

int Sys_PageSize(void)
{
    return (int)sysconf(_SC_PAGESIZE);
}

void *Sys_AllocCodePages(int bytes)
{
    void *mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mem == MAP_FAILED ? nullptr : mem;
}

int Sys_MakeCodeExecutable(void *mem, int bytes)
{
    return mprotect(mem, bytes, PROT_READ | PROT_EXEC) == 0;
}

void Sys_FreeCodePages(void *mem, int bytes)
{
    munmap(mem, bytes);
}
