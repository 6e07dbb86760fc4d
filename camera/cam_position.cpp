// The position classes: motion, file blocks and debug drawing.
#include "camera/cam_position.h"

#include <string.h>

#include "camera/cam_parse.h"
#include "core/common.h"

namespace campath {

// Indexed by kind, in the same order as the list in PositionKeyword. That function compares
// without regard to case, so a written "camera_Fixed" is read back as "fixed".
static const char *const cam_positionKindNames[] = { "Fixed", "Interpolated", "Spline" };

// Gives null for a number outside 0 to 2. A position's type can be any integer the file held, so
// WritePosition tests for null and falls back on madeAs().
const char *Cam_PositionKindName(int kind)
{
    if (kind < 0 || kind > 2)
        return nullptr;
    return cam_positionKindNames[kind];
}

// Takes the already read token t as the first key, then reads key and value pairs until "(", "}"
// or the end of the text. The token that stopped it is returned, so the caller can tell these
// cases apart.
const char *Cam_ReadKeys(const char **cursor, const char *t, camBlockKey_t apply, void *owner)
{
    while (t[0] && strcmp(t, "(") && strcmp(t, "}")) {
        // The value read next overwrites the token buffer.
        char key[CAM_MAX_TOKEN];
        Ys_strncpyz(key, t, sizeof(key));
        const char *value = Com_GetToken(cursor);
        // The handler may read further tokens through the cursor, as "velocity" does for its
        // second and third numbers. It must stop right after its own data, because the next token
        // is taken as a key.
        apply(owner, key, value, cursor);
        t = Com_GetToken(cursor);
    }
    return t;
}

void Cam_ReadBlock(const char **cursor, camBlockKey_t apply, void *owner)
{
    MatchToken(cursor, "{", 0);
    const char *t;
    for (;;) {
        t = Com_GetToken(cursor);
        if (!t[0] || !strcmp(t, "}"))
            break;
        t = Cam_ReadKeys(cursor, t, apply, owner);
        if (!strcmp(t, "}"))
            break;
        // A stray "(" is passed over; the end of the text falls through to
        // the closing test below.
    }
    // The token that ended the loop is put back so that MatchToken can test it. A proper "}" is
    // consumed here, and a text that ended early meets the same test.
    UngetToken();
    MatchToken(cursor, "}", 0);
}

// ---------------------------------------------------------------- PointList

PointList::PointList() : selectedIndices(CAM_LIST_GRANULARITY) {}

PointList::~PointList()
{
    selectedIndices.clear();
}

int PointList::pointCount()
{
    return 0;
}

int PointList::appendPoint(const float *v)
{
    return 0;
}

int PointList::appendPoint(float x, float y, float z)
{
    return 0;
}

void PointList::deletePoint(int index) {}

float *PointList::pointAt(int index)
{
    // A null pointer means there is no such point, and shiftSelected skips it.
    return nullptr;
}

void PointList::shiftSelected(const float *v)
{
    // Points are moved in place through the pointers from pointAt, so an index that is selected
    // twice is shifted twice.
    for (int i = 0; i < selectedIndices.num(); i++) {
        float *p = pointAt(selectedIndices[i]);
        if (!p)
            continue;
        p[0] += v[0];
        p[1] += v[1];
        p[2] += v[2];
    }
}

void PointList::shiftSelected(float x, float y, float z)
{
    float v[3] = { x, y, z };
    shiftSelected(v);
}

// ---------------------------------------------------------------- CameraPosition

CameraPosition::CameraPosition(int kind)
    : startTime(0), time(0), type(kind), name("position"), editMode(false), velocities(CAM_LIST_GRANULARITY),
      baseVelocity(0.0f), madeKind(kind)
{
}

CameraPosition::~CameraPosition()
{
    dropVelocities();
    name.release();
}

// Frees the entries and also forgets the noted ramps. The two must go together: if the ramps
// stayed, noteRamp would refuse them and the next timing build would not put their entries back.
void CameraPosition::dropVelocities()
{
    editMode = false;
    for (int i = 0; i < velocities.num(); i++)
        delete velocities[i];
    velocities.clear();
    ramps.clear();
}

void CameraPosition::startAt(int t)
{
    startTime = t;
}

// The duration is in milliseconds. The moving kinds derive their base velocity from it in startAt,
// so it has to be set first, as CameraPathDef::start does by way of buildTiming.
void CameraPosition::setDuration(int ms)
{
    time = ms;
}

CamVec CameraPosition::positionAt(int t)
{
    return CamVecMake(0, 0, 0);
}

void CameraPosition::refresh() {}

void CameraPosition::drawDebug(bool flag) {}

void CameraPosition::parseBlock(const char **cursor) {}

void CameraPosition::beginEdit()
{
    editMode = true;
}

void CameraPosition::endEdit()
{
    editMode = false;
}

// The list owns the new entry until dropVelocities deletes it. Start is in ms relative to the
// position's start time, and the result is the number of entries after the append.
int CameraPosition::addVelocity(int start, int duration, float speed)
{
    VelocityEntry *e = new VelocityEntry;
    e->start = start;
    e->duration = duration;
    e->speed = speed;
    return velocities.append(e) + 1;
}

// Returns true the first time a pair of time and wait is seen and false for a repeat. buildTiming
// adds velocity entries only on true; a wait at 5000 ms takes 100 entries to slow down, 1 to stand
// still and 101 to speed up, which would otherwise pile up at each restart.
bool CameraPosition::noteRamp(int time, float wait)
{
    RampKey key;
    key.time = time;
    memcpy(&key.wait, &wait, sizeof(key.wait));
    for (int i = 0; i < ramps.num(); i++) {
        if (ramps[i].time == key.time && ramps[i].wait == key.wait)
            return false;
    }
    ramps.append(key);
    return true;
}

// Finds the speed at the absolute time t, falling back on baseVelocity when no entry covers it.
// Both ends of an entry count and the first match wins: with entries 0 to 10 and 10 to 20, time 10
// takes the earlier one, so the order of the list matters.
float CameraPosition::speedAt(int t)
{
    // The sums are made in 64 bits, since a start and duration from a file could overflow an int.
    long long r = (long long)t - startTime;
    for (int i = 0; i < velocities.num(); i++) {
        const VelocityEntry *e = velocities[i];
        if (e->start <= r && r <= (long long)e->start + e->duration)
            return e->speed;
    }
    return baseVelocity;
}

// Reads the value itself, so the cursor must stand before it. Returns false for an unknown key,
// with the value put back.
bool CameraPosition::parseKey(const char *key, const char **cursor)
{
    const char *value = Com_GetToken(cursor);
    if (!Ys_stricmp(key, "time")) {
        time = Cam_TextToInt(value);
    } else if (!Ys_stricmp(key, "type")) {
        // This changes only the stored number. The object's class was settled by the block's
        // keyword before the block was read.
        type = Cam_TextToInt(value);
    } else if (!Ys_stricmp(key, "velocity")) {
        // Each number is converted before the next token is fetched, because that fetch overwrites
        // the text value points to.
        int start = Cam_TextToInt(value);
        int duration = Cam_TextToInt(Com_GetToken(cursor));
        float speed = Cam_TextToFloat(Com_GetToken(cursor));
        // Only entries read from a file are held to this limit; addVelocity itself has none, so
        // the ramps of buildTiming are not stopped by it.
        if (velocities.num() >= CAM_MAX_FILE_VELOCITIES)
            Com_SessionError("too many velocity entries");
        addVelocity(start, duration, speed);
    } else if (!Ys_stricmp(key, "baseVelocity")) {
        baseVelocity = Cam_TextToFloat(value);
    } else if (!Ys_stricmp(key, "name")) {
        name.assign(value);
    } else {
        UngetToken();
        return false;
    }
    return true;
}

// The keys must stay in step with those parseKey accepts. Velocities are written in list order,
// which keeps speedAt's first match the same after reading them back.
void CameraPosition::writeCommonKeys(fsHandle_t f)
{
    FS_PrintToFile(f, "\t\ttime %i\n", time);
    FS_PrintToFile(f, "\t\ttype %i\n", type);
    FS_PrintToFile(f, "\t\tname %s\n", name.c_str());
    FS_PrintToFile(f, "\t\tbaseVelocity %f\n", baseVelocity);
    for (int i = 0; i < velocities.num(); i++) {
        const VelocityEntry *e = velocities[i];
        FS_PrintToFile(f, "\t\tvelocity %i %i %f\n", e->start, e->duration, e->speed);
    }
}

void CameraPosition::writeBlock(fsHandle_t f, const char *keyword)
{
    writeCommonKeys(f);
}

// Hands a key that is not the kind's own to the common reader, with its
// value put back.
static void CommonKey(CameraPosition *p, const char *key, const char **cursor)
{
    // Cam_ReadKeys has already fetched the value, while parseKey expects to fetch it.
    UngetToken();
    p->parseKey(key, cursor);
}

// ---------------------------------------------------------------- FixedPosition

static const float cam_pointColour[3] = { 0, 0, 1 };

FixedPosition::FixedPosition() : CameraPosition(CAMPOS_FIXED), pos(CamVecMake(0, 0, 0)) {}

int FixedPosition::pointCount()
{
    return 1;
}

// There is a single point, so appending replaces it and the count stays 1.
int FixedPosition::appendPoint(const float *v)
{
    pos = CamVecMake(v[0], v[1], v[2]);
    return 1;
}

int FixedPosition::appendPoint(float x, float y, float z)
{
    pos = CamVecMake(x, y, z);
    return 1;
}

float *FixedPosition::pointAt(int index)
{
    // The index is ignored: any selected index moves the one point.
    return pos.v;
}

CamVec FixedPosition::positionAt(int t)
{
    return pos;
}

void FixedPosition::drawDebug(bool flag)
{
    Cam_DrawLabelledPoint(pos.v, cam_pointColour, flag ? 5.0f : 3.0f, "Fixed point");
}

static void FixedKey(void *owner, const char *key, const char *value, const char **cursor)
{
    FixedPosition *p = (FixedPosition *)owner;
    if (!Ys_stricmp(key, "pos")) {
        // The value already read is the opening "(" of the vector, which the matrix reader has to
        // see again.
        UngetToken();
        Com_Parse1DMatrix(cursor, 3, p->pos.v);
    } else {
        CommonKey(p, key, cursor);
    }
}

void FixedPosition::parseBlock(const char **cursor)
{
    Cam_ReadBlock(cursor, FixedKey, this);
}

void FixedPosition::writeBlock(fsHandle_t f, const char *keyword)
{
    FS_PrintToFile(f, "\t%s {\n", keyword);
    writeCommonKeys(f);
    FS_PrintToFile(f, "\t\tpos ( %f %f %f )\n", pos.v[0], pos.v[1], pos.v[2]);
    FS_PrintToFile(f, "\t}\n");
}

// ---------------------------------------------------------------- InterpolatedPosition

InterpolatedPosition::InterpolatedPosition()
    : CameraPosition(CAMPOS_INTERPOLATED), nextIsStart(true), startPos(CamVecMake(0, 0, 0)),
      endPos(CamVecMake(0, 0, 0)), lastTime(0), distanceTravelled(0.0f)
{
}

int InterpolatedPosition::pointCount()
{
    return 2;
}

// Calls alternate between the two ends: the first sets the start, the second the end, and a third
// replaces the start again.
int InterpolatedPosition::appendPoint(const float *v)
{
    if (nextIsStart) {
        startPos = CamVecMake(v[0], v[1], v[2]);
        nextIsStart = false;
    } else {
        endPos = CamVecMake(v[0], v[1], v[2]);
        nextIsStart = true;
    }
    return 2;
}

int InterpolatedPosition::appendPoint(float x, float y, float z)
{
    float v[3] = { x, y, z };
    return appendPoint(v);
}

float *InterpolatedPosition::pointAt(int index)
{
    // Every index other than 0 means the end point.
    return index == 0 ? startPos.v : endPos.v;
}

// Resets the travel and sets the speed that covers the line in the set duration, replacing a
// baseVelocity from the file. A line of 300 units with a time of 6000 ms gives 50 units per
// second.
void InterpolatedPosition::startAt(int t)
{
    distanceTravelled = 0.0f;
    startTime = t;
    lastTime = t;
    float length = CamDistance(startPos.v, endPos.v);
    // No run time: the move never starts and the start point is reported.
    baseVelocity = time ? (float)(length / (time * 0.001)) : 0.0f;
}

// Keeps state between calls: each call adds the distance covered since the previous one, using the
// speed at t for the whole step. At 50 units per second, a first call 1500 ms after the start adds
// 75 units, a quarter of a 300 unit line.
CamVec InterpolatedPosition::positionAt(int t)
{
    float speed = speedAt(t);
    distanceTravelled += (float)(speed * ((double)t - lastTime) * 0.001);
    lastTime = t;
    float length = CamDistance(startPos.v, endPos.v);
    // Coinciding ends would otherwise lead to a division by zero below.
    if (!(length > 0.0f))
        return startPos;
    float f = distanceTravelled / length;
    if (!(f > 0.0f))
        f = 0.0f; // not a number also stays at the start
    if (f > 1.0f)
        f = 1.0f;
    CamVec out;
    for (int k = 0; k < 3; k++)
        out.v[k] = startPos.v[k] * (1.0f - f) + endPos.v[k] * f;
    return out;
}

void InterpolatedPosition::drawDebug(bool flag)
{
    if (!Cam_CanDraw())
        return;
    float size = flag ? 5.0f : 3.0f;
    Cam_DrawLabelledPoint(startPos.v, cam_pointColour, size, "Start interpolated");
    Cam_DrawLabelledPoint(endPos.v, cam_pointColour, size, "End interpolated");
    cam_gl.Begin(CAM_GL_LINES);
    cam_gl.Vertex3fv(startPos.v);
    cam_gl.Vertex3fv(endPos.v);
    cam_gl.End();
}

static void InterpolatedKey(void *owner, const char *key, const char *value, const char **cursor)
{
    InterpolatedPosition *p = (InterpolatedPosition *)owner;
    if (!Ys_stricmp(key, "startPos")) {
        UngetToken();
        Com_Parse1DMatrix(cursor, 3, p->startPos.v);
    } else if (!Ys_stricmp(key, "endPos")) {
        UngetToken();
        Com_Parse1DMatrix(cursor, 3, p->endPos.v);
    } else {
        CommonKey(p, key, cursor);
    }
}

void InterpolatedPosition::parseBlock(const char **cursor)
{
    Cam_ReadBlock(cursor, InterpolatedKey, this);
}

void InterpolatedPosition::writeBlock(fsHandle_t f, const char *keyword)
{
    FS_PrintToFile(f, "\t%s {\n", keyword);
    writeCommonKeys(f);
    FS_PrintToFile(f, "\t\tstartPos ( %f %f %f )\n", startPos.v[0], startPos.v[1], startPos.v[2]);
    FS_PrintToFile(f, "\t\tendPos ( %f %f %f )\n", endPos.v[0], endPos.v[1], endPos.v[2]);
    FS_PrintToFile(f, "\t}\n");
}

// ---------------------------------------------------------------- SplinePosition

SplinePosition::SplinePosition() : CameraPosition(CAMPOS_SPLINE), lastTime(0), distanceTravelled(0.0f) {}

int SplinePosition::pointCount()
{
    return target.controlPoints.num();
}

int SplinePosition::appendPoint(const float *v)
{
    return target.addControlPoint(v);
}

int SplinePosition::appendPoint(float x, float y, float z)
{
    float v[3] = { x, y, z };
    return target.addControlPoint(v);
}

// The pointer allows the control point to be changed in place, but the curve's samples do not
// follow until they are rebuilt.
float *SplinePosition::pointAt(int index)
{
    if (index < 0 || index >= target.controlPoints.num())
        return nullptr;
    return target.controlPoints[index]->v;
}

void SplinePosition::shiftSelected(const float *v)
{
    PointList::shiftSelected(v);
    // One rebuild after all selected points have moved brings the samples in line with them.
    target.rebuildSamples();
}

// Needs the duration from setDuration. The base velocity is the curve's length over that duration
// in seconds; a duration of 0 gives speed 0 instead of a division by zero.
void SplinePosition::startAt(int t)
{
    startTime = t;
    target.buildTimeTable(t, time);
    lastTime = startTime;
    distanceTravelled = 0.0f;
    baseVelocity = time ? (float)(target.totalLength() / (time * 0.001)) : 0.0f;
}

// Advances the travelled distance as the interpolated kind does, then walks the samples, adding up
// segment lengths until the sum reaches that distance. Calls therefore depend on the ones before
// them since startAt.
CamVec SplinePosition::positionAt(int t)
{
    float speed = speedAt(t);
    distanceTravelled += (float)(speed * ((double)t - lastTime) * 0.001);
    lastTime = t;
    // Must come before the samples are counted, since a rebuild can change their number.
    if (target.stale)
        target.rebuildSamples();
    int n = target.samples.num();
    if (!n) {
        // Too few control points for a curve: the first one, if any.
        if (target.controlPoints.num())
            return *target.controlPoints[0];
        return CamVecMake(0, 0, 0);
    }
    float previous = 0.0f;
    for (int i = 1; i < n; i++) {
        const float *a = target.samples[i - 1]->v;
        const float *b = target.samples[i]->v;
        float c = previous + CamDistance(a, b);
        if (c >= distanceTravelled) {
            if (i == n - 1)
                return *target.samples[n - 2];
            float span = c - previous;
            // Earlier segments all ended short of the distance, so a zero span can occur only when
            // the first two samples coincide.
            if (!(span != 0.0f))
                return *target.samples[i];
            // The weight belongs to the segment's first sample. With samples 10 units apart and 14
            // travelled, the second segment has c = 20 and w = 0.6, giving 0.6 of a and 0.4 of b,
            // which is 4 units past a.
            float w = (c - distanceTravelled) / span;
            CamVec out;
            for (int k = 0; k < 3; k++)
                out.v[k] = w * a[k] + (1.0f - w) * b[k];
            return out;
        }
        previous = c;
    }
    // The distance lies beyond the whole curve, so the camera rests on the last sample.
    return *target.samples[n - 1];
}

void SplinePosition::drawDebug(bool flag)
{
    target.drawDebug(flag);
}

static void SplineKey(void *owner, const char *key, const char *value, const char **cursor)
{
    SplinePosition *p = (SplinePosition *)owner;
    if (!Ys_stricmp(key, "target")) {
        // The token after the key stands for the spline block's "{".
        p->target.parse(cursor);
    } else {
        CommonKey(p, key, cursor);
    }
}

void SplinePosition::parseBlock(const char **cursor)
{
    Cam_ReadBlock(cursor, SplineKey, this);
}

void SplinePosition::writeBlock(fsHandle_t f, const char *keyword)
{
    FS_PrintToFile(f, "\t%s {\n", keyword);
    writeCommonKeys(f);
    // The curve goes in as a nested block under the key that SplineKey looks for.
    target.write(f, "target");
    FS_PrintToFile(f, "\t}\n");
}

// ---------------------------------------------------------------- factory

CameraPosition *newCameraPosition(int kind)
{
    // The caller owns the new object; CameraPathDef deletes its own in deleteContents. An unknown
    // kind gives null, which addDefaultTarget checks for because its kind comes from the caller.
    switch (kind) {
    case CAMPOS_FIXED:
        return new FixedPosition;
    case CAMPOS_INTERPOLATED:
        return new InterpolatedPosition;
    case CAMPOS_SPLINE:
        return new SplinePosition;
    default:
        return nullptr;
    }
}

} // namespace campath
