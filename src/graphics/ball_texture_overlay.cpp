#include "graphics/ball_texture_overlay.h"

// The ball is drawn without its rolled texture for now.
int32_t LoadBallTexture(int32_t slot, const char* path) {
    (void)path;
    return slot >= 0 && slot < 4 ? 1 : 0;
}

void RollBallTextureForward(BallTextureOverlay* overlay, float distance) {
    (void)overlay;
    (void)distance;
}

void RollBallTextureSideways(BallTextureOverlay* overlay, float distance) {
    (void)overlay;
    (void)distance;
}

void SpinBallTexture(BallTextureOverlay* overlay, float amount) {
    (void)overlay;
    (void)amount;
}

// No texture pictures are loaded yet, so there is nothing to cycle.
int32_t CycleBallTextureColours(int32_t slot, float seconds) {
    (void)slot;
    (void)seconds;
    return 0;
}

void DrawBallTexture(const uint8_t* framePixels, uint8_t* copy, int32_t width, int32_t height,
                     uint8_t transparentIndex, const BallTextureOverlay* overlay) {
    (void)framePixels;
    (void)copy;
    (void)width;
    (void)height;
    (void)transparentIndex;
    (void)overlay;
}
