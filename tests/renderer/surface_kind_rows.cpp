// Compiled by the surface-kind table's checks (surface_kind_rows.cmake),
// not linked: the renderer's row type and check over its kinds, as
// tr_surface.cpp writes its table. KEST_KIND_ROWS picks a fault.
#include "include/kest_rows.h"
#include "renderer/tr_surface.h"

namespace {

void Tess(int32_t *) {}

constexpr surfaceKindRow_t rows[] = {
    { SF_BAD, Tess },
    { SF_SKIP, Tess },
#if KEST_KIND_ROWS == 3 // two rows out of order
    { SF_GRID, Tess },
    { SF_FACE, Tess },
#else
    { SF_FACE, Tess },
    { SF_GRID, Tess },
#endif
    { SF_TRIANGLES, Tess },
    { SF_POLY, Tess },
    { SF_MD3, Tess },
    { SF_MDC, Tess },
    { SF_MDS, Tess },
    { SF_FLARE, Tess },
    { SF_ENTITY, Tess },
#if KEST_KIND_ROWS != 1 // the last kind without its row
    { SF_DISPLAY_LIST, Tess },
#endif
#if KEST_KIND_ROWS == 2 // a row past the kinds
    { SF_NUM_KINDS, Tess },
#endif
};
KEST_CHECK_INDEXED_ROWS(rows, SF_NUM_KINDS, &surfaceKindRow_t::kind);

} // namespace
