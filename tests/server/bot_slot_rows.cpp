// Compiled by the slot-row checks (bot_slot_rows.cmake), not linked: a
// table of rows over an export table, written and checked as
// server/sv_botfwd.cpp writes the bot library's calls. KEST_SLOT_ROWS
// picks a fault.
#include "core/common.h"

namespace {

typedef struct {
    int (*first)(int);
    void (*second)(const char *);
    float (*third)(void);
    int (*fourth)(int, int);
} exports_t;

#define ROW(number, result, args, field) MODCALL_FIELD_ROW(number, result, args, exports_t, field, 0)

constexpr moduleCall_t rows[] = {
    ROW(10, 'i', "i", first),
#if KEST_SLOT_ROWS == 2 // two rows out of order
    ROW(12, 'f', "", third),
    ROW(11, 'v', "s", second),
#else
    ROW(11, 'v', "s", second),
    ROW(12, 'f', "", third),
#endif
#if KEST_SLOT_ROWS == 3 // the number of another row
    ROW(11, 'i', "ii", fourth),
#elif KEST_SLOT_ROWS == 4 // a number past the index's last
    ROW(20, 'i', "ii", fourth),
#elif KEST_SLOT_ROWS != 1 // the last slot without its row
    ROW(-1, 'i', "ii", fourth),
#endif
};
MODCALL_CHECK_SLOT_ROWS(rows, sizeof(exports_t) / sizeof(void (*)(void)));
MODCALL_NUMBER_INDEX(index, 10, 13, rows);
#if KEST_SLOT_ROWS == 0
static_assert(index.Row(rows, 12) == &rows[2] && !index.Row(rows, 13), "the index finds the rows by number");
#endif

} // namespace
