// A uniform cubic B-spline through control points, flattened into samples
// at a fixed step of the curve parameter, with a time table over them.
#pragma once

#include "camera/cam_list.h"
#include "camera/cam_string.h"
#include "camera/cam_types.h"

namespace campath {

#define CAM_DEFAULT_GRANULARITY 0.025f

class CameraSpline {
  public:
    RefString name;
    GrowList<CamVec *> controlPoints;
    GrowList<CamVec *> samples;
    GrowList<double> timeTable;
    CamVec *selected;
    float pathColour[3];
    float sampleColour[3];
    float controlColour[3];
    float boxColour[3];
    float granularity;
    bool stale;
    int activeIndex;
    int timeStart;
    int timeDuration;

    CameraSpline();
    ~CameraSpline();
    CameraSpline(const CameraSpline &) = delete;
    CameraSpline &operator=(const CameraSpline &) = delete;

    void clear();
    static double basis(int i, float t);
    void rebuildSamples();
    float totalLength();
    void buildTimeTable(int start, int duration);
    CamVec positionAtTime(int t);
    void selectPointAt(float *p);
    void moveSelectedPoint(const float *v);
    void parse(const char **cursor);
    void write(fsHandle_t f, const char *keyword);
    void drawDebug(bool editing);

    // Appends a control point; the samples become stale. Returns the count.
    int addControlPoint(const float *p);

  private:
    void deleteSamples();
};

} // namespace campath
