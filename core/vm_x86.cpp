// Bytecode compiler for 32-bit x86.
//
// Register use in generated code:
//   ebx  base of the operand stack (slot 0 is never a value)
//   esi  byte offset of an operand-stack entry: at the start of every
//        block (a label, the code after a call) the top entry; inside a
//        block the compiler knows how far the top lies from it
//   edi  programStack (an image offset)
//   eax, ecx, edx, ebp and xmm0-xmm6 hold the entries nearest the top of
//   the stack while a block runs (xmm7 is scratch)
// Bytecode calls use the machine stack for return addresses. Every call
// into C++ realigns the machine stack to 16 bytes; ebx, esi, edi and ebp
// are preserved by the System V convention across those calls.
//
// The compiler keeps a picture of the stack's top at compile time: each
// entry above the part in memory is a constant, a local's address, an
// integer register or a float register. Constants and local addresses are
// folded into the instruction that uses them; a block end writes the
// picture to memory. The depth is checked once per run of instructions
// without side effects (a load-time walk knows each one's effect), before
// the run, so a fault still comes before any store the interpreter would
// not have made.
#include "core/common.h"

#include <string.h>
#include "include/platform_api.h"

// Operand-stack capacity of compiled code, in entries.
#define X86_OPSTACK 1024

extern uintptr_t vm_machineStackLimit;

typedef struct {
    const char *name;
    const char *hex; // machine code as hexadecimal text
    int constants;   // 32-bit constants appended after the text
} vmX86Template_t;

// Templates of the shared routines; each decodes to the instructions its
// name says (a test disassembles all of them).
enum {
    T_ENTRY_PROLOGUE,
    T_ENTRY_EPILOGUE,
    T_CHECK_OPSTACK,
    T_TEST_EAX_JL,
    T_CMP_EAX,
    T_JAE,
    T_CMP_ESP_MEM,
    T_JB,
    T_JMP_TABLE_EAX,
    T_SYSCALL_ENTER,
    T_CALL_REL,
    T_SYSCALL_LEAVE,
    T_STORE_TOP_EAX_RET,
    T_FAULT_ENTER,
    T_INT3,
    T_MOV_ECX,
    T_JMP_REL,
    T_MOV_EAX_ESI,
    T_MOV_EAX_EDI,
    T_XOR_EAX,
    T_COPY_ENTER,
    T_COPY_VM,
    T_COPY_LEAVE,
    T_MOV_EAX,
    T_NUM_TEMPLATES
};

static const vmX86Template_t x86Templates[T_NUM_TEMPLATES] = {
    // push ebp; mov ebp,esp; push ebx; push esi; push edi; mov ebx,[ebp+8];
    // mov edi,[ebp+12]; xor esi,esi; call [table entry 0]
    { "entry_prologue", "55 89 E5 53 56 57 8B 5D 08 8B 7D 0C 31 F6 FF 15", 1 },
    // ebp is not kept by compiled code: the out pointer is read through esp.
    // mov eax,[esp+28]; mov [eax],esi; mov [eax+4],edi; pop edi; pop esi; pop ebx; pop ebp; ret
    { "entry_epilogue", "8B 44 24 1C 89 30 89 78 04 5F 5E 5B 5D C3", 0 },
    { "check_opstack", "81 FE 00 10 00 00 0F 87", 1 }, // cmp esi,4096; ja fault
    { "test_eax_jl", "85 C0 0F 8C", 1 },               // test eax,eax; jl rel
    { "cmp_eax", "3D", 1 },                            // cmp eax,imm
    { "jae", "0F 83", 1 },
    { "cmp_esp_mem", "3B 25", 1 }, // cmp esp,[abs]
    { "jb", "0F 82", 1 },
    { "jmp_table_eax", "FF 24 85", 1 }, // jmp [eax*4+table]
    // mov ecx,esp; and esp,-16; sub esp,16; mov [esp+12],ecx; mov [esp+8],edi;
    // mov [esp+4],eax; mov dword [esp],vm
    { "syscall_enter", "89 E1 83 E4 F0 83 EC 10 89 4C 24 0C 89 7C 24 08 89 44 24 04 C7 04 24", 1 },
    { "call_rel", "E8", 1 },
    { "syscall_leave", "8B 64 24 0C 83 C6 04", 0 }, // mov esp,[esp+12]; add esi,4
    { "store_top_eax_ret", "89 04 33 C3", 0 },      // mov [ebx+esi],eax; ret
    // and esp,-16; sub esp,16; mov [esp+8],eax; mov [esp+4],ecx; mov dword [esp],vm
    { "fault_enter", "83 E4 F0 83 EC 10 89 44 24 08 89 4C 24 04 C7 04 24", 1 },
    { "int3", "CC", 0 },
    { "mov_ecx", "B9", 1 },
    { "jmp_rel", "E9", 1 },
    { "mov_eax_esi", "89 F0", 0 },
    { "mov_eax_edi", "89 F8", 0 },
    { "xor_eax", "31 C0", 0 },
    // mov ecx,esp; and esp,-16; sub esp,32; mov [esp+16],ecx; mov [esp+8],edx;
    // mov [esp+4],eax; mov dword [esp+12],n
    { "copy_enter", "89 E1 83 E4 F0 83 EC 20 89 4C 24 10 89 54 24 08 89 44 24 04 C7 44 24 0C", 1 },
    { "copy_vm", "C7 04 24", 1 },       // mov dword [esp],vm
    { "copy_leave", "8B 64 24 10", 0 }, // mov esp,[esp+16]
    { "mov_eax", "B8", 1 },
};

const char *VM_X86TemplateHex(int index, const char **name, int *constants)
{
    if (index < 0 || index >= T_NUM_TEMPLATES)
        return nullptr;
    *name = x86Templates[index].name;
    *constants = x86Templates[index].constants;
    return x86Templates[index].hex;
}

// ---- machine code output ---------------------------------------------

enum { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };
// Condition codes of jcc.
enum {
    CC_B = 2,
    CC_AE = 3,
    CC_E = 4,
    CC_NE = 5,
    CC_BE = 6,
    CC_A = 7,
    CC_P = 0xA,
    CC_L = 0xC,
    CC_GE = 0xD,
    CC_LE = 0xE,
    CC_G = 0xF
};

// Most entries the compile-time picture holds above the stack in memory.
#define X86_CACHED    8
// Longest run of instructions covered by one depth check (its depth range
// then stays far below the stack's size, so at most one bound can fail).
#define X86_CHECK_RUN 32

enum { IT_CONST, IT_LOCAL, IT_REG, IT_XMM };

typedef struct {
    int kind;
    int32_t value; // the constant, the local's offset, or the register
} x86Item_t;

// What the load-time walk knows of one instruction.
typedef struct {
    int op;
    int32_t operand;
    int after;             // byte position behind it
    bool label;            // reached by a branch or a constant jump or call
    bool runStart;         // a depth check is made before it
    bool entryIsMain;      // reached from the table straight in its main code
    int8_t runMin, runMax; // depth range of its run, relative to its start
    int entryAdjust;       // entries the main code holds above esi there
    int mainPos;           // its main code
    int8_t entryLoads;     // locals its main code keeps in registers there
} x86Ins_t;

// A local whose value a register holds.
typedef struct {
    int32_t offset;
    int reg;
} x86Binding_t;

typedef struct {
    uint8_t *out; // null while measuring
    int pos;
    uintptr_t base; // address the code will run at
    // Positions of the shared routines at the start of the code.
    int helper, syscall, faultCommon;
    int faultOpStack, faultUnderflow, faultOverflow, faultProgramStack, faultDivZero, faultDivOverflow;
    int faultBadCall, faultBadJump, faultDepth, faultCodeEnd;
    int codeEnd;
    // Constant pool behind the code (float operands).
    int poolStart, poolCount;
    uint32_t *pool;
    // The compile-time picture of the stack top.
    x86Item_t items[X86_CACHED];
    int cached;   // items above memory
    int memDepth; // entries in memory above esi
    bool busy[8], xmmBusy[8];
    // Locals whose value a register holds (the image holds it too): set by
    // a load or store of the local, dropped by anything that may write it.
    x86Binding_t bound[X86_CACHED];
    int boundCount;
    // The locals kept at each table entry that joins the main code, in
    // instruction order (null while measuring, which counts them).
    x86Binding_t *entryBindings;
    int entryBindingCount;
    bool bindLocals; // the program stack stays 4-aligned
    vm_t *vm;
    const vmHeader_t *header;
    x86Ins_t *ins;
    intptr_t *entries; // each instruction's entry from the table
} x86Emit_t;

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

