// Differential runs: many generated well-formed programs (fixed seeds) run
// interpreted and compiled must give the same result, the same drop error,
// the same system calls and the same data image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/vm_harness.h"

namespace {

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    int Below(int n) { return (int)(Next() % (uint32_t)n); }
    bool Chance(int percent) { return Below(100) < percent; }
    // A value that often lies on a boundary.
    uint32_t Interesting()
    {
        static const uint32_t special[] = { 0,          1,          2,          3,          7,
                                            8,          31,         32,         33,         0x7f,
                                            0x80,       0xff,       0x100,      0x7fff,     0x8000,
                                            0xffff,     0x10000,    0x7fffffff, 0x80000000, 0x80000001,
                                            0xffffffff, 0xfffffffe, 0xffffff80, 0xffff8000, 0x12345678 };
        switch (Below(4)) {
        case 0:
            return special[Below(sizeof(special) / sizeof(special[0]))];
        case 1:
            return (uint32_t)(Below(200) - 100);
        default:
            return Next() ^ (Next() << 21);
        }
    }
};

// Instructions the generators pick from.
const char *const kLoads[] = { "LOAD1", "LOAD2", "LOAD4" };
const char *const kStores[] = { "STORE1", "STORE2", "STORE4" };
// The last four divide.
const char *const kIntOps[] = { "ADD", "SUB",  "MULI", "MULU", "BAND", "BOR",  "BXOR",
                                "LSH", "RSHI", "RSHU", "DIVI", "DIVU", "MODI", "MODU" };
const char *const kUnaryOps[] = { "NEGI", "BCOM", "SEX8", "SEX16" };
const char *const kFloatOps[] = { "ADDF", "SUBF", "MULF", "DIVF" };
// The last six compare floats.
const char *const kBranches[] = { "EQ",  "NE",  "LTI", "LEI", "GTI", "GEI", "LTU", "LEU",
                                  "GTU", "GEU", "EQF", "NEF", "LTF", "LEF", "GTF", "GEF" };

// Frame of main: call arguments at +8..+16, locals at +24..+76.
const int kFrame = 80;
const int kLocals = 14;
const int kDataWords = 64;

class Generator {
  public:
    explicit Generator(uint64_t seed) : rng(seed) {}

    std::string Program()
    {
        out.clear();
        labels = 0;
        Line(".data");
        for (int i = 0; i < kDataWords; i++)
            Line(".word " + std::to_string((int32_t)rng.Interesting()));
        Line(".lit");
        Line("text: .string \"differential\"");
        Line(".code");
        Line("main: ENTER " + std::to_string(kFrame));
        // Command 1 (reached through the nested system call): a0 * 3 + a1.
        Line("LOCAL " + std::to_string(kFrame + 8));
        Line("LOAD4");
        Line("CONST 1");
        Line("EQ sub");
        for (int i = 0; i < kLocals; i++) {
            Line("LOCAL " + std::to_string(Local(i)));
            Line("CONST " + std::to_string((int32_t)rng.Interesting()));
            Line("STORE4");
        }
        int statements = 3 + rng.Below(12);
        for (int i = 0; i < statements; i++)
            Statement(0);
        // The result: an expression plus every local.
        Expr(2);
        for (int i = 0; i < kLocals; i++) {
            Line("LOCAL " + std::to_string(Local(i)));
            Line("LOAD4");
            Line(i % 2 ? "ADD" : "BXOR");
        }
        Line("LEAVE " + std::to_string(kFrame));
        Line("sub: LOCAL " + std::to_string(kFrame + 12));
        Line("LOAD4");
        Line("CONST 3");
        Line("MULI");
        Line("LOCAL " + std::to_string(kFrame + 16));
        Line("LOAD4");
        Line("ADD");
        Line("LEAVE " + std::to_string(kFrame));
        // Leaf helpers: f0..f3 (a, b) -> a op b.
        const char *ops[] = { "ADD", "SUB", "MULI", "BXOR" };
        for (int f = 0; f < 4; f++) {
            Line("f" + std::to_string(f) + ": ENTER 24");
            Line("LOCAL 32");
            Line("LOAD4");
            Line("LOCAL 36");
            Line("LOAD4");
            Line(ops[f]);
            Line("LEAVE 24");
        }
        return out;
    }

  private:
    Rng rng;
    std::string out;
    int labels = 0;

    void Line(const std::string &s) { out += s + "\n"; }
    static int Local(int i) { return 24 + 4 * i; }
    std::string Label() { return "L" + std::to_string(labels++); }

    std::string FloatConst()
    {
        static const char *f[] = { "0f",       "1f",   "-1f",         "0.5f",         "2.5f",
                                   "-2.5f",    "3.5f", "1e6f",        "-7.25f",       "1e-3f",
                                   "123.456f", "-0f",  "2147483648f", "-2147483904f", "1e30f" };
        return f[rng.Below(sizeof(f) / sizeof(f[0]))];
    }

    // Any image address: data words, text, the stack area, or past the
    // image (the mask wraps it).
    std::string Address()
    {
        switch (rng.Below(5)) {
        case 0:
            return std::to_string(4 * rng.Below(kDataWords));
        case 1:
            return std::to_string(rng.Below(4 * kDataWords + 16));
        case 2:
            return "text+" + std::to_string(rng.Below(12));
        case 3:
            return std::to_string(0x20000 - 4 * (1 + rng.Below(64)));
        // Anywhere in the lower half (the live frames sit at the top).
        default:
            return std::to_string((int32_t)(rng.Next() & ~(1u << 17)));
        }
    }

