#pragma once
// The engine services the collision model uses.
#include "core/common.h"
#include "include/collision_api.h"
