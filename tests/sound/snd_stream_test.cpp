// Background music and entity streams read from WAV files into the raw
// rings.
#include "fixtures/sound_fixture.h"

// Plays WAV files through the streaming tracks and checks the frames that arrive in the raw rings.
// An entry of s_tracks holds the open file, the frames remaining and the loop name, while the ring
// with the same index holds the decoded pairs, their volumes and the end position reached. Track 0
// carries the music and the tracks from 1 on carry the other streams. Starting a track opens its
// file, but the frames are read in Update, and a track marked stop has its file closed by the next
// Update. Tests therefore update once to see frames and again to see the file gone.
class SoundStreams : public SoundTest {
  protected:
    // Stereo frames whose left value names the frame and right is negated.
    std::vector<int> Frames(int n, int base = 0)
    {
        std::vector<int> v;
        for (int i = 0; i < n; i++) {
            v.push_back(base + i);
            v.push_back(-(base + i));
        }
        return v;
    }
    // The mask wraps t into the ring, which works because the size is a power of two. A frame can
    // be read back only until RAW_RING_PAIRS newer ones have been written over it.
    int RawLeft(int track, int t) { return s_rawRings[track].pairs[t & (RAW_RING_PAIRS - 1)].left; }
};

TEST_F(SoundStreams, MusicPlaysAndLoopsItsFile)
{
    WriteWav("music/m.wav", 22050, 2, 2, Frames(3000));
    RunText("music music/m\n");
    EXPECT_NE(s_tracks[0].file, 0);
    EXPECT_STREQ(s_tracks[0].loopName, "music/m");
    Update();
    // Read once, rewound once, read again: two copies, then this frame stops.
    EXPECT_EQ(s_rawRings[0].end, 6000);
    // A frame's value is its number in the file times 256, so the 0 at position 3000 marks the
    // start of the second copy.
    EXPECT_EQ(RawLeft(0, 0), 0);
    EXPECT_EQ(RawLeft(0, 2999), 2999 * 256);
    EXPECT_EQ(RawLeft(0, 3000), 0);
    EXPECT_EQ(RawLeft(0, 5999), 2999 * 256);
    EXPECT_EQ(s_rawRings[0].pairs[10].right, -10 * 256);
    EXPECT_EQ(s_rawRings[0].leftVolume, (int)(0.25f * 256));
    Update();
    EXPECT_EQ(s_rawRings[0].end, 9000); // the file had ended: one rewind, one copy
    RunText("s_info\n");
    // With a single name the track loops on itself, and this is not reported as a background file
    // although loopName is set.
    EXPECT_NE(Printed().find("No background file.\n"), std::string::npos);

    // The music mixes into the output.
    int start = (int)(22050 * 0.05f);
    // Follows the mixer's arithmetic: start is 1102, 1102 * 256 = 282112, times 64/255 and
    // truncated is 70804, and shifting right by 8 gives 276.
    EXPECT_EQ(RingLeft(start), (int)((float)(start * 256) * (64 * 0.003921569f)) >> 8);
}

TEST_F(SoundStreams, TwoNamesMarkTheBackgroundFile)
{
    WriteWav("music/m.wav", 22050, 2, 2, Frames(100));
    RunText("music music/m.wav music/loop\n");
    // No file exists under this name. Starting the music just records it, without opening it.
    EXPECT_STREQ(s_tracks[0].loopName, "music/loop");
    RunText("s_info\n");
    EXPECT_NE(Printed().find("Background file: music/loop\n"), std::string::npos);
    RunText("music\n");
    EXPECT_NE(Printed().find("music <musicfile> [loopfile]\n"), std::string::npos);
}

TEST_F(SoundStreams, MusicAtTwiceTheRateReadsTwoFramesPerOutputFrame)
{
    WriteWav("music/fast.wav", 44100, 2, 2, Frames(40000));
    S_StartBackgroundTrack("music/fast", nullptr);
    std::string printed = Printed();
    // The rate brings a warning, not a refusal, and the checks below show the track playing.
    EXPECT_NE(printed.find("WARNING: music file music/fast.wav is not 22k stereo\n"), std::string::npos);
    EXPECT_EQ(printed.find(S_COLOUR_YELLOW "WARNING: music file"), std::string::npos) << "printed plain";
    Update();
    // The ring fills to 16384 frames ahead from reads of at most 30000 bytes.
    EXPECT_EQ(s_rawRings[0].end, RAW_RING_PAIRS);
    // The count is in frames of the file: 40000 - 32768 = 7232.
    EXPECT_EQ(s_tracks[0].remaining, 40000 - 2 * RAW_RING_PAIRS);
    // A read of 30000 bytes holds 7500 stereo frames and gives 3750 output frames, so 3749 and
    // 3750 lie on either side of the seam between two reads. 16383 is the last frame in the ring.
    for (int t : { 0, 1, 1000, 3749, 3750, 16383 })
        EXPECT_EQ(RawLeft(0, t), 2 * t * 256) << t;
}