    // Pushes exactly one integer value.
    void Expr(int depth)
    {
        int kind = depth >= 4 ? rng.Below(3) : rng.Below(13);
        switch (kind) {
        case 0:
            Line("CONST " + std::to_string((int32_t)rng.Interesting()));
            break;
        case 1:
            Line("LOCAL " + std::to_string(Local(rng.Below(kLocals))));
            Line("LOAD4");
            break;
        case 2: {
            Line("CONST " + Address());
            Line(kLoads[rng.Below(3)]);
            break;
        }
        case 3:
        case 4:
        case 5: {
            const char *op = kIntOps[rng.Below(14)];
            Expr(depth + 1);
            // Divisors are mostly non-zero so that programs run on.
            if (op[0] == 'D' || (op[0] == 'M' && op[1] == 'O')) {
                if (rng.Chance(90))
                    Line("CONST " + std::to_string(rng.Chance(50) ? 1 + rng.Below(50) : -1 - rng.Below(50)));
                else
                    Expr(depth + 1);
            } else {
                Expr(depth + 1);
            }
            Line(op);
            break;
        }
        case 6: {
            Expr(depth + 1);
            Line(kUnaryOps[rng.Below(4)]);
            break;
        }
        case 7: {
            // Float work, back to an integer.
            FloatExpr(depth + 1);
            FloatExpr(depth + 1);
            Line(kFloatOps[rng.Below(4)]);
            if (rng.Chance(30))
                Line("NEGF");
            Line("CVFI");
            break;
        }
        case 8: {
            // A bytecode call.
            Expr(depth + 1);
            Expr(depth + 1);
            Line("ARG 12");
            Line("ARG 8");
            Line("CONST f" + std::to_string(rng.Below(4)));
            Line("CALL");
            break;
        }
        case 9: {
            // System call: add, or a nested call into the module.
            Expr(depth + 1);
            Expr(depth + 1);
            if (rng.Chance(50)) {
                Line("ARG 12");
                Line("ARG 8");
                Line("CONST " + std::to_string(-1 - TSYS_ADD));
            } else {
                Line("ARG 16");
                Line("ARG 12");
                Line("CONST 1");
                Line("ARG 8");
                Line("CONST " + std::to_string(-1 - TSYS_NESTED));
            }
            Line("CALL");
            break;
        }
        case 10: {
            // Conditional value.
            std::string other = Label(), done = Label();
            Condition(depth + 1, other);
            Expr(depth + 1);
            Line("CONST " + done);
            Line("JUMP");
            Line(other + ":");
            Expr(depth + 1);
            Line(done + ":");
            break;
        }
        case 11:
            Line("LOCAL " + std::to_string(Local(rng.Below(kLocals))));
            break;
        default:
            Line("CONST " + std::to_string((int32_t)rng.Interesting()));
            Line("CVIF");
            Line("CVFI");
            break;
        }
    }

    void FloatExpr(int depth)
    {
        if (rng.Chance(50)) {
            Line("CONST " + FloatConst());
        } else {
            Expr(depth + 1);
            Line("CVIF");
        }
    }

    // Pops two values; branches to target when the comparison holds.
    void Condition(int depth, const std::string &target)
    {
        int op = rng.Below(16);
        if (op >= 10) {
            FloatExpr(depth);
            FloatExpr(depth);
        } else {
            Expr(depth);
            Expr(depth);
        }
        Line(std::string(kBranches[op]) + " " + target);
    }

    void Statement(int depth)
    {
        int kind = depth >= 2 ? rng.Below(4) : rng.Below(8);
        switch (kind) {
        case 0:
        case 1:
            // Any local but the loop counter (last).
            Line("LOCAL " + std::to_string(Local(rng.Below(kLocals - 1))));
            Expr(depth);
            Line("STORE4");
            break;
        case 2: {
            Line("CONST " + Address());
            Expr(depth);
            Line(kStores[rng.Below(3)]);
            break;
        }
        case 3:
            Expr(depth);
            Line("ARG 8");
            Line("CONST " + std::to_string(-1 - TSYS_LOG));
            Line("CALL");
            Line("POP");
            break;
        case 4: {
            std::string skip = Label();
            Condition(depth, skip);
            int n = 1 + rng.Below(3);
            for (int i = 0; i < n; i++)
                Statement(depth + 1);
            Line(skip + ":");
            break;
        }
        case 5: {
            // A bounded loop on one local counter (local 13).
            std::string top = Label();
            int counter = Local(kLocals - 1);
            Line("LOCAL " + std::to_string(counter));
            Line("CONST " + std::to_string(1 + rng.Below(4)));
            Line("STORE4");
            Line(top + ":");
            int n = 1 + rng.Below(2);
            for (int i = 0; i < n; i++)
                Statement(depth + 2);
            Line("LOCAL " + std::to_string(counter));
            Line("LOCAL " + std::to_string(counter));
            Line("LOAD4");
            Line("CONST 1");
            Line("SUB");
            Line("STORE4");
            Line("LOCAL " + std::to_string(counter));
            Line("LOAD4");
            Line("CONST 0");
            Line("GTI " + top);
            break;
        }
        case 6:
            Line("CONST " + Address());
            Line("CONST " + Address());
            Line("BLOCK_COPY " + std::to_string(rng.Below(40)));
            break;
        default:
            Expr(depth);
            Line("POP");
            break;
        }
    }
};

struct Outcome {
    int result = 0;
    std::string error;
    std::vector<int> log;
    std::vector<uint8_t> image;
    int breaks = 0;
};

Outcome RunOnce(const std::string &source, vmLoadMode_t mode)
{
    static Outcome o;
    static vm_t *vm;
    o = Outcome();
    VmHarness::LogLength() = 0;
    vm = nullptr;
    if (RaisesError([&] {
            vm = VmHarness::Load("gen", source, mode);
            o.result = VM_Call(vm, 0);
        })) {
        o.error = com_errorText;
        VM_ResetCallState();
    }
    o.log.assign(VmHarness::Log(), VmHarness::Log() + VmHarness::LogLength());
    if (vm) {
        o.image.assign(vm->dataBase, vm->dataBase + vm->dataMask + 1);
        o.breaks = vm->breakCount;
    }
    VM_ClearAll();
    return o;
}

TEST(VmDifferential, GeneratedProgramsAgree)
{
    Com_StartHunk();
    int ran = 0, errors = 0;
    for (int seed = 1; seed <= 400; seed++) {
        std::string source = Generator(seed).Program();
        Outcome a = RunOnce(source, VM_LOAD_INTERPRETED);
        Outcome b = RunOnce(source, VM_LOAD_COMPILED);
        ASSERT_EQ(a.error, b.error) << "seed " << seed << "\n" << source;
        ASSERT_EQ(a.result, b.result) << "seed " << seed << "\n" << source;
        ASSERT_EQ(a.log, b.log) << "seed " << seed;
        ASSERT_TRUE(a.image == b.image) << "seed " << seed << "\n" << source;
        ran++;
        errors += !a.error.empty();
        VM_ClearAll();
        Hunk_Clear();
    }
    EXPECT_EQ(ran, 400);
    // Some programs divide by zero: the drop errors were compared too.
    EXPECT_GT(errors, 0);
    EXPECT_LT(errors, 200);
}

