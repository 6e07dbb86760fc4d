// The module host over a real file system: native libraries (the project's
// test module), the fall-back to bytecode, slots, headers, data images,
// restarts, symbol maps and the vminfo / vmprofile commands.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "include/platform_api.h"
#include "tests/fixtures/fs_fixture.h"
#include "tests/fixtures/whole_file.h"
#include "tests/fixtures/vm_clock.h"
#include "tests/fixtures/vm_harness.h"

namespace {

std::string Sh(const std::string &cmd)
{
    return fsfix::Shell(cmd);
}

// A file the test needs: failing to write it fails the test.
void WriteFile(const std::string &path, const void *data, size_t length)
{
    // ASSERT_TRUE returns from this helper alone. A failed write marks the test as failed, but the
    // calling test body goes on with its next statement, so a missing file may show up as further
    // failures below it.
    ASSERT_TRUE(WriteWholeFile(path, std::string((const char *)data, length))) << path;
}

// A bytecode file image from header words and a body.
std::vector<uint8_t> RawModule(std::vector<int32_t> header, const std::vector<uint8_t> &body)
{
    // The header is copied as 32 raw bytes, so the caller must pass at least eight words. Their
    // order is magic, instruction count, code offset, code length, data offset, data length, lit
    // length and bss length, as SizedModule fills them. Nothing checks the words against the body,
    // which lets tests build files that contradict themselves.
    std::vector<uint8_t> out(32 + body.size());
    memcpy(out.data(), header.data(), 32);
    // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
    if (!body.empty())
        memcpy(out.data() + 32, body.data(), body.size());
    return out;
}

// One instruction "CONST 7 / LEAVE 8" style program with data sizes.
std::vector<uint8_t> SizedModule(int dataLength, int litLength, int bssLength)
{
    // Three instructions of five bytes each, an opcode and a little-endian operand, make 15 bytes
    // of code. With no data the file is 32 + 15 = 47 bytes, the length some tests write out as a
    // number.
    std::vector<uint8_t> code = { OP_ENTER, 8, 0, 0, 0, OP_CONST, 7, 0, 0, 0, OP_LEAVE, 8, 0, 0, 0 };
    std::vector<uint8_t> body = code;
    // Data and lit bytes are all 0x5A, so a test can tell bytes copied from the file from bss,
    // which has no bytes in the file and must read as zero.
    body.resize(code.size() + dataLength + litLength, 0x5A);
    return RawModule(
        { VM_MAGIC, 3, 32, (int)code.size(), 32 + (int)code.size(), dataLength, litLength, bssLength }, body);
}

// Each test gets its own temporary tree with a base and a home path, and a core started over it.
// The usual order in a test is PutBytecode or WriteFile, then Rescan so that the file system sees
// the change, then Create and VM_Call. TearDown drops the modules before it deletes the files they
// came from.
class VmHost : public testing::Test {
  protected:
    std::string root, base, home;

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kestvmXXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        base = root + "/base";
        home = root + "/home";
        Sh("mkdir -p " + base + "/main/vm " + home + "/main");
        WriteFile(base + "/main/default.cfg", "// test\n", 8);
        std::string mods = std::string(KEST_BINARY_DIR) + "/testmodules/main/";
        // The libraries go into the base path only. The home path stays without one, so the
        // question about libraries there comes up just in the test that copies one over.
        Sh("cp " + mods + "testmod_mp_x86.so " + mods + "noentry_mp_x86.so " + base + "/main/");

        vmTestStep = 1000;
        fsfix::StartCore();
        // The paths have to be set before FS_InitialStartup runs, since the startup looks for the
        // game folders under them.
        Cvar_Assign("fs_basepath", base.c_str());
        Cvar_Assign("fs_homepath", home.c_str());
        Cvar_Assign("fs_cdpath", "");
        ASSERT_FALSE(RaisesError([] { FS_InitialStartup(); })) << com_errorText;
        VM_Init();
        // With this at 1, native modules load without a question. The test of the question sets it
        // to 0 itself.
        Cvar_Get("com_blindlyLoadDLLs", "1", 0);
        Cvar_Get("dedicated", "0", 0);
    }
    void TearDown() override
    {
        VM_ClearAll();
        // A stopped clock would make the next suites' drop errors a loop.
        vmTestStep = 1000;
        // The root is empty when mkdtemp failed in SetUp, and then there is no folder to delete.
        if (!root.empty())
            Sh("rm -rf " + root);
    }

    void PutBytecode(const char *name, const std::string &source, const std::string &where = "base")
    {
        // The assembler's result owns the file, the map and their lengths, so both are written out
        // before YVM_FreeResult. A failed assembly leaves the helper early with the assembler's
        // message. Any value of where other than "base" means the home path, whose vm folder SetUp
        // does not make, hence the mkdir.
        yvmAsmResult_t r;
        ASSERT_TRUE(YVM_Assemble(source.c_str(), &r)) << r.error;
        std::string dir = (where == "base" ? base : home) + "/main/vm/";
        Sh("mkdir -p " + dir);
        WriteFile(dir + name + ".yvm", r.file, r.fileLength);
        WriteFile(dir + name + ".map", r.map, r.mapLength);
        YVM_FreeResult(&r);
    }
    void Rescan()
    {
        // Needed after files are added, replaced or removed under the tree, and before the module
        // is loaded or restarted from them.
        ASSERT_FALSE(RaisesError([] { FS_Reload(0); })) << com_errorText;
    }

