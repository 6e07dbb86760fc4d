// The runner of table-described system calls.
#include "core/common.h"

const moduleCall_t *Mod_FindCall(const moduleCall_t *rows, int count, int number)
{
    int low = 0, high = count - 1;
    while (low <= high) {
        int mid = low + (high - low) / 2;
        if (rows[mid].number == number)
            return &rows[mid];
        if (rows[mid].number < number)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

// The routines are built for this 32-bit x86 calling convention: every
// argument takes one 4-byte stack word (a float as its bit pattern), the
// caller removes them, and a float result comes back on the x87 stack. So
// one call form with 13 words serves every row; surplus words are ignored.
typedef int (*modIntRoutine_t)(int, int, int, int, int, int, int, int, int, int, int, int, int);
typedef float (*modFloatRoutine_t)(int, int, int, int, int, int, int, int, int, int, int, int, int);

// The engine's word for argument i of form kind; args[1..] are the module's.
// *typed is set to the bytes of ints, floats or records the word points to.
static int Mod_CallWord(char kind, int i, const int *args, int argCount, moduleHostForm_t hostForm, int *typed)
{
    int value = args[1 + i];
    *typed = 0;
    switch (kind) {
    case 'i':
    case 'f':
        return value;
    case 's':
        return (int)(intptr_t)VM_DataString(value);
    case 'T':
        return (int)(intptr_t)Mod_Text(value);
    case 'b': {
        int size = args[2 + i];
        return (int)(intptr_t)VM_DataRange(value, size > 0 ? size : 0);
    }
    case 'B':
        return args[2 + i] > 0 ? (int)(intptr_t)VM_DataRange(value, args[2 + i]) : 0;
    case 'N':
        return (int)(intptr_t)Mod_Buffer(value, args[2 + i]);
    case 'k':
        *typed = 4;
        break;
    case 'v':
    case 'X':
        *typed = (int)sizeof(vector3_t);
        break;
    case 'A':
        *typed = Mod_ArrayLength(args[argCount], 4);
        break;
    case 'V':
        *typed = Mod_ArrayLength(args[argCount], (int)sizeof(vector3_t));
        break;
    case 'R':
        *typed = Mod_ArrayLength(args[1], 4);
        break;
    default:
        if (!hostForm)
            Com_RaiseError(ERRLEVEL_FATAL, "Mod_RunCall: unknown argument form '%c'", kind);
        return (int)(intptr_t)hostForm(kind, value, typed);
    }
    if (kind == 'X')
        return (int)(intptr_t)Mod_NeedVector(value);
    return (int)(intptr_t)VM_DataRange(value, *typed);
}

static int Mod_Invoke(const moduleCall_t *row, void (*routine)(void), const int *words)
{
    if (row->result == 'f') {
        float r = ((modFloatRoutine_t)routine)(words[0], words[1], words[2], words[3], words[4], words[5],
                                               words[6], words[7], words[8], words[9], words[10], words[11],
                                               words[12]);
        return FloatAsBits(r);
    }
    int r = ((modIntRoutine_t)routine)(words[0], words[1], words[2], words[3], words[4], words[5], words[6],
                                       words[7], words[8], words[9], words[10], words[11], words[12]);
    return row->result == 'v' ? 0 : r;
}

// The routine with aligned copies of the typed blocks at misaligned
// addresses, copied back in argument order once it returns. Its own frame,
// so that the common call carries none of the room.
static __attribute__((noinline)) int Mod_InvokeAligned(const moduleCall_t *row, void (*routine)(void),
                                                        const int *words, const int *typed, int argCount)
{
    modAlignRoom_t room;
    room.used = 0;
    int copies[MODCALL_MAX_ARGS];
    memcpy(copies, words, sizeof(copies));
    for (int i = 0; i < argCount; i++) {
        if (typed[i])
            copies[i] = (int)(intptr_t)Mod_RoomAlignIn(&room, (void *)(intptr_t)words[i], typed[i]);
    }
    int r = Mod_Invoke(row, routine, copies);
    for (int i = 0; i < argCount; i++) {
        if (typed[i])
            Mod_AlignOut((void *)(intptr_t)words[i], (const void *)(intptr_t)copies[i], typed[i]);
    }
    return r;
}

static int Mod_RunCall(const moduleCall_t *row, void (*const *routines)(void), const int *args,
                       moduleHostForm_t hostForm)
{
    void (*routine)(void) = row->routine;
    if (!routine && routines && row->slot >= 0)
        routine = routines[row->slot];
    const char *forms = row->args;
    int checkAlways = forms && forms[0] == '!';
    if (checkAlways)
        forms++;
    if (!routine && !checkAlways)
        return row->unavailable;
    if (!forms) {
        int r = ((moduleRawRoutine_t)routine)(args);
        return row->result == 'v' ? 0 : r;
    }
    int words[MODCALL_MAX_ARGS] = { 0 };
    int typed[MODCALL_MAX_ARGS] = { 0 };
    int argCount = (int)strlen(forms);
    if (argCount > MODCALL_MAX_ARGS)
        argCount = MODCALL_MAX_ARGS;
    int misaligned = 0;
    for (int i = 0; i < argCount; i++) {
        words[i] = Mod_CallWord(forms[i], i, args, argCount, hostForm, &typed[i]);
        misaligned |= typed[i] && (words[i] & 3);
    }
    if (!routine)
        return row->unavailable;
    if (misaligned)
        return Mod_InvokeAligned(row, routine, words, typed, argCount);
    return Mod_Invoke(row, routine, words);
}

// The host whose row runs, put back after each call: a routine that runs a
// module entry may see that module's calls in between. An error leaves it
// set, and the next call sets it anew.
static const moduleHost_t *mod_callHost;

int Mod_HostCall(const moduleHost_t *host, const moduleCall_t *row, const int *args)
{
    const moduleHost_t *outer = mod_callHost;
    mod_callHost = host;
    int r = Mod_RunCall(row, host->routines, args, host->form);
    mod_callHost = outer;
    return r;
}

int Mod_CallFileOwner(void)
{
    if (!mod_callHost)
        Com_RaiseError(ERRLEVEL_FATAL, "Mod_CallFileOwner: no module host is running a call");
    return mod_callHost->fileOwner;
}
