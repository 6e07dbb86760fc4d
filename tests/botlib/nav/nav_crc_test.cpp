// CRC-16 against published check values and Python's binascii.crc_hqx.
#include <stdio.h>

#include <random>
#include <string>

#include "botlib/nav/nav_fixture.h"
#include "botlib/aas_crc.h"

// Checks the CRC-16 routines in one call, in pieces and against Python. Random buffers go out as
// lines of hex, a script prints one decimal CRC per line, and the lines are compared in the same
// order.
TEST(NavCrc, MatchesTheCheckValueAndAnIndependentComputation)
{
    EXPECT_EQ(Crc16_OfBytes("123456789", 9), 0x29B1);
    // With no bytes the result is the start value, so finishing changes nothing here.
    EXPECT_EQ(Crc16_OfBytes("", 0), 0xFFFF);
    unsigned short crc;
    Crc16_Start(&crc);
    Crc16_AddBytes(&crc, "1234", 4);
    Crc16_AddByte(&crc, '5');
    Crc16_AddBytes(&crc, "6789", 4);
    EXPECT_EQ(Crc16_Finish(crc), 0x29B1);

    // Random buffers, each checked against binascii.crc_hqx(data, 0xFFFF).
    std::mt19937 rng(125);
    std::string hex, expected;
    std::vector<std::string> buffers;
    for (int i = 0; i < 40; i++) {
        // Lengths run from 0 to 299; an empty buffer becomes a blank line, which still yields a
        // CRC.
        std::string b(rng() % 300, '\0');
        for (char &c : b)
            c = (char)(rng() & 0xff);
        buffers.push_back(b);
    }
    std::string script = "import binascii, sys\nfor line in sys.stdin:\n"
                         "    print(binascii.crc_hqx(bytes.fromhex(line.strip()), 0xFFFF))\n";
    std::string dir = std::string(KEST_BINARY_DIR) + "/nav_crc_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    WriteWholeFile(dir + "/crc.py", script);
    std::string input;
    for (const std::string &b : buffers) {
        // Taken as unsigned, since a negative char would be widened and print more than two hex
        // digits.
        for (unsigned char c : b) {
            char h[3];
            snprintf(h, sizeof(h), "%02x", c);
            input += h;
        }
        input += "\n";
    }
    WriteWholeFile(dir + "/in.txt", input);
    ASSERT_EQ(system(("python3 '" + dir + "/crc.py' < '" + dir + "/in.txt' > '" + dir + "/out.txt'").c_str()),
              0);
    std::string out = ReadWholeFile(dir + "/out.txt");
    size_t pos = 0;
    for (const std::string &b : buffers) {
        size_t end = out.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        int want = atoi(out.substr(pos, end - pos).c_str());
        EXPECT_EQ(Crc16_OfBytes(b.data(), (int)b.size()), want) << b.size() << " bytes";
        pos = end + 1;
    }
    system(("rm -rf '" + dir + "'").c_str());
}
