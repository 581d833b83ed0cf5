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

// Every instance zeroed, then hidden (depth -1), wrap loop, forward, and the
// whole display as clip.
void ResetSpriteInstances();
// Shows `animation` from its frame 0 and makes its decode cache start afresh.
// No animation: ignored.
void SpriteSetAnimation(SpriteAnimation* animation, SpriteInstance* instance);
// Ignored without animation or frames, for the current frame or one outside the animation.
void SpriteSetFrame(SpriteInstance* instance, int32_t frame);
// One step in the loop mode: wrap, or ping-pong showing each end frame once per turn.
void SpriteNextFrame(SpriteInstance* instance);
// Art position (1024-wide art) scaled to the screen, and the depth; ignored
// without animation or frames.
void SpriteSetPosition(SpriteInstance* instance, int32_t x, int32_t y, int32_t depth);
void SpriteSetDepth(SpriteInstance* instance, int32_t depth);
// Depth -1 unless already below 0; animation, frame and position stay.
void SpriteHide(SpriteInstance* instance);
// Screen-sized depth values (display width per row) to test against; null switches the test off.
void SpriteSetDepthMap(SpriteInstance* instance, const int16_t* depthValues);
void SpriteSetLayered(SpriteInstance* instance, int32_t on);
void SpriteSetTextureOverlay(SpriteInstance* instance, const BallTextureOverlay* overlay);
void SpriteSetWrapLoop(SpriteInstance* instance);
void SpriteSetPingPong(SpriteInstance* instance);
void SpriteSetShadow(SpriteInstance* instance, int32_t on);
void SpriteSetRotated(SpriteInstance* instance, int32_t on);
void SpriteSetQuad(SpriteInstance* instance, int32_t on);
void SpriteSetAngle(SpriteInstance* instance, int32_t angle);
// Art coordinates scaled to the screen, then held inside the screen.
void SpriteSetClip(SpriteInstance* instance, int32_t left, int32_t top, int32_t right, int32_t bottom);
void SpriteSetDrawCallback(SpriteInstance* instance, void (*callback)(SpriteInstance* instance));
