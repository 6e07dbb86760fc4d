// Camera files played through the three entry points: views against the
// independently computed table (camera_oracle.py -> camera_views.txt),
// slots and defaults, events that switch files, and the writer.
#include <math.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "fixtures/print_capture.h"

using namespace campath;
using camfix::CameraTest;
using camfix::Raised;

namespace {

// Filled by Cmd_Fade, which as a plain command function without parameters has no other way to
// hand its arguments to the test. The test clears it before each evaluation.
std::vector<std::string> fades;

void Cmd_Fade(void)
{
    fades.push_back(std::string("fade ") + Cmd_JoinArgs());
}

// One evaluation from the table. The numbers in v count only when result is not 0, and fades holds
// the commands this evaluation must issue, in order.
struct ViewRow {
    std::string file;
    int start = 0, time = 0, result = 0;
    float v[6] = {}; // x y z pitch yaw fov
    std::vector<std::string> fades;
};

// Each line holds a file, a start, a time and a fourth word. When that word is fade, the rest of
// the line belongs to the row read last, so a fade line must come after its view. Otherwise the
// word is the result, and the six numbers of the view follow it.
std::vector<ViewRow> ReadViews()
{
    std::vector<ViewRow> rows;
    std::ifstream in(std::string(KEST_SOURCE_DIR) + "/tests/camera/camera_views.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        ViewRow r;
        std::string kind;
        ls >> r.file >> r.start >> r.time >> kind;
        if (kind == "fade") {
            std::string rest;
            std::getline(ls, rest);
            // The rest of the line still begins with the space after the word fade, which substr
            // drops.
            rows.back().fades.push_back(rest.substr(1));
            continue;
        }
        r.result = atoi(kind.c_str());
        for (float &f : r.v)
            ls >> f;
        rows.push_back(r);
    }
    return rows;
}

// Put in the outputs beforehand: one that still holds it after a call was not written.
const float kSentinel = -777.0f;

} // namespace

TEST_F(CameraTest, ViewsMatchTheComputedTable)
{
    Cmd_AddCommand("fade", Cmd_Fade);
    std::vector<ViewRow> rows = ReadViews();
    ASSERT_GT(rows.size(), 80u);
    std::map<std::string, int> slotOf;
    for (const ViewRow &r : rows) {
        // A file is loaded and started at its first row, and its later rows go on with the same
        // slot. Evaluation carries state from one time to the next, so the order of the rows
        // matters. Slots are given out from 10, in order of appearance.
        if (!slotOf.count(r.file)) {
            int slot = (int)slotOf.size() + 10;
            slotOf[r.file] = slot;
            std::string path = "cameras/" + r.file + ".camera";
            ASSERT_EQ(Camera_LoadPath(slot, path.c_str()), 1) << path;
            Camera_StartPath(slot, r.start);
        }
        SCOPED_TRACE(r.file + " at " + std::to_string(r.time));
        float origin[3] = { kSentinel, kSentinel, kSentinel };
        float angles[3] = { kSentinel, kSentinel, 123.0f };
        float fov = kSentinel;
        fades.clear();
        int got = Camera_GetView(slotOf[r.file], r.time, origin, angles, &fov);
        ASSERT_EQ(got, r.result);
        // Fades wait in the command buffer for the engine's next frame.
        EXPECT_TRUE(fades.empty());
        // Running the buffer by hand stands in for that frame, and the list must then hold this
        // row's commands and no others.
        Cbuf_ExecuteBuffer();
        EXPECT_EQ(fades, r.fades);
        EXPECT_EQ(angles[2], 123.0f); // roll is never written
        if (!got) {
            EXPECT_EQ(origin[0], kSentinel);
            EXPECT_EQ(angles[0], kSentinel);
            EXPECT_EQ(angles[1], kSentinel);
            EXPECT_EQ(fov, kSentinel);
            continue;
        }
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(origin[k], r.v[k], 0.01) << "origin " << k;
        EXPECT_NEAR(angles[0], r.v[3], 0.001) << "pitch";
        EXPECT_NEAR(angles[1], r.v[4], 0.001) << "yaw";
        EXPECT_NEAR(fov, r.v[5], 0.001) << "fov";
    }
}