static void EmitByte(x86Emit_t *e, int b)
{
    if (e->out)
        e->out[e->pos] = (uint8_t)b;
    e->pos++;
}

static void EmitHex(x86Emit_t *e, const char *hex)
{
    for (const char *p = hex; *p;) {
        int hi = HexDigit(p[0]);
        int lo = hi < 0 ? -1 : HexDigit(p[1]);
        if (hi < 0)
            Com_RaiseError(ERRLEVEL_DROP, "Hex: bad char '%c'", p[0]);
        if (lo < 0)
            Com_RaiseError(ERRLEVEL_DROP, "Hex: bad char '%c'", p[1]);
        EmitByte(e, hi * 16 + lo);
        p += 2;
        if (*p == ' ')
            p++;
    }
}

static void Emit4(x86Emit_t *e, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        EmitByte(e, (int)((v >> (8 * i)) & 0xff));
}

static void EmitT(x86Emit_t *e, int t)
{
    EmitHex(e, x86Templates[t].hex);
}

static void EmitT1(x86Emit_t *e, int t, uint32_t c)
{
    EmitHex(e, x86Templates[t].hex);
    Emit4(e, c);
}

// A template ending in a rel32 field aimed at a position in the code.
static void EmitTRel(x86Emit_t *e, int t, int target)
{
    EmitHex(e, x86Templates[t].hex);
    Emit4(e, (uint32_t)(target - (e->pos + 4)));
}

// A template ending in a rel32 field aimed at a C++ function.
static void EmitTCall(x86Emit_t *e, int t, const void *fn)
{
    EmitHex(e, x86Templates[t].hex);
    Emit4(e, (uint32_t)((uintptr_t)fn - (e->base + e->pos + 4)));
}

static uint32_t Addr(const void *p)
{
    return (uint32_t)(uintptr_t)p;
}

static bool Fits8(int32_t v)
{
    return v >= -128 && v <= 127;
}

// Memory operands: [register + disp32], [ebx + esi + disp] or [disp32].
enum { MEM_ABS = -1, MEM_OPSTACK = -2 };
typedef struct {
    int base;
    int32_t disp;
} x86Mem_t;

static x86Mem_t MemAt(int base, int32_t disp)
{
    x86Mem_t m = { .base = base, .disp = disp };
    return m;
}

// The operand-stack slot `rel` entries above esi.
static x86Mem_t Slot(int rel)
{
    return MemAt(MEM_OPSTACK, 4 * rel);
}

static void ModRMReg(x86Emit_t *e, int reg, int rm)
{
    EmitByte(e, 0xC0 | (reg << 3) | rm);
}

static void ModRMMem(x86Emit_t *e, int reg, x86Mem_t m)
{
    if (m.base == MEM_ABS) {
        EmitByte(e, (reg << 3) | 5);
        Emit4(e, (uint32_t)m.disp);
    } else if (m.base == MEM_OPSTACK) {
        if (m.disp == 0) {
            EmitByte(e, 0x04 | (reg << 3));
            EmitByte(e, 0x33);
        } else if (Fits8(m.disp)) {
            EmitByte(e, 0x44 | (reg << 3));
            EmitByte(e, 0x33);
            EmitByte(e, m.disp & 0xff);
        } else {
            EmitByte(e, 0x84 | (reg << 3));
            EmitByte(e, 0x33);
            Emit4(e, (uint32_t)m.disp);
        }
    } else {
        EmitByte(e, 0x80 | (reg << 3) | m.base);
        Emit4(e, (uint32_t)m.disp);
    }
}

// op r/m32, r32 (register form): add 01, or 09, and 21, sub 29, xor 31,
// cmp 39, mov 89, test 85, xchg 87.
static void OpRR(x86Emit_t *e, int op, int dst, int src)
{
    EmitByte(e, op);
    ModRMReg(e, src, dst);
}

// op r32, r/m32 (memory form): add 03, or 0B, and 23, sub 2B, xor 33,
// cmp 3B, mov 8B, lea 8D; and the stores mov 89 / 88.
static void OpRM(x86Emit_t *e, int op, int reg, x86Mem_t m)
{
    EmitByte(e, op);
    ModRMMem(e, reg, m);
}

// Group-1 operation with an immediate: add 0, or 1, and 4, sub 5, xor 6, cmp 7.
static void OpRI(x86Emit_t *e, int ext, int reg, int32_t imm)
{
    if (Fits8(imm)) {
        EmitByte(e, 0x83);
        ModRMReg(e, ext, reg);
        EmitByte(e, imm & 0xff);
    } else {
        EmitByte(e, 0x81);
        ModRMReg(e, ext, reg);
        Emit4(e, (uint32_t)imm);
    }
}

static void MovRI(x86Emit_t *e, int reg, int32_t imm)
{
    EmitByte(e, 0xB8 + reg);
    Emit4(e, (uint32_t)imm);
}

static void MovRR(x86Emit_t *e, int dst, int src)
{
    if (dst != src)
        OpRR(e, 0x89, dst, src);
}

static void MovMI(x86Emit_t *e, x86Mem_t m, int32_t imm)
{
    EmitByte(e, 0xC7);
    ModRMMem(e, 0, m);
    Emit4(e, (uint32_t)imm);
}

static void Lea(x86Emit_t *e, int reg, int base, int32_t disp)
{
    EmitByte(e, 0x8D);
    if (Fits8(disp)) {
        EmitByte(e, 0x40 | (reg << 3) | base);
        EmitByte(e, disp & 0xff);
    } else {
        EmitByte(e, 0x80 | (reg << 3) | base);
        Emit4(e, (uint32_t)disp);
    }
}

// Shift by an immediate (ext: shl 4, shr 5, sar 7) or by cl.
static void ShiftRI(x86Emit_t *e, int ext, int reg, int count)
{
    EmitByte(e, 0xC1);
    ModRMReg(e, ext, reg);
    EmitByte(e, count & 31);
}

static void ShiftRCl(x86Emit_t *e, int ext, int reg)
{
    EmitByte(e, 0xD3);
    ModRMReg(e, ext, reg);
}

// Group-3 operation: not 2, neg 3, div 6, idiv 7.
static void Unary(x86Emit_t *e, int ext, int reg)
{
    EmitByte(e, 0xF7);
    ModRMReg(e, ext, reg);
}

static void Jcc(x86Emit_t *e, int cc, int target)
{
    EmitByte(e, 0x0F);
    EmitByte(e, 0x80 + cc);
    Emit4(e, (uint32_t)(target - (e->pos + 4)));
}

static void Jmp(x86Emit_t *e, int target)
{
    EmitByte(e, 0xE9);
    Emit4(e, (uint32_t)(target - (e->pos + 4)));
}

static void Call(x86Emit_t *e, int target)
{
    EmitByte(e, 0xE8);
    Emit4(e, (uint32_t)(target - (e->pos + 4)));
}

// SSE operation with an optional prefix (F3, 66, or 0 for none) between
// xmm (or general) register reg and register rm.
static void SseRR(x86Emit_t *e, int prefix, int op, int reg, int rm)
{
    if (prefix)
        EmitByte(e, prefix);
    EmitByte(e, 0x0F);
    EmitByte(e, op);
    ModRMReg(e, reg, rm);
}

static void SseRM(x86Emit_t *e, int prefix, int op, int reg, x86Mem_t m)
{
    if (prefix)
        EmitByte(e, prefix);
    EmitByte(e, 0x0F);
    EmitByte(e, op);
    ModRMMem(e, reg, m);
}

// movd xmm, r32 / movd r32, xmm
static void MovdToXmm(x86Emit_t *e, int xmm, int reg)
{
    SseRR(e, 0x66, 0x6E, xmm, reg);
}

static void MovdFromXmm(x86Emit_t *e, int reg, int xmm)
{
    SseRR(e, 0x66, 0x7E, xmm, reg);
}

// A 32-bit constant in the pool behind the code.
static x86Mem_t PoolConstant(x86Emit_t *e, uint32_t v)
{
    int index = e->poolCount++;
    if (e->out)
        e->pool[index] = v;
    return MemAt(MEM_ABS, (int32_t)(e->base + e->poolStart + 4 * index));
}

// ---- the compile-time picture of the stack ---------------------------

static void UnbindAll(x86Emit_t *e)
{
    e->boundCount = 0;
}

