// Bytecode compiler for 32-bit x86.
//
// Register use in generated code:
//   ebx  base of the operand stack (slot 0 is never a value)
//   esi  byte offset of the operand stack's top entry (0 = empty); checked
//        against the stack's size after every instruction that moves it
//   edi  programStack (an image offset)
//   eax, ecx, edx scratch; ebp untouched
// Bytecode calls use the machine stack for return addresses. Every call
// into C++ realigns the machine stack to 16 bytes; ebx, esi, edi and ebp
// are preserved by the System V convention across those calls.
#include "core/common.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

// Operand-stack capacity of compiled code, in entries.
#define X86_OPSTACK 1024

extern uintptr_t vm_machineStackLimit;

typedef struct {
    const char *name;
    const char *hex;    // machine code as hexadecimal text
    int constants;      // 32-bit constants appended after the text
} vmX86Template_t;

// Templates; each decodes to the instructions its name says (a test
// disassembles all of them).
enum {
    T_ENTRY_PROLOGUE, T_ENTRY_EPILOGUE,
    T_POP_TARGET, T_CHECK_OPSTACK, T_TEST_EAX_JL, T_CMP_EAX, T_JAE, T_CMP_ESP_MEM, T_JB, T_JL,
    T_JMP_TABLE_EAX, T_SYSCALL_ENTER, T_CALL_REL, T_SYSCALL_LEAVE, T_STORE_TOP_EAX_RET,
    T_FAULT_ENTER, T_INT3, T_MOV_ECX, T_JMP_REL, T_MOV_EAX_ESI, T_MOV_EAX_EDI, T_XOR_EAX,
    T_INC_MEM, T_SUB_EDI, T_CMP_EDI, T_ADD_EDI, T_RET,
    T_MASK_PS_EAX, T_STORE_MEM_EAX_IMM,
    T_INC_SP, T_DEC_SP, T_DEC_SP2, T_STORE_TOP_IMM, T_LEA_EAX_EDI, T_STORE_TOP_EAX,
    T_CMP_NEXT_TOP,
    T_UCOMISS_NEXT_TOP, T_UCOMISS_TOP_NEXT,
    T_LOAD_TOP_MASK, T_LOAD1, T_LOAD2, T_LOAD4,
    T_STORE_ADDR_MASK, T_STORE_VALUE, T_STORE1, T_STORE2, T_STORE4,
    T_AND_EAX, T_ARG_VALUE,
    T_COPY_ARGS, T_COPY_ENTER, T_COPY_VM, T_COPY_LEAVE,
    T_SEX8, T_SEX16, T_NEGI, T_BCOM,
    T_ADD, T_SUB, T_BAND, T_BOR, T_BXOR, T_MUL, T_LSH, T_RSHI, T_RSHU,
    T_DIV_LOAD, T_DIV_OVERFLOW, T_IDIV, T_DIV, T_STORE_TOP_EDX,
    T_NEGF, T_ADDF, T_SUBF, T_MULF, T_DIVF, T_CVIF, T_CVFI,
    T_CHECK_OPSTACK_ABOVE, T_LEA_EAX_ESI4, T_MOV_EAX,
    T_ADD_TOP_IMM, T_SUB_TOP_IMM, T_AND_TOP_IMM, T_OR_TOP_IMM, T_XOR_TOP_IMM, T_IMUL_TOP_IMM,
    T_SHL_TOP_CL, T_SAR_TOP_CL, T_SHR_TOP_CL,
    T_JE, T_JNE, T_JLE, T_JG, T_JGE, T_JBE, T_JA, T_JP, T_SKIP_JE_P,
    T_NUM_TEMPLATES
};

