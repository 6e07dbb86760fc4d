// Native module libraries: "%s_mp_x86.so" from the base path's game folder,
// with the security question before loading one from the home game folder.
#include "core/common.h"
#include "include/platform_api.h"

#include <dlfcn.h>
#include <string.h>

#define DLL_WARNING_INTERVAL 300000

static int sys_dllWarningShown;
static int sys_lastDllWarning;

static const char sys_dllWarningText[] = "You are about to load a .DLL executable that\n"
                                         "has not been verified for use with Kestrelmark.\n"
                                         "This type of file can compromise the security of\n"
                                         "your computer.\n\n"
                                         "Select 'OK' if you choose to load it anyway.";

// Asks the user; without a display the answer is Cancel.
static int Sys_AskDllSecurity(void)
{
    return Sys_AskOkCancel("Security Warning", sys_dllWarningText, 0);
}

sysDllPrompt_t sys_dllPrompt = Sys_AskDllSecurity;

int Sys_DllWarningDue(int now)
{
    return !sys_dllWarningShown || now - sys_lastDllWarning > DLL_WARNING_INTERVAL;
}

void Sys_ResetDllWarning(void)
{
    sys_dllWarningShown = 0;
    sys_lastDllWarning = 0;
}

static const char *Sys_StringVar(const char *name)
{
    const char *s = Cvar_StringValue(name);
    return s ? s : "";
}

// A game folder that could lead the library path out of the base path.
static int Sys_BadGameFolder(const char *game)
{
    return strstr(game, "..") || strchr(game, '/') || strchr(game, '\\') || strstr(game, "::");
}

void *Sys_LoadModuleDll(const char *name, vmMain_t *entryPoint, vmDllSyscall_t systemCall)
{
    char filename[64];
    if ((int)strlen(name) + (int)strlen(VM_DLL_NAME_FORMAT) > 63 + 2)
        return nullptr;
    Com_sprintf(filename, sizeof(filename), VM_DLL_NAME_FORMAT, name);

    if (!Cvar_IntValue("dedicated") && !Cvar_IntValue("com_blindlyLoadDLLs") && FS_GameFileExists(filename)) {
        int now = Sys_ElapsedMsec();
        if (Sys_DllWarningDue(now)) {
            if (!sys_dllPrompt || !sys_dllPrompt())
                return nullptr;
            // Only an accepted load silences the question for a while.
            sys_dllWarningShown = 1;
            sys_lastDllWarning = now;
        }
    }

    // An empty fs_game means the current game folder.
    const char *game = Sys_StringVar("fs_game");
    if (Sys_BadGameFolder(game))
        return nullptr;
    const char *path = FS_BuildSystemPath(Sys_StringVar("fs_basepath"), game, filename);
    if (!path || !path[0])
        return nullptr;

    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;

    vmDllEntry_t dllEntry = (vmDllEntry_t)dlsym(handle, "dllEntry");
    *entryPoint = (vmMain_t)dlsym(handle, "vmMain");
    if (!dllEntry || !*entryPoint) {
        *entryPoint = nullptr;
        dlclose(handle);
        return nullptr;
    }
    dllEntry(systemCall);
    return handle;
}

void Sys_UnloadDll(void *handle)
{
    if (!handle)
        return;
    if (dlclose(handle) != 0)
        Com_RaiseError(ERRLEVEL_FATAL, "Sys_UnloadDll FreeLibrary failed");
}

void *Sys_OpenLibrary(const char *name)
{
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void *Sys_LibrarySymbol(void *library, const char *name)
{
    return library ? dlsym(library, name) : nullptr;
}

void Sys_CloseLibrary(void *library)
{
    if (library)
        dlclose(library);
}
