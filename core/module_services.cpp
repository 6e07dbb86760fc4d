// The services every module host gives its modules.
#include <climits>

#include "core/common.h"
#include "core/module_services.h"
#include "include/platform_api.h"

const char *Mod_Text(int offset)
{
    const char *text = VM_DataString(offset);
    return text ? text : "";
}

const char *Mod_NeedName(int offset)
{
    const char *name = VM_DataString(offset);
    if (!name)
        Com_RaiseError(ERRLEVEL_DROP, "NULL variable name passed to a module system call");
    return name;
}

void *Mod_Block(int offset, int length)
{
    return VM_DataRange(offset, length);
}

void *Mod_NeedBlock(int offset, int length)
{
    void *block = VM_DataRange(offset, length);
    if (!block)
        Com_RaiseError(ERRLEVEL_DROP, "NULL pointer passed to a module system call");
    return block;
}

void *Mod_Array(int offset, int count, int size)
{
    if (count < 0 || (count && size > INT_MAX / count))
        Com_RaiseError(ERRLEVEL_DROP, "Bad array length %i passed to a module system call", count);
    return Mod_NeedBlock(offset, count ? count * size : 1);
}

char *Mod_Buffer(int offset, int size)
{
    if (size <= 0)
        return nullptr;
    return (char *)Mod_NeedBlock(offset, size);
}

float *Mod_Vector(int offset)
{
    return (float *)Mod_Block(offset, (int)sizeof(vector3_t));
}

float *Mod_NeedVector(int offset)
{
    return (float *)Mod_NeedBlock(offset, (int)sizeof(vector3_t));
}

void Mod_PaddedCopy(char *dest, const char *src, int count)
{
    int i = 0;
    for (; i < count && src[i]; i++)
        dest[i] = src[i];
    for (; i < count; i++)
        dest[i] = 0;
}

int Mod_Service(moduleService_t service, const int *a, int fileOwner)
{
    switch (service) {
    case MODSVC_PRINT:
        Com_ConsolePrint("%s", Mod_Text(a[0]));
        return 0;
    case MODSVC_ERROR:
        Com_RaiseError(ERRLEVEL_DROP, "%s", Mod_Text(a[0]));
    case MODSVC_MILLISECONDS:
        return Sys_ElapsedMsec();
    case MODSVC_CVAR_REGISTER_MIRROR:
        Cvar_RegisterMirror((moduleCvar_t *)Mod_Block(a[0], (int)sizeof(moduleCvar_t)), Mod_NeedName(a[1]),
                            Mod_Text(a[2]), a[3]);
        return 0;
    case MODSVC_CVAR_UPDATE: {
        moduleCvar_t *mirror = (moduleCvar_t *)Mod_Block(a[0], (int)sizeof(moduleCvar_t));
        if (mirror)
            Cvar_Update(mirror);
        return 0;
    }
    case MODSVC_CVAR_ASSIGN:
        Cvar_Assign(Mod_NeedName(a[0]), Mod_Text(a[1]));
        return 0;
    case MODSVC_CVAR_COPY_STRING: {
        char *buffer = Mod_Buffer(a[1], a[2]);
        if (buffer)
            Cvar_CopyStringValue(Mod_Text(a[0]), buffer, a[2]);
        return 0;
    }
    case MODSVC_ARG_COUNT:
        return Cmd_ArgCount();
    case MODSVC_ARG_COPY: {
        char *buffer = Mod_Buffer(a[1], a[2]);
        if (buffer)
            Cmd_ArgCopy(a[0], buffer, a[2]);
        return 0;
    }
    case MODSVC_FS_OPEN:
        return FSH_FOpenFileOwned(Mod_Text(a[0]), (fsHandle_t *)Mod_Block(a[1], (int)sizeof(fsHandle_t)),
                                  (fsOpenMode_t)a[2], fileOwner);
    case MODSVC_FS_READ:
        FS_CheckHandleOwner(a[2], fileOwner);
        if (a[1] > 0)
            FS_Read(Mod_NeedBlock(a[0], a[1]), a[1], a[2]);
        return 0;
    case MODSVC_FS_WRITE:
        FS_CheckHandleOwner(a[2], fileOwner);
        if (a[1] <= 0)
            return 0;
        return FS_Write(Mod_NeedBlock(a[0], a[1]), a[1], a[2]);
    case MODSVC_FS_CLOSE:
        FS_CheckHandleOwner(a[0], fileOwner);
        FS_CloseHandle(a[0]);
        return 0;
    }
    return 0;
}
