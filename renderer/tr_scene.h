// Scenes (tr_scene.cpp): the modules' entities, polygons, lights and
// coronas gathered into the frame's lists, and a scene rendered as a view.
// Every routine does nothing before registration or without frame data;
// an add past its list's room is dropped.
#pragma once
#include "renderer/tr_local.h"

// Starts a new scene: the lists' next entries begin after this frame's so far.
void RE_ClearScene(void);
// Copies the entity into the scene; a drop error for a bad reType.
void RE_AddRefEntityToScene(const refEntity_t *entity);
// Copies a polygon (numPolys polygons) of numVerts vertices, at least 3,
// with its fog volume; a warning and nothing for shader 0.
void RE_AddPolyToScene(shaderHandle_t shader, int numVerts, const polyVertex_t *verts);
void RE_AddPolysToScene(shaderHandle_t shader, int numVerts, const polyVertex_t *verts, int numPolys);
// A dynamic light of that radius and colour; none for intensity 0 or
// less, with r_dynamiclight 0 (unless flags' top bit forces it), or on
// cards without the pass.
void RE_AddLightToScene(const vector3_t origin, float intensity, float r, float g, float b, int flags);
// A corona at origin, identified by id across frames.
void RE_AddFlareToScene(const vector3_t origin, float r, float g, float b, float scale, int id, int flags);
// Draws the scene: its view set up from the description, the kept
// records' step, then the view; a drop error without a world unless the
// scene needs none.
void RE_RenderScene(const sceneDef_t *scene);
// Queues the scene's polygons as world surfaces.
void R_AddScenePolygons(void);
