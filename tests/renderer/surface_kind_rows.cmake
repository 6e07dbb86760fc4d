# The compiler's check of the surface-kind table (surface_kind_rows.cpp,
# compiled only): a row for every kind, each at its kind, compiles; a
# kind left without its row, an extra row and rows out of order do not.
kest_compile_checks(SurfaceKindRows ${CMAKE_CURRENT_LIST_DIR}/surface_kind_rows.cpp KEST_KIND_ROWS
  EveryKindInPlaceCompiles
  "1|AKindWithoutItsRow|holds one row for each of its indexes"
  "2|ARowTooMany|holds one row for each of its indexes"
  "3|TwoRowsSwapped|does not name that place")
