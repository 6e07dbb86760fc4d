// Entity types (entityState_t.eType) the two sample game modules agree on
// beyond the players: the server game sends them, the client game draws
// them.
#pragma once

#define SAMPLE_ET_DOOR           2 // a brush model (modelindex) at its origin
#define SAMPLE_ET_PORTAL_SURFACE 3 // marks a mirror: origin2 equals origin
#define SAMPLE_ET_IMPACT         4 // where a shot struck: otherEntityNum fired it

// usercmd_t.buttons
#define SAMPLE_BUTTON_ATTACK 1
