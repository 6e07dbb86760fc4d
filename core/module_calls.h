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

// ---- the compiler's check of a call's answer against its interface
//
// A module's header lists the calls that answer a float, for the module's
// side (GameTrap_ReturnsFloat and the like, constexpr). A host writes each
// call number of its rows, and of the cases it takes before them, as
// MODCALL_LISTED(list, number, result): the number, once the compiler has
// checked that the list says "float" exactly when the answer letter is
// 'f', so that a float call the list lacks, or a list entry the call does
// not answer, does not compile.

// Instantiated by each listed number: its failure names the rule.
template <bool agrees> struct Mod_CheckedAnswer {
    static_assert(agrees, "the call's answer letter and its interface's list of float answers disagree");
    static constexpr int ok = 1;
};

#define MODCALL_LISTED(list, number, result)                                                               \
    (Mod_CheckedAnswer<((list)(number) != 0) == ((result) == 'f')>::ok ? (number) : (number))

// Instantiated by each number MODCALL_IN_RANGE checks: its failure names
// the rule.
template <bool inRange> struct Mod_CheckedNumber {
    static_assert(inRange, "a call number is outside 0 to its module's last call number");
    static constexpr int ok = 1;
};

// number, once the compiler has checked that it lies in 0..last, the
// numbers a host's index of its module's calls holds.
#define MODCALL_IN_RANGE(number, last)                                                                     \
    (Mod_CheckedNumber<((number) >= 0 && (number) <= (last))>::ok ? (number) : (number))

// A host's table of slot rows, one row per slot of its routine table in
// slot order: the compiler checks that there are count rows and that each
// row's field names the slot of its place.
#define MODCALL_CHECK_SLOT_ROWS(rows, count) KEST_CHECK_INDEXED_ROWS(rows, count, &moduleCall_t::slot)

// The place of each call number first..last among a table's rows (-1 for
// a number without one), built by the compiler (Mod_IndexNumbers), which
// notes a number outside the range or named by two rows as a fault.
template <int first, int last> struct Mod_NumberIndex {
    short place[last - first + 1];
    int fault;
    // The row of number, or null.
    template <size_t N> constexpr const moduleCall_t *Row(const moduleCall_t (&rows)[N], int number) const
    {
        if (number < first || number > last || place[number - first] < 0)
            return nullptr;
        return &rows[place[number - first]];
    }
};

template <int first, int last, size_t N>
constexpr Mod_NumberIndex<first, last> Mod_IndexNumbers(const moduleCall_t (&rows)[N])
{
    Mod_NumberIndex<first, last> index = {};
    for (short &place : index.place)
        place = -1;
    for (size_t i = 0; i < N; i++) {
        int number = rows[i].number;
        if (number == -1)
            continue;
        if (number < first || number > last || index.place[number - first] >= 0)
            index.fault = 1;
        else
            index.place[number - first] = (short)i;
    }
    return index;
}

// Instantiated by each number index: its failure names the rule.
template <bool fault> struct Mod_CheckedIndex {
    static_assert(!fault, "a call number of the table is outside its range or named by two rows");
    static constexpr bool ok = true;
};

// Defines name, the number index of rows over first..last, checked.
#define MODCALL_NUMBER_INDEX(name, first, last, rows)                                                        \
    constexpr Mod_NumberIndex<first, last> name = Mod_IndexNumbers<first, last>(rows);                       \
    static_assert(Mod_CheckedIndex<name.fault != 0>::ok, #name)

// ---- the compiler's check that every call of a module has its one place
//
// A host writes each of its tables of a module's calls as a list macro,
// which expands into the table and into a constexpr array of its numbers
// (MODCALL_NUMBER_ITEM); its places(n) counts the rows, map entries and
// fast cases that name n. MODCALL_CHECK_CALLS then scans 0..last: a number
// the module's header takes as a call (isCall) has exactly one place, a
// number it refuses none, and every enumerator of the module's
// enumeration is one the header takes, so that a call added to the
// enumeration without a row, or refused by its header, does not compile.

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

// 1 when value is a named enumerator of its enumeration: the compiler
// writes a named value by its name in the function's signature, any other
// as a cast number.
template <auto value> constexpr bool Mod_IsEnumerator()
{
    const char *signature = __PRETTY_FUNCTION__;
    int end = 0;
    while (signature[end])
        end++;
    int start = end;
    while (start > 0 && signature[start - 1] != ' ')
        start--;
    return signature[start] != '(';
}

template <typename Enum, int count> struct Mod_Enumerated {
    bool named[count];
};

template <typename Enum, int... I>
constexpr Mod_Enumerated<Enum, sizeof...(I)> Mod_Enumerators(std::integer_sequence<int, I...>)
{
    return { { Mod_IsEnumerator<(Enum)I>()... } };
}

// The first number the scan refuses, and why (0: none).
enum {
    MODCALL_PLACED = 0,
    MODCALL_UNPLACED,
    MODCALL_TWICE,
    MODCALL_REFUSED_PLACED,
    MODCALL_REFUSED_ENUMERATOR
};
typedef struct {
    int kind;
    int number;
} modCallFault_t;

template <typename Enum, int last>
constexpr modCallFault_t Mod_FindCallFault(int (*isCall)(int), int (*places)(int))
{
    constexpr Mod_Enumerated<Enum, last + 1> enumerated =
        Mod_Enumerators<Enum>(std::make_integer_sequence<int, last + 1>{});
    for (int n = 0; n <= last; n++) {
        int times = places(n);
        if (!isCall(n)) {
            if (enumerated.named[n])
                return { MODCALL_REFUSED_ENUMERATOR, n };
            if (times)
                return { MODCALL_REFUSED_PLACED, n };
        } else if (times != 1) {
            return { times ? MODCALL_TWICE : MODCALL_UNPLACED, n };
        }
    }
    return { MODCALL_PLACED, -1 };
}

// Instantiated by each module's scan: its failure names the rule, and the
// number is in the instantiation the compiler reports.
template <int kind, int number> struct Mod_CheckedCalls {
    static_assert(kind != MODCALL_UNPLACED,
                  "a call of the module has no row, shared-map entry or fast case of its host");
    static_assert(kind != MODCALL_TWICE,
                  "a call of the module has more than one row, map entry or fast case");
    static_assert(kind != MODCALL_REFUSED_PLACED, "a number the module's header refuses has a row or case");
    static_assert(kind != MODCALL_REFUSED_ENUMERATOR,
                  "an enumerator of the module's calls is a number its header refuses");
    static constexpr bool ok = true;
};

// Checks every number 0..last of the calls of Enum, as above; name names
// the scan's result.
#define MODCALL_CHECK_CALLS(name, Enum, last, isCall, places)                                                \
    constexpr modCallFault_t name = Mod_FindCallFault<Enum, last>(isCall, places);                           \
    static_assert(Mod_CheckedCalls<name.kind, name.number>::ok, #name)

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
