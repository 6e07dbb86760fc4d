// Camera slots: reading and writing camera files, the timing build, the
// start and the per-frame evaluation with its events.
#include "camera/cam_path.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "camera/cam_parse.h"
#include "core/common.h"

namespace campath {

const char *const cameraEventNames[EVENT_COUNT] = {
    "NA",  "WAIT",    "TARGETWAIT", "SPEED",  "TARGET",  "SNAPTARGET", "FOV",
    "CMD", "TRIGGER", "STOP",       "CAMERA", "FADEOUT", "FADEIN",
};

CameraPathDef camera_slots[MAX_CAMERAS];

static int SaturateInt(long long v)
{
    if (v > 2147483647LL)
        return 2147483647;
    if (v < -2147483647LL - 1)
        return (int)(-2147483647LL - 1);
    return (int)v;
}

// Parameter fields are separated by spaces, tabs and commas; only the
// first 1023 characters of a parameter count. whole gets those
// characters, first and second the first two fields ("" when absent).
// Returns the number of fields.
static int SplitParam(const char *param, char *whole, char *first, char *second)
{
    Ys_strncpyz(whole, param, CAM_MAX_TOKEN);
    first[0] = second[0] = 0;
    int fields = 0;
    const char *p = whole;
    while (*p) {
        p += strspn(p, " \t,");
        if (!*p)
            break;
        size_t len = strcspn(p, " \t,");
        if (fields == 0 || fields == 1) {
            char *out = fields == 0 ? first : second;
            memcpy(out, p, len);
            out[len] = 0;
        }
        fields++;
        p += len;
    }
    return fields;
}

// ---------------------------------------------------------------- events

CameraEvent::CameraEvent(int kind, const char *param, int time)
    : kind(kind), param(param), time(time), triggered(false)
{
}

static void EventKey(void *owner, const char *key, const char *value, const char **cursor)
{
    CameraEvent *e = (CameraEvent *)owner;
    if (!Ys_stricmp(key, "type"))
        e->kind = Cam_TextToInt(value);
    else if (!Ys_stricmp(key, "param"))
        e->param.assign(value);
    else if (!Ys_stricmp(key, "time"))
        e->time = Cam_TextToInt(value);
}

void CameraEvent::parse(const char **cursor)
{
    Cam_ReadBlock(cursor, EventKey, this);
}

void CameraEvent::write(fsHandle_t f, const char *keyword)
{
    FS_PrintToFile(f, "\t%s {\n", keyword);
    FS_PrintToFile(f, "\t\ttype %d\n", kind);
    FS_PrintToFile(f, "\t\tparam \"%s\"\n", param.c_str());
    FS_PrintToFile(f, "\t\ttime %d\n", time);
    FS_PrintToFile(f, "\t}\n");
}

// ---------------------------------------------------------------- field of view

static void FovKey(void *owner, const char *key, const char *value, const char **cursor)
{
    CameraFov *fov = (CameraFov *)owner;
    if (!Ys_stricmp(key, "fov"))
        fov->fov = Cam_TextToFloat(value);
    else if (!Ys_stricmp(key, "startFOV"))
        fov->startFOV = Cam_TextToFloat(value);
    else if (!Ys_stricmp(key, "endFOV"))
        fov->endFOV = Cam_TextToFloat(value);
    else if (!Ys_stricmp(key, "time"))
        fov->time = Cam_TextToInt(value);
}

void CameraFov::parse(const char **cursor)
{
    Cam_ReadBlock(cursor, FovKey, this);
}

void CameraFov::write(fsHandle_t f, const char *keyword)
{
    FS_PrintToFile(f, "\t%s {\n", keyword);
    FS_PrintToFile(f, "\t\tfov %f\n", fov);
    FS_PrintToFile(f, "\t\tstartFOV %f\n", startFOV);
    FS_PrintToFile(f, "\t\tendFOV %f\n", endFOV);
    FS_PrintToFile(f, "\t\ttime %i\n", time);
    FS_PrintToFile(f, "\t}\n");
}

void CameraFov::advanceTransition(int now, float &length)
{
    double x = ((double)now - transitionStart) / length;
    if (!(x > 0.0))
        x = 0.0; // not a number holds the start value
    if (x > 1.0)
        x = 1.0;
    fov = (float)(startFOV + x * (endFOV - startFOV));
    if (x == 1.0)
        length = 0.0f;
}

// ---------------------------------------------------------------- the slot

CameraPathDef::CameraPathDef()
    : name("camera01"), started(false), cameraPosition(nullptr), targets(CAM_LIST_GRANULARITY),
      events(CAM_LIST_GRANULARITY), transitionLength(0.0f), activeTarget(0), totalTime(0.0f), baseTime(30.0f),
      startTime(0)
{
    fov.fov = 90.0f;
    fov.startFOV = 90.0f;
    fov.endFOV = 90.0f;
    fov.transitionStart = 0;
    fov.time = 0;
}

CameraPathDef::~CameraPathDef()
{
    deleteContents();
}

void CameraPathDef::deleteContents()
{
    for (int i = 0; i < targets.num(); i++)
        delete targets[i];
    targets.clear();
    for (int i = 0; i < events.num(); i++)
        delete events[i];
    events.clear();
    delete cameraPosition;
    cameraPosition = nullptr;
}

void CameraPathDef::reset()
{
    started = false;
    baseTime = 30.0f;
    activeTarget = 0;
    name.assign("camera01");
    fov.fov = 90.0f;
    deleteContents();
}

static int PositionKeyword(const char *text, const char *prefix)
{
    static const char *const kinds[] = { "fixed", "interpolated", "spline" };
    size_t n = strlen(prefix);
    if (Ys_stricmpn(text, prefix, (int)n))
        return -1;
    for (int k = 0; k < 3; k++)
        if (!Ys_stricmp(text + n, kinds[k]))
            return k;
    return -1;
}

void CameraPathDef::parse(const char **cursor)
{
    const char *t;
    for (;;) {
        t = Com_GetToken(cursor);
        if (!t[0] || !strcmp(t, "}"))
            break;
        int kind;
        if (!Ys_stricmp(t, "time")) {
            baseTime = Com_ParseFloat(cursor);
        } else if ((kind = PositionKeyword(t, "camera_")) >= 0) {
            // A later camera block replaces an earlier one.
            delete cameraPosition;
            cameraPosition = newCameraPosition(kind);
            cameraPosition->parseBlock(cursor);
        } else if ((kind = PositionKeyword(t, "target_")) >= 0) {
            if (targets.num() >= CAM_MAX_FILE_TARGETS)
                Com_SessionError("too many targets");
            // Owned by the list before its block is read, so that an error
            // in the block leaves nothing behind.
            CameraPosition *target = newCameraPosition(kind);
            targets.append(target);
            target->parseBlock(cursor);
        } else if (!Ys_stricmp(t, "fov")) {
            fov.parse(cursor);
        } else if (!Ys_stricmp(t, "event")) {
            if (events.num() >= CAM_MAX_FILE_EVENTS)
                Com_SessionError("too many events");
            CameraEvent *event = new CameraEvent;
            events.append(event);
            event->parse(cursor);
        }
        // Anything else, the opening words included, is passed over.
    }
    if (!cameraPosition) {
        Com_ConsolePrint("no camera position specified\n");
        cameraPosition = newCameraPosition(CAMPOS_FIXED);
    }
    UngetToken();
    MatchToken(cursor, "}", 0);
}

// The text being parsed and the session depth before it. An error unwinds
// past the end of the parse; the next load releases what it left.
static char *cam_loadText;
static int cam_loadDepth = -1;

bool CameraPathDef::loadFile(const char *path)
{
    if (cam_loadDepth >= 0) {
        Com_RestoreParseSessionDepth(cam_loadDepth);
        cam_loadDepth = -1;
    }
    free(cam_loadText);
    cam_loadText = nullptr;

    reset();
    // The caller's text may be a va() result or a module's string; a path
    // too long for the file system, or none, reads as an absent file.
    char file[MAX_STRING_CHARS];
    if (!path || !path[0] || strlen(path) >= sizeof(file))
        return false;
    Ys_strncpyz(file, path, sizeof(file));

    void *buffer = nullptr;
    int length = FS_ReadFile(file, &buffer);
    if (!buffer)
        return false;
    // Parsed from a heap copy: the file system's block is temporary hunk
    // memory that an error during the parse would never give back.
    cam_loadText = (char *)malloc((size_t)length + 1);
    if (!cam_loadText)
        abort();
    memcpy(cam_loadText, buffer, (size_t)length);
    cam_loadText[length] = 0;
    FS_FreeFile(buffer);

    reset();
    cam_loadDepth = Com_ParseSessionDepth();
    Com_BeginParseSession(file);
    const char *cursor = cam_loadText;
    parse(&cursor);
    Com_EndParseSession();
    cam_loadDepth = -1;
    free(cam_loadText);
    cam_loadText = nullptr;
    return true;
}

static void WritePosition(fsHandle_t f, CameraPosition *p, const char *prefix)
{
    const char *kind = Cam_PositionKindName(p->type);
    if (!kind)
        kind = Cam_PositionKindName(p->madeAs());
    char keyword[64];
    Com_sprintf(keyword, sizeof(keyword), "%s%s", prefix, kind);
    p->writeBlock(f, keyword);
}

// An old file of the name stays until the new one is whole.
void CameraPathDef::writeFile(const char *path)
{
    fsHandle_t f = FS_FOpenReplacement(path);
    if (!f)
        return;
    FS_PrintToFile(f, "cameraPathDef { \n");
    FS_PrintToFile(f, "\ttime %f\n", baseTime);
    if (cameraPosition)
        WritePosition(f, cameraPosition, "camera_");
    for (int i = 0; i < targets.num(); i++)
        WritePosition(f, targets[i], "target_");
    for (int i = 0; i < events.num(); i++)
        events[i]->write(f, "event");
    fov.write(f, "fov");
    FS_PrintToFile(f, "}\n");
    FS_CloseReplacement(f, path);
}

void CameraPathDef::selectTarget(const char *targetName)
{
    for (int i = 0; i < targets.num(); i++) {
        if (!Ys_stricmp(targets[i]->name.c_str(), targetName)) {
            activeTarget = i;
            return;
        }
    }
}

void CameraPathDef::buildTiming()
{
    totalTime = baseTime;
    if (cameraPosition)
        cameraPosition->setDuration(Cam_TruncToInt(baseTime * 1000.0));

    // Events appended while this runs (a default target's) are not part of
    // this build; a nested build counts them.
    int count = events.num();
    float waits = 0.0f;
    for (int i = 0; i < count; i++) {
        CameraEvent *e = events[i];
        e->triggered = false;
        if (e->kind != EVENT_WAIT || !cameraPosition)
            continue;
        float w = Cam_TextToFloat(e->param.c_str());
        waits += w;
        // Every start builds the timing again (a path can restart itself
        // each frame): the ramps go in once.
        if (!cameraPosition->noteRamp(e->time, w))
            continue;

        // Slow down over the second before the stop ...
        long long t = e->time;
        long long s = t - 1000 < 0 ? 0 : t - 1000;
        float v = cameraPosition->baseVelocity;
        long long n = (t - s) / 10;
        float step = n > 0 ? v / (float)n : v / 100.0f;
        for (long long k = s; k <= t - 10; k += 10) {
            cameraPosition->addVelocity((int)k, 10, v);
            v -= step;
        }
        // ... stand still for the wait ...
        cameraPosition->addVelocity((int)t, Cam_TruncToInt(w * 1000.0), 0.0f);
        // ... and speed up over the second after it.
        int r = Cam_TruncToInt(w * 1000.0 + (double)t);
        float u = 0.0f;
        for (int j = 0; j <= 100; j++) {
            cameraPosition->addVelocity(SaturateInt((long long)r + 10LL * j), 10, u);
            u += step;
        }
    }
    totalTime += waits;

    int total = Cam_TruncToInt(totalTime * 1000.0);
    long long spent = 0;
    for (int i = 0; i < count; i++) {
        if (events[i]->kind != EVENT_TARGET)
            continue;
        int next = -1;
        for (int j = i + 1; j < count; j++) {
            if (events[j]->kind == EVENT_TARGET) {
                next = j;
                break;
            }
        }
        long long d = next >= 0 ? (long long)events[next]->time - events[i]->time : (long long)total - spent;
        selectTarget(events[i]->param.c_str());
        if (!targets.num())
            addDefaultTarget(nullptr, CAMPOS_FIXED);
        if (activeTarget >= 0 && activeTarget < targets.num())
            targets[activeTarget]->setDuration(SaturateInt(d));
        spent += d;
    }
}

void CameraPathDef::start(int time)
{
    // Never loaded, or its last load failed: nothing to start.
    if (!cameraPosition)
        return;
    buildTiming();
    cameraPosition->startAt(time);
    fov.startFOV = 90.0f;
    fov.endFOV = 90.0f;
    fov.transitionStart = time;
    transitionLength = 0.0f;
    startTime = time;
    started = true;
}

cameraEvalResult_t CameraPathDef::evaluate(int time, float *origin, float *direction, float *fovOut)
{
    if (!cameraPosition)
        return CAMEVAL_ENDED;
    long long elapsed = ((long long)time - startTime) / 1000;
    if ((double)elapsed > totalTime)
        return CAMEVAL_ENDED;

    // Indexed afresh each time: a default target appends events.
    for (int i = 0; i < events.num(); i++) {
        CameraEvent *e = events[i];
        if (e->triggered || (long long)time < (long long)startTime + e->time)
            continue;
        e->triggered = true;
        switch (e->kind) {
        case EVENT_TARGET:
            selectTarget(e->param.c_str());
            if (!targets.num())
                addDefaultTarget(nullptr, CAMPOS_FIXED);
            if (activeTarget >= 0 && activeTarget < targets.num())
                targets[activeTarget]->startAt(SaturateInt((long long)startTime + e->time));
            break;
        case EVENT_FOV: {
            char whole[CAM_MAX_TOKEN], first[CAM_MAX_TOKEN], second[CAM_MAX_TOKEN];
            int fields = SplitParam(e->param.c_str(), whole, first, second);
            float newFov = fields >= 1 ? Cam_TextToFloat(first) : 90.0f;
            float seconds = fields >= 2 ? Cam_TextToFloat(second) : 0.0f;
            if (transitionLength != 0.0f)
                fov.advanceTransition(time, transitionLength);
            fov.startFOV = fov.fov;
            fov.transitionStart = time;
            fov.endFOV = newFov;
            transitionLength = seconds * 1000.0f;
            break;
        }
        case EVENT_STOP:
            return CAMEVAL_ENDED;
        case EVENT_CAMERA: {
            char whole[CAM_MAX_TOKEN], first[CAM_MAX_TOKEN], second[CAM_MAX_TOKEN];
            int fields = SplitParam(e->param.c_str(), whole, first, second);
            int slot = 0;
            const char *cameraName = whole;
            if (fields >= 2) {
                slot = Cam_TextToInt(first);
                cameraName = second;
            }
            char path[CAM_MAX_TOKEN + 32];
            Com_sprintf(path, sizeof(path), "cameras/%s.camera", cameraName);
            // The load may reset this very slot: e is gone after it.
            Camera_LoadPath(slot, path);
            start(time);
            return CAMEVAL_RESTARTED;
        }
        // Queued for the engine's next frame: running the command buffer
        // here would run whatever it holds inside the module's call.
        case EVENT_FADEOUT:
            Cbuf_AddText(va("fade 0 0 0 255 %f\n", Cam_TextToFloat(e->param.c_str())));
            break;
        case EVENT_FADEIN:
            Cbuf_AddText(va("fade 0 0 0 0 %f\n", Cam_TextToFloat(e->param.c_str())));
            break;
        default:
            break;
        }
    }

    CamVec at = cameraPosition->positionAt(time);
    if (transitionLength != 0.0f)
        fov.advanceTransition(time, transitionLength);
    *fovOut = fov.fov;
    CamVec look = at;
    if (targets.num() && activeTarget >= 0 && activeTarget < targets.num())
        look = targets[activeTarget]->positionAt(time);
    float d[3] = { look.v[0] - at.v[0], look.v[1] - at.v[1], look.v[2] - at.v[2] };
    float length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length != 0.0f) {
        d[0] /= length;
        d[1] /= length;
        d[2] /= length;
    }
    for (int k = 0; k < 3; k++) {
        origin[k] = at.v[k];
        direction[k] = d[k];
    }
    return CAMEVAL_VIEW;
}