// Pairs the compiler takes as one (a constant and the operation, branch or
// jump after it; a local and its load), with control reaching the second
// instruction of a pair by a jump, a branch and a fall-through, and the
// faults the first instruction's push or the second's pop can raise.
TEST(VmDifferential, FusedPairsAgree)
{
    Com_StartHunk();
    const char *cases[] = {
        // a jump and a branch to the second instruction of a pair
        "ENTER 8\nCONST 10\nCONST 20\nCONST mid\nJUMP\nCONST 1000\nmid: ADD\nLEAVE 8\n",
        "ENTER 8\nCONST 10\nCONST 20\nCONST 1\nCONST 1\nEQ mid\nCONST 1000\nmid: SUB\nLEAVE 8\n",
        "ENTER 8\nCONST 10\nCONST 20\nCONST 1\nCONST 3\nLTI mid\nCONST 2\nmid: LSH\nLEAVE 8\n",
        "ENTER 8\nCONST 7\nCONST 7\nCONST 2\nCONST 2\nGEI mid\nCONST 9\nmid: LTI out\nCONST 1\nLEAVE 8\nout: "
        "CONST 2\nLEAVE 8\n",
        "ENTER 8\nLOCAL 0\nCONST 77\nSTORE4\nLOCAL 0\nCONST 1\nCONST 1\nEQ mid\nLOCAL 4\nmid: LOAD4\nLEAVE "
        "8\n",
        // every folded operation, with constants that matter
        "ENTER 8\nCONST 0x7fffffff\nCONST 3\nADD\nCONST -5\nSUB\nCONST 0xff00ff\nBAND\nCONST 0x10\nBOR\n"
        "CONST 0x5a5a\nBXOR\nCONST -7\nMULI\nCONST 0x9e3779b9\nMULU\nCONST 35\nLSH\nCONST 33\nRSHI\n"
        "CONST 2\nRSHU\nLEAVE 8\n",
        // constant branches of every kind, signed and unsigned
        "ENTER 8\nCONST 0\nCONST -1\nCONST 1\nLTU a\nCONST 100\nADD\na: CONST -1\nCONST 1\nLTI b\nCONST "
        "200\nADD\n"
        "b: CONST 5\nCONST 5\nLEU c\nCONST 300\nADD\nc: CONST 5\nCONST 6\nGTU d\nCONST 400\nADD\n"
        "d: CONST 5\nCONST 5\nNE e\nCONST 500\nADD\ne: CONST 5\nCONST 4\nGEU f\nCONST 600\nADD\n"
        "f: CONST -3\nCONST -3\nLEI g\nCONST 700\nADD\ng: CONST -3\nCONST -4\nGTI h\nCONST 800\nADD\n"
        "h: CONST 8\nCONST 8\nGEI k\nCONST 900\nADD\nk: LEAVE 8\n",
        // a constant jump to a bad instruction, and a negative one
        "ENTER 8\nCONST 5000\nJUMP\nCONST 1\nLEAVE 8\n",
        "ENTER 8\nCONST -2\nJUMP\nCONST 1\nLEAVE 8\n",
        // a constant branch and a folded operation on an empty stack
        "ENTER 8\nCONST 3\nEQ l\nl: CONST 1\nLEAVE 8\n",
        "ENTER 8\nCONST 3\nADD\nLEAVE 8\n",
        // pushes until the stack is full, ending in each kind of pair
        "ENTER 8\nl: CONST 1\nCONST 2\nADD\nCONST 9\nCONST l\nJUMP\n",
        "ENTER 8\nl: LOCAL 0\nLOAD4\nCONST l\nJUMP\n",
        "ENTER 8\nl: CONST 1\nCONST 1\nCONST 1\nEQ l\nLEAVE 8\n",
        // the last instruction as the second of a pair, falling off the end
        "ENTER 8\nCONST 1\nCONST 2\nADD\n",
    };
    // The two forms word a stack left unbalanced at the end apart.
    auto unbalanced = [](std::string error) {
        if (error.find("Interpreter error: opStack") == 0 || error == "opStack corrupted in compiled code")
            return std::string("unbalanced");
        return error;
    };
    for (const char *source : cases) {
        Outcome a = RunOnce(source, VM_LOAD_INTERPRETED);
        Outcome b = RunOnce(source, VM_LOAD_COMPILED);
        // the operand stacks differ in size, so an overflow is compared by its text alone
        EXPECT_EQ(unbalanced(a.error), unbalanced(b.error)) << source;
        if (a.error.empty()) {
            EXPECT_EQ(a.result, b.result) << source;
            EXPECT_TRUE(a.image == b.image) << source;
        }
        VM_ClearAll();
        Hunk_Clear();
    }
}

