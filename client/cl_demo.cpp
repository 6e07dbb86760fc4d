// Demos: the received server messages written to "demos/<name>.dm_50" as
// records of sequence, length and bytes, and replayed through the same
// parser.
#include "client/client.h"

#include <limits.h>

// What the client waits past its time-out before it gives the connection
// up (the frames it counts), and the server frame the next snapshot waits
// for (msec).
#define DEMO_TIMEOUT_GRACE 1000

// The longest silence a recording holds: the connection lasts through it
// as long as the time-out lets it (cl_timeout, in seconds), so a longer
// leap between two snapshots is damage (msec).
static int CL_DemoSnapshotStepLimit(void)
{
    double reach = (cl_timeout ? cl_timeout->floatValue : 0.0) * 1000.0 + DEMO_TIMEOUT_GRACE;
    if (!(reach >= DEMO_TIMEOUT_GRACE))
        return DEMO_TIMEOUT_GRACE;
    return reach >= INT_MAX ? INT_MAX : (int)reach;
}

static void CL_DemoPath(char *buffer, int size, const char *name)
{
    Com_sprintf(buffer, size, "demos/%s.dm_%d", name, PROTOCOL_VERSION);
}

void CL_MakeDemoName(int number, char *buffer, int size)
{
    if (number < 0 || number > 9999) {
        Com_sprintf(buffer, size, "demo9999.tga");
        return;
    }
    Com_sprintf(buffer, size, "demo%i%i%i%i", number / 1000, number / 100 % 10, number / 10 % 10,
                number % 10);
}

// Writes fail quietly (on a full disk they all do): the stop reports once.
static void CL_WriteDemoBytes(const void *data, int length)
{
    if (length > 0 && FS_WriteUnreported(data, length, conn.demoFile) != length)
        conn.demoWriteFailed = 1;
}

// The game state as a message of its own, so that a demo starts complete.
static void CL_WriteGamestateRecord(void)
{
    static unsigned char data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    MSG_WriteLong(&msg, conn.reliableSequence);
    MSG_WriteByte(&msg, SVC_GAMESTATE);
    MSG_WriteLong(&msg, conn.serverCommandSequence);
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (!cl.gameState.stringOffsets[i])
            continue;
        const char *s = cl.gameState.stringData + cl.gameState.stringOffsets[i];
        if (!s[0])
            continue;
        MSG_WriteByte(&msg, SVC_CONFIGSTRING);
        MSG_WriteShort(&msg, i);
        MSG_WriteLongString(&msg, s);
    }
    static const entityState_t nullState = {};
    for (int i = 0; i < MAX_GENTITIES; i++) {
        const entityState_t *base = &cl.entityBaselines[i];
        if (!base->number)
            continue;
        MSG_WriteByte(&msg, SVC_BASELINE);
        MSG_WriteDeltaEntity(&msg, &nullState, base, 1);
    }
    MSG_WriteByte(&msg, SVC_END);
    MSG_WriteLong(&msg, conn.clientNum);
    MSG_WriteLong(&msg, conn.checksumFeed);
    MSG_WriteByte(&msg, SVC_END);

    int sequence = LittleLong(conn.serverMessageSequence - 1);
    CL_WriteDemoBytes(&sequence, 4);
    int length = LittleLong(msg.cursize);
    CL_WriteDemoBytes(&length, 4);
    CL_WriteDemoBytes(msg.data, msg.cursize);
}

