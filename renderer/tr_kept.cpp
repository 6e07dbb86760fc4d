// The records kept from one level for the next, released where no draw
// of the new level can still be using them: a little at each scene, so
// that no frame pays for the whole release, and the rest at the shutdown.
#include "renderer/tr_kept.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_image.h"
#include "renderer/tr_model.h"
#include "renderer/tr_shader.h"

void R_KeptRecordsStep(int sceneTime)
{
    static int lastPurge;
    if (r_cache->intValue && (lastPurge > sceneTime || lastPurge < sceneTime - 200)) {
        R_FreeScratchBuffers();
        R_ReleaseKeptShaders(10);
        R_PurgeKeptImages(1);
        R_PurgeKeptModels(1);
        lastPurge = sceneTime;
    }
}

void R_ReleaseAllKept(void)
{
    R_PurgeKeptImages(9999999);
    R_PurgeKeptModels(9999999);
    R_ReleaseKeptShaders(9999999);
}