// Register r is about to be written.
static void Unbind(x86Emit_t *e, int r)
{
    int kept = 0;
    for (int i = 0; i < e->boundCount; i++)
        if (e->bound[i].reg != r)
            e->bound[kept++] = e->bound[i];
    e->boundCount = kept;
}

// The image at the local's offset (up to 4 bytes from it) is written.
static void UnbindOverlapping(x86Emit_t *e, int32_t offset)
{
    const uint32_t mask = (uint32_t)e->vm->dataMask;
    int kept = 0;
    for (int i = 0; i < e->boundCount; i++) {
        uint32_t d = ((uint32_t)e->bound[i].offset - (uint32_t)offset) & mask;
        if (d >= 4 && d <= mask - 3)
            e->bound[kept++] = e->bound[i];
    }
    e->boundCount = kept;
}

static bool IsBound(x86Emit_t *e, int r)
{
    for (int i = 0; i < e->boundCount; i++)
        if (e->bound[i].reg == r)
            return true;
    return false;
}

// A register holding the local at offset, or -1. Only 4-aligned locals are
// bound: a word load and a word store then touch the same bytes.
static int BoundRegister(x86Emit_t *e, int32_t offset)
{
    for (int i = 0; i < e->boundCount; i++)
        if (e->bound[i].offset == offset)
            return e->bound[i].reg;
    return -1;
}

static void Bind(x86Emit_t *e, int32_t offset, int r)
{
    if (!e->bindLocals || (offset & 3))
        return;
    UnbindOverlapping(e, offset);
    if (e->boundCount == X86_CACHED) {
        memmove(e->bound, e->bound + 1, (X86_CACHED - 1) * sizeof(e->bound[0]));
        e->boundCount--;
    }
    e->bound[e->boundCount].offset = offset;
    e->bound[e->boundCount].reg = r;
    e->boundCount++;
}

static void ResetPicture(x86Emit_t *e)
{
    e->cached = 0;
    e->memDepth = 0;
    memset(e->busy, 0, sizeof(e->busy));
    memset(e->xmmBusy, 0, sizeof(e->xmmBusy));
    UnbindAll(e);
}

static void Release(x86Emit_t *e, x86Item_t it)
{
    if (it.kind == IT_REG)
        e->busy[it.value] = false;
    else if (it.kind == IT_XMM)
        e->xmmBusy[it.value] = false;
}

// Writes the lowest cached entry to its memory slot.
static void SpillBottom(x86Emit_t *e)
{
    x86Item_t it = e->items[0];
    x86Mem_t slot = Slot(e->memDepth + 1);
    switch (it.kind) {
    case IT_CONST:
        MovMI(e, slot, it.value);
        break;
    case IT_LOCAL:
        // programStack plus the offset, without a register
        OpRM(e, 0x89, EDI, slot);
        EmitByte(e, 0x81);
        ModRMMem(e, 0, slot);
        Emit4(e, (uint32_t)it.value);
        break;
    case IT_REG:
        OpRM(e, 0x89, it.value, slot);
        break;
    case IT_XMM:
        SseRM(e, 0xF3, 0x11, it.value, slot);
        break;
    }
    Release(e, it);
    memmove(e->items, e->items + 1, (e->cached - 1) * sizeof(x86Item_t));
    e->cached--;
    e->memDepth++;
}

static void SpillAll(x86Emit_t *e)
{
    while (e->cached)
        SpillBottom(e);
}

// Writes the picture to memory and makes esi the top again.
static void Flush(x86Emit_t *e)
{
    SpillAll(e);
    if (e->memDepth)
        Lea(e, ESI, ESI, 4 * e->memDepth);
    e->memDepth = 0;
}

static const int x86Allocatable[] = { EAX, ECX, EDX, EBP };

// A register of the set that holds no entry, about to be written: one
// that keeps no local's value when there is one, else one whose local is
// forgotten. -1 when each holds an entry.
static int TakeFreeRegister(x86Emit_t *e, const int *set, int count)
{
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < count; i++) {
            int r = set[i];
            if (!e->busy[r] && (pass || !IsBound(e, r))) {
                Unbind(e, r);
                return r;
            }
        }
    }
    return -1;
}

static int AllocReg(x86Emit_t *e)
{
    for (;;) {
        int r = TakeFreeRegister(e, x86Allocatable, 4);
        if (r >= 0) {
            e->busy[r] = true;
            return r;
        }
        if (!e->cached)
            Com_RaiseError(ERRLEVEL_FATAL, "VM_CompileX86: out of registers");
        SpillBottom(e);
    }
}

static int AllocXmm(x86Emit_t *e)
{
    for (;;) {
        for (int x = 0; x < 7; x++) {
            if (!e->xmmBusy[x]) {
                e->xmmBusy[x] = true;
                return x;
            }
        }
        if (!e->cached)
            Com_RaiseError(ERRLEVEL_FATAL, "VM_CompileX86: out of registers");
        SpillBottom(e);
    }
}

static void Push(x86Emit_t *e, x86Item_t it)
{
    if (e->cached == X86_CACHED)
        SpillBottom(e);
    e->items[e->cached++] = it;
}

static x86Item_t Const(int32_t v)
{
    x86Item_t it = { .kind = IT_CONST, .value = v };
    return it;
}

static x86Item_t LocalAddress(int32_t n)
{
    x86Item_t it = { .kind = IT_LOCAL, .value = n };
    return it;
}

static x86Item_t InReg(int r)
{
    x86Item_t it = { .kind = IT_REG, .value = r };
    return it;
}

static x86Item_t InXmm(int x)
{
    x86Item_t it = { .kind = IT_XMM, .value = x };
    return it;
}

// Takes the top entry off the picture; one from memory comes in a register.
static x86Item_t Pop(x86Emit_t *e)
{
    if (e->cached)
        return e->items[--e->cached];
    int r = AllocReg(e);
    OpRM(e, 0x8B, r, Slot(e->memDepth));
    e->memDepth--;
    return InReg(r);
}

// Drops the top entry without reading it.
static void Drop(x86Emit_t *e)
{
    if (e->cached)
        Release(e, e->items[--e->cached]);
    else
        e->memDepth--;
}

static int ReadReg(x86Emit_t *e, x86Item_t it);

// The entry in an integer register of its own, to be written.
static int ToReg(x86Emit_t *e, x86Item_t it)
{
    if (it.kind == IT_REG) {
        int r = it.value;
        if (!IsBound(e, r))
            return r;
        // the register keeps the local's value when another one is free
        for (int t : x86Allocatable) {
            if (!e->busy[t] && !IsBound(e, t)) {
                MovRR(e, t, r);
                e->busy[t] = true;
                e->busy[r] = false;
                return t;
            }
        }
        Unbind(e, r);
        return r;
    }
    return ReadReg(e, it);
}

// The entry in an integer register of its own, only to be read.
static int ReadReg(x86Emit_t *e, x86Item_t it)
{
    int r;
    switch (it.kind) {
    case IT_REG:
        return it.value;
    case IT_CONST:
        r = AllocReg(e);
        MovRI(e, r, it.value);
        return r;
    case IT_LOCAL:
        r = AllocReg(e);
        Lea(e, r, EDI, it.value);
        return r;
    default:
        r = AllocReg(e);
        MovdFromXmm(e, r, it.value);
        e->xmmBusy[it.value] = false;
        return r;
    }
}

// The entry in a float register of its own.
static int ToXmm(x86Emit_t *e, x86Item_t it)
{
    if (it.kind == IT_XMM)
        return it.value;
    int x = AllocXmm(e);
    if (it.kind == IT_CONST) {
        SseRM(e, 0xF3, 0x10, x, PoolConstant(e, (uint32_t)it.value));
        return x;
    }
    int r = ReadReg(e, it);
    MovdToXmm(e, x, r);
    e->busy[r] = false;
    return x;
}

// The float register holding the entry for a read, or xmm7 loaded with it.
static int XmmOperand(x86Emit_t *e, x86Item_t it, bool *scratch)
{
    *scratch = it.kind != IT_XMM;
    if (it.kind == IT_XMM)
        return it.value;
    if (it.kind == IT_CONST) {
        SseRM(e, 0xF3, 0x10, 7, PoolConstant(e, (uint32_t)it.value));
        return 7;
    }
    int r = ReadReg(e, it);
    MovdToXmm(e, 7, r);
    e->busy[r] = false;
    return 7;
}

