#pragma once
// Frame composition: the redraw bookkeeping shared with the display.

#include <cstdint>

// Coming frames that copy the whole background instead of restoring dirty areas.
extern int32_t FullRedrawsPending;
// Buffers in the flip chain: back buffers + 1 (set with the video mode).
extern int32_t FlipBufferCount;
// Which buffer of the chain is the back buffer now.
extern int32_t CurrentFlipBuffer;