TEST_F(CameraTest, SlotTableDefaultsAndBounds)
{
    for (int i = 0; i < MAX_CAMERAS; i++) {
        const CameraPathDef &s = camera_slots[i];
        EXPECT_TRUE(s.name == "camera01");
        EXPECT_FALSE(s.started);
        EXPECT_EQ(s.cameraPosition, nullptr);
        EXPECT_EQ(s.targets.num() + s.events.num(), 0);
        EXPECT_EQ(s.fov.fov, 90.0f);
        EXPECT_EQ(s.baseTime, 30.0f);
        EXPECT_EQ(s.transitionLength, 0.0f);
        EXPECT_EQ(s.fov.time, 0);
        EXPECT_EQ(s.activeTarget, 0);
    }
    float origin[3] = { 1, 2, 3 }, angles[3] = { 4, 5, 6 }, fov = 7;
    // -1 and 64 are the nearest numbers outside the slots 0 to 63. The calls must do nothing with
    // them: no load that ends up in a real slot and no change to the outputs.
    for (int slot : { -1, 64, 1000, -2147483647 - 1 }) {
        EXPECT_EQ(Camera_LoadPath(slot, "cameras/fixed.camera"), 0);
        Camera_StartPath(slot, 0);
        EXPECT_EQ(Camera_GetView(slot, 0, origin, angles, &fov), 0);
    }
    for (int i = 0; i < MAX_CAMERAS; i++)
        EXPECT_EQ(camera_slots[i].cameraPosition, nullptr) << i;
    EXPECT_EQ(origin[0], 1);
    EXPECT_EQ(fov, 7);

    // Every slot loads, and a slot never loaded or emptied neither starts
    // nor gives views.
    EXPECT_EQ(Camera_LoadPath(63, "cameras/fixed.camera"), 1);
    EXPECT_EQ(Camera_LoadPath(0, "cameras/fixed.camera"), 1);
    Camera_StartPath(5, 0);
    EXPECT_FALSE(camera_slots[5].started);
    EXPECT_EQ(Camera_GetView(5, 0, origin, angles, &fov), 0);
}

TEST_F(CameraTest, MissingFileResetsTheSlot)
{
    ASSERT_EQ(Camera_LoadPath(3, "cameras/targets.camera"), 1);
    Camera_StartPath(3, 0);
    EXPECT_EQ(camera_slots[3].targets.num(), 3);
    EXPECT_TRUE(camera_slots[3].started);
    // After a good load both names fail, and the slot must not keep the old path: targets, events
    // and the room they took are gone, and the base time is back at its default of 30.
    for (const char *path : { "cameras/absent.camera", "" }) {
        EXPECT_EQ(Camera_LoadPath(3, path), 0) << path;
        const CameraPathDef &s = camera_slots[3];
        EXPECT_EQ(s.cameraPosition, nullptr);
        EXPECT_EQ(s.targets.num() + s.events.num(), 0);
        EXPECT_EQ(s.targets.allocated() + s.events.allocated(), 0);
        EXPECT_FALSE(s.started);
        EXPECT_EQ(s.baseTime, 30.0f);
    }
    // A name of over 2000 characters has to fail in the same way as a missing file.
    std::string longPath = "cameras/" + std::string(2000, 'x') + ".camera";
    EXPECT_EQ(Camera_LoadPath(3, longPath.c_str()), 0);
    float origin[3] = {}, angles[3] = {}, fov = 0;
    EXPECT_EQ(Camera_GetView(3, 0, origin, angles, &fov), 0);
}

