// The camera-path library's entry points, reached by the client game
// module's system calls (load, start, view). Slots are 0..MAX_CAMERAS - 1;
// times are milliseconds on the caller's clock.
#pragma once

#define MAX_CAMERAS 64

// Resets the slot and loads the camera file at the game path into it.
// 1 when the file was read, 0 for a bad slot or an unreadable file. A
// syntax error in the file is raised through the engine's error routine.
int Camera_LoadPath(int slot, const char *path);

// Starts the slot's path at time: builds its timing, starts its camera
// position and returns the field of view to 90. A bad slot, or one
// without a camera position, is left alone.
void Camera_StartPath(int slot, int time);

// The slot's view at time: origin (in and out), angles (pitch and yaw
// written, roll left alone) and field of view. 1 when a view was
// produced, 0 for a bad slot or once the path has ended (nothing written).
int Camera_GetView(int slot, int time, float *origin, float *angles, float *fov);
