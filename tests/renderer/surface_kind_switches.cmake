# The compiler's refusal of a surface kind that is not placed: the kinds'
# header sorts every kind into a shape (R_SurfaceShape) and each unit that
# reads a surface by its kind, and the kind table's, compiled with the
# project's own warning flags against a copy of the kinds' header that
# holds one kind more, is refused, naming the new kind (the renderer's own
# includes of the header find the copy too).
set(_switch_refusal "enumeration value [^ ]*SF_ADDED_KIND[^ ]* not handled in switch \\[-Werror=switch\\]")
kest_added_enumerator_tests(SurfaceKindSwitches renderer renderer/tr_world.h SF_NUM_KINDS SF_ADDED_KIND
  CompilesWithEveryKind RefusesAKindItDoesNotName
  "WorldWalk|tr_walk.cpp|${_switch_refusal}"
  "PortalPlane|tr_main.cpp|${_switch_refusal}"
  "BrushModelLights|tr_light.cpp|${_switch_refusal}"
  "MarkFragments|tr_marks.cpp|${_switch_refusal}"
  "KindTable|tr_surface.cpp|holds one row for each of its indexes")

# The same for a shape: each routine that switches on the shape names
# every one, so a shape one of them lacks is refused in that routine's own
# file (the light bits' accessor is the header's).
function(_shape_refusal var file)
  set(${var} "${file}:[0-9]+:[0-9]+: error: enumeration value [^ ]*SHAPE_ADDED[^ ]* not handled in switch \\[-Werror=switch\\]" PARENT_SCOPE)
endfunction()
_shape_refusal(_walk "tr_walk\\.cpp")
_shape_refusal(_main "tr_main\\.cpp")
_shape_refusal(_marks "tr_marks\\.cpp")
_shape_refusal(_header "renderer/tr_world\\.h")
kest_added_enumerator_tests(SurfaceShapeSwitches renderer renderer/tr_world.h SHAPE_OTHER SHAPE_ADDED
  CompilesWithEveryShape RefusesAShapeItDoesNotName
  "WorldWalk|tr_walk.cpp|${_walk}"
  "PortalPlane|tr_main.cpp|${_main}"
  "MarkFragments|tr_marks.cpp|${_marks}"
  "LightBits|tr_light.cpp|${_header}")