    vm_t *Create(const char *name, vmLoadMode_t mode = VM_LOAD_NATIVE,
                 vmSystemCall_t handler = VmHarness::Syscall)
    {
        // The variable is static and keeps its value between calls, so it is cleared first: if
        // VM_Create raises an error, the caller gets null and not the module of an earlier call.
        static vm_t *vm;
        vm = nullptr;
        EXPECT_FALSE(RaisesError([&] { vm = VM_Create(name, handler, mode); })) << com_errorText;
        return vm;
    }
};

// A handler that differs from the harness's one. The test that passes it checks that it does not
// replace the handler a module already has.
int OtherHandler(int *args)
{
    return -args[0];
}

TEST_F(VmHost, NativeModuleCallsAndSystemCalls)
{
    vm_t *vm = Create("testmod");
    ASSERT_TRUE(vm);
    EXPECT_TRUE(vm->dllHandle);
    ASSERT_TRUE(vm->entryPoint);

    // All twelve arguments arrive.
    int expected = 0;
    // The weight i + 1 ties each argument to its place, so two swapped arguments change the sum.
    // Here it is 100 * 78 + 572 = 8372.
    for (int i = 0; i < 12; i++)
        expected += (100 + i) * (i + 1);
    EXPECT_EQ(VM_Call(vm, 0, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111), expected);
    // A system call through the entry handed to dllEntry.
    EXPECT_EQ(VM_Call(vm, 1, TSYS_ADD, 5, 6), 11);
    // A nested call: module -> engine -> same module -> back.
    EXPECT_EQ(VM_Call(vm, 3, 2, 3), 1000 + 2 * 1 + 3 * 2);
    // Pointers of native modules are real addresses.
    int address = VM_Call(vm, 2);
    // The address travels as an int, so the comparison holds only where a pointer fits in 32 bits,
    // as with the x86 libraries loaded here. No mask is applied, unlike with bytecode modules, and
    // 0 still gives null.
    EXPECT_EQ(VM_DataPointer(address), (void *)(intptr_t)address);
    EXPECT_EQ(VM_DataRange(address, 4), (void *)(intptr_t)address);
    EXPECT_EQ(VM_DataPointer(0), nullptr);

    // The same name gives the same slot, even with another handler.
    EXPECT_EQ(Create("TESTMOD", VM_LOAD_NATIVE, OtherHandler), vm);
    // "TESTMOD" found the slot of "testmod", so the name is compared without regard to case. The
    // slot keeps its first handler, and the second one is ignored.
    EXPECT_EQ(vm->systemCall, (vmSystemCall_t)VmHarness::Syscall);

    // A native restart loads the library again into a slot.
    static vm_t *again;
    // The result is used from here on and not vm, because a native restart need not be relied on
    // to give the same slot back.
    ASSERT_FALSE(RaisesError([&] { again = VM_Restart(vm); })) << com_errorText;
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->dllHandle);
    EXPECT_EQ(VM_Call(again, 1, TSYS_ADD, 1, 2), 3);
}

TEST_F(VmHost, LibrariesTheLoaderRefuses)
{
    vmMain_t entry = nullptr;
    // This library was copied beside testmod and so can be found, but it is still refused, and
    // entry must stay null. The next load fails because there is no such file at all.
    EXPECT_EQ(Sys_LoadModuleDll("noentry", &entry, VM_DllSystemCall), nullptr);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(Sys_LoadModuleDll("absent", &entry, VM_DllSystemCall), nullptr);
    // A game folder that would lead out of the base path.
    const char *badGames[] = { "../main", "main/..", "a/b", "a\\b", "x::y" };
    // The library asked for is the good one, so only the folder name can cause the refusal. The
    // load after the loop, with fs_game empty again, proves that the same library does load.
    for (const char *g : badGames) {
        Cvar_Assign("fs_game", g);
        EXPECT_EQ(Sys_LoadModuleDll("testmod", &entry, VM_DllSystemCall), nullptr) << g;
    }
    Cvar_Assign("fs_game", "");
    void *h = Sys_LoadModuleDll("testmod", &entry, VM_DllSystemCall);
    EXPECT_TRUE(h);
    // Sys_LoadModuleDll was called directly and no slot holds the handle, so VM_ClearAll in
    // TearDown would not unload it.
    Sys_UnloadDll(h);
}

int promptAnswer, promptCount;
int FakePrompt(void)
{
    // The count lets a test tell a load that went through without a question from one that was
    // asked and answered OK.
    promptCount++;
    return promptAnswer;
}

