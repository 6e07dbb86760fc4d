// Game modules: the module record, the engine's system-call handler type,
// the bytecode file header and the instruction set.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Number of module slots (server game, client game, user interface).
#define MAX_VM 3

// Arguments a module entry receives after the command number.
#define VM_NATIVE_ARGS   12
#define VM_BYTECODE_ARGS 9

// Words a system-call handler may read: the call number and 15 arguments.
#define VM_SYSCALL_WORDS 16

// Top of the data image reserved for the program stack.
#define PROGRAM_STACK_SIZE 0x20000

// Bytes of a bytecode call frame: end marker, 0, command, nine arguments.
#define VM_CALL_FRAME_SIZE 48

#define VM_MAGIC 0x12721444

// Library file name of a native module, formatted with the module name.
#define VM_DLL_NAME_FORMAT "%s_mp_x86.so"

// The engine handler a module calls: args[0] is the call number, args[1..]
// the call's arguments as 32-bit values (floats as bit patterns, pointers
// as data-image offsets for bytecode modules).
typedef int (*vmSystemCall_t)(int *args);

// What a native module's dllEntry receives: the engine's variadic entry.
typedef int (*vmDllSyscall_t)(int number, ...);
typedef void (*vmDllEntry_t)(vmDllSyscall_t syscallptr);
// A native module's vmMain: the command and twelve arguments.
typedef int (*vmMain_t)(int command, int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8,
                        int a9, int a10, int a11);

typedef enum {
    VM_LOAD_NATIVE = 0, // native library first, else compiled bytecode
    VM_LOAD_INTERPRETED = 1,
    VM_LOAD_COMPILED = 2
} vmLoadMode_t;

// Header of a "vm/%s.yvm" file; every field little-endian.
typedef struct {
    int32_t magic;
    int32_t instructionCount;
    int32_t codeOffset;
    int32_t codeLength;
    int32_t dataOffset;
    int32_t dataLength;
    int32_t litLength;
    int32_t bssLength;
} vmHeader_t;
static_assert(sizeof(vmHeader_t) == 32, "bytecode header is 32 bytes");
static_assert(offsetof(vmHeader_t, codeLength) == 12, "header layout");
static_assert(offsetof(vmHeader_t, bssLength) == 28, "header layout");

// One entry of a module's symbol map.
typedef struct vmMapSymbol_s {
    struct vmMapSymbol_s *next;
    int value; // position in the prepared code
    int profileCount;
    char name[1]; // allocated to the name's length
} vmMapSymbol_t;

typedef struct vm_s {
    int programStack; // current program-stack position (image offset)
    vmSystemCall_t systemCall;
    char name[64]; // empty for a free slot

    void *dllHandle;     // native library, null for bytecode
    vmMain_t entryPoint; // native vmMain, null for bytecode

    int compiled;      // bytecode runs as compiled machine code
    uint8_t *codeBase; // interpreter: int per code byte; compiled: machine code
    int codeLength;    // interpreter: code bytes; compiled: machine-code bytes
    int instructionCount;
    intptr_t *instructionPointers; // per instruction: position in the prepared code
    int instructionPointersLength; // bytes, 4 per instruction

    uint8_t *dataBase; // the data image (followed by zero guard bytes)
    int dataMask;      // image size - 1; the size is a power of two
    int stackBottom;   // programStack at creation - PROGRAM_STACK_SIZE

    int numSymbols;
    vmMapSymbol_t *symbols;

    int callLevel;
    int breakCount;

    void *execMemory; // executable mapping of compiled code
    int execLength;   // its size in bytes

    int activeCalls; // calls into the module now on the stack
    // Its code broke a call (a fault, or an entry left with a bad stack):
    // its state is no longer sound, so it is not entered again.
    int faulted;
} vm_t;

// The instruction set: opcode byte, then a 4-byte operand, a 1-byte
// operand (OP_ARG) or nothing.
typedef enum {
    OP_UNDEF,
    OP_IGNORE,
    OP_BREAK,
    OP_ENTER,
    OP_LEAVE,
    OP_CALL,
    OP_PUSH,
    OP_POP,
    OP_CONST,
    OP_LOCAL,
    OP_JUMP,
    OP_EQ,
    OP_NE,
    OP_LTI,
    OP_LEI,
    OP_GTI,
    OP_GEI,
    OP_LTU,
    OP_LEU,
    OP_GTU,
    OP_GEU,
    OP_EQF,
    OP_NEF,
    OP_LTF,
    OP_LEF,
    OP_GTF,
    OP_GEF,
    OP_LOAD1,
    OP_LOAD2,
    OP_LOAD4,
    OP_STORE1,
    OP_STORE2,
    OP_STORE4,
    OP_ARG,
    OP_BLOCK_COPY,
    OP_SEX8,
    OP_SEX16,
    OP_NEGI,
    OP_ADD,
    OP_SUB,
    OP_DIVI,
    OP_DIVU,
    OP_MODI,
    OP_MODU,
    OP_MULI,
    OP_MULU,
    OP_BAND,
    OP_BOR,
    OP_BXOR,
    OP_BCOM,
    OP_LSH,
    OP_RSHI,
    OP_RSHU,
    OP_NEGF,
    OP_ADDF,
    OP_SUBF,
    OP_DIVF,
    OP_MULF,
    OP_CVIF,
    OP_CVFI,
    OP_NUM_OPS
} vmOpcode_t;
static_assert(OP_CVFI == 59, "opcode numbering");

// Operand bytes after an opcode: 4, 1 (OP_ARG) or none.
static inline int VM_OperandBytes(int op)
{
    if (op == OP_ENTER || op == OP_LEAVE || op == OP_CONST || op == OP_LOCAL ||
        (op >= OP_EQ && op <= OP_GEF) || op == OP_BLOCK_COPY)
        return 4;
    return op == OP_ARG ? 1 : 0;
}
static_assert(OP_BLOCK_COPY == 34 && OP_ARG == 33 && OP_GEF == 26, "opcode numbering");
