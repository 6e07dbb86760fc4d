// MD4 against the RFC 1320 suite and against openssl over generated inputs.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include <map>
#include <unistd.h>

#include "core/md4.h"
#include "fixtures/whole_file.h"

// Checks the MD4 code by comparing digests as lower-case hex text, which Hex makes from the 16 raw
// bytes. Digest runs the three steps in the order they need: MD4_Init, MD4_Update, MD4_Final. The
// fixed cases use it directly, while the openssl comparison drives the steps itself so that it can
// split the input. Other tests cover the folded and keyed checksums and the clearing of the
// context.
static std::string Hex(const unsigned char *d, int n)
{
    std::string s;
    char b[3];
    for (int i = 0; i < n; i++) {
        snprintf(b, sizeof(b), "%02x", d[i]);
        s += b;
    }
    return s;
}

static std::string Digest(const void *data, int len)
{
    md4Context_t ctx;
    unsigned char d[16];
    MD4_Init(&ctx);
    MD4_Update(&ctx, data, len);
    MD4_Final(d, &ctx);
    return Hex(d, 16);
}

TEST(Md4, Rfc1320Suite)
{
    static const struct {
        const char *in, *out;
    } cases[] = {
        { "", "31d6cfe0d16ae931b73c59d7e0c089c0" },
        { "a", "bde52cb31de33e46245e05fbdbd6fb24" },
        { "abc", "a448017aaf21d8525fc10ae87aa6729d" },
        { "message digest", "d9130a8164549fe818874806e1c7014b" },
        { "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
          "043f8582f241db351ce627e153e7f0e4" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "e33b4ddc9c38f2199c3e7b164fcc0536" },
    };
    // The last two inputs are 62 and 80 bytes long: one leaves too little room in its 64-byte
    // block for the padding and length, the other spans two blocks.
    for (const auto &c : cases)
        EXPECT_EQ(Digest(c.in, (int)strlen(c.in)), c.out) << '"' << c.in << '"';
}

TEST(Md4, FoldsAndKeyed)
{
    EXPECT_EQ((unsigned)Com_MD4Checksum("abc", 3), 0x5DA10E2Eu);
    // The checksum is the xor of the digest's four little-endian words: e0cfd631, 31e96ad1,
    // d7593cb7 and c089c0e0 give c6f640b7.
    EXPECT_EQ((unsigned)Com_MD4Checksum("", 0), 0xC6F640B7u);
    // A negative length counts as empty input.
    EXPECT_EQ(Com_MD4Checksum("", -5), Com_MD4Checksum("", 0));

    const char data[] = "some pk3 crc words";
    int key = (int)0x89abcdefu;
    unsigned char joined[4 + sizeof(data)];
    // The key is hashed ahead of the data, lowest byte first, so 89abcdef goes in as ef cd ab 89.
    joined[0] = 0xef;
    joined[1] = 0xcd;
    joined[2] = 0xab;
    joined[3] = 0x89;
    memcpy(joined + 4, data, sizeof(data));
    EXPECT_EQ(Com_MD4ChecksumKeyed(data, sizeof(data), key), Com_MD4Checksum(joined, sizeof(joined)));
}

TEST(Md4, FinalClearsContext)
{
    md4Context_t ctx;
    unsigned char d[16];
    MD4_Init(&ctx);
    MD4_Update(&ctx, "abc", 3);
    MD4_Final(d, &ctx);
    md4Context_t zero;
    // memset also zeroes any padding bytes, which memcmp would compare along with the fields.
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(memcmp(&ctx, &zero, sizeof(ctx)), 0);
}

// Inputs of 0 to 200 bytes and a few MB, fed in uneven pieces, compared
// with openssl's digest of the same files.
TEST(Md4, MatchesOpenssl)
{
    // A writable array, because mkdtemp replaces the X characters in place with the real name.
    char dir[] = "/tmp/md4testXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::vector<std::string> names;
    std::map<std::string, std::string> ours;
    unsigned int seed = 12345;
    auto gen = [&](size_t len) {
        std::vector<unsigned char> v(len);
        for (auto &b : v) {
            // seed is captured by reference and runs on from file to file. The byte is taken from
            // bit 16 up, as the low bits of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            b = (unsigned char)(seed >> 16);
        }
        return v;
    };
    std::vector<size_t> lengths;
    // Covers each position the end of the data can have within a 64-byte block, three times over.
    for (size_t i = 0; i <= 200; i++)
        lengths.push_back(i);
    lengths.push_back(3 * 1024 * 1024 + 17);
    for (size_t len : lengths) {
        std::vector<unsigned char> v = gen(len);
        std::string path = std::string(dir) + "/f" + std::to_string(len);
        ASSERT_TRUE(WriteWholeFile(path, std::string(v.begin(), v.end())));
        md4Context_t ctx;
        unsigned char d[16];
        MD4_Init(&ctx);
        size_t pos = 0, step = 1;
        while (pos < len) {
            size_t n = std::min(step, len - pos);
            MD4_Update(&ctx, v.data() + pos, (int)n);
            pos += n;
            // Pieces of 1, 4, 13, 40, 121 and so on end at odd places inside blocks, which tests
            // the partial block kept between updates. For length 0 no update is made.
            step = step * 3 + 1;
        }
        MD4_Final(d, &ctx);
        ours[path] = Hex(d, 16);
        names.push_back(path);
    }
    // OpenSSL 3 keeps MD4 in its legacy provider. Naming a provider turns off the automatic
    // loading of the default one, so both are listed.
    std::string cmd = "cd / && openssl dgst -md4 -provider legacy -provider default";
    for (auto &n : names)
        cmd += " " + n;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char line[512];
    int checked = 0;
    while (fgets(line, sizeof(line), p)) {
        // "MD4(<path>)= <hex>"
        char *open = strchr(line, '(');
        char *close = strstr(line, ")= ");
        ASSERT_TRUE(open && close) << line;
        std::string path(open + 1, close);
        std::string hex(close + 3);
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
            hex.pop_back();
        // A path that was never hashed here would look up an empty string and fail the comparison.
        EXPECT_EQ(ours[path], hex) << path;
        checked++;
    }
    EXPECT_EQ(pclose(p), 0);
    // Catches files that openssl skipped, which the loop above would not notice.
    EXPECT_EQ(checked, (int)names.size());
    // rmdir only removes an empty directory, so the files go first.
    for (auto &n : names)
        unlink(n.c_str());
    rmdir(dir);
}
