// Secrets held in variables never appear in listings or queries.
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"
#include "fixtures/core_reset.h"
#include "fixtures/print_capture.h"

TEST(CvarSecrets, ListingsAndQueriesHidePasswords)
{
    // This test brings the core up itself instead of using ConsoleTest, in the order small zone,
    // variables, main zone, commands.
    ResetCoreState();
    Com_StartSmallZone();
    Cvar_Startup();
    Com_StartMainZone();
    Cmd_Startup();
    Cvar_Get("net_socksPassword", "", 0);
    // The default stays empty, so the secret lives only in the current value.
    Cvar_Assign("net_socksPassword", "hunter2");
    Cvar_Get("rconPassword", "", 0);
    Cvar_Assign("rconPassword", "letmein");
    Cvar_Get("plain", "visible", 0);

    PrintCapture::Start();
    Cmd_ExecuteLine("cvarlist");
    Cmd_ExecuteLine("net_socksPassword");
    // The lower-case spelling checks that hiding does not depend on how the name is typed.
    Cmd_ExecuteLine("rconpassword");
    Cmd_ExecuteLine("plain");
    std::string out = PrintCapture::Stop();
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    EXPECT_EQ(out.find("letmein"), std::string::npos) << out;
    EXPECT_NE(out.find("net_socksPassword \"********\""), std::string::npos) << out;
    // An ordinary variable still shows its value, which proves the capture worked.
    EXPECT_NE(out.find("\"plain\" is:\"visible^7\""), std::string::npos) << out;
    // The value itself is untouched.
    EXPECT_STREQ(Cvar_StringValue("net_socksPassword"), "hunter2");
}
