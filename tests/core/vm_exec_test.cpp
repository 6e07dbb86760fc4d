// Bytecode execution, interpreted and compiled: per-instruction results,
// calls, system calls, nesting, and the drop errors of hostile programs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/fixtures/vm_harness.h"

namespace {

// Each test writes a small program as assembler text, has VmHarness load it as a module in the
// mode given by GetParam(), and enters it through VM_Call, so one set of expectations holds both
// the interpreter and compiled code to the same results. Run is the common path and turns a drop
// error into text; RunOk adds the demand that there was none. Tests that must prepare the data
// image or the program stack before the call load the module themselves. Where a test runs several
// programs it calls VM_ClearAll between them, and the module kept in last is read before that.
class VmExec : public testing::TestWithParam<vmLoadMode_t> {
  protected:
    void SetUp() override { Com_StartHunk(); }

    // Runs source as module "t" with command and arguments; returns the
    // result, or sets error to the drop error's text.
    int Run(const std::string &source, std::string *error, int command = 0, int a0 = 0, int a1 = 0)
    {
        // Static storage keeps its value however a drop error leaves the lambda, whereas a changed
        // automatic variable would be indeterminate after a longjmp. Since the variable outlives
        // the call, it is set to null again before each load.
        static vm_t *vm;
        static int result;
        error->clear();
        vm = nullptr;
        // Loading and calling share one guard, so an error from either stage reaches the caller
        // the same way. A load that returns null without an error yields -12345, which no test
        // expects as a result.
        if (RaisesError([&] {
                vm = VmHarness::Load("t", source, GetParam());
                result = vm ? VM_Call(vm, command, a0, a1) : -12345;
            })) {
            *error = com_errorText;
            // The error left VM_Call midway, so the call state is reset before another program
            // runs. The 0 returned here can also be a genuine result; only the error text tells
            // them apart.
            VM_ResetCallState();
            return 0;
        }
        // Reached only without an error: after a failed run, last still holds whatever an earlier
        // run put there, or null.
        last = vm;
        return result;
    }
    // An unexpected error fails the test here but does not stop it. That matters for programs
    // whose expected result is 0, because Run also returns 0 after an error.
    int RunOk(const std::string &source, int command = 0, int a0 = 0, int a1 = 0)
    {
        std::string error;
        int r = Run(source, &error, command, a0, a1);
        EXPECT_EQ(error, "") << source;
        return r;
    }
    vm_t *last = nullptr;
};

// Results come back as an int, so floats are compared by their bits: -5.0f becomes 0xC0A00000. A
// cast would convert the value to -5 instead, and the comparison would lose the sign of zero and
// the payload of a NaN.
int FloatBits(float f)
{
    int v;
    memcpy(&v, &f, 4);
    return v;
}

// The body must leave exactly one value on the operand stack, which LEAVE hands back as the
// result. LEAVE has to release the same size that ENTER took. With a frame of 8, the command is at
// LOCAL 16 and the first argument at LOCAL 20.
std::string Wrap(const std::string &body)
{
    return "ENTER 8\n" + body + "\nLEAVE 8\n";
}

// A comparison: 1 when the branch is taken.
std::string Branch(const std::string &op, const std::string &a, const std::string &b)
{
    // The value of a is pushed first and is therefore the left operand: LTI with -1 and 1 asks
    // whether -1 < 1. Both paths end with their own LEAVE and a single value.
    return "ENTER 8\nCONST " + a + "\nCONST " + b + "\n" + op +
           " yes\nCONST 0\nLEAVE 8\nyes:\nCONST 1\nLEAVE 8\n";
}

// The source is a whole program, frame included. For float instructions the expected value is the
// bit pattern from FloatBits.
struct Case {
    const char *name;
    std::string source;
    int expected;
};

// Integer results keep the low 32 bits: 0x10001 squared is 0x100020001, so MULU gives 0x20001.
// Division truncates toward zero and the remainder takes the dividend's sign, so -7 by 2 gives -3
// and -1. A shift count is taken modulo 32, which makes 33 a shift by 1. CVFI answers 0x80000000
// for NaN and for values that do not fit.
TEST_P(VmExec, InstructionTable)
{
    // Stores align their address downward but loads do not: STORE4 to 0x13 writes at 0x10, while
    // LOAD4 at 3 reads the bytes 44 55 66 77 and gives 0x77665544. BLOCK_COPY takes the
    // destination below the source and must behave like memmove: copying 12 bytes of 1, 2, 3, 4
    // from 0 to 4 leaves 1, 1, 2, 3, where a plain ascending copy would spread the 1. The copy of
    // 7 bytes reads back its last one, which copying whole words only would miss.
    const Case cases[] = {
        { "enter const leave", Wrap("CONST 7"), 7 },
        { "add", Wrap("CONST 5\nCONST -7\nADD"), -2 },
        { "add wraps", Wrap("CONST 0x7fffffff\nCONST 1\nADD"), (int)0x80000000 },
        { "sub", Wrap("CONST 5\nCONST 7\nSUB"), -2 },
        { "muli", Wrap("CONST -6\nCONST 7\nMULI"), -42 },
        { "mulu low bits", Wrap("CONST 0x10001\nCONST 0x10001\nMULU"), 0x20001 },
        { "divi truncates", Wrap("CONST -7\nCONST 2\nDIVI"), -3 },
        { "modi sign", Wrap("CONST -7\nCONST 2\nMODI"), -1 },
        { "divu", Wrap("CONST 0xfffffffe\nCONST 2\nDIVU"), 0x7fffffff },
        { "modu", Wrap("CONST 0xffffffff\nCONST 10\nMODU"), 5 },
        { "band", Wrap("CONST 0xff0\nCONST 0x0ff\nBAND"), 0xf0 },
        { "bor", Wrap("CONST 0xf00\nCONST 0x00f\nBOR"), 0xf0f },
        { "bxor", Wrap("CONST 0xff\nCONST 0x0f\nBXOR"), 0xf0 },
        { "bcom of 0", Wrap("CONST 0\nBCOM"), -1 },
        { "negi", Wrap("CONST 5\nNEGI"), -5 },
        { "lsh by 33 shifts by 1", Wrap("CONST 3\nCONST 33\nLSH"), 6 },
        { "rshi", Wrap("CONST -16\nCONST 2\nRSHI"), -4 },
        { "rshu", Wrap("CONST 0x80000000\nCONST 31\nRSHU"), 1 },
        { "sex8", Wrap("CONST 0x1ff\nSEX8"), -1 },
        { "sex16", Wrap("CONST 0x18000\nSEX16"), -32768 },
        { "cvfi -2.7", Wrap("CONST -2.7f\nCVFI"), -2 },
        { "cvfi 2.7 truncates", Wrap("CONST 2.7f\nCVFI"), 2 },
        { "cvfi 3.5", Wrap("CONST 3.5f\nCVFI"), 3 },
        { "cvfi 2.5", Wrap("CONST 2.5f\nCVFI"), 2 },
        { "cvfi nan", Wrap("CONST nanf\nCVFI"), (int)0x80000000 },
        { "cvfi too big", Wrap("CONST 3e9f\nCVFI"), (int)0x80000000 },
        { "cvif", Wrap("CONST -5\nCVIF"), FloatBits(-5.0f) },
        { "addf", Wrap("CONST 1.5f\nCONST 2.25f\nADDF"), FloatBits(3.75f) },
        { "subf", Wrap("CONST 1.5f\nCONST 2.25f\nSUBF"), FloatBits(-0.75f) },
        { "mulf", Wrap("CONST 1.5f\nCONST -4f\nMULF"), FloatBits(-6.0f) },
        { "divf", Wrap("CONST 1f\nCONST 3f\nDIVF"), FloatBits(1.0f / 3.0f) },
        { "negf", Wrap("CONST 2f\nNEGF"), FloatBits(-2.0f) },
        // A NaN operand passes on quieted, the lower entry's before the upper's.
        { "addf of two nans", Wrap("CONST 0xffc00000\nCONST 0x7fe00000\nADDF"), (int)0xffc00000 },
        { "mulf of two nans", Wrap("CONST 0x7fc00001\nCONST 0xffc00000\nMULF"), 0x7fc00001 },
        { "subf of two nans", Wrap("CONST 0x7fa00000\nCONST 0x7fc00000\nSUBF"), 0x7fe00000 },
        { "divf of a number by a nan", Wrap("CONST 1f\nCONST 0xffa00001\nDIVF"), (int)0xffe00001 },
        { "addf of a nan and a number", Wrap("CONST 0x7f800001\nCONST 2f\nADDF"), 0x7fc00001 },
        { "eq", Branch("EQ", "4", "4"), 1 },
        { "ne", Branch("NE", "4", "4"), 0 },
        { "lti signed", Branch("LTI", "-1", "1"), 1 },
        { "ltu unsigned", Branch("LTU", "-1", "1"), 0 },
        { "lei", Branch("LEI", "2", "2"), 1 },
        { "gti", Branch("GTI", "2", "-3"), 1 },
        { "gei", Branch("GEI", "-3", "2"), 0 },
        { "leu", Branch("LEU", "1", "0xffffffff"), 1 },
        { "gtu", Branch("GTU", "0xffffffff", "1"), 1 },
        { "geu", Branch("GEU", "0", "1"), 0 },
        { "eqf", Branch("EQF", "1.5f", "1.5f"), 1 },
        { "ltf", Branch("LTF", "-1f", "1f"), 1 },
        { "gtf", Branch("GTF", "-1f", "1f"), 0 },
        { "lef", Branch("LEF", "1f", "1f"), 1 },
        { "gef", Branch("GEF", "-0f", "0f"), 1 },
        { "eqf nan", Branch("EQF", "nanf", "nanf"), 0 },
        { "nef nan", Branch("NEF", "nanf", "1f"), 1 },
        { "ltf nan", Branch("LTF", "nanf", "1f"), 0 },
        { "lef nan", Branch("LEF", "1f", "nanf"), 0 },
        { "gtf nan", Branch("GTF", "nanf", "1f"), 0 },
        { "gef nan", Branch("GEF", "nanf", "nanf"), 0 },
        { "store4 to 0x13 lands at 0x10", Wrap("CONST 0x13\nCONST 0x11223344\nSTORE4\nCONST 0x10\nLOAD4"),
          0x11223344 },
        { "load4 unaligned", ".data\nw: .word 0x44332211, 0x88776655\n.code\n" + Wrap("CONST 3\nLOAD4"),
          (int)0x77665544 },
        { "store2 aligns", Wrap("CONST 0x21\nCONST 0x12345\nSTORE2\nCONST 0x20\nLOAD2"), 0x2345 },
        { "store1 load1 zero-extends", Wrap("CONST 0x30\nCONST 0x1ff\nSTORE1\nCONST 0x30\nLOAD1"), 0xff },
        { "addresses wrap by the mask", Wrap("CONST 0x10\nCONST 99\nSTORE4\nCONST 0x20010\nLOAD4"), 99 },
        { "local and arg", Wrap("CONST 31\nARG 0\nLOCAL 0\nLOAD4"), 31 },
        { "push pop", Wrap("CONST 5\nPUSH\nPOP"), 5 },
        { "command is at +8", "ENTER 8\nLOCAL 16\nLOAD4\nLEAVE 8\n", 0 },
        { "jump", Wrap("CONST over\nJUMP\nCONST 1\nLEAVE 8\nover:\nCONST 2"), 2 },
        { "break counts", Wrap("BREAK\nBREAK\nCONST 3"), 3 },
        { "call",
          "ENTER 16\nCONST 21\nARG 8\nCONST double\nCALL\nLEAVE 16\n"
          "double: ENTER 8\nLOCAL 16\nLOAD4\nCONST 2\nMULI\nLEAVE 8\n",
          42 },
        { "recursion",
          "ENTER 16\nCONST 10\nARG 8\nCONST fact\nCALL\nLEAVE 16\n"
          "fact: ENTER 16\nLOCAL 24\nLOAD4\nCONST 1\nGTI more\nCONST 1\nLEAVE 16\n"
          "more: LOCAL 24\nLOAD4\nCONST 1\nSUB\nARG 8\nCONST fact\nCALL\nLOCAL 24\nLOAD4\nMULI\nLEAVE 16\n",
          3628800 },
        // Handlers run on a 16-byte aligned machine stack, at any depth.
        { "aligned system call", Wrap("CONST -7\nCALL"), 0 },
        { "aligned system call in a callee",
          "ENTER 16\nCONST g\nCALL\nLEAVE 16\ng: ENTER 8\nCONST -7\nCALL\nLEAVE 8\n", 0 },
        { "system call", "ENTER 24\nCONST 5\nARG 8\nCONST 6\nARG 12\nCONST -1\nCALL\nLEAVE 24\n", 11 },
        { "block copy",
          ".data\nsrc: .word 1, 2, 3\n.code\n" +
              Wrap("CONST 0x100\nCONST src\nBLOCK_COPY 12\nCONST 0x108\nLOAD4"),
          3 },
        { "overlapping block copy up",
          ".data\nsrc: .word 1, 2, 3, 4\n.code\n" + Wrap("CONST 4\nCONST 0\nBLOCK_COPY 12\nCONST 12\nLOAD4"),
          3 },
        { "overlapping block copy down",
          ".data\nsrc: .word 1, 2, 3, 4\n.code\n" + Wrap("CONST 0\nCONST 4\nBLOCK_COPY 12\nCONST 8\nLOAD4"),
          4 },
        { "odd-sized block copy",
          ".lit\ns: .string \"abcdefg\"\n.code\n" +
              Wrap("CONST 0x200\nCONST s\nBLOCK_COPY 7\nCONST 0x206\nLOAD1"),
          'g' },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunOk(c.source), c.expected);
        // Every row loads under the same name "t", so the finished module is cleared before the
        // next one. From here on last must not be used.
        VM_ClearAll();
    }
}