static const vmX86Template_t x86Templates[T_NUM_TEMPLATES] = {
    // push ebp; mov ebp,esp; push ebx; push esi; push edi; mov ebx,[ebp+8];
    // mov edi,[ebp+12]; xor esi,esi; call [table entry 0]
    {"entry_prologue", "55 89 E5 53 56 57 8B 5D 08 8B 7D 0C 31 F6 FF 15", 1},
    // mov eax,[ebp+16]; mov [eax],esi; mov [eax+4],edi; pop edi; pop esi; pop ebx; pop ebp; ret
    {"entry_epilogue", "8B 45 10 89 30 89 78 04 5F 5E 5B 5D C3", 0},
    {"pop_target", "8B 04 33 83 EE 04", 0},          // mov eax,[ebx+esi]; sub esi,4
    {"check_opstack", "81 FE 00 10 00 00 0F 87", 1},  // cmp esi,4096; ja fault
    {"test_eax_jl", "85 C0 0F 8C", 1},                // test eax,eax; jl rel
    {"cmp_eax", "3D", 1},                             // cmp eax,imm
    {"jae", "0F 83", 1},
    {"cmp_esp_mem", "3B 25", 1},                      // cmp esp,[abs]
    {"jb", "0F 82", 1},
    {"jl", "0F 8C", 1},
    {"jmp_table_eax", "FF 24 85", 1},                 // jmp [eax*4+table]
    // mov ecx,esp; and esp,-16; sub esp,16; mov [esp+12],ecx; mov [esp+8],edi;
    // mov [esp+4],eax; mov dword [esp],vm
    {"syscall_enter", "89 E1 83 E4 F0 83 EC 10 89 4C 24 0C 89 7C 24 08 89 44 24 04 C7 04 24", 1},
    {"call_rel", "E8", 1},
    {"syscall_leave", "8B 64 24 0C 83 C6 04", 0},      // mov esp,[esp+12]; add esi,4
    {"store_top_eax_ret", "89 04 33 C3", 0},           // mov [ebx+esi],eax; ret
    // and esp,-16; sub esp,16; mov [esp+8],eax; mov [esp+4],ecx; mov dword [esp],vm
    {"fault_enter", "83 E4 F0 83 EC 10 89 44 24 08 89 4C 24 04 C7 04 24", 1},
    {"int3", "CC", 0},
    {"mov_ecx", "B9", 1},
    {"jmp_rel", "E9", 1},
    {"mov_eax_esi", "89 F0", 0},
    {"mov_eax_edi", "89 F8", 0},
    {"xor_eax", "31 C0", 0},
    {"inc_mem", "FF 05", 1},                          // inc dword [abs]
    {"sub_edi", "81 EF", 1},
    {"cmp_edi", "81 FF", 1},
    {"add_edi", "81 C7", 1},
    {"ret", "C3", 0},
    {"mask_ps_eax", "89 F8 25", 1},                   // mov eax,edi; and eax,mask
    {"store_mem_eax_imm", "C7 80", 2},                // mov dword [eax+base],imm
    {"inc_sp", "83 C6 04", 0},
    {"dec_sp", "83 EE 04", 0},
    {"dec_sp2", "83 EE 08", 0},
    {"store_top_imm", "C7 04 33", 1},                 // mov dword [ebx+esi],imm
    {"lea_eax_edi", "8D 87", 1},                      // lea eax,[edi+n]
    {"store_top_eax", "89 04 33", 0},
    {"cmp_next_top", "8B 44 33 04 3B 44 33 08", 0},   // mov eax,[ebx+esi+4]; cmp eax,[ebx+esi+8]
    // movss xmm0,[ebx+esi+4]; ucomiss xmm0,[ebx+esi+8]
    {"ucomiss_next_top", "F3 0F 10 44 33 04 0F 2E 44 33 08", 0},
    {"ucomiss_top_next", "F3 0F 10 44 33 08 0F 2E 44 33 04", 0},
    {"load_top_mask", "8B 04 33 25", 1},              // mov eax,[ebx+esi]; and eax,mask
    {"load1", "0F B6 80", 1},                         // movzx eax,byte [eax+base]
    {"load2", "0F B7 80", 1},
    {"load4", "8B 80", 1},
    {"store_addr_mask", "8B 44 33 04 25", 1},         // mov eax,[ebx+esi+4]; and eax,mask
    {"store_value", "8B 4C 33 08", 0},                // mov ecx,[ebx+esi+8]
    {"store1", "88 88", 1},                           // mov [eax+base],cl
    {"store2", "66 89 88", 1},
    {"store4", "89 88", 1},
    {"and_eax", "25", 1},
    {"arg_value", "8B 4C 33 04", 0},                  // mov ecx,[ebx+esi+4]
    {"copy_args", "8B 44 33 04 8B 54 33 08", 0},      // mov eax,[next]; mov edx,[top]
    // mov ecx,esp; and esp,-16; sub esp,32; mov [esp+16],ecx; mov [esp+8],edx;
    // mov [esp+4],eax; mov dword [esp+12],n
    {"copy_enter", "89 E1 83 E4 F0 83 EC 20 89 4C 24 10 89 54 24 08 89 44 24 04 C7 44 24 0C", 1},
    {"copy_vm", "C7 04 24", 1},                       // mov dword [esp],vm
    {"copy_leave", "8B 64 24 10", 0},                 // mov esp,[esp+16]
    {"sex8", "0F BE 04 33 89 04 33", 0},
    {"sex16", "0F BF 04 33 89 04 33", 0},
    {"negi", "F7 1C 33", 0},
    {"bcom", "F7 14 33", 0},
    {"add", "8B 44 33 04 01 04 33", 0},
    {"sub", "8B 44 33 04 29 04 33", 0},
    {"band", "8B 44 33 04 21 04 33", 0},
    {"bor", "8B 44 33 04 09 04 33", 0},
    {"bxor", "8B 44 33 04 31 04 33", 0},
    {"mul", "8B 04 33 0F AF 44 33 04 89 04 33", 0},
    {"lsh", "8B 4C 33 04 D3 24 33", 0},
    {"rshi", "8B 4C 33 04 D3 3C 33", 0},
    {"rshu", "8B 4C 33 04 D3 2C 33", 0},
    // mov ecx,[top]; mov eax,[next]; test ecx,ecx; je divide-by-zero
    {"div_load", "8B 4C 33 04 8B 04 33 85 C9 0F 84", 1},
    // cmp ecx,-1; jne +11; cmp eax,0x80000000; je overflow
    {"div_overflow", "83 F9 FF 75 0B 3D 00 00 00 80 0F 84", 1},
    {"idiv", "99 F7 F9", 0},                          // cdq; idiv ecx
    {"div", "31 D2 F7 F1", 0},                        // xor edx,edx; div ecx
    {"store_top_edx", "89 14 33", 0},
    {"negf", "81 34 33 00 00 00 80", 0},              // xor dword [ebx+esi],0x80000000
    {"addf", "F3 0F 10 04 33 F3 0F 58 44 33 04 F3 0F 11 04 33", 0},
    {"subf", "F3 0F 10 04 33 F3 0F 5C 44 33 04 F3 0F 11 04 33", 0},
    {"mulf", "F3 0F 10 04 33 F3 0F 59 44 33 04 F3 0F 11 04 33", 0},
    {"divf", "F3 0F 10 04 33 F3 0F 5E 44 33 04 F3 0F 11 04 33", 0},
    {"cvif", "F3 0F 2A 04 33 F3 0F 11 04 33", 0},
    {"cvfi", "F3 0F 2C 04 33 89 04 33", 0},           // cvttss2si: truncates
    // A push about to happen: the stack would pass its end (esi + 4 > 4096).
    {"check_opstack_above", "81 FE FC 0F 00 00 0F 87", 1},
    {"lea_eax_esi4", "8D 46 04", 0},
    {"mov_eax", "B8", 1},
    {"add_top_imm", "81 04 33", 1},
    {"sub_top_imm", "81 2C 33", 1},
    {"and_top_imm", "81 24 33", 1},
    {"or_top_imm", "81 0C 33", 1},
    {"xor_top_imm", "81 34 33", 1},
    {"imul_top_imm", "69 04 33", 1},                  // imul eax,[ebx+esi],imm
    {"shl_top_cl", "D3 24 33", 0},
    {"sar_top_cl", "D3 3C 33", 0},
    {"shr_top_cl", "D3 2C 33", 0},
    {"je", "0F 84", 1},
    {"jne", "0F 85", 1},
    {"jle", "0F 8E", 1},
    {"jg", "0F 8F", 1},
    {"jge", "0F 8D", 1},
    {"jbe", "0F 86", 1},
    {"ja", "0F 87", 1},
    {"jp", "0F 8A", 1},
    {"skip_je_p", "7A 06", 0},                        // jp over the 6-byte je that follows
};

