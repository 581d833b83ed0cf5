#include "graphics/composition.h"

int32_t FullRedrawsPending = 3;
int32_t FlipBufferCount = 3;
int32_t CurrentFlipBuffer = 0;

ClipRect ScreenClip = {0, 0, 0, 0};
ClipRect CurrentClip = {0, 0, 0, 0};
const void* CurrentPixelLookup = nullptr;
ShadeTableSet ShadeTables = {nullptr, nullptr, nullptr, nullptr};
