#pragma once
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
