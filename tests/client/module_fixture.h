// Runs one module system call straight through a host's dispatcher.
#pragma once
#include "client/cl_fixture.h"

namespace clfix {

// words: the call number, then the arguments; false with the error text
// when the call raised an error.
inline bool RunTrap(int (*handler)(int *), std::vector<int> words, int *result, std::string &error)
{
    words.resize(16, 0);
    if (setjmp(com_abortPoint)) {
        VM_ResetCallState();
        error = com_errorText;
        return false;
    }
    int r = handler(words.data());
    if (result)
        *result = r;
    return true;
}

} // namespace clfix
