// The services every module host gives its modules.
#include <climits>

#include "core/common.h"
#include "core/module_services.h"
#include "include/platform_api.h"

// Offset 0 stands for no text and becomes "", so the result can go straight to "%s" or a string
// routine without a null test.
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

int Mod_ArrayLength(int count, int size)
{
    // The count is tested first, so a zero never reaches the division, and dividing avoids the
    // overflow a product could have. With size 12, count 178956970 passes (INT_MAX / count is 12),
    // while 178956971 gives 11 and is the drop error.
    if (count < 0 || (count && size > INT_MAX / count))
        Com_RaiseError(ERRLEVEL_DROP, "Bad array length %i passed to a module system call", count);
    return count * size;
}

void *Mod_Array(int offset, int count, int size)
{
    int length = Mod_ArrayLength(count, size);
    // An empty array still needs a valid address: asking for 1 byte keeps the offset checked when
    // the length is 0.
    return Mod_NeedBlock(offset, length ? length : 1);
}

char *Mod_Buffer(int offset, int size)
{
    // Null comes back only for a size below 1, so a caller's null test is really a size test; a
    // missing buffer of size 1 or more is the drop error.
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

// A bytecode module's block that is not aligned for 4-byte words. A native
// module's addresses are the platform's own and reach routines unchanged.
static int Mod_Misaligned(const void *block)
{
    if (!block || !((uintptr_t)block & 3))
        return 0;
    const vm_t *vm = VM_CurrentModule();
    return vm && !vm->entryPoint;
}

// Answers block itself, null included, or local filled from it. Callers must work through the
// returned pointer, since local stays unwritten when no copy was needed.
void *Mod_AlignIn(void *block, void *local, int length)
{
    if (!Mod_Misaligned(block))
        return block;
    memcpy(local, block, (size_t)length);
    return local;
}

void *Mod_RoomAlignIn(modAlignRoom_t *room, void *block, int length)
{
    if (!Mod_Misaligned(block))
        return block;
    // Rounding up to 16 keeps each copy at a multiple of 16 from the start of the room: 12 bytes
    // take 16, 20 take 32.
    int rounded = (length + 15) & ~15;
    if (length > MOD_ALIGN_ROOM || rounded > MOD_ALIGN_ROOM - room->used)
        Com_RaiseError(ERRLEVEL_DROP, "%i bytes at a misaligned address passed to a module system call", length);
    void *copy = room->bytes + room->used;
    room->used += rounded;
    memcpy(copy, block, (size_t)length);
    return copy;
}

void Mod_AlignOut(void *block, const void *work, int length)
{
    // Equal pointers mean the routine worked in place, so there is nothing to bring back.
    if (block && work != block)
        memcpy(block, work, (size_t)length);
}

const float *Mod_VectorIn(int offset, vector3_t out)
{
    return (const float *)Mod_AlignIn(Mod_Block(offset, (int)sizeof(vector3_t)), out, (int)sizeof(vector3_t));
}

const float *Mod_NeedVectorIn(int offset, vector3_t out)
{
    return (const float *)Mod_AlignIn(Mod_NeedBlock(offset, (int)sizeof(vector3_t)), out, (int)sizeof(vector3_t));
}

// Fills exactly count bytes. With count 4, "ab" gives a, b, 0, 0, but "abcd" leaves no terminator.
void Mod_PaddedCopy(char *dest, const char *src, int count)
{
    int i = 0;
    for (; i < count && src[i]; i++)
        dest[i] = src[i];
    for (; i < count; i++)
        dest[i] = 0;
}

int Mod_PrintCall(const int *args)
{
    Com_ConsolePrint("%s", Mod_Text(args[1]));
    return 0;
}

int Mod_ErrorCall(const int *args)
{
    // The error does not return, hence no answer here. The module's text goes through "%s" so that
    // percent signs in it are not read as formats.
    Com_RaiseError(ERRLEVEL_DROP, "%s", Mod_Text(args[1]));
}

int Mod_MillisecondsCall(const int *)
{
    return Sys_ElapsedMsec();
}

// The mirror is worked on aligned (Mod_AlignIn), whatever its address.
int Mod_CvarRegisterMirrorCall(const int *args)
{
    moduleCvar_t local;
    void *mirror = Mod_Block(args[1], (int)sizeof(moduleCvar_t));
    moduleCvar_t *work = (moduleCvar_t *)Mod_AlignIn(mirror, &local, (int)sizeof(local));
    // A module may pass 0 for the mirror: the null goes through Mod_AlignIn unchanged, the
    // variable call is still made, and Mod_AlignOut then skips the copy.
    Cvar_RegisterMirror(work, Mod_NeedName(args[2]), Mod_Text(args[3]), args[4]);
    Mod_AlignOut(mirror, work, (int)sizeof(local));
    return 0;
}

int Mod_CvarUpdateCall(const int *args)
{
    moduleCvar_t local;
    void *mirror = Mod_Block(args[1], (int)sizeof(moduleCvar_t));
    if (!mirror)
        return 0;
    moduleCvar_t *work = (moduleCvar_t *)Mod_AlignIn(mirror, &local, (int)sizeof(local));
    Cvar_Update(work);
    Mod_AlignOut(mirror, work, (int)sizeof(local));
    return 0;
}

int Mod_CvarAssignCall(const int *args)
{
    Cvar_AssignFromOutside(Mod_NeedName(args[1]), Mod_Text(args[2]));
    return 0;
}

int Mod_CvarCopyStringCall(const int *args)
{
    char *buffer = Mod_Buffer(args[2], args[3]);
    if (buffer)
        Cvar_CopyStringValue(Mod_Text(args[1]), buffer, args[3]);
    return 0;
}

int Mod_ArgCountCall(const int *)
{
    return Cmd_ArgCount();
}

int Mod_ArgCopyCall(const int *args)
{
    char *buffer = Mod_Buffer(args[2], args[3]);
    if (buffer)
        Cmd_ArgCopy(args[1], buffer, args[3]);
    return 0;
}

int Mod_FileOpenCall(const int *args)
{
    fsHandle_t local;
    void *handle = Mod_Block(args[2], (int)sizeof(fsHandle_t));
    // The handle's present value is copied in first, so if the open leaves it unwritten,
    // Mod_AlignOut puts the same value back.
    fsHandle_t *work = (fsHandle_t *)Mod_AlignIn(handle, &local, (int)sizeof(local));
    int r = FSH_FOpenFileOwned(Mod_Text(args[1]), work, (fsOpenMode_t)args[3], Mod_CallFileOwner());
    Mod_AlignOut(handle, work, (int)sizeof(local));
    return r;
}

// The handle is checked before the buffer: another module's handle is the
// error, whatever the buffer.
int Mod_FileReadCall(const int *args)
{
    FS_CheckHandleOwner(args[3], Mod_CallFileOwner());
    if (args[2] > 0)
        FS_Read(Mod_NeedBlock(args[1], args[2]), args[2], args[3]);
    return 0;
}

int Mod_FileWriteCall(const int *args)
{
    FS_CheckHandleOwner(args[3], Mod_CallFileOwner());
    // A size below 1 answers 0 without looking at the buffer, but only after the owner check.
    if (args[2] <= 0)
        return 0;
    return FS_Write(Mod_NeedBlock(args[1], args[2]), args[2], args[3]);
}

int Mod_FileCloseCall(const int *args)
{
    FS_CheckHandleOwner(args[1], Mod_CallFileOwner());
    FS_CloseHandle(args[1]);
    return 0;
}

int Mod_MemsetCall(const int *args)
{
    // The test keeps a negative count from becoming a huge size_t.
    if (args[3] > 0)
        memset(Mod_NeedBlock(args[1], args[3]), args[2], args[3]);
    return args[1];
}

int Mod_MemcpyCall(const int *args)
{
    // The module's two ranges may overlap, which memmove allows; both are checked whole before a
    // byte moves.
    if (args[3] > 0)
        memmove(Mod_NeedBlock(args[1], args[3]), Mod_NeedBlock(args[2], args[3]), args[3]);
    return args[1];
}

// The module's own address is the answer: an engine address means nothing
// to bytecode.
int Mod_StrncpyCall(const int *args)
{
    // A source of 0 counts as "", so the whole destination is zeroed.
    if (args[3] > 0)
        Mod_PaddedCopy((char *)Mod_NeedBlock(args[1], args[3]), Mod_Text(args[2]), args[3]);
    return args[1];
}

int Mod_StrncpyIfBothCall(const int *args)
{
    if (args[3] > 0) {
        char *dest = (char *)Mod_Block(args[1], args[3]);
        const char *src = VM_DataString(args[2]);
        // Unlike Mod_StrncpyCall, a 0 for either address leaves the destination untouched and
        // raises no error.
        if (dest && src)
            Mod_PaddedCopy(dest, src, args[3]);
    }
    return args[1];
}
