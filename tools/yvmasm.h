// Bytecode assembler: module source text in, a "vm/%s.yvm" file image and
// its symbol map out.
//
// Source format, one statement a line; ';' or '#' start a comment:
//   .code / .data / .lit / .bss    switch section (code is the default)
//   name:                          a label; code labels are instruction
//                                  numbers, data labels image offsets
//   OPNAME [operand]               an instruction (ENTER, CONST, EQ, ...);
//                                  operands: integers (decimal, 0x..),
//                                  floats with a trailing f (2.5f, -1e3f,
//                                  nanf, inff), or label[+/-integer]
//   .word v, v, ...                32-bit data words (.data only)
//   .byte v, ...  .string "text"   byte data (.lit only; .string adds a 0)
//   .space n                       zero-filled bytes (.bss only)
//   .stack n                       program-stack bytes added to bss
//                                  (default 0x20000)
#pragma once
#include <stdint.h>

typedef struct {
    uint8_t *file; // the .yvm image (malloc'd)
    int fileLength;
    char *map; // the symbol map text (malloc'd)
    int mapLength;
    int instructionCount;
    char error[256]; // "line N: ..." when assembling failed
} yvmAsmResult_t;

// Returns 1 on success; on failure 0 with result->error set.
int YVM_Assemble(const char *source, yvmAsmResult_t *result);
void YVM_FreeResult(yvmAsmResult_t *result);

// Opcode number of an instruction name (case-insensitive), or -1.
int YVM_OpcodeForName(const char *name);
const char *YVM_NameForOpcode(int op);
// Operand bytes of an opcode: 4, 1 or 0.
int YVM_OperandSize(int op);
