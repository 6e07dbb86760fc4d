// Procedural noise (tr_noise.cpp): the session's noise tables and the
// smooth four-dimensional noise the noise waves and deforms read.
#pragma once

// Fills tr.noiseTable and tr.noiseBytes from a fixed seed, so every start
// draws the same noise; built once at R_Init.
void R_BuildNoiseTables(void);
// Smooth four-dimensional value noise in [-1, 1], period 256 on each axis.
float R_Noise4D(float x, float y, float z, float t);