TEST_F(CameraTest, MinimalFileGetsAFixedCameraAtTheOrigin)
{
    PrintCapture::Start();
    ASSERT_EQ(Camera_LoadPath(1, "cameras/minimal.camera"), 1);
    std::string printed = PrintCapture::Stop();
    EXPECT_EQ(printed, "no camera position specified\n");
    const CameraPathDef &s = camera_slots[1];
    ASSERT_NE(s.cameraPosition, nullptr);
    EXPECT_EQ(s.cameraPosition->type, CAMPOS_FIXED);
    // The type is a number that a camera file can set to something else, so the class is checked
    // as well.
    EXPECT_NE(dynamic_cast<FixedPosition *>(s.cameraPosition), nullptr);
    EXPECT_EQ(s.baseTime, 30.0f);
    EXPECT_EQ(s.targets.num() + s.events.num(), 0);
    Camera_StartPath(1, 0);
    float origin[3] = { 9, 9, 9 }, angles[3] = { 9, 9, 9 }, fov = 0;
    // The base time of 30 seconds is followed by one more: 30999 ms still gives a view, and 30 *
    // 1000 + 1000 = 31000 ms does not.
    ASSERT_EQ(Camera_GetView(1, 30999, origin, angles, &fov), 1);
    EXPECT_EQ(origin[0], 0);
    EXPECT_EQ(origin[2], 0);
    EXPECT_EQ(angles[0], 0); // a zero direction gives level angles
    EXPECT_EQ(angles[1], 0);
    EXPECT_EQ(fov, 90);
    EXPECT_EQ(Camera_GetView(1, 31000, origin, angles, &fov), 0);
}

TEST_F(CameraTest, KeywordsIgnoreCaseAndUnknownWordsAreSkipped)
{
    // The text mixes letter cases and scatters unknown words, numbers and a lone parenthesis
    // between the known keywords. Parsing has to pass over them without losing its place, so that
    // the values after them still arrive.
    WriteCamera("keys", "stray words cameraPathDef { junk 5\n"
                        "CAMERA_Spline { speed 5 NAME s1 Time 3000 target { GRANULARITY 0.5 name curve"
                        " ( 0 0 0 ) ( 1 0 0 ) ( 2 0 0 ) ( 3 0 0 ) ( 4 0 0 ) } }\n"
                        "target_FIXED { Pos ( 1 2 3 ) ( type 7 }\n"
                        "event { type 11 param 2 time 4000 bogus 1 }\n"
                        "fov { FOV 50 startfov 10 ENDFOV 20 time 7 }\n"
                        "camera_bogus { } }\n");
    ASSERT_EQ(Camera_LoadPath(4, "cameras/keys.camera"), 1);
    const CameraPathDef &s = camera_slots[4];
    SplinePosition *sp = dynamic_cast<SplinePosition *>(s.cameraPosition);
    ASSERT_NE(sp, nullptr);
    EXPECT_TRUE(sp->name == "s1");
    EXPECT_EQ(sp->time, 3000);
    EXPECT_EQ(sp->target.controlPoints.num(), 5);
    EXPECT_EQ(sp->target.granularity, 0.5f);
    EXPECT_TRUE(sp->target.name == "curve");
    ASSERT_EQ(s.targets.num(), 1);
    FixedPosition *fp = dynamic_cast<FixedPosition *>(s.targets[0]);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fp->pos.v[2], 3.0f);
    EXPECT_EQ(fp->type, 7); // the writer's kind number only
    ASSERT_EQ(s.events.num(), 1);
    EXPECT_EQ(s.events[0]->kind, EVENT_FADEOUT);
    EXPECT_TRUE(s.events[0]->param == "2");
    EXPECT_EQ(s.events[0]->time, 4000);
    EXPECT_STREQ(cameraEventNames[s.events[0]->kind], "FADEOUT");
    EXPECT_EQ(s.fov.fov, 50.0f);
    EXPECT_EQ(s.fov.startFOV, 10.0f);
    EXPECT_EQ(s.fov.endFOV, 20.0f);
    EXPECT_EQ(s.fov.time, 7);
}

