#pragma once
// Fixture files of the shooter layer: the 33 SPRITE files the enemy units,
// bosses, effects, shots and pickups load, with the frame counts the demo data
// gives them, but small plain frames (hot spot at the centre). The demo art
// draws the real ones.

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/depth_maps.h"

namespace zdat {

class ArchiveWriter;

struct ShooterFixture {
    std::string name;  // program name, "RES\ANIM\SSHIPS\S_CRABBY.IMG"
    int32_t frames;
    int32_t mode;  // SPRITE storage mode
};

// The 33 files in the order of the game's table of shooter sprite files.
const std::vector<ShooterFixture>& ShooterFixtureList();

// The file of one fixture: frames of side x side pixels, frame f a disc of
// colour 10 + f % 236 keyed on 0 around it, one grey palette. Empty with a
// reason when the writer refuses.
std::vector<uint8_t> ShooterFixtureBytes(const ShooterFixture& fixture, int32_t side = 8,
                                         std::string* error = nullptr);

// The boss-0 collision mask "RES\MASK\M_ULI10.IMG": 10 frames of 286 x 276,
// hot spot (0, 0), around the centre (143, 138) a hull disc of 24 (radius
// 125), a deck disc of 19 (95) and a core disc of 16 (50), and in frame f a
// 30 x 20 block of 14 at (20 + 20 f, 10); 0 elsewhere. Stored in `mode`.
extern const char kBossMaskFixtureName[];
std::vector<uint8_t> BossMaskFixtureBytes(int32_t mode = 1, std::string* error = nullptr);

// The demo table's camera as its depth map stores it: pitched 35 degrees
// down, 6500 from the table's middle. Fixtures that place shooter sprites
// without the demo data install it in TableDepthMap.camera.
DepthCamera DemoTableCamera();

// All 33 below dir at their program names ('\' separates folders).
bool WriteShooterFixtureTree(const std::string& dir, std::string* error = nullptr);
// All 33 as archive members.
bool AddShooterFixtures(ArchiveWriter* archive, std::string* error = nullptr);

}  // namespace zdat
