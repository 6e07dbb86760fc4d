// Module host: slots, creation, calls, pointer translation, symbol maps
// and the module commands.
#include "core/common.h"
#include "include/kest_assert.h"
#include "include/platform_api.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static vm_t vm_slots[MAX_VM];
static vm_t *vm_current;    // the module whose call is running
static vm_t *vm_lastCalled; // for vmprofile
static int vm_traceLevel;

// Machine stack budget shared by every nested module call: the outermost
// call records where it started.
static int vm_callDepth;
static uintptr_t vm_stackBase;
uintptr_t vm_machineStackLimit; // read by compiled code

// The largest data image a module may ask for; keeps the power-of-two
// search and the hunk request within range.
#define VM_MAX_IMAGE   (1 << 28)
// Zero bytes behind the image so that 2- and 4-byte loads from its last
// bytes stay inside the block.
#define VM_IMAGE_GUARD 4
// The image's block ends this far past the image. Past the guard no access
// of the module's or the engine's may reach: the sanitizer build poisons
// it, so that an engine write past the image is reported where it happens.
#define VM_IMAGE_TAIL 32

static consoleVar_t *vm_cgame, *vm_game, *vm_ui;

void VM_Init(void)
{
    vm_cgame = Cvar_Get("vm_cgame", "0", CVF_ARCHIVE);
    vm_game = Cvar_Get("vm_game", "0", CVF_ARCHIVE);
    vm_ui = Cvar_Get("vm_ui", "0", CVF_ARCHIVE);
    Cmd_AddCommand("vmprofile", VM_CmdVmProfile);
    Cmd_AddCommand("vminfo", VM_CmdVmInfo);
    memset(vm_slots, 0, sizeof(vm_slots));
    VM_ResetCallState();
}

vm_t *VM_CurrentModule(void)
{
    return vm_current;
}

void VM_AbandonCalls(void)
{
    // A bytecode module's stack goes back to the image's end too: the
    // frames the abandoned calls took are never left by their code.
    for (vm_t &slot : vm_slots) {
        slot.activeCalls = 0;
        if (slot.dataBase && !slot.entryPoint)
            slot.programStack = slot.dataMask + 1;
    }
    vm_callDepth = 0;
    vm_stackBase = 0;
    vm_machineStackLimit = 0;
}

void VM_ResetCallState(void)
{
    vm_current = nullptr;
    VM_AbandonCalls();
}

int VM_CallsRunning(void)
{
    return vm_callDepth;
}

void VM_SetTraceLevel(int level)
{
    vm_traceLevel = level;
}

// ---- faults raised while bytecode runs -------------------------------

void VM_Fault(vm_t *vm, int fault, int info)
{
    vm->faulted = 1;
    switch (fault) {
    case VM_FAULT_DIV_ZERO:
        Com_RaiseError(ERRLEVEL_DROP, "VM: division by zero in %s", vm->name);
    case VM_FAULT_DIV_OVERFLOW:
        Com_RaiseError(ERRLEVEL_DROP, "VM: division overflow in %s", vm->name);
    case VM_FAULT_OPSTACK:
        Com_RaiseError(ERRLEVEL_DROP, "VM: operand stack %s in %s", info < 0 ? "underflow" : "overflow",
                       vm->name);
    case VM_FAULT_PROGRAM_STACK:
        Com_RaiseError(ERRLEVEL_DROP, "VM: program stack overflow in %s", vm->name);
    case VM_FAULT_BAD_CALL:
        Com_RaiseError(ERRLEVEL_DROP, "VM: call to bad instruction %i in %s", info, vm->name);
    case VM_FAULT_BAD_JUMP:
        Com_RaiseError(ERRLEVEL_DROP, "VM: jump to bad instruction %i in %s", info, vm->name);
    case VM_FAULT_CALL_DEPTH:
        Com_RaiseError(ERRLEVEL_DROP, "VM: calls nested too deeply in %s", vm->name);
    case VM_FAULT_CODE_END:
        Com_RaiseError(ERRLEVEL_DROP, "VM: ran past the end of the code in %s", vm->name);
    case VM_FAULT_ENTRY_OPSTACK:
        Com_RaiseError(ERRLEVEL_DROP, "Interpreter error: opStack = %i", info);
    case VM_FAULT_COMPILED_OPSTACK:
        Com_RaiseError(ERRLEVEL_DROP, "opStack corrupted in compiled code");
    case VM_FAULT_COMPILED_PROGRAM_STACK:
        Com_RaiseError(ERRLEVEL_DROP, "programStack corrupted in compiled code");
    default:
        Com_RaiseError(ERRLEVEL_DROP, "VM: bad return position %i in %s", info, vm->name);
    }
}

