// System calls described by table rows, for every module host: a row says
// what a call number does (the forms of its answer and arguments, where its
// routine is, the answer when the routine is unavailable), and one runner
// translates the arguments and calls the routine.
//
// The hosts keep their most frequent calls (traces, links, contents) as
// switch cases in front of the lookup; everything else is a row.
#pragma once

// Argument forms, one letter per argument word. Pointers are module offsets
// checked whole against a bytecode module's image (a drop error when they
// leave it), 0 passing as none:
//   'i' an int, 'f' a float (its bits travel unchanged),
//   's' a terminated text, 'T' the same with "" for none,
//   'b' a buffer whose size is the next argument (none below size 0),
//   'B' the same, but none for a size below 1,
//   'N' the same, but one that must be there from size 1 on,
//   'k' one 4-byte word, 'v' a vector, 'X' a vector that must be there,
//   'A' ints and 'V' vectors counted by the row's last argument,
//   'R' floats counted by the first;
// any other letter is one of the host's own forms (hostForm). A count of
// 'A', 'V' or 'R' below 0, or one whose bytes do not fit an int, is the
// module's drop error. Ints, floats and records at an address that is not
// a multiple of 4 reach the routine as an aligned copy, copied back after
// it. Forms that
// start with '!' are checked even when the row has no routine to call, so
// a module learns of its bad pointer whether or not the routine is there.
// Answer forms: 'v' none (the call answers 0), 'i' an int, 'f' a float.
// A row without argument forms has a routine of the moduleRawRoutine_t
// kind, which reads the module's words itself: its checks are its own,
// and its answer is kept unless the row's answer form is 'v'.
typedef struct {
    int number;          // the module's call number; -1 for a row reached only by slot
    char result;         // answer form
    const char *args;    // argument forms; null for a raw routine
    void (*routine)(void); // the engine's routine; null: the slot's
    int slot;            // of the routine table the host passes; -1 for none
    int unavailable;     // the answer when there is no routine to call
} moduleCall_t;

typedef int (*moduleRawRoutine_t)(const int *args);

// The engine address for an argument of the host's own form kind at a
// module offset; a drop error when it is not one. *length is set to the
// bytes of ints, floats or records there (0 for bytes or texts), which the
// runner works on in an aligned copy when the module's address is not
// aligned for them.
typedef void *(*moduleHostForm_t)(char kind, int offset, int *length);

// A routine of a row, taken as the generic pointer the row holds.
#define MODCALL_ROUTINE(routine) ((void (*)(void))(routine))
// A row with its own routine, a raw one, and a number that does nothing.
#define MODCALL_ROW(number, result, args, routine) { number, result, args, MODCALL_ROUTINE(routine), -1, 0 }
#define MODCALL_RAW_ROW(number, routine)           MODCALL_ROW(number, 'i', nullptr, routine)
#define MODCALL_NO_ROW(number)                     { number, 'v', "", nullptr, -1, 0 }
// A row whose routine is the slot of the host's routine table, answering
// unavailable when the table has none there.
#define MODCALL_SLOT_ROW(number, result, args, slot, unavailable) { number, result, args, nullptr, slot, unavailable }

// Defines name(int *count), the accessor of a host's static table.
#define MODCALL_TABLE_ACCESSOR(type, name, table)                                                          \
    const type *name(int *count)                                                                           \
    {                                                                                                      \
        *count = (int)(sizeof(table) / sizeof((table)[0]));                                                \
        return table;                                                                                      \
    }

#define MODCALL_MAX_ARGS 13

// The row of a call number among count rows sorted by number, or null.
const moduleCall_t *Mod_FindCall(const moduleCall_t *rows, int count, int number);

// Runs row with the module's arguments args[1..]: its routine, else
// routines[row->slot], is called with the translated words, or
// row->unavailable answered when there is no routine.
int Mod_RunCall(const moduleCall_t *row, void (*const *routines)(void), const int *args,
                moduleHostForm_t hostForm);

// What a host runs its rows with: the routine table of its slot rows, its
// own argument forms and the owner of the files its module opens.
typedef struct {
    void (*const *routines)(void);
    moduleHostForm_t form;
    int fileOwner;
} moduleHost_t;

// Mod_RunCall with the host's table and forms; while the row runs, the
// shared services find the host's file owner through Mod_CallFileOwner.
int Mod_HostCall(const moduleHost_t *host, const moduleCall_t *row, const int *args);
int Mod_CallFileOwner(void);
