// Every shooter sprite slot loaded with plain 4 x 4 frames in memory, so that
// the units, shots and effects run without the sprite files.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/animation.h"

namespace zeph_test {

class PlainShooterSprites {
  public:
    // Room for the largest frame count a slot is given.
    explicit PlainShooterSprites(int32_t frames);
    PlainShooterSprites(const PlainShooterSprites&) = delete;
    PlainShooterSprites& operator=(const PlainShooterSprites&) = delete;

    // Every slot shows these frames, framesOfSlot(slot) of them, and its file
    // counts as loaded.
    void Install(const std::function<int32_t(int32_t)>& framesOfSlot);
    // The same number of frames in every slot.
    void Install(int32_t framesPerSlot);

    // Empties every shooter slot again.
    static void Clear();

  private:
    std::vector<AnimationFrame> frames_;
    uint8_t pixels_[16] = {};
};

}  // namespace zeph_test
