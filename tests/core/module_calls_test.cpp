// The runner of table-described module calls: routines by slot, what a row
// answers without one, the checks that come first, raw answers, and the
// host whose file owner the shared services see.
#include <gtest/gtest.h>
#include <setjmp.h>

#include <string>
#include <vector>

#include "core/common.h"

namespace {

int SlotSeven(int a, int b)
{
    return a * 10 + b;
}

int RawAnswer(const int *args)
{
    return args[1] + 1;
}

void (*const routines[])(void) = { nullptr, MODCALL_ROUTINE(SlotSeven) };

// Runs row with the module's words (no module runs, so every address reads
// as absent); false with the error text when it raised one.
bool RunRow(const moduleCall_t &row, std::vector<int> words, int *answer, std::string *error,
            void (*const *table)(void) = routines)
{
    words.resize(16, 0);
    if (setjmp(com_abortPoint)) {
        *error = com_errorText;
        return false;
    }
    const moduleHost_t host = { table, nullptr, 0 };
    *answer = Mod_HostCall(&host, &row, words.data());
    return true;
}

TEST(ModuleCallRunner, RowsAnswerByRoutineSlotAndForm)
{
    struct {
        const char *what;
        moduleCall_t row;
        void (*const *table)(void);
        int answer;
    } cases[] = {
        { "the slot's routine", MODCALL_SLOT_ROW(5, 'i', "ii", 1, -3), routines, 42 },
        { "no routine table", MODCALL_SLOT_ROW(5, 'i', "ii", 1, -3), nullptr, -3 },
        { "an empty slot", MODCALL_SLOT_ROW(5, 'i', "ii", 0, -3), routines, -3 },
        // Without '!' the absent vector is never looked at.
        { "unchecked forms, no routine", MODCALL_SLOT_ROW(5, 'i', "X", 0, 9), routines, 9 },
        { "a raw answer", MODCALL_RAW_ROW(5, RawAnswer), routines, 5 },
        { "a raw routine answering none", MODCALL_ROW(5, 'v', nullptr, RawAnswer), routines, 0 },
        { "a number that does nothing", MODCALL_NO_ROW(5), routines, 0 },
    };
    for (auto &c : cases) {
        int answer = 12345;
        std::string error;
        ASSERT_TRUE(RunRow(c.row, { 5, 4, 2 }, &answer, &error, c.table)) << c.what << ": " << error;
        EXPECT_EQ(answer, c.answer) << c.what;
    }
}

TEST(ModuleCallRunner, CheckedFormsRaiseTheirErrorEvenWithoutARoutine)
{
    const moduleCall_t row = MODCALL_SLOT_ROW(5, 'v', "!iX", 0, 0);
    int answer = 0;
    std::string error;
    EXPECT_FALSE(RunRow(row, { 5, 1, 0 }, &answer, &error));
    EXPECT_EQ(error, "NULL pointer passed to a module system call");
}

// A raw routine that reports the file owner it sees, before and after a
// call of another host made from inside it.
struct OwnerProbe {
    static inline std::string seen;
    static const moduleHost_t inner;
    static const moduleCall_t innerRow;
    static int Inner(const int *)
    {
        seen += " inner " + std::to_string(Mod_CallFileOwner());
        return 0;
    }
    static int Outer(const int *args)
    {
        seen += "outer " + std::to_string(Mod_CallFileOwner());
        Mod_HostCall(&inner, &innerRow, args);
        seen += " outer " + std::to_string(Mod_CallFileOwner());
        return 0;
    }
};
const moduleHost_t OwnerProbe::inner = { nullptr, nullptr, 3 };
const moduleCall_t OwnerProbe::innerRow = MODCALL_RAW_ROW(1, OwnerProbe::Inner);

TEST(ModuleCallRunner, ARowRunsWithTheFileOwnerOfItsHost)
{
    const moduleHost_t outer = { nullptr, nullptr, 2 };
    const moduleCall_t row = MODCALL_RAW_ROW(1, OwnerProbe::Outer);
    int args[16] = { 1 };
    OwnerProbe::seen.clear();
    Mod_HostCall(&outer, &row, args);
    EXPECT_EQ(OwnerProbe::seen, "outer 2 inner 3 outer 2");
}

} // namespace
