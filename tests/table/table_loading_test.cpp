// Table loading on a fixture table written by the project's writers: what a
// load fills in every display mode, and each malformed member refused.

#include "table/table_loading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/sound_slots.h"
#include "game/level_script.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "lib/container_writer.h"
#include "lib/raster_writers.h"
#include "lib/sprite_writer.h"
#include "platform/backend.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "shell/main_window.h"
#include "shell/screens.h"
#include "shell/startup.h"
#include "support/program_state_reset.h"
#include "support/shell_fixture.h"
#include "support/synthetic_table.h"
#include "support/table_fixture.h"
#include "table/backdrop.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace {

using zeph_test::TableMembers;
using Bytes = std::vector<uint8_t>;

// Turns a display format into the bit count shown in the trace label of a failing mode. 555 is
// reported as 15 so that it can be told from 565, and the default branch answers 32 for the
// remaining 32-bit format.
int32_t BitsOf(DisplayFormat format) {
    switch (format) {
        case kDisplayFormat8Bit:
            return 8;
        case kDisplayFormat555:
            return 15;
        case kDisplayFormat565:
            return 16;
        case kDisplayFormat24Bit:
            return 24;
        default:
            return 32;
    }
}

// Gives each case a mounted table archive and a prepared display. A case calls Prepare with the
// fixture members, or with a copy altered through With, then LoadTable, then inspects the
// program's globals and the trace lines. Prepare may run many times in one test, so it resets
// everything itself and does not rely on SetUp.
class TableLoadingTest : public zeph_test::ShellTest {
  protected:
    // A fresh program with `members` mounted and the display of the mode set
    // up as start-up does before the table loads.
    void Prepare(const TableMembers& members, int32_t width, DisplayFormat format) {
        zeph_test::ResetProgramState();
        // Clearing the journal makes TableTraces report only what happened since this Prepare.
        // Without it, the count of one trace line per refused load would include the lines of
        // earlier cases.
        plat::headless::ClearJournal();
        // The same path is rewritten on each call, so a loop over many cases keeps one archive in
        // the work directory.
        const std::string path = dir_.path() + "/T.DAT";
        ASSERT_TRUE(zeph_test::WriteTableArchive(members, path));
        ASSERT_EQ(MountArchive(path.c_str()), 1);
        ASSERT_TRUE(zeph_test::PrepareDisplayForTable(width, format));
    }

    // The fixture with one member replaced (empty bytes: removed).
    static TableMembers With(const std::string& name, const Bytes& bytes) {
        // Works on its own copy, so replacing or erasing a member does not alter the fixture used
        // by the next case.
        TableMembers m = zeph_test::FixtureTableMembers();
        if (bytes.empty()) {
            m.erase(name);
        } else {
            m[name] = bytes;
        }
        return m;
    }

    // Picks the table loader's own trace lines out of the journal. A load that succeeds is
    // expected to leave none and a refused one exactly one.
    static std::vector<std::string> TableTraces() { return zeph_test::JournalLinesWith("trace table:"); }

    zeph_test::TempWorkDir dir_;
};

// The distance MeasureFrameRadii finds from (x, x) to the disc's edge, scanned
// in the frame's own pixels.
int32_t ScanEdgeDistance(const uint8_t* px, int32_t w, int32_t x, uint8_t transparent) {
    // The measuring point has equal coordinates, so x selects the row as well as the starting
    // column.
    const uint8_t* line = px + int64_t(x) * w;
    // Stays 0 when the row holds no transparent pixel on either side of the point.
    int32_t d = 0;
    for (int32_t j = x; j < w; ++j)
        if (line[j] == transparent) {
            // The first transparent pixel to the right counts with two pixels added. With x = 62
            // and the first transparent pixel at 123, the distance is 123 - 62 + 2 = 63.
            d = j - x + 2;
            break;
        }
    for (int32_t j = x; j >= 0; --j)
        if (line[j] == transparent) {
            // The left side uses the same rule and replaces the right result only when it is
            // larger, so the function returns the greater of the two distances.
            if (x - j + 2 > d) d = x - j + 2;
            break;
        }
    return d;
}

