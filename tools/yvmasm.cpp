// Two-pass bytecode assembler (see yvmasm.h for the source format).
#include "tools/yvmasm.h"
#include "include/vm_types.h"

#include <ctype.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

// Turns assembly text into a module image by reading the whole source twice with one assembler_t.
// The first pass fixes where each label sits and how large the data and lit sections are. The
// second repeats the same walk and fills operands with real label values, so a statement may use a
// label defined further down. This depends on every statement taking up the same space in both
// passes. YVM_Assemble then joins header, code, data and lit into one buffer and builds the symbol
// map from the same labels.
static const char *const asmOpNames[OP_NUM_OPS] = {
    "UNDEF",  "IGNORE", "BREAK",  "ENTER", "LEAVE",      "CALL", "PUSH",  "POP",   "CONST", "LOCAL",
    "JUMP",   "EQ",     "NE",     "LTI",   "LEI",        "GTI",  "GEI",   "LTU",   "LEU",   "GTU",
    "GEU",    "EQF",    "NEF",    "LTF",   "LEF",        "GTF",  "GEF",   "LOAD1", "LOAD2", "LOAD4",
    "STORE1", "STORE2", "STORE4", "ARG",   "BLOCK_COPY", "SEX8", "SEX16", "NEGI",  "ADD",   "SUB",
    "DIVI",   "DIVU",   "MODI",   "MODU",  "MULI",       "MULU", "BAND",  "BOR",   "BXOR",  "BCOM",
    "LSH",    "RSHI",   "RSHU",   "NEGF",  "ADDF",       "SUBF", "DIVF",  "MULF",  "CVIF",  "CVFI",
};

// Case and an "OP_" prefix are ignored, so "op_enter" and "ENTER" both give 3, the name's index in
// asmOpNames.
int YVM_OpcodeForName(const char *name)
{
    const char *n = name;
    if (!strncasecmp(n, "OP_", 3))
        n += 3;
    // The index is the opcode, so the table must follow the opcode numbering entry by entry. A
    // name left off its end would hand strcasecmp a null pointer.
    for (int i = 0; i < OP_NUM_OPS; i++)
        if (!strcasecmp(n, asmOpNames[i]))
            return i;
    return -1;
}

const char *YVM_NameForOpcode(int op)
{
    return (op >= 0 && op < OP_NUM_OPS) ? asmOpNames[op] : "?";
}

// instruction() emits bytes only for sizes 4 and 1. Another nonzero size would demand an operand
// and then write nothing for it.
int YVM_OperandSize(int op)
{
    return VM_OperandBytes(op);
}

namespace {

enum section_t { SEC_CODE, SEC_DATA, SEC_LIT, SEC_BSS };

// Recorded in the first pass only. The value is relative to its own section until labelValue()
// adds the sizes of the sections before it.
struct label_t {
    std::string name;
    section_t section;
    int value; // instruction number, or offset within its section
};

struct assembler_t {
    std::vector<label_t> labels;
    std::vector<uint8_t> code, lit;
    // Kept as whole words, so byte offsets and lengths are the element count times 4.
    std::vector<int32_t> data;
    int instructions = 0;
    int bss = 0;
    // Not reset by run(). The last .stack in the source wins, and the second pass sets the same
    // value again.
    int stack = PROGRAM_STACK_SIZE;
    // 0 while labels are being collected, 1 once they can be looked up.
    int pass = 0;
    int line = 0;
    // Section sizes found by the first pass, for labels after the data.
    int dataBytes = 0, litBytes = 0;
    // Doubles as the failed flag: a nonempty string means an error has been recorded.
    char error[256] = "";

    // Keeps the first error and ignores later ones. It returns false so that a caller can record
    // the message and give up in a single return statement.
    bool fail(const char *fmt, ...)
    {
        if (error[0])
            return false;
        char text[200];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof(text), fmt, ap);
        va_end(ap);
        snprintf(error, sizeof(error), "line %d: %s", line, text);
        return false;
    }

    // Names are compared with case, and all sections share one set of names. The pointer goes into
    // the vector, so it is good only until the next label is added.
    const label_t *find(const std::string &name) const
    {
        for (const label_t &l : labels)
            if (l.name == name)
                return &l;
        return nullptr;
    }

    // Image offset or instruction number of a label, once sizes are known.
    int labelValue(const label_t &l) const
    {
        // Data, lit and bss are laid out in that order. With 8 data bytes and 5 lit bytes, offset
        // 2 in lit becomes 10 and offset 0 in bss becomes 13. Code labels stay instruction
        // numbers.
        switch (l.section) {
        case SEC_CODE:
            return l.value;
        case SEC_DATA:
            return l.value;
        case SEC_LIT:
            return dataBytes + l.value;
        case SEC_BSS:
            return dataBytes + litBytes + l.value;
        }
        return 0;
    }

