// The frame brackets and the 2D commands (tr_cmds.cpp), written into the
// render-command queue (tr_queue.h). Every queueing routine does nothing
// before registration.
#pragma once
#include "renderer/tr_local.h"

// 2D commands; a full list drops them silently.
// The colour of the next pictures (null: white).
void RE_SetColor(const float *rgba);
// A picture of the shader's handle (an unknown handle draws the default
// shader) at x, y, w, h in screen pixels with those texture corners.
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   shaderHandle_t shader);
// As RE_StretchPic, turned by angle degrees about the picture's centre.
void RE_RotatedPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   shaderHandle_t shader, float angle);
// As RE_StretchPic, shaded from the current colour to rgba2 (null: white)
// by fadeType.
void RE_StretchPicFade(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                       shaderHandle_t shader, const float *rgba2, int fadeType);

// Frame brackets. The begin counts the frame, applies changed overdraw,
// texture-mode and gamma settings and queues the draw buffer (fatal on a
// stereo frame number the window does not match, or a driver error unless
// r_ignoreGLErrors). The end queues the swap, runs the list, switches
// blocks and answers the front end's and the back end's milliseconds
// (either may be null).
void RE_BeginFrame(int stereoFrame);
void RE_EndFrame(int *frontEndMsec, int *backEndMsec);
// A cinematic frame of cols x rows RGBA bytes drawn into scratch image
// index at x, y, w, h once everything queued before it is drawn; a drop
// error when a side is not a power of two or the index is out of range.
void Draw_StretchRaw(int x, int y, int w, int h, int cols, int rows, const uint8_t *data, int index,
                     int dirty);

// Starts the render thread with r_smp (glConfig.smpActive says whether it
// runs; a failed start prints and draws on this thread); the stop joins it.
void R_StartRenderThread(void);
void R_StopRenderThread(void);
