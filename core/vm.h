// Module host: loads game modules as native libraries or bytecode, calls
// their entry, serves their system calls and translates their pointers.
#pragma once
#include "include/link_seam.h"
#include "include/vm_types.h"

// Registers vm_cgame, vm_game, vm_ui and the vmprofile / vminfo commands.
void VM_Init(void);

// Returns the module of that name (an existing slot is returned as it is),
// or null when no bytecode file exists. Bad parameters, no free slot and a
// bad header are fatal.
KEST_LINK_SEAM vm_t *VM_Create(const char *name, vmSystemCall_t systemCall, vmLoadMode_t mode);

// VM_Create for an error's recovery, which starts a module again: there a
// refusal of the module's file, at any level, is a warning, and null is
// returned with no slot left behind. Outside a recovery it is VM_Create.
vm_t *VM_CreateGuarded(const char *name, vmSystemCall_t systemCall, vmLoadMode_t mode);

// Same as VM_Create's bytecode path, from a file image already in memory
// (mode VM_LOAD_NATIVE means compiled). The image is not kept.
vm_t *VM_CreateFromMemory(const char *name, vmSystemCall_t systemCall, vmLoadMode_t mode, const void *file,
                          int fileLength);

// Calls the module's entry with a command and up to twelve arguments
// (a bytecode module receives the first nine).
KEST_LINK_SEAM int VM_Call(vm_t *vm, int command, int a0 = 0, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0,
                           int a5 = 0, int a6 = 0, int a7 = 0, int a8 = 0, int a9 = 0, int a10 = 0,
                           int a11 = 0);

// An entry an error's recovery may make (a module's shutdown, menu or
// init: command and one argument), as VM_Call; made by the recovery, an
// error the module raises in it (below the fatal level) ends the call with
// a warning and marks the module never to be entered again, so that the
// recovery goes on.
int VM_CallGuarded(vm_t *vm, int command, int a0);

vm_t *VM_Restart(vm_t *vm);
void VM_Destroy(vm_t *vm);
// Destroys the module of that name, if a slot holds one.
void VM_DestroyNamed(const char *name);
// Destroys every module; the hunk clear calls this.
void VM_ClearAll(void);

// Host address of a module pointer of the current module: null for 0 or
// when no module is current; bytecode offsets wrap by the image mask.
void *VM_DataPointer(int offset);
void *VM_DataPointerOf(vm_t *vm, int offset);

// Checked form for blocks the engine reads or writes: the whole range
// [offset, offset + length) must lie inside a bytecode module's image,
// else a drop error. Null for offset 0. Native modules pass real addresses.
void *VM_DataRange(int offset, int length);
void *VM_DataRangeOf(vm_t *vm, int offset, int length);
// Checked form for a zero-terminated text: the terminator must lie inside
// the image, else a drop error.
const char *VM_DataString(int offset);

// The engine entry handed to native modules.
int VM_DllSystemCall(int number, ...);

void VM_SetTraceLevel(int level);

// The module whose call is running, or null.
vm_t *VM_CurrentModule(void);
// Forgets which module is running, and the calls on the stack; the abort
// point calls this after an error left module code.
void VM_ResetCallState(void);
// Forgets the calls on the stack only: the error routine calls this, since
// an error leaves module code for good.
void VM_AbandonCalls(void);
// The number of calls into modules now on the stack, all modules together.
// While it is not 0 no module may be freed: see CMD_ENDS_MODULES.
int VM_CallsRunning(void);

// Symbol maps.
void VM_ReadSymbolMap(vm_t *vm);
// Appends the symbols of a map text (path is for the messages).
void VM_ParseSymbolMap(vm_t *vm, const char *text, const char *path);
const char *VM_SymbolNameForValue(vm_t *vm, int value);
vmMapSymbol_t *VM_SymbolForValue(vm_t *vm, int value);
int VM_SymbolToValue(vm_t *vm, const char *name);
const char *VM_SymbolForCompiledPointer(vm_t *vm, const void *code);
int VM_ParseHex(const char *text);
const char *VM_Indent(vm_t *vm);

// Console commands.
void VM_CmdVmProfile(void);
void VM_CmdVmInfo(void);

// One decoded instruction of a bytecode image.
typedef struct {
    int op;
    int32_t operand; // the 4-byte or 1-byte operand, 0 when none
    int pc;          // its byte position
} vmInstruction_t;

// Decodes the instruction at *pc and advances *pc past it; an instruction
// that runs past the code is fatal, the message naming who.
void VM_DecodeInstruction(const vmHeader_t *header, const uint8_t *code, int *pc, const char *who,
                          vmInstruction_t *out);

// Interpreter and compiler, called by the host.
void VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header, const uint8_t *code);
// Set to 0, the interpreter loads code without fusing instruction pairs
// (for comparing: the outcome must not differ).
extern int vm_fuseInstructionPairs;
int VM_RunInterpreted(vm_t *vm, int *args);
void VM_CompileX86(vm_t *vm, const vmHeader_t *header, const uint8_t *code);
int VM_RunCompiled(vm_t *vm, int *args);
// The compiler's instruction templates, for inspection: the hex text of
// template index (null past the last), its name and how many 32-bit
// constants follow it.
const char *VM_X86TemplateHex(int index, const char **name, int *constants);
// Releases a module's executable code.
void VM_FreeCompiled(vm_t *vm);

// Shared by both forms: the system call of a bytecode module whose
// program stack is at programStack, and the checked block copy.
int VM_BytecodeSystemCall(vm_t *vm, int target, int programStack);
void VM_BlockCopy(vm_t *vm, int dest, int src, int count);
// Drop errors for faults found while bytecode runs; both forms raise
// the same texts. The module is marked faulted and not entered again.
enum {
    VM_FAULT_DIV_ZERO,
    VM_FAULT_DIV_OVERFLOW,
    VM_FAULT_OPSTACK,
    VM_FAULT_PROGRAM_STACK,
    VM_FAULT_BAD_CALL,
    VM_FAULT_BAD_JUMP,
    VM_FAULT_CALL_DEPTH,
    VM_FAULT_CODE_END,
    VM_FAULT_BAD_RETURN,
    // An entry that returned with its stacks not where they started (the
    // interpreter's operand stack, the compiled code's two stacks).
    VM_FAULT_ENTRY_OPSTACK,
    VM_FAULT_COMPILED_OPSTACK,
    VM_FAULT_COMPILED_PROGRAM_STACK
};
[[noreturn]] void VM_Fault(vm_t *vm, int fault, int info);

// Machine stack budget for module code: calls that would go deeper than
// this many bytes below the outermost call are refused.
#define VM_MACHINE_STACK_BUDGET (1024 * 1024)