// Frees register r of the cached entry holding it (r is then needed for a
// fixed use): the entry moves to another register, or everything cached
// is written out when none is free.
static void Evict(x86Emit_t *e, int r)
{
    Unbind(e, r);
    for (int i = 0; i < e->cached; i++) {
        if (e->items[i].kind != IT_REG || e->items[i].value != r)
            continue;
        int to = TakeFreeRegister(e, x86Allocatable, 4);
        if (to >= 0) {
            MovRR(e, to, r);
            e->items[i].value = to;
            e->busy[to] = true;
            e->busy[r] = false;
            return;
        }
        SpillAll(e);
        return;
    }
}

// ---- load-time walk ----------------------------------------------------

// Net change of the operand stack's depth by an instruction (a call's own
// pop only: what the callee leaves is checked by the callee).
static int DepthChange(int op)
{
    switch (op) {
    case OP_CONST:
    case OP_LOCAL:
    case OP_PUSH:
        return 1;
    case OP_POP:
    case OP_ARG:
    case OP_JUMP:
    case OP_CALL:
    case OP_ADD:
    case OP_SUB:
    case OP_DIVI:
    case OP_DIVU:
    case OP_MODI:
    case OP_MODU:
    case OP_MULI:
    case OP_MULU:
    case OP_BAND:
    case OP_BOR:
    case OP_BXOR:
    case OP_LSH:
    case OP_RSHI:
    case OP_RSHU:
    case OP_ADDF:
    case OP_SUBF:
    case OP_DIVF:
    case OP_MULF:
        return -1;
    case OP_STORE1:
    case OP_STORE2:
    case OP_STORE4:
    case OP_BLOCK_COPY:
        return -2;
    }
    if (op >= OP_EQ && op <= OP_GEF)
        return -2;
    return 0;
}

// Whether an instruction ends a run of checked instructions: it changes
// something besides the operand stack, can fault, or leaves the block.
static bool EndsRun(int op)
{
    switch (op) {
    case OP_BREAK:
    case OP_ENTER:
    case OP_LEAVE:
    case OP_CALL:
    case OP_JUMP:
    case OP_STORE1:
    case OP_STORE2:
    case OP_STORE4:
    case OP_ARG:
    case OP_BLOCK_COPY:
    case OP_DIVI:
    case OP_DIVU:
    case OP_MODI:
    case OP_MODU:
        return true;
    }
    return op >= OP_EQ && op <= OP_GEF;
}

// Refuses code the compiler cannot take, at its first bad instruction.
static void CheckCode(vm_t *vm, const vmHeader_t *header, const uint8_t *code)
{
    int pc = 0;
    for (int i = 0; i < header->instructionCount; i++) {
        vmInstruction_t ins;
        VM_DecodeInstruction(header, code, &pc, "VM_CompileX86", &ins);
        int op = ins.op;
        int n = ins.operand;
        if (op >= OP_NUM_OPS) {
            VM_Destroy(vm);
            Com_RaiseError(ERRLEVEL_DROP, "VM_CompileX86: bad opcode %i at offset %i", op,
                           ins.pc + 1 + VM_OperandBytes(op));
        }
        if (op >= OP_EQ && op <= OP_GEF && (n < 0 || n >= header->instructionCount)) {
            VM_Destroy(vm);
            Com_RaiseError(ERRLEVEL_DROP, "VM_CompileX86: bad branch target %i at instruction %i", n, i);
        }
    }
}

// Decodes the code (known good) and marks labels and checked runs.
static bool Walk(const vmHeader_t *header, const uint8_t *code, x86Ins_t *ins)
{
    bool aligned = true;
    const int count = header->instructionCount;
    int pc = 0;
    for (int i = 0; i < count; i++) {
        vmInstruction_t d;
        VM_DecodeInstruction(header, code, &pc, "VM_CompileX86", &d);
        memset(&ins[i], 0, sizeof(ins[i]));
        ins[i].op = d.op;
        ins[i].operand = d.operand;
        ins[i].after = pc;
        if ((d.op == OP_ENTER || d.op == OP_LEAVE) && (d.operand & 3))
            aligned = false;
    }
    ins[0].label = true;
    for (int i = 0; i < count; i++) {
        int op = ins[i].op;
        if (op >= OP_EQ && op <= OP_GEF)
            ins[ins[i].operand].label = true;
        if ((op == OP_JUMP || op == OP_CALL) && i > 0 && ins[i - 1].op == OP_CONST) {
            int k = ins[i - 1].operand;
            if (k >= 0 && k < count)
                ins[k].label = true;
        }
    }
    int length = 0;
    for (int i = 0; i < count; i++) {
        ins[i].runStart = ins[i].label || i == 0 || EndsRun(ins[i - 1].op) || length == X86_CHECK_RUN;
        if (ins[i].runStart)
            length = 0;
        length++;
    }
    for (int i = 0; i < count;) {
        int j = i, depth = 0, lo = 0, hi = 0;
        do {
            depth += DepthChange(ins[j].op);
            lo = depth < lo ? depth : lo;
            hi = depth > hi ? depth : hi;
            j++;
        } while (j < count && !ins[j].runStart);
        ins[i].runMin = (int8_t)lo;
        ins[i].runMax = (int8_t)hi;
        i = j;
    }
    // Whether programStack stays 4-aligned (it starts so: the image's end
    // less whole words).
    return aligned;
}

// Faults the run ahead if its depth would leave [0, X86_OPSTACK]: rel is
// the top's distance from esi, [lo, hi] the run's range from there.
static void EmitRunCheck(x86Emit_t *e, int rel, int lo, int hi)
{
    if (lo < 0) {
        OpRI(e, 7, ESI, -4 * (rel + lo));
        Jcc(e, CC_L, e->faultUnderflow);
    }
    if (hi > 0) {
        OpRI(e, 7, ESI, 4 * X86_OPSTACK - 4 * (rel + hi));
        Jcc(e, CC_G, e->faultOverflow);
    }
}

// Entries an instruction reads off the top (a unary operation reads one
// and puts one back).
static int Consumed(int op)
{
    switch (op) {
    case OP_CONST:
    case OP_LOCAL:
    case OP_PUSH:
    case OP_ENTER:
    case OP_BREAK:
    case OP_UNDEF:
    case OP_IGNORE:
        return 0;
    case OP_LOAD1:
    case OP_LOAD2:
    case OP_LOAD4:
    case OP_SEX8:
    case OP_SEX16:
    case OP_NEGI:
    case OP_BCOM:
    case OP_NEGF:
    case OP_CVIF:
    case OP_CVFI:
    case OP_POP:
    case OP_ARG:
    case OP_JUMP:
    case OP_CALL:
    case OP_LEAVE:
        return 1;
    }
    return 2;
}

// Whether the entry pushed by instruction i is next used by float work
// (it is then loaded straight into a float register).
static bool UsedAsFloat(x86Emit_t *e, int i)
{
    const int count = e->header->instructionCount;
    int depth = 1; // the entry's place from the top
    for (int j = i + 1; j < count && j < i + 12 && !e->ins[j].label; j++) {
        int op = e->ins[j].op;
        if (Consumed(op) >= depth)
            return op == OP_ADDF || op == OP_SUBF || op == OP_MULF || op == OP_DIVF || op == OP_CVFI ||
                   (op >= OP_EQF && op <= OP_GEF);
        depth += DepthChange(op);
    }
    return false;
}

// ---- instructions ------------------------------------------------------

static uint32_t ImageAddress(x86Emit_t *e, int32_t offset, uint32_t mask)
{
    return Addr(e->vm->dataBase) + ((uint32_t)offset & mask);
}

// The image address for an access through entry it, masked with mask: a
// register holding the masked offset (the memory operand adds the base),
// or an absolute operand for a constant.
static x86Mem_t ImageOperand(x86Emit_t *e, x86Item_t it, uint32_t mask, int *reg)
{
    *reg = -1;
    if (it.kind == IT_CONST)
        return MemAt(MEM_ABS, (int32_t)ImageAddress(e, it.value, mask));
    int r;
    if (it.kind == IT_LOCAL) {
        r = AllocReg(e);
        Lea(e, r, EDI, it.value);
    } else {
        r = ToReg(e, it);
    }
    OpRI(e, 4, r, (int32_t)mask);
    *reg = r;
    return MemAt(r, (int32_t)Addr(e->vm->dataBase));
}