// BREAK does not stop the program; it goes on to compute 50 - 8 = 42. The result alone would not
// show whether the break was counted, so the module's counter is read as well.
TEST_P(VmExec, BreakCountAndArguments)
{
    // Returns arg0 - arg1; the frame holds the command at +8, arguments at +12.
    EXPECT_EQ(RunOk("ENTER 8\nBREAK\nLOCAL 20\nLOAD4\nLOCAL 24\nLOAD4\nSUB\nLEAVE 8\n", 3, 50, 8), 42);
    // If the run failed, last is null, and the test must end here rather than read through it.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->breakCount, 1);
}

// The program stack grows down from the end of the image, whose size is dataMask + 1. Whatever the
// call and its ENTER took must be given back, or repeated calls would creep toward stackBottom.
TEST_P(VmExec, ProgramStackIsRestoredAfterCall)
{
    RunOk(Wrap("CONST 1"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->programStack, last->dataMask + 1);
    EXPECT_EQ(last->stackBottom, last->dataMask + 1 - PROGRAM_STACK_SIZE);
}

// The program uses the command itself as the destination (LOCAL 16) and the first argument as the
// source (LOCAL 20), so each VM_Call below chooses both ends of the copy. The final CONST 0
// supplies the one value LEAVE needs.
TEST_P(VmExec, BlockCopyNearTheEndCopiesOnlyWhatFits)
{
    // Image of 0x20000 + data rounded up: copy 12 bytes from 8 below the end.
    std::string error;
    static vm_t *vm;
    ASSERT_FALSE(RaisesError([&] {
        vm = VmHarness::Load("t", Wrap("LOCAL 16\nLOAD4\nLOCAL 20\nLOAD4\nBLOCK_COPY 12\nCONST 0"),
                             GetParam());
    }));
    int size = vm->dataMask + 1;
    // Frames are laid out downward from programStack. Starting at the image's end, the call's own
    // frame would overwrite the bytes that the copies read and write there.
    vm->programStack = 0x10000; // keep the frame away from the image's end
    // A filler that the copied text does not contain, so that any byte written beyond the part
    // that fits shows up.
    for (int i = 0; i < 16; i++)
        vm->dataBase[0x100 + i] = 0xAA;
    // Only 8 of the 12 requested bytes exist at this source. The copy must stop after them,
    // leaving 0x108, the first byte behind the copied text, at 0xAA.
    memcpy(vm->dataBase + size - 8, "12345678", 8);
    // The frame lies at the top of the image: copy into 0x100.
    ASSERT_FALSE(RaisesError([&] { VM_Call(vm, 0x100, size - 8); }));
    EXPECT_EQ(memcmp(vm->dataBase + 0x100, "12345678", 8), 0);
    EXPECT_EQ(vm->dataBase[0x108], 0xAA);
    // Destination near the end: only the bytes up to the end are written.
    memcpy(vm->dataBase + 0x40, "abcdefghijkl", 12);
    // Here the destination sets the limit: four bytes remain before the end, so only "abcd" of the
    // twelve is written.
    ASSERT_FALSE(RaisesError([&] { VM_Call(vm, size - 4, 0x40); }));
    EXPECT_EQ(memcmp(vm->dataBase + size - 4, "abcd", 4), 0);
    EXPECT_EQ(vm->dataBase[size], 0); // the guard after the image is untouched
}

TEST_P(VmExec, SystemCallArgumentsAndNestedCalls)
{
    // Command 0: system call NESTED(command 7, 5, 6); command 7: a0 * a1.
    const std::string source = "ENTER 32\n"
                               "LOCAL 40\nLOAD4\nCONST 7\nEQ seven\n"
                               "CONST 7\nARG 8\nLOCAL 44\nLOAD4\nARG 12\nLOCAL 48\nLOAD4\nARG 16\n"
                               "CONST -3\nCALL\nCONST 1\nADD\nLEAVE 32\n"
                               "seven: LOCAL 44\nLOAD4\nLOCAL 48\nLOAD4\nMULI\nLEAVE 32\n";
    // The outer call passes 5 and 6 on with command 7, the inner call returns 30, and the outer
    // one adds 1. The 31 thus shows that the outer frame and operand stack survived the module
    // being entered again.
    EXPECT_EQ(RunOk(source, 0, 5, 6), 31);
    // Both the inner and the outer call have released their frames.
    EXPECT_EQ(last->programStack, last->dataMask + 1);
    // The module stays current after its outermost call has returned.
    EXPECT_EQ(VM_CurrentModule(), last);
}

TEST_P(VmExec, CheckedRangesForSystemCalls)
{
    // The program hands its two arguments to system call -5 as an offset and a byte count, and the
    // call answers the sum of those bytes. The pad byte moves s to offset 1, because offset 0
    // counts as null.
    const std::string sum =
        ".lit\npad: .byte 0\ns: .string \"AB\"\n.code\n"
        "ENTER 24\nLOCAL 36\nLOAD4\nARG 8\nLOCAL 40\nLOAD4\nARG 12\nCONST -5\nCALL\nLEAVE 24\n";
    EXPECT_EQ(RunOk(sum, 0, 1, 2), 'A' + 'B');
    VM_ClearAll();
    EXPECT_EQ(RunOk(sum, 0, 0, 2), 0) << "offset 0 is null";
    VM_ClearAll();
    std::string error;
    // The range would end at 0x3fff0 + 0x20 = 0x40010, past the image, so it is refused and not
    // wrapped by the mask as a LOAD would be.
    Run(sum, &error, 0, 0x3fff0, 0x20); // image of 0x40000 bytes
    EXPECT_NE(error.find("VM_DataRange"), std::string::npos) << error;
    VM_ClearAll();
    // A negative count is refused even though the offset itself is valid.
    Run(sum, &error, 0, 4, -1);
    EXPECT_NE(error.find("VM_DataRange"), std::string::npos) << error;
    VM_ClearAll();
    // The range ends at 0x20000, well inside this image, so it is accepted and its zero bytes add
    // up to 0.
    EXPECT_EQ(RunOk(sum, 0, 0x1fffe, 2), 0);
    VM_ClearAll();

    // System call -6 answers the length of the text at the given offset. As above, a leading byte
    // keeps s away from the null offset.
    const std::string len = ".lit\nz: .byte 0\ns: .string \"hello\"\n.code\n"
                            "ENTER 24\nLOCAL 36\nLOAD4\nARG 8\nCONST -6\nCALL\nLEAVE 24\n";
    EXPECT_EQ(RunOk(len, 0, 1), 5);
    VM_ClearAll();
    // A text running to the image's end without a terminator.
    static vm_t *vm;
    // The module is loaded directly because its image has to be filled between loading and
    // calling, which Run leaves no room for.
    ASSERT_FALSE(RaisesError([&] { vm = VmHarness::Load("t", len, GetParam()); }));
    int size = vm->dataMask + 1;
    vm->programStack = size - 0x1000; // keep the frame away from the image's end
    memset(vm->dataBase + size - 64, 'x', 64);
    // Ten bytes of 'x' lie between this offset and the end with no zero among them. The search for
    // the terminator must stop at the image's end with an error; a plain strlen would read on
    // behind it.
    EXPECT_TRUE(RaisesError([&] { VM_Call(vm, 0, size - 10); }));
    EXPECT_NE(std::string(com_errorText).find("VM_DataString"), std::string::npos) << com_errorText;
}

// Run guards loading and calling alike, so the table mixes errors found at either stage. Division
// of 0x80000000 by -1 has its own error because 2147483648 does not fit an int. Recursion with
// ENTER 0 uses no frame space, so a limit on call depth must end it, not the program stack check.
// In the operand stack overflow case each round of the loop leaves one more value behind.
TEST_P(VmExec, DropErrorsOfHostilePrograms)
{
    const bool compiled = GetParam() != VM_LOAD_INTERPRETED;
    // In the last row, ENTER, LOCAL and CONST take 5 bytes each, STORE4 one, then two CONST and
    // LEAVE 15 more, so ARG is at 31 and its operand at 32. The two values of 1 are what the
    // forged EQ compares, so its branch is taken; in compiled code the same two values are what
    // LEAVE finds left over.
    struct Bad {
        const char *name;
        std::string source;
        // Searched for within the message, so a row may give just the telling part of it.
        const char *error;
    } cases[] = {
        { "two values left", Wrap("CONST 1\nCONST 2"),
          compiled ? "opStack corrupted in compiled code" : "Interpreter error: opStack = 2" },
        { "no value left", Wrap(""),
          compiled ? "opStack corrupted in compiled code" : "Interpreter error: opStack = 0" },
        { "division by zero", Wrap("CONST 1\nCONST 0\nDIVI"), "VM: division by zero" },
        { "unsigned division by zero", Wrap("CONST 1\nCONST 0\nDIVU"), "VM: division by zero" },
        { "remainder by zero", Wrap("CONST 1\nCONST 0\nMODI"), "VM: division by zero" },
        { "unsigned remainder by zero", Wrap("CONST 1\nCONST 0\nMODU"), "VM: division by zero" },
        { "division overflow", Wrap("CONST 0x80000000\nCONST -1\nDIVI"), "VM: division overflow" },
        { "remainder overflow", Wrap("CONST 0x80000000\nCONST -1\nMODI"), "VM: division overflow" },
        { "runaway recursion", "f: ENTER 64\nCONST f\nCALL\nLEAVE 64\n", "VM: program stack overflow" },
        { "runaway recursion without frames", "f: ENTER 0\nCONST f\nCALL\nLEAVE 0\n",
          "VM: calls nested too deeply" },
        { "jump past the end", Wrap("CONST 1000\nJUMP"), "VM: jump to bad instruction 1000" },
        { "negative jump", Wrap("CONST -5\nJUMP"), "VM: jump to bad instruction -5" },
        { "call past the end", Wrap("CONST 1000\nCALL"), "VM: call to bad instruction 1000" },
        { "operand stack overflow", "ENTER 8\nl: CONST 1\nCONST l\nJUMP\n", "VM: operand stack overflow" },
        { "operand stack underflow", Wrap("POP"), "VM: operand stack underflow" },
        { "binary op on an empty stack", Wrap("ADD"), "VM: operand stack underflow" },
        { "store on one value", Wrap("CONST 1\nSTORE4"), "VM: operand stack underflow" },
        { "drop inside a system call", Wrap("CONST 9\nARG 8\nCONST -4\nCALL"), "test drop 9" },
        { "bad branch target", Wrap("CONST 1\nCONST 1\nEQ 999\nCONST 1"), "bad branch target 999" },
        { "code without a final leave", "ENTER 8\nCONST 7\n", "VM: ran past the end of the code" },
        { "jump to the last instruction, which falls off", "ENTER 8\nCONST e\nJUMP\nLEAVE 8\ne: CONST 1\n",
          "VM: ran past the end of the code" },
        // The end marker is overwritten with the position of ARG's operand
        // byte, which holds OP_EQ's number; the byte behind it (OP_CVFI, 59)
        // is no resolved target and lies past the code.
        { "return into an operand that reads as a branch",
          "ENTER 0\nLOCAL 0\nCONST 32\nSTORE4\nCONST 1\nCONST 1\nLEAVE 0\nARG 11\nCVFI\n",
          compiled ? "opStack corrupted in compiled code" : "VM: jump to bad instruction 59" },
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        Run(c.source, &error);
        // Run empties the text first, so a program that ends without an error fails here too.
        EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
        VM_ClearAll();
    }
}

TEST_P(VmExec, IgnoreAndUnknownOpcodes)
{
    // OP_IGNORE does nothing in both forms, between other instructions
    // and as the target of a branch.
    EXPECT_EQ(RunOk(Wrap("IGNORE\nCONST 4")), 4);
    VM_ClearAll();
    // The branch is taken and skips CONST 9 and ADD, giving 2 + 3 = 5. Had it fallen through, the
    // result would be 14.
    EXPECT_EQ(RunOk(Wrap("CONST 2\nCONST 1\nCONST 1\nEQ i\nCONST 9\nADD\ni: IGNORE\nIGNORE\nCONST 3\nADD")),
              5);
    VM_ClearAll();
    std::string error;
    Run(Wrap("OP200\nCONST 4"), &error);
    // The interpreter runs past the unknown opcode, while the compiler refuses the whole module.
    // ENTER fills bytes 0 to 4 and the opcode is byte 5, so the offset 6 in the message is the
    // position just behind it.
    if (GetParam() == VM_LOAD_INTERPRETED)
        EXPECT_EQ(error, "");
    else
        EXPECT_EQ(error, "VM_CompileX86: bad opcode 200 at offset 6");
    // A refused module leaves no module current.
    if (GetParam() != VM_LOAD_INTERPRETED) {
        EXPECT_EQ(VM_CurrentModule(), nullptr);
    }
}

// The drop happens two VM_Calls deep and abandons both at once, so neither gets to undo its own
// bookkeeping. Run resets that state, and the second half checks that a new module can then be
// loaded and called.
TEST_P(VmExec, ErrorInsideNestedCallLeavesCleanState)
{
    // Command 0 calls itself through the engine with command 3, which drops.
    const std::string source = "ENTER 24\nLOCAL 32\nLOAD4\nCONST 3\nEQ drop\n"
                               "CONST 3\nARG 8\nCONST -3\nCALL\nLEAVE 24\n"
                               "drop: CONST 7\nARG 8\nCONST -4\nCALL\nLEAVE 24\n";
    std::string error;
    Run(source, &error);
    EXPECT_EQ(error, "test drop 7");
    // A module runs normally afterwards.
    VM_ClearAll();
    vm_t *vm = VmHarness::Load("t", Wrap("CONST 5"), GetParam());
    ASSERT_TRUE(vm);
    static int r;
    ASSERT_FALSE(RaisesError([&] { r = VM_Call(vm, 1); })) << com_errorText;
    EXPECT_EQ(r, 5);
}

TEST_P(VmExec, AModuleThatFaultedIsNotEnteredAgain)
{
    // Command 1 logs 77 through the engine and answers the log's length;
    // any other command runs the body. A fault leaves the module's state
    // broken, so a later call (a shutdown, say) must not run its code; an
    // error the engine raised for it leaves it callable.
    struct Body {
        const char *name;
        const char *code;
        // True where the program itself broke a rule of the machine, false where the error came
        // from a system call it made properly.
        bool faults;
    } bodies[] = {
        { "division by zero", "CONST 1\nCONST 0\nDIVI", true },
        { "two values left", "CONST 1\nCONST 2", true },
        { "jump past the end", "CONST 1000\nJUMP", true },
        { "operand stack underflow", "POP\nPOP", true },
        { "drop inside a system call", "CONST 9\nARG 8\nCONST -4\nCALL", false },
    };
    for (const Body &b : bodies) {
        SCOPED_TRACE(b.name);
        // With a frame of 16 the command is at LOCAL 24. The log branch ends in system call -2,
        // whose answer becomes the result, so one logged entry gives 1.
        const std::string source = std::string("ENTER 16\nLOCAL 24\nLOAD4\nCONST 1\nEQ log\n") + b.code +
                                   "\nLEAVE 16\nlog: CONST 77\nARG 8\nCONST -2\nCALL\nLEAVE 16\n";
        vm_t *vm = VmHarness::Load("t", source, GetParam());
        ASSERT_TRUE(vm);
        ASSERT_TRUE(RaisesError([&] { VM_Call(vm, 0); }));
        // These calls do not go through Run, so the reset after the error has to be done here.
        VM_ResetCallState();
        // Emptied so that the length checked below counts only what the second call logs.
        VmHarness::LogLength() = 0;
        static int r;
        // Calling a faulted module is no error in itself: it answers 0 without running any code.
        ASSERT_FALSE(RaisesError([&] { r = VM_Call(vm, 1); })) << com_errorText;
        if (b.faults) {
            // The result alone could be a 0 computed by the program; the empty log is what proves
            // that the code did not run.
            EXPECT_EQ(r, 0);
            EXPECT_EQ(VmHarness::LogLength(), 0);
        } else {
            EXPECT_EQ(r, 1);
            ASSERT_EQ(VmHarness::LogLength(), 1);
            EXPECT_EQ(VmHarness::Log()[0], 77);
        }
        // The slot is freed as usual; a fresh load of the same code runs.
        VM_Destroy(vm);
        // The refusal belongs to the loaded module and not to its name or code, so a new load of
        // the same source must run and log again.
        vm_t *fresh = VmHarness::Load("t", source, GetParam());
        ASSERT_TRUE(fresh);
        VmHarness::LogLength() = 0;
        ASSERT_FALSE(RaisesError([&] { r = VM_Call(fresh, 1); })) << com_errorText;
        EXPECT_EQ(r, 1);
        VM_ClearAll();
    }
}

TEST_P(VmExec, OverwrittenReturnPosition)
{
    // The module writes over the end marker of its own frame. The
    // interpreter returns through the image and refuses the position;
    // compiled code returns through the machine stack.
    std::string error;
    // In a frame of 8, LOCAL 8 is the slot holding the return position, which LEAVE reads after
    // the program has stored 12345 there.
    int r = Run("ENTER 8\nLOCAL 8\nCONST 12345\nSTORE4\nCONST 1\nLEAVE 8\n", &error);
    if (GetParam() == VM_LOAD_INTERPRETED) {
        EXPECT_EQ(error, "VM: bad return position 12345 in t");
    } else {
        EXPECT_EQ(error, "");
        EXPECT_EQ(r, 1);
    }
}

// Runs every VmExec test once per load mode. The function supplies the suffix of the test's name,
// which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Forms, VmExec, testing::Values(VM_LOAD_INTERPRETED, VM_LOAD_COMPILED),
                         [](const testing::TestParamInfo<vmLoadMode_t> &info) {
                             return std::string(info.param == VM_LOAD_INTERPRETED ? "Interpreted"
                                                                                  : "Compiled");
                         });

} // namespace
