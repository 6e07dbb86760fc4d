// Flares: screen-aligned glows at coronas and dynamic lights, kept in a
// pool of 128 across frames so that each fades in while its source is
// visible and out when it is not.

#include <string.h>
#include "core/mathlib.h"
#include "renderer/tr_flares.h"
#include "renderer/tr_backend_records.h"
#include "renderer/tr_local.h"
#include "renderer/tr_tess.h"
#include "renderer/tr_view.h"
#include "renderer/tr_view_records.h"
#include "renderer/tr_world.h"

// Keeps flare records alive between frames and draws them as flat quads in window space.
// RB_RenderFlares adds this frame's lights and coronas through RB_AddFlare, which projects each
// point and finds or takes a record. It then frees stale and faded records, updates the fades, and
// draws what is left for the view. Records move between an active and a free list, and a record
// belongs to one scene number and portal state.
#define MAX_FLARES 128

typedef struct flare_s {
    // Links the record into either the active or the free list, never both.
    struct flare_s *next;
    int addedFrame;
    int inPortal;
    int frameSceneNum;
    const void *source;
    int fogNum;
    int fadeTime;
    int visible;
    int cvisible; // the state the current fade started from
    float drawIntensity;
    int windowX, windowY;
    float eyeZ;
    vector3_t color;
    float scale;
    int id;
} flare_t;

static flare_t flares[MAX_FLARES];
static flare_t *activeFlares, *freeFlares;

void R_ClearFlareList(void)
{
    memset(flares, 0, sizeof(flares));
    activeFlares = nullptr;
    freeFlares = nullptr;
    // Filled from the back so that the free list hands out flares[0] first.
    for (int i = MAX_FLARES - 1; i >= 0; i--) {
        flares[i].next = freeFlares;
        freeFlares = &flares[i];
    }
}

int R_ActiveFlareCount(void)
{
    int n = 0;
    for (const flare_t *f = activeFlares; f; f = f->next)
        n++;
    return n;
}

float R_FlareIntensity(int id)
{
    // Only the id is compared, so if several views hold it, the record nearest the head of the
    // list answers.
    for (const flare_t *f = activeFlares; f; f = f->next) {
        if (f->id == id)
            return f->drawIntensity;
    }
    return -1;
}

static int FlareOfView(const flare_t *f, const viewParms_t *view)
{
    return f->frameSceneNum == view->frameSceneNum && f->inPortal == view->isPortal;
}

void RB_AddFlare(const viewParms_t *view, int time, const void *source, int fogNum, const vector3_t point,
                 const vector3_t color, float scale, const float *normal, int id, int visible)
{
    rf.backEndStats.flareAdds++;
    float eye[4], clip[4], ndc[3], window[3];
    // The point goes through the back end's current model matrix, so that matrix must match the
    // space the point is given in.
    R_PointToClip(point, backEnd.ori.modelMatrix, view->projectionMatrix, eye, clip);
    for (int i = 0; i < 3; i++) {
        // Also drops points behind the viewer: with a w of -5 a coordinate would have to be above
        // 5 and below -5 at once.
        if (!(clip[i] > -clip[3] && clip[i] < clip[3]))
            return;
    }
    R_ClipToWindow(clip, view, ndc, window);
    if (window[0] < 0 || window[0] >= view->viewportWidth || window[1] < 0 ||
        window[1] >= view->viewportHeight)
        return;

    flare_t *f;
    for (f = activeFlares; f; f = f->next) {
        if (f->id == id && FlareOfView(f, view))
            break;
    }
    if (!f) {
        // With all 128 records in use the new flare is dropped; none is taken from another source.
        if (!freeFlares)
            return;
        f = freeFlares;
        freeFlares = f->next;
        f->next = activeFlares;
        activeFlares = f;
        f->source = source;
        f->frameSceneNum = view->frameSceneNum;
        f->inPortal = view->isPortal;
        f->addedFrame = -1;
        f->id = id;
    }
    f->visible = visible;
    // A flare not added in the previous frame starts again as hidden since two seconds ago. If it
    // is visible, RB_FlareFade begins a new fade-in; if not, the old fade time normally gives it
    // zero intensity.
    if (f->addedFrame != view->frameCount - 1) {
        f->cvisible = 0;
        f->fadeTime = time - 2000;
    }
    f->fogNum = fogNum;
    f->addedFrame = view->frameCount;
    VectorCopy(color, f->color);
    f->scale = scale;
    // Dims the colour by the cosine of the angle between the normal and the viewer: about half at
    // 60 degrees.
    if (normal) {
        vector3_t toViewer;
        VectorSubtract(view->orient.origin, point, toViewer);
        VectorNormalizeFast(toViewer);
        VectorScale(f->color, DotProduct(toViewer, normal), f->color);
    }
    f->windowX = (int)(view->viewportX + window[0]);
    f->windowY = (int)(view->viewportY + window[1]);
    f->eyeZ = eye[2];
}

// The first fog volume (from 1) holding the point; 0 without a world.
static int R_PointFogNum(const float point[3])
{
    if (!trw.world)
        return 0;
    for (int i = 1; i < trw.world->numFogs; i++) {
        const fogVolume_t *fog = &trw.world->fogs[i];
        int k;
        for (k = 0; k < 3; k++) {
            if (point[k] < fog->bounds[0][k] || point[k] > fog->bounds[1][k])
                break;
        }
        if (k == 3)
            return i;
    }
    return 0;
}

