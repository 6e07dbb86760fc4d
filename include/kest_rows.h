// Tables indexed by a number (an enumeration's values, the slots of a
// routine table) written as rows that each name the index they serve. The
// compiler checks such a table whole: one row for every index, each at the
// index it names, so that a row left out, added or moved does not compile,
// while the lookup stays a plain index.
#pragma once
#include <stddef.h>

// The place of the first row of rows that does not name its own place in
// its field index, or -1 when every row does.
template <typename Row, typename Index, size_t N>
constexpr int Kest_FirstMisplacedRow(const Row (&rows)[N], Index Row::*index)
{
    for (size_t i = 0; i < N; i++) {
        if ((long long)(rows[i].*index) != (long long)i)
            return (int)i;
    }
    return -1;
}

// Instantiated with the first misplaced row's place: a failure names it.
template <int misplaced> struct Kest_RowsInPlace {
    static_assert(misplaced < 0, "the table's row at the place given here does not name that place");
    static constexpr bool ok = true;
};

// Checks rows, a constexpr array of count rows, each naming its place in
// the field index (a pointer to a member of the row's type).
#define KEST_CHECK_INDEXED_ROWS(rows, count, index)                                                        \
    static_assert(sizeof(rows) / sizeof((rows)[0]) == (size_t)(count),                                     \
                  "the table holds one row for each of its indexes");                                      \
    static_assert(Kest_RowsInPlace<Kest_FirstMisplacedRow(rows, index)>::ok, #rows)
