// Text a module runs at once from inside its call: a command that ends
// modules waits until no module call is on the stack, then runs before the
// buffered text, in the order the lines came; other commands run at once.
// Nested calls and errors inside a call keep the count of calls right; a
// line the full store cannot take is dropped, and its message names it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixtures/console_fixture.h"
#include "tests/fixtures/vm_harness.h"

namespace {

std::vector<std::string> g_log;
// What system call 0 runs: (when, text) through the command buffer, or
// with the text "!drop" a drop error.
std::vector<std::pair<int, std::string>> g_script;

void LogCommand()
{
    g_log.push_back(std::string(Cmd_Arg(0)) + " " + Cmd_Arg(1) + " " + std::to_string(VM_CallsRunning()));
}

// 0: the script; 1: a nested call of the module's command 0.
int Syscall(int *args)
{
    if (args[0] == 1) {
        VM_Call(VM_CurrentModule(), 0);
        g_log.push_back("inner returned " + std::to_string(VM_CallsRunning()));
        return 0;
    }
    for (const auto &line : g_script) {
        if (line.second == "!drop")
            Com_RaiseError(ERRLEVEL_DROP, "test drop");
        Cbuf_ExecuteText(line.first, line.second.c_str());
    }
    return 0;
}

// Command c makes system call c.
const char *const kModule = "ENTER 16\nCONST -1\nLOCAL 24\nLOAD4\nSUB\nCALL\nPOP\nCONST 0\nLEAVE 16\n";

class VmHeldText : public testing::TestWithParam<vmLoadMode_t> {
  protected:
    vm_t *vm = nullptr;

    void SetUp() override
    {
        StartConsole();
        Com_StartHunk();
        Cmd_AddCommandWithFlags("mt_end", LogCommand, CMD_ENDS_MODULES);
        Cmd_AddCommand("mt_log", LogCommand);
        g_log.clear();
        g_script.clear();
        vm = VmHarness::Load("held", kModule, GetParam(), Syscall);
        ASSERT_NE(vm, nullptr);
    }
    void TearDown() override { Com_StopRedirect(); }

    using Log = std::vector<std::string>;
};

TEST_P(VmHeldText, EndingCommandsWaitForTheCallThenRunInOrderBeforeTheBuffer)
{
    Cbuf_AddText("mt_log buffered\n");
    g_script = { { EXECWHEN_NOW, "mt_log a" },
                 { EXECWHEN_NOW, "mt_end 1" },
                 { EXECWHEN_NOW, "mt_log b" },
                 { EXECWHEN_NOW, "mt_end \"2;x\"" } };
    VM_Call(vm, 0);
    EXPECT_EQ(g_log, (Log{ "mt_log a 1", "mt_log b 1" }));
    Cbuf_ExecuteBuffer();
    // The held line runs whole, as one line, as it would have at once.
    EXPECT_EQ(g_log, (Log{ "mt_log a 1", "mt_log b 1", "mt_end 1 0", "mt_end 2;x 0", "mt_log buffered 0" }));

    // Outside a module call it runs at once.
    g_log.clear();
    Cbuf_ExecuteText(EXECWHEN_NOW, "mt_end now");
    EXPECT_EQ(g_log, (Log{ "mt_end now 0" }));
}

TEST_P(VmHeldText, ABufferRunInsideTheCallStopsAtAHeldLine)
{
    Cbuf_AddText("mt_log later\n");
    g_script = { { EXECWHEN_INSERT, "mt_log first;mt_end x;mt_log after" }, { EXECWHEN_NOW, "" } };
    VM_Call(vm, 0);
    EXPECT_EQ(g_log, (Log{ "mt_log first 1" }));
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(g_log, (Log{ "mt_log first 1", "mt_end x 0", "mt_log after 0", "mt_log later 0" }));
}

TEST_P(VmHeldText, ANestedCallHoldsUntilTheOutermostReturned)
{
    g_script = { { EXECWHEN_NOW, "mt_end inner" } };
    VM_Call(vm, 1);
    EXPECT_EQ(g_log, (Log{ "inner returned 1" }));
    EXPECT_EQ(VM_CallsRunning(), 0);
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(g_log, (Log{ "inner returned 1", "mt_end inner 0" }));
}

TEST_P(VmHeldText, AnErrorInsideTheCallLeavesNoCallCounted)
{
    g_script = { { EXECWHEN_NOW, "mt_end kept" }, { EXECWHEN_NOW, "!drop" } };
    const int stackTop = vm->programStack;
    EXPECT_TRUE(RaisesDrop([&] { VM_Call(vm, 1); }));
    // Nobody reset the call state: the error routine did, the module's own
    // stack included (else every error would leave its frames taken).
    EXPECT_EQ(VM_CallsRunning(), 0);
    EXPECT_EQ(vm->activeCalls, 0);
    EXPECT_EQ(vm->programStack, stackTop);
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(g_log, (Log{ "mt_end kept 0" }));
    // The module is called as before, and frees nothing held back.
    g_script = { { EXECWHEN_NOW, "mt_end again" } };
    VM_Call(vm, 0);
    EXPECT_TRUE(g_log.size() == 1);
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(g_log.back(), "mt_end again 0");
}

TEST_P(VmHeldText, AFullStoreDropsALineAndNamesIt)
{
    // 64 lines of 1023 characters, each with its end, fill the 64 KB store.
    Log kept;
    for (int i = 0; i < 64; i++) {
        std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        std::string line = "mt_end " + number + " ";
        line += std::string(1023 - line.size(), 'p');
        g_script.push_back({ EXECWHEN_NOW, line });
        kept.push_back("mt_end " + number + " 0");
    }
    // Each line after them is dropped: shown up to 64 characters and up
    // to a line break, marked when there is more.
    g_script.push_back({ EXECWHEN_NOW, "mt_end lost " + std::string(100, 'q') });
    g_script.push_back({ EXECWHEN_NOW, "mt_end x" });
    g_script.push_back({ EXECWHEN_NOW, "mt_end y\nmt_log z" });
    Printed();
    VM_Call(vm, 0);
    EXPECT_EQ(Printed(), "Cbuf_HoldLine: overflow, dropped \"mt_end lost " + std::string(52, 'q') +
                             "\"...\n"
                             "Cbuf_HoldLine: overflow, dropped \"mt_end x\"\n"
                             "Cbuf_HoldLine: overflow, dropped \"mt_end y\"...\n");
    EXPECT_TRUE(g_log.empty());
    Cbuf_ExecuteBuffer();
    EXPECT_EQ(g_log, kept);
}

INSTANTIATE_TEST_SUITE_P(Forms, VmHeldText, testing::Values(VM_LOAD_INTERPRETED, VM_LOAD_COMPILED),
                         [](const testing::TestParamInfo<vmLoadMode_t> &info) {
                             return std::string(info.param == VM_LOAD_INTERPRETED ? "Interpreted"
                                                                                  : "Compiled");
                         });

} // namespace
