// Client entry points whose own parts do not exist yet. Each is safe with
// nothing started; the part that implements one deletes it here.
#include "client/client.h"

// ---------------------------------------------------------------- renderer

// STAND-IN: this program is built without a renderer. The entry answers
// null, and because cl_rendererIsStandIn is set the client takes that for
// "headless" (no window, every renderer call skipped) instead of a refused
// version. The renderer's own R_GetRendererExports replaces both (the flag
// is weak where it is read, so deleting it is enough).
const int cl_rendererIsStandIn = 1;

rendererExports_t *R_GetRendererExports(int apiVersion, const rendererImports_t *imports)
{
    (void)apiVersion;
    (void)imports;
    return nullptr;
}