// What the compiler keeps in registers and folds: deep expressions that
// outgrow the registers, float work mixed with integer work, locals whose
// value a register holds while stores through other addresses, arguments,
// copies and system calls write them, shifts and divisions whose operands
// sit in the registers they need, byte stores of every register, and entries
// into the middle of an expression through a computed jump. Each program
// leaves its result and its image to compare.
TEST(VmDifferential, CompilerPatternsAgree)
{
    Com_StartHunk();
    std::string deep = "ENTER 16\n";
    for (int i = 1; i <= 12; i++)
        deep += "CONST " + std::to_string(i * 7919) + "\n";
    for (int i = 1; i < 12; i++)
        deep += i % 3 ? "ADD\n" : "MULI\n";
    deep += "LEAVE 16\n";
    std::string deepFloat = "ENTER 16\n";
    for (int i = 1; i <= 10; i++)
        deepFloat += "LOCAL 0\nCONST " + std::to_string(i) + "\nSTORE4\nLOCAL 0\nLOAD4\nCVIF\n";
    for (int i = 1; i < 10; i++)
        deepFloat += i % 2 ? "ADDF\n" : "MULF\n";
    deepFloat += "CVFI\nLEAVE 16\n";
    std::string mixed = "ENTER 16\n";
    for (int i = 1; i <= 6; i++)
        mixed += "CONST " + std::to_string(i * 3) + "\nLOCAL 4\nCONST " + std::to_string(i) +
                 "\nSTORE4\nLOCAL 4\nLOAD4\nCVIF\n";
    for (int i = 1; i <= 6; i++)
        mixed += "CVFI\nADD\n";
    for (int i = 1; i < 6; i++)
        mixed += "BXOR\n";
    mixed += "LEAVE 16\n";
    // byte stores of values (and through addresses) that loads put in
    // whichever registers are free, every one of them in turn
    std::string bytes = "ENTER 40\n";
    for (int i = 0; i < 8; i++)
        bytes += "LOCAL " + std::to_string(4 * i) + "\nCONST " + std::to_string(0x101 * (i + 1) + 0x30) +
                 "\nSTORE4\n";
    for (int round = 0; round < 4; round++) {
        for (int i = 0; i < 4; i++)
            bytes += "LOCAL " + std::to_string(4 * ((i + round) % 4)) + "\nLOAD4\nLOCAL " +
                     std::to_string(16 + 4 * ((i + round) % 4)) + "\nLOAD4\n";
        bytes += round % 2 ? "STORE2\nSTORE1\nSTORE1\nSTORE2\n" : "STORE1\nSTORE1\nSTORE1\nSTORE1\n";
    }
    bytes += "CONST 0x131\nLOAD4\nCONST 0x232\nLOAD4\nADD\nCONST 0x333\nLOAD4\nADD\nCONST 0x434\nLOAD2\nADD\n"
             "CONST 0x130\nLOAD1\nADD\nLEAVE 40\n";
    const std::string cases[] = {
        deep,
        deepFloat,
        mixed,
        // a local kept in a register, then written through its address, an
        // alias of its offset past the image's size, an argument and a copy
        "ENTER 32\nLOCAL 8\nCONST 5\nSTORE4\nLOCAL 8\nLOAD4\nLOCAL 8\nSTORE4\nLOCAL 8\nCONST 9\nSTORE4\n"
        "LOCAL 8\nLOAD4\nLOCAL 0\nSTORE4\nLOCAL 8\nLOAD4\nCONST 0\nLOCAL 8\nADD\nCONST 77\nSTORE4\nLOCAL "
        "8\nLOAD4\n"
        "ADD\nLEAVE 32\n",
        // (the address computed: kept in local 0, then loaded)
        "ENTER 32\nLOCAL 0\nLOCAL 8\nSTORE4\nLOCAL 8\nCONST 5\nSTORE4\nLOCAL 8\nLOAD4\nLOCAL 0\nLOAD4\n"
        "CONST 6\nSTORE4\nLOCAL 8\nLOAD4\nLOCAL 0\nLOAD4\nCONST 2\nADD\nCONST 0x7f\nSTORE1\nLOCAL 8\nLOAD4\n"
        "ADD\nADD\nLEAVE 32\n",
        "ENTER 32\nLOCAL 12\nCONST 1\nSTORE4\nLOCAL 12\nLOAD4\nLOCAL 131084\nCONST 40\nSTORE4\nLOCAL "
        "12\nLOAD4\n"
        "ADD\nLEAVE 32\n",
        "ENTER 32\nLOCAL 8\nCONST 3\nSTORE4\nLOCAL 8\nLOAD4\nCONST 11\nARG 8\nLOCAL 8\nLOAD4\nADD\nLEAVE "
        "32\n",
        "ENTER 32\nLOCAL 16\nCONST 3\nSTORE4\nLOCAL 20\nCONST 4\nSTORE4\nLOCAL 16\nLOAD4\nLOCAL 16\nLOCAL "
        "20\n"
        "BLOCK_COPY 4\nLOCAL 16\nLOAD4\nADD\nLEAVE 32\n",
        "ENTER 32\nLOCAL 8\nCONST 0x01020304\nSTORE4\nLOCAL 8\nLOAD4\nLOCAL 9\nCONST 0xff\nSTORE1\nLOCAL "
        "8\nLOAD4\n"
        "LOCAL 10\nCONST 0xeeee\nSTORE2\nLOCAL 8\nLOAD4\nBXOR\nBXOR\nLEAVE 32\n",
        // a system call writes the local between two reads
        "ENTER 32\nLOCAL 8\nCONST 6\nSTORE4\nLOCAL 8\nLOAD4\nCONST 5\nARG 8\nCONST " +
            std::to_string(-1 - TSYS_LOG) + "\nCALL\nPOP\nLOCAL 8\nLOAD4\nADD\nLEAVE 32\n",
        // a value read twice from one register, one copy changed
        "ENTER 16\nLOCAL 0\nCONST 21\nSTORE4\nLOCAL 0\nLOAD4\nLOCAL 0\nLOAD4\nCONST 1\nADD\nLOCAL 0\nLOAD4\n"
        "MULI\nSUB\nLOCAL 0\nLOAD4\nADD\nLEAVE 16\n",
        // a program stack that is not word-aligned: no register keeps a local
        "ENTER 18\nLOCAL 2\nCONST 0x11223344\nSTORE4\nLOCAL 2\nLOAD4\nLOCAL 0\nLOAD4\nADD\nLEAVE 18\n",
        // shifts by amounts in every register, shifted values in ecx
        "ENTER 16\nCONST 1\nCONST 2\nCONST 3\nCONST 4\nLOCAL 0\nCONST 5\nSTORE4\nLOCAL 0\nLOAD4\nLSH\n"
        "LOCAL 0\nLOAD4\nRSHI\nCONST 0x80000000\nLOCAL 0\nLOAD4\nRSHU\nADD\nADD\nADD\nADD\nLEAVE 16\n",
        "ENTER 16\nLOCAL 0\nCONST -100\nSTORE4\nLOCAL 4\nCONST 3\nSTORE4\nLOCAL 0\nLOAD4\nLOCAL "
        "4\nLOAD4\nRSHI\n"
        "LOCAL 4\nLOAD4\nLOCAL 0\nLOAD4\nLSH\nBXOR\nLEAVE 16\n",
        // divisions of values held in eax, ecx and edx, by constants and
        // registers, with entries cached below them
        "ENTER 16\nCONST 1000\nCONST 77\nCONST 999\nLOCAL 0\nCONST 7\nSTORE4\nLOCAL 0\nLOAD4\nDIVI\nCONST "
        "-3\n"
        "MODI\nCONST 5\nDIVU\nADD\nLOCAL 0\nLOAD4\nMODU\nADD\nLEAVE 16\n",
        "ENTER 16\nCONST -7\nCONST 2\nDIVI\nCONST -7\nCONST 2\nMODI\nCONST 7\nCONST "
        "-2\nMODI\nADD\nADD\nLEAVE 16\n",
        bytes,
        "ENTER 16\nCONST 64\nCONST 65\nCONST 66\nCONST 67\nCONST 100\nCONST 0x1234\nSTORE1\nCONST 101\n"
        "CONST 0x5678\nSTORE2\nSTORE1\nSTORE1\nCONST 64\nLOAD4\nLEAVE 16\n",
        // float compares against constants and registers, NaN included
        "ENTER 16\nCONST 1.5f\nCONST 2.5f\nLTF a\nCONST 1\nLEAVE 16\na: CONST 0x7fc00000\nCONST 1f\nNEF b\n"
        "CONST 2\nLEAVE 16\nb: CONST 0x7fc00000\nCONST 0x7fc00000\nEQF c\nCONST 2.5f\nCONST 2.5f\nGEF d\n"
        "c: CONST 3\nLEAVE 16\nd: LOCAL 0\nCONST -0f\nSTORE4\nLOCAL 0\nLOAD4\nCONST 0f\nEQF e\nCONST "
        "4\nLEAVE 16\n"
        "e: CONST 3.75f\nNEGF\nCVFI\nLEAVE 16\n",
        // local addresses spilled, added to and passed on
        "ENTER 40\nLOCAL 0\nLOCAL 4\nLOCAL 8\nLOCAL 12\nLOCAL 16\nLOCAL 20\nLOCAL 24\nLOCAL 28\nLOCAL 32\n"
        "CONST 4\nADD\nSUB\nSUB\nSUB\nSUB\nSUB\nSUB\nSUB\nSUB\nLEAVE 40\n",
        // a computed jump into the middle of an expression, and into the
        // second instruction of a folded constant operation
        "ENTER 16\nCONST 5\nCONST 100\nCONST 9\nLOCAL 0\nCONST mid\nSTORE4\nLOCAL 0\nLOAD4\nJUMP\nCONST "
        "1000\n"
        "mid: ADD\nADD\nLEAVE 16\n",
        "ENTER 16\nLOCAL 0\nCONST 11\nSTORE4\nCONST 3\nCONST 8\nLOCAL 0\nLOAD4\nJUMP\nCONST 1\nCONST "
        "2\nCONST 6\n"
        "MULI\nADD\nLEAVE 16\n",
        // a folded constant compare and jump whose outcome is known
        "ENTER 16\nCONST 3\nCONST 3\nEQ a\nCONST 1\nLEAVE 16\na: CONST 4\nCONST 3\nLTU b\nCONST 7\n"
        "CONST 5\nCONST 2\nCONST 1\nGTI c\nb: CONST 8\nCONST 9\nc: ADD\nLEAVE 16\n",
        // a frame entered while a local's address and value are held
        "ENTER 16\nLOCAL 0\nCONST 111\nSTORE4\nLOCAL 4\nCONST 222\nSTORE4\nLOCAL 4\nENTER 4\nLOAD4\n"
        "LOCAL 4\nLOAD4\nADD\nENTER -4\nLEAVE 16\n",
        // a local kept in a register whose register then takes an entry
        // moved out of ecx for a shift count
        "ENTER 52\nLOCAL 28\nCONST 5\nCVFI\nSTORE4\nCONST 2003313257\nCVFI\nCONST 776647635\nLOCAL 24\n"
        "LOCAL 4\nSTORE4\nLOCAL 24\nRSHI\nBOR\nLOCAL 24\nLOAD4\nBXOR\nLOCAL 28\nBXOR\nLEAVE 52\n",
        // a register stored at an unaligned local, which the store aligns
        // onto the local a register keeps
        "ENTER 16\nLOCAL 8\nCONST 5\nSTORE4\nLOCAL 8\nLOAD4\nLOCAL 10\nLOCAL 0\nSTORE4\nLOCAL 8\nLOAD4\nADD\n"
        "LEAVE 16\n",
        // a computed jump to where the code keeps a local in a register
        // (the code before the target, which loads it, never runs)
        ".data\nt: .word mid\n.code\nENTER 16\nLOCAL 0\nCONST 7\nSTORE4\nCONST t\nLOAD4\nJUMP\nLOCAL "
        "0\nLOAD4\n"
        "POP\nLOCAL 8\nCONST 3\nSTORE4\nmid: LOCAL 0\nLOAD4\nLEAVE 16\n",
        // a call in the middle of an expression, its result used after
        "ENTER 24\nCONST 10\nCONST 20\nCONST 3\nARG 8\nCONST 4\nARG 12\nCONST f\nCALL\nMULI\nADD\nLEAVE 24\n"
        "f: ENTER 8\nLOCAL 16\nLOAD4\nLOCAL 20\nLOAD4\nSUB\nLEAVE 8\n",
    };
    int i = 0;
    for (const std::string &source : cases) {
        SCOPED_TRACE("case " + std::to_string(i++));
        Outcome a = RunOnce(source, VM_LOAD_INTERPRETED);
        Outcome b = RunOnce(source, VM_LOAD_COMPILED);
        EXPECT_EQ(a.error, "") << source;
        EXPECT_EQ(a.error, b.error) << source;
        EXPECT_EQ(a.result, b.result) << source;
        EXPECT_TRUE(a.image == b.image) << source;
        VM_ClearAll();
        Hunk_Clear();
    }
}