TEST_F(VmHost, SecurityQuestionForLibrariesInTheHomeFolder)
{
    // The library in the home path's game folder triggers the question.
    Sh("cp " + base + "/main/testmod_mp_x86.so " + home + "/main/");
    Rescan();
    Cvar_Assign("com_blindlyLoadDLLs", "0");
    sysDllPrompt_t saved = sys_dllPrompt;
    sys_dllPrompt = FakePrompt;
    // A step of 0 stops the test clock, so each row runs at exactly the time it names.
    vmTestStep = 0;
    vmMain_t entry;
    // The rows depend on their order, because the loader remembers the last OK. Neither the
    // dedicated load nor the Cancel at 1000 starts the quiet time, or the next row would not be
    // asked. The OK at 2000 does: 302000 - 2000 is exactly 300000 ms and still quiet, and 302001
    // is one past it.
    struct Step {
        int now;
        int dedicated;
        int answer;
        int asked;
        bool loads;
    } steps[] = {
        { 1000, 1, 0, 0, true },   // a dedicated server never asks
        { 1000, 0, 0, 1, false },  // Cancel: nothing loaded
        { 2000, 0, 1, 1, true },   // asked again after a Cancel; OK loads
        { 12000, 0, 0, 0, true },  // 10 s later: no question
        { 302000, 0, 0, 0, true }, // exactly 300 s later: still none
        { 302001, 0, 1, 1, true }, // past 300 s: asked again
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.now);
        vmTestNow = s.now;
        Cvar_Assign("dedicated", s.dedicated ? "1" : "0");
        promptAnswer = s.answer;
        promptCount = 0;
        void *h = Sys_LoadModuleDll("testmod", &entry, VM_DllSystemCall);
        EXPECT_EQ(promptCount, s.asked);
        EXPECT_EQ(h != nullptr, s.loads);
        Sys_UnloadDll(h);
    }
    // Without a display the real question answers Cancel.
    sys_dllPrompt = saved;
    // The last row's OK was given at 302001 and the clock still stands there. Without this reset
    // the load would pass with no question, and the real prompt would not be reached.
    Sys_ResetDllWarning();
    Cvar_Assign("dedicated", "0");
    EXPECT_EQ(Sys_LoadModuleDll("testmod", &entry, VM_DllSystemCall), nullptr);
}

