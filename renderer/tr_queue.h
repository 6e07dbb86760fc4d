// The render-command queue (tr_queue.cpp): the front end writes commands
// into the current frame-data block; a flush hands the block's list to the
// back end, on this thread or on the render thread.
#pragma once

// The frame-data blocks on the hunk (at least 4096 polygons and 8192
// vertices each; a second block for the render thread when blocks > 1).
void R_AllocFrameData(int maxPolys, int maxPolyVerts, int blocks);
// Room for a record of bytes in the current list, which owns it; null when
// the list is full or no block exists; fatal past MAX_COMMAND_BYTES.
void *R_GetCommandBuffer(int bytes);
// Ends the current list and runs it (or hands it to the render thread);
// withCounters also reports the speed counters first.
void R_FlushCommands(int withCounters);
// Runs everything queued and, with the render thread, waits until it is
// drawn; nothing before registration. Registries call it before they
// delete or change what a queued list may use.
void R_FinishCommands(void);
// Switches to the other block with r_smp (else keeps the first), empties
// its list and zeroes the scene counts.
void R_SwapFrameData(void);
// Prints the r_speeds line of the frame's counters (nothing for 0).
void R_ReportSpeeds(void);
