// Entity types (entityState_t.eType) the two sample game modules agree on
// beyond the players: the server game sends them, the client game draws
// them.
#pragma once

#define SAMPLE_ET_DOOR           2 // a brush model (modelindex) at its origin
#define SAMPLE_ET_PORTAL_SURFACE 3 // marks a mirror: origin2 equals origin