// Runs fifteen loads, three widths by five formats, each from a fresh Prepare. What depends on the
// display is compared with Display or with a value chosen by width; the collision map, sound field
// and flipper masks must come out the same in each mode.
TEST_F(TableLoadingTest, FixtureLoadsInEveryDisplayMode) {
    for (int32_t width : {1024, 800, 640}) {
        for (DisplayFormat format : {kDisplayFormat8Bit, kDisplayFormat555, kDisplayFormat565,
                                     kDisplayFormat24Bit, kDisplayFormat32Bit}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(BitsOf(format)));
            Prepare(zeph_test::FixtureTableMembers(), width, format);
            // Taken after Prepare, because the display setup may choose the value. The load has to
            // leave it as it found it, whatever it was.
            const int32_t remap = RemapSpritesToPalette;
            ASSERT_EQ(LoadTable(), 1);
            EXPECT_TRUE(TableTraces().empty());
            EXPECT_EQ(RemapSpritesToPalette, remap);
            EXPECT_EQ(PaletteCaptureTarget, nullptr);

            // The collision map and the sound field keep the table's own 1024 x 2048 in each mode,
            // while the depth map below follows the display size.
            EXPECT_EQ(CollisionMap.width, 1024);
            EXPECT_EQ(CollisionMap.height, 2048);
            EXPECT_EQ(SoundFieldWidth, 1024);
            EXPECT_EQ(SoundFieldHeight, 2048);
            EXPECT_EQ(TableDepthMap.width, Display.width);
            EXPECT_EQ(TableDepthMap.height, Display.height);
            for (const FlipperRecord& f : Flippers) {
                EXPECT_EQ(f.DepthFrames.layerCount, 24);
                // The masks keep the table's resolution and sit at the hit box, hidden.
                ASSERT_EQ(f.MaskAnimation.FrameCount, 30);
                EXPECT_EQ(f.MaskAnimation.Frames[29].Width, f.HitBox.Width);
                EXPECT_EQ(f.MaskInstance.Animation, &f.MaskAnimation);
                // The expected position comes from running SpriteSetPosition on a scratch
                // instance, not from the hit box numbers themselves, so any adjustment that
                // function makes is on both sides of the comparison.
                SpriteInstance placed{};
                placed.Animation = f.MaskInstance.Animation;
                SpriteSetPosition(&placed, f.HitBox.X, f.HitBox.Y, -1);
                EXPECT_EQ(f.MaskInstance.X, placed.X);
                EXPECT_EQ(f.MaskInstance.Y, placed.Y);
                EXPECT_EQ(f.MaskInstance.Depth, -1);
            }
            // The object sets, the menu images and their shift.
            for (int32_t slot = 30; slot < 40; ++slot)
                EXPECT_GE(TrueColorSprites[slot].frameCount, 4) << slot;
            for (const MenuImage& m : MenuImages) EXPECT_EQ(TrueColorSprites[m.Slot].frameCount, 4) << m.Slot;
            // Slot 200 serves as scratch: the same image is loaded again at (0, 0) to learn its
            // unshifted position, and the difference is the shift the table load applied. The
            // expected values are 52 x width / 1024 with the fraction dropped: 40.625 gives 40 at
            // 800 and 32.5 gives 32 at 640.
            ASSERT_EQ(LoadTrueColorSprite(200, "RES\\UI\\MMNEW.J24", nullptr, 0, 0), 1);
            EXPECT_EQ(TrueColorSprites[161].x - TrueColorSprites[200].x, width == 1024  ? -52
                                                                         : width == 800 ? -40
                                                                                        : -32);
            // Reuses the scratch slot for a pause menu image, whose x must equal that of the plain
            // load: no sideways shift is applied to it.
            ASSERT_EQ(LoadTrueColorSprite(200, "RES\\UI\\PMRET.J24", nullptr, 0, 0), 1);
            EXPECT_EQ(TrueColorSprites[171].x, TrueColorSprites[200].x);
            EXPECT_EQ(MainMenu.Selected, 0);
            EXPECT_EQ(PauseMenu.Selected, 1);
            // The flipper sets and the overlay; the shading table as written.
            EXPECT_EQ(TrueColorSprites[0].frameCount, 24);
            EXPECT_EQ(TrueColorSprites[1].frameCount, 24);
            EXPECT_EQ(TrueColorSprites[FlipperOverlaySlot].frameCount, 97);
            const Bytes& maps = zeph_test::FixtureTableMembers().at("RES\\TABLES\\P_FIELD.MAM");
            // Asserted rather than expected, since the memcmp that follows reads through the
            // pointer.
            ASSERT_NE(MapsTable, nullptr);
            EXPECT_EQ(std::memcmp(MapsTable, maps.data() + 828, 65536), 0);

            // The ball: 50 layered frames, radii measured at trunc(63 x scale) - 1.
            const SpriteAnimation& ball = SpriteAnimations[0];
            // The loop below indexes fifty frames, so a wrong count has to end the test at this
            // point.
            ASSERT_EQ(ball.FrameCount, 50);
            EXPECT_NE(ball.PlaneScratch, nullptr);
            // At 800 the product is 63 x 0.78125 = 49.2, which gives 48; at 640 it is 63 x 0.625 =
            // 39.4, which gives 38.
            const int32_t point = width == 1024 ? 62 : width == 800 ? 48 : 38;
            for (int32_t f = 0; f < 50; ++f) {
                const AnimationFrame& fr = ball.Frames[f];
                // Measured again on the frame as loaded, after any scaling, so the expected
                // distance holds for each width without a table of numbers.
                EXPECT_EQ(FrameEdgeDistances[f],
                          ScanEdgeDistance(fr.Pixels, fr.Width, point, fr.TransparentIndex))
                    << f;
            }
            for (int32_t k = 0; k < 3; ++k) {
                // The first three instances share one animation and test depth against the table's
                // depth map. The comparison is by pointer, so replacing the map's pixels later
                // means setting these instances again.
                const SpriteInstance& s = SpriteInstances[k];
                EXPECT_EQ(s.Animation, &ball);
                EXPECT_EQ(s.Frame, 0);
                EXPECT_EQ(s.Layered, 1);
                EXPECT_EQ(s.DepthTest, 1);
                EXPECT_EQ(s.DepthMap, TableDepthMap.pixels);
                EXPECT_EQ(s.Depth, -15500);
            }

            // The game data: objects copied, digits and the quick-tips indicator, level 1.
            EXPECT_EQ(std::memcmp(TableObjects, TableObjectDefinitions.data(), sizeof TableObjects), 0);
            EXPECT_EQ(SpriteAnimations[DigitAnimationSlot].FrameCount, 10);
            EXPECT_EQ(SpriteAnimations[QuickTipsIndicatorSlot].FrameCount, 4);
            EXPECT_EQ(SpriteInstances[QuickTipsIndicatorSlot].Animation,
                      &SpriteAnimations[QuickTipsIndicatorSlot]);
            EXPECT_EQ(BackgroundIndex, 0);
            EXPECT_EQ(CurrentLevel.Valid, 1);
            EXPECT_STREQ(CurrentLevelName, "LEVEL 1");
        }
    }
}

