#pragma once
// The texture rolled over the ball: its pictures and its movement.

#include <cstdint>

// The texture rolled over a ball's sprite; kept in each ball's record and copied
// into the ball's sprite instance.
struct BallTextureOverlay {
    uint32_t TextureMap;  // slot 0..3
    int32_t Radius;       // disc radius in frame pixels; 0 = no overlay
    int32_t CentreX;
    int32_t CentreY;
    float OffsetX;  // texture position under the disc centre, texture pixels
    float OffsetY;
    float Angle;  // texture rotation, radians
};

int32_t LoadBallTexture(int32_t slot, const char* path);
void RollBallTextureForward(BallTextureOverlay* overlay, float distance);
void RollBallTextureSideways(BallTextureOverlay* overlay, float distance);
void SpinBallTexture(BallTextureOverlay* overlay, float amount);
// Steps the colour cycling of texture map `slot` by `seconds`; 0 for a slot
// of 4 or more or without picture.
int32_t CycleBallTextureColours(int32_t slot, float seconds);

// Draws the overlay's texture into `copy`, a copy of the frame `framePixels`
// (both width x height), leaving the frame's transparent pixels as they are.
void DrawBallTexture(const uint8_t* framePixels, uint8_t* copy, int32_t width, int32_t height,
                     uint8_t transparentIndex, const BallTextureOverlay* overlay);
