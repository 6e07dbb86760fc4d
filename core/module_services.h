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
// count records of size bytes: a negative or oversized count is a drop
// error, not a wrapped length.
void *Mod_Array(int offset, int count, int size);
char *Mod_Buffer(int offset, int size); // null for a size below 1
float *Mod_Vector(int offset);          // null for 0
float *Mod_NeedVector(int offset);
// Bounded copy that pads the rest of count bytes with zeros and sets no
// terminator of its own.
void Mod_PaddedCopy(char *dest, const char *src, int count);

// The shared services; each host maps its own call numbers onto these.
typedef enum {
    MODSVC_PRINT, // text
    MODSVC_ERROR, // text: the module's drop error
    MODSVC_MILLISECONDS,
    MODSVC_CVAR_REGISTER_MIRROR, // mirror, name, default text, flags
    MODSVC_CVAR_UPDATE,          // mirror
    MODSVC_CVAR_ASSIGN,          // name, value
    MODSVC_CVAR_COPY_STRING,     // name, buffer, size
    MODSVC_ARG_COUNT,
    MODSVC_ARG_COPY, // n, buffer, size
    MODSVC_FS_OPEN,  // path, handle out, mode
    MODSVC_FS_READ,  // buffer, length, handle
    MODSVC_FS_WRITE, // buffer, length, handle
    MODSVC_FS_CLOSE  // handle
} moduleService_t;

// Runs one service with the call's arguments a[0..]; the module's files
// are those opened under fileOwner.
int Mod_Service(moduleService_t service, const int *a, int fileOwner);