TEST_F(CameraTest, CameraEventsSwitchFiles)
{
    // Slot 2 plays switch.camera, whose first event loads interp.camera
    // into slot 2 itself and restarts it; slot 6 plays it too and loads
    // slot 2 from afar.
    ASSERT_EQ(Camera_LoadPath(6, "cameras/switch.camera"), 1);
    ASSERT_EQ(Camera_LoadPath(2, "cameras/switch.camera"), 1);
    Camera_StartPath(6, 0);
    Camera_StartPath(2, 0);
    float origin[3] = { 1, 1, 1 }, angles[3] = { 7, 7, 7 }, fov = 3;
    ASSERT_EQ(Camera_GetView(2, 1000, origin, angles, &fov), 1);
    EXPECT_EQ(origin[0], 5);
    // The outputs get marker values again, to show whether the next call writes them.
    origin[0] = 1;
    angles[0] = angles[1] = 7;
    fov = 3;
    // The event due by now replaces the very path being evaluated. The call returns 1 without a
    // view, so a caller keeps the view of the frame before, and the new path counts its time from
    // 2000.
    ASSERT_EQ(Camera_GetView(2, 2000, origin, angles, &fov), 1);
    EXPECT_EQ(origin[0], 1); // a restart reports no view
    EXPECT_EQ(angles[0], 7);
    EXPECT_EQ(angles[1], 7);
    EXPECT_EQ(fov, 3);
    EXPECT_NE(dynamic_cast<InterpolatedPosition *>(camera_slots[2].cameraPosition), nullptr);
    EXPECT_EQ(camera_slots[2].startTime, 2000);
    ASSERT_EQ(Camera_GetView(2, 3000, origin, angles, &fov), 1);
    // interp.camera one second in: the speed found at 1000 ms (50, past
    // the hold) covers the whole second since the last evaluation.
    EXPECT_NEAR(origin[0], 50.0f, 1e-3);

    // Slot 6: the event at 2000 reloads slot 2 (loaded, not started) and
    // restarts slot 6, which re-arms its events.
    ASSERT_EQ(Camera_GetView(6, 2500, origin, angles, &fov), 1);
    EXPECT_EQ(camera_slots[6].startTime, 2500);
    EXPECT_FALSE(camera_slots[2].started);
    // 4000 is 1500 ms into the restarted path and so short of the event at 2000, which stays
    // untriggered. The slot gives its own fixed view again.
    ASSERT_EQ(Camera_GetView(6, 4000, origin, angles, &fov), 1);
    EXPECT_EQ(origin[0], 5);
    EXPECT_FALSE(camera_slots[6].events[0]->triggered);

    // One field names the file and means slot 0.
    WriteCamera("toone", "cameraPathDef { camera_fixed { pos ( 1 0 0 ) }\n"
                         "event { type 10 param fixed time 100 } }");
    ASSERT_EQ(Camera_LoadPath(9, "cameras/toone.camera"), 1);
    Camera_StartPath(9, 0);
    EXPECT_EQ(camera_slots[0].cameraPosition, nullptr);
    ASSERT_EQ(Camera_GetView(9, 150, origin, angles, &fov), 1);
    // The event's single word became the path cameras/fixed.camera, whose camera stands at x 10.
    FixedPosition *fp = dynamic_cast<FixedPosition *>(camera_slots[0].cameraPosition);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fp->pos.v[0], 10.0f);
    EXPECT_EQ(camera_slots[9].startTime, 150);

    // A missing file empties the named slot; the evaluated one restarts.
    WriteCamera("tomissing", "cameraPathDef { camera_fixed { pos ( 1 0 0 ) }\n"
                             "event { type 10 param \"7 nothere\" time 0 } }");
    ASSERT_EQ(Camera_LoadPath(7, "cameras/tomissing.camera"), 1);
    Camera_StartPath(7, 0);
    // The event empties slot 7 while slot 7 is being evaluated. That call still reports 1 and must
    // not use the position it has just lost; the next one finds nothing to show and returns 0.
    EXPECT_EQ(Camera_GetView(7, 0, origin, angles, &fov), 1);
    EXPECT_EQ(camera_slots[7].cameraPosition, nullptr);
    EXPECT_EQ(Camera_GetView(7, 100, origin, angles, &fov), 0);
}

TEST_F(CameraTest, TargetEventWithoutTargetsMakesTheDefaultTarget)
{
    ASSERT_EQ(Camera_LoadPath(8, "cameras/notarget.camera"), 1);
    EXPECT_EQ(camera_slots[8].targets.num(), 0);
    Camera_StartPath(8, 0);
    // Starting the path, not loading it, supplies the missing target and an event at time 0 that
    // selects it. The new event goes to the end of the list, so the list is not in order of time:
    // entry 1 fires before entry 0.
    const CameraPathDef &s = camera_slots[8];
    ASSERT_EQ(s.targets.num(), 1);
    EXPECT_TRUE(s.targets[0]->name == "target01");
    ASSERT_EQ(s.events.num(), 2);
    EXPECT_EQ(s.events[1]->kind, EVENT_TARGET);
    EXPECT_TRUE(s.events[1]->param == "target01");
    EXPECT_EQ(s.events[1]->time, 0);
    float origin[3], angles[3] = { 0, 0, 0 }, fov;
    ASSERT_EQ(Camera_GetView(8, 0, origin, angles, &fov), 1);
    // A pitch of asin(-1) points the view straight down. The factor equals 180 / 3.14159, so the
    // result lies slightly beyond -90.
    EXPECT_FLOAT_EQ(angles[0], (float)(asin(-1.0) * 57.29582790879778));
    EXPECT_TRUE(s.events[1]->triggered);
    EXPECT_FALSE(s.events[0]->triggered);
    ASSERT_EQ(Camera_GetView(8, 1000, origin, angles, &fov), 1);
    EXPECT_TRUE(s.events[0]->triggered);
    EXPECT_EQ(s.activeTarget, 0);
}

