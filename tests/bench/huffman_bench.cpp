// The static message code against zlib on the same message-like bytes:
// rounds of our encode, deflate, our decode and inflate alternate, and the
// medians of the per-round speed ratios are printed against their goals.
//   build/tests/bench/bench_huffman [rounds]
// Against a second build, paired (see pairing.h):
//   build/tests/bench/bench_huffman --vs=OTHER/tests/bench/bench_huffman
#include "core/common.h"
#include "tests/bench/pairing.h"
#include <zlib.h>
#include <algorithm>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vector>

namespace {

double Now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Bytes shaped like message traffic: mostly small values.
std::vector<unsigned char> MessageLikeBytes(int n)
{
    // The fixed seed gives every run, and both builds of a paired run, the same input bytes.
    std::mt19937 rng(1);
    std::vector<unsigned char> b(n);
    for (int i = 0; i < n; i++) {
        unsigned r = rng() % 100;
        // Of 100 draws about 40 become zero, 30 a value from 0 to 15 and 30 any byte: r = 55 takes
        // the middle case and draws again for the value.
        b[i] = r < 40 ? 0 : r < 70 ? (unsigned char)(rng() % 16) : (unsigned char)rng();
    }
    return b;
}

// Takes its own copy, so sorting leaves the caller's rounds in order. It needs at least one value;
// 101 values give index 50, the exact middle, and an even count gives the upper of the two middle
// ones.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const int kBytes = 16000;
const int kRepeat = 20;
unsigned char g_coded[MAX_MSGLEN];
unsigned char g_zipped[MAX_MSGLEN * 2];
unsigned char g_out[MAX_MSGLEN];
// The volatile store gives each encoding pass a result that has to be kept.
volatile int g_sink;

double TimeEncode(const std::vector<unsigned char> &in)
{
    double t = Now();
    for (int r = 0; r < kRepeat; r++) {
        msg_t msg;
        MSG_Init(&msg, g_coded, sizeof(g_coded));
        for (unsigned char c : in)
            MSG_WriteByte(&msg, c);
        g_sink = msg.cursize;
    }
    return Now() - t;
}

// Reads what the last encoding left in g_coded, and leaves the decoded bytes in g_out for main to
// compare.
double TimeDecode(int coded)
{
    double t = Now();
    for (int r = 0; r < kRepeat; r++) {
        msg_t msg;
        MSG_Init(&msg, g_coded, sizeof(g_coded));
        // The bytes were written through another msg_t, so their length has to be set by hand
        // before reading starts.
        msg.cursize = coded;
        MSG_StartReading(&msg);
        for (int i = 0; i < kBytes; i++)
            g_out[i] = (unsigned char)MSG_ReadByte(&msg);
    }
    return Now() - t;
}

double TimeDeflate(const std::vector<unsigned char> &in, uLongf *zipped)
{
    double t = Now();
    for (int r = 0; r < kRepeat; r++) {
        *zipped = sizeof(g_zipped);
        // zipped goes in as the room in g_zipped and comes back as the compressed size, which is
        // why each pass sets it again.
        if (compress2(g_zipped, zipped, in.data(), in.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
            exit(1);
    }
    return Now() - t;
}

double TimeInflate(uLongf zipped)
{
    double t = Now();
    for (int r = 0; r < kRepeat; r++) {
        uLongf n = sizeof(g_out);
        if (uncompress(g_out, &n, g_zipped, zipped) != Z_OK || n != (uLongf)kBytes)
            exit(1);
    }
    return Now() - t;
}

// A run's figure from its printed line, in MB/s.
double PrintedSpeed(const std::string &output, const std::string &label)
{
    // The key ends in a space, and atof skips the padding that %7.1f adds and stops at the unit. A
    // missing label gives -1.
    std::string key = label + " ";
    size_t at = output.find(key);
    return at == std::string::npos ? -1 : atof(output.c_str() + at + key.size());
}

} // namespace

int main(int argc, char **argv)
{
    pairing::Options pairs;
    if (pairing::TakeOptions(&argc, argv, &pairs))
        return pairing::RunPairs(pairs, { { "message code decode", "101", PrintedSpeed, true },
                                          { "message code encode", "101", PrintedSpeed, true } });
    int rounds = argc > 1 ? atoi(argv[1]) : 101;
    // atoi gives 0 for text that is no number; at least one round keeps Median and the averages
    // defined.
    if (rounds < 1)
        rounds = 1;
    std::vector<unsigned char> in = MessageLikeBytes(kBytes);
    std::vector<double> enc, dec;
    double encMB = 0, decMB = 0, defMB = 0, infMB = 0;
    for (int i = 0; i < rounds; i++) {
        double te = TimeEncode(in);
        int coded = 0;
        {
            // TimeEncode returns only seconds, so one untimed encoding supplies the length that
            // TimeDecode needs.
            msg_t msg;
            MSG_Init(&msg, g_coded, sizeof(g_coded));
            for (unsigned char c : in)
                MSG_WriteByte(&msg, c);
            coded = msg.cursize;
        }
        uLongf zipped = 0;
        double tz = TimeDeflate(in, &zipped);
        double td = TimeDecode(coded);
        // This has to come before TimeInflate, which overwrites g_out.
        if (memcmp(g_out, in.data(), kBytes) != 0) {
            fprintf(stderr, "decoding differs from the input\n");
            return 1;
        }
        double ti = TimeInflate(zipped);
        // Both times cover the same bytes, so the inverse ratio of times is the ratio of speeds: 2
        // ms for ours against 1 ms for deflate gives 0.50.
        enc.push_back(tz / te);
        dec.push_back(ti / td);
        // 16000 bytes times 20 repeats is 0.32 MB per timing.
        double mb = (double)kBytes * kRepeat / 1e6;
        encMB += mb / te;
        decMB += mb / td;
        defMB += mb / tz;
        infMB += mb / ti;
    }
    // PrintedSpeed finds the first figure on these two lines by its label, so the wording here and
    // the labels given to RunPairs must change together.
    printf("message code encode %7.1f MB/s  deflate %7.1f MB/s\n", encMB / rounds, defMB / rounds);
    printf("message code decode %7.1f MB/s  inflate %7.1f MB/s\n", decMB / rounds, infMB / rounds);
    printf("encode / deflate speed: %.2f (goal >= 0.50)\n", Median(enc));
    printf("decode / inflate speed: %.2f (goal >= 0.50)\n", Median(dec));
    return 0;
}