void CL_StartDemoRecording_f(void)
{
    if (Cmd_ArgCount() > 2) {
        Com_ConsolePrint("record <demoname>\n");
        return;
    }
    if (conn.demoRecording) {
        Com_ConsolePrint("Already recording.\n");
        return;
    }
    if (cls.state != CONN_ACTIVE) {
        Com_ConsolePrint("You must be in a level to record.\n");
        return;
    }
    if (Cvar_FloatValue("g_syncronousClients") == 0.0f) {
        Com_ConsolePrint("The server must have 'g_synchronousClients 1' set for demos\n");
        return;
    }

    char name[MAX_YsPATH];
    char path[MAX_OSPATH];
    if (Cmd_ArgCount() == 2) {
        Ys_strncpyz(name, Cmd_Arg(1), sizeof(name));
        CL_DemoPath(path, sizeof(path), name);
    } else {
        for (int n = 0; n <= 9999; n++) {
            CL_MakeDemoName(n, name, sizeof(name));
            CL_DemoPath(path, sizeof(path), name);
            if (FS_ReadFile(path, nullptr) < 1)
                break;
        }
    }

    Com_ConsolePrint("recording to %s.\n", path);
    conn.demoFile = FS_FOpenFileWrite(path);
    if (!conn.demoFile) {
        Com_ConsolePrint("ERROR: couldn't open.\n");
        return;
    }
    conn.demoRecording = 1;
    conn.demoWriteFailed = 0;
    Ys_strncpyz(conn.demoName, name, sizeof(conn.demoName));
    conn.demoWaiting = 1;
    CL_WriteGamestateRecord();
}

void CL_WriteDemoRecord(msg_t *msg, int headerBytes)
{
    int sequence = LittleLong(conn.serverMessageSequence);
    CL_WriteDemoBytes(&sequence, 4);
    int length = msg->cursize - headerBytes;
    int stored = LittleLong(length);
    CL_WriteDemoBytes(&stored, 4);
    CL_WriteDemoBytes(msg->data + headerBytes, length);
}

void CL_StopDemoRecording_f(void)
{
    if (!conn.demoRecording) {
        Com_ConsolePrint("Not recording a demo.\n");
        return;
    }
    int end = -1;
    CL_WriteDemoBytes(&end, 4);
    CL_WriteDemoBytes(&end, 4);
    if (FS_CloseHandle(conn.demoFile))
        conn.demoWriteFailed = 1;
    conn.demoFile = 0;
    conn.demoRecording = 0;
    if (conn.demoWriteFailed) {
        char path[MAX_OSPATH];
        CL_DemoPath(path, sizeof(path), conn.demoName);
        Com_ConsolePrint("ERROR: couldn't write %s.\n", path);
        // What reached the disk plays up to where it was cut; an empty
        // file is no demo.
        if (FS_GameFileLength(path) == 0)
            FS_DeleteGameFile(path);
        return;
    }
    Com_ConsolePrint("Stopped demo.\n");
}

// ---------------------------------------------------------------- playback

void CL_PlayDemoFile_f(void)
{
    if (Cmd_ArgCount() != 2) {
        Com_ConsolePrint("playdemo <demoname>\n");
        return;
    }
    char arg[MAX_OSPATH];
    Ys_strncpyz(arg, Cmd_Arg(1), sizeof(arg));

    CL_StopLocalServer();
    CL_DisconnectFromServer(1);

    char suffix[16];
    Com_sprintf(suffix, sizeof(suffix), ".dm_%d", PROTOCOL_VERSION);
    int length = (int)strlen(arg), suffixLength = (int)strlen(suffix);
    char path[MAX_OSPATH];
    // The suffix is matched ignoring case; on a case-sensitive file system
    // the file carries it as recorded.
    if (length >= suffixLength && !Ys_stricmp(arg + length - suffixLength, suffix))
        Com_sprintf(path, sizeof(path), "demos/%.*s%s", length - suffixLength, arg, suffix);
    else
        Com_sprintf(path, sizeof(path), "demos/%s.dm_%d", arg, PROTOCOL_VERSION);

    FS_FOpenFileRead(path, &conn.demoFile, 1);
    if (!conn.demoFile)
        Com_RaiseError(ERRLEVEL_DROP, "couldn't open %s", path);

    Ys_strncpyz(conn.demoName, arg, sizeof(conn.demoName));
    Con_CloseConsole();
    cls.state = CONN_CONNECTED;
    conn.demoPlaying = 1;

    if (cl_wavefilerecord->intValue) {
        CL_OpenDemoWave();
        conn.waveRecording = 1;
    }
    Ys_strncpyz(cls.serverName, arg, sizeof(cls.serverName));

    while (cls.state == CONN_CONNECTED || cls.state == CONN_LOADING) {
        CL_ReadDemoMessage();
        if (conn.waveRecording)
            CL_WriteDemoWave();
    }

    conn.firstDemoFrameSkipped = 0;
    if (conn.waveRecording) {
        CL_CloseDemoWave();
        conn.waveRecording = 0;
    }
}

