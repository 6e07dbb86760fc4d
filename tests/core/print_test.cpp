// Console printing: capture for remote-console replies, message bounds, the
// console window's colour stripping and the clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

#include <cstring>
#include <string>
#include <unistd.h>

#include "fixtures/fresh_process.h"
#include "core/common.h"
#include "include/platform_api.h"
#include "fixtures/fs_fixture.h"

// Checks where printed text ends up: in a redirect buffer, on standard output or in the console
// log. Redirected text reaches Flush, which stores each piece in flushed and counts it in
// flushCount; both are shared by the tests and cleared by PrintTest's SetUp. Window output is read
// by capturing standard output, and the log is read back from a temporary folder that ConsoleLog
// makes and removes for each test. Checks that end the process or depend on its first clock
// reading run in a process of their own.
static char flushed[8][8192];
static int flushCount;
// A ninth piece fails the test and returns before anything is written past the array. A piece must
// be shorter than 8192 bytes, which holds even for the 16384-byte buffer below, as it gets one
// message of at most 4095 characters.
static void Flush(char *text)
{
    ASSERT_LT(flushCount, 8);
    strcpy(flushed[flushCount++], text);
}

static std::string Repeat(char c, int n)
{
    return std::string(n, c);
}

// A clean core and no flushes seen yet.
class PrintTest : public testing::Test {
  protected:
    void SetUp() override
    {
        ResetCoreState();
        flushCount = 0;
        memset(flushed, 0, sizeof(flushed));
    }
};
class Capture : public PrintTest {};
class Print : public PrintTest {};

TEST_F(Capture, FlushesWhenTheNextMessageWouldNotFit)
{
    static char buffer[1024];
    Com_StartRedirect(buffer, sizeof(buffer), Flush);
    Com_ConsolePrint("%s", Repeat('a', 1000).c_str());
    EXPECT_EQ(flushCount, 0);
    // 1000 + 23 characters and the terminator fill the 1024 bytes, so nothing has to go out yet.
    Com_ConsolePrint("%s", Repeat('b', 23).c_str()); // exactly fills 1023
    EXPECT_EQ(flushCount, 0);
    // Does not fit any more, so the 1023 characters waiting are flushed first and the buffer then
    // holds the new message alone.
    Com_ConsolePrint("%s", Repeat('c', 30).c_str());
    ASSERT_EQ(flushCount, 1);
    EXPECT_EQ(std::string(flushed[0]), Repeat('a', 1000) + Repeat('b', 23));
    EXPECT_EQ(std::string(buffer), Repeat('c', 30));
    // Stopping hands over what is still in the buffer, which makes the second flush.
    Com_StopRedirect();
    ASSERT_EQ(flushCount, 2);
    EXPECT_EQ(std::string(flushed[1]), Repeat('c', 30));
}

TEST_F(Capture, LongMessageGoesOutInPiecesWithNothingLost)
{
    static char buffer[100];
    Com_StartRedirect(buffer, sizeof(buffer), Flush);
    Com_ConsolePrint("head ");
    std::string message;
    for (int i = 0; i < 250; i++)
        message += (char)('a' + i % 26);
    Com_ConsolePrint("%s", message.c_str());
    Com_StopRedirect();
    // "head " goes out alone to make room. The 250 characters then follow in pieces of at most 99,
    // the buffer less its terminator: 99, 99 and 52.
    ASSERT_EQ(flushCount, 4);
    EXPECT_STREQ(flushed[0], "head ");
    std::string joined;
    for (int i = 1; i < flushCount; i++) {
        EXPECT_LE(strlen(flushed[i]), 99u);
        joined += flushed[i];
    }
    EXPECT_EQ(joined, message);
}

TEST_F(Capture, BadArgumentsAreIgnoredAndStopWithoutStartIsHarmless)
{
    static char buffer[64] = "untouched";
    Com_StopRedirect();
    EXPECT_EQ(flushCount, 0);
    // A null buffer, a size of zero and a null flush function each leave the redirect off, so the
    // print below goes to the window and the buffer keeps its text.
    Com_StartRedirect(nullptr, 64, Flush);
    Com_StartRedirect(buffer, 0, Flush);
    Com_StartRedirect(buffer, 64, nullptr);
    testing::internal::CaptureStdout();
    Com_ConsolePrint("to the window\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the window\n");
    EXPECT_STREQ(buffer, "untouched");
    Com_StopRedirect();
    EXPECT_EQ(flushCount, 0);
}

