#include "graphics/frame_composition.h"

#include "graphics/display.h"

int32_t InitRenderBuffers() { return 1; }

// Nothing is drawn yet; the frame is still locked and flipped so that a lost
// or refused surface reports the failure the frame step reacts to.
int32_t ComposeFrame() {
    if (!LockBackBuffer()) return 0;
    return UnlockAndFlip();
}
