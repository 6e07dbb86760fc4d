// The travel types: how a link is crossed. Navigation files store these
// values, so they stay fixed and a new type takes the next one, moving
// TRAVEL_NUM_TYPES up. A type added here does not compile without its row
// in the travel-flag table (aas_route.cpp) and in the movement's table
// (bl_move_travel.cpp), nor without its case in the debug drawing's switch
// (aas_debug_reach.cpp).
#pragma once

typedef enum {
    TRAVEL_NONE = 0, // no type: a cleared link
    TRAVEL_INVALID = 1,
    TRAVEL_WALK = 2,
    TRAVEL_CROUCH = 3,
    TRAVEL_BARRIERJUMP = 4,
    TRAVEL_JUMP = 5,
    TRAVEL_LADDER = 6,
    TRAVEL_WALKOFFLEDGE = 7,
    TRAVEL_SWIM = 8,
    TRAVEL_WATERJUMP = 9,
    TRAVEL_TELEPORT = 10,
    TRAVEL_ELEVATOR = 11,
    TRAVEL_ROCKETJUMP = 12,
    TRAVEL_BFGJUMP = 13,
    TRAVEL_GRAPPLE = 14,
    TRAVEL_DOUBLEJUMP = 15,
    TRAVEL_RAMPJUMP = 16,
    TRAVEL_STRAFEJUMP = 17,
    TRAVEL_JUMPPAD = 18,
    TRAVEL_FUNCBOB = 19,
    TRAVEL_NUM_TYPES = 20
} travelType_t;

// The routing keeps a flag for each value a link's low five bits can hold.
static_assert(TRAVEL_NUM_TYPES <= 32, "a travel type fits a link's low five bits");

// False for the links whose face and edge fields carry a mover's numbers
// rather than the world's geometry (elevators, jump pads, bobbing movers).
// The stored type is compared whole: a type with other bits set is none of
// these, so its numbers are geometry and are checked and renumbered so.
static inline int AAS_LinkNumbersAreGeometry(int travelType)
{
    return travelType != TRAVEL_ELEVATOR && travelType != TRAVEL_JUMPPAD && travelType != TRAVEL_FUNCBOB;
}

// A link's stored type as a travel type, or TRAVEL_NONE for a value no type
// has (a navigation file is outside data).
static inline travelType_t AAS_TravelTypeOf(int value)
{
    return value > 0 && value < TRAVEL_NUM_TYPES ? (travelType_t)value : TRAVEL_NONE;
}
