// What a module's header makes of its list of system calls. Each module's
// header writes its calls once, as a list macro of lines
// X(number, name, answer): the number, fixed for good; the name; and the
// answer letter, 'v' none (the call answers 0), 'i' an int (for a call
// whose routine reads the module's words itself, what that routine
// answers), 'f' a float, passed back as its bit pattern. From the list
// follow the enumeration of the calls, the module's last call number and
// the answer of each number (0 for a number that is no call), which the
// module's side reads and the host's rows take their answer from.
#pragma once

#define MODTRAP_ENUMERATOR(number, name, answer) name = number,
#define MODTRAP_ANSWER_CASE(number, name, answer)                                                            \
    case number:                                                                                             \
        return answer;
#define MODTRAP_LAST(number, name, answer) last = number > last ? number : last;

// Defines, for a module's list, Prefix_Last() (its last call number),
// Prefix_Answer(trap) (the answer letter of a number, 0 for a number that
// is no call), Prefix_ReturnsFloat(trap) (1 for a call whose result is a
// float) and Prefix_IsValid(trap) (1 for a number that is a call; every
// other is refused as a bad call).
#define MODTRAP_FUNCTIONS(list, Prefix)                                                                      \
    static constexpr int Prefix##_Last(void)                                                                 \
    {                                                                                                        \
        int last = 0;                                                                                        \
        list(MODTRAP_LAST) return last;                                                                      \
    }                                                                                                        \
    static constexpr char Prefix##_Answer(int trap)                                                          \
    {                                                                                                        \
        switch (trap) {                                                                                      \
            list(MODTRAP_ANSWER_CASE)                                                                        \
        }                                                                                                    \
        return 0;                                                                                            \
    }                                                                                                        \
    static constexpr int Prefix##_ReturnsFloat(int trap)                                                     \
    {                                                                                                        \
        return Prefix##_Answer(trap) == 'f';                                                                 \
    }                                                                                                        \
    static constexpr int Prefix##_IsValid(int trap)                                                          \
    {                                                                                                        \
        return Prefix##_Answer(trap) != 0;                                                                   \
    }