// At 1024 the measured radii are those of the written frames themselves.
TEST_F(TableLoadingTest, BallRadiiAtFullSizeMatchTheWrittenDiscs) {
    // Needs the 1024 mode, where the discs keep their written size and the distance can be worked
    // out from the radius alone.
    Prepare(zeph_test::FixtureTableMembers(), 1024, kDisplayFormat32Bit);
    ASSERT_EQ(LoadTable(), 1);
    for (int32_t f = 0; f < 50; ++f) {
        // Row 62 of a disc of radius r about (63, 63): the run ends where x - 63
        // passes sqrt(r^2 - 1), the far side one further from 62.
        const int32_t r = zeph_test::FixtureBallRadius(f);
        // Row 62 lies one above the centre, hence the 1 under the root. A radius of 60 gives
        // sqrt(3599) = 59.99, so half is 59.
        const int32_t half = static_cast<int32_t>(std::floor(std::sqrt(double(r) * r - 1.0)));
        // The first transparent column is 63 + half + 1. For half = 59 that is 123, and the
        // distance from column 62 is 123 - 62 + 2 = 63.
        const int32_t right = (63 + half + 1) - 62 + 2;
        // For half = 59 the first transparent column on the left is 3, giving 62 - 3 + 2 = 61.
        // Measuring from 62 instead of 63 makes the right side longer by two.
        const int32_t left = 62 - (63 - half - 1) + 2;
        EXPECT_EQ(FrameEdgeDistances[f], std::max(left, right)) << f;
    }
}

