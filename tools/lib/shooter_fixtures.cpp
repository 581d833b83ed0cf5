/*
 * Makes stand-alone sprite files for the shooter layer, plus a boss mask and a table camera. Both
 * byte makers follow one path: build the frames, check them against the sprite art rules, add a
 * grey palette and call the sprite writer. An empty vector means failure, with the file's name put
 * before the reason. The tree and archive functions run the whole fixture list through the first
 * maker and stop at the first failure.
 */
#include "lib/shooter_fixtures.h"

#include <cstring>

#include "lib/archive_writer.h"
#include "lib/sprite_writer.h"

namespace zdat {

namespace {

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<ShooterFixture>& ShooterFixtureList() {
    static const std::vector<ShooterFixture> kList = {
        {"RES\\ANIM\\SSHIPS\\S_CRABBY.IMG", 6 * 40, 1}, {"RES\\ANIM\\SSHIPS\\S_ANT.IMG", 5 * 40, 1},
        {"RES\\ANIM\\SSHIPS\\S_SNAKE.IMG", 4 * 40, 1},  {"RES\\ANIM\\SSHIPS\\S_CLAW.IMG", 5 * 40, 1},
        {"RES\\ANIM\\SSHIPS\\S_DFNDR.IMG", 3 * 40, 1},  {"RES\\ANIM\\SSHIPS\\M_ULITKA.IMG", 30, 1},
        {"RES\\ANIM\\SSHIPS\\M_BALL.IMG", 40, 1},       {"RES\\ANIM\\SSHIPS\\M_GATES.IMG", 46, 1},
        {"RES\\ANIM\\SSHIPS\\M_TRI.IMG", 48, 1},        {"RES\\ANIM\\SSHIPS\\M_CANNON.IMG", 33, 1},
        {"RES\\ANIM\\EXPLS\\EXPLOS_1.IMG", 15 * 6, 1},  {"RES\\ANIM\\EXPLS\\EXPLOS_2.IMG", 13 * 6, 1},
        {"RES\\ANIM\\EXPLS\\FL_FLIP2.IMG", 15 * 6, 1},  {"RES\\ANIM\\EXPLS\\FL_FLIPP.IMG", 15 * 6, 1},
        {"RES\\ANIM\\BONUSES\\S_BLUE.IMG", 7, 2},       {"RES\\ANIM\\BONUSES\\S_GREEN.IMG", 7, 2},
        {"RES\\ANIM\\BONUSES\\S_ORANGE.IMG", 7, 2},     {"RES\\ANIM\\BONUSES\\S_RED.IMG", 7, 2},
        {"RES\\ANIM\\BONUSES\\S_YELLOW.IMG", 7, 2},     {"RES\\ANIM\\EXPLS\\FL_GREEN.IMG", 7, 2},
        {"RES\\ANIM\\SHOTS\\A_MAGENT.IMG", 100, 1},     {"RES\\ANIM\\SHOTS\\A_GREEN.IMG", 100, 1},
        {"RES\\ANIM\\SHOTS\\A_GOLDEN.IMG", 100, 1},     {"RES\\ANIM\\SHOTS\\A_RED.IMG", 100, 1},
        {"RES\\ANIM\\SHOTS\\M_RED.IMG", 100, 1},        {"RES\\ANIM\\BONUSES\\BON_EL.IMG", 8, 2},
        {"RES\\ANIM\\BONUSES\\BON_MB2.IMG", 8, 2},      {"RES\\ANIM\\BONUSES\\BON_FB.IMG", 8, 2},
        {"RES\\ANIM\\BONUSES\\BON_SH.IMG", 8, 2},       {"RES\\ANIM\\BONUSES\\BON_RE.IMG", 8, 2},
        {"RES\\ANIM\\BONUSES\\BON_ICE.IMG", 8, 2},      {"RES\\ANIM\\BONUSES\\BON_FAT.IMG", 8, 2},
        {"RES\\ANIM\\BONUSES\\BON_TIME.IMG", 8, 2},
    };
    return kList;
}

std::vector<uint8_t> ShooterFixtureBytes(const ShooterFixture& fixture, int32_t side, std::string* error) {
    std::vector<SpriteArtFrame> frames(static_cast<size_t>(fixture.frames));
    const int32_t c2 = side * side;
    for (int32_t f = 0; f < fixture.frames; ++f) {
        SpriteArtFrame& a = frames[static_cast<size_t>(f)];
        a.width = a.height = side;
        a.hotSpotX = a.hotSpotY = side / 2;
        a.pixels.assign(static_cast<size_t>(c2), 0);
        // Colours run from 10 to 245 and never hit the transparent 0. Frame 235 gets 245 and frame
        // 236 starts again at 10, which the 240 frames of S_CRABBY do reach.
        const uint8_t colour = static_cast<uint8_t>(10 + f % 236);
        for (int32_t y = 0; y < side; ++y) {
            for (int32_t x = 0; x < side; ++x) {
                // Distances are taken from pixel centres in half-pixel units, which keeps the disc
                // symmetric for even sides without fractions. For side 8, dx runs over the odd
                // numbers from -7 to 7 against a squared radius of 64: pixel (1, 0) gives 25 + 49
                // = 74 and stays clear, while (2, 0) gives 9 + 49 = 58 and is filled.
                const int32_t dx = 2 * x + 1 - side, dy = 2 * y + 1 - side;
                if (dx * dx + dy * dy <= c2) a.pixels[static_cast<size_t>(y * side + x)] = colour;
            }
        }
    }
    std::string why;
    // Checked before the writer runs, so a broken rule is reported under the fixture's name.
    if (!CheckSpriteArtRules(frames, &why)) {
        Fail(error, fixture.name + ": " + why);
        return {};
    }
    Bytes palette(768);
    for (int32_t i = 0; i < 256; ++i) {
        for (int32_t k = 0; k < 3; ++k) palette[static_cast<size_t>(3 * i + k)] = static_cast<uint8_t>(i);
    }
    SpriteFileParts parts;
    parts.palettes = JoinPalettes({palette});
    std::vector<uint8_t> bytes = WriteSpriteFile(frames, fixture.mode, parts, &why);
    if (bytes.empty()) Fail(error, fixture.name + ": " + why);
    return bytes;
}

const char kBossMaskFixtureName[] = "RES\\MASK\\M_ULI10.IMG";

std::vector<uint8_t> BossMaskFixtureBytes(int32_t mode, std::string* error) {
    std::vector<std::vector<MaskShape>> shapes;
    for (int32_t f = 0; f < 10; ++f) {
        // The three discs share one centre and are listed from the largest to the smallest. The
        // block moves 20 pixels a frame, from x = 20 in frame 0 to x = 200 in frame 9, where it
        // ends at 230, inside the 286-pixel width. It is 30 wide, so its places in neighbouring
        // frames overlap by 10 pixels.
        shapes.push_back({{24, true, 143, 138, 125, 0},
                          {19, true, 143, 138, 95, 0},
                          {16, true, 143, 138, 50, 0},
                          {14, false, 20 + 20 * f, 10, 30, 20}});
    }
    const std::vector<SpriteArtFrame> frames = MaskFrames(286, 276, shapes);
    std::string why;
    if (!CheckSpriteArtRules(frames, &why)) {
        Fail(error, std::string(kBossMaskFixtureName) + ": " + why);
        return {};
    }
    Bytes palette(768);
    // Entry n becomes the grey (n, n, n), since three bytes in a row share i / 3.
    for (int32_t i = 0; i < 768; ++i) palette[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
    SpriteFileParts parts;
    parts.palettes = JoinPalettes({palette});
    std::vector<uint8_t> bytes = WriteSpriteFile(frames, mode, parts, &why);
    if (bytes.empty()) Fail(error, std::string(kBossMaskFixtureName) + ": " + why);
    return bytes;
}

DepthCamera DemoTableCamera() {
    // Value-initialised, so the fields not set below, such as the offsets, are 0.
    DepthCamera c{};
    c.fx = -2040.0f;
    c.fy = 2040.0f;
    c.cx = 512.0f;
    c.cy = 317.0f;
    // The first nine values are a rotation about the x axis, with sin 35° = 0.573576 and cos 35° =
    // 0.819152; the last three are the translation.
    const float m[12] = {1, 0,         0,         0,      0.573576f,   -0.819152f,
                         0, 0.819152f, 0.573576f, -3.69f, -630.93408f, -5598.932751f};
    std::memcpy(c.m, m, sizeof m);
    c.zHigh = -4900.0f;
    c.zLow = -9500.0f;
    return c;
}

bool WriteShooterFixtureTree(const std::string& dir, std::string* error) {
    for (const ShooterFixture& f : ShooterFixtureList()) {
        // On failure the reason is already in `error`, and files written earlier stay on disk.
        const std::vector<uint8_t> bytes = ShooterFixtureBytes(f, 8, error);
        if (bytes.empty()) return false;
        if (!WriteFileBelow(dir, f.name, bytes, error)) return false;
    }
    return true;
}

bool AddShooterFixtures(ArchiveWriter* archive, std::string* error) {
    for (const ShooterFixture& f : ShooterFixtureList()) {
        std::vector<uint8_t> bytes = ShooterFixtureBytes(f, 8, error);
        // The emptiness test comes first, so a failed fixture never reaches the archive and its
        // own reason is kept.
        if (bytes.empty() || !archive->Add(f.name, std::move(bytes), error)) return false;
    }
    return true;
}

}  // namespace zdat
