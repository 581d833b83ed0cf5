// Layered sprite builds: a base alone against its plain load, layers of other
// hot spots against drawing them as separate instances, refusals (short
// layers, too many frames, every truncation, every allocation) with the
// target empty, the shadow levels of 16-bit displays, the circle crop, the
// composition's layered path and the page-in.
#include "graphics/layered_sprites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/blitters.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "lib/sprite_writer.h"
#include "platform/display.h"
#include "raster_test_util.h"
#include "resources/helpers.h"
#include "support/engine_state.h"

namespace {

using zdat::Bytes;
using zdat::SpriteArtFrame;

// The seed fixes all 768 bytes, 256 colours of three channels, so a failing case repeats exactly,
// while different seeds give the files of one test palettes that cannot be mistaken for each
// other.
Bytes RandomPalette(uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes p(768);
    for (uint8_t& c : p) c = uint8_t(rng());
    return p;
}

// n frames of w x h with hot spot (hx, hy): a disc of radius r about
// (cx, cy) in colours 10..245, transparent (0) outside.
std::vector<SpriteArtFrame> DiscFrames(int n, int w, int h, int hx, int hy, int cx, int cy, int r,
                                       uint32_t seed) {
    // One generator runs through all n frames, so they share the disc's outline but differ in
    // their colours. A build that mixed up two frames would therefore fail a comparison.
    std::mt19937 rng(seed);
    std::vector<SpriteArtFrame> frames;
    for (int i = 0; i < n; ++i) {
        SpriteArtFrame f;
        f.width = w;
        f.height = h;
        f.hotSpotX = hx;
        f.hotSpotY = hy;
        f.pixels.assign(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    f.pixels[size_t(y) * w + x] = uint8_t(10 + rng() % 236);
        frames.push_back(std::move(f));
    }
    return frames;
}

// Encodes the frames in the given storage mode with the palette attached. If the writer refuses,
// its reason is reported and the empty result is still returned, so the test runs on with a
// useless file and the first message is the one to read.
Bytes SpriteFile(const std::vector<SpriteArtFrame>& frames, int32_t mode, const Bytes& palette) {
    zdat::SpriteFileParts parts;
    parts.palettes = palette;
    std::string why;
    Bytes file = zdat::WriteSpriteFile(frames, mode, parts, &why);
    EXPECT_FALSE(file.empty()) << why;
    return file;
}

// Compares every byte with a zeroed struct, so one leftover pointer, count or flag is enough to
// make the animation count as not empty.
bool IsEmpty(const SpriteAnimation& a) {
    static const SpriteAnimation zero{};
    return std::memcmp(&a, &zero, sizeof a) == 0;
}

// Each test starts from reset engine state on an 8-bit display 1024 wide, where art keeps its own
// size, with a game palette and its inverse table in place. Tests that need another format or a
// scaled display call UseFormat again.
class LayeredSprites : public ::testing::Test {
  protected:
    void SetUp() override {
        zeph_test::ResetEngineState();
        UseFormat(kDisplayFormat8Bit, 1024);
        SetRescaleOffset(0, 0);
        SetRescaleFillIndex(10, 10);
        // The tables must exist before the game table can be built into one of them. The restore
        // then copies the game table to the live one, so both describe GamePalette.
        ASSERT_EQ(AllocInverseColourTables(), 1);
        const Bytes game = RandomPalette(7);
        std::memcpy(GamePalette, game.data(), 768);
        BuildInverseColourTable(GamePalette, GameInverseColourMap);
        RestoreInverseColourTable();
        SpriteTargetPalette = GamePalette;
    }
    // Runs even when an ASSERT has ended the test early, so both animations are freed here, and
    // the allocation failure switch is turned off before it can reach the next test.
    void TearDown() override {
        FreeAnimation(&built);
        FreeAnimation(&plain);
        FailAllocationAfter(0);
        Display = DisplayDescriptor{};
        zeph_test::ResetEngineState();
    }
    // Starts from a blank descriptor, so nothing derived for an earlier format or size survives.
    // The height keeps the 4:3 shape: 1024 gives 768 and 800 gives 600.
    static void UseFormat(DisplayFormat format, int32_t width) {
        Display = DisplayDescriptor{};
        Display.width = width;
        Display.height = width * 3 / 4;
        Display.format = format;
        SetupDisplayDescriptor(&Display);
    }
    // The file loaded plainly, for comparison.
    void LoadPlain(const char* name) {
        ASSERT_EQ(LoadSpriteAnimation(&plain, name), 1);
        // A plain load can leave the frames packed. Expanding them makes Pixels one byte per
        // pixel, which the comparisons with built frames rely on.
        ASSERT_EQ(ExpandAnimation(&plain), 1);
    }

    ScratchDir dir;
    // Zeroed from the start, so that TearDown can free them in tests that never fill them. Loops
    // free plain by hand before loading it again, but hand built back to the next build as it is.
    SpriteAnimation built{}, plain{};
};

// The sizes are asserted before the pixels are compared, so memcmp never runs on frames of
// different length. A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectFramesEqual(const SpriteAnimation& a, const SpriteAnimation& b) {
    ASSERT_EQ(a.FrameCount, b.FrameCount);
    for (int32_t i = 0; i < a.FrameCount; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const AnimationFrame &f = a.Frames[i], &g = b.Frames[i];
        ASSERT_EQ(f.Width, g.Width);
        ASSERT_EQ(f.Height, g.Height);
        EXPECT_EQ(f.HotSpotX, g.HotSpotX);
        EXPECT_EQ(f.HotSpotY, g.HotSpotY);
        EXPECT_EQ(f.TransparentIndex, g.TransparentIndex);
        ASSERT_EQ(f.PixelCount, g.PixelCount);
        EXPECT_EQ(std::memcmp(f.Pixels, g.Pixels, size_t(f.PixelCount)), 0);
    }
}

TEST_F(LayeredSprites, BaseAloneEqualsItsPlainLoadWithCoverageAndScratch) {
    std::vector<SpriteArtFrame> frames = DiscFrames(4, 30, 24, 3, 2, 14, 11, 10, 1);
    // This frame has 41 * 37 = 1517 pixels against 30 * 24 = 720 for the others, and it is neither
    // first nor last. Scratch memory sized from either end of the animation would be too small for
    // it.
    frames[2] = DiscFrames(1, 41, 37, 9, 8, 20, 18, 17, 2)[0];  // the largest frame
    for (DisplayFormat format : {kDisplayFormat8Bit, kDisplayFormat32Bit}) {
        SCOPED_TRACE(format);
        UseFormat(format, 1024);
        for (int32_t mode : {0, 1}) {
            dir.Put("BALL.IMG", SpriteFile(frames, mode, RandomPalette(3)));
            LoadPlain("BALL.IMG");
            ASSERT_EQ(BuildLayeredAnimation(&built, "BALL.IMG", nullptr, "", nullptr), 1);
            ExpectFramesEqual(built, plain);
            // Whichever mode the file was written in, the built frames are held unpacked, so the
            // stored size of each must equal its pixel count.
            EXPECT_EQ(built.StorageMode, 0);
            for (int32_t i = 0; i < built.FrameCount; ++i) {
                const AnimationFrame& f = built.Frames[i];
                EXPECT_EQ(f.StoredSize, f.PixelCount);
                EXPECT_FALSE(f.ShadowPlane || f.LensPlane || f.HighlightPlane);
                // With no layers the coverage comes from the base alone: 1 where its pixel is not
                // 0, and 0 elsewhere.
                ASSERT_TRUE(f.CoveragePlane);
                for (int32_t k = 0; k < f.PixelCount; ++k)
                    ASSERT_EQ(f.CoveragePlane[k], f.Pixels[k] != 0 ? 1 : 0);
            }
            ASSERT_TRUE(built.PlaneScratch);
            // The scratch plane must be all zero over the area of the largest frame once the build
            // is done, not just over the first frame's.
            for (int32_t k = 0; k < 41 * 37; ++k) ASSERT_EQ(built.PlaneScratch[k], 0);
            EXPECT_FALSE(built.LensMap);
            if (format == kDisplayFormat8Bit) {
                EXPECT_FALSE(built.PixelLookup);
            } else {
                ASSERT_TRUE(built.PixelLookup);
                EXPECT_EQ(std::memcmp(built.PixelLookup, plain.PixelLookup, 256 * 4), 0);
            }
            FreeAnimation(&plain);
        }
    }
}

// The box's planes drawn by the keyed blit at one instance position give the
// bytes of the base and the layer drawn as two instances there.
TEST_F(LayeredSprites, LayersOfOtherHotSpotsLandAsSeparateInstancesWould) {
    // The blits below are clipped, so the current clip has to be the whole screen; otherwise parts
    // of both pictures could be cut off and the comparison would prove less.
    ResetClipToScreen();
    CurrentClip = ScreenClip;
    const std::vector<SpriteArtFrame> base = DiscFrames(3, 30, 26, 4, 6, 15, 13, 11, 11);
    const std::vector<SpriteArtFrame> shadow = DiscFrames(3, 36, 20, 11, 2, 18, 10, 9, 12);
    const std::vector<SpriteArtFrame> highlight = DiscFrames(3, 12, 40, 1, 19, 6, 20, 5, 13);
    dir.Put("B.IMG", SpriteFile(base, 1, RandomPalette(4)));
    dir.Put("S.IMG", SpriteFile(shadow, 0, RandomPalette(5)));
    dir.Put("H.IMG", SpriteFile(highlight, 2, RandomPalette(6)));
    ASSERT_EQ(BuildLayeredAnimation(&built, "B.IMG", "S.IMG", nullptr, "H.IMG"), 1);
    const int32_t pitch = Display.width, x = 300, y = 200;
    const size_t screen = size_t(Display.width) * Display.height;
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const AnimationFrame& box = built.Frames[i];
        // The box reaches as far from the hot spot as the furthest layer on each side. To the left
        // that is max(4, 11, 1) = 11, and to the right max(30 - 4, 36 - 11, 12 - 1) = 26, giving a
        // width of 37. Above it is max(6, 2, 19) = 19, and below max(20, 18, 21) = 21, giving a
        // height of 40.
        EXPECT_EQ(box.HotSpotX, 11);
        EXPECT_EQ(box.HotSpotY, 19);
        EXPECT_EQ(box.Width, 37);   // the base's 30 + 11 - 4
        EXPECT_EQ(box.Height, 40);  // the highlight's 40 + 19 - 19
        struct Pair {
            const SpriteArtFrame& art;
            const uint8_t* plane;
        } pairs[] = {{base[size_t(i)], box.Pixels},
                     {shadow[size_t(i)], box.ShadowPlane},
                     {highlight[size_t(i)], box.HighlightPlane}};
        std::vector<uint8_t> coverage(screen, 0), boxCoverage(screen, 0);
        // Each picture is drawn twice on canvases filled with 3, once from its own art and once
        // from its plane in the box. The discs use no colour below 10, so a 3 that remains means
        // nothing was drawn there.
        for (const Pair& p : pairs) {
            ASSERT_TRUE(p.plane);
            std::vector<uint8_t> separate(screen, 3), together(screen, 3);
            // Subtracting the hot spot puts the base's art at (296, 194) and the box at (289,
            // 181). The base must therefore sit 7 columns and 13 rows inside the box for the two
            // canvases to agree.
            BlitKeyed(x - p.art.hotSpotX, y - p.art.hotSpotY, p.art.width, p.art.height, p.art.pixels.data(),
                      separate.data(), pitch, 0);
            BlitKeyed(x - box.HotSpotX, y - box.HotSpotY, box.Width, box.Height, p.plane, together.data(),
                      pitch, 0);
            ASSERT_EQ(separate, together);
            // Gathers the union of the three pictures as 0 or 1, which is what the box's single
            // coverage plane has to hold.
            for (size_t k = 0; k < screen; ++k) coverage[k] |= separate[k] != 3;
        }
        BlitKeyed(x - box.HotSpotX, y - box.HotSpotY, box.Width, box.Height, box.CoveragePlane,
                  boxCoverage.data(), pitch, 0);
        EXPECT_EQ(boxCoverage, coverage);
        EXPECT_FALSE(box.LensPlane);
    }
}

