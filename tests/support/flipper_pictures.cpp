/*
 * Writes made-up flipper pictures and sets up a table, a working directory and a 32-bit display
 * for tests that load them. SetUp stops at the first step that fails, so no test body runs on half
 * a set of files. The colours are computed from flipper, frame or pixel position, which lets a
 * test tell from a pixel which picture it came from.
 */
#include "support/flipper_pictures.h"

#include <filesystem>
#include <vector>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "lib/archive_writer.h"
#include "lib/spr24_writer.h"
#include "support/synthetic_table.h"
#include "table/flippers.h"

// Red rises by 10 and green falls by 9 per frame, while blue tells the flippers apart. Flipper 1,
// frame 2 gives 25, 222, 160, or 0x19DEA0. At frame 23 red is 235 and green 33, so no channel
// spills into its neighbour.
uint32_t FlipperFixtureColour(int i, int k) {
    return static_cast<uint32_t>(10 * k + 5) << 16 | static_cast<uint32_t>(240 - 9 * k) << 8 |
           (i ? 160u : 60u);
}

bool WriteFlipperPictureFixtures(const std::string& root) {
    // Keeps create_directories from throwing; a missing directory then surfaces as a failed write
    // below.
    std::error_code ec;
    std::filesystem::create_directories(root + "/RES/ANIM", ec);
    for (int i = 0; i < 2; ++i) {
        zdat::Spr24Set set;
        set.frameWidth = 8;
        set.frameHeight = 6;
        set.frameCount = 24;
        set.x = i ? 512 : 436;
        set.y = 652;
        for (int k = 0; k < 24; ++k) {
            const uint32_t c = FlipperFixtureColour(i, k);
            for (int p = 0; p < 48; ++p)
                set.rgb.insert(set.rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
        std::vector<uint8_t> file;
        if (!zdat::WriteSpr24File(set, &file) ||
            !zdat::WriteBytesToFile(root + (i ? "/RES/ANIM/FR.J24" : "/RES/ANIM/FL.J24"), file))
            return false;
    }
    zdat::Spr24Set overlay;
    overlay.frameWidth = 16;
    overlay.frameHeight = 6;
    overlay.frameCount = 97;
    overlay.compression = 1;
    overlay.x = 436;
    overlay.y = 652;
    // Red and blue follow the frame and green the pixel. The last pixel of frame 96 is 212, 190,
    // 104, so no value wraps.
    for (int k = 0; k < 97; ++k)
        for (int p = 0; p < 96; ++p)
            overlay.rgb.insert(overlay.rgb.end(), {uint8_t(2 * k + 20), uint8_t(p * 2), uint8_t(200 - k)});
    std::vector<uint8_t> file;
    return zdat::WriteSpr24File(overlay, &file) && zdat::WriteBytesToFile(root + "/RES/ANIM/FLIT.J24", file);
}

void FlipperPicturesTest::SetUp() {
    ResetTableState(seed_);
    ASSERT_FALSE(dir_.path().empty()) << "no temporary working directory";
    ASSERT_TRUE(WriteFlipperPictureFixtures(dir_.path()));
    Display = DisplayDescriptor{};
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat32Bit;
    SetupDisplayDescriptor(&Display);
}

void FlipperPicturesTest::TearDown() {
    for (FlipperRecord& f : Flippers) FreeAnimation(&f.MaskAnimation);
    ResetTrueColorSprites();
    Display = DisplayDescriptor{};
}
