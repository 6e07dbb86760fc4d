// Where the camera is and what it looks at: a fixed point, a straight
// move between two points, or a move along a spline, each at a speed that
// velocity entries vary over time.
#pragma once

#include <stdint.h>

#include "camera/cam_list.h"
#include "camera/cam_spline.h"
#include "camera/cam_string.h"
#include "camera/cam_types.h"

namespace campath {

enum cameraPositionKind_t { CAMPOS_FIXED = 0, CAMPOS_INTERPOLATED = 1, CAMPOS_SPLINE = 2 };

// Kind name of the writer's keywords ("Fixed", "Interpolated", "Spline"),
// null for other numbers.
const char *Cam_PositionKindName(int kind);

// Reads a "{" key value ... "}" block; apply gets each key with its first
// value, which is the tokenizer's current token (UngetToken puts it back).
typedef void (*camBlockKey_t)(void *owner, const char *key, const char *value, const char **cursor);
void Cam_ReadBlock(const char **cursor, camBlockKey_t apply, void *owner);
// The key loop of the blocks: from the token t on, applies key and value
// pairs until "(", "}" or the end of the text, and returns that token.
const char *Cam_ReadKeys(const char **cursor, const char *t, camBlockKey_t apply, void *owner);

struct VelocityEntry {
    int start;    // ms after the position's start
    int duration; // ms
    float speed;  // units per second
};

// Where a WAIT event's velocity ramps lie: its time and its length (as a
// bit pattern, so that every value matches itself).
struct RampKey {
    int time;
    uint32_t wait;
};

class PointList {
  public:
    GrowList<int> selectedIndices;

    virtual int pointCount();
    virtual int appendPoint(const float *v);
    virtual int appendPoint(float x, float y, float z);
    virtual void deletePoint(int index);
    virtual float *pointAt(int index);
    virtual void shiftSelected(const float *v);
    virtual void shiftSelected(float x, float y, float z);

  protected:
    PointList();
    ~PointList();
};

class CameraPosition : public PointList {
  public:
    int startTime;
    int time; // run time, ms
    int type; // kind number as the writer names it
    RefString name;
    bool editMode;
    GrowList<VelocityEntry *> velocities;
    float baseVelocity;
    GrowList<RampKey> ramps; // the WAIT ramps among the velocities

    explicit CameraPosition(int kind);

    virtual void dropVelocities();
    virtual ~CameraPosition();
    virtual void startAt(int t);
    virtual void setDuration(int ms);
    virtual CamVec positionAt(int t);
    virtual void refresh();
    virtual void drawDebug(bool flag);
    virtual void parseBlock(const char **cursor);
    virtual void writeBlock(fsHandle_t f, const char *keyword);
    virtual bool parseKey(const char *key, const char **cursor);
    virtual void beginEdit();
    virtual void endEdit();

    int addVelocity(int start, int duration, float speed);
    // Records the ramps of a WAIT event as built; false when ramps over the
    // same times are already among the velocities (speedAt finds the first
    // entry covering a time, so a second copy would never be used).
    bool noteRamp(int time, float wait);
    // Speed at time t: the first entry covering it, else the base velocity.
    float speedAt(int t);
    // The kind this object was made as (type may be overwritten by a file).
    int madeAs() const { return madeKind; }

  protected:
    void writeCommonKeys(fsHandle_t f);

  private:
    int madeKind;
};

class FixedPosition : public CameraPosition {
  public:
    CamVec pos;

    FixedPosition();
    int pointCount() override;
    int appendPoint(const float *v) override;
    int appendPoint(float x, float y, float z) override;
    float *pointAt(int index) override;
    CamVec positionAt(int t) override;
    void drawDebug(bool flag) override;
    void parseBlock(const char **cursor) override;
    void writeBlock(fsHandle_t f, const char *keyword) override;
};

class InterpolatedPosition : public CameraPosition {
  public:
    bool nextIsStart;
    CamVec startPos;
    CamVec endPos;
    int lastTime;
    float distanceTravelled;

    InterpolatedPosition();
    int pointCount() override;
    int appendPoint(const float *v) override;
    int appendPoint(float x, float y, float z) override;
    float *pointAt(int index) override;
    void startAt(int t) override;
    CamVec positionAt(int t) override;
    void drawDebug(bool flag) override;
    void parseBlock(const char **cursor) override;
    void writeBlock(fsHandle_t f, const char *keyword) override;
};

class SplinePosition : public CameraPosition {
  public:
    CameraSpline target;
    int lastTime;
    float distanceTravelled;

    SplinePosition();
    int pointCount() override;
    int appendPoint(const float *v) override;
    int appendPoint(float x, float y, float z) override;
    float *pointAt(int index) override;
    using PointList::shiftSelected;
    void shiftSelected(const float *v) override;
    void startAt(int t) override;
    CamVec positionAt(int t) override;
    void drawDebug(bool flag) override;
    void parseBlock(const char **cursor) override;
    void writeBlock(fsHandle_t f, const char *keyword) override;
};

// A new position of kind 0, 1 or 2 with its defaults; null for others.
CameraPosition *newCameraPosition(int kind);

} // namespace campath
