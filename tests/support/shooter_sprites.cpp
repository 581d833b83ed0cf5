/*
 * Fills the shooter sprite slots with one shared set of blank frames in place of loaded files. The
 * slots point into this object's storage, so it must outlive their use.
 */
#include "support/shooter_sprites.h"

#include <cstring>

#include "game/enemy_units.h"

namespace zeph_test {

PlainShooterSprites::PlainShooterSprites(int32_t frames) : frames_(static_cast<size_t>(frames)) {
    for (AnimationFrame& f : frames_) {
        f.Width = f.Height = 4;
        f.PixelCount = f.StoredSize = 16;
        f.Pixels = pixels_;
    }
}

// framesOfSlot may return at most the count given to the constructor, which is the length of
// frames_.
void PlainShooterSprites::Install(const std::function<int32_t(int32_t)>& framesOfSlot) {
    for (ShooterSpriteFile& f : ShooterSpriteFiles) {
        SpriteAnimation& a = SpriteAnimations[f.AnimationSlot];
        std::memset(static_cast<void*>(&a), 0, sizeof a);
        a.FrameCount = framesOfSlot(f.AnimationSlot);
        a.Frames = frames_.data();
        // No frame counts as cached; the zero left by memset would name frame 0.
        a.CachedFrame = -1;
        f.Loaded = 1;
    }
}

void PlainShooterSprites::Install(int32_t framesPerSlot) {
    Install([framesPerSlot](int32_t) { return framesPerSlot; });
}

void PlainShooterSprites::Clear() {
    for (ShooterSpriteFile& f : ShooterSpriteFiles) {
        std::memset(static_cast<void*>(&SpriteAnimations[f.AnimationSlot]), 0, sizeof(SpriteAnimation));
    }
}

}  // namespace zeph_test