// A fault inside a run of instructions comes where the interpreter raises
// it, after the stores before it and before the ones after it.
TEST(VmDifferential, FaultsLeaveTheSameImage)
{
    Com_StartHunk();
    const char *cases[] = {
        "ENTER 16\nCONST 0\nCONST 11\nSTORE4\nCONST 4\nCONST 22\nSTORE4\nPOP\nPOP\nCONST 8\nCONST "
        "33\nSTORE4\n"
        "CONST 1\nLEAVE 16\n",
        "ENTER 16\nCONST 0\nCONST 11\nSTORE4\nCONST 1\nCONST 0\nDIVI\nCONST 4\nCONST 22\nSTORE4\nLEAVE 16\n",
        "ENTER 16\nCONST 0\nCONST 11\nSTORE4\nCONST 4\nCONST 0x80000000\nCONST -1\nMODI\nSTORE4\nLEAVE 16\n",
        "ENTER 16\nCONST 0\nCONST 11\nSTORE4\nCONST 1\nCONST 2\nADD\nSTORE4\nCONST 4\nCONST 5\nSTORE4\nLEAVE "
        "16\n",
        "ENTER 16\nCONST 0\nCONST 11\nSTORE4\nCONST 7\nARG 8\nCONST 3\nCONST 4\nCONST 5000\nJUMP\n",
    };
    for (const char *source : cases) {
        Outcome a = RunOnce(source, VM_LOAD_INTERPRETED);
        Outcome b = RunOnce(source, VM_LOAD_COMPILED);
        EXPECT_NE(a.error, "") << source;
        EXPECT_EQ(a.error, b.error) << source;
        EXPECT_TRUE(a.image == b.image) << source;
        VM_ClearAll();
        Hunk_Clear();
    }
}

// ---- programs of every opcode -------------------------------------------

// A second generator, instruction by instruction: every opcode the
// interpreter runs, values waiting on the operand stack under statements
// (stores, calls, branches, loops, computed jumps), calls direct and
// through a table, frames of every alignment.
//
// A function's frame, in bytes from its programStack:
//   0        the return position its calls store
//   4        the system-call number slot
//   8..24    outgoing arguments
//   24..     free locals, which any store may write
//   then     the pointer slot (always a writable address) and two loop
//            counters, written only by ARG (exact at any alignment)
//   then     0..3 bytes of padding
// The caller's return position lies just above the frame; nothing writes it.
// The image: the tables (read only), then the data words, from which on
// stores may write up to the program stack at 0x20000.
class EveryOpcodeGenerator {
  public:
    explicit EveryOpcodeGenerator(uint64_t seed) : rng(seed) {}

    bool used[OP_NUM_OPS] = {};

    std::string Program()
    {
        std::string data = ".data\nftab: .word f1, f2, f3, " + std::to_string(-1 - TSYS_ADD) + "\n";
        for (int f = 0; f <= 3; f++)
            Function(f);
        data += tables;
        data += "words: .word";
        for (int i = 0; i < kWords; i++)
            data += std::string(i ? ", " : " ") + std::to_string((int32_t)rng.Interesting());
        data += "\n.lit\ntext: .string \"every opcode\"\n.code\n";
        return data + code;
    }

  private:
    static const int kWords = 64;
    static const int kMaxDepth = 5;

    struct Frame {
        int size, freeEnd, pointer, counter[2];
    };

    Rng rng;
    std::string code, tables;
    int labels = 0, tablesMade = 0;
    int fn = 0;      // the function being generated: 0 main, 1..3 f1..f3
    Frame fr{};      // its frame
    int loops = 0;   // loops around the current point
    int calls = 0;   // call sites in the current function
    int emitted = 0; // instructions in the current function
    int budget = 0;  // instructions it may have