void RB_AddDlightFlares(const viewParms_t *view, int time, const dlight_t *dlights, int count)
{
    // Together with the test in RB_AddCoronaFlares, r_flares 1 gives coronas only, 2 lights only,
    // and 3 both.
    if (r_flares->intValue < 2)
        return;
    for (int i = 0; i < count; i++) {
        const dlight_t *l = &dlights[i];
        // A light is known by its place in the list, so its fade carries over only while it keeps
        // that index.
        RB_AddFlare(view, time, l, R_PointFogNum(l->origin), l->origin, l->color, 1.0f, nullptr, i, 1);
    }
}

void RB_AddCoronaFlares(const viewParms_t *view, int time, const corona_t *coronas, int count)
{
    if ((r_flares->intValue != 1 && r_flares->intValue != 3) || !trw.world)
        return;
    for (int i = 0; i < count; i++) {
        const corona_t *c = &coronas[i];
        RB_AddFlare(view, time, c, R_PointFogNum(c->origin), c->origin, c->color, c->scale, nullptr, c->id,
                    c->flags);
    }
}

static void RB_FlareFade(flare_t *f, int time)
{
    rf.backEndStats.flareTests++;
    float fade;
    if (f->visible) {
        if (!f->cvisible) {
            f->cvisible = 1;
            // Starting one millisecond back makes the first fade slightly above zero. At exactly
            // zero RB_RenderFlares would free the record before it could fade in.
            f->fadeTime = time - 1;
        }
        // r_flareFade is the change per second: at 5, a flare visible for 100 ms stands at 0.5 and
        // is full after 200 ms.
        fade = (time - f->fadeTime) * 0.001f * r_flareFade->floatValue;
    } else {
        if (f->cvisible) {
            f->cvisible = 0;
            f->fadeTime = time - 1;
        }
        fade = 1.0f - (time - f->fadeTime) * 0.001f * r_flareFade->floatValue;
    }
    if (fade < 0)
        fade = 0;
    if (fade > 1)
        fade = 1;
    f->drawIntensity = fade;
}

static void RB_DrawFlare(const flare_t *f, const viewParms_t *view)
{
    rf.backEndStats.flareRenders++;
    uint8_t color[4];
    for (int i = 0; i < 3; i++)
        color[i] = (uint8_t)(int)(tr.identityLight * f->color[i] * 255);
    color[3] = (uint8_t)(int)(f->drawIntensity * 255);
    // Half the quad's side in pixels. eyeZ is negative in front of the viewer, so the last term
    // adds size up close: for a width of 640, r_flareSize 40, scale 1 and eyeZ -80 it is 40 + 64 =
    // 104.
    float size = view->viewportWidth * (r_flareSize->floatValue * f->scale * 0.0015625f - 8 / f->eyeZ);

    RB_StartSurfaceBatch(tr.flareShader, f->fogNum);
    const float corners[4][2] = { { -size, -size }, { -size, size }, { size, size }, { size, -size } };
    const float st[4][2] = { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } };
    for (int i = 0; i < 4; i++) {
        int v = tess.numVertexes;
        tess.xyz[v][0] = f->windowX + corners[i][0];
        tess.xyz[v][1] = f->windowY + corners[i][1];
        tess.xyz[v][2] = 0;
        tess.xyz[v][3] = 1;
        tess.texCoords[v][0][0] = st[i][0];
        tess.texCoords[v][0][1] = st[i][1];
        memcpy(tess.vertexColors[v], color, 4);
        tess.numVertexes++;
    }
    // These indexes are absolute and rely on the batch just started being empty.
    const uint32_t indexes[6] = { 0, 1, 2, 0, 2, 3 };
    for (int i = 0; i < 6; i++)
        tess.indexes[tess.numIndexes++] = indexes[i];
    RB_EndSurface();
}

void RB_RenderFlares(const viewParms_t *view, int time, const dlight_t *dlights, int numDlights,
                     const corona_t *coronas, int numCoronas)
{
    if (!r_flares->intValue || !view)
        return;
    RB_AddDlightFlares(view, time, dlights, numDlights);
    RB_AddCoronaFlares(view, time, coronas, numCoronas);

    // Unlink stale and faded records while walking the list.
    int draw = 0;
    flare_t **link = &activeFlares;
    while (*link) {
        flare_t *f = *link;
        // A record last added in frame 9 survives frame 10 and is freed in frame 11.
        if (f->addedFrame < view->frameCount - 1) {
            *link = f->next;
            f->next = freeFlares;
            freeFlares = f;
            continue;
        }
        // Records of other views stay in the list with zero intensity until their own view is
        // drawn.
        f->drawIntensity = 0;
        if (FlareOfView(f, view)) {
            RB_FlareFade(f, time);
            if (f->drawIntensity == 0) {
                *link = f->next;
                f->next = freeFlares;
                freeFlares = f;
                continue;
            }
            draw = 1;
        }
        link = &f->next;
    }
    if (!draw)
        return;

    // The portal's clip plane was set for the scene's geometry and would cut these window-space
    // quads.
    if (view->isPortal)
        yglDisable(GL_CLIP_PLANE0);
    // The modelview matrix must be current on entry, since this push comes before the switch to
    // projection; the end restores both and leaves modelview current.
    yglPushMatrix();
    yglLoadIdentity();
    yglMatrixMode(GL_PROJECTION);
    yglPushMatrix();
    yglLoadIdentity();
    // One unit is one pixel, with the viewport's origin included, to match windowX and windowY.
    yglOrtho(view->viewportX, view->viewportX + view->viewportWidth, view->viewportY,
             view->viewportY + view->viewportHeight, -99999, 99999);
    for (const flare_t *f = activeFlares; f; f = f->next) {
        if (FlareOfView(f, view) && f->drawIntensity != 0)
            RB_DrawFlare(f, view);
    }
    yglPopMatrix();
    yglMatrixMode(GL_MODELVIEW);
    yglPopMatrix();
}