static void IntBinary(x86Emit_t *e, int op)
{
    x86Item_t b = Pop(e);
    x86Item_t a = Pop(e);
    if (a.kind == IT_CONST && b.kind == IT_CONST) {
        uint32_t x = (uint32_t)a.value, y = (uint32_t)b.value, r = 0;
        switch (op) {
        case OP_ADD:
            r = x + y;
            break;
        case OP_SUB:
            r = x - y;
            break;
        case OP_BAND:
            r = x & y;
            break;
        case OP_BOR:
            r = x | y;
            break;
        case OP_BXOR:
            r = x ^ y;
            break;
        case OP_MULI:
        case OP_MULU:
            r = x * y;
            break;
        case OP_LSH:
            r = x << (y & 31);
            break;
        case OP_RSHI:
            r = (uint32_t)((int32_t)x >> (y & 31));
            break;
        case OP_RSHU:
            r = x >> (y & 31);
            break;
        }
        Push(e, Const((int32_t)r));
        return;
    }
    static const int ext[] = { 0, 5, 4, 1, 6 }; // add, sub, and, or, xor
    static const int rr[] = { 0x01, 0x29, 0x21, 0x09, 0x31 };
    int which = op == OP_ADD    ? 0
                : op == OP_SUB  ? 1
                : op == OP_BAND ? 2
                : op == OP_BOR  ? 3
                : op == OP_BXOR ? 4
                                : -1;
    bool commutes = which >= 0 && which != 1;
    if (op == OP_MULI || op == OP_MULU)
        commutes = true;
    if (commutes && a.kind == IT_CONST) {
        x86Item_t t = a;
        a = b;
        b = t;
    }
    if (op == OP_ADD && a.kind == IT_LOCAL && b.kind == IT_CONST) {
        Push(e, LocalAddress((int32_t)((uint32_t)a.value + (uint32_t)b.value)));
        return;
    }
    int ra = ToReg(e, a);
    if (which >= 0) {
        if (b.kind == IT_CONST) {
            // adding, subtracting, or-ing or xor-ing 0 changes nothing
            if (b.value != 0 || which == 2)
                OpRI(e, ext[which], ra, b.value);
        } else {
            int rb = ReadReg(e, b);
            OpRR(e, rr[which], ra, rb);
            e->busy[rb] = false;
        }
    } else if (op == OP_MULI || op == OP_MULU) {
        if (b.kind == IT_CONST) {
            if (Fits8(b.value)) {
                EmitByte(e, 0x6B);
                ModRMReg(e, ra, ra);
                EmitByte(e, b.value & 0xff);
            } else {
                EmitByte(e, 0x69);
                ModRMReg(e, ra, ra);
                Emit4(e, (uint32_t)b.value);
            }
        } else {
            int rb = ReadReg(e, b);
            SseRR(e, 0, 0xAF, ra, rb); // imul ra, rb
            e->busy[rb] = false;
        }
    } else {
        int shift = op == OP_LSH ? 4 : op == OP_RSHI ? 7 : 5;
        if (b.kind == IT_CONST) {
            ShiftRI(e, shift, ra, b.value);
        } else {
            int rb = ReadReg(e, b);
            if (rb != ECX) {
                if (ra == ECX) {
                    Unbind(e, rb);
                    OpRR(e, 0x87, rb, ECX); // xchg: the value moves to rb
                    ra = rb;
                    rb = ECX;
                } else {
                    Evict(e, ECX);
                    MovRR(e, ECX, rb);
                    e->busy[rb] = false;
                    e->busy[ECX] = true;
                    rb = ECX;
                }
            }
            ShiftRCl(e, shift, ra);
            e->busy[rb] = false;
        }
    }
    Push(e, InReg(ra));
}

// Puts two popped entries into registers ta and tb (both free of cached
// entries, which were written out).
static void PlaceTwo(x86Emit_t *e, int ra, int rb, int ta, int tb)
{
    if (ra == tb && rb == ta) {
        OpRR(e, 0x87, ta, tb);
    } else if (rb == ta) {
        MovRR(e, tb, rb);
        MovRR(e, ta, ra);
    } else {
        MovRR(e, ta, ra);
        MovRR(e, tb, rb);
    }
    memset(e->busy, 0, sizeof(e->busy));
    e->busy[ta] = e->busy[tb] = true;
}

static void Divide(x86Emit_t *e, int op)
{
    x86Item_t b = Pop(e);
    x86Item_t a = Pop(e);
    bool isSigned = op == OP_DIVI || op == OP_MODI;
    int32_t k = b.value;
    bool constant = b.kind == IT_CONST;
    int ra = ToReg(e, a), rb = ToReg(e, b);
    SpillAll(e);
    UnbindAll(e);
    PlaceTwo(e, ra, rb, EAX, ECX);
    if (!constant || k == 0) {
        OpRR(e, 0x85, ECX, ECX);
        Jcc(e, CC_E, e->faultDivZero);
    }
    if (isSigned && (!constant || k == -1)) {
        // cmp ecx,-1; jne +11; cmp eax,0x80000000; je overflow
        OpRI(e, 7, ECX, -1);
        EmitByte(e, 0x75);
        EmitByte(e, 11);
        EmitByte(e, 0x3D);
        Emit4(e, 0x80000000u);
        Jcc(e, CC_E, e->faultDivOverflow);
    }
    if (isSigned) {
        EmitByte(e, 0x99); // cdq
        Unary(e, 7, ECX);
    } else {
        OpRR(e, 0x31, EDX, EDX);
        Unary(e, 6, ECX);
    }
    bool quotient = op == OP_DIVI || op == OP_DIVU;
    memset(e->busy, 0, sizeof(e->busy));
    int r = quotient ? EAX : EDX;
    e->busy[r] = true;
    Push(e, InReg(r));
}

static void Load(x86Emit_t *e, int i, int op)
{
    x86Item_t a = Pop(e);
    const uint32_t mask = (uint32_t)e->vm->dataMask;
    bool local = op == OP_LOAD4 && a.kind == IT_LOCAL;
    if (local) {
        int held = BoundRegister(e, a.value);
        if (held >= 0) {
            if (e->busy[held]) {
                // each entry has a register of its own
                int t = AllocReg(e);
                MovRR(e, t, held);
                held = t;
            }
            e->busy[held] = true;
            Push(e, InReg(held));
            return;
        }
    }
    bool asFloat = op == OP_LOAD4 && UsedAsFloat(e, i);
    int reg;
    x86Mem_t m = ImageOperand(e, a, mask, &reg);
    if (asFloat) {
        int x = AllocXmm(e);
        SseRM(e, 0xF3, 0x10, x, m);
        if (reg >= 0)
            e->busy[reg] = false;
        Push(e, InXmm(x));
        return;
    }
    int r = reg >= 0 ? reg : AllocReg(e);
    if (op == OP_LOAD1) {
        EmitByte(e, 0x0F);
        OpRM(e, 0xB6, r, m);
    } else if (op == OP_LOAD2) {
        EmitByte(e, 0x0F);
        OpRM(e, 0xB7, r, m);
    } else {
        OpRM(e, 0x8B, r, m);
        if (local)
            Bind(e, a.value, r);
    }
    Push(e, InReg(r));
}

static void Store(x86Emit_t *e, int op)
{
    x86Item_t value = Pop(e);
    x86Item_t address = Pop(e);
    uint32_t mask = (uint32_t)e->vm->dataMask;
    if (op == OP_STORE2)
        mask &= ~1u;
    else if (op == OP_STORE4)
        mask &= ~3u;
    if (value.kind == IT_LOCAL) {
        value = InReg(ToReg(e, value));
    }
    if (op == OP_STORE1 && value.kind != IT_CONST) {
        // a byte store needs al, cl or dl
        int r = ToReg(e, value);
        if (r == EBP) {
            static const int byteRegs[] = { EAX, ECX, EDX };
            int t = TakeFreeRegister(e, byteRegs, 3);
            if (t < 0) {
                t = address.kind == IT_REG && address.value == EAX ? ECX : EAX;
                Evict(e, t);
            }
            MovRR(e, t, r);
            e->busy[t] = true;
            e->busy[r] = false;
            r = t;
        }
        value = InReg(r);
    }
    int reg;
    x86Mem_t m = ImageOperand(e, address, mask, &reg);
    switch (value.kind) {
    case IT_CONST:
        if (op == OP_STORE1) {
            EmitByte(e, 0xC6);
            ModRMMem(e, 0, m);
            EmitByte(e, value.value & 0xff);
        } else if (op == OP_STORE2) {
            EmitByte(e, 0x66);
            EmitByte(e, 0xC7);
            ModRMMem(e, 0, m);
            EmitByte(e, value.value & 0xff);
            EmitByte(e, (value.value >> 8) & 0xff);
        } else {
            MovMI(e, m, value.value);
        }
        break;
    case IT_XMM:
        if (op == OP_STORE4) {
            SseRM(e, 0xF3, 0x11, value.value, m);
            break;
        }
        value = InReg(ToReg(e, value));
        // fall through
    default:
        if (op == OP_STORE1) {
            OpRM(e, 0x88, value.value, m);
        } else if (op == OP_STORE2) {
            EmitByte(e, 0x66);
            OpRM(e, 0x89, value.value, m);
        } else {
            OpRM(e, 0x89, value.value, m);
        }
        break;
    }
    Release(e, value);
    if (reg >= 0)
        e->busy[reg] = false;
    // What the store may have written is no longer known to a register.
    // Locals are kept only while programStack is 4-aligned, so the bytes
    // written start at the local's offset aligned down as the store aligns.
    if (address.kind != IT_LOCAL) {
        UnbindAll(e);
        return;
    }
    int32_t written = address.value & (op == OP_STORE4 ? ~3 : op == OP_STORE2 ? ~1 : ~0);
    UnbindOverlapping(e, written);
    if (op == OP_STORE4 && value.kind == IT_REG)
        Bind(e, written, value.value);
}