    void Op(const char *name, const std::string &operand = "")
    {
        int op = YVM_OpcodeForName(name);
        EXPECT_GE(op, 0) << name;
        if (op >= 0)
            used[op] = true;
        code += name;
        if (!operand.empty())
            code += " " + operand;
        code += "\n";
        emitted++;
    }
    void Op(const char *name, int64_t n) { Op(name, std::to_string((int32_t)n)); }
    void Put(const std::string &label) { code += label + ":\n"; }
    std::string Label() { return "L" + std::to_string(labels++); }
    bool Spent() const { return emitted > budget; }

    uint32_t FloatBits()
    {
        static const uint32_t special[] = { 0x00000000, 0x80000000, 0x3f800000, 0xbf800000, 0x3f000000,
                                            0x40200000, 0x40600000, 0xc02ccccd, 0x49742400, 0x4f32d05e,
                                            0xcf000000, 0x4f000000, 0x7149f2ca, 0x000116c2, 0x00000001,
                                            0x7f7fffff, 0xff7fffff, 0x7f800000, 0xff800000, 0x7fc00000,
                                            0xffc00000, 0x7fa00000, 0x7fc12345, 0x3eaaaaab, 0xc0490fdb };
        if (rng.Chance(70))
            return special[rng.Below(sizeof(special) / sizeof(special[0]))];
        return rng.Next() ^ (rng.Next() << 21);
    }

    // Any image offset to read: tables, data, text, the free area, the live
    // frames at the top, or past the image (the mask wraps it).
    std::string AnyAddress()
    {
        switch (rng.Below(6)) {
        case 0:
            return "ftab+" + std::to_string(rng.Below(16));
        case 1:
            return "words+" + std::to_string(rng.Below(4 * kWords));
        case 2:
            return "text+" + std::to_string(rng.Below(14));
        case 3:
            return std::to_string(0x40000 - 1 - rng.Below(600));
        case 4:
            return std::to_string(0x20000 - 1 - rng.Below(64));
        default:
            return std::to_string((int32_t)rng.Next());
        }
    }

    // A constant address where width bytes may be written.
    std::string WritableAddress(int width)
    {
        if (rng.Chance(60))
            return "words+" + std::to_string(rng.Below(4 * kWords - width + 1));
        return std::to_string(0x20000 - width - rng.Below(0x10000));
    }

    // A free local where width bytes fit (a 4-byte store aligns down,
    // which stays within the frame).
    int FreeLocal(int width) { return rng.Below(fr.freeEnd - width + 1); }

    // Pushes an address where width bytes may be written.
    void WritableTarget(int width, int depth)
    {
        switch (rng.Below(6)) {
        case 0:
        case 1:
            Op("CONST", WritableAddress(width));
            break;
        case 2:
            Op("LOCAL", FreeLocal(width));
            break;
        case 3: {
            int n = FreeLocal(width);
            int k = rng.Below(n + 1);
            Op("LOCAL", n - k);
            Op("CONST", k);
            Op("ADD");
            break;
        }
        case 4:
            Op("LOCAL", fr.pointer);
            Op("LOAD4");
            break;
        default:
            // a computed offset: anything, folded into the data area
            Expr(depth + 1);
            Op("CONST", 0xfff8);
            Op("BAND");
            Op("CONST", "words");
            Op("ADD");
            break;
        }
    }

    // An address the pointer slot may hold: 4 bytes from it are writable.
    void PointerValue()
    {
        if (rng.Chance(50))
            Op("CONST", WritableAddress(4));
        else
            Op("LOCAL", FreeLocal(4));
    }

    void Function(int f)
    {
        fn = f;
        loops = 0;
        calls = 0;
        emitted = 0;
        budget = f == 0 ? 260 : 90;
        int freeLocals = 4 + rng.Below(8);
        fr.freeEnd = 24 + 4 * freeLocals;
        fr.pointer = fr.freeEnd;
        fr.counter[0] = fr.freeEnd + 4;
        fr.counter[1] = fr.freeEnd + 8;
        // (one unaligned frame anywhere stops the compiler keeping locals
        // in registers)
        fr.size = fr.freeEnd + 12 + (rng.Chance(8) ? 1 + rng.Below(3) : 0);
        std::string name = f == 0 ? "main" : "f" + std::to_string(f);
        code += name + ":\n";
        Op("ENTER", fr.size);
        if (f == 0) {
            // command 1 (from the nested system call): a0 * 3 + a1
            Op("LOCAL", fr.size + 8);
            Op("LOAD4");
            Op("CONST", 1);
            Op("EQ", "nested");
        }
        for (int i = 0; i < freeLocals; i++) {
            if (f == 0 || rng.Chance(50)) {
                Op("LOCAL", 24 + 4 * i);
                Op("CONST", (int32_t)(rng.Chance(30) ? FloatBits() : rng.Interesting()));
                Op("STORE4");
            }
        }
        PointerValue();
        Op("ARG", fr.pointer);
        int statements = f == 0 ? 4 + rng.Below(10) : 1 + rng.Below(5);
        for (int i = 0; i < statements; i++)
            Statement(0);
        Expr(1);
        // the free locals go into the result
        for (int n = 24; n + 4 <= fr.freeEnd; n += 4) {
            if (f == 0 || rng.Chance(30)) {
                Op("LOCAL", n);
                Op("LOAD4");
                Op(n % 8 ? "ADD" : "BXOR");
            }
        }
        Op("LEAVE", fr.size);
        if (f == 0) {
            Put("nested");
            Op("CONST", "words+8");
            Op("LOCAL", fr.size + 16);
            Op("LOAD4");
            Op("STORE4");
            Op("LOCAL", fr.size + 12);
            Op("LOAD4");
            Op("CONST", 3);
            Op("MULI");
            Op("LOCAL", fr.size + 16);
            Op("LOAD4");
            Op("ADD");
            Op("LEAVE", fr.size);
        }
    }

    // A call of a later function (none recurses) with two arguments, or
    // of the adding system call; the result is pushed.
    void Call(int depth)
    {
        calls++;
        Expr(depth + 1);
        Expr(depth + 1);
        Op("ARG", 12);
        Op("ARG", 8);
        int callee = fn + 1 + (fn < 3 ? rng.Below(3 - fn) : 0);
        bool system = fn == 3 || rng.Chance(20);
        switch (rng.Below(3)) {
        case 0:
            // through the table: a target known only at run time
            Op("CONST", "ftab+" + std::to_string(4 * (system ? 3 : callee - 1)));
            Op("LOAD4");
            break;
        default:
            // (a system call the handler does not know answers -1000)
            Op("CONST",
               system ? std::to_string(rng.Chance(90) ? -1 - TSYS_ADD : -20) : "f" + std::to_string(callee));
            break;
        }
        Op("CALL");
    }

