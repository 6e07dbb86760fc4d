// The shader waveforms (tr_wave.cpp): the five wave tables, the float to
// int conversions the calculations use, and a wave's value at a time.
#pragma once
#include "renderer/tr_local.h"

struct waveDef_s;

// Fills the five tables of FUNCTABLE_SIZE entries (sine over a full turn,
// square, saw tooth and its inverse, triangle); built once at R_Init.
void R_BuildWaveTables(waveTables_t *waves);
// Round to nearest, ties to even (the default rounding mode).
int R_RoundToInt(float value);
// Toward zero; 0 for values outside the int range and for NaN.
int R_TruncToInt(float value);
// The session's wave table of a function number 1..5; anything else is a
// drop error naming the batch's shader (the sine table if it returns).
const float *R_TableForFunc(int func);
// base + amplitude x table[(phase + t x frequency) scaled to the table];
// t in seconds, the phase in turns.
float R_WaveValue(const struct waveDef_s *wave, float t);
