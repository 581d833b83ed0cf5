/*
 * Holds the fixed pool of sprite instances and the functions that change their state; nothing is
 * drawn here. ResetSpriteInstances gives the pool its starting values, and an instance then needs
 * SpriteSetAnimation first, since frame, position, depth and hide calls are ignored until it has
 * frames. Positions and clips arrive in art coordinates and are stored in screen pixels.
 */
#include "graphics/sprite_instance.h"

#include <cstring>

#include "graphics/animation.h"
#include "graphics/display_descriptor.h"
#include "resources/helpers.h"

SpriteInstance SpriteInstances[SpriteInstanceCount];

namespace {

// The instance itself must not be null. Its animation may be: FreeAnimation clears that pointer,
// after which the calls guarded here do nothing.
bool HasFrames(const SpriteInstance* instance) {
    return instance->Animation && instance->Animation->FrameCount > 0 && instance->Animation->Frames;
}

// Art pixels to screen pixels on a scaled display.
int32_t ScaleToScreen(int32_t v) { return Display.scaled ? TruncToInt(v * Display.scale) : v; }

}  // namespace

void ResetSpriteInstances() {
    // Zeroing also drops animations, overlays and callbacks; the loop then sets the fields whose
    // starting value is not 0.
    std::memset(SpriteInstances, 0, sizeof(SpriteInstances));
    for (SpriteInstance& s : SpriteInstances) {
        s.Depth = -1;
        s.LoopMode = 1;
        s.Direction = 1;
        // The clip is inclusive, so a 640-wide display ends at 639. The size is read now, so the
        // display must be set up before the reset.
        s.Clip = {0, 0, Display.width - 1, Display.height - 1};
    }
}

void SpriteSetAnimation(SpriteAnimation* animation, SpriteInstance* instance) {
    if (!animation || !instance) return;
    instance->Animation = animation;
    instance->Frame = 0;
    // The cache mark sits in the animation, so it is reset for the other instances showing it as
    // well. -1 matches no frame.
    animation->CachedFrame = -1;
}

void SpriteSetFrame(SpriteInstance* instance, int32_t frame) {
    if (!HasFrames(instance) || frame == instance->Frame) return;
    // An index out of range leaves the current frame showing; it is not clamped to the nearest
    // end.
    if (frame < 0 || frame >= instance->Animation->FrameCount) return;
    instance->Frame = frame;
}

void SpriteNextFrame(SpriteInstance* instance) {
    if (!HasFrames(instance)) return;
    const int32_t n = instance->Animation->FrameCount;
    // Needed for ping-pong: stepping back from frame 0 goes to frame 1, which a single-frame
    // animation does not have.
    if (n <= 1) return;
    int32_t& frame = instance->Frame;
    if (instance->LoopMode == 1) {
        frame = frame < n - 1 ? frame + 1 : 0;
    } else if (instance->Direction == 1) {
        if (frame < n - 1) {
            ++frame;
        } else {
            // The turn and the step away from the end happen in one call. Three frames therefore
            // run 0, 1, 2, 1, 0, 1, without showing an end twice in a row.
            instance->Direction = 0;
            if (frame > 0) --frame;
        }
    } else if (frame < 1) {
        instance->Direction = 1;
        ++frame;
    } else {
        --frame;
    }
}

void SpriteSetPosition(SpriteInstance* instance, int32_t x, int32_t y, int32_t depth) {
    if (!HasFrames(instance)) return;
    // Scaled before the comparison, because X and Y are stored in screen pixels.
    x = ScaleToScreen(x);
    y = ScaleToScreen(y);
    if (x == instance->X && y == instance->Y && depth == instance->Depth) return;
    instance->X = x;
    instance->Y = y;
    instance->Depth = depth;
}

void SpriteSetDepth(SpriteInstance* instance, int32_t depth) {
    if (!HasFrames(instance) || depth == instance->Depth) return;
    instance->Depth = depth;
}

void SpriteHide(SpriteInstance* instance) {
    if (!HasFrames(instance) || instance->Depth < 0) return;
    instance->Depth = -1;
}

void SpriteSetDepthMap(SpriteInstance* instance, const int16_t* depthValues) {
    // Only the pointer is kept, so the values must stay valid for as long as the instance may be
    // tested against them.
    instance->DepthMap = depthValues;
    instance->DepthTest = depthValues ? 1 : 0;
}

void SpriteSetLayered(SpriteInstance* instance, int32_t on) {
    instance->Layered = on;
    instance->LayeredCopy = on;
}

void SpriteSetTextureOverlay(SpriteInstance* instance, const BallTextureOverlay* overlay) {
    // Copied by value, so the caller's overlay may go away afterwards. Null keeps the overlay
    // already set.
    if (overlay) instance->Overlay = *overlay;
}

void SpriteSetWrapLoop(SpriteInstance* instance) { instance->LoopMode = 1; }

void SpriteSetPingPong(SpriteInstance* instance) { instance->LoopMode = 0; }

void SpriteSetShadow(SpriteInstance* instance, int32_t on) { instance->Shadow = on; }

void SpriteSetRotated(SpriteInstance* instance, int32_t on) {
    instance->Transformed = on;
    instance->Quad = 0;
}

// Transformed is shared with SpriteSetRotated, so switching the quad off also ends a rotation set
// earlier.
void SpriteSetQuad(SpriteInstance* instance, int32_t on) {
    instance->Transformed = on;
    instance->Quad = on;
}

void SpriteSetAngle(SpriteInstance* instance, int32_t angle) { instance->Angle = angle; }

void SpriteSetClip(SpriteInstance* instance, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    left = ScaleToScreen(left);
    top = ScaleToScreen(top);
    right = ScaleToScreen(right);
    bottom = ScaleToScreen(bottom);
    // Each edge is held only at its own side of the screen. A clip wholly to the right, such as
    // 700..800 on a 640-wide display, becomes 700..639 and contains no pixel.
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > Display.width - 1) right = Display.width - 1;
    if (bottom > Display.height - 1) bottom = Display.height - 1;
    instance->Clip = {left, top, right, bottom};
}

void SpriteSetDrawCallback(SpriteInstance* instance, void (*callback)(SpriteInstance* instance)) {
    instance->DrawCallback = callback;
}