TEST_F(CameraTest, StraightUpIsNotQuiteNinetyDegrees)
{
    WriteCamera("up", "cameraPathDef { camera_fixed { pos ( 0 0 0 ) }"
                      " target_fixed { pos ( 0 0 5 ) } }");
    WriteCamera("side", "cameraPathDef { camera_fixed { pos ( 0 0 0 ) }"
                        " target_fixed { pos ( 0 5 0 ) } }");
    float origin[3], angles[3], fov;
    ASSERT_EQ(Camera_LoadPath(0, "cameras/up.camera"), 1);
    ASSERT_EQ(Camera_LoadPath(1, "cameras/side.camera"), 1);
    Camera_StartPath(0, 0);
    Camera_StartPath(1, 0);
    ASSERT_EQ(Camera_GetView(0, 10, origin, angles, &fov), 1);
    // A quarter turn is 1.5707963 radians, and times 57.2958279 that gives 90.000076. Comparing
    // such a view with a true 90 needs a tolerance.
    EXPECT_FLOAT_EQ(angles[0], 90.000076f);
    ASSERT_EQ(Camera_GetView(1, 10, origin, angles, &fov), 1);
    EXPECT_FLOAT_EQ(angles[1], 90.000076f);
    EXPECT_EQ(angles[0], 0.0f);
}

TEST_F(CameraTest, EvaluationBeforeTheStartAndAfterTheEnd)
{
    ASSERT_EQ(Camera_LoadPath(0, "cameras/stop.camera"), 1);
    Camera_StartPath(0, 0);
    float origin[3], angles[3], fov;
    // A time before the start still gives a view, and the events, not being due, stay untriggered.
    ASSERT_EQ(Camera_GetView(0, -5000, origin, angles, &fov), 1);
    for (int i = 0; i < camera_slots[0].events.num(); i++)
        EXPECT_FALSE(camera_slots[0].events[i]->triggered) << i;
    EXPECT_EQ(Camera_GetView(0, 11000, origin, angles, &fov), 0);
    EXPECT_EQ(Camera_GetView(0, 20000, origin, angles, &fov), 0);
    // A new start re-arms every event.
    Camera_StartPath(0, 30000);
    EXPECT_EQ(Camera_GetView(0, 34000, origin, angles, &fov), 0); // the stop
    // The stop refuses the evaluation that fires it. A millisecond later it has already been
    // triggered, and the path gives views again.
    EXPECT_EQ(Camera_GetView(0, 34001, origin, angles, &fov), 1);
}

