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
    {"entry_prologue", "push ebp; mov ebp,esp; push ebx; push esi; push edi; mov ebx,DWORD PTR [ebp+0x8]; "
                       "mov edi,DWORD PTR [ebp+0xc]; xor esi,esi; call DWORD PTR ds:0x0"},
    {"entry_epilogue", "mov eax,DWORD PTR [ebp+0x10]; mov DWORD PTR [eax],esi; mov DWORD PTR [eax+0x4],edi; "
                       "pop edi; pop esi; pop ebx; pop ebp; ret"},
    {"pop_target", "mov eax,DWORD PTR [ebx+esi*1]; sub esi,0x4"},
    {"check_opstack", "cmp esi,0x1000; ja 0xc"},
    {"test_eax_jl", "test eax,eax; jl 0x8"},
    {"cmp_eax", "cmp eax,0x0"},
    {"jae", "jae 0x6"},
    {"cmp_esp_mem", "cmp esp,DWORD PTR ds:0x0"},
    {"jb", "jb 0x6"},
    {"jl", "jl 0x6"},
    {"jmp_table_eax", "jmp DWORD PTR [eax*4+0x0]"},
    {"syscall_enter", "mov ecx,esp; and esp,0xfffffff0; sub esp,0x10; mov DWORD PTR [esp+0xc],ecx; "
                      "mov DWORD PTR [esp+0x8],edi; mov DWORD PTR [esp+0x4],eax; mov DWORD PTR [esp],0x0"},
    {"call_rel", "call 0x5"},
    {"syscall_leave", "mov esp,DWORD PTR [esp+0xc]; add esi,0x4"},
    {"store_top_eax_ret", "mov DWORD PTR [ebx+esi*1],eax; ret"},
    {"fault_enter", "and esp,0xfffffff0; sub esp,0x10; mov DWORD PTR [esp+0x8],eax; mov DWORD PTR [esp+0x4],ecx; "
                    "mov DWORD PTR [esp],0x0"},
    {"int3", "int3"},
    {"mov_ecx", "mov ecx,0x0"},
    {"jmp_rel", "jmp 0x5"},
    {"mov_eax_esi", "mov eax,esi"},
    {"mov_eax_edi", "mov eax,edi"},
    {"xor_eax", "xor eax,eax"},
    {"inc_mem", "inc DWORD PTR ds:0x0"},
    {"sub_edi", "sub edi,0x0"},
    {"cmp_edi", "cmp edi,0x0"},
    {"add_edi", "add edi,0x0"},
    {"ret", "ret"},
    {"mask_ps_eax", "mov eax,edi; and eax,0x0"},
    {"store_mem_eax_imm", "mov DWORD PTR [eax+0x0],0x0"},
    {"inc_sp", "add esi,0x4"},
    {"dec_sp", "sub esi,0x4"},
    {"dec_sp2", "sub esi,0x8"},
    {"store_top_imm", "mov DWORD PTR [ebx+esi*1],0x0"},
    {"lea_eax_edi", "lea eax,[edi+0x0]"},
    {"store_top_eax", "mov DWORD PTR [ebx+esi*1],eax"},
    {"cmp_next_top", "mov eax,DWORD PTR [ebx+esi*1+0x4]; cmp eax,DWORD PTR [ebx+esi*1+0x8]"},
    {"ucomiss_next_top", "movss xmm0,DWORD PTR [ebx+esi*1+0x4]; ucomiss xmm0,DWORD PTR [ebx+esi*1+0x8]"},
    {"ucomiss_top_next", "movss xmm0,DWORD PTR [ebx+esi*1+0x8]; ucomiss xmm0,DWORD PTR [ebx+esi*1+0x4]"},
    {"load_top_mask", "mov eax,DWORD PTR [ebx+esi*1]; and eax,0x0"},
    {"load1", "movzx eax,BYTE PTR [eax+0x0]"},
    {"load2", "movzx eax,WORD PTR [eax+0x0]"},
    {"load4", "mov eax,DWORD PTR [eax+0x0]"},
    {"store_addr_mask", "mov eax,DWORD PTR [ebx+esi*1+0x4]; and eax,0x0"},
    {"store_value", "mov ecx,DWORD PTR [ebx+esi*1+0x8]"},
    {"store1", "mov BYTE PTR [eax+0x0],cl"},
    {"store2", "mov WORD PTR [eax+0x0],cx"},
    {"store4", "mov DWORD PTR [eax+0x0],ecx"},
    {"and_eax", "and eax,0x0"},
    {"arg_value", "mov ecx,DWORD PTR [ebx+esi*1+0x4]"},
    {"copy_args", "mov eax,DWORD PTR [ebx+esi*1+0x4]; mov edx,DWORD PTR [ebx+esi*1+0x8]"},
    {"copy_enter", "mov ecx,esp; and esp,0xfffffff0; sub esp,0x20; mov DWORD PTR [esp+0x10],ecx; "
                   "mov DWORD PTR [esp+0x8],edx; mov DWORD PTR [esp+0x4],eax; mov DWORD PTR [esp+0xc],0x0"},
    {"copy_vm", "mov DWORD PTR [esp],0x0"},
    {"copy_leave", "mov esp,DWORD PTR [esp+0x10]"},
    {"sex8", "movsx eax,BYTE PTR [ebx+esi*1]; mov DWORD PTR [ebx+esi*1],eax"},
    {"sex16", "movsx eax,WORD PTR [ebx+esi*1]; mov DWORD PTR [ebx+esi*1],eax"},
    {"negi", "neg DWORD PTR [ebx+esi*1]"},
    {"bcom", "not DWORD PTR [ebx+esi*1]"},
    {"add", "mov eax,DWORD PTR [ebx+esi*1+0x4]; add DWORD PTR [ebx+esi*1],eax"},
    {"sub", "mov eax,DWORD PTR [ebx+esi*1+0x4]; sub DWORD PTR [ebx+esi*1],eax"},
    {"band", "mov eax,DWORD PTR [ebx+esi*1+0x4]; and DWORD PTR [ebx+esi*1],eax"},
    {"bor", "mov eax,DWORD PTR [ebx+esi*1+0x4]; or DWORD PTR [ebx+esi*1],eax"},
    {"bxor", "mov eax,DWORD PTR [ebx+esi*1+0x4]; xor DWORD PTR [ebx+esi*1],eax"},
    {"mul", "mov eax,DWORD PTR [ebx+esi*1]; imul eax,DWORD PTR [ebx+esi*1+0x4]; mov DWORD PTR [ebx+esi*1],eax"},
    {"lsh", "mov ecx,DWORD PTR [ebx+esi*1+0x4]; shl DWORD PTR [ebx+esi*1],cl"},
    {"rshi", "mov ecx,DWORD PTR [ebx+esi*1+0x4]; sar DWORD PTR [ebx+esi*1],cl"},
    {"rshu", "mov ecx,DWORD PTR [ebx+esi*1+0x4]; shr DWORD PTR [ebx+esi*1],cl"},
    {"div_load", "mov ecx,DWORD PTR [ebx+esi*1+0x4]; mov eax,DWORD PTR [ebx+esi*1]; test ecx,ecx; je 0xf"},
    // The jne lands just after the je: on the divide.
    {"div_overflow", "cmp ecx,0xffffffff; jne 0x10; cmp eax,0x80000000; je 0x10"},
    {"idiv", "cdq; idiv ecx"},
    {"div", "xor edx,edx; div ecx"},
    {"store_top_edx", "mov DWORD PTR [ebx+esi*1],edx"},
    {"negf", "xor DWORD PTR [ebx+esi*1],0x80000000"},
    {"addf", "movss xmm0,DWORD PTR [ebx+esi*1]; addss xmm0,DWORD PTR [ebx+esi*1+0x4]; "
             "movss DWORD PTR [ebx+esi*1],xmm0"},
    {"subf", "movss xmm0,DWORD PTR [ebx+esi*1]; subss xmm0,DWORD PTR [ebx+esi*1+0x4]; "
             "movss DWORD PTR [ebx+esi*1],xmm0"},
    {"mulf", "movss xmm0,DWORD PTR [ebx+esi*1]; mulss xmm0,DWORD PTR [ebx+esi*1+0x4]; "
             "movss DWORD PTR [ebx+esi*1],xmm0"},
    {"divf", "movss xmm0,DWORD PTR [ebx+esi*1]; divss xmm0,DWORD PTR [ebx+esi*1+0x4]; "
             "movss DWORD PTR [ebx+esi*1],xmm0"},
    {"cvif", "cvtsi2ss xmm0,DWORD PTR [ebx+esi*1]; movss DWORD PTR [ebx+esi*1],xmm0"},
    {"cvfi", "cvttss2si eax,DWORD PTR [ebx+esi*1]; mov DWORD PTR [ebx+esi*1],eax"},
    {"check_opstack_above", "cmp esi,0xffc; ja 0xc"},
    {"lea_eax_esi4", "lea eax,[esi+0x4]"},
    {"mov_eax", "mov eax,0x0"},
    {"add_top_imm", "add DWORD PTR [ebx+esi*1],0x0"},
    {"sub_top_imm", "sub DWORD PTR [ebx+esi*1],0x0"},
    {"and_top_imm", "and DWORD PTR [ebx+esi*1],0x0"},
    {"or_top_imm", "or DWORD PTR [ebx+esi*1],0x0"},
    {"xor_top_imm", "xor DWORD PTR [ebx+esi*1],0x0"},
    {"imul_top_imm", "imul eax,DWORD PTR [ebx+esi*1],0x0"},
    {"shl_top_cl", "shl DWORD PTR [ebx+esi*1],cl"},
    {"sar_top_cl", "sar DWORD PTR [ebx+esi*1],cl"},
    {"shr_top_cl", "shr DWORD PTR [ebx+esi*1],cl"},
    {"je", "je 0x6"},
    {"jne", "jne 0x6"},
    {"jle", "jle 0x6"},
    {"jg", "jg 0x6"},
    {"jge", "jge 0x6"},
    {"jbe", "jbe 0x6"},
    {"ja", "ja 0x6"},
    {"jp", "jp 0x6"},
    // jp over the 6-byte je that follows
    {"skip_je_p", "jp 0x8"},
};

