// One camera slot: a camera position, look-at targets, timed events and a
// field-of-view block, read from a camera file and played over time.
#pragma once

#include "camera/cam_list.h"
#include "camera/cam_position.h"
#include "camera/cam_string.h"
#include "include/camera_api.h"

namespace campath {

enum CameraEventKind {
    EVENT_NA,
    EVENT_WAIT,
    EVENT_TARGETWAIT,
    EVENT_SPEED,
    EVENT_TARGET,
    EVENT_SNAPTARGET,
    EVENT_FOV,
    EVENT_CMD,
    EVENT_TRIGGER,
    EVENT_STOP,
    EVENT_CAMERA,
    EVENT_FADEOUT,
    EVENT_FADEIN,
    EVENT_COUNT
};
extern const char *const cameraEventNames[EVENT_COUNT];

class CameraEvent {
  public:
    int kind;
    RefString param;
    int time; // ms after the path's start
    bool triggered;

    CameraEvent(int kind = EVENT_NA, const char *param = "", int time = 0);
    void parse(const char **cursor);
    void write(fsHandle_t f, const char *keyword);
};

struct CameraFov {
    float fov;
    float startFOV;
    float endFOV;
    int transitionStart; // ms
    int time;            // the file's value, kept for the writer

    void parse(const char **cursor);
    void write(fsHandle_t f, const char *keyword);
    // One step of a running transition of the given length (ms); the
    // length becomes 0 once the end is reached.
    void advanceTransition(int now, float &length);
};

// What an evaluation produced.
enum cameraEvalResult_t {
    CAMEVAL_ENDED = 0,    // the path is over (or a stop fired); nothing written
    CAMEVAL_VIEW = 1,     // origin, direction and fov written
    CAMEVAL_RESTARTED = 2 // another camera file took over; nothing written
};

class CameraPathDef {
  public:
    RefString name;
    bool started;
    CameraPosition *cameraPosition;
    GrowList<CameraPosition *> targets;
    GrowList<CameraEvent *> events;
    CameraFov fov;
    float transitionLength; // ms; 0 while no transition runs
    int activeTarget;
    float totalTime; // s
    float baseTime;  // s
    int startTime;   // ms

    CameraPathDef();
    ~CameraPathDef();
    CameraPathDef(const CameraPathDef &) = delete;
    CameraPathDef &operator=(const CameraPathDef &) = delete;

    void reset();
    void parse(const char **cursor);
    bool loadFile(const char *path);
    void writeFile(const char *path);
    void buildTiming();
    void start(int time);
    cameraEvalResult_t evaluate(int time, float *origin, float *direction, float *fovOut);
    void addEvent(CameraEvent *event);
    void addTimedEvent(int kind, const char *param, int time);
    void addDefaultTarget(const char *targetName, int kind);

  private:
    void deleteContents();
    void selectTarget(const char *targetName);
};

extern CameraPathDef camera_slots[MAX_CAMERAS];

} // namespace campath