const char *VM_X86TemplateHex(int index, const char **name, int *constants)
{
    if (index < 0 || index >= T_NUM_TEMPLATES)
        return nullptr;
    *name = x86Templates[index].name;
    *constants = x86Templates[index].constants;
    return x86Templates[index].hex;
}

typedef struct {
    uint8_t *out;       // null while measuring
    int pos;
    uintptr_t base;     // address the code will run at
    // Positions of the shared routines at the start of the code.
    int helper, syscall, faultCommon;
    int faultOpStack, faultOpStackAbove, faultProgramStack, faultDivZero, faultDivOverflow;
    int faultBadCall, faultBadJump, faultDepth, faultCodeEnd;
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

static void EmitCheckOpStack(x86Emit_t *e)
{
    EmitTRel(e, T_CHECK_OPSTACK, e->faultOpStack);
}

static uint32_t Addr(const void *p)
{
    return (uint32_t)(uintptr_t)p;
}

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
    } stubs[] = {
        {&e->faultOpStack, VM_FAULT_OPSTACK, T_MOV_EAX_ESI},
        // the depth a push would have reached
        {&e->faultOpStackAbove, VM_FAULT_OPSTACK, T_LEA_EAX_ESI4},
        {&e->faultProgramStack, VM_FAULT_PROGRAM_STACK, T_MOV_EAX_EDI},
        {&e->faultDivZero, VM_FAULT_DIV_ZERO, T_XOR_EAX},
        {&e->faultDivOverflow, VM_FAULT_DIV_OVERFLOW, T_XOR_EAX},
        {&e->faultBadCall, VM_FAULT_BAD_CALL, -1},
        {&e->faultBadJump, VM_FAULT_BAD_JUMP, -1},
        {&e->faultDepth, VM_FAULT_CALL_DEPTH, T_XOR_EAX},
        {&e->faultCodeEnd, VM_FAULT_CODE_END, T_XOR_EAX},
    };
    for (auto &s : stubs) {
        *s.pos = e->pos;
        if (s.detail >= 0)
            EmitT(e, s.detail);
        EmitT1(e, T_MOV_ECX, (uint32_t)s.fault);
        EmitTRel(e, T_JMP_REL, e->faultCommon);
    }

    // System call: eax holds the (negative) target; the result is pushed.
    e->syscall = e->pos;
    EmitT1(e, T_SYSCALL_ENTER, Addr(vm));
    EmitTCall(e, T_CALL_REL, (const void *)VM_BytecodeSystemCall);
    EmitT(e, T_SYSCALL_LEAVE);
    EmitCheckOpStack(e);
    EmitT(e, T_STORE_TOP_EAX_RET);

    // Call routine: pops the target; bytecode targets are reached by a
    // jump, so the return address pushed by the caller's call serves the
    // callee's return.
    e->helper = e->pos;
    EmitT(e, T_POP_TARGET);
    EmitCheckOpStack(e);
    EmitTRel(e, T_TEST_EAX_JL, e->syscall);
    EmitT1(e, T_CMP_EAX, (uint32_t)vm->instructionCount);
    EmitTRel(e, T_JAE, e->faultBadCall);
    EmitT1(e, T_CMP_ESP_MEM, Addr(&vm_machineStackLimit));
    EmitTRel(e, T_JB, e->faultDepth);
    EmitT1(e, T_JMP_TABLE_EAX, table);
}

