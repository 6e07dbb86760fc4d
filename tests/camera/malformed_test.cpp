// Camera files that are cut short, miss their braces or parentheses, carry
// bad numbers or ask for too much: refused with the tokenizer's messages,
// and a fixed-seed sweep of corrupted fixtures that must never crash.
#include <dirent.h>

#include <random>
#include <string>
#include <vector>

#include "camera_fixture.h"

using namespace campath;
using camfix::CameraTest;
using camfix::Raised;

namespace {

std::string Repeat(const std::string &piece, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += piece;
    return out;
}

} // namespace

TEST_F(CameraTest, MalformedFilesAreRefusedWithTheirMessages)
{
    struct {
        const char *what;
        std::string text, error;
    } cases[] = {
        { "no closing brace", "cameraPathDef {\n\tcamera_fixed {\n\t\tpos ( 1 2 3 )\n\t}\n",
          "line 5: MatchToken:  != }" },
        { "ends inside a block", "cameraPathDef { event { type 1\n param", "line 2: MatchToken:  != }" },
        { "block without its brace", "cameraPathDef {\ncamera_fixed pos ( 1 2 3 ) }",
          "line 2: MatchToken: pos != {" },
        { "vector without parenthesis", "cameraPathDef { camera_fixed { pos 1 2 3 } }",
          "line 1: MatchToken: 1 != (" },
        { "vector cut short", "cameraPathDef { camera_fixed { pos ( 1 2 3 4 ) } }",
          "line 1: MatchToken: 4 != )" },
        { "spline ends early", "cameraPathDef { camera_spline { target { ( 0 0 0 )",
          "line 1: MatchToken:  != }" },
        { "fov without brace", "cameraPathDef { fov 90 }", "line 1: MatchToken: 90 != {" },
        { "too many events", "cameraPathDef {\n" + Repeat("event { type 1 param 1 time 10 }\n", 129) + "}",
          "line 130: too many events" },
        { "too many targets", "cameraPathDef {\n" + Repeat("target_fixed { }\n", 129) + "}",
          "line 130: too many targets" },
        { "too many control points",
          "cameraPathDef { camera_spline { target {\n" + Repeat("( 1 2 3 )\n", 1025) + "} } }",
          "line 1026: too many control points" },
        { "too many velocities",
          "cameraPathDef { camera_fixed {\n" + Repeat("velocity 0 10 5\n", 1025) + "} }",
          "line 1026: too many velocity entries" },
        { "zero granularity", "cameraPathDef { camera_spline { target { granularity 0 } } }",
          "line 1: bad granularity 0.000000" },
        { "negative granularity", "cameraPathDef { camera_spline { target { granularity -1 } } }",
          "line 1: bad granularity -1.000000" },
        { "endless granularity", "cameraPathDef { camera_spline { target { granularity nan } } }",
          "line 1: bad granularity nan" },
        { "too fine a sampling",
          "cameraPathDef { camera_spline { target { granularity 0.0001\n" + Repeat("( 1 2 3 )\n", 10) +
              "} } }",
          "line 12: too many spline samples" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteCamera("bad", c.text);
        EXPECT_EQ(Raised([] { Camera_LoadPath(5, "cameras/bad.camera"); }),
                  "File cameras/bad.camera, " + c.error);
    }
    // Errors unwind past the end of the parse; loading recovers the session
    // stack, and the engine's temporary memory was given back.
    EXPECT_EQ(Camera_LoadPath(5, "cameras/fixed.camera"), 1);
    EXPECT_EQ(Com_ParseSessionDepth(), 0);
    EXPECT_EQ(FS_LoadStackDepth(), 0);
    // Thirty refused loads are twice the fifteen parse sessions that may be open at once, so a
    // load that failed to recover its session would run into that limit here.
    for (int i = 0; i < 30; i++)
        Raised([] { Camera_LoadPath(5, "cameras/bad.camera"); });
    EXPECT_EQ(Camera_LoadPath(5, "cameras/interp.camera"), 1);
    EXPECT_EQ(Com_ParseSessionDepth(), 0);
}

TEST_F(CameraTest, BadNumbersReadAsZeroOrSaturate)
{
    // The words abc and x read as 0 and 99999999999 as the largest int, so the file still loads
    // and can be played. The two waits lie near either end of the int range to strain the sums
    // made from event times.
    WriteCamera("numbers", "cameraPathDef { time abc\n"
                           "camera_interpolated { time 1e9 startPos ( x 1e40 -1e40 ) endPos ( nan 0 0 ) }\n"
                           "event { type 1 param 1e30 time 2147483000 }\n"
                           "event { type 1 param -1e30 time -2147483000 }\n"
                           "event { type 6 param \"nan inf\" time 0 }\n"
                           "event { type 11 param zz time 0 }\n"
                           "event { type 10 param \"99999999999 , \" time 0 }\n"
                           "event { type 99 time 99999999999 } }");
    ASSERT_EQ(Camera_LoadPath(9, "cameras/numbers.camera"), 1);
    const CameraPathDef &s = camera_slots[9];
    EXPECT_EQ(s.baseTime, 0.0f);
    EXPECT_EQ(s.events[0]->time, 2147483000);
    ASSERT_EQ(s.events.num(), 6);
    EXPECT_EQ(s.events[5]->time, 2147483647);
    InterpolatedPosition *ip = dynamic_cast<InterpolatedPosition *>(s.cameraPosition);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->startPos.v[0], 0.0f);
    EXPECT_EQ(ip->time, 1); // integers stop at the first non-digit
    Camera_StartPath(9, 0);
    // Each wait adds its ramps: 100 down, the stop and 101 up, or none
    // down when the wait lies before the start.
    EXPECT_EQ(s.cameraPosition->velocities.num(), 202 + 102);
    float origin[3] = {}, angles[3] = {}, fov = 0;
    // No values are checked here; the calls just have to come back. The times run to both ends of
    // the int range, where adding or subtracting a start or an event time can overflow.
    for (int t : { 0, 1, 1000, 2147483647, -2147483647 - 1 })
        Camera_GetView(9, t, origin, angles, &fov);
    Camera_StartPath(9, 2147483647);
    for (int t : { 2147483647, 0 })
        Camera_GetView(9, t, origin, angles, &fov);
}

