// Speed of bytecode against native code: one compute-bound program (a loop
// of integer and float work, then an insertion sort) run as native C, as
// compiled bytecode and as interpreted bytecode, in rounds that alternate
// the three, so that a drift of the machine's speed moves all alike. Prints
// the median times and the medians of the per-round ratios to native,
// against their goals. Not part of the test suite: build/tools/vm_bench
// [rounds].
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/common.h"
#include "tools/yvmasm.h"

// Times the same computation in three forms and compares the costs. main fills the sizes into the
// assembly text, assembles it once, loads the result as a compiled and as an interpreted machine,
// and times both beside NativeBench in each round. The three must return the same number, so a
// change to the assembly needs the same change in NativeBench.
#define ITERATIONS 2000000
// The sort's work grows with the square of this: about 3000 * 3000 / 4 = 2250000 moves for
// shuffled values, near the 2000000 passes of the first loop.
#define COUNT      3000

// The preprocessor does not expand macros inside a string, so ITERATIONS, COUNT, LAST and
// ARRAYBYTES are plain words here that main replaces before assembling. LOCAL pushes the address
// of a variable, which LOAD4 reads and STORE4 writes.
static const char benchSource[] = R"(
; locals: i 16, acc 20, f 24, j 28, key 32
main: ENTER 48
    LOCAL 20
    CONST 1
    STORE4
    LOCAL 24
    CONST 0f
    STORE4
    LOCAL 16
    CONST 0
    STORE4
work:
    LOCAL 20
    LOCAL 20
    LOAD4
    CONST 1103515245
    MULI
    CONST 12345
    ADD
    STORE4
    LOCAL 24
    LOCAL 24
    LOAD4
    CONST 0.999f
    MULF
    LOCAL 20
    LOAD4
    CONST 16
    RSHU
    CONST 255
    BAND
    CVIF
    ADDF
    STORE4
    LOCAL 16
    LOCAL 16
    LOAD4
    CONST 1
    ADD
    STORE4
    LOCAL 16
    LOAD4
    CONST ITERATIONS
    LTI work
    LOCAL 16
    CONST 0
    STORE4
fill:
    LOCAL 20
    LOCAL 20
    LOAD4
    CONST 1103515245
    MULI
    CONST 12345
    ADD
    STORE4
    CONST arr
    LOCAL 16
    LOAD4
    CONST 2
    LSH
    ADD
    LOCAL 20
    LOAD4
    CONST 8
    RSHU
    STORE4
    LOCAL 16
    LOCAL 16
    LOAD4
    CONST 1
    ADD
    STORE4
    LOCAL 16
    LOAD4
    CONST COUNT
    LTI fill
    LOCAL 16
    CONST 1
    STORE4
outer:
    LOCAL 16
    LOAD4
    CONST COUNT
    GEI done
    LOCAL 32
    CONST arr
    LOCAL 16
    LOAD4
    CONST 2
    LSH
    ADD
    LOAD4
    STORE4
    LOCAL 28
    LOCAL 16
    LOAD4
    CONST 1
    SUB
    STORE4
inner:
    LOCAL 28
    LOAD4
    CONST 0
    LTI place
    CONST arr
    LOCAL 28
    LOAD4
    CONST 2
    LSH
    ADD
    LOAD4
    LOCAL 32
    LOAD4
    LEI place
    CONST arr+4
    LOCAL 28
    LOAD4
    CONST 2
    LSH
    ADD
    CONST arr
    LOCAL 28
    LOAD4
    CONST 2
    LSH
    ADD
    LOAD4
    STORE4
    LOCAL 28
    LOCAL 28
    LOAD4
    CONST 1
    SUB
    STORE4
    CONST inner
    JUMP
place:
    CONST arr+4
    LOCAL 28
    LOAD4
    CONST 2
    LSH
    ADD
    LOCAL 32
    LOAD4
    STORE4
    LOCAL 16
    LOCAL 16
    LOAD4
    CONST 1
    ADD
    STORE4
    CONST outer
    JUMP
done:
    LOCAL 24
    LOAD4
    CVFI
    CONST arr
    LOAD4
    BXOR
    CONST arr+LAST
    LOAD4
    BXOR
    LOCAL 20
    LOAD4
    BXOR
    LEAVE 48
.bss
arr: .space ARRAYBYTES
)";

static unsigned benchArray[COUNT];