// Refuses an instruction the compiler cannot take.
static void CheckInstruction(vm_t *vm, const vmHeader_t *header, const vmInstruction_t *ins, int index)
{
    int op = ins->op;
    int n = ins->operand;
    if (op == OP_IGNORE || op >= OP_NUM_OPS) {
        VM_Destroy(vm);
        Com_RaiseError(ERRLEVEL_DROP, "VM_CompileX86: bad opcode %i at offset %i", op,
                       ins->pc + 1 + VM_OperandBytes(op));
    }
    if (op >= OP_EQ && op <= OP_GEF && (n < 0 || n >= header->instructionCount)) {
        VM_Destroy(vm);
        Com_RaiseError(ERRLEVEL_DROP, "VM_CompileX86: bad branch target %i at instruction %i", n, index);
    }
}

// A jump aimed at an instruction's code. Positions of later instructions
// come from the measuring walk, which lays the code out identically.
static void EmitJumpTo(x86Emit_t *e, int t, const intptr_t *positions, int target)
{
    EmitTRel(e, t, (int)positions[target]);
}

// The conditional jump taken when an integer branch's condition holds,
// after a compare of the lower entry with the upper one.
static const int x86IntBranchJump[] = {T_JE, T_JNE, T_JL, T_JLE, T_JG, T_JGE, T_JB, T_JBE, T_JA, T_JAE};