TEST_F(SoundStreams, ZeroMusicVolumeOrMuteKeepTheFilePosition)
{
    WriteWav("music/m.wav", 22050, 2, 2, Frames(30000));
    S_StartBackgroundTrack("music/m", "music/m");
    Cvar_Set2("s_musicvolume", "0", 1);
    Update();
    // Nothing is read at volume zero, so the music resumes where it was instead of running on
    // unheard.
    EXPECT_EQ(s_tracks[0].remaining, 30000);
    Cvar_Set2("s_musicvolume", "0.5", 1);
    Cvar_Set2("s_mute", "1", 1);
    Update();
    EXPECT_EQ(s_tracks[0].remaining, 30000);
    Cvar_Set2("s_mute", "0", 1);
    Update();
    // The file is longer than the ring, so one update takes 16384 frames and leaves 13616, with no
    // rewind to blur the count.
    EXPECT_EQ(s_tracks[0].remaining, 30000 - RAW_RING_PAIRS);
    EXPECT_EQ(s_rawRings[0].leftVolume, 128);
}

TEST_F(SoundStreams, BadFilesAreRefusedWithTheirMessages)
{
    std::string fmt = Chunk("fmt ", FmtBody(1, 2, 22050, 16));
    std::string riff = "RIFF" + Le32(64) + "WAVE";
    // A fmt chunk is present but comes after LIST, and the stream reader wants it first.
    WriteBytes("music/list.wav", riff + Chunk("LIST", "ab") + fmt + Chunk("data", ""));
    WriteBytes("music/float.wav", riff + Chunk("fmt ", FmtBody(3, 2, 22050, 32)) + Chunk("data", ""));
    WriteBytes("music/nodata.wav", riff + fmt + Chunk("LIST", ""));
    // Four bits per sample do not make up a whole byte.
    WriteBytes("music/width.wav",
               riff + Chunk("fmt ", FmtBody(1, 2, 22050, 4)) + Chunk("data", std::string(16, 0)));
    // The data chunk claims 0x7FFFFFFF bytes and holds none. It is treated like a missing one.
    WriteBytes("music/huge.wav", riff + fmt + "data" + Le32(0x7FFFFFFF));
    struct {
        const char *name, *message;
    } cases[] = {
        { "music/list", "No fmt chunk in music/list.wav\n" },
        { "music/float", "Not a microsoft PCM format wav: music/float.wav\n" },
        { "music/nodata", "No data chunk in music/nodata.wav\n" },
        { "music/width", "Unsupported sample layout in music/width.wav\n" },
        { "music/huge", "No data chunk in music/huge.wav\n" },
        { "music/absent", "Couldn't open streaming sound file music/absent.wav\n" },
    };
    for (auto &c : cases) {
        Printed();
        S_StartBackgroundTrack(c.name, nullptr);
        EXPECT_NE(Printed().find(c.message), std::string::npos) << c.name;
        EXPECT_EQ(s_tracks[0].file, 0) << c.name;
    }
}

TEST_F(SoundStreams, AnEmptyNameFailsToStartWithTheNameItWouldOpen)
{
    WriteWav("music/m.wav", 22050, 2, 2, Frames(100));
    S_StartBackgroundTrack("music/m", nullptr);
    ASSERT_NE(s_tracks[0].file, 0);
    Cvar_Assign("developer", "1");
    Printed();
    S_StartBackgroundTrack("", nullptr);
    EXPECT_NE(Printed().find("Fail to start: .wav\n"), std::string::npos);
    EXPECT_NE(s_tracks[0].file, 0) << "the music playing goes on";
    // The loop name has already been replaced although the old file plays on.
    EXPECT_STREQ(s_tracks[0].loopName, "");
}

TEST_F(SoundStreams, ATruncatedStreamStopsAtTheShortRead)
{
    // The header promises 4096 bytes of data but 100 follow, which is 50 mono frames of 16 bits.
    WriteBytes("music/cut.wav", "RIFF" + Le32(64) + "WAVE" + Chunk("fmt ", FmtBody(1, 1, 22050, 16)) +
                                    "data" + Le32(4096) + std::string(100, 1));
    S_StartBackgroundTrack("music/cut", nullptr);
    ASSERT_NE(s_tracks[0].file, 0);
    Update();
    EXPECT_TRUE(s_tracks[0].stop);
    Update();
    EXPECT_EQ(s_tracks[0].file, 0);
}

