// Bytecode interpreter: the portable reference of the instruction set.
#include "core/common.h"

#include <string.h>

// Operand-stack entries of one run. Slot 0 stays unused so that an
// instruction run on an empty stack touches only the array; the depth is
// checked after every instruction that changes it, as compiled code does.
#define INTERP_OPSTACK 256
// Padding entries behind the code so an operand fetch never leaves it.
#define INTERP_CODE_PAD 8
// Bytecode call depth at which a run is stopped (compiled code is stopped
// by its machine-stack budget at about the same depth).
#define INTERP_MAX_DEPTH (VM_MACHINE_STACK_BUDGET / 4)

void VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header, const uint8_t *code)
{
    int length = header->codeLength;
    int count = header->instructionCount;
    int *cb = (int *)Hunk_Alloc((length + INTERP_CODE_PAD) * (int)sizeof(int), 0);
    vm->codeBase = (uint8_t *)cb;

    int pc = 0;
    for (int i = 0; i < count; i++) {
        if (pc >= length)
            Com_RaiseError(ERRLEVEL_FATAL, "VM_PrepareInterpreter: pc > header->codeLength");
        int op = code[pc];
        int size = VM_OperandBytes(op);
        if (pc + 1 + size > length)
            Com_RaiseError(ERRLEVEL_FATAL, "VM_PrepareInterpreter: pc > header->codeLength");
        vm->instructionPointers[i] = pc;
        cb[pc] = op;
        if (size == 4) {
            int32_t v;
            memcpy(&v, code + pc + 1, 4);
            cb[pc + 1] = LittleLong(v);
        } else if (size == 1) {
            cb[pc + 1] = code[pc + 1];
        }
        pc += 1 + size;
    }
    // Conditional branches land directly on positions.
    for (int i = 0; i < count; i++) {
        int at = (int)vm->instructionPointers[i];
        int op = cb[at];
        if (op >= OP_EQ && op <= OP_GEF) {
            int target = cb[at + 1];
            if (target < 0 || target >= count) {
                VM_Destroy(vm);
                Com_RaiseError(ERRLEVEL_DROP, "VM_PrepareInterpreter: bad branch target %i at instruction %i",
                               target, i);
            }
            cb[at + 1] = (int)vm->instructionPointers[target];
        }
    }
}

static inline float AsFloat(int v)
{
    float f;
    memcpy(&f, &v, 4);
    return f;
}

static inline int AsInt(float f)
{
    int v;
    memcpy(&v, &f, 4);
    return v;
}

// Float to int truncating toward zero; NaN and values out of range give
// 0x80000000, as the processor's conversion does.
static inline int FloatToInt(float f)
{
    if (!(f > -2147483904.0f && f < 2147483648.0f))
        return (int)0x80000000;
    return (int)f;
}

