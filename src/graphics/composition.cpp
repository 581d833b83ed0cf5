#include "graphics/composition.h"

ClipRect ScreenClip = {0, 0, 0, 0};
ClipRect CurrentClip = {0, 0, 0, 0};
const void* CurrentPixelLookup = nullptr;
ShadeTableSet ShadeTables = {nullptr, nullptr, nullptr, nullptr};

int32_t InitRenderBuffers() { return 1; }

// Nothing is drawn yet; the frame is still locked and flipped so that a lost
// or refused surface reports the failure the frame step reacts to.
int32_t ComposeFrame() {
    if (!LockBackBuffer()) return 0;
    return UnlockAndFlip();
}
