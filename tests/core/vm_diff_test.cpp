// Differential runs: many generated well-formed programs (fixed seeds) run
// interpreted and compiled must give the same result, the same drop error,
// the same system calls and the same data image.
#include <gtest/gtest.h>

#include <cstdint>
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
};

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
            Line(".word " + std::to_string((int32_t)Interesting()));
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
            Line("CONST " + std::to_string((int32_t)Interesting()));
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

    uint32_t Interesting()
    {
        static const uint32_t special[] = {
            0,     1,      2,      3,      7,          31,         32,         33,         0xff,
            0x100, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffffe, 0x12345678
        };
        switch (rng.Below(4)) {
        case 0:
            return special[rng.Below(sizeof(special) / sizeof(special[0]))];
        case 1:
            return (uint32_t)(rng.Below(200) - 100);
        default:
            return rng.Next() ^ (rng.Next() << 21);
        }
    }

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
            Line("CONST " + std::to_string((int32_t)Interesting()));
            break;
        case 1:
            Line("LOCAL " + std::to_string(Local(rng.Below(kLocals))));
            Line("LOAD4");
            break;
        case 2: {
            static const char *loads[] = { "LOAD1", "LOAD2", "LOAD4" };
            Line("CONST " + Address());
            Line(loads[rng.Below(3)]);
            break;
        }
        case 3:
        case 4:
        case 5: {
            static const char *ops[] = { "ADD", "SUB",  "MULI", "MULU", "BAND", "BOR",  "BXOR",
                                         "LSH", "RSHI", "RSHU", "DIVI", "DIVU", "MODI", "MODU" };
            const char *op = ops[rng.Below(14)];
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
            static const char *ops[] = { "NEGI", "BCOM", "SEX8", "SEX16" };
            Expr(depth + 1);
            Line(ops[rng.Below(4)]);
            break;
        }
        case 7: {
            // Float work, back to an integer.
            static const char *ops[] = { "ADDF", "SUBF", "MULF", "DIVF" };
            FloatExpr(depth + 1);
            FloatExpr(depth + 1);
            Line(ops[rng.Below(4)]);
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
            Line("CONST " + std::to_string((int32_t)Interesting()));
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
        static const char *ops[] = { "EQ",  "NE",  "LTI", "LEI", "GTI", "GEI", "LTU", "LEU",
                                     "GTU", "GEU", "EQF", "NEF", "LTF", "LEF", "GTF", "GEF" };
        int op = rng.Below(16);
        if (op >= 10) {
            FloatExpr(depth);
            FloatExpr(depth);
        } else {
            Expr(depth);
            Expr(depth);
        }
        Line(std::string(ops[op]) + " " + target);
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
            static const char *stores[] = { "STORE1", "STORE2", "STORE4" };
            Line("CONST " + Address());
            Expr(depth);
            Line(stores[rng.Below(3)]);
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
    if (vm)
        o.image.assign(vm->dataBase, vm->dataBase + vm->dataMask + 1);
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

} // namespace
