// Random bytecode, well formed as an instruction stream but otherwise
// hostile (wild operands, stray jumps and calls, returns through forged
// positions, code without a final return): every run, interpreted or
// compiled, ends in a result or a drop error, never a signal or a
// sanitizer report. Each program runs in a child process with a time
// limit, since a random program may loop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/vm_harness.h"

namespace {

struct Rng {
    uint32_t s;
    uint32_t Next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    int Below(int n) { return (int)(Next() % (uint32_t)n); }
};

void Put4(std::vector<uint8_t> *code, int32_t v)
{
    for (int i = 0; i < 4; i++)
        code->push_back((uint8_t)((uint32_t)v >> (8 * i)));
}

// Operand-stack effect of an opcode: values it needs and its net change.
void StackEffect(int op, int *needs, int *change)
{
    *needs = 0;
    *change = 0;
    if (op == OP_CONST || op == OP_LOCAL || op == OP_PUSH) {
        *change = 1;
    } else if (op == OP_POP || op == OP_ARG || op == OP_JUMP) {
        *needs = 1;
        *change = -1;
    } else if (op == OP_CALL || op == OP_LOAD1 || op == OP_LOAD2 || op == OP_LOAD4 || op == OP_SEX8 ||
               op == OP_SEX16 || op == OP_NEGI || op == OP_BCOM || op == OP_NEGF || op == OP_CVIF ||
               op == OP_CVFI) {
        *needs = 1;
    } else if ((op >= OP_EQ && op <= OP_GEF) || (op >= OP_STORE1 && op <= OP_STORE4) || op == OP_BLOCK_COPY) {
        *needs = 2;
        *change = -2;
    } else if (op >= OP_ADD && op <= OP_MULF && op != OP_BCOM && op != OP_NEGF) {
        *needs = 2;
        *change = -1;
    }
}

// A module file: header, code, no data, a small bss (the image is the
// program stack's 0x20000 bytes). The stream mostly keeps its operand stack
// balanced, so that programs run far enough to reach the rarer faults.
std::vector<uint8_t> RandomModule(Rng *rng, std::string *listing)
{
    const int count = 4 + rng->Below(60);
    std::vector<uint8_t> code;
    listing->clear();
    int depth = 0;
    for (int i = 0; i < count; i++) {
        int op, needs, change;
        if (i == 0) {
            op = OP_ENTER;
        } else if (i == count - 1 && rng->Below(4)) {
            op = OP_LEAVE;
        } else if (i == count - 2 && depth == 0 && rng->Below(4)) {
            op = OP_CONST;
        } else {
            static const int pushes[] = { OP_CONST, OP_CONST, OP_LOCAL, OP_PUSH };
            for (int tries = 0;; tries++) {
                op = depth < 2 && rng->Below(2) ? pushes[rng->Below(4)] : rng->Below(OP_NUM_OPS);
                StackEffect(op, &needs, &change);
                if (needs <= depth || tries > 20 || !rng->Below(40))
                    break;
            }
        }
        StackEffect(op, &needs, &change);
        depth = depth + change < 0 ? 0 : depth + change;
        int32_t n = 0;
        switch (op) {
        case OP_ENTER:
        case OP_LEAVE:
            n = rng->Below(12) ? 8 + 4 * rng->Below(8) : (int32_t)rng->Next();
            break;
        case OP_CONST:
            switch (rng->Below(6)) {
            case 0:
                n = rng->Below(4) ? i + 2 + rng->Below(count) : rng->Below(i + 1);
                break; // an instruction
            case 1:
                n = -1 - rng->Below(7);
                break; // a system call
            case 2:
                n = 0x20000 - 4 * rng->Below(32);
                break; // near the image's end
            case 3:
                n = (int32_t)(rng->Next() * 17u);
                break; // anything
            case 4:
                n = (int32_t)code.size() + rng->Below(8);
                break; // a code position
            default:
                n = rng->Below(64) - 8;
                break;
            }
            break;
        case OP_LOCAL:
            n = 4 * rng->Below(24);
            break;
        case OP_ARG:
            n = rng->Below(4) ? 8 + 4 * rng->Below(10) : rng->Below(256);
            break;
        case OP_BLOCK_COPY:
            n = rng->Below(8) ? rng->Below(80) : (int32_t)rng->Next();
            break;
        default:
            if (op >= OP_EQ && op <= OP_GEF)
                n = i + 1 + rng->Below(count - i); // forward, or one past the last
            break;
        }
        if (op >= OP_EQ && op <= OP_GEF && n >= count)
            n = count - 1;
        code.push_back((uint8_t)op);
        int size = VM_OperandBytes(op);
        if (size == 4)
            Put4(&code, n);
        else if (size == 1)
            code.push_back((uint8_t)n);
        *listing += std::to_string(op) + (size ? " " + std::to_string(n) : "") + "\n";
    }
    int32_t header[8] = {
        VM_MAGIC, count, 32, (int32_t)code.size(), 32 + (int32_t)code.size(), 0, 0, 0x20000
    };
    std::vector<uint8_t> file(sizeof(header) + code.size());
    memcpy(file.data(), header, sizeof(header));
    std::copy(code.begin(), code.end(), file.begin() + sizeof(header));
    return file;
}

// Runs the module in a child; true when it ended well (a result or a
// drop error) or ran out of time.
bool RunsSafely(const std::vector<uint8_t> &file, vmLoadMode_t mode, int command, int *timedOut,
                int *returned)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // The engine's console lines would flood the log.
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        alarm(2);
        static vm_t *vm;
        int raised = RaisesError([&] {
            vm = VM_CreateFromMemory("fuzz", VmHarness::Syscall, mode, file.data(), (int)file.size());
            VM_Call(vm, command, 3, -1, 0x1fff0);
        });
        // VMFUZZ_SHOW=1 lists how each program ended.
        if (getenv("VMFUZZ_SHOW"))
            fprintf(stderr, "RESULT %s\n", raised ? com_errorText : "ok");
        _exit(raised ? 10 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        (*timedOut)++;
        return true;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        (*returned)++;
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 10);
}

