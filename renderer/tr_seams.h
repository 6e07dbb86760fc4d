// The renderer's test seams: the knobs and hooks tests set to reach a case
// without a window, a driver or a full renderer start. The record starts
// all zero, which is every seam's default (R_ResetSeams restores it); a
// null hook means the production routine named beside it. Production code
// only reads the record, apart from the renderer start, which points the
// frame-buffer read and the gamma ramps at the live window.
#pragma once
#include <stdint.h>

struct shaderDef_s;

typedef struct {
    // Limits: a smaller hunk cap than R_HUNK_SIZE for overflow tests (0:
    // none); thread creation fails while failThreadCreation is set.
    int hunkCap;
    int failThreadCreation;

    // The render thread's make-current steps (null: the window's context,
    // GLimp_TakeContext and GLimp_ReleaseContext); tests hand over a token
    // of their own.
    void (*takeContext)(void);
    void (*releaseContext)(void);

    // The front end's draw-surface queue behind R_QueueDrawSurface (null:
    // R_AddDrawSurface); tests record what the walk and the models queue.
    void (*queueDrawSurface)(int32_t *surface, struct shaderDef_s *shader, int fogIndex, int dlight);

    // The frame-buffer read behind screenshots: rows of width x 3 (rgba 0)
    // or width x 4 (rgba 1) bytes, bottom row first (null: RB_ReadPixels).
    // The renderer start puts a reader that finishes the queue first.
    void (*readPixels)(int x, int y, int width, int height, int rgba, uint8_t *out);
    // The gamma table sent as the display's ramps (null: none). The
    // renderer start points it at the window's.
    void (*loadGammaRamps)(const uint8_t red[256], const uint8_t green[256], const uint8_t blue[256]);
    // Where a shader script's fog keywords go (null: RE_SetFog).
    void (*shaderSetFog)(int fogKind, int start, int end, float r, float g, float b, float density);

    // Counts gamma-ramp uploads that reach the display.
    int gammaUploads;
} rendererSeams_t;

extern rendererSeams_t r_testSeams;

// Every seam back at its default.
void R_ResetSeams(void);
