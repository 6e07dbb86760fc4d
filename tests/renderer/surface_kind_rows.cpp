// Compiled by the surface-kind table's checks (surface_kind_rows.cmake),
// not linked: the renderer's row type and check over its kinds, as
// tr_surface.cpp writes its table. The rows are made from the kinds'
// count, so a kind added to the enumeration needs nothing here.
// KEST_KIND_ROWS picks a fault.
#include "include/kest_rows.h"
#include "renderer/tr_surface.h"

namespace {

void Tess(int32_t *) {}

#if KEST_KIND_ROWS == 1 // the last kind without its row
constexpr int rowCount = SF_NUM_KINDS - 1;
#elif KEST_KIND_ROWS == 2 // a row past the kinds
constexpr int rowCount = SF_NUM_KINDS + 1;
#else
constexpr int rowCount = SF_NUM_KINDS;
#endif

struct kindRows_t {
    surfaceKindRow_t rows[rowCount];
};

// A row for each kind in order, but for the fault picked.
constexpr kindRows_t MakeRows()
{
    kindRows_t t = {};
    for (int i = 0; i < rowCount; i++)
        t.rows[i] = { (surfaceKind_t)i, Tess };
#if KEST_KIND_ROWS == 3 // two rows out of order
    t.rows[SF_FACE].kind = SF_GRID;
    t.rows[SF_GRID].kind = SF_FACE;
#endif
    return t;
}

constexpr kindRows_t table = MakeRows();
KEST_CHECK_INDEXED_ROWS(table.rows, SF_NUM_KINDS, &surfaceKindRow_t::kind);

} // namespace