TEST_F(SoundStreams, EntityStreamsFollowTheirEntityAndStopOnANewSound)
{
    // 20000 frames are more than the ring takes in one update, so the stream is still open when
    // the later steps need it.
    WriteWav("sound/talk.wav", 22050, 2, 1, Ramp(20000));
    WriteWav("sound/hit.wav", 22050, 2, 1, Ramp(100));
    int hit = S_RegisterSfx("sound/hit.wav", 0);
    vector3_t left = { 0, 1000, 0 };
    S_UpdateEntityPosition(4, left);
    ListenerAtOrigin(0);

    fakeConnectionState = CONN_LOADING;
    // Refused because of the connection state alone: the same call succeeds below once the state
    // is CONN_ACTIVE.
    S_StartStreamingSound("sound/talk", nullptr, 4, 2, 1);
    EXPECT_EQ(s_tracks[1].file, 0);
    fakeConnectionState = CONN_ACTIVE;
    S_StartStreamingSound("sound/talk", nullptr, 4, 2, 1);
    ASSERT_NE(s_tracks[1].file, 0);
    EXPECT_EQ(s_tracks[1].entnum, 4);
    Update();
    EXPECT_EQ(s_rawRings[1].end, RAW_RING_PAIRS);
    // trunc(0.8 x 255) = 204 through the panning: (33-ish of 127) scaled.
    int l, r;
    // The expected volumes come from the panning function itself. The entity is 1000 units to the
    // listener's left, so the right side is silent.
    S_PanAndAttenuate(left, 204, &l, &r, 1250);
    EXPECT_EQ(s_rawRings[1].leftVolume, (int)((float)l / 255.0f * 256));
    EXPECT_EQ(s_rawRings[1].rightVolume, 0);

    // A second stream on the same entity channel takes the same track.
    S_StartStreamingSound("sound/talk", nullptr, 4, 2, 1);
    EXPECT_NE(s_tracks[1].file, 0);
    // Track 2 stays free, which shows that the second stream replaced the first instead of playing
    // beside it.
    EXPECT_EQ(s_tracks[2].file, 0);

    // A sound started on that entity channel stops the stream.
    S_QueueSound(nullptr, 4, 2, hit);
    Update();
    EXPECT_TRUE(s_tracks[1].stop);
    Update();
    EXPECT_EQ(s_tracks[1].file, 0);
}

TEST_F(SoundStreams, StreamsWithoutLoopEndAndStopAllStopsEverything)
{
    WriteWav("sound/once.wav", 22050, 2, 1, Ramp(500));
    WriteWav("music/m.wav", 22050, 2, 2, Frames(50000));
    RunText("streamingsound sound/once\n");
    S_StartBackgroundTrack("music/m", "");
    ASSERT_NE(s_tracks[1].file, 0);
    Update();
    // Without a loop name the file is read once and the ring ends at 500, where looping music
    // would have been rewound.
    EXPECT_EQ(s_rawRings[1].end, 500);
    EXPECT_TRUE(s_tracks[1].stop);
    Update();
    EXPECT_EQ(s_tracks[1].file, 0);
    EXPECT_NE(s_tracks[0].file, 0);
    S_StopAll();
    Update();
    // 50000 frames are far more than the updates so far have read, so the file is closed because
    // of S_StopAll and not because it ended.
    EXPECT_EQ(s_tracks[0].file, 0);
    RunText("streamingsound\n");
    EXPECT_NE(Printed().find("streamingsound <soundfile> [entnum channel attenuation]\n"), std::string::npos);
}

TEST_F(SoundStreams, AllTracksBusyIsReported)
{
    WriteWav("sound/s.wav", 22050, 2, 1, Ramp(100));
    // Starts at 1 because track 0 belongs to the music. Entity -1 does not take over a track
    // already in use, so each call claims another one until none is left.
    for (int i = 1; i < MAX_STREAMING_TRACKS; i++)
        S_StartStreamingSound("sound/s", nullptr, -1, 0, 0);
    Printed();
    S_StartStreamingSound("sound/s", nullptr, -1, 0, 0);
    EXPECT_NE(Printed().find("S_StartStreamingSound: No free streaming tracks\n"), std::string::npos);
}
