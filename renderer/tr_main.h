// Drawing a view (tr_main.cpp): the world walk, the scene's polygons and
// entities queued, mirrors and portals rendered as views of their own, and
// the view's surfaces sorted and handed to the back end as a command.
#pragma once
#include "renderer/tr_view_records.h"

// Draws the view (nothing for an empty viewport): surfaces gathered,
// sorted and queued as a draw-surfaces command; the collision debug shapes
// after it when the collision model draws them.
void R_DrawView(const viewParms_t *parms);
// Queues the scene's entities' surfaces by kind (none with r_drawentities 0).
void R_AddEntitySurfaces(void);
// The world fog volume a sprite's sphere lies in, 0 for none.
int R_SpriteFogVolume(const trRefEntity_t *ent);
// Sorts the surfaces by key, in place (not stable).
void R_SortSurfaceArray(drawSurf_t *surfs, int count);
// Mirrors and portals: 1 when the surface's second view was rendered; 0
// inside a portal view, with r_noportals or r_fastsky, or off screen.
int R_ViewThroughSurface(const drawSurf_t *ds, int entityNum);
// The surface's plane (normal, distance); (1, 0, 0, 0) for kinds without one.
void R_SurfacePlane(const int32_t *surface, float plane[4]);
// Queues the draw-surfaces command of the view being built; nothing when
// the list is full. drawSurfs stays in the frame's block.
void R_QueueDrawSurfsCommand(drawSurf_t *drawSurfs, int count);
