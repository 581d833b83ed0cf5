#include "graphics/composition.h"

int32_t FullRedrawsPending = 3;
int32_t FlipBufferCount = 3;
int32_t CurrentFlipBuffer = 0;
