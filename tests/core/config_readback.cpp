// The second process of the configuration round trip: a fresh engine that
// executes the written file from the tree the first process names in
// KEST_CONFIG_TREE and checks every variable came back.
#include "fixtures/config_roundtrip.h"

class ReadBack : public ConfigTest {
  protected:
    std::string TreeRoot() override
    {
        const char *dir = getenv("KEST_CONFIG_TREE");
        return dir ? dir : "";
    }
};

TEST_F(ReadBack, FreshEngine)
{
    RunText("exec kestconfig_mp.cfg\n");
    RegisterRoundTripVariables();
    int i = 0;
    for (const char *value : roundTripValues) {
        EXPECT_STREQ(Cvar_StringValue(("rt_" + std::to_string(i++)).c_str()), value);
    }
    for (int k = 0; k < longVariables; k++) {
        EXPECT_EQ(std::string(Cvar_StringValue(LongName(k).c_str())), LongValue(k)) << k;
    }
    EXPECT_STREQ(Cvar_StringValue("rt_latched"), "new");
    EXPECT_EQ(Printed().find("overflow"), std::string::npos);
}