TEST_F(LayeredSprites, RefusalsLeaveTheTargetEmpty) {
    const std::vector<SpriteArtFrame> base = DiscFrames(4, 20, 20, 0, 0, 10, 10, 8, 21);
    const Bytes baseFile = SpriteFile(base, 1, RandomPalette(1));
    dir.Put("B.IMG", baseFile);
    dir.Put("SHORT.IMG", SpriteFile(DiscFrames(3, 20, 20, 0, 0, 10, 10, 8, 22), 0, RandomPalette(2)));
    const Bytes layer = SpriteFile(DiscFrames(4, 22, 18, 1, 0, 10, 9, 7, 23), 1, RandomPalette(2));
    dir.Put("L.IMG", layer);
    dir.Put("MANY.IMG", SpriteFile(DiscFrames(1025, 2, 2, 0, 0, 1, 1, 1, 24), 0, RandomPalette(2)));
    // Each refusal is preceded by a build that succeeds, so the target holds frames and planes
    // when the bad call arrives. Returning 0 is not enough: the old contents have to be gone as
    // well.
    auto refuse = [&](const char* basePath, const char* s, const char* l, const char* h) {
        ASSERT_EQ(BuildLayeredAnimation(&built, "B.IMG", "L.IMG", nullptr, nullptr),
                  1);  // something to empty
        EXPECT_EQ(BuildLayeredAnimation(&built, basePath, s, l, h), 0);
        EXPECT_TRUE(IsEmpty(built));
    };
    // The same file, with three frames against the base's four, is tried as shadow, lens and
    // highlight in turn, since each layer needs its own check of the frame count.
    refuse("B.IMG", "SHORT.IMG", nullptr, nullptr);
    refuse("B.IMG", nullptr, "SHORT.IMG", nullptr);
    refuse("B.IMG", nullptr, nullptr, "SHORT.IMG");
    refuse("B.IMG", nullptr, "MISSING.IMG", nullptr);
    refuse("MISSING.IMG", nullptr, nullptr, nullptr);
    refuse("MANY.IMG", nullptr, nullptr, nullptr);
    refuse(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(BuildLayeredAnimation(nullptr, "B.IMG", nullptr, nullptr, nullptr), 0);
    // Every truncation of a small layer file, and of the base in steps.
    dir.Put("b.IMG", SpriteFile(DiscFrames(2, 5, 4, 0, 0, 2, 2, 2, 25), 0, RandomPalette(3)));
    const Bytes small = SpriteFile(DiscFrames(2, 6, 5, 1, 1, 3, 2, 2, 26), 1, RandomPalette(4));
    // Covers each length from the empty file to one byte short of the whole. Since even the last
    // of these is refused, a layer has to be complete to the final byte.
    for (size_t n = 0; n < small.size(); ++n) {
        dir.Put("T.IMG", Bytes(small.begin(), small.begin() + long(n)));
        ASSERT_EQ(BuildLayeredAnimation(&built, "b.IMG", nullptr, "T.IMG", nullptr), 0) << n;
        ASSERT_TRUE(IsEmpty(built));
    }
    // Here the base is the cut file and the layer is whole, so the refusal must come from reading
    // the base. Steps of 13 try about one prefix in thirteen.
    for (size_t n = 0; n < baseFile.size(); n += 13) {
        dir.Put("T.IMG", Bytes(baseFile.begin(), baseFile.begin() + long(n)));
        ASSERT_EQ(BuildLayeredAnimation(&built, "T.IMG", "L.IMG", nullptr, nullptr), 0) << n;
        ASSERT_TRUE(IsEmpty(built));
    }
    // Every allocation of a whole build may fail (LSan finds what stays).
    UseFormat(kDisplayFormat565, 1024);
    int32_t failures = 0;
    // Fails the first allocation, then the second, and so on, until a build finishes before
    // reaching the nth. All three layers are given, so the allocations for each kind of plane get
    // their turn. If no build succeeds before 400, the last check of the test fails.
    for (int32_t n = 1; n < 400; ++n) {
        FailAllocationAfter(n);
        const int32_t ok = BuildLayeredAnimation(&built, "B.IMG", "L.IMG", "L.IMG", "L.IMG");
        // Switched off straight after the build, so that a count not yet used up cannot make some
        // later allocation fail.
        FailAllocationAfter(0);
        if (ok) break;
        ASSERT_TRUE(IsEmpty(built)) << n;
        ++failures;
    }
    // Guards against an empty pass: if the failure switch had no effect, the first build would
    // succeed and the loop would end without testing anything.
    EXPECT_GT(failures, 20);
    ASSERT_TRUE(built.Frames && built.LensMap && built.PixelLookup);
}

TEST_F(LayeredSprites, SixteenBitShadowLevelsComeFromTheShadowPalette) {
    // Shadow value v has green 16 * v in its own file's palette; the lens
    // file, read after it, has other greens.
    Bytes shadowPalette(768, 0), lensPalette(768, 0);
    // Green is the middle byte of each triple. The two palettes lead to different levels: value 10
    // has green 160 in the shadow's palette, which gives level 5, but 245 in the lens's, which
    // would give level 1.
    for (int v = 0; v < 256; ++v) {
        shadowPalette[3 * size_t(v) + 1] = uint8_t(v < 16 ? 16 * v : 255);
        lensPalette[3 * size_t(v) + 1] = uint8_t(255 - v);
    }
    std::vector<SpriteArtFrame> shadow = DiscFrames(2, 16, 16, 0, 0, 8, 8, 7, 31);
    for (SpriteArtFrame& f : shadow)
        for (size_t k = 0; k < f.pixels.size(); ++k)
            if (f.pixels[k]) f.pixels[k] = uint8_t(10 + k % 6);  // 10..15
    dir.Put("B.IMG", SpriteFile(DiscFrames(2, 16, 16, 0, 0, 8, 8, 7, 30), 0, RandomPalette(1)));
    dir.Put("S.IMG", SpriteFile(shadow, 0, shadowPalette));
    dir.Put("L.IMG", SpriteFile(DiscFrames(2, 16, 16, 0, 0, 8, 8, 7, 32), 0, lensPalette));
    for (DisplayFormat format : {kDisplayFormat555, kDisplayFormat565, kDisplayFormat8Bit}) {
        SCOPED_TRACE(format);
        UseFormat(format, 1024);
        // Set before the build so that the check after it can tell a switch that was put back from
        // one left changed.
        RemapSpritesToPalette = 1;
        ASSERT_EQ(BuildLayeredAnimation(&built, "B.IMG", "S.IMG", "L.IMG", nullptr), 1);
        EXPECT_EQ(RemapSpritesToPalette, 1) << "put back after the shadow's load";
        ASSERT_TRUE(built.LensMap);
        // The lens map is stored row by row, so the index is the row times the side plus the
        // column. It must be full at the circle's measuring point and zero in the corner.
        EXPECT_EQ(built.LensMap[kCircleMeasureY * kLensMapSide + kCircleMeasureX], 255);
        EXPECT_EQ(built.LensMap[0], 0);
        for (int32_t i = 0; i < 2; ++i) {
            const AnimationFrame& f = built.Frames[i];
            for (size_t k = 0; k < shadow[size_t(i)].pixels.size(); ++k) {
                const uint8_t v = shadow[size_t(i)].pixels[k];
                // On this display the other values depend on which game colours lie nearest, so
                // only the transparent pixels have a result known in advance.
                if (format == kDisplayFormat8Bit) {
                    // Remapped to the game palette on the 8-bit display, not leveled.
                    if (v == 0) ASSERT_EQ(f.ShadowPlane[k], 0);
                    continue;
                }
                // Darker greens give higher levels, and an opaque pixel never falls to 0, which
                // would make it transparent. Value 10 gives (255 - 160) >> 4 = 5 and value 14
                // gives 31 >> 4 = 1. Value 15 gives 15 >> 4 = 0, which the clamp raises to 1.
                const int want = v == 0 ? 0 : std::clamp((255 - 16 * v) >> 4, 1, 7);
                ASSERT_EQ(f.ShadowPlane[k], want) << "value " << int(v);
            }
        }
    }
}

TEST_F(LayeredSprites, TheCropAppliesOnlyToScaledBasesWhenSet) {
    // A ball whose row 33 ends at column 26 + 19: measured radius 17.
    const std::vector<SpriteArtFrame> ball = DiscFrames(3, 64, 64, 0, 0, 26, 33, 18, 41);
    // Fills the corners of the disc's bounding square. Row 33 is unchanged, because the disc
    // already spans the full width there, so the circle measured on that row stays the same while
    // there are now opaque pixels for the crop to remove.
    std::vector<SpriteArtFrame> square = ball;
    for (SpriteArtFrame& f : square)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)  // opaque corners beyond the circle
                if (std::abs(x - 26) <= 18 && std::abs(y - 33) <= 18 && !f.pixels[size_t(y) * 64 + x])
                    f.pixels[size_t(y) * 64 + x] = 77;
    dir.Put("BALL.IMG", SpriteFile(square, 0, RandomPalette(8)));
    for (int32_t width : {1024, 800}) {
        for (int32_t crop : {0, 1}) {
            SCOPED_TRACE("width " + std::to_string(width) + " crop " + std::to_string(crop));
            UseFormat(kDisplayFormat8Bit, width);
            // The plain copy is loaded with the crop off, so that it keeps its corners and can
            // serve as the reference for both settings.
            CropLayeredSprites = 0;
            LoadPlain("BALL.IMG");
            CropLayeredSprites = crop;
            ASSERT_EQ(BuildLayeredAnimation(&built, "BALL.IMG", nullptr, nullptr, nullptr), 1);
            EXPECT_EQ(MeasureCircleOnLoad, 0);
            const bool cropped = crop && width != 1024;
            // The radius keeps its fraction but the centre is cut to whole pixels. At a scale of
            // 0.78125, for example, the radius is 13.28 and the centre (20.3, 25.8) becomes (20,
            // 25).
            const double s = Display.scale, r = 17 * s;
            const double cx = TruncToInt(26 * s), cy = TruncToInt(33 * s);
            int32_t cleared = 0;
            for (int32_t i = 0; i < 3; ++i) {
                const AnimationFrame &f = built.Frames[i], &g = plain.Frames[i];
                ASSERT_EQ(f.PixelCount, g.PixelCount);
                for (int32_t y = 0; y < f.Height; ++y)
                    for (int32_t x = 0; x < f.Width; ++x) {
                        const size_t k = size_t(y) * f.Width + x;
                        const bool outside = (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r;
                        // Only pixels strictly beyond the radius are cleared, and only on a scaled
                        // display with the switch on. In the other three combinations the build
                        // must equal the plain load byte for byte.
                        const uint8_t want = cropped && outside ? 0 : g.Pixels[k];
                        ASSERT_EQ(f.Pixels[k], want) << x << "," << y;
                        cleared += want != g.Pixels[k];
                    }
            }
            // Only pixels that were opaque before are counted, so this shows that the crop really
            // cut into the corners and did not merely find them transparent.
            if (cropped) EXPECT_GT(cleared, 100);
            FreeAnimation(&plain);
        }
    }
}

TEST_F(LayeredSprites, TheNearestPixelRescaleTakesSourcePixelA) {
    UseFormat(kDisplayFormat8Bit, 800);
    const std::vector<SpriteArtFrame> frames = DiscFrames(1, 40, 30, 0, 0, 20, 15, 14, 51);
    dir.Put("S.IMG", SpriteFile(frames, 0, RandomPalette(9)));
    // The switch is on only for the plain load, which becomes the reference for the shadow plane
    // compared at the end of the test.
    RescaleNearestPixel = 1;
    LoadPlain("S.IMG");
    RescaleNearestPixel = 0;
    const double inverse = Display.inverseScale;
    const AnimationFrame& f = plain.Frames[0];
    int32_t compared = 0;
    for (int32_t y = 1; y < f.Height - 2; ++y)
        for (int32_t x = 1; x < f.Width - 2; ++x) {
            // Each target pixel takes the source pixel at its rounded-down position, with no
            // blending. At an inverse scale of 1.28, for example, column 10 maps to 12.8 and so
            // takes source column 12.
            const int sx = int(std::floor(x * inverse)), sy = int(std::floor(y * inverse));
            // Leaves out targets that map to the outermost rows and columns of the 40 x 30 art, so
            // the check speaks only for the interior.
            if (!(0 < sy && sy < 29 && 0 < sx && sx < 39)) continue;
            ASSERT_EQ(f.Pixels[size_t(y) * f.Width + x], frames[0].pixels[size_t(sy) * 40 + sx])
                << x << "," << y;
            ++compared;
        }
    EXPECT_GT(compared, 500);
    // The build loads its shadow layer so, and puts the switch back.
    dir.Put("B.IMG", SpriteFile(DiscFrames(1, 40, 30, 0, 0, 20, 15, 10, 52), 0, RandomPalette(9)));
    ASSERT_EQ(BuildLayeredAnimation(&built, "B.IMG", "S.IMG", nullptr, nullptr), 1);
    EXPECT_EQ(RescaleNearestPixel, 0);
    // Base and shadow have the same size and hot spot, so the box is exactly the shadow's frame
    // and its plane can be compared with the plain load in one run.
    ASSERT_EQ(built.Frames[0].PixelCount, f.PixelCount);
    EXPECT_EQ(std::memcmp(built.Frames[0].ShadowPlane, f.Pixels, size_t(f.PixelCount)), 0);
}

TEST_F(LayeredSprites, TheCompositionDrawsABuiltBallButNotAPlainOne) {
    Display = DisplayDescriptor{};
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat8Bit;
    DisplayDevice.BackBufferCount = 1;
    SetupDisplayDescriptor(&Display);
    ASSERT_EQ(InitDirectDraw(), 1);
    ASSERT_EQ(SetVideoMode(1024, 768, 8), 1);
    ASSERT_EQ(InitRenderBuffers(), 1);
    const std::vector<SpriteArtFrame> ball = DiscFrames(2, 20, 20, 10, 10, 10, 10, 8, 61);
    dir.Put("BALL.IMG", SpriteFile(ball, 0, RandomPalette(1)));
    const size_t screen = size_t(Display.width) * Display.height;
    // Both buffers are filled with 3, a value the ball does not use, so a 3 on the front buffer
    // means that the ball was not drawn at that point.
    std::memset(Display.backgroundBuffer, 3, screen);
    std::memset(Display.workBuffer, 3, screen);
    SpriteInstance* s = &SpriteInstances[0];
    // Asks for the display chain on every call, because composing a frame can change which buffer
    // is in front.
    auto front = [](int32_t x, int32_t y) {
        const plat::DisplayChainInfo info = plat::GetDisplayChainInfo();
        return plat::ChainBufferPixels(info.front)[size_t(y) * size_t(info.pitch) + size_t(x)];
    };
    // The built ball goes first and the plain one second, in the same slot and at the same place.
    // The second pass therefore also shows that the first ball has been erased.
    for (int32_t layered = 1; layered >= 0; --layered) {
        SCOPED_TRACE(layered);
        SpriteAnimation* a = &SpriteAnimations[0];
        if (layered)
            ASSERT_EQ(BuildLayeredAnimation(a, "BALL.IMG", nullptr, nullptr, nullptr), 1);
        else
            ASSERT_EQ(LoadSpriteAnimation(a, "BALL.IMG"), 1);
        SpriteSetAnimation(a, s);
        // The instance is marked layered in both passes, so the different outcome comes from the
        // animation alone.
        SpriteSetLayered(s, 1);
        SpriteSetPosition(s, 500, 400, 5);
        FullRedrawsPending = 3;
        ASSERT_EQ(ComposeFrame(), 1);
        EXPECT_EQ(front(500, 400), layered ? ball[0].pixels[10 * 20 + 10] : 3);
        // With hot spot (10, 10) at (500, 400), this screen point is column 5, row 13 of the art.
        // It lies inside the disc, as 25 + 9 is below 64, and its unequal offsets would expose
        // swapped axes.
        EXPECT_EQ(front(495, 403), layered ? ball[0].pixels[13 * 20 + 5] : 3);
    }
    FreeAnimation(&SpriteAnimations[0]);
}

TEST_F(LayeredSprites, PageInReadsEveryFrameAndPlane) {
    dir.Put("B.IMG", SpriteFile(DiscFrames(3, 20, 20, 0, 0, 10, 10, 8, 71), 1, RandomPalette(1)));
    dir.Put("S.IMG", SpriteFile(DiscFrames(3, 20, 20, 0, 0, 10, 10, 6, 72), 0, RandomPalette(2)));
    ASSERT_EQ(BuildLayeredAnimation(&SpriteAnimations[0], "B.IMG", "S.IMG", nullptr, nullptr), 1);
    ASSERT_EQ(LoadSpriteAnimation(&SpriteAnimations[511], "B.IMG"), 1);  // held packed: stored bytes
    uint32_t want = 0;
    for (int slot : {0, 511})
        for (int32_t i = 0; i < 3; ++i) {
            const AnimationFrame& f = SpriteAnimations[slot].Frames[i];
            // Planes that a frame does not have are null and skipped. The others are summed over
            // the stored size, which for a packed frame is the packed length and not the pixel
            // count.
            for (const uint8_t* p : {f.Pixels, f.ShadowPlane, f.CoveragePlane})
                if (p)
                    for (int32_t k = 0; k < f.StoredSize; ++k) want += p[k];
        }
    // Cleared first, so the expected total holds whether the call adds to the sum or starts it
    // afresh.
    PageInSum = 0;
    TouchSpriteAnimations();
    EXPECT_EQ(PageInSum, want);
    EXPECT_NE(want, 0u);
    // These animations live in the engine's own table and not in the fixture's members, so the
    // test has to free them itself.
    FreeAnimation(&SpriteAnimations[0]);
    FreeAnimation(&SpriteAnimations[511]);
}

}  // namespace