TEST_F(CameraTest, WriterOutputAndRoundTrip)
{
    ASSERT_EQ(Camera_LoadPath(0, "cameras/fixed.camera"), 1);
    // The exact text is compared because it is what the loader has to read back. The writer's
    // mixed case, as in camera_Fixed, works since keywords ignore case, and fractional values are
    // written with six decimals.
    camera_slots[0].writeFile("cameras/out.camera");
    std::string text = ReadWholeFile(game + "/cameras/out.camera");
    EXPECT_EQ(text, "cameraPathDef { \n"
                    "\ttime 5.000000\n"
                    "\tcamera_Fixed {\n"
                    "\t\ttime 0\n"
                    "\t\ttype 0\n"
                    "\t\tname position\n"
                    "\t\tbaseVelocity 0.000000\n"
                    "\t\tpos ( 10.000000 20.000000 30.000000 )\n"
                    "\t}\n"
                    "\ttarget_Interpolated {\n"
                    "\t\ttime 4000\n"
                    "\t\ttype 1\n"
                    "\t\tname look\n"
                    "\t\tbaseVelocity 0.000000\n"
                    "\t\tstartPos ( 110.000000 20.000000 30.000000 )\n"
                    "\t\tendPos ( 110.000000 120.000000 30.000000 )\n"
                    "\t}\n"
                    "\tevent {\n"
                    "\t\ttype 4\n"
                    "\t\tparam \"look\"\n"
                    "\t\ttime 0\n"
                    "\t}\n"
                    "\tfov {\n"
                    "\t\tfov 90.000000\n"
                    "\t\tstartFOV 90.000000\n"
                    "\t\tendFOV 90.000000\n"
                    "\t\ttime 0\n"
                    "\t}\n"
                    "}\n");

    // Started slots write their timing's entries too; everything reads back.
    for (const char *name : { "spline", "wait", "targets", "interp" }) {
        SCOPED_TRACE(name);
        std::string path = std::string("cameras/") + name + ".camera";
        ASSERT_EQ(Camera_LoadPath(1, path.c_str()), 1);
        // Starting adds the entries made from waits to the velocities. Slot 2 is loaded but not
        // started, so its lists can match only if the writer saved those entries.
        Camera_StartPath(1, 0);
        camera_slots[1].writeFile("cameras/round.camera");
        ASSERT_EQ(Camera_LoadPath(2, "cameras/round.camera"), 1);
        const CameraPathDef &a = camera_slots[1], &b = camera_slots[2];
        EXPECT_EQ(a.baseTime, b.baseTime);
        EXPECT_EQ(a.fov.fov, b.fov.fov);
        EXPECT_EQ(a.fov.endFOV, b.fov.endFOV);
        ASSERT_EQ(a.targets.num(), b.targets.num());
        ASSERT_EQ(a.events.num(), b.events.num());
        for (int i = 0; i < a.events.num(); i++) {
            EXPECT_EQ(a.events[i]->kind, b.events[i]->kind);
            EXPECT_EQ(a.events[i]->time, b.events[i]->time);
            EXPECT_STREQ(a.events[i]->param.c_str(), b.events[i]->param.c_str());
        }
        // The camera and the targets go into one list so that the same checks cover them all.
        std::vector<const CameraPosition *> pa = { a.cameraPosition }, pb = { b.cameraPosition };
        for (int i = 0; i < a.targets.num(); i++) {
            pa.push_back(a.targets[i]);
            pb.push_back(b.targets[i]);
        }
        for (size_t i = 0; i < pa.size(); i++) {
            // Applied to the object and not the pointer, typeid gives the real class, which the
            // type number alone does not settle.
            EXPECT_EQ(typeid(*pa[i]), typeid(*pb[i]));
            EXPECT_EQ(pa[i]->time, pb[i]->time);
            EXPECT_STREQ(pa[i]->name.c_str(), pb[i]->name.c_str());
            // Six decimals in the text can lose the last digits of a float, hence a tolerance;
            // times and counts must match exactly.
            EXPECT_NEAR(pa[i]->baseVelocity, pb[i]->baseVelocity, 1e-5);
            ASSERT_EQ(pa[i]->velocities.num(), pb[i]->velocities.num());
            for (int v = 0; v < pa[i]->velocities.num(); v++) {
                EXPECT_EQ(pa[i]->velocities[v]->start, pb[i]->velocities[v]->start);
                EXPECT_EQ(pa[i]->velocities[v]->duration, pb[i]->velocities[v]->duration);
                EXPECT_NEAR(pa[i]->velocities[v]->speed, pb[i]->velocities[v]->speed, 1e-5);
            }
            // The cast is there for calling pointCount and pointAt; the checks only read through
            // it.
            CameraPosition *qa = const_cast<CameraPosition *>(pa[i]);
            CameraPosition *qb = const_cast<CameraPosition *>(pb[i]);
            ASSERT_EQ(qa->pointCount(), qb->pointCount());
            for (int p = 0; p < qa->pointCount(); p++)
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(qa->pointAt(p)[k], qb->pointAt(p)[k], 1e-5);
        }
    }
}

