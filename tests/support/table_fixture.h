// A small table that the table loading accepts, written by the project's
// writers: the files LoadTable reads, as archive members by program name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/depth_maps.h"

namespace zeph_test {

using TableMembers = std::map<std::string, std::vector<uint8_t>>;

// The demo table's camera (its depth map's header).
DepthCamera FixtureTableCamera();

// Built once per process: a 1024 x 2048 surface map with both flippers,
// a 1024 x 768 depth map at (0, 0), capsule flipper masks (SPRITE mode 1),
// 24-layer flipper depth sets, a 50-frame ball, the shading table, the digits,
// the quick-tips indicator, the palette, a level script of three levels
// ("LEVEL 0" to "LEVEL 2"), raw 24-frame flipper sets, the 97-frame overlay
// strip, the ten object sets, the 15 menu sets and the three screen sprites.
const TableMembers& FixtureTableMembers();

// An "SPR24" set of `frames` opaque frames, each one colour of its own, at art
// (x, y); compression 1 stores one JPEG strip.
std::vector<uint8_t> FixtureSpr24(int32_t w, int32_t h, int32_t x, int32_t y, int32_t frames,
                                  int32_t compression);

// The ball frame f of the fixture: a disc of index 10 + f centred at (63, 63).
int32_t FixtureBallRadius(int32_t frame);

// The display of a mode with its window, render buffers, palette (from the
// mounted data) and colour tables, as start-up sets them up before the table
// loads; false when a step failed.
bool PrepareDisplayForTable(int32_t width, int32_t format);

// Writes the members as "ZEPHRANT.DAT"-style archive at path; false on failure.
bool WriteTableArchive(const TableMembers& members, const std::string& path);

}  // namespace zeph_test
