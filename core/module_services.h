// The services every module host gives its modules (printing, errors, the
// clock, variables, command arguments, files), written once for the server
// game host and the client hosts, and the readers of module arguments.
//
// Pointer arguments are module offsets checked against a bytecode module's
// image (a drop error when they leave it); floats travel as their bits
// (BitsAsFloat). One rule for absent arguments: an absent text reads as "",
// an absent variable name or needed block is the module's drop error.
#pragma once

const char *Mod_Text(int offset);        // "" for 0
const char *Mod_NeedName(int offset);    // a variable name: drop error for 0
void *Mod_Block(int offset, int length); // null for 0
void *Mod_NeedBlock(int offset, int length);
// Bytes of count records of size bytes: a negative count, or one whose
// bytes do not fit an int, is a drop error, never a wrapped length.
int Mod_ArrayLength(int count, int size);
// count records of size bytes (Mod_ArrayLength), that must be there.
void *Mod_Array(int offset, int count, int size);
char *Mod_Buffer(int offset, int size); // null for a size below 1
float *Mod_Vector(int offset);          // null for 0
float *Mod_NeedVector(int offset);
// Module data may lie at any address, while the engine's routines read
// ints and floats where their type puts them. Mod_AlignIn answers where a
// routine works on length bytes of module data at block: the block itself
// when it is aligned for 4-byte words, else the caller's aligned local (of
// at least length bytes) filled from it; null stays null, and so does a
// native module's address. Mod_AlignOut
// copies a work copy back into the module's block after the routine.
void *Mod_AlignIn(void *block, void *local, int length);
void Mod_AlignOut(void *block, const void *work, int length);
// Room for the aligned copies of one call's misaligned blocks, for routines
// that take several or large ones (the largest record, a snapshot, fits);
// a local of the call's own, with used 0.
#define MOD_ALIGN_ROOM 0x20000
typedef struct {
    alignas(16) unsigned char bytes[MOD_ALIGN_ROOM];
    int used;
} modAlignRoom_t;
// Mod_AlignIn with the copy taken from room: a drop error when it does not
// fit what is left of it.
void *Mod_RoomAlignIn(modAlignRoom_t *room, void *block, int length);
// A vector the routine only reads, aligned (in the caller's out when the
// module's is not): null for 0 (Mod_VectorIn) or the drop error
// (Mod_NeedVectorIn).
const float *Mod_VectorIn(int offset, vector3_t out);
const float *Mod_NeedVectorIn(int offset, vector3_t out);
// Bounded copy that pads the rest of count bytes with zeros and sets no
// terminator of its own.
void Mod_PaddedCopy(char *dest, const char *src, int count);

// The services every host gives its modules, as raw row routines (the
// module's arguments from args[1] on): a host puts each in a row under its
// own call number. The files are those the module opened under the
// running host's owner (Mod_CallFileOwner).
int Mod_PrintCall(const int *args);             // text
int Mod_ErrorCall(const int *args);             // text: the module's drop error
int Mod_MillisecondsCall(const int *args);
int Mod_CvarRegisterMirrorCall(const int *args); // mirror, name, default text, flags
int Mod_CvarUpdateCall(const int *args);        // mirror
int Mod_CvarAssignCall(const int *args);        // name, value
int Mod_CvarCopyStringCall(const int *args);    // name, buffer, size
int Mod_ArgCountCall(const int *args);
int Mod_ArgCopyCall(const int *args);           // n, buffer, size
int Mod_FileOpenCall(const int *args);          // path, handle out, mode
int Mod_FileReadCall(const int *args);          // buffer, length, handle
int Mod_FileWriteCall(const int *args);         // buffer, length, handle
int Mod_FileCloseCall(const int *args);         // handle

// The memory calls (destination, value or source, count), answering the
// module's destination. The padded copy comes in two kinds: one that
// needs its destination and reads an absent source as "", and one that
// copies nothing when either is absent.
int Mod_MemsetCall(const int *args);
int Mod_MemcpyCall(const int *args);
int Mod_StrncpyCall(const int *args);
int Mod_StrncpyIfBothCall(const int *args);
