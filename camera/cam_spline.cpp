// Sampling, length, time table and file block of the camera spline.
#include "camera/cam_spline.h"

#include <string.h>

#include "camera/cam_parse.h"
#include "camera/cam_position.h"
#include "core/common.h"

namespace campath {

// Turns a chain of control points into a list of sample points, gives each sample a time in
// proportion to the distance travelled, and blends samples into a position for a requested time.
// Editing the points only marks the samples stale; the length, time table and drawing calls
// rebuild them when they next run. The position lookup rebuilds nothing, so buildTimeTable has to
// run first, and again after an edit. The lookup also keeps its place in activeIndex between
// calls, which suits times that do not go backwards until the table is built anew.
static void SetColour(float *c, float r, float g, float b)
{
    c[0] = r;
    c[1] = g;
    c[2] = b;
}

CameraSpline::CameraSpline()
    : selected(nullptr), granularity(CAM_DEFAULT_GRANULARITY), stale(true), activeIndex(0), timeStart(0),
      timeDuration(0)
{
    clear();
}

// The lists hold pointers this object owns, so the points and samples are deleted one by one
// before the lists are emptied.
CameraSpline::~CameraSpline()
{
    for (int i = 0; i < controlPoints.num(); i++)
        delete controlPoints[i];
    controlPoints.clear();
    deleteSamples();
    timeTable.clear();
}

void CameraSpline::deleteSamples()
{
    for (int i = 0; i < samples.num(); i++)
        delete samples[i];
    samples.clear();
}

void CameraSpline::clear()
{
    for (int i = 0; i < controlPoints.num(); i++)
        delete controlPoints[i];
    controlPoints.clear();
    deleteSamples();
    timeTable.clear();
    // selected points at one of the control points just deleted, so it must not outlive them.
    selected = nullptr;
    stale = true;
    activeIndex = 0;
    granularity = CAM_DEFAULT_GRANULARITY;
    SetColour(pathColour, 1.0f, 0.5f, 0.0f);
    SetColour(sampleColour, 0.0f, 0.0f, 1.0f);
    SetColour(controlColour, 0.7f, 0.0f, 1.0f);
    SetColour(boxColour, 1.0f, 0.0f, 0.0f);
}

// Weight of the i-th of four neighbouring control points at t from 0 to 1. The four weights add up
// to 1. At t = 0 they are 1/6, 4/6, 1/6 and 0, so the curve is pulled towards the points without
// having to pass through them.
double CameraSpline::basis(int i, float t)
{
    const double sixth = 0.16666666666666666;
    double u = t;
    switch (i) {
    case 0:
        return (1.0 - u) * (1.0 - u) * (1.0 - u) * sixth;
    case 1:
        return (3.0 * u * u * u - 6.0 * u * u + 4.0) * sixth;
    case 2:
        return (-3.0 * u * u * u + 3.0 * u * u + 3.0 * u + 1.0) * sixth;
    case 3:
        return u * u * u * sixth;
    default:
        return 0.0;
    }
}

int CameraSpline::addControlPoint(const float *p)
{
    // The spline keeps its own heap copy, so the caller's array may change or go away afterwards.
    CamVec *c = new CamVec;
    c->v[0] = p[0];
    c->v[1] = p[1];
    c->v[2] = p[2];
    stale = true;
    return controlPoints.append(c) + 1;
}

void CameraSpline::rebuildSamples()
{
    deleteSamples();
    int n = controlPoints.num();
    // A step the float sum cannot advance (zero, negative, not a number)
    // would sample for ever; such a spline gets no samples. The sample
    // table is bounded as well.
    bool usable = granularity > 0.0f && granularity == granularity;
    // Each run of four consecutive points gives one curve segment: 4 points make one, 10 make
    // seven, and fewer than 4 leave the sample list empty.
    for (int i = 3; usable && i < n; i++) {
        const float *p0 = controlPoints[i - 3]->v;
        const float *p1 = controlPoints[i - 2]->v;
        const float *p2 = controlPoints[i - 1]->v;
        const float *p3 = controlPoints[i]->v;
        float t = 0.0f;
        // t runs slightly past 1 so that rounding in the float sum does not lose the end of the
        // segment. With a step of 0.025 a segment gets 41 samples, t = 0 to 1. The next segment
        // starts on the same spot, so joints appear twice, at no distance from each other.
        do {
            if (samples.num() >= CAM_MAX_SAMPLES)
                break;
            double b0 = basis(0, t), b1 = basis(1, t), b2 = basis(2, t), b3 = basis(3, t);
            CamVec *s = new CamVec;
            for (int k = 0; k < 3; k++)
                s->v[k] = (float)(b0 * p0[k] + b1 * p1[k] + b2 * p2[k] + b3 * p3[k]);
            samples.append(s);
            float next = t + granularity;
            if (next == t)
                break;
            t = next;
        } while (t < 1.001);
    }
    stale = false;
}

// Sums the straight lines between neighbouring samples, so the result depends on the step as well
// as on the points.
float CameraSpline::totalLength()
{
    if (!controlPoints.num())
        return 0.0f;
    if (stale)
        rebuildSamples();
    float total = 0.0f;
    for (int i = 1; i < samples.num(); i++)
        total += CamDistance(samples[i - 1]->v, samples[i]->v);
    return total;
}

void CameraSpline::buildTimeTable(int start, int duration)
{
    if (stale)
        rebuildSamples();
    if (!samples.num())
        return;
    timeStart = start;
    timeDuration = duration;
    // The table gets one entry per sample under the same index; positionAtTime relies on that
    // pairing.
    timeTable.clear();
    timeTable.append((double)start);
    float length = totalLength();
    double c = 0.0;
    for (int i = 1; i < samples.num(); i++) {
        // The entry is the share of the length covered so far, spread over the duration. With
        // start 1000, duration 2000 and length 400, a sample 100 units along gets 100/400 * 2000 +
        // 1000 = 1500.
        c += CamDistance(samples[i - 1]->v, samples[i]->v);
        // A curve of no length has no fraction to spread: every sample
        // stands at the start.
        if (length > 0.0f)
            timeTable.append(1.0 / length * c * duration + start);
        else
            timeTable.append((double)start);
    }
    activeIndex = 0;
}

CamVec CameraSpline::positionAtTime(int t)
{
    int n = timeTable.num();
    int last = samples.num() - 1;
    // The table may outlive its samples when control points moved since.
    if (!n || last < 0)
        return CamVecMake(0, 0, 0);
    // Stops at the first sample whose time is not before t. The search resumes from the last
    // call's place and cannot step back.
    while (activeIndex < n && t > timeTable[activeIndex])
        activeIndex++;
    int k = activeIndex;
    if (k >= n)
        return *samples[last];
    // The first and last samples have no neighbour on one side, and a table longer than the sample
    // list must not index past it.
    if (k == 0 || k >= n - 1 || k + 1 > last)
        return *samples[k <= last ? k : last];
    double span = timeTable[k + 1] - timeTable[k - 1];
    if (span == 0.0)
        return *samples[k];
    // Blends the samples on either side of k, not k itself. With times 100, 150 and 200 around k
    // and t = 125, g is 75/100, so the result is 0.75 of the earlier sample and 0.25 of the later.
    double g = (timeTable[k + 1] - t) / span;
    CamVec out;
    for (int j = 0; j < 3; j++)
        out.v[j] = (float)(g * samples[k - 1]->v[j] + (1.0 - g) * samples[k + 1]->v[j]);
    return out;
}

// Null clears the selection. If no point matches, the former selection stays; if several do, the
// last one wins.
void CameraSpline::selectPointAt(float *p)
{
    if (!p) {
        selected = nullptr;
        return;
    }
    // This changes the caller's array: 12.7 becomes 12 and -3.5 becomes -3.
    for (int k = 0; k < 3; k++)
        p[k] = truncf(p[k]);
    for (int i = 0; i < controlPoints.num(); i++) {
        const float *c = controlPoints[i]->v;
        if (fabsf(c[0] - p[0]) <= 0.001f && fabsf(c[1] - p[1]) <= 0.001f && fabsf(c[2] - p[2]) <= 0.001f)
            selected = controlPoints[i];
    }
}

void CameraSpline::moveSelectedPoint(const float *v)
{
    if (!selected)
        return;
    stale = true;
    for (int k = 0; k < 3; k++)
        selected->v[k] += v[k];
}

static void SplineBlockKey(void *owner, const char *key, const char *value, const char **cursor)
{
    CameraSpline *s = (CameraSpline *)owner;
    if (!Ys_stricmp(key, "granularity"))
        s->granularity = Cam_TextToFloat(value);
    else if (!Ys_stricmp(key, "name"))
        s->name.assign(value);
}

void CameraSpline::parse(const char **cursor)
{
    for (;;) {
        const char *t = Com_GetToken(cursor);
        if (!t[0] || !strcmp(t, "}"))
            break;
        t = Cam_ReadKeys(cursor, t, SplineBlockKey, this);
        if (!strcmp(t, "}"))
            break;
        // The token here is the "(" that opens a point; it goes back because the matrix reader
        // expects to read it itself.
        UngetToken();
        float p[3];
        Com_Parse1DMatrix(cursor, 3, p);
        if (controlPoints.num() >= CAM_MAX_CONTROL_POINTS)
            Com_SessionError("too many control points");
        addControlPoint(p);
    }
    // Checked once the block is read: the step may come after the points.
    if (!(granularity > 0.0f) || !isfinite(granularity))
        Com_SessionError("bad granularity %f", granularity);
    int segments = controlPoints.num() - 3;
    // Upper estimate of what rebuildSamples would make: at a step of 0.025 it allows 41.04 samples
    // per segment against the real 41. The sum is done in double so that a tiny step cannot
    // overflow an int.
    if (segments > 0 && (double)segments * (1.001 / granularity + 1.0) > CAM_MAX_SAMPLES)
        Com_SessionError("too many spline samples");
}

void CameraSpline::write(fsHandle_t f, const char *keyword)
{
    FS_PrintToFile(f, "\t\t%s {\n", keyword);
    FS_PrintToFile(f, "\t\t\tgranularity %f\n", granularity);
    for (int i = 0; i < controlPoints.num(); i++) {
        const float *p = controlPoints[i]->v;
        FS_PrintToFile(f, "\t\t\t( %f %f %f )\n", p[0], p[1], p[2]);
    }
    FS_PrintToFile(f, "\t\t}\n");
}

void CameraSpline::drawDebug(bool editing)
{
    if (!controlPoints.num() || !Cam_CanDraw())
        return;
    if (stale)
        rebuildSamples();
    cam_gl.Color3fv(controlColour);
    cam_gl.PointSize(5);
    cam_gl.Begin(CAM_GL_POINTS);
    for (int i = 0; i < controlPoints.num(); i++)
        cam_gl.Vertex3fv(controlPoints[i]->v);
    cam_gl.End();
    if (editing)
        for (int i = 0; i < controlPoints.num(); i++)
            Cam_DrawBox(controlPoints[i]->v, 4, boxColour);
    cam_gl.Color3fv(pathColour);
    cam_gl.Begin(CAM_GL_LINE_STRIP);
    for (int i = 0; i < samples.num(); i++)
        cam_gl.Vertex3fv(samples[i]->v);
    cam_gl.End();
    if (editing) {
        cam_gl.Color3fv(sampleColour);
        cam_gl.PointSize(3);
        cam_gl.Begin(CAM_GL_POINTS);
        for (int i = 0; i < samples.num(); i++)
            cam_gl.Vertex3fv(samples[i]->v);
        cam_gl.End();
    }
    // activeIndex equals the sample count once the lookup has run past the last time, and a
    // rebuild may have shortened the list.
    if (samples.num() && activeIndex >= 0 && activeIndex < samples.num()) {
        static const float yellow[3] = { 1, 1, 0 };
        Cam_DrawBox(samples[activeIndex]->v, 6, boxColour);
        Cam_DrawBox(samples[activeIndex]->v, 8, yellow);
    }
}

} // namespace campath