TEST_F(Capture, BufferOfOneByteCapturesNothingAndNeverHangs)
{
    // Runs in a child process, where the alarm kills a print that loops for ever and so fails the
    // check on the exit code. One byte has room for the terminator alone, so Com_StopRedirect
    // flushes once, with an empty string.
    EXPECT_EXIT(
        {
            alarm(5);
            static char tiny[1];
            Com_StartRedirect(tiny, 1, Flush);
            Com_ConsolePrint("does not fit\n");
            Com_StopRedirect();
            exit(tiny[0] == 0 && flushCount == 1 && flushed[0][0] == 0 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Print, MessagesAreBoundedTo4095Characters)
{
    static char buffer[16384];
    // A message of 4095 characters passes whole and one of 4200 is cut to 4095. The buffer is far
    // larger, so the limit seen is that of the message.
    for (int length : { 4095, 4200 }) {
        flushCount = 0;
        Com_StartRedirect(buffer, sizeof(buffer), Flush);
        Com_ConsolePrint("%s", Repeat('m', length).c_str());
        EXPECT_EQ(strlen(buffer), 4095u);
        Com_StopRedirect();
    }
    // A developer print is nothing while `developer` is not set.
    flushCount = 0;
    Com_StartRedirect(buffer, sizeof(buffer), Flush);
    Com_DeveloperPrint("hidden\n");
    EXPECT_STREQ(buffer, "");
    Com_StopRedirect();
}

TEST(ConsoleWindow, DropsColourCodes)
{
    // A caret and the character after it are dropped, unless that character is another caret or
    // the text ends; then the caret is printed. In "^1Red^^x" the first of the two carets stays
    // and the second takes the x with it.
    static const char *const cases[][2] = {
        { "^1Red^^x", "Red^" }, { "plain\n", "plain\n" }, { "^3warn^7ing", "warning" },
        { "end^", "end^" },     { "^^^", "^^^" },         { "^a^Zb", "b" },
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        Sys_ConsoleWindowPrint(c[0]);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c[1]) << c[0];
    }
    // Longer than the stub's own buffer.
    std::string big, expected;
    // 12000 characters go in and 6000 must come out, so colour codes have to be dropped correctly
    // across the joins between pieces as well.
    for (int i = 0; i < 3000; i++) {
        big += "^2ab";
        expected += "ab";
    }
    testing::internal::CaptureStdout();
    Sys_ConsoleWindowPrint(big.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

// The engine's clock in this program is a fake (see clock.cmake); this is
// the platform's own, whose count starts at its first reading.
extern "C" int __real_Sys_ElapsedMsec(void);

TEST(Clock, ElapsedMillisecondsStartNearZeroAndNeverGoBack)
{
    // The clock counts from its first reading in the process.
    InFreshProcess(
        [] {
            int first = __real_Sys_ElapsedMsec();
            EXPECT_GE(first, 0);
            EXPECT_LT(first, 1000);
            int last = first;
            for (int i = 0; i < 1000; i++) {
                int now = __real_Sys_ElapsedMsec();
                // Equal readings are allowed, since many of them fall within one millisecond.
                ASSERT_GE(now, last);
                last = now;
            }
        },
        [] {});
}

TEST(FatalError, PrintsToStderrAndExitsWithOne)
{
    // The pattern is anchored at both ends, so the message must be the whole of standard error.
    // The one below accepts other text around it.
    EXPECT_EXIT(Com_RaiseError(ERRLEVEL_FATAL, "boom %d", 7), testing::ExitedWithCode(1), "^boom 7\n$");
    EXPECT_EXIT(Sys_ShowFatalError("direct %s", "call"), testing::ExitedWithCode(1), "direct call");
}

// The console log, over a file system started in a temporary folder.
class ConsoleLog : public PrintTest {
  protected:
    std::string root, logPath;
    void SetUp() override
    {
        PrintTest::SetUp();
        // mkdtemp writes the folder's real name over the X characters, so this must be a writable
        // array.
        char folder[] = "/tmp/kestlogXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        logPath = root + "/home/main/kmgxconsole.log";
        // The zones, cvars and commands are started before the file system, and the path cvars are
        // set before FS_Startup, so its files land in the temporary folder.
        Com_StartSmallZone();
        Cvar_Startup();
        Cmd_Startup();
        Com_StartMainZone();
        Cvar_Get("fs_basepath", root.c_str(), CVF_INIT);
        Cvar_Get("fs_homepath", (root + "/home").c_str(), CVF_INIT);
        Cvar_Get("fs_cdpath", "", CVF_INIT);
        Cvar_Get("logfile", "0", CVF_TEMP);
        FS_Startup("main");
        ASSERT_TRUE(FS_IsRunning());
    }
    void TearDown() override
    {
        // Closes the log before its folder is removed, whatever state the test left it in.
        Com_CloseLogAndJournal();
        std::string command = "rm -rf " + root;
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // The marker tells a missing file from an empty one.
    std::string LogText() { return fsfix::Exists(logPath) ? ReadWholeFile(logPath) : "<absent>"; }
};

// Matches the heading with any date and time. The day of the month may start with a space, as it
// is padded to two places.
static const char *const OPENED = "^logfile opened on [A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] "
                                  "[0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]+\n\n";

TEST_F(ConsoleLog, OpensAtTheFirstPrintAfterLogfileIsSet)
{
    // With logfile at 0 a print must not even create the file.
    Com_ConsolePrint("before\n");
    EXPECT_EQ(LogText(), "<absent>");
    Cvar_Assign("logfile", "1");
    Com_ConsolePrint("first ^1line\n");
    Com_ConsolePrint("second\n");
    Z_WriteAllZoneLogs();
    Cvar_Assign("logfile", "0"); // stops writing, keeps the file open
    Com_ConsolePrint("not logged\n");
    // Closing writes out what is still buffered; without it the text read next could be
    // incomplete.
    Com_CloseLogAndJournal();
    std::string text = LogText();
    EXPECT_THAT(text, testing::ContainsRegex(std::string(OPENED) + "first \\^1line\nsecond\n\r\n"));
    EXPECT_NE(text.find("\r\n================\r\nMAIN log\r\n================\r\n"), std::string::npos);
    EXPECT_NE(text.find("SMALL memory overhead\r\n"), std::string::npos);
    EXPECT_EQ(text.find("not logged"), std::string::npos);
}

TEST_F(ConsoleLog, LogfileTwoWritesThrough)
{
    Cvar_Assign("logfile", "1");
    Com_ConsolePrint("buffered\n");
    // With logfile at 1 the line waits in a buffer and reaches the file at the close. With 2,
    // below, it can be read while the log is still open.
    EXPECT_EQ(LogText().find("buffered"), std::string::npos);
    Com_CloseLogAndJournal();
    EXPECT_NE(LogText().find("buffered"), std::string::npos);

    Cvar_Assign("logfile", "2");
    Com_ConsolePrint("at once\n"); // reopens, replacing the file
    std::string text = LogText();
    // The anchors make the pattern cover the whole file, so nothing of the earlier log may be
    // left.
    EXPECT_THAT(text, testing::ContainsRegex(std::string(OPENED) + "at once\n$"));
}

// A log that cannot be opened is reported once with the reason and not
// tried again at every print, until logfile is set again.
TEST_F(ConsoleLog, AFailedOpenIsReportedOnceUntilLogfileIsSetAgain)
{
    // A folder in the file's place makes the open fail (even for root).
    ASSERT_EQ(system(("mkdir -p " + logPath).c_str()), 0);
    Cvar_Assign("logfile", "1");
    testing::internal::CaptureStdout();
    Com_ConsolePrint("lost\n");
    // With the folder gone an open would now succeed, so the file's absence after the next print
    // proves that no second attempt was made.
    ASSERT_EQ(system(("rmdir " + logPath).c_str()), 0);
    Com_ConsolePrint("still lost\n");
    EXPECT_FALSE(Com_LogIsOpen());
    EXPECT_EQ(LogText(), "<absent>");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "lost\nWARNING: couldn't write kmgxconsole.log: Is a directory, the log is closed until logfile is "
              "set again\nstill lost\n");
    // Setting the cvar allows a new attempt, which now succeeds.
    Cvar_Assign("logfile", "2");
    Com_ConsolePrint("kept\n");
    Com_CloseLogAndJournal();
    EXPECT_THAT(LogText(), testing::ContainsRegex(std::string(OPENED) + "kept\n$"));
}

// The log opens at a print, which may be an error's after a module took
// every file handle: a full table refuses the open as a failed one, with
// no error.
TEST_F(ConsoleLog, AFullHandleTableRefusesTheOpenWithoutAnError)
{
    std::vector<fsHandle_t> taken;
    // Starts at 1 because handle 0 means failure, and takes every handle that is left.
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        fsHandle_t h = FS_FOpenFileWrite(va("taken%i.txt", i));
        ASSERT_NE(h, 0);
        taken.push_back(h);
    }
    // Volatile, so its value can be relied on after a jump back to setjmp; static, so it has to be
    // cleared by hand on the next line.
    static volatile int raised;
    raised = 0;
    testing::internal::CaptureStdout();
    // A raised error jumps back here with a non-zero result, so it shows up as a failed check with
    // its text and does not end the test program.
    if (setjmp(com_abortPoint))
        raised = 1;
    if (!raised) {
        Cvar_Assign("logfile", "2");
        Com_ConsolePrint("lost\n");
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(raised) << com_errorText;
    EXPECT_EQ(out, "lost\nWARNING: couldn't write kmgxconsole.log: Too many open files, the log is closed until "
                   "logfile is set again\n");
    EXPECT_FALSE(Com_LogIsOpen());

    // Frees the handles, after which setting logfile again opens the log normally.
    for (fsHandle_t h : taken)
        FS_CloseHandle(h);
    Cvar_Assign("logfile", "1");
    Com_ConsolePrint("kept\n");
    Com_CloseLogAndJournal();
    EXPECT_THAT(LogText(), testing::ContainsRegex(std::string(OPENED) + "kept\n$"));
}

// A log that takes no bytes: the log file is a link to /dev/full, so the
// open works and every write fails as on a full disk.
TEST_F(ConsoleLog, AFailedWriteIsReportedOnceAndClosesTheLog)
{
    static const char *const REPORT = "WARNING: couldn't write kmgxconsole.log: No space left on device, the "
                                      "log is closed until logfile is set again\n";
    // The three cases fail at different moments: at the write itself, once 10000 bytes have
    // outgrown the buffer, and at the close, when a single short line is written out at last.
    struct Case {
        const char *logfile;
        int lines; // a buffered log fails once its buffer is written out
    } cases[] = { { "2", 1 }, { "1", 100 }, { "1", 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("logfile ") + c.logfile + ", lines " + std::to_string(c.lines));
        // Makes the folders and replaces a link that may already be there.
        ASSERT_EQ(system(("mkdir -p " + root + "/home/main && ln -sfn /dev/full " + logPath).c_str()), 0);
        testing::internal::CaptureStdout();
        Cvar_Assign("logfile", c.logfile);
        std::string line(99, 'x');
        for (int i = 0; i < c.lines; i++)
            Com_ConsolePrint("%s\n", line.c_str());
        if (c.lines > 1)
            Z_WriteAllZoneLogs(); // the memory logs go the same way
        Com_ConsolePrint("after\n");
        // Must come before the capture ends, since in the last case the report appears during the
        // close.
        Com_CloseLogAndJournal();
        std::string out = testing::internal::GetCapturedStdout();
        size_t at = out.find(REPORT);
        ASSERT_NE(at, std::string::npos) << out.substr(0, 300);
        EXPECT_EQ(out.find(REPORT, at + 1), std::string::npos) << "reported more than once";
        EXPECT_NE(out.find("after\n"), std::string::npos);
        EXPECT_FALSE(Com_LogIsOpen());
        // Going through 0 makes the next assignment a real change, as the last two cases both use
        // 1.
        Cvar_Assign("logfile", "0");
        // Removes the link and leaves the device it points to alone.
        ASSERT_EQ(unlink(logPath.c_str()), 0);
    }

    // The log stays closed until logfile is set again, then opens anew.
    ASSERT_EQ(symlink("/dev/full", logPath.c_str()), 0);
    Cvar_Assign("logfile", "2");
    testing::internal::CaptureStdout();
    Com_ConsolePrint("fails\n");
    // Without the link an open would create an ordinary file, so its absence below shows that no
    // new attempt was made.
    ASSERT_EQ(unlink(logPath.c_str()), 0);
    Com_ConsolePrint("still closed\n");
    EXPECT_FALSE(Com_LogIsOpen());
    EXPECT_EQ(LogText(), "<absent>");
    Cvar_Assign("logfile", "1");
    Com_ConsolePrint("reopened\n");
    EXPECT_TRUE(Com_LogIsOpen());
    std::string out = testing::internal::GetCapturedStdout();
    // Searching from the front and from the back gives the same place, so there is no second
    // report.
    EXPECT_EQ(out.find(REPORT), out.rfind(REPORT));
    Com_CloseLogAndJournal();
    EXPECT_THAT(LogText(), testing::ContainsRegex(std::string(OPENED) + "reopened\n$"));
}

TEST_F(ConsoleLog, CapturedTextIsNotLogged)
{
    Cvar_Assign("logfile", "2");
    // Opens the log before the redirect starts. With logfile at 2 a logged reply would be in the
    // file at once, so the check below needs no close.
    Com_ConsolePrint("open\n");
    static char buffer[256];
    Com_StartRedirect(buffer, sizeof(buffer), Flush);
    Com_ConsolePrint("reply\n");
    Com_StopRedirect();
    EXPECT_EQ(LogText().find("reply"), std::string::npos);
    EXPECT_STREQ(flushed[0], "reply\n");
}