    bool parseNumber(const std::string &tok, int32_t *out)
    {
        const char *s = tok.c_str();
        size_t n = tok.size();
        // A trailing f marks a float, but 0x1f must stay the integer 31, hence the test for a hex
        // prefix.
        if (n > 1 && (s[n - 1] == 'f' || s[n - 1] == 'F') &&
            !(n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) {
            std::string body(s, n - 1);
            float f;
            if (!strcasecmp(body.c_str(), "nan") || !strcasecmp(body.c_str(), "-nan"))
                f = body[0] == '-' ? -NAN : NAN;
            else if (!strcasecmp(body.c_str(), "inf"))
                f = INFINITY;
            else if (!strcasecmp(body.c_str(), "-inf"))
                f = -INFINITY;
            else {
                char *end;
                f = strtof(body.c_str(), &end);
                if (*end)
                    return false;
            }
            // The operand carries the float's bit pattern, not its value rounded to an integer.
            memcpy(out, &f, 4);
            return true;
        }
        char *end;
        // Base 0 accepts decimal, 0x hex and octal with a leading 0, so 010 is 8.
        long long v = strtoll(s, &end, 0);
        if (*end || end == s)
            return false;
        // The range covers both signed and unsigned 32-bit spellings: 4294967295 and -1 give the
        // same bits.
        if (v < -2147483648LL || v > 4294967295LL)
            return false;
        *out = (int32_t)(uint32_t)(v & 0xffffffffLL);
        return true;
    }

    // An operand: number, or label with an optional +/- integer.
    bool parseValue(const std::string &tok, int32_t *out)
    {
        if (tok.empty())
            return fail("missing operand");
        if (isdigit((unsigned char)tok[0]) || tok[0] == '-' || tok[0] == '+' ||
            !strncasecmp(tok.c_str(), "nanf", 4) || !strncasecmp(tok.c_str(), "inff", 4)) {
            if (parseNumber(tok, out))
                return true;
            // A label can't start with a digit or a sign, so these are errors. A name such as
            // "nanfoo" falls through and is looked up as a label.
            if (tok[0] == '-' || tok[0] == '+' || isdigit((unsigned char)tok[0]))
                return fail("bad number '%s'", tok.c_str());
        }
        std::string name = tok;
        int32_t add = 0;
        // "table+8" splits into "table" and "+8"; the sign stays with the number, which
        // parseNumber accepts.
        size_t p = tok.find_first_of("+-");
        if (p != std::string::npos && p > 0) {
            name = tok.substr(0, p);
            if (!parseNumber(tok.substr(p), &add))
                return fail("bad offset in '%s'", tok.c_str());
        }
        // The label may be defined later in the source, so the first pass checks only the form and
        // supplies 0. Nothing whose size depends on the value may use this function.
        if (pass == 0) {
            *out = 0;
            return true;
        }
        const label_t *l = find(name);
        if (!l)
            return fail("unknown label '%s'", name.c_str());
        *out = (int32_t)((uint32_t)labelValue(*l) + (uint32_t)add);
        return true;
    }

    // Both passes call this, but only the first stores the label and checks for duplicates. In the
    // second each name is already in the list and would count as defined twice.
    bool defineLabel(const std::string &name, section_t sec)
    {
        if (name.empty() || !(isalpha((unsigned char)name[0]) || name[0] == '_' || name[0] == '.'))
            return fail("bad label '%s'", name.c_str());
        int value = 0;
        switch (sec) {
        case SEC_CODE:
            value = instructions;
            break;
        case SEC_DATA:
            value = (int)data.size() * 4;
            break;
        case SEC_LIT:
            value = (int)lit.size();
            break;
        case SEC_BSS:
            value = bss;
            break;
        }
        if (pass == 0) {
            if (find(name))
                return fail("label '%s' defined twice", name.c_str());
            labels.push_back({ name, sec, value });
        }
        return true;
    }

    // Drops all whitespace, so "table + 8" becomes "table+8". Blank text gives no operands, while
    // "1," gives "1" and an empty one, which parseValue reports as missing.
    static std::vector<std::string> splitOperands(const std::string &rest)
    {
        std::vector<std::string> out;
        std::string cur;
        for (char c : rest) {
            if (c == ',') {
                out.push_back(cur);
                cur.clear();
            } else if (!isspace((unsigned char)c)) {
                cur += c;
            }
        }
        if (!cur.empty() || !out.empty())
            out.push_back(cur);
        return out;
    }

    // Handles a word starting with a dot. The section is passed by pointer because a switch must
    // last for the lines that follow.
    bool directive(const std::string &word, const std::string &rest, section_t *sec)
    {
        if (word == ".code") {
            *sec = SEC_CODE;
            return true;
        }
        if (word == ".data") {
            *sec = SEC_DATA;
            return true;
        }
        if (word == ".lit") {
            *sec = SEC_LIT;
            return true;
        }
        if (word == ".bss") {
            *sec = SEC_BSS;
            return true;
        }
        if (word == ".stack") {
            int32_t v;
            // Parsed as a plain number, without labels. Values above 2147483647 wrap to negative
            // and are refused as well.
            if (!parseNumber(splitOperands(rest).empty() ? "" : splitOperands(rest)[0], &v) || v < 0)
                return fail("bad .stack size");
            stack = v;
            return true;
        }
        if (word == ".word") {
            if (*sec != SEC_DATA)
                return fail(".word outside .data");
            for (const std::string &t : splitOperands(rest)) {
                int32_t v;
                if (!parseValue(t, &v))
                    return false;
                data.push_back(v);
            }
            return true;
        }
        if (word == ".byte") {
            if (*sec != SEC_LIT)
                return fail(".byte outside .lit");
            for (const std::string &t : splitOperands(rest)) {
                int32_t v;
                if (!parseValue(t, &v))
                    return false;
                // Only the low byte is kept, so 255 and -1 both store 0xFF.
                lit.push_back((uint8_t)v);
            }
            return true;
        }
        if (word == ".string") {
            if (*sec != SEC_LIT)
                return fail(".string outside .lit");
            // The text runs from the first quote to the last one on the line. With a single quote
            // both searches meet at the same place, which is refused.
            size_t a = rest.find('"'), b = rest.rfind('"');
            if (a == std::string::npos || b == a)
                return fail("bad .string");
            for (size_t i = a + 1; i < b; i++) {
                char c = rest[i];
                if (c == '\\' && i + 1 < b) {
                    char e = rest[++i];
                    // Any other escaped character stands for itself, which is how a quote or
                    // backslash gets into the text.
                    c = e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
                }
                lit.push_back((uint8_t)c);
            }
            lit.push_back(0);
            return true;
        }
        if (word == ".space") {
            if (*sec != SEC_BSS)
                return fail(".space outside .bss");
            int32_t v;
            std::vector<std::string> ops = splitOperands(rest);
            // Labels are not accepted because the size must be known in the first pass, when they
            // still read as 0.
            if (ops.size() != 1 || !parseNumber(ops[0], &v) || v < 0)
                return fail("bad .space size");
            // Only a count is kept; bss adds no bytes to the image.
            bss += v;
            return true;
        }
        return fail("unknown directive '%s'", word.c_str());
    }

    bool instruction(const std::string &word, const std::string &rest)
    {
        int op = YVM_OpcodeForName(word.c_str());
        int32_t v = 0;
        if (op < 0) {
            // A raw opcode byte, for hostile test programs: "OP200".
            if (!strncasecmp(word.c_str(), "OP", 2) && isdigit((unsigned char)word[2]))
                op = atoi(word.c_str() + 2);
            if (op < 0 || op > 255)
                return fail("unknown instruction '%s'", word.c_str());
        }
        std::vector<std::string> ops = splitOperands(rest);
        int size = YVM_OperandSize(op);
        if ((size == 0 && !ops.empty()) || (size != 0 && ops.size() != 1))
            return fail("%s takes %s operand", word.c_str(), size ? "one" : "no");
        if (size && !parseValue(ops[0], &v))
            return false;
        code.push_back((uint8_t)op);
        // Operands are stored low byte first: 0x20000 becomes 00 00 02 00.
        if (size == 4)
            for (int i = 0; i < 4; i++)
                code.push_back((uint8_t)((uint32_t)v >> (8 * i)));
        else if (size == 1)
            code.push_back((uint8_t)v);
        // Code labels count instructions, not bytes, so this goes up by one whatever the operand
        // size.
        instructions++;
        return true;
    }

    // Performs one pass. Output and counters start afresh so that offsets come out the same each
    // time, while the labels are kept for the second pass.
    bool run(const char *source)
    {
        code.clear();
        data.clear();
        lit.clear();
        instructions = 0;
        bss = 0;
        section_t sec = SEC_CODE;
        line = 0;
        const char *p = source;
        while (*p) {
            const char *e = strchr(p, '\n');
            std::string text = e ? std::string(p, e - p) : std::string(p);
            // A last line without a newline moves p to the terminator, which ends the loop.
            p = e ? e + 1 : p + strlen(p);
            line++;
            // Strip comments outside quotes.
            bool quoted = false;
            for (size_t i = 0; i < text.size(); i++) {
                if (text[i] == '"')
                    quoted = !quoted;
                else if (!quoted && (text[i] == ';' || text[i] == '#')) {
                    text.resize(i);
                    break;
                }
            }
            size_t i = 0;
            // Loops only to take labels, so "a: b: LEAVE" gives both names the same instruction
            // number. One directive or instruction then ends the line.
            for (;;) {
                while (i < text.size() && isspace((unsigned char)text[i]))
                    i++;
                if (i >= text.size())
                    break;
                size_t j = i;
                while (j < text.size() && !isspace((unsigned char)text[j]) && text[j] != ':')
                    j++;
                std::string word = text.substr(i, j - i);
                // Checked before the dot test below, so ".loop:" is a label and not a directive.
                if (j < text.size() && text[j] == ':') {
                    if (!defineLabel(word, sec))
                        return false;
                    i = j + 1;
                    continue;
                }
                std::string rest = text.substr(j);
                if (word[0] == '.') {
                    if (!directive(word, rest, &sec))
                        return false;
                } else {
                    if (sec != SEC_CODE)
                        return fail("instruction outside .code");
                    if (!instruction(word, rest))
                        return false;
                }
                break;
            }
        }
        return true;
    }
};

} // namespace

