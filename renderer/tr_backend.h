// The executor (tr_backend.cpp): runs render command lists, on the render
// thread too, draws the 2D commands, and resets the frame and the back
// end's scene. Its records are in tr_backend_records.h.
#pragma once
#include <stdint.h>

// Clears the frame: no blocks, viewCluster -1.
void R_ResetFrameState(void);

// Every back-end record at its start, at each renderer start: the scene
// (RB_ResetSceneState), the frame (R_ResetFrameState), the OpenGL state
// cache (GL_ResetStateCache) and the batch (RB_ResetTesselator).
void R_ClearBackEndState(void);
// Runs a list of render commands up to its CMD_END; the list stays the
// caller's. An unknown command is the writer's fault (asserted); without
// checks it ends the list.
void RB_RunCommands(const void *list);
// The render thread's body: runs each list handed over until a null one.
void RB_RenderThreadLoop(void);
// A pixel projection of the whole window for 2D drawing.
void RB_Set2DProjection(void);
// Draws every registered image in a grid (registration's end).
void RB_ImageGrid(void);
// A cinematic frame drawn straight into the frame (Draw_StretchRaw's
// drawing, after its checks).
void RB_StretchRaw(int x, int y, int w, int h, int cols, int rows, const uint8_t *data, int index, int dirty);
// r_measureOverdraw: the stencil counts every pixel written.
void RB_BeginOverdrawMeasure(void);
void RB_EndOverdrawMeasure(void);
// Rows of width x 3 (rgba 0) or width x 4 (rgba 1) bytes, bottom row first.
void RB_ReadPixels(int x, int y, int width, int height, int rgba, uint8_t *out);
// A cinematic's frame uploaded into scratch image index, from the back end
// itself (a video-mapped stage): no wait for the queue; nothing for an
// empty frame.
void RE_LoadCinematicFrame(int w, int h, int cols, int rows, const uint8_t *data, int index, int dirty);

// Clears the back end's scene.
void RB_ResetSceneState(void);
