// Helpers shared by the message and network tests: print capture and
// catching drop errors at the abort point.
#pragma once
#include "core/common.h"
#include <csetjmp>
#include <cstring>
#include <string>

namespace nettest {

inline std::string &CapturedText()
{
    static std::string text;
    return text;
}

inline void CaptureFlush(char *text)
{
    CapturedText() += text;
}

// Collects every console print between Start and Stop.
struct PrintCapture {
    char buffer[8192];
    void Start()
    {
        CapturedText().clear();
        Com_StartRedirect(buffer, sizeof(buffer), CaptureFlush);
    }
    std::string Stop()
    {
        Com_StopRedirect();
        return CapturedText();
    }
};

inline void ClearAbortPoint()
{
    memset(&com_abortPoint, 0, sizeof(com_abortPoint));
}

}  // namespace nettest

// Runs stmt and expects it to raise an error; the error's text lands in
// com_errorText. No object with a destructor may be created inside stmt.
#define EXPECT_RAISES(stmt, expectedText)                                      \
    do {                                                                       \
        if (setjmp(com_abortPoint) == 0) {                                     \
            stmt;                                                              \
            nettest::ClearAbortPoint();                                        \
            ADD_FAILURE() << "no error raised by " #stmt;                      \
        } else {                                                               \
            nettest::ClearAbortPoint();                                        \
            EXPECT_STREQ(com_errorText, expectedText);                         \
        }                                                                      \
    } while (0)