static void asmPut32(std::vector<uint8_t> &out, int32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}

int YVM_Assemble(const char *source, yvmAsmResult_t *result)
{
    // Leaves both buffers null on failure, so YVM_FreeResult may still be called. Buffers from an
    // earlier call are not freed here.
    memset(result, 0, sizeof(*result));
    assembler_t a;
    a.pass = 0;
    if (!a.run(source)) {
        snprintf(result->error, sizeof(result->error), "%s", a.error);
        return 0;
    }
    a.pass = 1;
    // Must be set before the second run, since lit and bss labels are resolved from these sizes.
    a.dataBytes = (int)a.data.size() * 4;
    a.litBytes = (int)a.lit.size();
    if (!a.run(source)) {
        snprintf(result->error, sizeof(result->error), "%s", a.error);
        return 0;
    }
    if (a.instructions == 0) {
        snprintf(result->error, sizeof(result->error), "no instructions");
        return 0;
    }

    std::vector<uint8_t> out;
    int dataLength = (int)a.data.size() * 4;
    int litLength = (int)a.lit.size();
    // The header below is eight 32-bit words, 32 bytes, with code directly after it and data
    // directly after the code. 10 bytes of code put the data at 42.
    int codeOffset = 32;
    int dataOffset = codeOffset + (int)a.code.size();
    asmPut32(out, VM_MAGIC);
    asmPut32(out, a.instructions);
    asmPut32(out, codeOffset);
    asmPut32(out, (int)a.code.size());
    asmPut32(out, dataOffset);
    asmPut32(out, dataLength);
    asmPut32(out, litLength);
    // The program stack is counted as part of bss, on top of what .space reserved.
    asmPut32(out, a.bss + a.stack);
    out.insert(out.end(), a.code.begin(), a.code.end());
    for (int32_t w : a.data)
        asmPut32(out, w);
    out.insert(out.end(), a.lit.begin(), a.lit.end());

    std::string map;
    for (const label_t &l : a.labels) {
        char line[300];
        // Code labels get 0 in the first column and the rest 1: a code label "main" at instruction
        // 5 gives "0 00000005 main".
        snprintf(line, sizeof(line), "%d %8.8x %s\n", l.section == SEC_CODE ? 0 : 1,
                 (unsigned)a.labelValue(l), l.name.c_str());
        map += line;
    }

    result->file = (uint8_t *)malloc(out.size());
    memcpy(result->file, out.data(), out.size());
    result->fileLength = (int)out.size();
    // The extra byte holds the terminator, which mapLength leaves out.
    result->map = (char *)malloc(map.size() + 1);
    memcpy(result->map, map.c_str(), map.size() + 1);
    result->mapLength = (int)map.size();
    result->instructionCount = a.instructions;
    return 1;
}

// Clearing the pointers makes a second call harmless, since free accepts null.
void YVM_FreeResult(yvmAsmResult_t *result)
{
    free(result->file);
    free(result->map);
    result->file = nullptr;
    result->map = nullptr;
}
