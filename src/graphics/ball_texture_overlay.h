#pragma once
// The texture rolled over the ball: its pictures and its movement.

#include <cstdint>

#include "graphics/ball_texture.h"

int32_t LoadBallTexture(int32_t slot, const char* path);
void RollBallTextureForward(BallTextureOverlay* overlay, float distance);
void RollBallTextureSideways(BallTextureOverlay* overlay, float distance);
void SpinBallTexture(BallTextureOverlay* overlay, float amount);
