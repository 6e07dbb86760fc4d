// The compiler's instruction templates decode, with binutils' objdump, to
// exactly the instructions they stand for.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/common.h"

namespace {

// Intel syntax, constants 0, jump targets as objdump prints them for code
// at address 0.
const std::map<std::string, std::string> kExpected = {
    { "entry_prologue", "push ebp; mov ebp,esp; push ebx; push esi; push edi; mov ebx,DWORD PTR [ebp+0x8]; "
                        "mov edi,DWORD PTR [ebp+0xc]; xor esi,esi; call DWORD PTR ds:0x0" },
    { "entry_epilogue", "mov eax,DWORD PTR [esp+0x1c]; mov DWORD PTR [eax],esi; mov DWORD PTR [eax+0x4],edi; "
                        "pop edi; pop esi; pop ebx; pop ebp; ret" },
    { "check_opstack", "cmp esi,0x1000; ja 0xc" },
    { "test_eax_jl", "test eax,eax; jl 0x8" },
    { "cmp_eax", "cmp eax,0x0" },
    { "jae", "jae 0x6" },
    { "cmp_esp_mem", "cmp esp,DWORD PTR ds:0x0" },
    { "jb", "jb 0x6" },
    { "jmp_table_eax", "jmp DWORD PTR [eax*4+0x0]" },
    { "syscall_enter", "mov ecx,esp; and esp,0xfffffff0; sub esp,0x10; mov DWORD PTR [esp+0xc],ecx; "
                       "mov DWORD PTR [esp+0x8],edi; mov DWORD PTR [esp+0x4],eax; mov DWORD PTR [esp],0x0" },
    { "call_rel", "call 0x5" },
    { "syscall_leave", "mov esp,DWORD PTR [esp+0xc]; add esi,0x4" },
    { "store_top_eax_ret", "mov DWORD PTR [ebx+esi*1],eax; ret" },
    { "fault_enter",
      "and esp,0xfffffff0; sub esp,0x10; mov DWORD PTR [esp+0x8],eax; mov DWORD PTR [esp+0x4],ecx; "
      "mov DWORD PTR [esp],0x0" },
    { "int3", "int3" },
    { "mov_ecx", "mov ecx,0x0" },
    { "jmp_rel", "jmp 0x5" },
    { "mov_eax_esi", "mov eax,esi" },
    { "mov_eax_edi", "mov eax,edi" },
    { "xor_eax", "xor eax,eax" },
    { "copy_enter", "mov ecx,esp; and esp,0xfffffff0; sub esp,0x20; mov DWORD PTR [esp+0x10],ecx; "
                    "mov DWORD PTR [esp+0x8],edx; mov DWORD PTR [esp+0x4],eax; mov DWORD PTR [esp+0xc],0x0" },
    { "copy_vm", "mov DWORD PTR [esp],0x0" },
    { "copy_leave", "mov esp,DWORD PTR [esp+0x10]" },
    { "mov_eax", "mov eax,0x0" },
};

// Turns a template's hex text into the bytes to disassemble: two digits per byte, at most one
// blank between pairs, then four zero bytes per constant. A template of two bytes with one
// constant becomes six bytes. A jump whose appended displacement is 0 targets the address right
// after itself, which is why the two-byte jae is expected as "jae 0x6" and the one-byte call as
// "call 0x5".
std::vector<unsigned char> Bytes(const char *hex, int constants)
{
    std::vector<unsigned char> out;
    // Needs whole pairs, since a lone last digit would let p step over the terminator.
    for (const char *p = hex; *p;) {
        out.push_back((unsigned char)strtol(std::string(p, 2).c_str(), nullptr, 16));
        p += 2;
        if (*p == ' ')
            p++;
    }
    out.insert(out.end(), 4 * constants, 0);
    return out;
}

// objdump's instructions, "; "-joined, blanks collapsed, symbol hints cut.
std::string Disassemble(const std::vector<unsigned char> &code)
{
    // mkstemp overwrites the X's in place, so path must be a writable array and holds the real
    // name afterwards.
    char path[] = "/tmp/kestx86XXXXXX";
    int fd = mkstemp(path);
    // The marker strings returned on failure equal no entry of kExpected, so the caller's
    // comparison fails and shows the reason.
    if (fd < 0)
        return "<no temp file>";
    if (write(fd, code.data(), code.size()) != (ssize_t)code.size()) {
        close(fd);
        return "<write failed>";
    }
    close(fd);
    // A raw binary has no code section, so -D is needed to disassemble it, and the machine must be
    // named because no header gives it.
    std::string cmd = std::string("objdump -D -b binary -m i386 -M intel ") + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string text;
    char line[512];
    // A failed popen leaves text empty; the result is then an empty string, which no expectation
    // equals.
    while (p && fgets(line, sizeof(line), p))
        text += line;
    if (p)
        pclose(p);
    // Removed after pclose has waited for objdump, which opens the file by its path.
    unlink(path);

    std::string out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        // "   0:\t55                   \tpush   ebp"
        size_t a = l.find(":\t");
        // Lines without a colon and tab are objdump's headers and blank lines.
        if (a == std::string::npos)
            continue;
        // The search starts after the first tab, so b is the tab between the byte column and the
        // instruction.
        size_t b = l.find('\t', a + 2);
        if (b == std::string::npos)
            continue; // a continuation line of bytes only
        std::string ins = l.substr(b + 1);
        size_t hint = ins.find(" <");
        if (hint != std::string::npos)
            ins.resize(hint);
        std::string squeezed;
        for (char c : ins) {
            if (c == ' ' || c == '\t') {
                if (!squeezed.empty() && squeezed.back() != ' ')
                    squeezed += ' ';
            } else {
                squeezed += c;
            }
        }
        while (!squeezed.empty() && squeezed.back() == ' ')
            squeezed.pop_back();
        if (!out.empty())
            out += "; ";
        out += squeezed;
    }
    return out;
}

TEST(VmX86Templates, EachDecodesToItsInstructions)
{
    int checked = 0;
    const char *name;
    int constants;
    // Indices run from 0 until the call answers null; name and constants are filled in by the same
    // call.
    for (int i = 0; const char *hex = VM_X86TemplateHex(i, &name, &constants); i++) {
        SCOPED_TRACE(name);
        auto it = kExpected.find(name);
        // Must stop the test here, because the next line dereferences the iterator.
        ASSERT_NE(it, kExpected.end()) << "no expectation for " << name;
        EXPECT_EQ(Disassemble(Bytes(hex, constants)), it->second) << hex;
        checked++;
    }
    // The loop catches a template without an expectation; this count catches an expectation whose
    // template is gone.
    EXPECT_EQ(checked, (int)kExpected.size());
}

} // namespace