TEST_F(VmHost, MissingLibraryFallsBackToCompiledBytecode)
{
    // After ENTER 8 the command number is at local 16 and the first argument at local 20. Called
    // with 41, the module loads it, adds 1 and returns 42.
    PutBytecode("fallback", "ENTER 8\nLOCAL 20\nLOAD4\nCONST 1\nADD\nLEAVE 8\n");
    Rescan();
    PrintCapture::Start();
    vm_t *vm = Create("fallback");
    std::string text = PrintCapture::Stop();
    ASSERT_TRUE(vm);
    // The mode asked for was native, the default of Create. No library handle together with the
    // compiled flag shows that the fall-back picked compiled code and not the interpreter.
    EXPECT_FALSE(vm->dllHandle);
    EXPECT_TRUE(vm->compiled);
    EXPECT_EQ(VM_Call(vm, 0, 41), 42);
    EXPECT_NE(text.find("Failed to load dll, looking for yvm.\nLoading vm file vm/fallback.yvm.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("VM file fallback compiled to "), std::string::npos) << text;
    EXPECT_NE(text.find("fallback loaded in "), std::string::npos) << text;

    // Neither form present: null, the slot is free again.
    PrintCapture::Start();
    EXPECT_EQ(Create("nothing"), nullptr);
    text = PrintCapture::Stop();
    EXPECT_NE(text.find("Loading vm file vm/nothing.yvm.\nFailed.\n"), std::string::npos) << text;
    // Two more modules fit: "nothing" kept no slot.
    EXPECT_TRUE(Create("testmod"));
    // Three slots are all there are, and "fallback" and "testmod" hold two of them. This load
    // succeeds only if the failed "nothing" gave its slot back.
    std::vector<uint8_t> third = SizedModule(0, 0, 0);
    static vm_t *vm3;
    ASSERT_FALSE(RaisesError([&] {
        vm3 = VM_CreateFromMemory("third", VmHarness::Syscall, VM_LOAD_COMPILED, third.data(),
                                  (int)third.size());
    })) << com_errorText;
    EXPECT_TRUE(vm3);
}

TEST_F(VmHost, FourthModuleIsFatal)
{
    PutBytecode("a", "ENTER 8\nCONST 1\nLEAVE 8\n");
    Rescan();
    // EXPECT_EXIT runs the block in a child process, so the slots filled there are not taken in
    // the test itself. "a", "testmod" and "c" fill all three slots, the second "testmod" finds its
    // own again, and "d" is the one that fails. Each SizedModule temporary lives until the call it
    // is passed to is over.
    EXPECT_EXIT(
        {
            VM_Create("a", VmHarness::Syscall, VM_LOAD_INTERPRETED);
            VM_Create("testmod", VmHarness::Syscall, VM_LOAD_NATIVE);
            VM_CreateFromMemory("c", VmHarness::Syscall, VM_LOAD_INTERPRETED, SizedModule(0, 0, 0).data(),
                                47);
            VM_Create("testmod", VmHarness::Syscall, VM_LOAD_NATIVE); // existing: fine
            VM_CreateFromMemory("d", VmHarness::Syscall, VM_LOAD_INTERPRETED, SizedModule(0, 0, 0).data(),
                                47);
        },
        testing::ExitedWithCode(1), "VM_Create: no free vm_t");
    EXPECT_EXIT(VM_Create("", VmHarness::Syscall, VM_LOAD_NATIVE), testing::ExitedWithCode(1),
                "VM_Create: bad parms");
    EXPECT_EXIT(VM_Create("x", nullptr, VM_LOAD_NATIVE), testing::ExitedWithCode(1), "VM_Create: bad parms");
    EXPECT_EXIT(VM_Call(nullptr, 0), testing::ExitedWithCode(1), "VM_Call with NULL vm");
}

TEST_F(VmHost, BadHeadersAreFatal)
{
    // The good file is 32 + 15 + 8 + 4 = 59 bytes long. Each case changes one header word and
    // leaves the rest valid, so the refusal can come from that word alone.
    std::vector<uint8_t> good = SizedModule(8, 4, 0);
    int len = (int)good.size();
    struct Bad {
        const char *name;
        int word;
        int32_t value;
    } cases[] = {
        { "magic", 0, 0x12345678 },
        { "no instructions", 1, 0 },
        { "more instructions than bytes", 1, 16 },
        { "negative code offset", 2, -4 },
        { "code length 0", 3, 0 },
        { "code past the end", 3, len },
        { "negative data offset", 4, -1 },
        { "data past the end", 5, 64 },
        { "negative data length", 5, -4 },
        { "negative lit length", 6, -1 },
        { "lit past the end", 6, 1000 },
        { "negative bss", 7, -1 },
        { "huge bss", 7, 0x7fffffff },
        { "huge code length", 3, 0x7ffffff0 },
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = good;
        // Word n starts at byte 4 * n. The two huge values also test the sums in the check:
        // 0x7ffffff0 + 32 is 0x80000010, which is past the largest int and would turn negative in
        // a plain int addition.
        memcpy(file.data() + 4 * c.word, &c.value, 4);
        EXPECT_EXIT(VM_CreateFromMemory("bad", VmHarness::Syscall, VM_LOAD_INTERPRETED, file.data(), len),
                    testing::ExitedWithCode(1), "vm/bad.yvm has bad header");
    }
    // The content is valid, but the stated length of 20 is shorter than the 32-byte header, so the
    // length has to be checked before the words are read.
    EXPECT_EXIT(VM_CreateFromMemory("bad", VmHarness::Syscall, VM_LOAD_COMPILED, good.data(), 20),
                testing::ExitedWithCode(1), "vm/bad.yvm has bad header");
    // The file system path too.
    WriteFile(base + "/main/vm/junk.yvm", "not a module at all, no", 23);
    // No library is called "junk", so the native load falls back to the bytecode file. Its 23
    // bytes do not even fill a header.
    Rescan();
    EXPECT_EXIT(VM_Create("junk", VmHarness::Syscall, VM_LOAD_NATIVE), testing::ExitedWithCode(1),
                "vm/junk.yvm has bad header");
    // Code that ends inside an instruction.
    std::vector<uint8_t> cut = RawModule({ VM_MAGIC, 2, 32, 3, 35, 0, 0, 0 }, { OP_CONST, 7, 0 });
    // This header is consistent in itself: 32 + 3 gives the data offset 35. It therefore passes
    // the header check, and the fault shows only when CONST, which needs five bytes, is decoded
    // from three. Interpreter and compiler each decode the code on their own, so both are tried.
    EXPECT_EXIT(
        VM_CreateFromMemory("cut", VmHarness::Syscall, VM_LOAD_INTERPRETED, cut.data(), (int)cut.size()),
        testing::ExitedWithCode(1), "VM_PrepareInterpreter: pc > header->codeLength");
    EXPECT_EXIT(VM_CreateFromMemory("cut", VmHarness::Syscall, VM_LOAD_COMPILED, cut.data(), (int)cut.size()),
                testing::ExitedWithCode(1), "VM_CompileX86: pc > header->codeLength");
}

TEST_F(VmHost, DataImageSizeAndPointers)
{
    // The sizes add up to 1000 + 200 + 0x20000 = 132272 bytes, and the image is rounded up to the
    // next power of two, 0x40000. That lets dataMask be the size less one. The stack starts at the
    // top of the image and may go down to 0x20000.
    std::vector<uint8_t> file = SizedModule(1000, 200, 0x20000);
    static vm_t *vm;
    ASSERT_FALSE(RaisesError([&] {
        vm = VM_CreateFromMemory("sized", VmHarness::Syscall, VM_LOAD_INTERPRETED, file.data(),
                                 (int)file.size());
    })) << com_errorText;
    EXPECT_EQ(vm->dataMask + 1, 0x40000);
    EXPECT_EQ(vm->programStack, 0x40000);
    EXPECT_EQ(vm->stackBottom, 0x20000);
    // Byte 999 is the last of the data, 1199 the last of the lit part placed right after it, and
    // 1200 the first of the bss.
    EXPECT_EQ(vm->dataBase[999], 0x5A);
    EXPECT_EQ(vm->dataBase[1199], 0x5A);
    EXPECT_EQ(vm->dataBase[1200], 0);
    EXPECT_EQ(VM_Call(vm, 0), 7);
    EXPECT_EQ(VM_DataPointer(0), nullptr);
    EXPECT_EQ(VM_DataPointer(0x10), vm->dataBase + 0x10);
    // A single pointer is masked into the image and never refused: 0x40010 & 0x3ffff is 0x10, and
    // -1 becomes 0x3ffff.
    EXPECT_EQ(VM_DataPointer(0x40010), vm->dataBase + 0x10);
    EXPECT_EQ(VM_DataPointerOf(vm, -1), vm->dataBase + 0x3ffff);
    // A range is checked and not masked. 0x3fff0 + 16 ends exactly at the end of the image and
    // passes, while 17 bytes go one too far. The start must lie inside as well, so 0x40000 is
    // refused even with length 0.
    EXPECT_EQ(VM_DataRange(0x3fff0, 16), vm->dataBase + 0x3fff0);
    EXPECT_TRUE(RaisesError([] { VM_DataRange(0x3fff0, 17); }));
    EXPECT_TRUE(RaisesError([] { VM_DataRange(0x40000, 0); }));
    EXPECT_TRUE(RaisesError([] { VM_DataRange(-4, 4); }));
    // An empty module gets an image of one byte.
    std::vector<uint8_t> empty = SizedModule(0, 0, 0);
    ASSERT_FALSE(RaisesError([&] {
        vm = VM_CreateFromMemory("empty", VmHarness::Syscall, VM_LOAD_INTERPRETED, empty.data(),
                                 (int)empty.size());
    }));
    EXPECT_EQ(vm->dataMask, 0);
    // Destroying forgets the current module.
    VM_Destroy(vm);
    // VM_DataPointer takes no module and works on the current one. With none left it gives null
    // for 0x10, which was a valid address before.
    EXPECT_EQ(VM_CurrentModule(), nullptr);
    EXPECT_EQ(VM_DataPointer(0x10), nullptr);
}

TEST_F(VmHost, RestartReloadsTheDataImage)
{
    PutBytecode("game", ".data\nw: .word 11, 22\n.code\nENTER 8\nCONST w+4\nLOAD4\nLEAVE 8\n");
    Rescan();
    vm_t *vm = Create("game", VM_LOAD_INTERPRETED);
    ASSERT_TRUE(vm);
    EXPECT_EQ(VM_Call(vm, 0), 22);
    // Byte 4 is the low byte of the second word, so without a fresh image the next call would
    // return 99 and not 22. Byte 0x100 lies past the eight bytes of data, so it tests that the
    // rest is cleared too.
    vm->dataBase[4] = 99;
    vm->dataBase[0x100] = 1;
    PrintCapture::Start();
    static vm_t *same;
    ASSERT_FALSE(RaisesError([&] { same = VM_Restart(vm); })) << com_errorText;
    std::string text = PrintCapture::Stop();
    EXPECT_EQ(same, vm);
    EXPECT_EQ(text, "VM_Restart()\nLoading vm file vm/game.yvm.\n");
    EXPECT_EQ(VM_Call(vm, 0), 22);
    EXPECT_EQ(vm->dataBase[0x100], 0);

    // A file that needs a larger image cannot restart in place.
    PutBytecode("game",
                ".data\nw: .word 11, 22\n.bss\nbig: .space 0x40000\n.code\nENTER 8\nCONST 1\nLEAVE 8\n");
    Rescan();
    // The restart keeps the slot's image and cannot enlarge it: the added bss alone is 0x40000
    // bytes, more than the first file needed. A missing file ends in the same message below.
    EXPECT_TRUE(RaisesError([&] { VM_Restart(vm); }));
    EXPECT_STREQ(com_errorText, "VM_Restart failed.\n");
    Sh("rm " + base + "/main/vm/game.yvm");
    Rescan();
    EXPECT_TRUE(RaisesError([&] { VM_Restart(vm); }));
    EXPECT_STREQ(com_errorText, "VM_Restart failed.\n");
}

// A module refused while it loads (the file read whole, then a drop error
// from its check) leaves no whole-file buffer and no temporary block out:
// "meminfo" lists a side's temp only while blocks are out.
TEST_F(VmHost, AModuleRefusedAtItsLoadLeavesNoFileOrTemporaryBlockOut)
{
    // Target 999 is far outside a program of six instructions. All of these files have valid
    // headers, so the load gets as far as preparing or compiling the code, when the file buffer
    // and the temporary blocks are in use.
    struct Bad {
        const char *name;
        const char *source;
        vmLoadMode_t mode;
        const char *error;
    } cases[] = {
        { "interpreted branch outside the code", "ENTER 8\nCONST 1\nCONST 1\nEQ 999\nCONST 1\nLEAVE 8\n",
          VM_LOAD_INTERPRETED, "VM_PrepareInterpreter: bad branch target 999" },
        { "compiled branch outside the code", "ENTER 8\nCONST 1\nCONST 1\nEQ 999\nCONST 1\nLEAVE 8\n",
          VM_LOAD_COMPILED, "VM_CompileX86: bad branch target 999" },
        { "compiled unknown opcode", "ENTER 8\nOP200\nCONST 4\nLEAVE 8\n", VM_LOAD_COMPILED,
          "VM_CompileX86: bad opcode 200" },
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        PutBytecode("bad", c.source);
        Rescan();
        EXPECT_TRUE(RaisesError([&] { VM_Create("bad", VmHarness::Syscall, c.mode); }));
        EXPECT_NE(std::string(com_errorText).find(c.error), std::string::npos) << com_errorText;
        EXPECT_EQ(FS_LoadStackDepth(), 0);
        PrintCapture::Start();
        Cmd_ExecuteLine("meminfo");
        std::string text = PrintCapture::Stop();
        EXPECT_EQ(text.find(" temp\n"), std::string::npos) << text;
        // The next whole file read and freed gives its block back.
        void *buffer = nullptr;
        ASSERT_GT(FS_ReadFile("default.cfg", &buffer), 0);
        FS_FreeFile(buffer);
        EXPECT_EQ(FS_LoadStackDepth(), 0);
        // The next case uses the name "bad" again, and a slot left under that name would be
        // returned in place of a new load.
        VM_ClearAll();
    }
}

// A step of the error routine's recovery that loads a module again, as the
// client's recovery loads its interface, while a test asks for it.
struct RecoveryLoad {
    // The test sets mode and asked. The recovery step sets ran and vm, which the test reads once
    // the error is over.
    vmLoadMode_t mode;
    bool asked;
    bool ran;
    vm_t *vm;
};
RecoveryLoad recoveryLoad;

void LoadAgainInTheRecovery(errorLevel_t *, const char *)
{
    // The step stays registered for the whole run of the program, so drop errors of other tests
    // come through here as well and must not load anything.
    if (!recoveryLoad.asked)
        return;
    // Set before the load, so that the test can tell a step that was never reached from a load
    // that gave null.
    recoveryLoad.ran = true;
    recoveryLoad.vm = VM_CreateGuarded("again", VmHarness::Syscall, recoveryLoad.mode);
}
// The initializer registers the step once, before main runs. The constant itself serves only to
// make that happen.
const int recoveryLoadLent = Com_AddErrorStep(ERRSTEP_RECORD, LoadAgainInTheRecovery);

// An error's recovery loads a module again: a file it cannot load, at any
// level the loader refuses it, is a warning there and the recovery goes on
// to its abort point; neither a half-made slot (taken for the module by the
// next load) nor a file or temporary block of the refused load is left.
TEST_F(VmHost, AModuleTheRecoveryCannotLoadIsAWarningAndLeavesNothingBehind)
{
    std::vector<uint8_t> cut = RawModule({ VM_MAGIC, 2, 32, 3, 35, 0, 0, 0 }, { OP_CONST, 7, 0 });
    struct Bad {
        const char *name;
        std::string file;
        vmLoadMode_t mode;
        const char *error;
    } cases[] = {
        { "bad header", "not a module at all, no", VM_LOAD_NATIVE, "vm/again.yvm has bad header" },
        { "code ending inside an instruction, compiled", std::string(cut.begin(), cut.end()), VM_LOAD_COMPILED,
          "VM_CompileX86: pc > header->codeLength" },
        { "code ending inside an instruction, interpreted", std::string(cut.begin(), cut.end()),
          VM_LOAD_INTERPRETED, "VM_PrepareInterpreter: pc > header->codeLength" },
        { "unknown opcode", "", VM_LOAD_COMPILED, "VM_CompileX86: bad opcode 200" },
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty file text marks the case whose module has to be assembled, because its fault is
        // in an instruction and not in the shape of the file.
        if (c.file.empty())
            PutBytecode("again", "ENTER 8\nOP200\nCONST 4\nLEAVE 8\n");
        else
            WriteFile(base + "/main/vm/again.yvm", c.file.data(), c.file.size());
        Rescan();
        recoveryLoad = { c.mode, true, false, nullptr };
        PrintCapture::Start();
        EXPECT_TRUE(RaisesError([] { Com_RaiseError(ERRLEVEL_DROP, "the first error"); }));
        std::string text = PrintCapture::Stop();
        // Switched off right after the error, so that a later one does not load "again" a second
        // time.
        recoveryLoad.asked = false;
        // The failed load inside the recovery must not replace the text of the error being
        // handled. It appears only in the printed warning.
        EXPECT_STREQ(com_errorText, "the first error");
        ASSERT_TRUE(recoveryLoad.ran);
        EXPECT_EQ(recoveryLoad.vm, nullptr);
        EXPECT_NE(text.find(std::string("WARNING: ") + c.error), std::string::npos) << text;
        EXPECT_NE(text.find("raised while handling: the first error\n"), std::string::npos) << text;
        EXPECT_EQ(FS_LoadStackDepth(), 0);
        PrintCapture::Start();
        Cmd_ExecuteLine("meminfo");
        text = PrintCapture::Stop();
        EXPECT_EQ(text.find(" temp\n"), std::string::npos) << text;
        PrintCapture::Start();
        Cmd_ExecuteLine("vminfo");
        // The slots were empty before the error, so a half-made module would be in the first one
        // and would be listed here.
        EXPECT_STREQ(PrintCapture::Stop(), "Registered virtual machines:\n");

        // Whole again, the file gives a module that runs.
        PutBytecode("again", "ENTER 8\nCONST 7\nLEAVE 8\n");
        Rescan();
        vm_t *vm = VM_CreateGuarded("again", VmHarness::Syscall, c.mode);
        ASSERT_NE(vm, nullptr);
        EXPECT_EQ(VM_Call(vm, 0), 7);
        VM_ClearAll();
    }
    // Outside a recovery the refusal keeps its level.
    WriteFile(base + "/main/vm/again.yvm", "not a module at all, no", 23);
    Rescan();
    EXPECT_EXIT(VM_CreateGuarded("again", VmHarness::Syscall, VM_LOAD_NATIVE), testing::ExitedWithCode(1),
                "vm/again.yvm has bad header");
}

TEST_F(VmHost, VmInfoListsSlotsUpToTheFirstFree)
{
    PutBytecode("interp", "ENTER 8\nCONST 1\nLEAVE 8\n");
    PutBytecode("comp", "ENTER 8\nCONST 1\nLEAVE 8\n");
    Rescan();
    vm_t *a = Create("testmod");
    vm_t *b = Create("interp", VM_LOAD_INTERPRETED);
    vm_t *c = Create("comp", VM_LOAD_COMPILED);
    ASSERT_TRUE(a && b && c);
    PrintCapture::Start();
    Cmd_ExecuteLine("vminfo");
    std::string text = PrintCapture::Stop();
    char expect[1024];
    // The table has four bytes for each of the three instructions, so 12. The code length is read
    // from the slot because that of compiled code depends on the compiler, while interpreted code
    // keeps its 15 bytes, as checked below.
    snprintf(expect, sizeof(expect),
             "Registered virtual machines:\n"
             "testmod : native\n"
             "interp : interpreted\n"
             "    code length : %7i\n"
             "    table length: %7i\n"
             "    data length : %7i\n"
             "comp : compiled on load\n"
             "    code length : %7i\n"
             "    table length: %7i\n"
             "    data length : %7i\n",
             b->codeLength, 12, 0x20000, c->codeLength, 12, 0x20000);
    EXPECT_EQ(text, expect);
    EXPECT_EQ(b->codeLength, 15);

    // The first slot is now free and the list stops there, so "interp" and "comp" are not shown
    // although both are still loaded.
    VM_Destroy(a);
    PrintCapture::Start();
    Cmd_ExecuteLine("vminfo");
    EXPECT_STREQ(PrintCapture::Stop(), "Registered virtual machines:\n");
}

TEST_F(VmHost, SymbolMaps)
{
    PutBytecode("sym", "main: ENTER 8\nCONST 1\nLEAVE 8\nhelper: ENTER 8\nCONST 2\nLEAVE 8\n");
    Rescan();
    Cvar_Assign("developer", "1");
    PrintCapture::Start();
    vm_t *vm = Create("sym", VM_LOAD_INTERPRETED);
    std::string text = PrintCapture::Stop();
    ASSERT_TRUE(vm);
    EXPECT_NE(text.find("2 symbols parsed from vm/sym.map\n"), std::string::npos) << text;
    // Each function is three instructions of five bytes, so helper is instruction 3 and starts at
    // byte 15. A value between two symbols is named after the one before it, with the distance
    // added.
    EXPECT_STREQ(VM_SymbolNameForValue(vm, 0), "main");
    EXPECT_STREQ(VM_SymbolNameForValue(vm, 7), "main+7");
    EXPECT_STREQ(VM_SymbolNameForValue(vm, 15), "helper");
    EXPECT_STREQ(VM_SymbolNameForValue(vm, 16), "helper+1");
    EXPECT_EQ(VM_SymbolToValue(vm, "helper"), 15);
    // An unknown name gives 0, which is also the value of main, so 0 alone does not show that a
    // symbol is missing.
    EXPECT_EQ(VM_SymbolToValue(vm, "none"), 0);

    // Hexadecimal junk is skipped digit by digit; other types are left out
    // with their two tokens, a short one silently; a value past the
    // instructions stays as it is; a short line of the code warns.
    static const struct {
        const char *map, *printed, *name;
        int value;
    } maps[] = {
        { "0 0x0g2 two\n1 0 data\n0 ff far\n0 1 one\n0 4",
          "WARNING: incomplete line at end of file\n3 symbols parsed from junk.map\n", "far", 0xff },
        { "0 1 won\n1 0", "1 symbols parsed from junk.map\n", "won", 5 },
    };
    // A map gives instruction numbers, and the parser turns them into code positions: "won" is
    // instruction 1 and becomes byte 5. 0xff is past the six instructions and stays 0xff. In the
    // first map two, far and one count, data is left out, and the last line is cut short, which
    // makes three symbols and a warning.
    for (const auto &m : maps) {
        PrintCapture::Start();
        VM_ParseSymbolMap(vm, m.map, "junk.map");
        text = PrintCapture::Stop();
        EXPECT_EQ(text, m.printed) << m.map;
        EXPECT_EQ(VM_SymbolToValue(vm, m.name), m.value) << m.map;
    }
    EXPECT_EQ(VM_SymbolToValue(vm, "data"), 0);
    // Characters that are not hexadecimal digits, the x included, are passed over, so 0, 1 and 2
    // remain and give 0x12.
    EXPECT_EQ(VM_ParseHex("0x1g2"), 0x12);
    EXPECT_EQ(VM_ParseHex("zZ-"), 0);

    // Compiled: the table holds absolute addresses, and symbols name them.
    VM_ClearAll();
    vm = Create("sym", VM_LOAD_COMPILED);
    ASSERT_TRUE(vm);
    EXPECT_GE(vm->instructionPointers[3], (intptr_t)vm->codeBase);
    EXPECT_LT(vm->instructionPointers[3], (intptr_t)vm->codeBase + vm->codeLength);
    EXPECT_STREQ(VM_SymbolNameForValue(vm, (int)vm->instructionPointers[3]), "helper");
    EXPECT_STREQ(VM_SymbolForCompiledPointer(vm, (void *)vm->instructionPointers[3]), "helper");
    EXPECT_STREQ(VM_SymbolForCompiledPointer(vm, vm->codeBase - 1), "Before code block");

    // vmprofile with a zero total.
    VM_Call(vm, 0);
    PrintCapture::Start();
    Cmd_ExecuteLine("vmprofile");
    text = PrintCapture::Stop();
    // Both functions count 0, and the order of equal entries is left open, so either one passes.
    // The percentages must come out as 0 although the total they are taken from is 0.
    EXPECT_TRUE(text == " 0%         0 main\n 0%         0 helper\n            0 total\n" ||
                text == " 0%         0 helper\n 0%         0 main\n            0 total\n")
        << text;

    // Without developer no map is read; a missing map is reported.
    VM_ClearAll();
    Sh("rm " + base + "/main/vm/sym.map");
    Rescan();
    PrintCapture::Start();
    vm = Create("sym", VM_LOAD_INTERPRETED);
    text = PrintCapture::Stop();
    EXPECT_NE(text.find("Couldn't load symbol file: vm/sym.map\n"), std::string::npos) << text;
    // The missing map does not stop the load. The module is there, and lookups give this fixed
    // text.
    EXPECT_STREQ(VM_SymbolNameForValue(vm, 0), "NO SYMBOLS");
}

TEST_F(VmHost, CompiledCodeIsNeverWritable)
{
    PutBytecode("pages", "ENTER 8\nCONST 1\nLEAVE 8\n");
    Rescan();
    vm_t *vm = Create("pages", VM_LOAD_COMPILED);
    ASSERT_TRUE(vm);
    char line[512];
    FILE *maps = fopen("/proc/self/maps", "r");
    ASSERT_TRUE(maps);
    bool found = false;
    int writableExec = 0;
    while (fgets(line, sizeof(line), maps)) {
        unsigned long lo, hi;
        char perms[8];
        if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) != 3)
            continue;
        // Counted over the whole process and not just the module's block, so a second, writable
        // mapping of the code would be noticed as well. The permissions read r, w, x and p in that
        // order.
        if (perms[1] == 'w' && perms[2] == 'x')
            writableExec++;
        // The end address of a mapping is not part of it, hence the strict comparison.
        if ((uintptr_t)vm->codeBase >= lo && (uintptr_t)vm->codeBase < hi) {
            found = true;
            EXPECT_STREQ(perms, "r-xp");
        }
    }
    fclose(maps);
    EXPECT_TRUE(found);
    EXPECT_EQ(writableExec, 0);
    // Destroying unmaps it.
    void *code = vm->codeBase;
    VM_Destroy(vm);
    maps = fopen("/proc/self/maps", "r");
    bool still = false;
    while (fgets(line, sizeof(line), maps)) {
        unsigned long lo, hi;
        // After the unmapping, the system may place something else at this address. Lines with a
        // slash are mapped files such as libraries, so only an executable mapping without a file
        // counts as the module's code still being there.
        if (sscanf(line, "%lx-%lx", &lo, &hi) == 2 && (uintptr_t)code >= lo && (uintptr_t)code < hi &&
            strstr(line, "r-xp") && !strchr(line, '/'))
            still = true;
    }
    fclose(maps);
    EXPECT_FALSE(still);
}

} // namespace
