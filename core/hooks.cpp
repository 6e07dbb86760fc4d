// The record of hooks the layers above lend the core (core/hooks.h), in a
// file of its own: a unit that calls a hook reaches nothing else for it.
#include "core/hooks.h"

comHooks_t com_hooks;
