// Compiled by the slot-row checks (bot_slot_rows.cmake), not linked: a
// table of rows over an export table, written and checked as
// server/sv_botfwd.cpp writes the bot library's calls. KEST_SLOT_ROWS
// picks a fault.
#include "core/common.h"
#include "include/module_traps.h"

namespace {

typedef struct {
    int (*first)(int);
    void (*second)(const char *);
    float (*third)(void);
    int (*fourth)(int, int);
} exports_t;

// The module's list of calls, as its header would write it.
#define TRAPS(X) X(10, T_FIRST, 'i') X(11, T_SECOND, 'v') X(12, T_THIRD, 'f')
enum { TRAPS(MODTRAP_ENUMERATOR) };
constexpr char Answer(int trap)
{
    switch (trap) {
        TRAPS(MODTRAP_ANSWER_CASE)
    }
    return 0;
}

// A row takes its answer from the list.
#define ROW(number, args, field) MODCALL_LIST_FIELD_ROW(Answer, number, args, exports_t, field, 0)

constexpr moduleCall_t rows[] = {
    ROW(T_FIRST, "i", first),
#if KEST_SLOT_ROWS == 2 // two rows out of order
    ROW(T_THIRD, "", third),
    ROW(T_SECOND, "s", second),
#else
    ROW(T_SECOND, "s", second),
    ROW(T_THIRD, "", third),
#endif
#if KEST_SLOT_ROWS == 3 // the number of another row
    ROW(T_FIRST, "ii", fourth),
#elif KEST_SLOT_ROWS == 4 // a number past the list's last
    ROW(20, "ii", fourth),
#elif KEST_SLOT_ROWS != 1 // the last slot without its row
    MODCALL_FIELD_ROW(-1, 'i', "ii", exports_t, fourth, 0),
#endif
};
MODCALL_CHECK_SLOT_ROWS(rows, sizeof(exports_t) / sizeof(void (*)(void)));
constexpr int Places(int number)
{
    return Mod_Times(rows, &moduleCall_t::number, number);
}
#define PLACED(number, name, answer) MODCALL_PLACED_ONCE(Places(number), name)
TRAPS(PLACED)
constexpr Mod_NumberIndex<T_THIRD> index = Mod_IndexNumbers<T_THIRD>(rows);
#if KEST_SLOT_ROWS == 0
static_assert(index.Row(rows, T_THIRD) == &rows[2] && !index.Row(rows, 13), "the index finds the rows by number");
#endif

} // namespace