static void FloatBinary(x86Emit_t *e, int op)
{
    x86Item_t b = Pop(e);
    x86Item_t a = Pop(e);
    int xa = ToXmm(e, a);
    int code = op == OP_ADDF ? 0x58 : op == OP_SUBF ? 0x5C : op == OP_MULF ? 0x59 : 0x5E;
    if (b.kind == IT_CONST) {
        SseRM(e, 0xF3, code, xa, PoolConstant(e, (uint32_t)b.value));
        Push(e, InXmm(xa));
        return;
    }
    bool scratch;
    int xb = XmmOperand(e, b, &scratch);
    SseRR(e, 0xF3, code, xa, xb);
    if (!scratch)
        e->xmmBusy[xb] = false;
    Push(e, InXmm(xa));
}

// The conditional jump taken when an integer branch's condition holds,
// after a compare of the lower entry with the upper one; and the same with
// the operands swapped.
static const int x86IntBranchCC[] = { CC_E, CC_NE, CC_L, CC_LE, CC_G, CC_GE, CC_B, CC_BE, CC_A, CC_AE };
static const int x86SwappedCC[] = { CC_E, CC_NE, CC_G, CC_GE, CC_L, CC_LE, CC_A, CC_AE, CC_B, CC_BE };

static void IntBranch(x86Emit_t *e, int op, int target)
{
    x86Item_t b = Pop(e);
    x86Item_t a = Pop(e);
    int targetPos = e->ins[target].mainPos;
    if (a.kind == IT_CONST && b.kind == IT_CONST) {
        Flush(e);
        int32_t x = a.value, y = b.value;
        uint32_t ux = (uint32_t)x, uy = (uint32_t)y;
        bool taken = false;
        switch (op) {
        case OP_EQ:
            taken = x == y;
            break;
        case OP_NE:
            taken = x != y;
            break;
        case OP_LTI:
            taken = x < y;
            break;
        case OP_LEI:
            taken = x <= y;
            break;
        case OP_GTI:
            taken = x > y;
            break;
        case OP_GEI:
            taken = x >= y;
            break;
        case OP_LTU:
            taken = ux < uy;
            break;
        case OP_LEU:
            taken = ux <= uy;
            break;
        case OP_GTU:
            taken = ux > uy;
            break;
        case OP_GEU:
            taken = ux >= uy;
            break;
        }
        if (taken)
            Jmp(e, targetPos);
        return;
    }
    int cc;
    if (a.kind == IT_CONST) {
        int rb = ReadReg(e, b);
        Flush(e);
        OpRI(e, 7, rb, a.value);
        e->busy[rb] = false;
        cc = x86SwappedCC[op - OP_EQ];
    } else {
        int ra = ReadReg(e, a);
        int rb = b.kind == IT_CONST ? -1 : ReadReg(e, b);
        Flush(e);
        if (rb < 0)
            OpRI(e, 7, ra, b.value);
        else
            OpRR(e, 0x39, ra, rb);
        e->busy[ra] = false;
        if (rb >= 0)
            e->busy[rb] = false;
        cc = x86IntBranchCC[op - OP_EQ];
    }
    Jcc(e, cc, targetPos);
}

static void FloatBranch(x86Emit_t *e, int op, int target)
{
    x86Item_t top = Pop(e);
    x86Item_t next = Pop(e);
    // IEEE comparisons: an unordered result (a NaN) branches only for
    // OP_NEF. LTF and LEF compare the upper entry with the lower one.
    bool swap = op == OP_LTF || op == OP_LEF;
    x86Item_t first = swap ? top : next, second = swap ? next : top;
    int x = ToXmm(e, first);
    bool scratch;
    int y = XmmOperand(e, second, &scratch);
    Flush(e);
    SseRR(e, 0, 0x2E, x, y); // ucomiss
    e->xmmBusy[x] = false;
    if (!scratch)
        e->xmmBusy[y] = false;
    int targetPos = e->ins[target].mainPos;
    switch (op) {
    case OP_EQF:
        EmitByte(e, 0x7A); // jp over the je
        EmitByte(e, 6);
        Jcc(e, CC_E, targetPos);
        break;
    case OP_NEF:
        Jcc(e, CC_P, targetPos);
        Jcc(e, CC_NE, targetPos);
        break;
    case OP_LTF:
    case OP_GTF:
        Jcc(e, CC_A, targetPos);
        break;
    default:
        Jcc(e, CC_AE, targetPos);
        break;
    }
}

static void CallInstruction(x86Emit_t *e, int after)
{
    x86Item_t target = Pop(e);
    const int count = e->header->instructionCount;
    int r = target.kind == IT_CONST ? -1 : ReadReg(e, target);
    Flush(e);
    UnbindAll(e);
    if (r >= 0 && r != EAX)
        MovRR(e, EAX, r);
    // The return position is stored for debugging only; control returns
    // through the machine stack.
    MovRR(e, ECX, EDI);
    OpRI(e, 4, ECX, e->vm->dataMask);
    MovMI(e, MemAt(ECX, (int32_t)Addr(e->vm->dataBase)), after);
    if (r >= 0) {
        Call(e, e->helper);
    } else if (target.value < 0) {
        MovRI(e, EAX, target.value);
        Call(e, e->syscall);
    } else if (target.value >= count) {
        MovRI(e, EAX, target.value);
        Jmp(e, e->faultBadCall);
    } else {
        // the depth the callee starts at, as the call routine measures it
        EmitByte(e, 0x8D); // lea ecx,[esp-4]
        EmitByte(e, 0x4C);
        EmitByte(e, 0x24);
        EmitByte(e, 0xFC);
        OpRM(e, 0x3B, ECX, MemAt(MEM_ABS, (int32_t)Addr(&vm_machineStackLimit)));
        Jcc(e, CC_B, e->faultDepth);
        Call(e, e->ins[target.value].mainPos);
    }
    ResetPicture(e);
}

static void JumpInstruction(x86Emit_t *e)
{
    x86Item_t target = Pop(e);
    const int count = e->header->instructionCount;
    if (target.kind == IT_CONST) {
        Flush(e);
        if (target.value >= 0 && target.value < count) {
            Jmp(e, e->ins[target.value].mainPos);
        } else {
            MovRI(e, EAX, target.value);
            Jmp(e, e->faultBadJump);
        }
    } else {
        int r = ReadReg(e, target);
        Flush(e);
        MovRR(e, EAX, r);
        EmitT1(e, T_CMP_EAX, (uint32_t)count);
        EmitTRel(e, T_JAE, e->faultBadJump);
        EmitT1(e, T_JMP_TABLE_EAX, Addr(e->entries));
    }
    ResetPicture(e);
}

