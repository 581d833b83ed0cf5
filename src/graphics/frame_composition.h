#pragma once
// Composing a frame into the back buffer and flipping it.

#include <cstdint>

int32_t InitRenderBuffers();
// 1 when a frame was composed and flipped, 0 when nothing was done.
int32_t ComposeFrame();