// A constant folded into the operation that follows it.
static int FoldedOperation(int op)
{
    switch (op) {
    case OP_ADD: return T_ADD_TOP_IMM;
    case OP_SUB: return T_SUB_TOP_IMM;
    case OP_BAND: return T_AND_TOP_IMM;
    case OP_BOR: return T_OR_TOP_IMM;
    case OP_BXOR: return T_XOR_TOP_IMM;
    case OP_MULI:
    case OP_MULU: return T_IMUL_TOP_IMM;
    case OP_LSH: return T_SHL_TOP_CL;
    case OP_RSHI: return T_SAR_TOP_CL;
    case OP_RSHU: return T_SHR_TOP_CL;
    }
    return -1;
}

// Whether the pair is compiled as one; its second instruction then also
// gets code of its own out of line, for anything that jumps to it.
static bool FusedPair(const vmInstruction_t *first, const vmInstruction_t *second)
{
    if (first->op == OP_LOCAL)
        return second->op == OP_LOAD4;
    if (first->op != OP_CONST)
        return false;
    return FoldedOperation(second->op) >= 0 || (second->op >= OP_EQ && second->op <= OP_GEU) ||
           second->op == OP_JUMP;
}

static void EmitFused(x86Emit_t *e, vm_t *vm, const vmHeader_t *header, const vmInstruction_t *first,
                      const vmInstruction_t *second, const intptr_t *positions)
{
    const uint32_t mask = (uint32_t)vm->dataMask;
    const uint32_t base = Addr(vm->dataBase);
    int32_t k = first->operand;
    if (first->op == OP_LOCAL) {
        // push ps + n, then load through it
        EmitT(e, T_INC_SP);
        EmitCheckOpStack(e);
        EmitT1(e, T_LEA_EAX_EDI, (uint32_t)k);
        EmitT1(e, T_AND_EAX, mask);
        EmitT1(e, T_LOAD4, base);
        EmitT(e, T_STORE_TOP_EAX);
        return;
    }
    // The constant's push must fit; the pop after it then always does.
    EmitTRel(e, T_CHECK_OPSTACK_ABOVE, e->faultOpStackAbove);
    int op = second->op;
    int folded = FoldedOperation(op);
    if (folded == T_SHL_TOP_CL || folded == T_SAR_TOP_CL || folded == T_SHR_TOP_CL) {
        EmitT1(e, T_MOV_ECX, (uint32_t)k);
        EmitT(e, folded);
    } else if (folded == T_IMUL_TOP_IMM) {
        EmitT1(e, T_IMUL_TOP_IMM, (uint32_t)k);
        EmitT(e, T_STORE_TOP_EAX);
    } else if (folded >= 0) {
        EmitT1(e, folded, (uint32_t)k);
    } else if (op == OP_JUMP) {
        if (k >= 0 && k < header->instructionCount) {
            EmitJumpTo(e, T_JMP_REL, positions, k);
        } else {
            EmitT1(e, T_MOV_EAX, (uint32_t)k);
            EmitTRel(e, T_JMP_REL, e->faultBadJump);
        }
    } else {
        // compare the entry under the constant with it, then branch
        EmitT(e, T_POP_TARGET);
        EmitCheckOpStack(e);
        EmitT1(e, T_CMP_EAX, (uint32_t)k);
        EmitJumpTo(e, x86IntBranchJump[op - OP_EQ], positions, second->operand);
    }
}

