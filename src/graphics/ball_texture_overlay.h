#pragma once
// The texture rolled over the ball: its pictures and its movement.

#include <cstdint>

#include "graphics/ball_texture.h"

int32_t LoadBallTexture(int32_t slot, const char* path);
void RollBallTextureForward(BallTextureOverlay* overlay, float distance);
void RollBallTextureSideways(BallTextureOverlay* overlay, float distance);
void SpinBallTexture(BallTextureOverlay* overlay, float amount);

// Draws the overlay's texture into `copy`, a copy of the frame `framePixels`
// (both width x height), leaving the frame's transparent pixels as they are.
void DrawBallTexture(const uint8_t* framePixels, uint8_t* copy, int32_t width, int32_t height,
                     uint8_t transparentIndex, const BallTextureOverlay* overlay);
