// The records kept from one level for the next (tr_kept.cpp): what the
// image, shader and model registries kept with r_cache and the new level
// did not take back is released a little at a time as scenes are drawn,
// and all at once at the shutdown.
#pragma once

// The registries' step of each rendered scene (sceneTime: the scene's
// milliseconds): with r_cache, at most every 200 ms of scene time (or
// when the time went back), frees the scratch buffers and releases ten
// kept shaders, one kept image and the kept models.
void R_KeptRecordsStep(int sceneTime);
// Releases every kept image, model and shader; nothing when none are kept.
void R_ReleaseAllKept(void);