TEST_F(CameraTest, CorruptedFilesSweep)
{
    // Words the format uses, with delimiters, numbers at the edges of their range and an odd byte.
    // Inserting them upsets the structure of a file while leaving enough of it readable to get
    // deep into the parser.
    const char *vocabulary[] = { "{",
                                 "}",
                                 "(",
                                 ")",
                                 "\"",
                                 "//",
                                 "/*",
                                 "*/",
                                 "camera_spline",
                                 "camera_fixed",
                                 "camera_interpolated",
                                 "target_spline",
                                 "target_fixed",
                                 "target_interpolated",
                                 "event",
                                 "fov",
                                 "time",
                                 "type",
                                 "param",
                                 "name",
                                 "pos",
                                 "startPos",
                                 "endPos",
                                 "target",
                                 "granularity",
                                 "velocity",
                                 "baseVelocity",
                                 "1e38",
                                 "-1e38",
                                 "nan",
                                 "-5",
                                 "0",
                                 "4",
                                 "10",
                                 "2147483647",
                                 "-2147483648",
                                 "0.0001",
                                 "\"1 cameras\"",
                                 "\"0 fixed\"",
                                 "\n",
                                 "\xff",
                                 "cameraPathDef" };
    std::vector<std::string> fixtures;
    std::string dir = std::string(KEST_SOURCE_DIR) + "/tests/fixtures/cameras";
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // A name must be longer than the seven characters of the suffix. The length is tested
        // first because a shorter name would make the substr position wrap around.
        if (name.size() > 7 && name.substr(name.size() - 7) == ".camera")
            fixtures.push_back(ReadWholeFile(dir + "/" + name));
    }
    closedir(d);
    // Directory order depends on the file system. Sorting the texts makes the seeded choices below
    // fall on the same fixtures from one machine to the next.
    std::sort(fixtures.begin(), fixtures.end());
    ASSERT_GE(fixtures.size(), 8u);

    // The standard fixes the sequence mt19937 gives for a seed, and plain remainders are used
    // instead of distributions, whose results may differ between libraries, so a failing round can
    // be repeated.
    std::mt19937 rng(20240513);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 600; round++) {
        std::string text = fixtures[rng() % fixtures.size()];
        int edits = 1 + (int)(rng() % 6);
        // A cut at position 0 leaves an empty text, and the loop has to end there, since the
        // remainder by its size would divide by zero.
        for (int e = 0; e < edits && !text.empty(); e++) {
            size_t at = rng() % text.size();
            // Insertion covers two of the five numbers, 3 and 4, so it is picked about twice as
            // often as each other edit.
            switch (rng() % 5) {
            case 0: // cut the text short
                text.resize(at);
                break;
            case 1: // flip a byte
                text[at] = (char)(rng() & 0xff);
                break;
            case 2: // drop a stretch
                text.erase(at, rng() % 16);
                break;
            default: // insert a word of the format
                text.insert(at, std::string(" ") +
                                    vocabulary[rng() % (sizeof(vocabulary) / sizeof(*vocabulary))] + " ");
                break;
            }
        }
        WriteCamera("fuzz", text);
        int slot = (int)(rng() % MAX_CAMERAS);
        int result = -1;
        // A raised error leaves result at -1. Its first 27 characters are compared below and reach
        // the first letter of the word line, so an error that does not name the file and its place
        // fails the test.
        std::string error = Raised([&] { result = Camera_LoadPath(slot, "cameras/fuzz.camera"); });
        if (!error.empty()) {
            refused++;
            EXPECT_EQ(error.compare(0, 27, "File cameras/fuzz.camera, l"), 0) << error;
            continue;
        }
        // A load that raised nothing must have succeeded: the file was just written, so 0 would be
        // wrong as well.
        ASSERT_EQ(result, 1);
        loaded++;
        int start = (int)(rng() % 5000) - 1000;
        // Errors raised while a damaged file plays are let go, since only a crash counts here.
        // Times begin 100 ms before the start and cover about 40 seconds in steps of 700 to 2699
        // ms.
        Raised([&] {
            Camera_StartPath(slot, start);
            float origin[3] = {}, angles[3] = {}, fov = 0;
            for (int t = start - 100; t < start + 40000; t += 700 + (int)(rng() % 2000))
                Camera_GetView(slot, t, origin, angles, &fov);
        });
    }
    // If either count fell too low, the edits would be too harsh or too mild to exercise both
    // loading and refusing.
    EXPECT_GT(loaded, 50);
    EXPECT_GT(refused, 50);
    EXPECT_EQ(Camera_LoadPath(0, "cameras/fixed.camera"), 1);
    EXPECT_EQ(Com_ParseSessionDepth(), 0);
}