// A writer over an earlier camera file on a full disk (the new file a link
// to /dev/full) leaves the earlier file whole and no new file.
TEST_F(CameraTest, AWriteTheDiskCannotTakeKeepsTheEarlierFile)
{
    ASSERT_EQ(Camera_LoadPath(0, "cameras/fixed.camera"), 1);
    std::string path = game + "/cameras/out.camera", temp = path + ".tmp";
    ASSERT_TRUE(WriteWholeFile(path, "earlier\n"));
    // The writer puts its text under the .tmp name before it replaces the real file. On Linux a
    // write to /dev/full fails for want of space, and the link brings that failure about at this
    // name.
    ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
    camera_slots[0].writeFile("cameras/out.camera");
    EXPECT_EQ(ReadWholeFile(path), "earlier\n");
    struct stat st;
    EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the new file is left";
}

// A path whose CAMERA event at time 0 loads another slot restarts itself at
// every evaluation: each restart builds its timing again, and the WAIT ramps
// must not pile up on the camera position.
TEST_F(CameraTest, APathRestartingEveryFrameKeepsItsSize)
{
    WriteCamera("restarts", "cameraPathDef { time 10\n"
                            "camera_interpolated { baseVelocity 50 startPos ( 0 0 0 ) endPos ( 1000 0 0 ) }\n"
                            "event { type 1 param 2 time 3000 }\n"
                            "event { type 1 param 0.5 time 6000 }\n"
                            "event { type 10 param \"1 fixed\" time 0 } }");
    ASSERT_EQ(Camera_LoadPath(5, "cameras/restarts.camera"), 1);
    Camera_StartPath(5, 0);
    const CameraPathDef &s = camera_slots[5];
    ASSERT_NE(s.cameraPosition, nullptr);
    // The count and room after one start are what the later restarts have to come back to.
    const int entries = s.cameraPosition->velocities.num();
    const int room = s.cameraPosition->velocities.allocated();
    EXPECT_GT(entries, 200); // both waits' ramps
    float origin[3] = { 0, 0, 0 }, angles[3] = { 0, 0, 0 }, fov = 0;
    // 10000 frames of 16 ms make 160 seconds on a path of 10. It does not run out, because each
    // restart moves startTime to the current frame. With over 200 entries added at each restart,
    // the list would pass two million.
    for (int frame = 1; frame <= 10000; frame++) {
        ASSERT_EQ(Camera_GetView(5, frame * 16, origin, angles, &fov), 1) << frame;
        ASSERT_EQ(s.startTime, frame * 16);
        ASSERT_EQ(s.cameraPosition->velocities.num(), entries) << "frame " << frame;
    }
    EXPECT_EQ(s.cameraPosition->velocities.allocated(), room);
    EXPECT_EQ(s.events.num(), 3);
}

// Starting a path again and again leaves its views as one start gives them.
TEST_F(CameraTest, RepeatedStartsGiveTheViewsOfOneStart)
{
    ASSERT_EQ(Camera_LoadPath(3, "cameras/wait.camera"), 1);
    ASSERT_EQ(Camera_LoadPath(4, "cameras/wait.camera"), 1);
    Camera_StartPath(3, 0);
    const int entries = camera_slots[3].cameraPosition->velocities.num();
    // Slot 4 is started fifty times and slot 3 once, all at time 0, so the entries made by one
    // start must replace those of the start before.
    for (int i = 0; i < 50; i++)
        Camera_StartPath(4, 0);
    EXPECT_EQ(camera_slots[4].cameraPosition->velocities.num(), entries);
    // Both slots get the same times in the same order, since a view depends on the evaluations
    // before it. The arithmetic is then identical, so the floats are compared without a tolerance.
    for (int t = 0; t <= 13000; t += 125) {
        float a[3] = { 0, 0, 0 }, b[3] = { 0, 0, 0 }, angA[3] = { 0, 0, 0 }, angB[3] = { 0, 0, 0 };
        float fovA = 0, fovB = 0;
        ASSERT_EQ(Camera_GetView(3, t, a, angA, &fovA), Camera_GetView(4, t, b, angB, &fovB)) << t;
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(a[k], b[k]) << t;
            EXPECT_EQ(angA[k], angB[k]) << t;
        }
        EXPECT_EQ(fovA, fovB) << t;
    }
}