// Checks the definition table directly, with no archive and no load. Entries 0 to 9 are compared
// field by field with the rows, and the rest must be blank.
TEST_F(TableLoadingTest, TheDefinitionsAreTheTablesTen) {
    struct Row {
        int32_t type, x, y, surface;
        const char* file;
        int32_t slot, period;
    };
    // Row i is compared with entry i, so the order matters. Slots do not follow it throughout:
    // entries 6 and 7 use slots 38 and 39, while entries 8 and 9 use 36 and 37.
    const Row rows[] = {
        {2, 408, 1800, 22, "RES\\ANIM\\REBOUNDL.J24", 30, 30},
        {2, 610, 1800, 22, "RES\\ANIM\\REBOUNDR.J24", 31, 30},
        {18, 319, 1718, 18, "RES\\ANIM\\ROLL.J24", 32, 30},
        {18, 705, 1718, 18, "RES\\ANIM\\ROLR.J24", 33, 30},
        {22, -1, -1, -1, "RES\\ANIM\\DISPL.J24", 34, 50},
        {22, -1, -1, -1, "RES\\ANIM\\DISPR.J24", 35, 50},
        {3, -1, -1, -1, "RES\\ANIM\\FLAMPL.J24", 38, 30},
        {3, -1, -1, -1, "RES\\ANIM\\FLAMPR.J24", 39, 30},
        {23, -1, -1, -1, "RES\\ANIM\\INDIL.J24", 36, 50},
        {23, -1, -1, -1, "RES\\ANIM\\INDIR.J24", 37, 50},
    };
    for (int32_t i = 0; i < TableObjectCount; ++i) {
        const TableObject& o = TableObjectDefinitions[i];
        // Holds for used and unused entries alike: no link, no image mask file and no depth frames
        // file.
        EXPECT_EQ(o.Link, -1) << i;
        EXPECT_EQ(o.ImageMaskFile[0], 0) << i;
        EXPECT_EQ(o.DepthFramesFile[0], 0) << i;
        if (i < 10) {
            const Row& r = rows[i];
            EXPECT_EQ(o.ObjectType, r.type) << i;
            EXPECT_EQ(o.CentreX, r.x) << i;
            EXPECT_EQ(o.CentreY, r.y) << i;
            EXPECT_EQ(o.Surface, r.surface) << i;
            EXPECT_STREQ(o.ImageFile, r.file) << i;
            EXPECT_EQ(o.ImageSlot, r.slot) << i;
            EXPECT_EQ(o.FramePeriod, r.period) << i;
        } else {
            // A blank entry is all zeros except for Link, which is -1. Comparing the whole entry
            // also catches a stray value in a field the rows do not list.
            TableObject zero{};
            zero.Link = -1;
            EXPECT_EQ(std::memcmp(&o, &zero, sizeof o), 0) << i;
        }
    }
}

// A screen file of the given size with all pixels 0. The map cases vary only its dimensions.
Bytes ScreenOf(int32_t w, int32_t h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h), 0);
    return zdat::WriteScreenFile(w, h, px.data(), nullptr);
}

// A depth map of one constant depth, with the fixture's camera moved to the given offset, so size
// and offset can be varied separately.
Bytes DepthOf(int32_t w, int32_t h, int32_t ox, int32_t oy) {
    std::vector<int16_t> px(size_t(w) * size_t(h), 8000);
    DepthCamera c = zeph_test::FixtureTableCamera();
    c.offsetX = ox;
    c.offsetY = oy;
    return zdat::WriteDepthMapFile(w, h, px.data(), c);
}

// A depth layer set with the size and offset that the right flipper picture cases also use, 76 x
// 58 at (512, 652), so only the layer count differs between cases.
Bytes LayersOf(int32_t count) {
    std::vector<int16_t> px(size_t(76) * 58 * count, 9000);
    DepthCamera c = zeph_test::FixtureTableCamera();
    c.offsetX = 512;
    c.offsetY = 652;
    return zdat::WriteDepthLayersFile(76, 58, count, px.data(), c);
}

// A ball sprite with a chosen frame count. The frames are 128 x 128 and transparent apart from one
// pixel at (63, 63).
Bytes BallOf(int32_t frames) {
    std::vector<zdat::SpriteArtFrame> f(static_cast<size_t>(frames));
    for (zdat::SpriteArtFrame& a : f) {
        a.width = a.height = 128;
        a.pixels.assign(128 * 128, 0);
        a.pixels[63 * 128 + 63] = 20;
    }
    zdat::SpriteFileParts parts;
    parts.palettes = zdat::JoinPalettes({Bytes(768, 0)});
    return zdat::WriteSpriteFile(f, 0, parts);
}

