// Debug drawing helpers of the editing views.
#include "camera/cam_types.h"

#include <string.h>

namespace campath {

// Draws labelled points and wireframe boxes through the shared table of GL entry points; both
// drawing helpers ask Cam_CanDraw first and draw nothing while one of the checked entries is
// unset.
cameraGL_t cam_gl;

bool Cam_CanDraw(void)
{
    return cam_gl.Color3fv && cam_gl.PointSize && cam_gl.Begin && cam_gl.Vertex3fv && cam_gl.End &&
           cam_gl.RasterPos3fv && cam_gl.CallLists;
}

void Cam_DrawLabelledPoint(const float *p, const float *colour, float size, const char *label)
{
    if (!Cam_CanDraw())
        return;
    cam_gl.Color3fv(colour);
    cam_gl.PointSize(size);
    cam_gl.Begin(CAM_GL_POINTS);
    cam_gl.Vertex3fv(p);
    cam_gl.End();
    // The label is placed one unit along each axis from its point.
    float at[3] = { p[0] + 1, p[1] + 1, p[2] + 1 };
    cam_gl.RasterPos3fv(at);
    cam_gl.CallLists((int)strlen(label), CAM_GL_UNSIGNED_BYTE, label);
}

// c is the centre and h half the edge length, so h = 8 gives a cube 16 units wide. The two loops
// draw the bottom and top squares, and the separate lines add the four upright edges, twelve in
// all.
void Cam_DrawBox(const float *c, float h, const float *colour)
{
    if (!Cam_CanDraw())
        return;
    cam_gl.Color3fv(colour);
    for (int side = -1; side <= 1; side += 2) {
        float z = c[2] + side * h;
        float corners[4][3] = {
            { c[0] - h, c[1] + h, z },
            { c[0] + h, c[1] + h, z },
            { c[0] + h, c[1] - h, z },
            { c[0] - h, c[1] - h, z },
        };
        cam_gl.Begin(CAM_GL_LINE_LOOP);
        for (int i = 0; i < 4; i++)
            cam_gl.Vertex3fv(corners[i]);
        cam_gl.End();
    }
    float xy[4][2] = { { -h, h }, { h, h }, { h, -h }, { -h, -h } };
    cam_gl.Begin(CAM_GL_LINES);
    for (int i = 0; i < 4; i++) {
        float lo[3] = { c[0] + xy[i][0], c[1] + xy[i][1], c[2] - h };
        float hi[3] = { c[0] + xy[i][0], c[1] + xy[i][1], c[2] + h };
        cam_gl.Vertex3fv(lo);
        cam_gl.Vertex3fv(hi);
    }
    cam_gl.End();
}

} // namespace campath
