// The bytecode assembler: file layout, labels, data sections, errors, and
// the command-line tool writing a module and its symbol map.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/fixtures/vm_harness.h"
#include "tests/fixtures/whole_file.h"

namespace {

int32_t Word(const uint8_t *p)
{
    int32_t v;
    // Operands follow one-byte opcodes, so they can sit at unaligned addresses such as code + 1.
    // Copying the bytes avoids a misaligned read, and the value comes out in host byte order.
    memcpy(&v, p, 4);
    return v;
}

TEST(VmAssembler, FileLayout)
{
    yvmAsmResult_t r;
    // text and buf are used before the lines that define them, so this source also covers forward
    // references.
    ASSERT_TRUE(YVM_Assemble(".data\nw: .word 1, -2, text\n.lit\ntext: .string \"hi\"\n"
                             ".bss\nbuf: .space 10\n.stack 0x100\n.code\n"
                             "main: ENTER 8\nCONST buf+2\nARG 200\nEQ main\nLEAVE 8 ; done\n",
                             &r))
        << r.error;
    // The terms are the header, then ENTER, CONST, ARG, EQ and LEAVE, then three data words and
    // "hi" with its terminating zero: 69 bytes. ARG takes two bytes because its operand is a
    // single byte.
    ASSERT_EQ(r.fileLength, 32 + 5 + 5 + 2 + 5 + 5 + 12 + 3);
    EXPECT_EQ(Word(r.file), VM_MAGIC);
    EXPECT_EQ(Word(r.file + 4), 5);           // instructions
    EXPECT_EQ(Word(r.file + 8), 32);          // code offset
    EXPECT_EQ(Word(r.file + 12), 22);         // code bytes
    EXPECT_EQ(Word(r.file + 16), 54);         // data offset
    EXPECT_EQ(Word(r.file + 20), 12);         // data words
    EXPECT_EQ(Word(r.file + 24), 3);          // text bytes
    EXPECT_EQ(Word(r.file + 28), 10 + 0x100); // bss plus stack
    const uint8_t *code = r.file + 32;
    EXPECT_EQ(code[0], OP_ENTER);
    EXPECT_EQ(Word(code + 1), 8);
    EXPECT_EQ(code[5], OP_CONST);
    // No padding goes between the sections: buf starts at 15, right after the three text bytes, so
    // buf+2 is 17.
    EXPECT_EQ(Word(code + 6), 12 + 3 + 2); // buf lies after data and text
    EXPECT_EQ(code[10], OP_ARG);
    EXPECT_EQ(code[11], 200);
    EXPECT_EQ(code[12], OP_EQ);
    EXPECT_EQ(Word(code + 13), 0); // branch targets are instruction numbers
    EXPECT_EQ(code[17], OP_LEAVE);
    EXPECT_EQ(Word(r.file + 54), 1);
    EXPECT_EQ(Word(r.file + 58), -2);
    EXPECT_EQ(Word(r.file + 62), 12); // the address of text
    EXPECT_EQ(memcmp(r.file + 66, "hi", 3), 0);
    // Column one is 1 for data, text and bss labels and 0 for code labels; the second is the
    // address or instruction number in hex.
    EXPECT_STREQ(r.map, "1 00000000 w\n1 0000000c text\n1 0000000f buf\n0 00000000 main\n");
    YVM_FreeResult(&r);
}

TEST(VmAssembler, Errors)
{
    // Sources without a section directive assemble as code, so the first case gets as far as the
    // label lookup. Line numbers count from 1.
    struct Bad {
        const char *source;
        const char *error;
    } cases[] = {
        { "CONST nowhere\n", "line 1: unknown label 'nowhere'" },
        { "ENTER\n", "line 1: ENTER takes one operand" },
        { "ADD 3\n", "line 1: ADD takes no operand" },
        { "FROB\n", "line 1: unknown instruction 'FROB'" },
        { "a: CONST 1\na: CONST 2\n", "line 2: label 'a' defined twice" },
        { ".data\nCONST 1\n", "line 2: instruction outside .code" },
        { ".code\n.word 1\n", "line 2: .word outside .data" },
        { "CONST 1x\n", "line 1: bad number '1x'" },
        { "CONST 0x100000000\n", "line 1: bad number '0x100000000'" },
        { "; nothing\n", "no instructions" },
    };
    for (const Bad &c : cases) {
        yvmAsmResult_t r;
        EXPECT_FALSE(YVM_Assemble(c.source, &r)) << c.source;
        EXPECT_STREQ(r.error, c.error) << c.source;
    }
}

TEST(VmAssembler, CommandLineToolWritesModuleAndMap)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char dir[] = "/tmp/kestasmXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string src = std::string(dir) + "/game.asm";
    WriteWholeFile(src, "vmMain: ENTER 8\nCONST 7\nLEAVE 8\n");
    std::string cmd = std::string(KEST_BINARY_DIR) + "/tools/yvmasm " + src + " " + dir + "/game.yvm";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::string file = ReadWholeFile(std::string(dir) + "/game.yvm");
    // Three instructions of five bytes each follow the header; there is no data or text.
    ASSERT_EQ(file.size(), 32u + 15u);

    // The module runs.
    Com_StartHunk();
    static vm_t *vm;
    ASSERT_FALSE(RaisesError([&] {
        vm = VM_CreateFromMemory("game", VmHarness::Syscall, VM_LOAD_COMPILED, file.data(), (int)file.size());
    })) << com_errorText;
    // The 7 left on the operand stack at LEAVE is the call's result.
    EXPECT_EQ(VM_Call(vm, 0), 7);

    // The command names only the module; the map lands beside it with the extension changed.
    EXPECT_EQ(ReadWholeFile(std::string(dir) + "/game.map"), "0 00000000 vmMain\n");
    // A source error names the file and line, and fails.
    WriteWholeFile(src, "CONST 1\nBOGUS\n");
    // The shell started by system() handles this redirection, so the tool's error output can be
    // read back.
    cmd += " 2>" + std::string(dir) + "/err.txt";
    EXPECT_NE(system(cmd.c_str()), 0);
    EXPECT_EQ(ReadWholeFile(std::string(dir) + "/err.txt"), src + ": 2: unknown instruction 'BOGUS'\n");
    // A failed ASSERT above returns early and leaves the directory behind.
    system((std::string("rm -rf ") + dir).c_str());
}

} // namespace
