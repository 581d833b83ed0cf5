#pragma once
// A seeded random scene of sprite instances for the frame composition's
// checks: a random background, animations, depth map and instances, random
// changes frame by frame (moves, frame and depth changes, hides, overlaps,
// equal depths, clips, full-redraw requests and shake bursts), and a picture
// of the current scene drawn from scratch to compare the composed frame with.
//
// Used by `zdat compose-test`, the composition tests and the benchmark. Set
// the display mode and call InitRenderBuffers first.

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/animation.h"
#include "graphics/sprite_instance.h"

namespace zdat {

struct ComposeSceneOptions {
    uint32_t seed = 1;
    int32_t sprites = 64;
    bool keyedOnly = false;  // no depth tests, no packed animation
    bool shakes = true;      // shake bursts and full-redraw requests in Step
    int32_t minFrameSize = 1, maxFrameSize = 48;
    // Share of the instances drawn rotated or onto four corners (half each),
    // turning and changing shape frame by frame.
    int32_t transformedPercent = 0;
};

struct ComposeScene {
    explicit ComposeScene(const ComposeSceneOptions& options);
    ~ComposeScene();
    ComposeScene(const ComposeScene&) = delete;
    ComposeScene& operator=(const ComposeScene&) = delete;

    // Fills both render buffers with the background and places the instances.
    void Setup();
    // The random changes of one frame.
    void Step();
    // The scene from scratch, rows width x bytes per pixel apart: the
    // background, the instances of depth above 0 from the lowest depth up
    // (among equal depths the lower slot last), then the shake shift with
    // zero edges.
    void Reference(std::vector<uint8_t>* out) const;
    // Draws Reference() into a target rows `pitch` apart.
    void DrawReference(uint8_t* target, int32_t pitch) const;

    ComposeSceneOptions options;
    std::mt19937 rng;
    std::vector<uint8_t> background;
    std::vector<int16_t> depthMap;
    std::vector<uint32_t> lookup32;
    std::vector<uint16_t> lookup16;
    std::vector<int32_t> slots;       // instances the scene drives
    std::vector<int32_t> artX, artY;  // their positions in art pixels
    std::vector<int32_t> kinds;       // 0 blitted, 1 rotated, 2 quad
    struct OwnedAnimation {
        std::vector<AnimationFrame> frames;
        std::vector<std::vector<uint8_t>> pixels;
    };
    std::vector<OwnedAnimation> owned;
    int32_t shakeFramesLeft = 0;

  private:
    int32_t Random(int32_t lo, int32_t hi);  // lo..hi inclusive
    bool Chance(int32_t percent);
    void BuildAnimation(int32_t slot, bool packed);
    // Clockwise convex corners around the instance's screen position.
    void PlaceQuad(SpriteInstance* s);
    void StepTransformed(size_t i);
};

}  // namespace zdat