// Compiles instruction i onto the current picture.
static void EmitInstruction(x86Emit_t *e, int i)
{
    const x86Ins_t *in = &e->ins[i];
    const uint32_t mask = (uint32_t)e->vm->dataMask;
    int32_t n = in->operand;
    int op = in->op;

    switch (op) {
    case OP_UNDEF:
    case OP_IGNORE:
        break;
    case OP_BREAK:
        EmitByte(e, 0xFF); // inc dword [abs]
        ModRMMem(e, 0, MemAt(MEM_ABS, (int32_t)Addr(&e->vm->breakCount)));
        break;
    case OP_ENTER:
        // local addresses in the picture and kept locals mean the old
        // programStack
        Flush(e);
        UnbindAll(e);
        OpRI(e, 5, EDI, n);
        OpRI(e, 7, EDI, e->vm->stackBottom);
        Jcc(e, CC_L, e->faultProgramStack);
        break;
    case OP_LEAVE:
        Flush(e);
        OpRI(e, 0, EDI, n);
        EmitByte(e, 0xC3);
        ResetPicture(e);
        break;
    case OP_CALL:
        CallInstruction(e, in->after);
        break;
    case OP_PUSH:
        Push(e, Const(0));
        break;
    case OP_POP:
        Drop(e);
        break;
    case OP_CONST:
        Push(e, Const(n));
        break;
    case OP_LOCAL:
        Push(e, LocalAddress(n));
        break;
    case OP_JUMP:
        JumpInstruction(e);
        break;
    case OP_EQ:
    case OP_NE:
    case OP_LTI:
    case OP_LEI:
    case OP_GTI:
    case OP_GEI:
    case OP_LTU:
    case OP_LEU:
    case OP_GTU:
    case OP_GEU:
        IntBranch(e, op, n);
        break;
    case OP_EQF:
    case OP_NEF:
    case OP_LTF:
    case OP_LEF:
    case OP_GTF:
    case OP_GEF:
        FloatBranch(e, op, n);
        break;
    case OP_LOAD1:
    case OP_LOAD2:
    case OP_LOAD4:
        Load(e, i, op);
        break;
    case OP_STORE1:
    case OP_STORE2:
    case OP_STORE4:
        Store(e, op);
        break;
    case OP_ARG: {
        x86Item_t value = Pop(e);
        x86Item_t address = LocalAddress(n);
        if (value.kind == IT_LOCAL)
            value = InReg(ToReg(e, value));
        int reg;
        x86Mem_t m = ImageOperand(e, address, mask, &reg);
        if (value.kind == IT_CONST)
            MovMI(e, m, value.value);
        else if (value.kind == IT_XMM)
            SseRM(e, 0xF3, 0x11, value.value, m);
        else
            OpRM(e, 0x89, value.value, m);
        Release(e, value);
        e->busy[reg] = false;
        UnbindOverlapping(e, n);
        break;
    }
    case OP_BLOCK_COPY: {
        x86Item_t src = Pop(e);
        x86Item_t dest = Pop(e);
        int rd = ReadReg(e, dest), rs = ReadReg(e, src);
        SpillAll(e);
        UnbindAll(e);
        PlaceTwo(e, rd, rs, EAX, EDX);
        EmitT1(e, T_COPY_ENTER, (uint32_t)n);
        EmitT1(e, T_COPY_VM, Addr(e->vm));
        EmitTCall(e, T_CALL_REL, (const void *)VM_BlockCopy);
        EmitT(e, T_COPY_LEAVE);
        memset(e->busy, 0, sizeof(e->busy));
        memset(e->xmmBusy, 0, sizeof(e->xmmBusy));
        break;
    }
    case OP_SEX8:
    case OP_SEX16:
    case OP_NEGI:
    case OP_BCOM:
    case OP_NEGF: {
        x86Item_t a = Pop(e);
        if (a.kind == IT_CONST) {
            int32_t v = a.value;
            v = op == OP_SEX8    ? (int8_t)v
                : op == OP_SEX16 ? (int16_t)v
                : op == OP_NEGI  ? (int32_t)(0u - (uint32_t)v)
                : op == OP_BCOM  ? ~v
                                 : (int32_t)((uint32_t)v ^ 0x80000000u);
            Push(e, Const(v));
            break;
        }
        int r = ToReg(e, a);
        if (op == OP_SEX8) {
            ShiftRI(e, 4, r, 24);
            ShiftRI(e, 7, r, 24);
        } else if (op == OP_SEX16) {
            SseRR(e, 0, 0xBF, r, r); // movsx r, r16
        } else if (op == OP_NEGI) {
            Unary(e, 3, r);
        } else if (op == OP_BCOM) {
            Unary(e, 2, r);
        } else {
            OpRI(e, 6, r, (int32_t)0x80000000);
        }
        Push(e, InReg(r));
        break;
    }
    case OP_ADD:
    case OP_SUB:
    case OP_BAND:
    case OP_BOR:
    case OP_BXOR:
    case OP_MULI:
    case OP_MULU:
    case OP_LSH:
    case OP_RSHI:
    case OP_RSHU:
        IntBinary(e, op);
        break;
    case OP_DIVI:
    case OP_MODI:
    case OP_DIVU:
    case OP_MODU:
        Divide(e, op);
        break;
    case OP_ADDF:
    case OP_SUBF:
    case OP_MULF:
    case OP_DIVF:
        FloatBinary(e, op);
        break;
    case OP_CVIF: {
        x86Item_t a = Pop(e);
        int r = ReadReg(e, a);
        int x = AllocXmm(e);
        SseRR(e, 0xF3, 0x2A, x, r); // cvtsi2ss
        e->busy[r] = false;
        Push(e, InXmm(x));
        break;
    }
    case OP_CVFI: {
        x86Item_t a = Pop(e);
        bool scratch;
        int x = XmmOperand(e, a, &scratch);
        int r = AllocReg(e);
        SseRR(e, 0xF3, 0x2C, r, x); // cvttss2si: truncates
        if (!scratch)
            e->xmmBusy[x] = false;
        Push(e, InReg(r));
        break;
    }
    }
}

// ---- the code ----------------------------------------------------------

static void EmitSharedRoutines(x86Emit_t *e, vm_t *vm)
{
    uint32_t table = Addr(vm->instructionPointers);

    // Entry: entry(opStackBase, programStack, out[2]).
    EmitT1(e, T_ENTRY_PROLOGUE, table);
    EmitT(e, T_ENTRY_EPILOGUE);

    // Faults: ecx the fault, eax the detail; VM_Fault leaves by the
    // abort point's long jump and never returns here.
    e->faultCommon = e->pos;
    EmitT1(e, T_FAULT_ENTER, Addr(vm));
    EmitTCall(e, T_CALL_REL, (const void *)VM_Fault);
    EmitT(e, T_INT3);

    struct {
        int *pos;
        int fault;
        int detail;
        int32_t constant;
    } stubs[] = {
        { &e->faultOpStack, VM_FAULT_OPSTACK, T_MOV_EAX_ESI, 0 },
        { &e->faultUnderflow, VM_FAULT_OPSTACK, T_MOV_EAX, -1 },
        { &e->faultOverflow, VM_FAULT_OPSTACK, T_MOV_EAX, 1 },
        { &e->faultProgramStack, VM_FAULT_PROGRAM_STACK, T_MOV_EAX_EDI, 0 },
        { &e->faultDivZero, VM_FAULT_DIV_ZERO, T_XOR_EAX, 0 },
        { &e->faultDivOverflow, VM_FAULT_DIV_OVERFLOW, T_XOR_EAX, 0 },
        { &e->faultBadCall, VM_FAULT_BAD_CALL, -1, 0 },
        { &e->faultBadJump, VM_FAULT_BAD_JUMP, -1, 0 },
        { &e->faultDepth, VM_FAULT_CALL_DEPTH, T_XOR_EAX, 0 },
        { &e->faultCodeEnd, VM_FAULT_CODE_END, T_XOR_EAX, 0 },
    };
    for (auto &s : stubs) {
        *s.pos = e->pos;
        if (s.detail == T_MOV_EAX)
            EmitT1(e, s.detail, (uint32_t)s.constant);
        else if (s.detail >= 0)
            EmitT(e, s.detail);
        EmitT1(e, T_MOV_ECX, (uint32_t)s.fault);
        EmitTRel(e, T_JMP_REL, e->faultCommon);
    }

    // System call: eax holds the (negative) target; the result is pushed.
    e->syscall = e->pos;
    EmitT1(e, T_SYSCALL_ENTER, Addr(vm));
    EmitTCall(e, T_CALL_REL, (const void *)VM_BytecodeSystemCall);
    EmitT(e, T_SYSCALL_LEAVE);
    EmitTRel(e, T_CHECK_OPSTACK, e->faultOpStack);
    EmitT(e, T_STORE_TOP_EAX_RET);

    // Call routine for a target known only at run time, in eax: bytecode
    // targets are reached by a jump, so the return address pushed by the
    // caller's call serves the callee's return.
    e->helper = e->pos;
    EmitTRel(e, T_TEST_EAX_JL, e->syscall);
    EmitT1(e, T_CMP_EAX, (uint32_t)vm->instructionCount);
    EmitTRel(e, T_JAE, e->faultBadCall);
    EmitT1(e, T_CMP_ESP_MEM, Addr(&vm_machineStackLimit));
    EmitTRel(e, T_JB, e->faultDepth);
    EmitT1(e, T_JMP_TABLE_EAX, table);
}