    // Pushes exactly one value.
    void Expr(int depth)
    {
        bool leaf = depth >= kMaxDepth || Spent();
        int kind = leaf ? rng.Below(5) : rng.Below(26);
        switch (kind) {
        case 0:
            Op("CONST", (int32_t)rng.Interesting());
            break;
        case 1: {
            // anything of the frame, the incoming arguments included
            Op("LOCAL", rng.Below(fr.size + 24));
            Op(kLoads[rng.Below(3)]);
            break;
        }
        case 2: {
            Op("CONST", AnyAddress());
            Op(kLoads[rng.Below(3)]);
            break;
        }
        case 3:
            Op("LOCAL", rng.Below(fr.size + 24));
            break;
        case 4:
            Op("CONST", (int32_t)FloatBits());
            break;
        case 5:
        case 6:
        case 7: {
            const char *op = kIntOps[rng.Below(14)];
            bool divides = op[0] == 'D' || (op[0] == 'M' && op[1] == 'O');
            if (rng.Chance(15))
                Op("CONST", (int32_t)rng.Interesting());
            else
                Expr(depth + 1);
            // the first operand waits under a statement
            if (rng.Chance(15))
                Statement(depth + 1);
            if (divides && rng.Chance(85))
                Op("CONST", rng.Chance(50) ? 1 + rng.Below(50) : -1 - rng.Below(3));
            else
                Expr(depth + 1);
            Op(op);
            break;
        }
        case 8: {
            Expr(depth + 1);
            Op(kUnaryOps[rng.Below(4)]);
            break;
        }
        case 9:
            FloatExpr(depth + 1);
            Op("CVFI");
            break;
        case 10:
            FloatExpr(depth + 1);
            break;
        case 11: {
            // a computed address
            Expr(depth + 1);
            Op(kLoads[rng.Below(3)]);
            break;
        }
        case 12:
        case 13:
            if (calls < 3)
                Call(depth);
            else
                Op("CONST", (int32_t)rng.Interesting());
            break;
        case 14:
            if (calls < 3) {
                calls++;
                Expr(depth + 1);
                Expr(depth + 1);
                Op("ARG", 16);
                Op("ARG", 12);
                Op("CONST", 1);
                Op("ARG", 8);
                Op("CONST", -1 - TSYS_NESTED);
                Op("CALL");
            } else {
                Op("LOCAL", fr.pointer);
                Op("LOAD4");
            }
            break;
        case 15: {
            std::string other = Label(), done = Label();
            Condition(depth + 1, other);
            Expr(depth + 1);
            Op("CONST", done);
            Op("JUMP");
            Put(other);
            Expr(depth + 1);
            Put(done);
            break;
        }
        case 16: {
            Op("LOCAL", fr.pointer);
            Op("LOAD4");
            Op(kLoads[rng.Below(3)]);
            break;
        }
        case 17:
            Expr(depth + 1);
            Statement(depth + 1);
            break;
        case 18:
            Expr(depth + 1);
            Op("PUSH");
            Op("POP");
            break;
        case 19: {
            // a value stored and read back at another width
            int n = FreeLocal(4);
            Op("LOCAL", n);
            Expr(depth + 1);
            Op(kStores[rng.Below(3)]);
            Op("LOCAL", n + rng.Below(2));
            Op(kLoads[rng.Below(3)]);
            break;
        }
        case 22: {
            // more entries than registers
            static const char *ops[] = { "ADD", "SUB", "BXOR", "MULI", "BOR", "LSH", "RSHU" };
            int n = 6 + rng.Below(8);
            for (int i = 0; i < n; i++)
                Expr(kMaxDepth - 1);
            for (int i = 1; i < n; i++)
                Op(ops[rng.Below(7)]);
            break;
        }
        case 23: {
            int n = 5 + rng.Below(8);
            for (int i = 0; i < n; i++)
                FloatExpr(kMaxDepth - 1);
            for (int i = 1; i < n; i++)
                Op(kFloatOps[rng.Below(4)]);
            break;
        }
        case 25: {
            // a frame taken and given back inside an expression: the
            // address from before it, a load from within it
            int k = 4 * (1 + rng.Below(4));
            Op("LOCAL", rng.Below(fr.size + 24));
            Op("ENTER", k);
            Op("LOCAL", rng.Below(fr.size + 24 + k));
            Op(kLoads[rng.Below(3)]);
            Op("ADD");
            Op("LOAD1");
            Op("ENTER", -k);
            break;
        }
        case 24: {
            // A computed jump past the first instruction of a pair, so
            // that the second is entered with another stack than the
            // first leaves: the jump's side has pushed one more value,
            // the other side drops it and pushes its own.
            static const char *ops[] = { "ADD", "SUB", "BXOR", "MULI", "BAND", "LSH", "RSHI" };
            std::string table = "jt" + std::to_string(tablesMade++);
            std::string first = Label(), second = Label();
            tables += table + ": .word " + first + ", " + second + "\n";
            Expr(depth + 1);
            Expr(depth + 1);
            Expr(depth + 1);
            Op("CONST", 1);
            Op("BAND");
            Op("CONST", 4);
            Op("MULI");
            Op("CONST", table);
            Op("ADD");
            Op("LOAD4");
            Op("JUMP");
            Put(first);
            Op("POP");
            Expr(depth + 1);
            Put(second);
            Op(ops[rng.Below(7)]);
            break;
        }
        default: {
            // integer work on float values, and the reverse
            Expr(depth + 1);
            Op("CVIF");
            if (rng.Chance(50)) {
                FloatExpr(depth + 1);
                Op(rng.Chance(50) ? "MULF" : "ADDF");
            }
            Op("CVFI");
            break;
        }
        }
    }

    void FloatExpr(int depth)
    {
        bool leaf = depth >= kMaxDepth || Spent();
        switch (leaf ? rng.Below(2) : rng.Below(7)) {
        case 0:
            Op("CONST", (int32_t)FloatBits());
            break;
        case 1:
            Op("LOCAL", 24 + 4 * rng.Below((fr.freeEnd - 24) / 4));
            Op("LOAD4");
            break;
        case 2:
        case 3: {
            FloatExpr(depth + 1);
            if (rng.Chance(10))
                Statement(depth + 1);
            FloatExpr(depth + 1);
            Op(kFloatOps[rng.Below(4)]);
            break;
        }
        case 4:
            FloatExpr(depth + 1);
            Op("NEGF");
            break;
        case 5:
            Expr(depth + 1);
            Op("CVIF");
            break;
        default:
            Expr(depth + 1);
            break;
        }
    }

    // Pops two values; branches to target when the comparison holds.
    void Condition(int depth, const std::string &target)
    {
        int op = rng.Below(16);
        if (op >= 10) {
            FloatExpr(depth);
            FloatExpr(depth);
        } else {
            Expr(depth);
            if (rng.Chance(30))
                Op("CONST", (int32_t)rng.Interesting());
            else
                Expr(depth);
        }
        Op(kBranches[op], target);
    }

