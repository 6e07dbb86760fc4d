// Bytecode interpreter: the portable reference of the instruction set.
#include "core/common.h"

#include <string.h>

// Operand-stack entries of one run. Slot 0 stays unused so that an
// instruction run on an empty stack touches only the array; the depth is
// checked after every instruction that changes it, as compiled code does.
#define INTERP_OPSTACK   256
// Padding entries behind the code so an operand fetch never leaves it.
#define INTERP_CODE_PAD  8
// Bytecode call depth at which a run is stopped (compiled code is stopped
// by its machine-stack budget at about the same depth).
#define INTERP_MAX_DEPTH (VM_MACHINE_STACK_BUDGET / 4)

// Each code byte position has a dispatch entry: the opcode to run there
// and the 32-bit value that follows the position. At an instruction's start
// the opcode may be a fused pair (below); elsewhere (a return can land in
// an operand) it is the position's own value read as an opcode, a value
// that is none reading as OP_UNDEF, which does the same.
typedef struct {
    int op;
    int arg;
} interpEntry_t;

// Pairs rewritten at load time into one entry of the first: each does what
// the two do in turn, faults included.
enum {
    FUSED_LOCAL_LOAD4 = OP_NUM_OPS,
    FUSED_CONST_ADD,
    FUSED_CONST_SUB,
    FUSED_CONST_MUL,
    FUSED_CONST_BAND,
    FUSED_CONST_BOR,
    FUSED_CONST_BXOR,
    FUSED_CONST_LSH,
    FUSED_CONST_RSHI,
    FUSED_CONST_RSHU,
    // CONST k then an integer branch, in the branches' order
    FUSED_CONST_EQ,
    FUSED_CONST_NE,
    FUSED_CONST_LTI,
    FUSED_CONST_LEI,
    FUSED_CONST_GTI,
    FUSED_CONST_GEI,
    FUSED_CONST_LTU,
    FUSED_CONST_LEU,
    FUSED_CONST_GTU,
    FUSED_CONST_GEU,
    INTERP_NUM_OPS
};

int vm_fuseInstructionPairs = 1;

static int FusedPair(int first, int second)
{
    if (!vm_fuseInstructionPairs)
        return 0;
    if (first == OP_LOCAL && second == OP_LOAD4)
        return FUSED_LOCAL_LOAD4;
    if (first != OP_CONST)
        return 0;
    switch (second) {
    case OP_ADD:
        return FUSED_CONST_ADD;
    case OP_SUB:
        return FUSED_CONST_SUB;
    case OP_MULI:
    case OP_MULU:
        return FUSED_CONST_MUL;
    case OP_BAND:
        return FUSED_CONST_BAND;
    case OP_BOR:
        return FUSED_CONST_BOR;
    case OP_BXOR:
        return FUSED_CONST_BXOR;
    case OP_LSH:
        return FUSED_CONST_LSH;
    case OP_RSHI:
        return FUSED_CONST_RSHI;
    case OP_RSHU:
        return FUSED_CONST_RSHU;
    }
    if (second >= OP_EQ && second <= OP_GEU)
        return FUSED_CONST_EQ + (second - OP_EQ);
    return 0;
}

void VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header, const uint8_t *code)
{
    int length = header->codeLength;
    int count = header->instructionCount;
    // The words as the instruction set reads them: the opcode at an
    // instruction's start, its operand in the next position.
    int *cb = (int *)Hunk_AllocateTempMemory((length + INTERP_CODE_PAD) * (int)sizeof(int));
    memset(cb, 0, (length + INTERP_CODE_PAD) * sizeof(int));

    int pc = 0;
    for (int i = 0; i < count; i++) {
        vmInstruction_t ins;
        VM_DecodeInstruction(header, code, &pc, "VM_PrepareInterpreter", &ins);
        vm->instructionPointers[i] = ins.pc;
        cb[ins.pc] = ins.op;
        if (VM_OperandBytes(ins.op))
            cb[ins.pc + 1] = ins.operand;
    }
    // Conditional branches land directly on positions.
    for (int i = 0; i < count; i++) {
        int at = (int)vm->instructionPointers[i];
        int op = cb[at];
        if (op >= OP_EQ && op <= OP_GEF) {
            int target = cb[at + 1];
            if (target < 0 || target >= count) {
                Hunk_FreeTempMemory(cb);
                VM_Destroy(vm);
                Com_RaiseError(ERRLEVEL_DROP, "VM_PrepareInterpreter: bad branch target %i at instruction %i",
                               target, i);
            }
            cb[at + 1] = (int)vm->instructionPointers[target];
        }
    }

    interpEntry_t *entries =
        (interpEntry_t *)Hunk_Alloc((length + INTERP_CODE_PAD) * (int)sizeof(interpEntry_t), 0);
    for (int p = 0; p < length + INTERP_CODE_PAD; p++) {
        entries[p].op = cb[p] >= 0 && cb[p] < OP_NUM_OPS ? cb[p] : OP_UNDEF;
        entries[p].arg = p + 1 < length + INTERP_CODE_PAD ? cb[p + 1] : 0;
    }
    for (int i = 0; i + 1 < count; i++) {
        int at = (int)vm->instructionPointers[i];
        int fused = FusedPair(cb[at], cb[vm->instructionPointers[i + 1]]);
        if (fused)
            entries[at].op = fused;
    }
    Hunk_FreeTempMemory(cb);
    vm->codeBase = (uint8_t *)entries;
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

// The bits of a float operation's result. A NaN operand's payload passes
// on, quieted, the lower entry's first, as the processor's operation on
// (next, top) gives it; C leaves the operands' order to the compiler, which
// may swap them for addition and multiplication.
static inline int FloatResult(float next, float top, float result)
{
    if (result == result)
        return AsInt(result);
    if (next != next)
        return AsInt(next) | 0x00400000;
    if (top != top)
        return AsInt(top) | 0x00400000;
    return AsInt(result); // an invalid operation's default NaN
}

// Float to int truncating toward zero; NaN and values out of range give
// 0x80000000, as the processor's conversion does.
static inline int FloatToInt(float f)
{
    if (!(f > -2147483904.0f && f < 2147483648.0f))
        return (int)0x80000000;
    return (int)f;
}

// Words of the data image. Every address is masked into the image, so
// a wild one stays inside the module's own memory; a load from the
// last bytes reads the zero guard behind the image.
static inline int InterpRead(const uint8_t *image, int mask, int offset)
{
    int v;
    memcpy(&v, image + (offset & mask), 4);
    return v;
}

static inline void InterpWrite(uint8_t *image, int mask, int offset, int value)
{
    memcpy(image + (offset & mask), &value, 4);
}

// The outermost call's frame, as a CALL leaves one: the return position
// -1, which its LEAVE takes for the end of the run; the word a system
// call puts its number in, unused here; the command and its arguments.
static inline void InterpWriteEntryFrame(uint8_t *image, int mask, int ps, const int *args)
{
    InterpWrite(image, mask, ps, -1);
    InterpWrite(image, mask, ps + 4, 0);
    for (int i = 0; i < 1 + VM_BYTECODE_ARGS; i++)
        InterpWrite(image, mask, ps + 8 + 4 * i, args[i]);
}

// A system call made from bytecode at program stack ps. Its handler may
// call into this same module, and that run counts its call depth from 0
// again, so this run's depth is put back after it.
static inline int InterpSystemCall(vm_t *vm, int target, int ps)
{
    int savedLevel = vm->callLevel;
    int result = VM_BytecodeSystemCall(vm, target, ps);
    vm->callLevel = savedLevel;
    return result;
}

// Runs the module's entry with args (the command and its arguments) and
// answers what it returns. Each instruction ends by jumping straight to
// the next one's label (NEXT), so that every instruction has its own
// indirect jump for the processor to predict; a fault raises a drop
// error from within. Instruction positions are the code's byte
// positions, so pc advances by 1 plus the operand's bytes (4, or 1 for
// ARG) and by the sum of both for a fused pair.
int VM_RunInterpreted(vm_t *vm, int *args)
{
    // The top entry lives in tos, a register, rather than in the array;
    // stack[sp] is stale while it does, and every entry below it is
    // current.
    int stack[INTERP_OPSTACK + 4];
    int sp = 0, tos = 0;
    const interpEntry_t *code = (const interpEntry_t *)vm->codeBase;
    uint8_t *image = vm->dataBase;
    const int mask = vm->dataMask;
    const int codeLength = vm->codeLength;
    const int count = vm->instructionCount;
    const intptr_t *positions = vm->instructionPointers;

    int entryStack = vm->programStack;
    int ps = entryStack - VM_CALL_FRAME_SIZE;
    if (ps < vm->stackBottom)
        VM_Fault(vm, VM_FAULT_PROGRAM_STACK, ps);

    auto rd = [&](int offset) { return InterpRead(image, mask, offset); };
    auto wr = [&](int offset, int value) { InterpWrite(image, mask, offset, value); };

    InterpWriteEntryFrame(image, mask, ps, args);
    vm->callLevel = 0;
    VM_SetTraceLevel(0);
    memset(stack, 0, sizeof(stack));

    // The dispatch table of opcodes to labels. A label's address exists
    // only inside this routine, so the table is filled here, at the first
    // run; an opcode not named runs as OP_UNDEF.
    static const void *labels[INTERP_NUM_OPS];
    static int labelsReady;
    if (!labelsReady) {
        for (int i = 0; i < INTERP_NUM_OPS; i++)
            labels[i] = &&op_undef;
        labels[OP_BREAK] = &&op_break;
        labels[OP_ENTER] = &&op_enter;
        labels[OP_LEAVE] = &&op_leave;
        labels[OP_CALL] = &&op_call;
        labels[OP_PUSH] = &&op_push;
        labels[OP_POP] = &&op_pop;
        labels[OP_CONST] = &&op_const;
        labels[OP_LOCAL] = &&op_local;
        labels[OP_JUMP] = &&op_jump;
        labels[OP_EQ] = &&op_eq;
        labels[OP_NE] = &&op_ne;
        labels[OP_LTI] = &&op_lti;
        labels[OP_LEI] = &&op_lei;
        labels[OP_GTI] = &&op_gti;
        labels[OP_GEI] = &&op_gei;
        labels[OP_LTU] = &&op_ltu;
        labels[OP_LEU] = &&op_leu;
        labels[OP_GTU] = &&op_gtu;
        labels[OP_GEU] = &&op_geu;
        labels[OP_EQF] = &&op_eqf;
        labels[OP_NEF] = &&op_nef;
        labels[OP_LTF] = &&op_ltf;
        labels[OP_LEF] = &&op_lef;
        labels[OP_GTF] = &&op_gtf;
        labels[OP_GEF] = &&op_gef;
        labels[OP_LOAD1] = &&op_load1;
        labels[OP_LOAD2] = &&op_load2;
        labels[OP_LOAD4] = &&op_load4;
        labels[OP_STORE1] = &&op_store1;
        labels[OP_STORE2] = &&op_store2;
        labels[OP_STORE4] = &&op_store4;
        labels[OP_ARG] = &&op_arg;
        labels[OP_BLOCK_COPY] = &&op_block_copy;
        labels[OP_SEX8] = &&op_sex8;
        labels[OP_SEX16] = &&op_sex16;
        labels[OP_NEGI] = &&op_negi;
        labels[OP_ADD] = &&op_add;
        labels[OP_SUB] = &&op_sub;
        labels[OP_DIVI] = &&op_divi;
        labels[OP_DIVU] = &&op_divu;
        labels[OP_MODI] = &&op_modi;
        labels[OP_MODU] = &&op_modu;
        labels[OP_MULI] = &&op_mul;
        labels[OP_MULU] = &&op_mul;
        labels[OP_BAND] = &&op_band;
        labels[OP_BOR] = &&op_bor;
        labels[OP_BXOR] = &&op_bxor;
        labels[OP_BCOM] = &&op_bcom;
        labels[OP_LSH] = &&op_lsh;
        labels[OP_RSHI] = &&op_rshi;
        labels[OP_RSHU] = &&op_rshu;
        labels[OP_NEGF] = &&op_negf;
        labels[OP_ADDF] = &&op_addf;
        labels[OP_SUBF] = &&op_subf;
        labels[OP_DIVF] = &&op_divf;
        labels[OP_MULF] = &&op_mulf;
        labels[OP_CVIF] = &&op_cvif;
        labels[OP_CVFI] = &&op_cvfi;
        labels[FUSED_LOCAL_LOAD4] = &&fused_local_load4;
        labels[FUSED_CONST_ADD] = &&fused_const_add;
        labels[FUSED_CONST_SUB] = &&fused_const_sub;
        labels[FUSED_CONST_MUL] = &&fused_const_mul;
        labels[FUSED_CONST_BAND] = &&fused_const_band;
        labels[FUSED_CONST_BOR] = &&fused_const_bor;
        labels[FUSED_CONST_BXOR] = &&fused_const_bxor;
        labels[FUSED_CONST_LSH] = &&fused_const_lsh;
        labels[FUSED_CONST_RSHI] = &&fused_const_rshi;
        labels[FUSED_CONST_RSHU] = &&fused_const_rshu;
        labels[FUSED_CONST_EQ] = &&fused_const_eq;
        labels[FUSED_CONST_NE] = &&fused_const_ne;
        labels[FUSED_CONST_LTI] = &&fused_const_lti;
        labels[FUSED_CONST_LEI] = &&fused_const_lei;
        labels[FUSED_CONST_GTI] = &&fused_const_gti;
        labels[FUSED_CONST_GEI] = &&fused_const_gei;
        labels[FUSED_CONST_LTU] = &&fused_const_ltu;
        labels[FUSED_CONST_LEU] = &&fused_const_leu;
        labels[FUSED_CONST_GTU] = &&fused_const_gtu;
        labels[FUSED_CONST_GEU] = &&fused_const_geu;
        labelsReady = 1;
    }

    // The operand stack's depth is checked after each change, as compiled
    // code checks it; sp 0 is the empty stack.
#define CHECK_SP()                                                                                           \
    do {                                                                                                     \
        if ((unsigned)sp > INTERP_OPSTACK)                                                                   \
            VM_Fault(vm, VM_FAULT_OPSTACK, sp);                                                              \
    } while (0)
#define PUSH(v)                                                                                              \
    do {                                                                                                     \
        int pushed_ = (v);                                                                                   \
        stack[sp] = tos;                                                                                     \
        sp++;                                                                                                \
        CHECK_SP();                                                                                          \
        tos = pushed_;                                                                                       \
    } while (0)
// Drops the top entry; the next one becomes the top.
#define DROP1()                                                                                              \
    do {                                                                                                     \
        sp--;                                                                                                \
        CHECK_SP();                                                                                          \
        tos = stack[sp];                                                                                     \
    } while (0)
#define NEXT() goto *labels[code[pc].op]
// Pops two entries: next_ the lower, top_ the upper.
#define POP2(next_, top_)                                                                                    \
    top_ = tos;                                                                                              \
    sp -= 2;                                                                                                 \
    CHECK_SP();                                                                                              \
    next_ = stack[sp + 1];                                                                                   \
    tos = stack[sp]
// Branch targets were resolved to positions at load (the entry's arg).
#define BRANCH_TO(cond, at, fallThrough)                                                                     \
    do {                                                                                                     \
        pc = (cond) ? code[at].arg : (fallThrough);                                                          \
        /* a return into an operand can reach an unresolved target */                                        \
        if ((unsigned)pc >= (unsigned)codeLength)                                                            \
            VM_Fault(vm, VM_FAULT_BAD_JUMP, pc);                                                             \
        NEXT();                                                                                              \
    } while (0)
#define BRANCH(cond)                                                                                         \
    do {                                                                                                     \
        int next_, top_;                                                                                     \
        POP2(next_, top_);                                                                                   \
        (void)next_;                                                                                         \
        (void)top_;                                                                                          \
        BRANCH_TO(cond, pc, pc + 5);                                                                         \
    } while (0)
// CONST k, then the branch five positions on. k never enters the
// stack, but the depth CONST would have reached is checked all the same,
// so that the fused pair faults where the two would.
#define FUSED_BRANCH(cond)                                                                                   \
    do {                                                                                                     \
        int top_ = code[pc].arg;                                                                             \
        if ((unsigned)(sp + 1) > INTERP_OPSTACK)                                                             \
            VM_Fault(vm, VM_FAULT_OPSTACK, sp + 1);                                                          \
        sp--;                                                                                                \
        CHECK_SP();                                                                                          \
        int next_ = tos;                                                                                     \
        tos = stack[sp];                                                                                     \
        BRANCH_TO(cond, pc + 5, pc + 10);                                                                    \
    } while (0)
#define UNS(v) ((uint32_t)(v))
#define BINARY(expr)                                                                                         \
    do {                                                                                                     \
        uint32_t b_ = (uint32_t)tos;                                                                         \
        sp--;                                                                                                \
        CHECK_SP();                                                                                          \
        uint32_t a_ = (uint32_t)stack[sp];                                                                   \
        tos = (int)(expr);                                                                                   \
        pc += 1;                                                                                             \
        NEXT();                                                                                              \
    } while (0)
// CONST k, then the operation: the depth check as in FUSED_BRANCH.
#define FUSED_BINARY(expr)                                                                                   \
    do {                                                                                                     \
        if ((unsigned)(sp + 1) > INTERP_OPSTACK)                                                             \
            VM_Fault(vm, VM_FAULT_OPSTACK, sp + 1);                                                          \
        uint32_t a_ = (uint32_t)tos, b_ = (uint32_t)code[pc].arg;                                            \
        tos = (int)(expr);                                                                                   \
        pc += 6;                                                                                             \
        NEXT();                                                                                              \
    } while (0)
#define BINARY_F(expr)                                                                                       \
    do {                                                                                                     \
        float b_ = AsFloat(tos);                                                                             \
        sp--;                                                                                                \
        CHECK_SP();                                                                                          \
        float a_ = AsFloat(stack[sp]);                                                                       \
        tos = FloatResult(a_, b_, expr);                                                                     \
        pc += 1;                                                                                             \
        NEXT();                                                                                              \
    } while (0)

    int pc = (int)positions[0];
    NEXT();

op_undef:
    // Runs as no operation, as compiled code runs it; the padding behind
    // the code reads as OP_UNDEF, so running off the end stops here.
    if (pc >= codeLength)
        VM_Fault(vm, VM_FAULT_CODE_END, pc);
    pc += 1;
    NEXT();
op_break:
    vm->breakCount++;
    pc += 1;
    NEXT();
op_enter:
    // Frames grow down; one below the stack's bottom would overwrite the
    // module's own data.
    ps -= code[pc].arg;
    if (ps < vm->stackBottom)
        VM_Fault(vm, VM_FAULT_PROGRAM_STACK, ps);
    pc += 5;
    NEXT();
op_leave : {
    // Frees the frame ENTER took, which brings ps back to where CALL
    // stored the return position; the entry frame's -1 there ends the
    // run, with only the answer left on the stack.
    ps += code[pc].arg;
    int r = rd(ps);
    if (r == -1) {
        if (sp != 1)
            VM_Fault(vm, VM_FAULT_ENTRY_OPSTACK, sp);
        vm->programStack = entryStack;
        return tos;
    }
    // the module's own stores can change a return position
    if (r < 0 || r >= codeLength)
        VM_Fault(vm, VM_FAULT_BAD_RETURN, r);
    vm->callLevel--;
    pc = r;
    NEXT();
}
op_call : {
    // The target is an instruction number, or a system call's negative
    // number; the return position, just past the CALL, goes to the bottom
    // of the caller's frame, where the callee's LEAVE finds it.
    int target = tos;
    DROP1();
    wr(ps, pc + 1);
    if (target >= 0) {
        if (target >= count)
            VM_Fault(vm, VM_FAULT_BAD_CALL, target);
        if (++vm->callLevel > INTERP_MAX_DEPTH)
            VM_Fault(vm, VM_FAULT_CALL_DEPTH, vm->callLevel);
        pc = (int)positions[target];
    } else {
        PUSH(InterpSystemCall(vm, target, ps));
        // read back: the handler wrote into the image, maybe over it
        pc = rd(ps);
        if (pc < 0 || pc >= codeLength)
            VM_Fault(vm, VM_FAULT_BAD_RETURN, pc);
    }
    NEXT();
}
op_push:
    PUSH(0);
    pc += 1;
    NEXT();
op_pop:
    DROP1();
    pc += 1;
    NEXT();
op_const:
    PUSH(code[pc].arg);
    pc += 5;
    NEXT();
op_local:
    PUSH(ps + code[pc].arg);
    pc += 5;
    NEXT();
op_jump : {
    // an instruction number, computed by the module, so checked
    int target = tos;
    DROP1();
    if ((unsigned)target >= (unsigned)count)
        VM_Fault(vm, VM_FAULT_BAD_JUMP, target);
    pc = (int)positions[target];
    NEXT();
}
op_eq:
    BRANCH(next_ == top_);
op_ne:
    BRANCH(next_ != top_);
op_lti:
    BRANCH(next_ < top_);
op_lei:
    BRANCH(next_ <= top_);
op_gti:
    BRANCH(next_ > top_);
op_gei:
    BRANCH(next_ >= top_);
op_ltu:
    BRANCH(UNS(next_) < UNS(top_));
op_leu:
    BRANCH(UNS(next_) <= UNS(top_));
op_gtu:
    BRANCH(UNS(next_) > UNS(top_));
op_geu:
    BRANCH(UNS(next_) >= UNS(top_));
op_eqf:
    BRANCH(AsFloat(next_) == AsFloat(top_));
op_nef:
    BRANCH(AsFloat(next_) != AsFloat(top_));
op_ltf:
    BRANCH(AsFloat(next_) < AsFloat(top_));
op_lef:
    BRANCH(AsFloat(next_) <= AsFloat(top_));
op_gtf:
    BRANCH(AsFloat(next_) > AsFloat(top_));
op_gef:
    BRANCH(AsFloat(next_) >= AsFloat(top_));
op_load1:
    tos = image[tos & mask];
    pc += 1;
    NEXT();
op_load2 : {
    uint16_t v;
    memcpy(&v, image + (tos & mask), 2);
    tos = v;
    pc += 1;
    NEXT();
}
op_load4:
    tos = rd(tos);
    pc += 1;
    NEXT();
op_store1 : {
    int address, value;
    POP2(address, value);
    image[address & mask] = (uint8_t)value;
    pc += 1;
    NEXT();
}
// Stores are aligned down, so that none reaches into the zero guard behind
// the image that unaligned loads from its last bytes read.
op_store2 : {
    int address, value;
    POP2(address, value);
    uint16_t v = (uint16_t)value;
    memcpy(image + (address & mask & ~1), &v, 2);
    pc += 1;
    NEXT();
}
op_store4 : {
    int address, value;
    POP2(address, value);
    memcpy(image + (address & mask & ~3), &value, 4);
    pc += 1;
    NEXT();
}
op_arg : {
    // into the callee's argument slot, above the frame ENTER took
    int value = tos;
    DROP1();
    wr(ps + code[pc].arg, value);
    pc += 2;
    NEXT();
}
op_block_copy : {
    int dest, src;
    POP2(dest, src);
    VM_BlockCopy(vm, dest, src, code[pc].arg);
    pc += 5;
    NEXT();
}
op_sex8:
    tos = (int8_t)tos;
    pc += 1;
    NEXT();
op_sex16:
    tos = (int16_t)tos;
    pc += 1;
    NEXT();
op_negi:
    // in unsigned arithmetic, where the lowest int's negation is defined
    tos = (int)(0u - (uint32_t)tos);
    pc += 1;
    NEXT();
op_bcom:
    tos = ~tos;
    pc += 1;
    NEXT();
op_add:
    BINARY(a_ + b_);
op_sub:
    BINARY(a_ - b_);
op_mul:
    BINARY(a_ * b_);
op_band:
    BINARY(a_ & b_);
op_bor:
    BINARY(a_ | b_);
op_bxor:
    BINARY(a_ ^ b_);
// Shift counts are taken mod 32, as the processor takes them (a count of
// 32 or more is undefined in C).
op_lsh:
    BINARY(a_ << (b_ & 31));
op_rshi:
    BINARY((int)a_ >> (b_ & 31));
op_rshu:
    BINARY(a_ >> (b_ & 31));
op_divi:
op_modi : {
    // Both faults are the processor's division traps, raised as compiled
    // code raises them.
    int b = tos;
    sp--;
    CHECK_SP();
    int a = stack[sp];
    if (b == 0)
        VM_Fault(vm, VM_FAULT_DIV_ZERO, 0);
    if (b == -1 && a == (int)0x80000000)
        VM_Fault(vm, VM_FAULT_DIV_OVERFLOW, 0);
    tos = code[pc].op == OP_DIVI ? a / b : a % b;
    pc += 1;
    NEXT();
}
op_divu:
op_modu : {
    uint32_t b = (uint32_t)tos;
    sp--;
    CHECK_SP();
    uint32_t a = (uint32_t)stack[sp];
    if (b == 0)
        VM_Fault(vm, VM_FAULT_DIV_ZERO, 0);
    tos = (int)(code[pc].op == OP_DIVU ? a / b : a % b);
    pc += 1;
    NEXT();
}
op_negf:
    // a float's negation is its sign bit flipped, a NaN's payload kept
    tos ^= (int)0x80000000;
    pc += 1;
    NEXT();
op_addf:
    BINARY_F(a_ + b_);
op_subf:
    BINARY_F(a_ - b_);
op_mulf:
    BINARY_F(a_ * b_);
op_divf:
    BINARY_F(a_ / b_);
op_cvif:
    tos = AsInt((float)tos);
    pc += 1;
    NEXT();
op_cvfi:
    tos = FloatToInt(AsFloat(tos));
    pc += 1;
    NEXT();

fused_local_load4:
    PUSH(rd(ps + code[pc].arg));
    pc += 6;
    NEXT();
fused_const_add:
    FUSED_BINARY(a_ + b_);
fused_const_sub:
    FUSED_BINARY(a_ - b_);
fused_const_mul:
    FUSED_BINARY(a_ * b_);
fused_const_band:
    FUSED_BINARY(a_ & b_);
fused_const_bor:
    FUSED_BINARY(a_ | b_);
fused_const_bxor:
    FUSED_BINARY(a_ ^ b_);
fused_const_lsh:
    FUSED_BINARY(a_ << (b_ & 31));
fused_const_rshi:
    FUSED_BINARY((int)a_ >> (b_ & 31));
fused_const_rshu:
    FUSED_BINARY(a_ >> (b_ & 31));
fused_const_eq:
    FUSED_BRANCH(next_ == top_);
fused_const_ne:
    FUSED_BRANCH(next_ != top_);
fused_const_lti:
    FUSED_BRANCH(next_ < top_);
fused_const_lei:
    FUSED_BRANCH(next_ <= top_);
fused_const_gti:
    FUSED_BRANCH(next_ > top_);
fused_const_gei:
    FUSED_BRANCH(next_ >= top_);
fused_const_ltu:
    FUSED_BRANCH(UNS(next_) < UNS(top_));
fused_const_leu:
    FUSED_BRANCH(UNS(next_) <= UNS(top_));
fused_const_gtu:
    FUSED_BRANCH(UNS(next_) > UNS(top_));
fused_const_geu:
    FUSED_BRANCH(UNS(next_) >= UNS(top_));
}