// ---- image access shared by both bytecode forms ----------------------

static inline int VM_ReadImage(const vm_t *vm, int offset)
{
    int v;
    memcpy(&v, vm->dataBase + (offset & vm->dataMask), 4);
    return v;
}

static inline void VM_WriteImage(vm_t *vm, int offset, int value)
{
    memcpy(vm->dataBase + (offset & vm->dataMask), &value, 4);
}

void VM_DecodeInstruction(const vmHeader_t *header, const uint8_t *code, int *pc, const char *who,
                          vmInstruction_t *out)
{
    int at = *pc;
    if (at >= header->codeLength)
        Com_RaiseError(ERRLEVEL_FATAL, "%s: pc > header->codeLength", who);
    int op = code[at];
    int size = VM_OperandBytes(op);
    if (at + 1 + size > header->codeLength)
        Com_RaiseError(ERRLEVEL_FATAL, "%s: pc > header->codeLength", who);
    int32_t n = 0;
    if (size == 4) {
        memcpy(&n, code + at + 1, 4);
        n = LittleLong(n);
    } else if (size == 1) {
        n = code[at + 1];
    }
    out->op = op;
    out->operand = n;
    out->pc = at;
    *pc = at + 1 + size;
}

int VM_BytecodeSystemCall(vm_t *vm, int target, int programStack)
{
    int args[VM_SYSCALL_WORDS];
    VM_WriteImage(vm, programStack + 4, -1 - target);
    // Handlers read the words from a copy, so none of them can run past
    // the image whatever the program stack holds.
    for (int i = 0; i < VM_SYSCALL_WORDS; i++)
        args[i] = VM_ReadImage(vm, programStack + 4 + 4 * i);
    int saved = vm->programStack;
    vm->programStack = programStack - 4;
    int result = vm->systemCall(args);
    vm->programStack = saved;
    return result;
}

void VM_BlockCopy(vm_t *vm, int dest, int src, int count)
{
    int size = vm->dataMask + 1;
    int s = src & vm->dataMask;
    int d = dest & vm->dataMask;
    if (count <= 0)
        return;
    // Neither range may pass the image's end.
    if (count > size - s)
        count = size - s;
    if (count > size - d)
        count = size - d;
    memmove(vm->dataBase + d, vm->dataBase + s, count);
}

// ---- calls -------------------------------------------------------------

typedef struct {
    vm_t *vm;
    int args[13]; // the command and twelve arguments
    int result;
} vmEntry_t;

