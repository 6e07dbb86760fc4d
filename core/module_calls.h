// System calls described by table rows, for every module host: a row says
// what a call number does (the forms of its answer and arguments, where its
// routine is, the answer when the routine is unavailable), and one runner
// translates the arguments and calls the routine.
//
// The hosts keep their most frequent calls (traces, links, contents) as
// switch cases in front of the lookup; everything else is a row.
#pragma once
#include <stddef.h>

#include <type_traits>
#include <utility>

#include "include/kest_rows.h"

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

// ---- the compiler's check of a row against its routine
//
// Each letter fits the parameter of its place: 'i' an integer or enum, 'f'
// a float, 's' 'T' 'b' 'B' 'N' texts and buffers of chars (or untyped), 'k'
// a pointer to one int or float, 'v' 'X' 'R' floats, 'A' ints, 'V' vectors,
// any other letter (a host's record) a pointer. The answer: 'i' an integer
// or enum, 'f' a float, 'v' anything (it is dropped). A raw row's routine
// is a moduleRawRoutine_t.

template <typename T> constexpr bool Mod_FormFits(char form)
{
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    constexpr bool pointer = std::is_pointer_v<T>;
    switch (form) {
    case 'i':
        return std::is_integral_v<T> || std::is_enum_v<T>;
    case 'f':
        return std::is_same_v<T, float>;
    case 's':
    case 'T':
        return pointer && std::is_same_v<P, char>;
    case 'b':
    case 'B':
    case 'N':
        return pointer && (std::is_same_v<P, char> || std::is_void_v<P>);
    case 'k':
        return pointer && (std::is_same_v<P, int> || std::is_same_v<P, float>);
    case 'v':
    case 'X':
    case 'R':
        return pointer && std::is_same_v<P, float>;
    case 'A':
        return pointer && std::is_same_v<P, int>;
    case 'V':
        return pointer && std::is_same_v<P, float[3]>;
    }
    return pointer;
}

template <typename R> constexpr bool Mod_ResultFits(char result)
{
    if (result == 'i')
        return std::is_integral_v<R> || std::is_enum_v<R>;
    if (result == 'f')
        return std::is_same_v<R, float>;
    return result == 'v';
}

constexpr const char *Mod_FormLetters(const char *forms)
{
    return forms[0] == '!' ? forms + 1 : forms;
}

constexpr int Mod_FormCount(const char *forms)
{
    int n = 0;
    while (forms[n])
        n++;
    return n;
}

template <typename R, typename... A, size_t... I>
constexpr bool Mod_ArgsFit(const char *forms, std::index_sequence<I...>)
{
    return (Mod_FormFits<A>(forms[I]) && ...);
}

template <typename R, typename... A> constexpr bool Mod_RowFits(R (*)(A...), char result, const char *forms)
{
    if (!forms)
        return std::is_same_v<R (*)(A...), int (*)(const int *)>;
    const char *letters = Mod_FormLetters(forms);
    return Mod_ResultFits<R>(result) && Mod_FormCount(letters) == (int)sizeof...(A) &&
           Mod_ArgsFit<R, A...>(letters, std::index_sequence_for<A...>{});
}

// Instantiated by each checked row: its failure names the rule.
template <bool fits> struct Mod_CheckedRow {
    static_assert(fits, "the row's answer and argument letters do not fit its routine's types");
    static constexpr int ok = 1;
};

// A routine of a row, taken as the generic pointer the row holds, after
// the compiler checked the row's letters against it.
#define MODCALL_CHECKED(routine, result, args)                                                             \
    (Mod_CheckedRow<Mod_RowFits(routine, result, args)>::ok ? MODCALL_ROUTINE(routine) : nullptr)

// A routine of a row, taken as the generic pointer the row holds.
#define MODCALL_ROUTINE(routine) ((void (*)(void))(routine))
// A row with its own routine, a raw one, and a number that does nothing.
#define MODCALL_ROW(number, result, args, routine)                                                         \
    { number, result, args, MODCALL_CHECKED(routine, result, args), -1, 0 }
#define MODCALL_RAW_ROW(number, routine) MODCALL_ROW(number, 'i', nullptr, routine)
#define MODCALL_NO_ROW(number)           { number, 'v', "", nullptr, -1, 0 }
// A row whose routine is the slot of the host's routine table, answering
// unavailable when the table has none there.
#define MODCALL_SLOT_ROW(number, result, args, slot, unavailable) { number, result, args, nullptr, slot, unavailable }
// The same for a table of type Table, the slot named by its field: the
// compiler checks the row's letters against the field's type.
#define MODCALL_FIELD_ROW(number, result, args, Table, field, unavailable)                                 \
    { number,                                                                                              \
      result,                                                                                              \
      args,                                                                                                \
      nullptr,                                                                                             \
      Mod_CheckedRow<Mod_RowFits(decltype(((Table *)nullptr)->field){}, result, args)>::ok *               \
          (int)(offsetof(Table, field) / sizeof(void (*)(void))),                                          \
      unavailable }