    // Leaves the operand stack as it found it.
    void Statement(int depth)
    {
        static const int widths[] = { 1, 2, 4 };
        bool simple = depth >= kMaxDepth - 1 || Spent();
        if (depth == 0 && !simple && rng.Chance(4)) {
            // a return from the middle (the stack holds nothing else here)
            std::string skip = Label();
            Condition(1, skip);
            Expr(1);
            Op("LEAVE", fr.size);
            Put(skip);
            return;
        }
        int kind = simple ? rng.Below(8) : rng.Below(17);
        switch (kind) {
        case 0:
        case 1: {
            int w = rng.Below(3);
            WritableTarget(widths[w], depth);
            Expr(depth + 1);
            Op(kStores[w]);
            break;
        }
        case 2:
            Expr(depth + 1);
            Op("ARG", FreeLocal(4));
            break;
        case 3:
            PointerValue();
            Op("ARG", fr.pointer);
            break;
        case 4: {
            static const char *nothing[] = { "BREAK", "UNDEF", "IGNORE" };
            Op(nothing[rng.Below(3)]);
            break;
        }
        case 5:
            Op("CONST", (int32_t)rng.Interesting());
            Op("POP");
            break;
        case 6: {
            int count = rng.Chance(80) ? rng.Below(48) : rng.Below(fr.freeEnd);
            // the destination: data, or free locals the count fits in
            if (count <= fr.freeEnd && rng.Chance(40))
                Op("LOCAL", rng.Below(fr.freeEnd - count + 1));
            else
                Op("CONST", WritableAddress(count));
            switch (rng.Below(3)) {
            case 0:
                Op("CONST", AnyAddress());
                break;
            case 1:
                Op("LOCAL", rng.Below(fr.size + 24));
                break;
            default:
                Expr(depth + 1);
                break;
            }
            Op("BLOCK_COPY", count);
            break;
        }
        case 7:
            Expr(depth + 1);
            Op("POP");
            break;
        case 8: {
            std::string skip = Label();
            Condition(depth + 1, skip);
            for (int i = 1 + rng.Below(3); i > 0; i--)
                Statement(depth + 1);
            Put(skip);
            break;
        }
        case 9: {
            std::string other = Label(), done = Label();
            Condition(depth + 1, other);
            Statement(depth + 1);
            Op("CONST", done);
            Op("JUMP");
            Put(other);
            Statement(depth + 1);
            Put(done);
            break;
        }
        case 10:
        case 11: {
            if (loops >= (fn == 0 ? 2 : 1)) {
                Op("BREAK");
                break;
            }
            // a bounded loop on its own counter
            int counter = fr.counter[loops++];
            std::string top = Label();
            Op("CONST", 1 + rng.Below(3));
            Op("ARG", counter);
            Put(top);
            for (int i = 1 + rng.Below(3); i > 0; i--)
                Statement(depth + 1);
            Op("LOCAL", counter);
            Op("LOAD4");
            Op("CONST", 1);
            Op("SUB");
            Op("ARG", counter);
            Op("LOCAL", counter);
            Op("LOAD4");
            Op("CONST", 0);
            Op("GTI", top);
            loops--;
            break;
        }
        case 12: {
            // a computed jump through a table of four cases
            std::string table = "jt" + std::to_string(tablesMade++), done = Label();
            std::string cases[4];
            for (auto &c : cases)
                c = Label();
            tables +=
                table + ": .word " + cases[0] + ", " + cases[1] + ", " + cases[2] + ", " + cases[3] + "\n";
            Expr(depth + 1);
            Op("CONST", 3);
            Op("BAND");
            Op("CONST", 4);
            Op("MULI");
            Op("CONST", table);
            Op("ADD");
            Op("LOAD4");
            Op("JUMP");
            for (int c = 0; c < 4; c++) {
                Put(cases[c]);
                Statement(depth + 1);
                if (c < 3) {
                    Op("CONST", done);
                    Op("JUMP");
                }
            }
            Put(done);
            break;
        }
        case 13:
            Expr(depth + 1);
            Op("ARG", 8);
            Op("CONST", -1 - TSYS_LOG);
            Op("CALL");
            Op("POP");
            break;
        case 14:
            if (calls < 3) {
                Call(depth);
                Op("POP");
            } else {
                Op("IGNORE");
            }
            break;
        case 15:
            // an unused entry under a statement
            Op("PUSH");
            Statement(depth + 1);
            Op("POP");
            break;
        default: {
            // float work stored
            Op("LOCAL", 24 + 4 * rng.Below((fr.freeEnd - 24) / 4));
            FloatExpr(depth + 1);
            Op("STORE4");
            break;
        }
        }
    }
};

// Programs of every opcode the interpreter runs give the same outcome
// compiled: the result, the drop error, the system calls, the break count
// and the data image. VM_DIFF_SEED and VM_DIFF_COUNT choose other programs.
TEST(VmDifferential, ProgramsOfEveryOpcodeAgree)
{
    Com_StartHunk();
    const char *seedText = getenv("VM_DIFF_SEED");
    const char *countText = getenv("VM_DIFF_COUNT");
    uint64_t first = seedText ? strtoull(seedText, nullptr, 0) : 1000;
    int count = countText ? atoi(countText) : 300;
    bool used[OP_NUM_OPS] = {};
    int errors = 0;
    for (int i = 0; i < count; i++) {
        uint64_t seed = first + (uint64_t)i;
        EveryOpcodeGenerator generator(seed);
        std::string source = generator.Program();
        for (int op = 0; op < OP_NUM_OPS; op++)
            used[op] |= generator.used[op];
        Outcome a = RunOnce(source, VM_LOAD_INTERPRETED);
        Outcome b = RunOnce(source, VM_LOAD_COMPILED);
        bool same = a.error == b.error && a.result == b.result && a.log == b.log && a.breaks == b.breaks &&
                    a.image == b.image;
        if (!same) {
            size_t at = 0;
            while (at < a.image.size() && at < b.image.size() && a.image[at] == b.image[at])
                at++;
            ADD_FAILURE() << "seed " << seed << ": interpreted \"" << a.error << "\" " << a.result
                          << ", compiled \"" << b.error << "\" " << b.result << "; logs "
                          << (a.log == b.log ? "agree" : "differ") << "; breaks " << a.breaks << " / "
                          << b.breaks << "; images "
                          << (a.image == b.image ? "agree" : "differ from " + std::to_string(at)) << "\n"
                          << source;
            return;
        }
        errors += !a.error.empty();
        VM_ClearAll();
        Hunk_Clear();
    }
    for (int op = 0; op < OP_NUM_OPS; op++)
        EXPECT_TRUE(used[op]) << "no program holds " << YVM_NameForOpcode(op);
    // Most programs run to their end; some divide by zero.
    EXPECT_LT(errors, count / 4);
}

} // namespace
