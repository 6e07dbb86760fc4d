// Compiled by the module-row checks (module_rows.cmake), not linked: a row
// whose letters fit its routine compiles, and each kind of misfit chosen
// by KEST_ROW_MISFIT does not.
#include "core/common.h"

namespace {

int TakesIntAndText(int, const char *)
{
    return 0;
}

float AnswersFloat(const float *)
{
    return 0;
}

int Raw(const int *)
{
    return 0;
}

typedef struct {
    void (*first)(int);
    int (*second)(const char *, float *);
} table_t;

const moduleCall_t rows[] = {
    MODCALL_ROW(1, 'i', "is", TakesIntAndText),
    MODCALL_ROW(2, 'f', "X", AnswersFloat),
    MODCALL_RAW_ROW(3, Raw),
    MODCALL_FIELD_ROW(4, 'v', "i", table_t, first, 0),
    MODCALL_FIELD_ROW(5, 'i', "sk", table_t, second, 0),
#if KEST_ROW_MISFIT == 1 // a float where the routine takes an int
    MODCALL_ROW(6, 'i', "fs", TakesIntAndText),
#elif KEST_ROW_MISFIT == 2 // a letter too few
    MODCALL_ROW(6, 'i', "i", TakesIntAndText),
#elif KEST_ROW_MISFIT == 3 // an int answer from a float routine
    MODCALL_ROW(6, 'i', "v", AnswersFloat),
#elif KEST_ROW_MISFIT == 4 // a raw row of a routine that is not raw
    MODCALL_RAW_ROW(6, AnswersFloat),
#elif KEST_ROW_MISFIT == 5 // a slot whose export takes a text, not a vector
    MODCALL_FIELD_ROW(6, 'i', "vk", table_t, second, 0),
#endif
};

} // namespace

const moduleCall_t *ModuleRowFitRows(int *count)
{
    *count = (int)(sizeof(rows) / sizeof(rows[0]));
    return rows;
}