static void VM_Enter(void *context)
{
    vmEntry_t *e = (vmEntry_t *)context;
    vm_t *vm = e->vm;
    const int *a = e->args;
    if (vm->entryPoint) {
        e->result = vm->entryPoint(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
    } else {
        int args[1 + VM_BYTECODE_ARGS];
        memcpy(args, a, sizeof(args));
        e->result = vm->compiled ? VM_RunCompiled(vm, args) : VM_RunInterpreted(vm, args);
    }
}

// The call itself; guarded, an error it raises ends it instead (see
// VM_CallGuarded).
static int VM_CallEntry(vm_t *vm, int guarded, const int *args)
{
    if (!vm)
        Com_RaiseError(ERRLEVEL_FATAL, "VM_Call with NULL vm");
    // The shutdowns that follow a fault would run the broken code again,
    // fault again inside the error's handling and end the process.
    if (vm->faulted)
        return 0;

    volatile char marker = 0;
    uintptr_t here = (uintptr_t)&marker;
    // A stale depth (an error left module code) shows as a call from
    // above the recorded start.
    if (vm_callDepth && here > vm_stackBase)
        VM_AbandonCalls();
    if (vm_callDepth == 0) {
        vm_stackBase = here;
        vm_machineStackLimit = here - VM_MACHINE_STACK_BUDGET;
    } else if (vm_stackBase - here > VM_MACHINE_STACK_BUDGET - 64 * 1024) {
        VM_Fault(vm, VM_FAULT_CALL_DEPTH, 0);
    }

    vm_t *previous = vm_current;
    vm_current = vm;
    vm_lastCalled = vm;
    if (vm_traceLevel)
        Com_ConsolePrint("VM_Call( %i )\n", args[0]);

    vmEntry_t entry;
    entry.vm = vm;
    memcpy(entry.args, args, sizeof(entry.args));
    entry.result = 0;
    int depth = vm_callDepth, active = vm->activeCalls, programStack = vm->programStack;
    vm_callDepth++;
    vm->activeCalls++;
    if (!guarded) {
        VM_Enter(&entry);
    } else if (Com_RecoveryGuardedCall(VM_Enter, &entry)) {
        // It raised: it is never entered again, and the counts are as
        // before the call.
        vm->faulted = 1;
        vm->activeCalls = active;
        vm->programStack = programStack;
        vm_callDepth = depth;
        vm_current = previous;
        return 0;
    }
    if (vm->activeCalls > 0)
        vm->activeCalls--;
    vm_callDepth--;

    if (previous)
        vm_current = previous;
    return entry.result;
}

int VM_Call(vm_t *vm, int command, int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8,
            int a9, int a10, int a11)
{
    const int args[13] = { command, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11 };
    return VM_CallEntry(vm, 0, args);
}

int VM_CallGuarded(vm_t *vm, int command, int a0)
{
    const int args[13] = { command, a0 };
    return VM_CallEntry(vm, com_inErrorHandler, args);
}

// The engine entry of native modules. The module passes the call number and
// as many arguments as the call has; the handler reads a fixed number of
// words, so they are taken here with va_arg from the caller's argument area.
__attribute__((no_sanitize_address)) int VM_DllSystemCall(int number, ...)
{
    int args[VM_SYSCALL_WORDS];
    va_list ap;
    va_start(ap, number);
    args[0] = number;
    for (int i = 1; i < VM_SYSCALL_WORDS; i++)
        args[i] = va_arg(ap, int);
    va_end(ap);
    if (!vm_current)
        Com_RaiseError(ERRLEVEL_DROP, "VM_DllSystemCall: no module is running");
    return vm_current->systemCall(args);
}

// ---- pointer translation ---------------------------------------------

void *VM_DataPointerOf(vm_t *vm, int offset)
{
    if (!offset || !vm)
        return nullptr;
    if (vm->entryPoint)
        return (void *)(intptr_t)offset;
    return vm->dataBase + (offset & vm->dataMask);
}

void *VM_DataPointer(int offset)
{
    return VM_DataPointerOf(vm_current, offset);
}

void *VM_DataRangeOf(vm_t *vm, int offset, int length)
{
    if (!offset || !vm)
        return nullptr;
    if (vm->entryPoint)
        return (void *)(intptr_t)offset;
    int size = vm->dataMask + 1;
    if (length < 0 || (unsigned)offset >= (unsigned)size || length > size - offset)
        Com_RaiseError(ERRLEVEL_DROP, "VM_DataRange: %i bytes at %i leave the image of %s", length, offset,
                       vm->name);
    return vm->dataBase + offset;
}

void *VM_DataRange(int offset, int length)
{
    return VM_DataRangeOf(vm_current, offset, length);
}

const char *VM_DataString(int offset)
{
    vm_t *vm = vm_current;
    if (!offset || !vm)
        return nullptr;
    if (vm->entryPoint)
        return (const char *)(intptr_t)offset;
    int size = vm->dataMask + 1;
    if ((unsigned)offset >= (unsigned)size || !memchr(vm->dataBase + offset, 0, size - offset))
        Com_RaiseError(ERRLEVEL_DROP, "VM_DataString: text at %i leaves the image of %s", offset, vm->name);
    return (const char *)(vm->dataBase + offset);
}

// ---- creation ----------------------------------------------------------

static void VM_ModulePath(char *out, int size, const char *name)
{
    Com_sprintf(out, size, "vm/%s.yvm", name);
}

// Reads the eight header words and checks them against the file's size.
// Returns the image size the file needs, or 0 for a bad header.
static int VM_CheckHeader(const void *file, int fileLength, vmHeader_t *h)
{
    if (!file || fileLength < (int)sizeof(vmHeader_t))
        return 0;
    int32_t words[8];
    memcpy(words, file, sizeof(words));
    for (int i = 0; i < 8; i++)
        words[i] = LittleLong(words[i]);
    memcpy(h, words, sizeof(*h));
    if (h->magic != VM_MAGIC || h->bssLength < 0 || h->dataLength < 0 || h->litLength < 0 ||
        h->codeLength < 1)
        return 0;
    if (h->instructionCount < 1 || h->instructionCount > h->codeLength)
        return 0;
    if (h->codeOffset < 0 || (int64_t)h->codeOffset + h->codeLength > fileLength)
        return 0;
    if (h->dataOffset < 0 || (int64_t)h->dataOffset + h->dataLength + h->litLength > fileLength)
        return 0;
    int64_t need = (int64_t)h->dataLength + h->litLength + h->bssLength;
    if (need > VM_MAX_IMAGE)
        return 0;
    int size = 1;
    while (size < need)
        size <<= 1;
    return size;
}

static void VM_LoadData(vm_t *vm, const uint8_t *file, const vmHeader_t *h)
{
    memcpy(vm->dataBase, file + h->dataOffset, h->dataLength + h->litLength);
    for (int i = 0; i < h->dataLength / 4; i++) {
        int32_t w;
        memcpy(&w, vm->dataBase + 4 * i, 4);
        w = LittleLong(w);
        memcpy(vm->dataBase + 4 * i, &w, 4);
    }
}

// Steps 7 to 10 and 12 of module creation, from a file image in memory.
static void VM_LoadBytecode(vm_t *vm, const void *file, int fileLength, vmLoadMode_t mode, const char *path)
{
    vmHeader_t h;
    int size = VM_CheckHeader(file, fileLength, &h);
    if (!size) {
        VM_Destroy(vm);
        Com_RaiseError(ERRLEVEL_FATAL, "%s has bad header", path);
    }
    const uint8_t *bytes = (const uint8_t *)file;
    vm->dataBase = (uint8_t *)Hunk_Alloc(size + VM_IMAGE_TAIL, 0);
    vm->dataMask = size - 1;
    Com_PoisonMemory(vm->dataBase + size + VM_IMAGE_GUARD, VM_IMAGE_TAIL - VM_IMAGE_GUARD);
    VM_LoadData(vm, bytes, &h);

    vm->instructionCount = h.instructionCount;
    vm->instructionPointers = (intptr_t *)Hunk_Alloc(h.instructionCount * (int)sizeof(intptr_t), 0);
    vm->instructionPointersLength = h.instructionCount * 4;
    vm->codeLength = h.codeLength;

    // Known before compiling: the compiled code checks against it.
    vm->programStack = vm->dataMask + 1;
    vm->stackBottom = vm->programStack - PROGRAM_STACK_SIZE;

    if (mode == VM_LOAD_INTERPRETED) {
        vm->compiled = 0;
        VM_PrepareInterpreter(vm, &h, bytes + h.codeOffset);
    } else {
        vm->compiled = 1;
        VM_CompileX86(vm, &h, bytes + h.codeOffset);
    }
}

// Steps 1 to 4: the slot.
static vm_t *VM_FindSlot(const char *name, vmSystemCall_t systemCall, int *existing)
{
    if (!name || !name[0] || !systemCall)
        Com_RaiseError(ERRLEVEL_FATAL, "VM_Create: bad parms");
    *existing = 0;
    for (int i = 0; i < MAX_VM; i++) {
        if (vm_slots[i].name[0] && !Ys_stricmp(vm_slots[i].name, name)) {
            *existing = 1;
            return &vm_slots[i];
        }
    }
    for (int i = 0; i < MAX_VM; i++) {
        if (!vm_slots[i].name[0]) {
            vm_t *vm = &vm_slots[i];
            // From the first module on the command layer holds what ends
            // modules while a call runs, an error forgets the calls, and
            // the hunk's clear frees the modules.
            com_hooks.moduleCallsRunning = VM_CallsRunning;
            com_hooks.abandonModuleCalls = VM_AbandonCalls;
            com_hooks.clearModules = VM_ClearAll;
            memset(vm, 0, sizeof(*vm));
            Ys_strncpyz(vm->name, name, sizeof(vm->name));
            vm->systemCall = systemCall;
            return vm;
        }
    }
    Com_RaiseError(ERRLEVEL_FATAL, "VM_Create: no free vm_t");
}

static void VM_PrintLoaded(vm_t *vm, int freeBefore)
{
    Com_ConsolePrint("%s loaded in %d bytes on the hunk\n", vm->name, freeBefore - Hunk_FreeSpace());
}

vm_t *VM_Create(const char *name, vmSystemCall_t systemCall, vmLoadMode_t mode)
{
    int existing;
    int freeBefore = Hunk_FreeSpace();
    vm_t *vm = VM_FindSlot(name, systemCall, &existing);
    if (existing)
        return vm;

    if (mode == VM_LOAD_NATIVE) {
        vm->dllHandle = Sys_LoadModuleDll(vm->name, &vm->entryPoint, VM_DllSystemCall);
        if (vm->dllHandle)
            return vm;
        vm->entryPoint = nullptr;
        Com_ConsolePrint("Failed to load dll, looking for yvm.\n");
        mode = VM_LOAD_COMPILED;
    }

    char path[MAX_YsPATH];
    VM_ModulePath(path, sizeof(path), vm->name);
    Com_ConsolePrint("Loading vm file %s.\n", path);
    void *file = nullptr;
    int length = FS_ReadFile(path, &file);
    if (!file) {
        Com_ConsolePrint("Failed.\n");
        VM_Destroy(vm);
        return nullptr;
    }
    VM_LoadBytecode(vm, file, length, mode, path);
    FS_FreeFile(file);
    VM_ReadSymbolMap(vm);
    VM_PrintLoaded(vm, freeBefore);
    return vm;
}

void VM_DestroyNamed(const char *name)
{
    for (int i = 0; i < MAX_VM; i++) {
        if (vm_slots[i].name[0] && !Ys_stricmp(vm_slots[i].name, name))
            VM_Destroy(&vm_slots[i]);
    }
}

vm_t *VM_CreateFromMemory(const char *name, vmSystemCall_t systemCall, vmLoadMode_t mode, const void *file,
                          int fileLength)
{
    int existing;
    int freeBefore = Hunk_FreeSpace();
    vm_t *vm = VM_FindSlot(name, systemCall, &existing);
    if (existing)
        return vm;
    char path[MAX_YsPATH];
    VM_ModulePath(path, sizeof(path), vm->name);
    VM_LoadBytecode(vm, file, fileLength, mode == VM_LOAD_NATIVE ? VM_LOAD_COMPILED : mode, path);
    VM_PrintLoaded(vm, freeBefore);
    return vm;
}

vm_t *VM_Restart(vm_t *vm)
{
    // Both forms replace what a running call would go on using.
    KEST_ASSERT(!vm->activeCalls);
    if (vm->dllHandle) {
        char name[64];
        Ys_strncpyz(name, vm->name, sizeof(name));
        vmSystemCall_t systemCall = vm->systemCall;
        VM_Destroy(vm);
        return VM_Create(name, systemCall, VM_LOAD_NATIVE);
    }

    Com_ConsolePrint("VM_Restart()\n");
    char path[MAX_YsPATH];
    VM_ModulePath(path, sizeof(path), vm->name);
    Com_ConsolePrint("Loading vm file %s.\n", path);
    void *file = nullptr;
    int length = FS_ReadFile(path, &file);
    if (!file)
        Com_RaiseError(ERRLEVEL_DROP, "VM_Restart failed.\n");
    vmHeader_t h;
    int size = VM_CheckHeader(file, length, &h);
    if (!size) {
        FS_FreeFile(file);
        VM_Destroy(vm);
        Com_RaiseError(ERRLEVEL_FATAL, "%s has bad header", path);
    }
    if (size > vm->dataMask + 1) {
        FS_FreeFile(file);
        Com_RaiseError(ERRLEVEL_DROP, "VM_Restart failed.\n");
    }
    memset(vm->dataBase, 0, size);
    VM_LoadData(vm, (const uint8_t *)file, &h);
    FS_FreeFile(file);
    vm->faulted = 0;
    return vm;
}

void VM_Destroy(vm_t *vm)
{
    if (!vm)
        return;
    // Freeing a module under a call into it: a command that ends modules
    // lacks its CMD_ENDS_MODULES flag.
    KEST_ASSERT(!vm->activeCalls);
    if (vm->dllHandle)
        Sys_UnloadDll(vm->dllHandle);
    VM_FreeCompiled(vm);
    memset(vm, 0, sizeof(*vm));
    vm_current = nullptr;
    if (vm_lastCalled == vm)
        vm_lastCalled = nullptr;
}

void VM_ClearAll(void)
{
    for (int i = 0; i < MAX_VM; i++)
        VM_Destroy(&vm_slots[i]);
    VM_ResetCallState();
    // No module is left whose calls could be on the stack.
    com_hooks.moduleCallsRunning = nullptr;
    com_hooks.abandonModuleCalls = nullptr;
    com_hooks.clearModules = nullptr;
}

// ---- symbol maps -------------------------------------------------------

int VM_ParseHex(const char *text)
{
    int value = 0;
    for (; *text; text++) {
        int c = *text, d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = 10 + c - 'a';
        else if (c >= 'A' && c <= 'F')
            d = 10 + c - 'A';
        else
            continue;
        value = (int)(((unsigned)value << 4) | (unsigned)d);
    }
    return value;
}

void VM_ReadSymbolMap(vm_t *vm)
{
    if (!Cvar_IntValue("developer"))
        return;

    char base[64], path[MAX_YsPATH];
    Ys_strncpyz(base, vm->name, sizeof(base));
    char *dot = strchr(base, '.');
    if (dot)
        *dot = 0;
    Com_sprintf(path, sizeof(path), "vm/%s.map", base);
    void *file = nullptr;
    FS_ReadFile(path, &file);
    if (!file) {
        Com_ConsolePrint("Couldn't load symbol file: %s\n", path);
        return;
    }

    VM_ParseSymbolMap(vm, (const char *)file, path);
    FS_FreeFile(file);
}

void VM_ParseSymbolMap(vm_t *vm, const char *text, const char *path)
{
    vmMapSymbol_t **tail = &vm->symbols;
    while (*tail)
        tail = &(*tail)->next;
    int count = 0;
    for (;;) {
        char *token = Com_Parse(&text);
        if (!token[0])
            break;
        int type = VM_ParseHex(token);
        if (type != 0) {
            // only the code's symbols are kept: the other two are skipped
            Com_Parse(&text);
            Com_Parse(&text);
            continue;
        }
        token = Com_Parse(&text);
        if (!token[0]) {
            Com_ConsolePrint("WARNING: incomplete line at end of file\n");
            break;
        }
        int value = VM_ParseHex(token);
        token = Com_Parse(&text);
        if (!token[0]) {
            Com_ConsolePrint("WARNING: incomplete line at end of file\n");
            break;
        }
        // an instruction number becomes its position in the prepared code
        if (value >= 0 && value < vm->instructionCount)
            value = (int)vm->instructionPointers[value];
        int length = (int)strlen(token);
        vmMapSymbol_t *sym = (vmMapSymbol_t *)Hunk_Alloc((int)sizeof(vmMapSymbol_t) + length, 0);
        sym->next = nullptr;
        sym->value = value;
        sym->profileCount = 0;
        memcpy(sym->name, token, length + 1);
        *tail = sym;
        tail = &sym->next;
        count++;
        vm->numSymbols++;
    }
    Com_ConsolePrint("%i symbols parsed from %s\n", count, path);
}

vmMapSymbol_t *VM_SymbolForValue(vm_t *vm, int value)
{
    static vmMapSymbol_t empty;
    vmMapSymbol_t *best = vm->symbols;
    if (!best)
        return &empty;
    for (vmMapSymbol_t *s = best->next; s && s->value <= value; s = s->next)
        best = s;
    return best;
}

const char *VM_SymbolNameForValue(vm_t *vm, int value)
{
    static char text[1024];
    if (!vm->symbols)
        return "NO SYMBOLS";
    vmMapSymbol_t *sym = VM_SymbolForValue(vm, value);
    if (sym->value == value)
        return sym->name;
    Com_sprintf(text, sizeof(text), "%s+%i", sym->name, value - sym->value);
    return text;
}

int VM_SymbolToValue(vm_t *vm, const char *name)
{
    for (vmMapSymbol_t *s = vm->symbols; s; s = s->next)
        if (!strcmp(s->name, name))
            return s->value;
    return 0;
}

const char *VM_SymbolForCompiledPointer(vm_t *vm, const void *code)
{
    const uint8_t *p = (const uint8_t *)code;
    const uint8_t *start = (const uint8_t *)vm->codeBase;
    if (p < start)
        return "Before code block";
    if (p >= start + vm->codeLength)
        return "After code block";
    return VM_SymbolNameForValue(vm, (int)(intptr_t)p);
}

// Two spaces per call level of the interpreter, at most 20 levels.
const char *VM_Indent(vm_t *vm)
{
    static const char spaces[] = "                                        ";
    int level = vm->callLevel < 0 ? 0 : vm->callLevel > 20 ? 20 : vm->callLevel;
    return spaces + sizeof(spaces) - 1 - 2 * level;
}

// ---- commands ----------------------------------------------------------

static int VM_CompareProfile(const void *a, const void *b)
{
    const vmMapSymbol_t *x = *(const vmMapSymbol_t *const *)a;
    const vmMapSymbol_t *y = *(const vmMapSymbol_t *const *)b;
    return (x->profileCount > y->profileCount) - (x->profileCount < y->profileCount);
}

void VM_CmdVmProfile(void)
{
    vm_t *vm = vm_lastCalled;
    if (!vm || !vm->numSymbols)
        return;
    vmMapSymbol_t **sorted = (vmMapSymbol_t **)Z_Malloc(vm->numSymbols * (int)sizeof(*sorted));
    int n = 0;
    double total = 0;
    for (vmMapSymbol_t *s = vm->symbols; s && n < vm->numSymbols; s = s->next) {
        sorted[n++] = s;
        total += s->profileCount;
    }
    qsort(sorted, n, sizeof(*sorted), VM_CompareProfile);
    for (int i = 0; i < n; i++) {
        int percent = total > 0 ? (int)(sorted[i]->profileCount * 100.0 / total) : 0;
        Com_ConsolePrint("%2i%% %9i %s\n", percent, sorted[i]->profileCount, sorted[i]->name);
        sorted[i]->profileCount = 0;
    }
    Com_ConsolePrint("    %9.0f total\n", total);
    Z_Free(sorted);
}

void VM_CmdVmInfo(void)
{
    Com_ConsolePrint("Registered virtual machines:\n");
    for (int i = 0; i < MAX_VM; i++) {
        vm_t *vm = &vm_slots[i];
        if (!vm->name[0])
            break;
        Com_ConsolePrint("%s : ", vm->name);
        if (vm->dllHandle) {
            Com_ConsolePrint("native\n");
            continue;
        }
        Com_ConsolePrint(vm->compiled ? "compiled on load\n" : "interpreted\n");
        Com_ConsolePrint("    code length : %7i\n", vm->codeLength);
        Com_ConsolePrint("    table length: %7i\n", vm->instructionPointersLength);
        Com_ConsolePrint("    data length : %7i\n", vm->dataMask + 1);
    }
}
