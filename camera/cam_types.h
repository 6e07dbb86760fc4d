// Small shared pieces of the camera library: its point type, the limits
// it puts on what a camera file may ask for, the writer's line output and
// the drawing entry points of the editing views.
#pragma once

#include <math.h>

#include "core/files.h"

namespace campath {

struct CamVec {
    float v[3];
};

static inline CamVec CamVecMake(float x, float y, float z)
{
    CamVec p = { { x, y, z } };
    return p;
}

static inline float CamDistance(const float *a, const float *b)
{
    float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Limits on a file's content. The lists grow linearly and the spline is
// walked sample by sample every frame, so an unbounded file would stall
// the game; a file beyond these is refused by the tokenizer's error.
#define CAM_MAX_FILE_EVENTS     128
#define CAM_MAX_FILE_TARGETS    128
#define CAM_MAX_FILE_VELOCITIES 1024
#define CAM_MAX_CONTROL_POINTS  1024
#define CAM_MAX_SAMPLES         65536

// OpenGL entry points of the debug drawing, filled by whoever draws the
// editing views; drawing does nothing while any of them is missing.
#define CAM_GL_POINTS        0x0000
#define CAM_GL_LINES         0x0001
#define CAM_GL_LINE_LOOP     0x0002
#define CAM_GL_LINE_STRIP    0x0003
#define CAM_GL_UNSIGNED_BYTE 0x1401

struct cameraGL_t {
    void (*Color3fv)(const float *colour);
    void (*PointSize)(float size);
    void (*Begin)(unsigned int mode);
    void (*Vertex3fv)(const float *v);
    void (*End)(void);
    void (*RasterPos3fv)(const float *v);
    void (*CallLists)(int n, unsigned int type, const void *lists);
};
extern cameraGL_t cam_gl;
bool Cam_CanDraw(void);
// A point of the given size and colour with a text label next to it.
void Cam_DrawLabelledPoint(const float *p, const float *colour, float size, const char *label);
// The outline of a cube of half-size h around c.
void Cam_DrawBox(const float *c, float h, const float *colour);

} // namespace campath