// The C twin of benchSource, with the same steps in the same order, since main compares the
// results bit for bit.
static int NativeBench(void)
{
    unsigned acc = 1;
    float f = 0;
    for (int i = 0; i < ITERATIONS; i++) {
        acc = acc * 1103515245u + 12345u;
        // Adds 0 to 255 each pass while shrinking by a thousandth, so f stays near or below 255 /
        // 0.001 = 255000 and fits an int at the end.
        f = f * 0.999f + (float)(int)((acc >> 16) & 255);
    }
    // Refills the array on each call; without it, later rounds would sort data already in order
    // and do far less work. The shift keeps values below 16777216, so comparing them as int is
    // exact.
    for (int i = 0; i < COUNT; i++) {
        acc = acc * 1103515245u + 12345u;
        benchArray[i] = acc >> 8;
    }
    for (int i = 1; i < COUNT; i++) {
        int key = (int)benchArray[i];
        int j = i - 1;
        // Shifts larger values right until the key fits: for 7, 9, 4 the key 4 moves 9 and then 7,
        // j ends at -1 and 4 lands in slot 0. j is tested first so that slot -1 is not read.
        while (j >= 0 && (int)benchArray[j] > key) {
            benchArray[j + 1] = benchArray[j];
            j--;
        }
        benchArray[j + 1] = (unsigned)key;
    }
    return (int)f ^ (int)benchArray[0] ^ (int)benchArray[COUNT - 1] ^ (int)acc;
}

// Seconds on the monotonic clock, which setting the wall clock does not disturb.
static double Now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static int NoSystemCalls(int *args)
{
    return 0;
}

static std::string Replace(std::string s, const std::string &from, const std::string &to)
{
    // Searches from the start after each replacement, so `to` must not contain `from`, or the loop
    // would not end.
    for (size_t p; (p = s.find(from)) != std::string::npos;)
        s.replace(p, from.size(), to);
    return s;
}

template <typename F> static double Timed(F f, int *result)
{
    double t = Now();
    *result = f();
    return Now() - t;
}

// Sorts its own copy, leaving the caller's order alone. The list must not be empty; for an even
// count it takes the upper middle, the third of four.
static double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv)
{
    std::string source = benchSource;
    source = Replace(source, "ITERATIONS", std::to_string(ITERATIONS));
    source = Replace(source, "ARRAYBYTES", std::to_string(COUNT * 4));
    // Byte offset of the last element: 2999 * 4 = 11996 in an array of 12000 bytes.
    source = Replace(source, "LAST", std::to_string((COUNT - 1) * 4));
    source = Replace(source, "CONST COUNT", "CONST " + std::to_string(COUNT));
    yvmAsmResult_t r;
    if (!YVM_Assemble(source.c_str(), &r)) {
        fprintf(stderr, "vm_bench: %s\n", r.error);
        return 1;
    }
    Com_StartSmallZone();
    Com_StartMainZone();
    Com_StartHunk();
    // Armed before the machines are created and valid through all rounds, as main does not return
    // in between; an engine error while loading or running ends here with its message.
    if (setjmp(com_abortPoint)) {
        fprintf(stderr, "vm_bench: %s\n", com_errorText);
        return 1;
    }
    vm_t *compiled =
        VM_CreateFromMemory("bench_compiled", NoSystemCalls, VM_LOAD_COMPILED, r.file, r.fileLength);
    vm_t *interpreted =
        VM_CreateFromMemory("bench_interpreted", NoSystemCalls, VM_LOAD_INTERPRETED, r.file, r.fileLength);
    // Both machines are made from this one image, so it is released only after the second.
    YVM_FreeResult(&r);

    int rounds = argc > 1 ? atoi(argv[1]) : 15;
    // Also catches an argument that is no number, which atoi reads as 0; Median needs at least one
    // value.
    if (rounds < 1)
        rounds = 1;
    std::vector<double> tn, tc, ti, rc, ri;
    for (int round = 0; round < rounds; round++) {
        int native = 0, viaCompiled = 0, viaInterpreter = 0;
        double n = Timed(NativeBench, &native);
        double c = Timed([&] { return VM_Call(compiled, 0); }, &viaCompiled);
        double i = Timed([&] { return VM_Call(interpreted, 0); }, &viaInterpreter);
        if (native != viaCompiled || native != viaInterpreter) {
            fprintf(stderr, "vm_bench: results differ: native %d, compiled %d, interpreted %d\n", native,
                    viaCompiled, viaInterpreter);
            return 1;
        }
        tn.push_back(n);
        tc.push_back(c);
        ti.push_back(i);
        // Divides within the round: 25 ms against 10 and 50 against 20 both give 2.5, so a slow
        // spell cancels out.
        rc.push_back(c / n);
        ri.push_back(i / n);
    }
    printf("%d rounds, medians\n", rounds);
    printf("native      %8.2f ms\n", Median(tn) * 1000);
    printf("compiled    %8.2f ms\n", Median(tc) * 1000);
    printf("interpreted %8.2f ms\n", Median(ti) * 1000);
    // The median of the ratios, which can differ from the quotient of the median times printed
    // above.
    double c = Median(rc), i = Median(ri);
    // A ratio of 2.40 prints as 0.80 of the goal; up to 1.00 the goal is met. A missed goal does
    // not change the exit status.
    printf("compiled / native:    %6.2f (goal <= 3): %.2f of the goal\n", c, c / 3);
    printf("interpreted / native: %6.2f (goal <= 30): %.2f of the goal\n", i, i / 30);
    return 0;
}