// The fixture's left mask with `frames` frames, frame 3 of size w x h.
Bytes MaskOf(int32_t frames, int32_t w, int32_t h, int32_t hotX = 0) {
    SyntheticMask mask = MakeFlipperMask(0);
    std::vector<zdat::SpriteArtFrame> f;
    for (int32_t p = 0; p < frames; ++p) {
        zdat::SpriteArtFrame a;
        // Sized from the left flipper's hit box, which the mask frames have to match for the table
        // to load.
        a.width = Flippers[0].HitBox.Width;
        a.height = Flippers[0].HitBox.Height;
        // The remainder lets a mask exceed thirty frames: the 31st, p = 30, repeats frame 0.
        a.pixels = mask.frames[size_t(p % 30)];
        // Only frame 3 takes the requested size and hot spot, so a refusal shows that the load
        // looks beyond the first frame. Its pixels are refilled to fit the new size, even when
        // that equals the hit box.
        if (p == 3) {
            a.width = w;
            a.height = h;
            a.hotSpotX = hotX;
            a.pixels.assign(size_t(w) * size_t(h), 11);
        }
        f.push_back(a);
    }
    zdat::SpriteFileParts parts;
    parts.palettes = zdat::JoinPalettes({Bytes(768, 0)});
    return zdat::WriteSpriteFile(f, 1, parts);
}

// Cuts the fixture member to half its length, so the data ends before the content its start
// describes.
Bytes Truncated(const std::string& name) {
    Bytes b = zeph_test::FixtureTableMembers().at(name);
    b.resize(b.size() / 2);
    return b;
}