void CL_ReadDemoMessage(void)
{
    if (!conn.demoFile) {
        CL_FinishDemo();
        return;
    }
    int sequence;
    if (FS_Read(&sequence, 4, conn.demoFile) != 4) {
        CL_FinishDemo();
        return;
    }
    conn.serverMessageSequence = LittleLong(sequence);

    int length;
    if (FS_Read(&length, 4, conn.demoFile) != 4) {
        CL_FinishDemo();
        return;
    }
    length = LittleLong(length);
    if (length == -1) {
        CL_FinishDemo();
        return;
    }
    // a negative length is as impossible as an oversized one
    if (length > MAX_MSGLEN || length < 0)
        Com_RaiseError(ERRLEVEL_DROP, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");

    static unsigned char data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    if (FS_Read(data, length, conn.demoFile) != length) {
        Com_ConsolePrint("Demo file was truncated.\n");
        CL_FinishDemo();
        return;
    }
    msg.cursize = length;
    conn.lastPacketTime = cls.realtime;
    MSG_StartReading(&msg);
    int hadSnapshot = cl.snap.valid, previousTime = cl.snap.serverTime, previousNum = cl.snap.messageNum;
    CL_ParseServerMessage(&msg);
    // Playback waits for the game time to reach each snapshot: one that runs
    // backwards or leaps further than any recording can is damage, and
    // would stall the playback for ever.
    if (hadSnapshot && cl.snap.valid && cl.snap.messageNum != previousNum) {
        int step = cl.snap.serverTime - previousTime;
        if (step < 0 || step > CL_DemoSnapshotStepLimit())
            Com_RaiseError(ERRLEVEL_DROP, "CL_ReadDemoMessage: bad snapshot time %i after %i",
                           cl.snap.serverTime, previousTime);
    }
}

void CL_FinishDemo(void)
{
    if (cl_timedemo && cl_timedemo->intValue) {
        int elapsed = Sys_ElapsedMsec() - conn.timeDemoStart;
        if (elapsed > 0)
            Com_ConsolePrint("%i frames, %3.1f seconds: %3.1f fps\n", conn.timeDemoFrames, elapsed * 0.001,
                             conn.timeDemoFrames * 1000.0 / elapsed);
    }
    CL_DisconnectFromServer(1);
    CL_NextDemo();
}

void CL_NextDemo(void)
{
    char text[MAX_STRING_CHARS];
    Ys_strncpyz(text, Cvar_CommandText("nextdemo"), sizeof(text));
    Com_DeveloperPrint("CL_NextDemo: %s\n", text);
    if (!text[0])
        return;
    Cvar_Assign("nextdemo", "");
    Cbuf_AddText(text);
    Cbuf_AddText("\n");
    Cbuf_ExecuteBuffer();
}

// ---------------------------------------------------------------- sound capture

void CL_OpenDemoWave(void)
{
    conn.waveFile = FS_FOpenFileWrite("demodata.pcm");
    conn.wavePosition = -1;
}

void CL_CloseDemoWave(void)
{
    if (conn.waveFile)
        FS_CloseHandle(conn.waveFile);
    conn.waveFile = 0;
}

static int CL_ClampSample(int v)
{
    v >>= 8;
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return v;
}

void CL_WriteDemoWave(void)
{
    int position = S_PaintedTime();
    if (conn.wavePosition == -1) {
        conn.wavePosition = position;
        return;
    }
    const soundPaintPair_t *paint = S_PaintBuffer();
    int count = position - conn.wavePosition;
    // the paint buffer holds the last painted block only
    if (count > SOUND_PAINT_PAIRS)
        count = SOUND_PAINT_PAIRS;
    if (paint && conn.waveFile) {
        for (int i = 0; i < count; i++) {
            short pair[2] = { (short)LittleShort((short)CL_ClampSample(paint[i].left)),
                              (short)LittleShort((short)CL_ClampSample(paint[i].right)) };
            FS_Write(pair, 4, conn.waveFile);
        }
    }
    conn.wavePosition = position;
}