// ---- the hosts' rows of a module's list
//
// A module's header lists its calls once (include/module_traps.h), and
// with them the answer letter of each number (GameTrap_Answer and the
// like, 0 for a number that is no call). A host's rows take their answer
// from there, so a call's answer is written in one place: the list. A
// host writes each call number of its rows, map entries and front cases
// as MODCALL_CALL(answer, number): the number, once the compiler has
// checked that the list has it. For each line of the list it checks, with
// MODCALL_PLACED_ONCE, that the call has exactly one row, map entry or
// case. Each failure names the call.
#define MODCALL_CALL(answer, number)                                                                         \
    ([] {                                                                                                    \
        static_assert(answer(number), #number " is no call of its module's list");                           \
        return (number);                                                                                     \
    }())
#define MODCALL_PLACED_ONCE(places, name)                                                                    \
    static_assert((places) > 0, #name " has no row, map entry or case of its host");                         \
    static_assert((places) < 2, #name " has more than one row, map entry or case of its host");

// A host's row of a call of the list answer: its own routine (checked
// against the list's answer and the argument forms), a raw one, one that
// does nothing, or the export of a table's field.
#define MODCALL_LIST_ROW(answer, number, args, routine)                                                      \
    MODCALL_ROW(MODCALL_CALL(answer, number), answer(number), args, routine)
#define MODCALL_LIST_RAW_ROW(answer, number, routine) MODCALL_LIST_ROW(answer, number, nullptr, routine)
#define MODCALL_LIST_NO_ROW(answer, number)                                                                  \
    { MODCALL_CALL(answer, number), answer(number), "", nullptr, -1, 0 }
#define MODCALL_LIST_FIELD_ROW(answer, number, args, Table, field, unavailable)                              \
    MODCALL_FIELD_ROW(MODCALL_CALL(answer, number), answer(number), args, Table, field, unavailable)

// The number of an entry of a host's list macro, as an array item.
#define MODCALL_NUMBER_ITEM(number, ...) (number),

// The times number appears in numbers.
template <size_t N> constexpr int Mod_Times(const int (&numbers)[N], int number)
{
    int times = 0;
    for (int n : numbers)
        times += n == number;
    return times;
}

// The times number is the field of the records.
template <typename T, typename F, size_t N>
constexpr int Mod_Times(const T (&records)[N], F T::*field, int number)
{
    int times = 0;
    for (const T &record : records)
        times += record.*field == number;
    return times;
}

// 1 when number, wherever it is among numbers, comes after the number
// before it: the order of rows found by halving.
template <size_t N> constexpr bool Mod_InOrder(const int (&numbers)[N], int number)
{
    for (size_t i = 1; i < N; i++) {
        if (numbers[i] == number && numbers[i - 1] >= number)
            return false;
    }
    return true;
}

// A host's table of slot rows, one row per slot of its routine table in
// slot order: the compiler checks that there are count rows and that each
// row's field names the slot of its place.
#define MODCALL_CHECK_SLOT_ROWS(rows, count) KEST_CHECK_INDEXED_ROWS(rows, count, &moduleCall_t::slot)

// The place of each call number 0..last among a table's rows (-1 for a
// number without one), built by the compiler; the rows' numbers are calls
// of their module, each named once (MODCALL_PLACED_ONCE).
template <int last> struct Mod_NumberIndex {
    short place[last + 1];
    // The row of number, or null.
    template <size_t N> constexpr const moduleCall_t *Row(const moduleCall_t (&rows)[N], int number) const
    {
        if (number < 0 || number > last || place[number] < 0)
            return nullptr;
        return &rows[place[number]];
    }
};

template <int last, size_t N> constexpr Mod_NumberIndex<last> Mod_IndexNumbers(const moduleCall_t (&rows)[N])
{
    Mod_NumberIndex<last> index = {};
    for (short &place : index.place)
        place = -1;
    for (size_t i = 0; i < N; i++) {
        if (rows[i].number >= 0 && rows[i].number <= last)
            index.place[rows[i].number] = (short)i;
    }
    return index;
}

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

// What a host runs its rows with: the routine table of its slot rows, its
// own argument forms and the owner of the files its module opens.
typedef struct {
    void (*const *routines)(void);
    moduleHostForm_t form;
    int fileOwner;
} moduleHost_t;

// Runs row for host with the module's arguments args[1..], the one entry
// of every row: its routine, else host->routines[row->slot], is called with
// the words translated by the forms (the host's own through host->form),
// or row->unavailable answered when there is no routine. While the row
// runs, the shared services find the host's file owner through
// Mod_CallFileOwner.
int Mod_HostCall(const moduleHost_t *host, const moduleCall_t *row, const int *args);
int Mod_CallFileOwner(void);