int VM_RunInterpreted(vm_t *vm, int *args)
{
    int stack[INTERP_OPSTACK + 4];
    int sp = 0;
    const int *code = (const int *)vm->codeBase;
    uint8_t *image = vm->dataBase;
    const int mask = vm->dataMask;
    const int codeLength = vm->codeLength;
    const int count = vm->instructionCount;

    int entryStack = vm->programStack;
    int ps = entryStack - VM_CALL_FRAME_SIZE;
    if (ps < vm->stackBottom)
        VM_Fault(vm, VM_FAULT_PROGRAM_STACK, ps);

    auto rd = [&](int offset) {
        int v;
        memcpy(&v, image + (offset & mask), 4);
        return v;
    };
    auto wr = [&](int offset, int value) { memcpy(image + (offset & mask), &value, 4); };

    wr(ps, -1);
    wr(ps + 4, 0);
    for (int i = 0; i < 1 + VM_BYTECODE_ARGS; i++)
        wr(ps + 8 + 4 * i, args[i]);

    vm->callLevel = 0;
    VM_SetTraceLevel(0);
    memset(stack, 0, sizeof(stack));

#define CHECK_SP()                                                                                         \
    do {                                                                                                   \
        if ((unsigned)sp > INTERP_OPSTACK)                                                                 \
            VM_Fault(vm, VM_FAULT_OPSTACK, sp);                                                            \
    } while (0)
#define POP(n)                                                                                             \
    do {                                                                                                   \
        sp -= (n);                                                                                         \
        CHECK_SP();                                                                                        \
    } while (0)
#define PUSH(v)                                                                                            \
    do {                                                                                                   \
        int pushed_ = (v);                                                                                 \
        sp++;                                                                                              \
        CHECK_SP();                                                                                        \
        stack[sp] = pushed_;                                                                               \
    } while (0)
#define BRANCH(cond)                                                                                       \
    do {                                                                                                   \
        POP(2);                                                                                            \
        int next_ = stack[sp + 1], top_ = stack[sp + 2];                                                   \
        (void)next_;                                                                                       \
        (void)top_;                                                                                        \
        pc = (cond) ? code[pc + 1] : pc + 5;                                                               \
        /* a return into an operand can reach an unresolved target */                                      \
        if ((unsigned)pc >= (unsigned)codeLength)                                                          \
            VM_Fault(vm, VM_FAULT_BAD_JUMP, pc);                                                           \
    } while (0)
#define NEXT_I stack[sp + 1]
#define TOP_I stack[sp + 2]
#define UNS(v) ((uint32_t)(v))
#define BINARY(expr)                                                                                       \
    do {                                                                                                   \
        POP(1);                                                                                            \
        uint32_t a_ = (uint32_t)stack[sp], b_ = (uint32_t)stack[sp + 1];                                   \
        (void)a_;                                                                                          \
        (void)b_;                                                                                          \
        stack[sp] = (int)(expr);                                                                           \
        pc += 1;                                                                                           \
    } while (0)
#define BINARY_F(expr)                                                                                     \
    do {                                                                                                   \
        POP(1);                                                                                            \
        float a_ = AsFloat(stack[sp]), b_ = AsFloat(stack[sp + 1]);                                        \
        stack[sp] = AsInt(expr);                                                                           \
        pc += 1;                                                                                           \
    } while (0)

    int pc = (int)vm->instructionPointers[0];
    for (;;) {
        int op = code[pc];
        switch (op) {
        case OP_UNDEF:
        case OP_IGNORE:
        default:
            // the padding behind the code reads as OP_UNDEF
            if (pc >= codeLength)
                VM_Fault(vm, VM_FAULT_CODE_END, pc);
            pc += 1;
            break;
        case OP_BREAK:
            vm->breakCount++;
            pc += 1;
            break;
        case OP_ENTER:
            ps -= code[pc + 1];
            if (ps < vm->stackBottom)
                VM_Fault(vm, VM_FAULT_PROGRAM_STACK, ps);
            pc += 5;
            break;
        case OP_LEAVE: {
            ps += code[pc + 1];
            int r = rd(ps);
            if (r == -1) {
                if (sp != 1)
                    Com_RaiseError(ERRLEVEL_DROP, "Interpreter error: opStack = %i", sp);
                vm->programStack = entryStack;
                return stack[1];
            }
            if (r < 0 || r >= codeLength)
                VM_Fault(vm, VM_FAULT_BAD_RETURN, r);
            vm->callLevel--;
            pc = r;
            break;
        }
        case OP_CALL: {
            int target = stack[sp];
            POP(1);
            wr(ps, pc + 1);
            if (target >= 0) {
                if (target >= count)
                    VM_Fault(vm, VM_FAULT_BAD_CALL, target);
                if (++vm->callLevel > INTERP_MAX_DEPTH)
                    VM_Fault(vm, VM_FAULT_CALL_DEPTH, vm->callLevel);
                pc = (int)vm->instructionPointers[target];
            } else {
                int savedLevel = vm->callLevel;
                int result = VM_BytecodeSystemCall(vm, target, ps);
                vm->callLevel = savedLevel;
                PUSH(result);
                pc = rd(ps);
                if (pc < 0 || pc >= codeLength)
                    VM_Fault(vm, VM_FAULT_BAD_RETURN, pc);
            }
            break;
        }
        case OP_PUSH:
            PUSH(0);
            pc += 1;
            break;
        case OP_POP:
            POP(1);
            pc += 1;
            break;
        case OP_CONST:
            PUSH(code[pc + 1]);
            pc += 5;
            break;
        case OP_LOCAL:
            PUSH(ps + code[pc + 1]);
            pc += 5;
            break;
        case OP_JUMP: {
            int target = stack[sp];
            POP(1);
            if ((unsigned)target >= (unsigned)count)
                VM_Fault(vm, VM_FAULT_BAD_JUMP, target);
            pc = (int)vm->instructionPointers[target];
            break;
        }
        case OP_EQ: BRANCH(next_ == top_); break;
        case OP_NE: BRANCH(next_ != top_); break;
        case OP_LTI: BRANCH(next_ < top_); break;
        case OP_LEI: BRANCH(next_ <= top_); break;
        case OP_GTI: BRANCH(next_ > top_); break;
        case OP_GEI: BRANCH(next_ >= top_); break;
        case OP_LTU: BRANCH(UNS(next_) < UNS(top_)); break;
        case OP_LEU: BRANCH(UNS(next_) <= UNS(top_)); break;
        case OP_GTU: BRANCH(UNS(next_) > UNS(top_)); break;
        case OP_GEU: BRANCH(UNS(next_) >= UNS(top_)); break;
        case OP_EQF: BRANCH(AsFloat(next_) == AsFloat(top_)); break;
        case OP_NEF: BRANCH(AsFloat(next_) != AsFloat(top_)); break;
        case OP_LTF: BRANCH(AsFloat(next_) < AsFloat(top_)); break;
        case OP_LEF: BRANCH(AsFloat(next_) <= AsFloat(top_)); break;
        case OP_GTF: BRANCH(AsFloat(next_) > AsFloat(top_)); break;
        case OP_GEF: BRANCH(AsFloat(next_) >= AsFloat(top_)); break;
        case OP_LOAD1:
            stack[sp] = image[stack[sp] & mask];
            pc += 1;
            break;
        case OP_LOAD2: {
            uint16_t v;
            memcpy(&v, image + (stack[sp] & mask), 2);
            stack[sp] = v;
            pc += 1;
            break;
        }
        case OP_LOAD4: {
            int v;
            memcpy(&v, image + (stack[sp] & mask), 4);
            stack[sp] = v;
            pc += 1;
            break;
        }
        case OP_STORE1:
            POP(2);
            image[NEXT_I & mask] = (uint8_t)TOP_I;
            pc += 1;
            break;
        case OP_STORE2: {
            POP(2);
            uint16_t v = (uint16_t)TOP_I;
            memcpy(image + (NEXT_I & mask & ~1), &v, 2);
            pc += 1;
            break;
        }
        case OP_STORE4: {
            POP(2);
            int v = TOP_I;
            memcpy(image + (NEXT_I & mask & ~3), &v, 4);
            pc += 1;
            break;
        }
        case OP_ARG:
            POP(1);
            wr(ps + code[pc + 1], stack[sp + 1]);
            pc += 2;
            break;
        case OP_BLOCK_COPY:
            POP(2);
            VM_BlockCopy(vm, NEXT_I, TOP_I, code[pc + 1]);
            pc += 5;
            break;
        case OP_SEX8:
            stack[sp] = (int8_t)stack[sp];
            pc += 1;
            break;
        case OP_SEX16:
            stack[sp] = (int16_t)stack[sp];
            pc += 1;
            break;
        case OP_NEGI:
            stack[sp] = (int)(0u - (uint32_t)stack[sp]);
            pc += 1;
            break;
        case OP_BCOM:
            stack[sp] = ~stack[sp];
            pc += 1;
            break;
        case OP_ADD: BINARY(a_ + b_); break;
        case OP_SUB: BINARY(a_ - b_); break;
        case OP_MULI:
        case OP_MULU: BINARY(a_ * b_); break;
        case OP_BAND: BINARY(a_ & b_); break;
        case OP_BOR: BINARY(a_ | b_); break;
        case OP_BXOR: BINARY(a_ ^ b_); break;
        case OP_LSH: BINARY(a_ << (b_ & 31)); break;
        case OP_RSHI: BINARY((int)a_ >> (b_ & 31)); break;
        case OP_RSHU: BINARY(a_ >> (b_ & 31)); break;
        case OP_DIVI:
        case OP_MODI: {
            POP(1);
            int a = stack[sp], b = stack[sp + 1];
            if (b == 0)
                VM_Fault(vm, VM_FAULT_DIV_ZERO, 0);
            if (b == -1 && a == (int)0x80000000)
                VM_Fault(vm, VM_FAULT_DIV_OVERFLOW, 0);
            stack[sp] = op == OP_DIVI ? a / b : a % b;
            pc += 1;
            break;
        }
        case OP_DIVU:
        case OP_MODU: {
            POP(1);
            uint32_t a = (uint32_t)stack[sp], b = (uint32_t)stack[sp + 1];
            if (b == 0)
                VM_Fault(vm, VM_FAULT_DIV_ZERO, 0);
            stack[sp] = (int)(op == OP_DIVU ? a / b : a % b);
            pc += 1;
            break;
        }
        case OP_NEGF:
            stack[sp] ^= (int)0x80000000;
            pc += 1;
            break;
        case OP_ADDF: BINARY_F(a_ + b_); break;
        case OP_SUBF: BINARY_F(a_ - b_); break;
        case OP_MULF: BINARY_F(a_ * b_); break;
        case OP_DIVF: BINARY_F(a_ / b_); break;
        case OP_CVIF:
            stack[sp] = AsInt((float)stack[sp]);
            pc += 1;
            break;
        case OP_CVFI:
            stack[sp] = FloatToInt(AsFloat(stack[sp]));
            pc += 1;
            break;
        }
    }
}