// One instruction on its own; after is the position behind it.
static void EmitSingle(x86Emit_t *e, vm_t *vm, const vmHeader_t *header, const vmInstruction_t *ins,
                       const intptr_t *positions)
{
    const uint32_t mask = (uint32_t)vm->dataMask;
    const uint32_t base = Addr(vm->dataBase);
    const uint32_t table = Addr(vm->instructionPointers);
    int op = ins->op;
    int32_t n = ins->operand;
    int after = ins->pc + 1 + VM_OperandBytes(op);

    switch (op) {
    case OP_UNDEF:
        break;
    case OP_BREAK:
        EmitT1(e, T_INC_MEM, Addr(&vm->breakCount));
        break;
    case OP_ENTER:
        EmitT1(e, T_SUB_EDI, (uint32_t)n);
        EmitT1(e, T_CMP_EDI, (uint32_t)vm->stackBottom);
        EmitTRel(e, T_JL, e->faultProgramStack);
        break;
    case OP_LEAVE:
        EmitT1(e, T_ADD_EDI, (uint32_t)n);
        EmitT(e, T_RET);
        break;
    case OP_CALL:
        // The return position is stored for debugging only; control
        // returns through the machine stack.
        EmitT1(e, T_MASK_PS_EAX, mask);
        EmitT1(e, T_STORE_MEM_EAX_IMM, base);
        Emit4(e, (uint32_t)after);
        EmitTRel(e, T_CALL_REL, e->helper);
        break;
    case OP_PUSH:
        EmitT(e, T_INC_SP);
        EmitCheckOpStack(e);
        EmitT1(e, T_STORE_TOP_IMM, 0);
        break;
    case OP_POP:
        EmitT(e, T_DEC_SP);
        EmitCheckOpStack(e);
        break;
    case OP_CONST:
        EmitT(e, T_INC_SP);
        EmitCheckOpStack(e);
        EmitT1(e, T_STORE_TOP_IMM, (uint32_t)n);
        break;
    case OP_LOCAL:
        EmitT(e, T_INC_SP);
        EmitCheckOpStack(e);
        EmitT1(e, T_LEA_EAX_EDI, (uint32_t)n);
        EmitT(e, T_STORE_TOP_EAX);
        break;
    case OP_JUMP:
        EmitT(e, T_POP_TARGET);
        EmitCheckOpStack(e);
        EmitT1(e, T_CMP_EAX, (uint32_t)header->instructionCount);
        EmitTRel(e, T_JAE, e->faultBadJump);
        EmitT1(e, T_JMP_TABLE_EAX, table);
        break;
    case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI: case OP_GEI:
    case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
        EmitT(e, T_DEC_SP2);
        EmitCheckOpStack(e);
        EmitT(e, T_CMP_NEXT_TOP);
        EmitJumpTo(e, x86IntBranchJump[op - OP_EQ], positions, n);
        break;
    case OP_EQF: case OP_NEF: case OP_LTF: case OP_LEF: case OP_GTF: case OP_GEF: {
        // IEEE comparisons: an unordered result (a NaN) branches only
        // for OP_NEF.
        static const int cmp[] = {T_UCOMISS_NEXT_TOP, T_UCOMISS_NEXT_TOP, T_UCOMISS_TOP_NEXT,
                                  T_UCOMISS_TOP_NEXT, T_UCOMISS_NEXT_TOP, T_UCOMISS_NEXT_TOP};
        static const int taken[] = {T_JE, T_JNE, T_JA, T_JAE, T_JA, T_JAE};
        EmitT(e, T_DEC_SP2);
        EmitCheckOpStack(e);
        EmitT(e, cmp[op - OP_EQF]);
        if (op == OP_EQF)
            EmitT(e, T_SKIP_JE_P);
        else if (op == OP_NEF)
            EmitJumpTo(e, T_JP, positions, n);
        EmitJumpTo(e, taken[op - OP_EQF], positions, n);
        break;
    }
    case OP_LOAD1:
    case OP_LOAD2:
    case OP_LOAD4:
        EmitT1(e, T_LOAD_TOP_MASK, mask);
        EmitT1(e, op == OP_LOAD1 ? T_LOAD1 : op == OP_LOAD2 ? T_LOAD2 : T_LOAD4, base);
        EmitT(e, T_STORE_TOP_EAX);
        break;
    case OP_STORE1:
    case OP_STORE2:
    case OP_STORE4:
        EmitT(e, T_DEC_SP2);
        EmitCheckOpStack(e);
        EmitT1(e, T_STORE_ADDR_MASK, op == OP_STORE1 ? mask : op == OP_STORE2 ? mask & ~1u : mask & ~3u);
        EmitT(e, T_STORE_VALUE);
        EmitT1(e, op == OP_STORE1 ? T_STORE1 : op == OP_STORE2 ? T_STORE2 : T_STORE4, base);
        break;
    case OP_ARG:
        EmitT(e, T_DEC_SP);
        EmitCheckOpStack(e);
        EmitT1(e, T_LEA_EAX_EDI, (uint32_t)n);
        EmitT1(e, T_AND_EAX, mask);
        EmitT(e, T_ARG_VALUE);
        EmitT1(e, T_STORE4, base);
        break;
    case OP_BLOCK_COPY:
        EmitT(e, T_DEC_SP2);
        EmitCheckOpStack(e);
        EmitT(e, T_COPY_ARGS);
        EmitT1(e, T_COPY_ENTER, (uint32_t)n);
        EmitT1(e, T_COPY_VM, Addr(vm));
        EmitTCall(e, T_CALL_REL, (const void *)VM_BlockCopy);
        EmitT(e, T_COPY_LEAVE);
        break;
    case OP_SEX8: EmitT(e, T_SEX8); break;
    case OP_SEX16: EmitT(e, T_SEX16); break;
    case OP_NEGI: EmitT(e, T_NEGI); break;
    case OP_BCOM: EmitT(e, T_BCOM); break;
    case OP_NEGF: EmitT(e, T_NEGF); break;
    case OP_CVIF: EmitT(e, T_CVIF); break;
    case OP_CVFI: EmitT(e, T_CVFI); break;
    case OP_ADD: case OP_SUB: case OP_BAND: case OP_BOR: case OP_BXOR:
    case OP_MULI: case OP_MULU: case OP_LSH: case OP_RSHI: case OP_RSHU:
    case OP_ADDF: case OP_SUBF: case OP_MULF: case OP_DIVF: {
        int t = op == OP_ADD ? T_ADD : op == OP_SUB ? T_SUB : op == OP_BAND ? T_BAND
              : op == OP_BOR ? T_BOR : op == OP_BXOR ? T_BXOR : op == OP_LSH ? T_LSH
              : op == OP_RSHI ? T_RSHI : op == OP_RSHU ? T_RSHU : op == OP_ADDF ? T_ADDF
              : op == OP_SUBF ? T_SUBF : op == OP_MULF ? T_MULF : op == OP_DIVF ? T_DIVF : T_MUL;
        EmitT(e, T_DEC_SP);
        EmitCheckOpStack(e);
        EmitT(e, t);
        break;
    }
    case OP_DIVI: case OP_MODI:
        EmitT(e, T_DEC_SP);
        EmitCheckOpStack(e);
        EmitTRel(e, T_DIV_LOAD, e->faultDivZero);
        EmitTRel(e, T_DIV_OVERFLOW, e->faultDivOverflow);
        EmitT(e, T_IDIV);
        EmitT(e, op == OP_DIVI ? T_STORE_TOP_EAX : T_STORE_TOP_EDX);
        break;
    case OP_DIVU: case OP_MODU:
        EmitT(e, T_DEC_SP);
        EmitCheckOpStack(e);
        EmitTRel(e, T_DIV_LOAD, e->faultDivZero);
        EmitT(e, T_DIV);
        EmitT(e, op == OP_DIVU ? T_STORE_TOP_EAX : T_STORE_TOP_EDX);
        break;
    }
}