std::vector<unsigned char> Bytes(const char *hex, int constants)
{
    std::vector<unsigned char> out;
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
    char path[] = "/tmp/kestx86XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "<no temp file>";
    if (write(fd, code.data(), code.size()) != (ssize_t)code.size()) {
        close(fd);
        return "<write failed>";
    }
    close(fd);
    std::string cmd = std::string("objdump -D -b binary -m i386 -M intel ") + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string text;
    char line[512];
    while (p && fgets(line, sizeof(line), p))
        text += line;
    if (p)
        pclose(p);
    unlink(path);

    std::string out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        // "   0:\t55                   \tpush   ebp"
        size_t a = l.find(":\t");
        if (a == std::string::npos)
            continue;
        size_t b = l.find('\t', a + 2);
        if (b == std::string::npos)
            continue;  // a continuation line of bytes only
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
    for (int i = 0; const char *hex = VM_X86TemplateHex(i, &name, &constants); i++) {
        SCOPED_TRACE(name);
        auto it = kExpected.find(name);
        ASSERT_NE(it, kExpected.end()) << "no expectation for " << name;
        EXPECT_EQ(Disassemble(Bytes(hex, constants)), it->second) << hex;
        checked++;
    }
    EXPECT_EQ(checked, (int)kExpected.size());
}

} // namespace