// Runs the module interpreted with and without fused instruction pairs in
// a child; true when both ended alike (the same result or drop error and
// the same image) or the child ran out of time.
bool FusionChangesNothing(const std::vector<uint8_t> &file, int command, int *compared)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        alarm(4);
        std::string outcome[2];
        for (int fused = 0; fused < 2; fused++) {
            vm_fuseInstructionPairs = fused;
            static vm_t *vm;
            static int result;
            vm = nullptr;
            int raised = RaisesError([&] {
                vm = VM_CreateFromMemory("fuzz", VmHarness::Syscall, VM_LOAD_INTERPRETED, file.data(),
                                         (int)file.size());
                result = VM_Call(vm, command, 3, -1, 0x1fff0);
            });
            outcome[fused] =
                raised ? std::string("error ") + com_errorText : "result " + std::to_string(result);
            if (vm)
                outcome[fused].append((const char *)vm->dataBase, vm->dataMask + 1);
            VM_ResetCallState();
            VM_ClearAll();
            Hunk_Clear();
        }
        _exit(outcome[0] == outcome[1] ? 0 : 20);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return true;
    (*compared)++;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(VmFusion, FusedPairsChangeNoOutcomeOfRandomPrograms)
{
    Com_StartHunk();
    Rng rng{ 21u };
    int compared = 0;
    for (int p = 0; p < 400; p++) {
        std::string listing;
        std::vector<uint8_t> file = RandomModule(&rng, &listing);
        ASSERT_TRUE(FusionChangesNothing(file, rng.Below(4), &compared)) << "program " << p << ":\n"
                                                                         << listing;
    }
    EXPECT_GT(compared, 380);
}

class VmFuzz : public testing::TestWithParam<vmLoadMode_t> {
  protected:
    void SetUp() override { Com_StartHunk(); }
};

TEST_P(VmFuzz, RandomProgramsEndInAResultOrADropError)
{
    Rng rng{ GetParam() == VM_LOAD_INTERPRETED ? 11u : 12u };
    int timedOut = 0, returned = 0;
    for (int p = 0; p < 400; p++) {
        std::string listing;
        std::vector<uint8_t> file = RandomModule(&rng, &listing);
        bool ok = RunsSafely(file, GetParam(), rng.Below(4), &timedOut, &returned);
        ASSERT_TRUE(ok) << "program " << p << ":\n" << listing;
    }
    EXPECT_LT(timedOut, 8);
    // Some programs run to their end.
    EXPECT_GT(returned, 0);
    printf("%d of 400 programs returned, %d ran out of time\n", returned, timedOut);
}

INSTANTIATE_TEST_SUITE_P(Forms, VmFuzz, testing::Values(VM_LOAD_INTERPRETED, VM_LOAD_COMPILED),
                         [](const testing::TestParamInfo<vmLoadMode_t> &info) {
                             return std::string(info.param == VM_LOAD_INTERPRETED ? "Interpreted"
                                                                                  : "Compiled");
                         });

} // namespace