void CameraPathDef::addEvent(CameraEvent *event)
{
    events.append(event);
}

void CameraPathDef::addTimedEvent(int kind, const char *param, int time)
{
    addEvent(new CameraEvent(kind, param, time));
    buildTiming();
}

void CameraPathDef::addDefaultTarget(const char *targetName, int kind)
{
    char made[32];
    if (!targetName) {
        Com_sprintf(made, sizeof(made), "target0%d", targets.num() + 1);
        targetName = made;
    }
    CameraPosition *target = newCameraPosition(kind);
    if (!target)
        return;
    target->name.assign(targetName);
    activeTarget = targets.append(target);
    if (targets.num() == 1)
        addTimedEvent(EVENT_TARGET, target->name.c_str(), 0);
}

} // namespace campath

// ---------------------------------------------------------------- entry points

using campath::camera_slots;

int Camera_LoadPath(int slot, const char *path)
{
    if (slot < 0 || slot >= MAX_CAMERAS)
        return 0;
    return camera_slots[slot].loadFile(path) ? 1 : 0;
}

void Camera_StartPath(int slot, int time)
{
    if (slot < 0 || slot >= MAX_CAMERAS)
        return;
    camera_slots[slot].start(time);
}

int Camera_GetView(int slot, int time, float *origin, float *angles, float *fov)
{
    if (slot < 0 || slot >= MAX_CAMERAS)
        return 0;
    float work[3] = { origin[0], origin[1], origin[2] };
    float dir[3];
    float f;
    campath::cameraEvalResult_t r = camera_slots[slot].evaluate(time, work, dir, &f);
    if (r == campath::CAMEVAL_ENDED)
        return 0;
    if (r == campath::CAMEVAL_RESTARTED)
        return 1; // the new path gives its first view next frame
    origin[0] = work[0];
    origin[1] = work[1];
    origin[2] = work[2];
    // Rounding can leave a unit component a hair beyond 1.
    double dz = dir[2];
    if (dz > 1.0)
        dz = 1.0;
    if (dz < -1.0)
        dz = -1.0;
    angles[1] = (float)(atan2((double)dir[1], (double)dir[0]) * 57.29582790879778);
    angles[0] = (float)(asin(dz) * 57.29582790879778);
    *fov = f;
    return 1;
}
