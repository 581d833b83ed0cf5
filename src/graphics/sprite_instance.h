#pragma once
// One placed sprite: its animation frame, position, clip and blending, and the ball texture it carries.

#include <cstdint>

#include "graphics/ball_texture_overlay.h"

struct SpriteAnimation;

// Inclusive clip rectangle in screen pixels.
struct ClipRect {
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
};

struct SpritePoint {
    int32_t X;
    int32_t Y;
};

// One drawable instance: an animation frame at a position and depth. Larger
// depth is nearer; only depths above 0 are drawn, -1 hides.
struct SpriteInstance {
    int32_t X;
    int32_t Y;
    int32_t Depth;
    int32_t Frame;
    const int16_t* DepthMap;
    int32_t LoopMode;   // 1 wrap, 0 ping-pong
    int32_t Direction;  // ping-pong: 1 forward, 0 backward
    int32_t DepthTest;
    int32_t Layered;
    int32_t LayeredCopy;
    int32_t Shadow;
    ClipRect Clip;
    int32_t Transformed;
    int32_t Quad;
    int32_t Angle;  // tenths of a degree
    SpritePoint Corners[4];
    BallTextureOverlay Overlay;
    SpriteAnimation* Animation;
    void (*DrawCallback)(SpriteInstance* instance);
};

constexpr int32_t SpriteInstanceCount = 512;
extern SpriteInstance SpriteInstances[SpriteInstanceCount];
