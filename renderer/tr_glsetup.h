// OpenGL at renderer start (tr_glsetup.cpp): the default state around the
// per-unit texture set-up, the driver's limits, and the error check the
// uploads make.
#pragma once

// Fatal (naming the error) when the driver reports one, unless
// r_ignoreGLErrors is set.
void GL_CheckErrors(void);
// The pieces of GL_ApplyDefaultState around the per-unit texture set-up
// (which the image registry's filters take part in).
void GL_ApplyDefaultDrawState(void);
void GL_SetTexturing(int enable);
void GL_ApplyDefaultRasterState(void);
// The driver's largest texture side (0 when it answers none).
int GL_MaxTextureSize(void);