// Loads a kept local into its register, in a length that does not depend
// on the local (so that measuring needs only the count): lea r,[edi+n];
// and r,mask; mov r,[r+dataBase].
static void EmitLocalReload(x86Emit_t *e, x86Binding_t b)
{
    EmitByte(e, 0x8D);
    EmitByte(e, 0x80 | (b.reg << 3) | EDI);
    Emit4(e, (uint32_t)b.offset);
    EmitByte(e, 0x81);
    ModRMReg(e, 4, b.reg);
    Emit4(e, (uint32_t)e->vm->dataMask);
    OpRM(e, 0x8B, b.reg, MemAt(b.reg, (int32_t)Addr(e->vm->dataBase)));
}

// The main code: every instruction in order, each block on one picture.
// Then an entry for each instruction whose main code cannot be entered
// from the table (the picture there holds entries in registers, or its
// depth check lies before it): the instruction alone on an empty picture,
// checked alone, then on to the next one's entry; and for each whose main
// code keeps locals in registers, the loads of those locals before it.
static void EmitCode(x86Emit_t *e)
{
    const int count = e->header->instructionCount;
    x86Ins_t *ins = e->ins;
    ResetPicture(e);
    for (int i = 0; i < count; i++) {
        if (ins[i].label) {
            Flush(e);
            UnbindAll(e);
        }
        ins[i].mainPos = e->pos;
        ins[i].entryIsMain = ins[i].runStart && e->cached == 0;
        ins[i].entryAdjust = e->memDepth;
        ins[i].entryLoads = 0;
        if (ins[i].entryIsMain && e->boundCount) {
            ins[i].entryLoads = (int8_t)e->boundCount;
            if (e->entryBindings)
                memcpy(e->entryBindings + e->entryBindingCount, e->bound,
                       e->boundCount * sizeof(x86Binding_t));
            e->entryBindingCount += e->boundCount;
        }
        if (ins[i].runStart)
            EmitRunCheck(e, e->memDepth + e->cached, ins[i].runMin, ins[i].runMax);
        EmitInstruction(e, i);
    }
    // Code that runs past its last instruction stops here.
    e->codeEnd = e->pos;
    EmitTRel(e, T_JMP_REL, e->faultCodeEnd);

    int binding = 0;
    for (int i = 0; i < count; i++) {
        if (ins[i].entryIsMain && ins[i].entryAdjust == 0 && ins[i].entryLoads == 0) {
            e->entries[i] = ins[i].mainPos;
            continue;
        }
        e->entries[i] = e->pos;
        ResetPicture(e);
        if (ins[i].entryIsMain) {
            // The main code there expects registers to hold the locals it
            // keeps in them; a jump from elsewhere brings them in first.
            for (int k = 0; k < ins[i].entryLoads; k++, binding++) {
                x86Binding_t b = { 0, EAX };
                if (e->entryBindings)
                    b = e->entryBindings[binding];
                EmitLocalReload(e, b);
            }
            if (ins[i].entryAdjust)
                Lea(e, ESI, ESI, -4 * ins[i].entryAdjust);
            Jmp(e, ins[i].mainPos);
            continue;
        }
        int change = DepthChange(ins[i].op);
        EmitRunCheck(e, 0, change < 0 ? change : 0, change > 0 ? change : 0);
        EmitInstruction(e, i);
        Flush(e);
        Jmp(e, i + 1 < count ? (int)e->entries[i + 1] : e->codeEnd);
    }
}

void VM_CompileX86(vm_t *vm, const vmHeader_t *header, const uint8_t *code)
{
    CheckCode(vm, header, code);
    const int count = header->instructionCount;
    x86Ins_t *ins = (x86Ins_t *)Hunk_AllocateTempMemory(count * (int)sizeof(x86Ins_t));
    uint32_t *pool = (uint32_t *)Hunk_AllocateTempMemory((4 * count + 4) * (int)sizeof(uint32_t));
    bool aligned = Walk(header, code, ins);

    // Measure: the same walk lays the code out identically with the
    // positions found (and finds its length before any memory is mapped).
    x86Emit_t e;
    memset(&e, 0, sizeof(e));
    e.vm = vm;
    e.header = header;
    e.ins = ins;
    e.entries = vm->instructionPointers;
    e.bindLocals = aligned;
    EmitSharedRoutines(&e, vm);
    EmitCode(&e);
    int poolStart = (e.pos + 15) & ~15;
    int length = poolStart + 4 * e.poolCount;
    int entryBindingCount = e.entryBindingCount;

    long page = Sys_PageSize();
    int mapped = (int)((length + page - 1) / page * page);
    void *mem = Sys_AllocCodePages(mapped);
    if (!mem) {
        Hunk_FreeTempMemory(pool);
        Hunk_FreeTempMemory(ins);
        VM_Destroy(vm);
        Com_RaiseError(ERRLEVEL_DROP, "VM_CompileX86: no memory for %i bytes of code", length);
    }
    vm->execMemory = mem;
    vm->execLength = mapped;
    x86Binding_t *entryBindings =
        (x86Binding_t *)Hunk_AllocateTempMemory((entryBindingCount + 1) * (int)sizeof(x86Binding_t));

    memset(&e, 0, sizeof(e));
    e.vm = vm;
    e.header = header;
    e.ins = ins;
    e.entries = vm->instructionPointers;
    e.bindLocals = aligned;
    e.out = (uint8_t *)mem;
    e.base = (uintptr_t)mem;
    e.poolStart = poolStart;
    e.pool = pool;
    e.entryBindings = entryBindings;
    EmitSharedRoutines(&e, vm);
    EmitCode(&e);
    memset(e.out + e.pos, 0xCC, poolStart - e.pos);
    memcpy(e.out + poolStart, pool, 4 * e.poolCount);
    Hunk_FreeTempMemory(entryBindings);
    Hunk_FreeTempMemory(pool);
    Hunk_FreeTempMemory(ins);

    // Written once, then executable and never writable again.
    if (!Sys_MakeCodeExecutable(mem, mapped)) {
        VM_Destroy(vm);
        Com_RaiseError(ERRLEVEL_DROP, "VM_CompileX86: cannot make code executable");
    }

    vm->codeBase = (uint8_t *)mem;
    vm->codeLength = length;
    Com_ConsolePrint("VM file %s compiled to %i bytes of code\n", vm->name, length);
    for (int i = 0; i < count; i++)
        vm->instructionPointers[i] += (intptr_t)mem;
}

void VM_FreeCompiled(vm_t *vm)
{
    if (vm->execMemory)
        Sys_FreeCodePages(vm->execMemory, vm->execLength);
    vm->execMemory = nullptr;
    vm->execLength = 0;
}

typedef void (*x86Entry_t)(int *opStackBase, int programStack, int *out);

int VM_RunCompiled(vm_t *vm, int *args)
{
    // Slot 0 is never a value; the top entry may sit at slot X86_OPSTACK.
    int opStack[X86_OPSTACK + 1 + 3] __attribute__((aligned(16)));
    int out[2];

    int entryStack = vm->programStack;
    int ps = entryStack - VM_CALL_FRAME_SIZE;
    if (ps < vm->stackBottom)
        VM_Fault(vm, VM_FAULT_PROGRAM_STACK, ps);

    int frame[VM_CALL_FRAME_SIZE / 4];
    frame[0] = -1;
    frame[1] = 0;
    for (int i = 0; i < 1 + VM_BYTECODE_ARGS; i++)
        frame[2 + i] = args[i];
    for (int i = 0; i < VM_CALL_FRAME_SIZE / 4; i++)
        memcpy(vm->dataBase + ((ps + 4 * i) & vm->dataMask), &frame[i], 4);

    opStack[0] = 0;
    opStack[1] = 0;
    x86Entry_t entry = (x86Entry_t)vm->codeBase;
    entry(opStack, ps, out);

    if (out[0] != 4)
        VM_Fault(vm, VM_FAULT_COMPILED_OPSTACK, out[0]);
    if (out[1] != ps)
        VM_Fault(vm, VM_FAULT_COMPILED_PROGRAM_STACK, out[1]);
    vm->programStack = entryStack;
    return opStack[1];
}