// Loads the table once per case with a single member altered. A required member that is missing or
// malformed must stop the load with one trace line naming it; an optional one may be missing
// without any trace.
TEST_F(TableLoadingTest, MalformedMembersAreRefusedWithOneTraceLine) {
    const std::string map = "RES\\MASK\\P_MASK2.LSC", depth = "RES\\Z\\P_FIELD.Z16",
                      ball = "RES\\ANIM\\BALL.IMG";
    struct Case {
        const char* what;
        std::string member;
        Bytes bytes;  // empty: the member is missing
        // The expected result of LoadTable, which also decides whether a trace line is looked for.
        int32_t loads;
    };
    // Limits are pinned from both sides where possible: a map height of 2033 is refused and 2034
    // accepted, 16 depth layers or pictures are refused and 17 accepted, and a mask needs exactly
    // 30 frames, so 29 and 31 both fail. Cases with empty bytes and a result of 1 mark the
    // optional members.
    const Case cases[] = {
        {"map missing", map, {}, 0},
        {"map 1000 wide", map, ScreenOf(1000, 2048), 0},
        {"map 2033 high", map, ScreenOf(1024, 2033), 0},
        {"map 2034 high", map, ScreenOf(1024, 2034), 1},
        {"depth missing", depth, {}, 0},
        {"depth 767 high", depth, DepthOf(1024, 767, 0, 0), 0},
        {"depth at (0, 1)", depth, DepthOf(1024, 768, 0, 1), 0},
        {"depth at (1, 0)", depth, DepthOf(1024, 768, 1, 0), 0},
        {"right depth set missing", "RES\\Z\\FR.ZS2", {}, 0},
        {"right depth set of 16", "RES\\Z\\FR.ZS2", LayersOf(16), 0},
        {"right depth set of 17", "RES\\Z\\FR.ZS2", LayersOf(17), 1},
        {"left mask missing", "RES\\MASK\\F_L.IMG", {}, 0},
        {"left mask of 29", "RES\\MASK\\F_L.IMG", MaskOf(29, 106, 100), 0},
        {"left mask of 31", "RES\\MASK\\F_L.IMG", MaskOf(31, 106, 100), 0},
        {"left mask frame 105 wide", "RES\\MASK\\F_L.IMG", MaskOf(30, 105, 100), 0},
        {"left mask frame 99 high", "RES\\MASK\\F_L.IMG", MaskOf(30, 106, 99), 0},
        {"left mask hot spot", "RES\\MASK\\F_L.IMG", MaskOf(30, 106, 100, 1), 0},
        {"left mask of 30", "RES\\MASK\\F_L.IMG", MaskOf(30, 106, 100), 1},
        {"left mask truncated", "RES\\MASK\\F_L.IMG", Truncated("RES\\MASK\\F_L.IMG"), 0},
        {"ball missing", ball, {}, 0},
        {"ball of 49", ball, BallOf(49), 0},
        {"ball truncated", ball, Truncated(ball), 0},
        {"shading table missing", "RES\\TABLES\\P_FIELD.MAM", {}, 1},
        {"right pictures missing", "RES\\ANIM\\FR.J24", {}, 0},
        {"right pictures of 16", "RES\\ANIM\\FR.J24", zeph_test::FixtureSpr24(76, 58, 512, 652, 16, 0), 0},
        {"right pictures of 17", "RES\\ANIM\\FR.J24", zeph_test::FixtureSpr24(76, 58, 512, 652, 17, 0), 1},
        {"overlay missing", "RES\\ANIM\\FLIT.J24", {}, 0},
        {"overlay of 96", "RES\\ANIM\\FLIT.J24", zeph_test::FixtureSpr24(152, 58, 436, 652, 96, 1), 0},
        {"digits missing", "RES\\ANIM\\DIGIT.IMG", {}, 1},
        {"indicator missing", "RES\\ANIM\\FM_02.IMG", {}, 1},
        {"level script missing", "RES\\SA_LEVEL.SCC", {}, 1},
        {"last menu image missing", "RES\\UI\\PMQW.J24", {}, 0},
        {"an object set missing", "RES\\ANIM\\REBOUNDL.J24", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A full reset for each case keeps what a refused load left half filled from reaching the
        // next one.
        Prepare(With(c.member, c.bytes), 1024, kDisplayFormat32Bit);
        const int32_t remap = RemapSpritesToPalette;
        EXPECT_EQ(LoadTable(), c.loads);
        // Both globals are checked after refused loads too, so each early exit has to restore
        // them.
        EXPECT_EQ(RemapSpritesToPalette, remap);
        EXPECT_EQ(PaletteCaptureTarget, nullptr);
        const std::vector<std::string> traces = TableTraces();
        // Without the shading table the load still provides the 65536 bytes, all zero, so code
        // indexing MapsTable has memory to read.
        if (c.member == "RES\\TABLES\\P_FIELD.MAM") {
            ASSERT_NE(MapsTable, nullptr);
            for (int32_t i = 0; i < 65536; ++i) ASSERT_EQ(MapsTable[i], 0) << i;
        }
        if (c.member == "RES\\ANIM\\REBOUNDL.J24") {
            // The rebound still answers to its surface; it has nothing to draw.
            EXPECT_EQ(TableObjects[0].Surface, 22);
            EXPECT_EQ(TrueColorSprites[30].frameCount, 0);
            // The neighbouring set is still loaded, so one missing object set does not stop those
            // after it.
            EXPECT_EQ(TrueColorSprites[31].frameCount, 4);
        }
        if (c.loads) {
            EXPECT_TRUE(traces.empty());
        } else {
            // The count is asserted first, because the next check indexes traces[0].
            ASSERT_EQ(traces.size(), 1u);
            EXPECT_NE(traces[0].find(c.member), std::string::npos) << traces[0];
        }
    }
}

// The table's tuning read overwrites the ball defaults, and the balls take
// the values at once.
TEST_F(TableLoadingTest, TheTuningsBallValuesReachTheBalls) {
    TableMembers m = zeph_test::FixtureTableMembers();
    // The container is built with the hash of the same path the member is stored under. The two
    // strings have to be changed together.
    m["RES\\ZEPHRANT.CDA"] =
        zdat::BuildCdataContainer("PLANEMU 0.0123\n", uint32_t(HashResourceName("RES\\ZEPHRANT.CDA")));
    Prepare(m, 1024, kDisplayFormat32Bit);
    ASSERT_EQ(LoadTable(), 1);
    // Each ball is checked, since the value has to reach the records themselves and not only the
    // tuning default.
    for (const BallRecord& b : Balls) EXPECT_FLOAT_EQ(b.PlaneFriction, 0.0123f);
}

// A second load frees what the first filled (the sanitizer build checks the
// leaks) and ends in the same state.
TEST_F(TableLoadingTest, ASecondLoadReplacesTheFirst) {
    // Uses a reduced width and a 16-bit format, so the sprites are converted again on the second
    // load.
    Prepare(zeph_test::FixtureTableMembers(), 800, kDisplayFormat565);
    ASSERT_EQ(LoadTable(), 1);
    const int32_t firstEdge = FrameEdgeDistances[49];
    // No Prepare comes between the two loads, so the second one starts with everything the first
    // allocated still in place.
    ASSERT_EQ(LoadTable(), 1);
    EXPECT_EQ(SpriteAnimations[0].FrameCount, 50);
    // Frame 49 is the last of the ball. An unchanged distance shows that its pixels were loaded
    // and measured afresh with the same result.
    EXPECT_EQ(FrameEdgeDistances[49], firstEdge);
    EXPECT_EQ(CollisionMap.height, 2048);
    EXPECT_EQ(std::memcmp(TableObjects, TableObjectDefinitions.data(), sizeof TableObjects), 0);
}

}  // namespace
