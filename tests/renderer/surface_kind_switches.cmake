# The compiler's refusal of a surface kind that a routine switching on the
# kind does not name: each unit that switches on the kind, and the kind
# table's, compiled with the project's own warning flags against a copy of
# the kinds' header that holds one kind more, is refused, naming the new
# kind (the renderer's own includes of the header find the copy too).
set(_switch_refusal "enumeration value [^ ]*SF_ADDED_KIND[^ ]* not handled in switch \\[-Werror=switch\\]")
kest_added_enumerator_tests(SurfaceKindSwitches renderer renderer/tr_world.h SF_NUM_KINDS SF_ADDED_KIND
  CompilesWithEveryKind RefusesAKindItDoesNotName
  "WorldWalk|tr_walk.cpp|${_switch_refusal}"
  "PortalPlane|tr_main.cpp|${_switch_refusal}"
  "BrushModelLights|tr_light.cpp|${_switch_refusal}"
  "MarkFragments|tr_marks.cpp|${_switch_refusal}"
  "KindTable|tr_surface.cpp|holds one row for each of its indexes")