// Emits every instruction; the same walk measures (out null) and writes.
// The second instruction of each fused pair gets its own code behind the
// rest, ending in a jump to the instruction after it.
static void EmitInstructions(x86Emit_t *e, vm_t *vm, const vmHeader_t *header, const uint8_t *code,
                             intptr_t *positions)
{
    const int count = header->instructionCount;
    int pc = 0;
    vmInstruction_t cur, next;
    bool haveNext = false;

    for (int i = 0; i < count; i++) {
        if (haveNext) {
            cur = next;
            haveNext = false;
        } else {
            VM_DecodeInstruction(header, code, &pc, "VM_CompileX86", &cur);
        }
        CheckInstruction(vm, header, &cur, i);
        positions[i] = e->pos;
        if (i + 1 < count && (cur.op == OP_CONST || cur.op == OP_LOCAL)) {
            VM_DecodeInstruction(header, code, &pc, "VM_CompileX86", &next);
            haveNext = true;
            if (FusedPair(&cur, &next)) {
                CheckInstruction(vm, header, &next, i + 1);
                EmitFused(e, vm, header, &cur, &next, positions);
                haveNext = false;
                i++;
                continue;
            }
        }
        EmitSingle(e, vm, header, &cur, positions);
    }
    // Code that runs past its last instruction stops here.
    int end = e->pos;
    EmitTRel(e, T_JMP_REL, e->faultCodeEnd);

    // The same pairing again, over code now known to be good.
    pc = 0;
    for (int i = 0; i + 1 < count; i++) {
        VM_DecodeInstruction(header, code, &pc, "VM_CompileX86", &cur);
        if (cur.op != OP_CONST && cur.op != OP_LOCAL)
            continue;
        int at = pc;
        VM_DecodeInstruction(header, code, &pc, "VM_CompileX86", &next);
        if (!FusedPair(&cur, &next)) {
            pc = at;
            continue;
        }
        i++;
        positions[i] = e->pos;
        EmitSingle(e, vm, header, &next, positions);
        EmitTRel(e, T_JMP_REL, i + 1 < count ? (int)positions[i + 1] : end);
    }
}

