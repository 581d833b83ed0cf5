// A ball texture's SCREEN picture loaded into a slot, its colours cycled and
// the texture drawn over a ball frame through the shading table, as the ball
// display does every frame.
#include <cstring>

#include "graphics/ball_texture_overlay.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"

namespace {

constexpr int32_t kFrameSide = 40;
uint8_t g_maps[kMapsTableSize];

}  // namespace

// The first byte also picks the slot, the radius and the texture's offset.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Filled once: a loop per input over the whole table cost more than the code under test.
    static const bool filled = [] {
        for (int32_t i = 0; i < kMapsTableSize; ++i) g_maps[i] = static_cast<uint8_t>(i ^ (i >> 8));
        return true;
    }();
    (void)filled;
    MapsTable = g_maps;
    const char* name = PutFuzzInput(data, size);
    const uint8_t settings = size ? data[0] : 0;
    const int32_t slot = (settings >> 2) % kBallTextureMapCount;
    if (LoadBallTexture(slot, name)) {
        const BallTextureMap& map = BallTextureMaps[slot];
        FetchTexel(&map, 0, 0);
        FetchTexel(&map, map.Picture.width - 1, map.Picture.height - 1);
        FetchTexel(&map, map.Picture.width, -1);
        uint8_t frame[kFrameSide * kFrameSide];
        uint8_t copy[kFrameSide * kFrameSide];
        for (int32_t i = 0; i < kFrameSide * kFrameSide; ++i) frame[i] = static_cast<uint8_t>(i % 5);
        BallTextureOverlay overlay{};
        overlay.TextureMap = static_cast<uint32_t>(slot);
        overlay.Radius = 4 + (settings >> 4) * 9;  // up to past the largest radius
        overlay.CentreX = kFrameSide / 2;
        overlay.CentreY = kFrameSide / 2 + (settings & 1) * 15;
        const float steps[] = {0.0f, 0.05f, 0.5f, 3.0f};
        for (float seconds : steps) {
            CycleBallTextureColours(slot, seconds);
            RollBallTextureForward(&overlay, 7.5f);
            RollBallTextureSideways(&overlay, -3.25f);
            SpinBallTexture(&overlay, 0.75f);
            std::memcpy(copy, frame, sizeof copy);
            DrawBallTexture(frame, copy, kFrameSide, kFrameSide, 0, &overlay);
        }
    }
    ReleaseBallTextures();
    MapsTable = nullptr;
    return 0;
}