void VM_CompileX86(vm_t *vm, const vmHeader_t *header, const uint8_t *code)
{
    x86Emit_t e;
    memset(&e, 0, sizeof(e));
    intptr_t *positions = vm->instructionPointers;

    // Measure: every template has a fixed size, so a dry run gives the
    // exact length (and finds bad code before any memory is mapped).
    EmitSharedRoutines(&e, vm);
    EmitInstructions(&e, vm, header, code, positions);
    int length = e.pos;

    long page = sysconf(_SC_PAGESIZE);
    int mapped = (int)((length + page - 1) / page * page);
    void *mem = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        VM_Destroy(vm);
        Com_RaiseError(ERRLEVEL_DROP, "VM_CompileX86: no memory for %i bytes of code", length);
    }
    vm->execMemory = mem;
    vm->execLength = mapped;

    memset(&e, 0, sizeof(e));
    e.out = (uint8_t *)mem;
    e.base = (uintptr_t)mem;
    EmitSharedRoutines(&e, vm);
    EmitInstructions(&e, vm, header, code, positions);

    // Written once, then executable and never writable again.
    if (mprotect(mem, mapped, PROT_READ | PROT_EXEC) != 0) {
        VM_Destroy(vm);
        Com_RaiseError(ERRLEVEL_DROP, "VM_CompileX86: cannot make code executable");
    }

    vm->codeBase = (uint8_t *)mem;
    vm->codeLength = length;
    Com_ConsolePrint("VM file %s compiled to %i bytes of code\n", vm->name, length);
    for (int i = 0; i < header->instructionCount; i++)
        positions[i] += (intptr_t)mem;
}

void VM_FreeCompiled(vm_t *vm)
{
    if (vm->execMemory)
        munmap(vm->execMemory, vm->execLength);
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
        Com_RaiseError(ERRLEVEL_DROP, "opStack corrupted in compiled code");
    if (out[1] != ps)
        Com_RaiseError(ERRLEVEL_DROP, "programStack corrupted in compiled code");
    vm->programStack = entryStack;
    return opStack[1];
}
