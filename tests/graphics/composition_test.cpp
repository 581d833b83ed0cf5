// Frame composition: a seeded random scene against a picture drawn from
// scratch in every mode under injected display faults, an SDL composition of
// keyed scenes, and the rules one by one (depth order, dirty-log overflow,
// full redraws, shake, shade tables, loading, allocation failures).
#include "graphics/composition.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "graphics/animation.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "lib/compose_scene.h"
#include "platform/display.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "support/engine_state.h"

namespace {

struct Mode {
    int32_t width, height;
    DisplayFormat format;
    int32_t bits;
};

// Indexed by the DisplayFormat value, so the order must follow the formats 0 to 4. 15 and 16 stay
// apart although both take two bytes per pixel.
constexpr int32_t kBitsOfFormat[5] = {8, 15, 16, 24, 32};

// The resolution is an index from 0 to 2 and the height follows from a 4:3 picture, so index 1
// gives 800 x 600.
Mode ModeOf(int32_t resolution, DisplayFormat format) {
    static const int32_t widths[3] = {640, 800, 1024};
    const int32_t w = widths[resolution];
    return {w, w * 3 / 4, format, kBitsOfFormat[format]};
}

// The start-up's steps up to the render buffers.
bool Start(const Mode& m, int32_t pitchPadding = 0) {
    plat::DisplayFaultInjection().pitchPadding = pitchPadding;
    Display.width = m.width;
    Display.height = m.height;
    Display.format = m.format;
    DisplayDevice.BackBufferCount = 1;
    SetupDisplayDescriptor(&Display);
    if (!InitDirectDraw()) return false;
    if (!SetVideoMode(m.width, m.height, m.bits)) return false;
    return InitRenderBuffers() == 1;
}

size_t RowBytes() { return size_t(Display.width) * size_t(Display.bytesPerPixel); }

// Where a chain buffer first differs from a packed picture; "" when equal.
std::string BufferDiff(int32_t index, const std::vector<uint8_t>& picture) {
    // The buffer's rows lie info.pitch bytes apart while the picture's are packed, so each side
    // steps by its own row length and the padding is never compared.
    const plat::DisplayChainInfo info = plat::GetDisplayChainInfo();
    const uint8_t* pixels = plat::ChainBufferPixels(index);
    if (!pixels) return "no buffer";
    const size_t row = RowBytes();
    for (int32_t y = 0; y < Display.height; ++y) {
        const uint8_t* a = pixels + size_t(y) * size_t(info.pitch);
        const uint8_t* b = picture.data() + size_t(y) * row;
        if (std::memcmp(a, b, row) == 0) continue;
        // memcmp has already found a difference in this row, so the scan below stops inside it. x
        // counts bytes; with four bytes per pixel, byte 7 is reported as pixel 1.
        size_t x = 0;
        while (a[x] == b[x]) ++x;
        return "buffer " + std::to_string(index) + " differs at pixel (" +
               std::to_string(x / size_t(Display.bytesPerPixel)) + ", " + std::to_string(y) + ")";
    }
    return "";
}

std::string FrontDiff(const std::vector<uint8_t>& picture) {
    return BufferDiff(plat::GetDisplayChainInfo().front, picture);
}

// Takes whole rows, padding included, so comparing two copies also shows writes beyond the visible
// width. The index must name an existing chain buffer.
std::vector<uint8_t> CopyOfBuffer(int32_t index) {
    const plat::DisplayChainInfo info = plat::GetDisplayChainInfo();
    const uint8_t* p = plat::ChainBufferPixels(index);
    return std::vector<uint8_t>(p, p + size_t(info.pitch) * size_t(Display.height));
}

// The engine keeps its state in globals, so it is reset both before and after each test. Three
// full redraws are then pending and the flip buffer index is 0; Start later brings FlipBufferCount
// down to the two buffers of its chain. Tests that run several formats call Reset again before
// each Start.
class CompositionTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        zeph_test::ResetEngineState();
        SetLoading(0);
        FullRedrawsPending = 3;
        FlipBufferCount = 3;
        CurrentFlipBuffer = 0;
    }
};

// ---- the random scene in every mode --------------------------------------

struct SceneCase {
    int32_t resolution;
    DisplayFormat format;
    int32_t padding;
};

class RandomSceneTest : public CompositionTest, public ::testing::WithParamInterface<SceneCase> {};

// 300 frames of the scene with display faults; every presented frame must
// equal the scene drawn from scratch.
void RunRandomScene(const SceneCase& c, zdat::ComposeSceneOptions options) {
    ASSERT_TRUE(Start(ModeOf(c.resolution, c.format), c.padding));
    ASSERT_EQ(FlipBufferCount, 2);
    // Depends only on the case, so a failure can be repeated: 1024 wide, format 4 and padding 64
    // give 100 + 20 + 4 + 64 = 188.
    const uint32_t seed = uint32_t(100 + c.resolution * 10 + c.format + c.padding);
    options.seed = seed;
    zdat::ComposeScene scene(options);
    scene.Setup();
    // The faults have their own generator, so drawing them does not shift the scene's random
    // sequence.
    std::mt19937 faults(seed);
    std::vector<uint8_t> reference;
    int32_t frozen = 0;  // frames left after a lost surface, the scene held still
    int32_t composed = 0;
    for (int32_t frame = 0; frame < 300; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        enum { kNone, kLock, kFlip } fault = kNone;
        if (frozen == 0) {
            scene.Step();
            // Of a hundred values, 0 to 2 fail a lock, 3 to 5 fail a flip and 6 or 7 lose the
            // surfaces.
            const int32_t r = int32_t(faults() % 100);
            if (r < 3) {
                fault = kLock;
                plat::DisplayFaultInjection().failLocks = 1;
            } else if (r < 6) {
                fault = kFlip;
                plat::DisplayFaultInjection().failFlips = 1;
            } else if (r < 8) {
                // A loss is not a refused frame: fault stays kNone, so this same frame must
                // compose and match the reference.
                plat::LoseSurfaces(0xA5);
                // Counts this frame too. Three presented frames are enough to repaint both
                // buffers, after which every buffer is compared and not only the front one.
                frozen = 3;
            }
        }
        const plat::DisplayChainInfo before = plat::GetDisplayChainInfo();
        const int32_t flipBuffer = CurrentFlipBuffer;
        std::vector<uint8_t> front;
        // Copied before composing, because a frame that cannot lock must leave the picture on
        // screen byte for byte as it was.
        if (fault == kLock) front = CopyOfBuffer(before.front);
        const int32_t result = ComposeFrame();
        const plat::DisplayChainInfo after = plat::GetDisplayChainInfo();
        if (fault != kNone) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(after.flips, before.flips);
            EXPECT_EQ(CurrentFlipBuffer, flipBuffer);
            if (fault == kLock) {
                ASSERT_EQ(CopyOfBuffer(after.front), front) << "a failed lock presents nothing";
            }
            // The refused frame is not compared, but the scene steps on in the next round. The
            // next good frame therefore has to show the changes of both steps, which fails if the
            // refused one lost track of what needs restoring.
            continue;
        }
        ASSERT_EQ(result, 1);
        ++composed;
        EXPECT_EQ(after.flips, before.flips + 1);
        EXPECT_EQ(CurrentFlipBuffer, (flipBuffer + 1) % FlipBufferCount);
        // Drawn after ComposeFrame from the same scene state, so it does not rely on anything left
        // in the chain by earlier frames.
        scene.Reference(&reference);
        ASSERT_EQ(FrontDiff(reference), "");
        if (frozen > 0 && --frozen == 0) {
            for (int32_t b = 0; b < after.buffers; ++b) {
                ASSERT_EQ(BufferDiff(b, reference), "") << "after a loss";
            }
        }
    }
    // Stops the test from passing with hardly any comparisons. At most about 6 frames in 100 are
    // refused, some 18 of 300, so a normal run stays well above the limit.
    EXPECT_GT(composed, 250);
}

TEST_P(RandomSceneTest, EveryPresentedFrameEqualsTheSceneDrawnFromScratch) {
    RunRandomScene(GetParam(), {1, 40});
}

// Rotated and quad instances turning and changing shape: their corners reach
// beyond the frame's rectangle and must leave no trail.
class RandomTransformedSceneTest : public RandomSceneTest {};

TEST_P(RandomTransformedSceneTest, RotatedAndQuadInstancesLeaveNoTrails) {
    zdat::ComposeSceneOptions options;
    options.sprites = 40;
    options.transformedPercent = 50;
    options.maxFrameSize = 64;
    RunRandomScene(GetParam(), options);
}

// Three widths by five formats, each with and without pitch padding, make 30 cases. Padding makes
// the pitch differ from the row length, which exposes code that confuses the two.
std::vector<SceneCase> AllModes() {
    std::vector<SceneCase> cases;
    for (int32_t r = 0; r < 3; ++r)
        for (DisplayFormat f = 0; f < 5; ++f)
            for (int32_t padding : {0, 64}) cases.push_back({r, f, padding});
    return cases;
}

// GoogleTest needs unique names made of letters, digits and underscores. Format 0 is passed to
// ModeOf only to get the width, so resolution 1, format 2 and padding 64 give 800Rgb565Padded.
std::string SceneCaseName(const testing::TestParamInfo<SceneCase>& info) {
    static const char* names[5] = {"Indexed8", "Rgb555", "Rgb565", "Bgr24", "Xrgb32"};
    return std::to_string(ModeOf(info.param.resolution, 0).width) + names[info.param.format] +
           (info.param.padding ? "Padded" : "Packed");
}

INSTANTIATE_TEST_SUITE_P(AllModes, RandomSceneTest, ::testing::ValuesIn(AllModes()), SceneCaseName);

std::vector<SceneCase> FifteenModes() {
    std::vector<SceneCase> cases;
    for (int32_t r = 0; r < 3; ++r)
        for (DisplayFormat f = 0; f < 5; ++f) cases.push_back({r, f, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FifteenModes, RandomTransformedSceneTest, ::testing::ValuesIn(FifteenModes()),
                         SceneCaseName);

// ---- an SDL composition of keyed scenes ----------------------------------

// The same scene composed by SDL: the background, then every drawn instance
// blitted with its key and clip in the composition's order.
std::vector<uint8_t> SdlComposition(const zdat::ComposeScene& scene) {
    const bool indexed = Display.format == kDisplayFormat8Bit;
    const Uint32 format = indexed ? SDL_PIXELFORMAT_INDEX8 : SDL_PIXELFORMAT_RGB888;
    std::vector<uint8_t> picture = scene.background;
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormatFrom(picture.data(), Display.width, Display.height,
                                                             indexed ? 8 : 32, int(RowBytes()), format);
    // Distinct colours: between two indexed surfaces of the same palette SDL copies the indices.
    SDL_Color colours[256];
    // 0x010307 is odd, so the low 24 bits of its products differ for all 256 indices. On the
    // 32-bit display the colours come from the scene's own lookup, so that SDL's conversion gives
    // the pixel values the composition writes.
    for (int i = 0; i < 256; ++i) {
        const uint32_t v = indexed ? uint32_t(i * 0x010307) : scene.lookup32[size_t(i)];
        colours[i] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
    }
    SDL_Palette* palette = SDL_AllocPalette(256);
    SDL_SetPaletteColors(palette, colours, 0, 256);
    if (indexed) SDL_SetSurfacePalette(target, palette);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < SpriteInstanceCount; ++i)
        if (SpriteInstances[i].Depth > 0) order.push_back(i);
    // Sorted with the composition's own comparison, so equal depths fall the same way on both
    // sides. This test therefore checks the drawing and clipping; the comparison has its own test
    // below.
    std::sort(order.begin(), order.end(), [](int32_t a, int32_t b) {
        const SpriteDrawEntry ea = {a, SpriteInstances[a].Depth}, eb = {b, SpriteInstances[b].Depth};
        return CompareSpriteDepth(&ea, &eb) < 0;
    });
    for (int32_t index : order) {
        const SpriteInstance& s = SpriteInstances[index];
        if (!s.Animation) continue;
        const AnimationFrame& f = s.Animation->Frames[s.Frame];
        // The surface borrows the frame's pixels, and freeing it below does not free them.
        SDL_Surface* sprite = SDL_CreateRGBSurfaceWithFormatFrom(f.Pixels, f.Width, f.Height, 8, f.Width,
                                                                 SDL_PIXELFORMAT_INDEX8);
        SDL_SetSurfacePalette(sprite, palette);
        // The 8-bit display skips the frame's own transparent index, the 32-bit one skips index 0.
        SDL_SetColorKey(sprite, SDL_TRUE, indexed ? f.TransparentIndex : 0);
        // Clip edges are inclusive while SDL wants a size, hence the + 1: 0 to 639 is 640 pixels
        // wide.
        const SDL_Rect clip = {s.Clip.Left, s.Clip.Top, s.Clip.Right - s.Clip.Left + 1,
                               s.Clip.Bottom - s.Clip.Top + 1};
        SDL_SetClipRect(target, &clip);
        // The instance's position is where the hot spot goes, so the frame starts that much
        // further left and up.
        SDL_Rect at = {s.X - f.HotSpotX, s.Y - f.HotSpotY, f.Width, f.Height};
        SDL_BlitSurface(sprite, nullptr, target, &at);
        SDL_FreeSurface(sprite);
    }
    SDL_FreeSurface(target);
    SDL_FreePalette(palette);
    return picture;
}

TEST_F(CompositionTest, KeyedScenesEqualAnSdlComposition) {
    for (DisplayFormat format : {kDisplayFormat8Bit, kDisplayFormat32Bit}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        Reset();
        ASSERT_TRUE(Start(ModeOf(0, format), 32));
        zdat::ComposeSceneOptions options;
        options.seed = 7 + uint32_t(format);
        options.sprites = 60;
        // SDL's keyed blit can stand in only for plain keyed sprites, and SdlComposition knows
        // nothing of a shifted frame, so shakes are off as well.
        options.keyedOnly = true;
        options.shakes = false;
        zdat::ComposeScene scene(options);
        scene.Setup();
        for (int32_t frame = 0; frame < 40; ++frame) {
            scene.Step();
            ASSERT_EQ(ComposeFrame(), 1);
            ASSERT_EQ(FrontDiff(SdlComposition(scene)), "") << "frame " << frame;
        }
    }
}

// ---- the rules one by one ------------------------------------------------

// One solid w x h frame of colour index `index` per animation slot.
struct SolidAnimation {
    SolidAnimation(int32_t slot, int32_t w, int32_t h, uint8_t index) : pixels(size_t(w) * size_t(h), index) {
        frame = {};
        frame.Width = w;
        frame.Height = h;
        frame.PixelCount = frame.StoredSize = w * h;
        frame.Pixels = pixels.data();
        animation = &SpriteAnimations[slot];
        std::memset(animation, 0, sizeof(*animation));
        animation->FrameCount = 1;
        animation->Frames = &frame;
        animation->PixelLookup = lookup;
        for (int i = 0; i < 256; ++i) lookup[i] = uint32_t(i) * 0x010101u;
    }
    std::vector<uint8_t> pixels;
    AnimationFrame frame;
    SpriteAnimation* animation;
    uint32_t lookup[256];
};

// Reads only the first byte of the pixel, which is the whole pixel on the 8-bit display.
uint8_t PixelAt(const uint8_t* buffer, int32_t pitch, int32_t x, int32_t y) {
    return buffer[size_t(y) * size_t(pitch) + size_t(x) * size_t(Display.bytesPerPixel)];
}

const uint8_t* FrontPixels() { return plat::ChainBufferPixels(plat::GetDisplayChainInfo().front); }

// The callbacks are lambdas without captures and report through these globals, so the test clears
// the counters before it starts.
int32_t callbackCalls = 0;
int32_t menuCalls = 0;
uint8_t* menuTarget = nullptr;

TEST_F(CompositionTest, CallbacksTransformedAndBareInstancesAndTheMenus) {
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat8Bit)));
    SolidAnimation a(0, 20, 20, 50);
    callbackCalls = menuCalls = 0;
    SpriteInstance* withCallback = &SpriteInstances[1];
    SpriteSetAnimation(a.animation, withCallback);
    // Positions are given on a 1024-wide screen and scaled by 0.625 at 640, while the frame keeps
    // its size. This instance would cover about 62 to 82 both ways, so the pixel at (70, 70) tells
    // whether it was drawn.
    SpriteSetPosition(withCallback, 100, 100, 3);
    SpriteSetDrawCallback(withCallback, [](SpriteInstance*) { ++callbackCalls; });
    SpriteInstance* rotated = &SpriteInstances[2];
    SpriteSetAnimation(a.animation, rotated);
    SpriteSetPosition(rotated, 300, 100, 3);
    SpriteSetRotated(rotated, 1);
    SpriteInstances[3].Depth = 4;  // no animation
    DrawMenusFunction = [] {
        ++menuCalls;
        menuTarget = Display.drawTarget;
    };
    SplashShown = 1;
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(callbackCalls, 1);
    EXPECT_EQ(menuCalls, 0) << "no menus over the splash";
    // The first frame is composed with flip buffer 0, so its areas go to log 0. The instance with
    // the callback and the one without an animation add nothing to it.
    EXPECT_EQ(FlipDirtyLogs[0].Count, 1) << "only the transformed instance is drawn and logged";
    const int32_t pitch = plat::GetDisplayChainInfo().pitch;
    EXPECT_EQ(PixelAt(FrontPixels(), pitch, 70, 70), 0) << "the callback draws, not the composition";
    EXPECT_EQ(PixelAt(FrontPixels(), pitch, 195, 70), 50) << "the rotated instance is drawn at angle 0";

    SplashShown = 0;
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(menuCalls, 1);
    EXPECT_EQ(menuTarget, Display.surface);
    // A non-zero shake is what moves the composition, menus included, from the locked surface to
    // the work buffer.
    ShakeOffset = {2, 2};
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(menuCalls, 2);
    EXPECT_EQ(menuTarget, Display.workBuffer) << "a shaking frame is composed in the work buffer";
    SplashShown = 1;
}

TEST_F(CompositionTest, EqualDepthsPutTheLowerSlotOnTopAndDepthsZeroAndBelowAreNotDrawn) {
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat8Bit)));
    SolidAnimation a(0, 20, 20, 50), b(1, 20, 20, 60), c(2, 20, 20, 70), d(3, 20, 20, 80);
    SpriteSetAnimation(a.animation, &SpriteInstances[9]);
    SpriteSetAnimation(b.animation, &SpriteInstances[5]);
    // At 640 slot 9 starts near x = 62 and slot 5 near 68, both 20 wide. Sample 115 scales to 71,
    // inside both, and 102 scales to 63, inside slot 9 alone.
    SpriteSetPosition(&SpriteInstances[9], 100, 100, 4);
    SpriteSetPosition(&SpriteInstances[5], 110, 100, 4);
    SpriteSetAnimation(c.animation, &SpriteInstances[20]);
    SpriteSetPosition(&SpriteInstances[20], 400, 100, 0);
    SpriteSetAnimation(d.animation, &SpriteInstances[21]);
    SpriteSetPosition(&SpriteInstances[21], 500, 100, 3);
    SpriteHide(&SpriteInstances[21]);
    ASSERT_EQ(ComposeFrame(), 1);
    const int32_t pitch = plat::GetDisplayChainInfo().pitch;
    const int32_t x = TruncToInt(115 * Display.scale), y = TruncToInt(105 * Display.scale);
    EXPECT_EQ(PixelAt(FrontPixels(), pitch, x, y), 60) << "slot 5 over slot 9";
    EXPECT_EQ(PixelAt(FrontPixels(), pitch, TruncToInt(102 * Display.scale), y), 50);
    EXPECT_EQ(PixelAt(FrontPixels(), pitch, TruncToInt(405 * Display.scale), y), 0) << "depth 0";
    EXPECT_EQ(PixelAt(FrontPixels(), pitch, TruncToInt(505 * Display.scale), y), 0) << "hidden";

    // Entries are slot, then depth. What is drawn later covers what was drawn earlier, so on equal
    // depths the lower slot has to compare as greater to end up on top.
    const SpriteDrawEntry low = {5, 4}, high = {9, 4}, near = {1, 6};
    EXPECT_GT(CompareSpriteDepth(&low, &high), 0) << "the lower slot goes after";
    EXPECT_LT(CompareSpriteDepth(&high, &low), 0);
    EXPECT_LT(CompareSpriteDepth(&low, &near), 0) << "the lower depth first";
    EXPECT_GT(CompareSpriteDepth(&near, &high), 0);
}

TEST_F(CompositionTest, AnOverflowingLogEmptiesEveryLogAndGivesAFullCopyPerBuffer) {
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat32Bit)));
    while (FullRedrawsPending > 0) ASSERT_EQ(ComposeFrame(), 1);
    // Puts entries in the other buffer's log, so the zeros checked after the overflow show that
    // every log is emptied and not just the current one.
    FlipDirtyLogs[(CurrentFlipBuffer + 1) % FlipBufferCount].Count = 5;
    // Exactly as many areas as fit, which must not count as an overflow yet. The remainder keeps
    // them within the 640-pixel width.
    for (int32_t i = 0; i < kDirtyLogCapacity; ++i) LogDirtyRect({i % 600, 0, i % 600 + 4, 4});
    EXPECT_EQ(FlipDirtyLogs[CurrentFlipBuffer].Count, 2048);
    EXPECT_EQ(FullRedrawsPending, 0);
    LogDirtyRect({0, 0, 4, 4});  // the 2049th
    for (const DirtyLog& log : FlipDirtyLogs) EXPECT_EQ(log.Count, 0);
    // With the logs gone, no buffer knows what to restore any more, so each of the two needs one
    // full copy; the two frames below pay them off, 2 to 1 to 0.
    EXPECT_EQ(FullRedrawsPending, FlipBufferCount);
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(FullRedrawsPending, 1);
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(FullRedrawsPending, 0);

    // While more full copies are pending than there are buffers nothing is
    // logged; with as many as there are buffers it is.
    FullRedrawsPending = 3;
    LogDirtyRect({0, 0, 4, 4});
    EXPECT_EQ(FlipDirtyLogs[CurrentFlipBuffer].Count, 0);
    FullRedrawsPending = 2;
    LogDirtyRect({0, 0, 4, 4});
    EXPECT_EQ(FlipDirtyLogs[CurrentFlipBuffer].Count, 1);
}

TEST_F(CompositionTest, AnOverflowDuringAShakeLeavesNoTrailInTheWorkBuffer) {
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat565)));
    zdat::ComposeSceneOptions options;
    options.seed = 3;
    options.shakes = false;
    zdat::ComposeScene scene(options);
    scene.Setup();
    std::vector<uint8_t> reference;
    ShakeOffset = {3, 2};
    ASSERT_EQ(ComposeFrame(), 1);  // the sprites are drawn into the work buffer
    // The loop runs once more than the capacity, 2049 times, and so throws away the records of
    // where the sprites lie in the work buffer.
    for (int32_t i = 0; i <= kDirtyLogCapacity; ++i) LogDirtyRect({0, 0, 4, 4});
    for (int32_t slot : scene.slots) SpriteHide(&SpriteInstances[slot]);
    // The shake is still set, so this frame is composed in the work buffer again and any sprite
    // left there would reach the screen. The reference is drawn with the same shift.
    ASSERT_EQ(ComposeFrame(), 1);
    scene.Reference(&reference);
    EXPECT_EQ(FrontDiff(reference), "");
}

TEST_F(CompositionTest, FullRedrawsThenDirtyRestoresLeaveNoTraceOfAMovedSprite) {
    ASSERT_TRUE(Start(ModeOf(1, kDisplayFormat32Bit), 16));
    zdat::ComposeSceneOptions options;
    options.seed = 11;
    options.sprites = 30;
    options.shakes = false;
    zdat::ComposeScene scene(options);
    scene.Setup();
    std::vector<uint8_t> reference;
    FullRedrawsPending = 3;
    // Each presented frame pays off one full copy, and the count stops at zero. The fourth frame
    // is the first to begin with none pending, so it has to restore the moved sprites from the
    // dirty logs alone.
    for (int32_t expected : {2, 1, 0, 0}) {
        scene.Step();
        ASSERT_EQ(ComposeFrame(), 1);
        EXPECT_EQ(FullRedrawsPending, expected);
    }
    // Held still, both buffers of the chain come back to the scene.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ComposeFrame(), 1);
    scene.Reference(&reference);
    for (int32_t b = 0; b < 2; ++b) EXPECT_EQ(BufferDiff(b, reference), "");

    // A frame of full copy leaves the logs as they are.
    const int32_t counts[2] = {FlipDirtyLogs[0].Count, FlipDirtyLogs[1].Count};
    FullRedrawsPending = 1;
    // With every sprite hidden the frame has nothing new to log, so a changed count could only
    // come from the full copy itself.
    for (int32_t slot : scene.slots) SpriteHide(&SpriteInstances[slot]);
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(FlipDirtyLogs[0].Count, counts[0]);
    EXPECT_EQ(FlipDirtyLogs[1].Count, counts[1]);
}

TEST_F(CompositionTest, ShakeIsClampedAndShiftsWithZeroEdgesAndLeavesNoShiftedPixel) {
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat24Bit)));
    zdat::ComposeSceneOptions options;
    options.seed = 5;
    options.sprites = 20;
    options.shakes = false;
    zdat::ComposeScene scene(options);
    scene.Setup();
    while (FullRedrawsPending > 0) ASSERT_EQ(ComposeFrame(), 1);
    // Each axis is limited to 32 pixels either way, and the clamped values are written back to the
    // global: 40 becomes 32 and -50 becomes -32.
    ShakeOffset = {40, -50};
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(ShakeOffset.X, 32);
    EXPECT_EQ(ShakeOffset.Y, -32);
    // While the picture shakes, the full copies stay owed to every buffer, since each may hold
    // shifted pixels that no dirty area describes.
    EXPECT_EQ(FullRedrawsPending, FlipBufferCount);

    ShakeOffset = {5, 0};
    ASSERT_EQ(ComposeFrame(), 1);
    // Cleared after composing and before Reference, which draws with the current shift. The scene
    // has not stepped and the front buffer still holds the shaken frame, so the two differ only by
    // the shift.
    ShakeOffset = {0, 0};
    std::vector<uint8_t> unshaken;
    scene.Reference(&unshaken);
    const uint8_t* front = FrontPixels();
    const int32_t pitch = plat::GetDisplayChainInfo().pitch;
    const size_t bpp = 3;
    for (int32_t y = 0; y < Display.height; y += 7) {
        const uint8_t* row = front + size_t(y) * size_t(pitch);
        // The five columns uncovered at the right edge must be zero, not leftovers of the picture.
        for (int32_t x = Display.width - 5; x < Display.width; ++x)
            for (size_t k = 0; k < bpp; ++k) ASSERT_EQ(row[size_t(x) * bpp + k], 0);
        // The picture moved five pixels to the left.
        ASSERT_EQ(
            std::memcmp(row, unshaken.data() + size_t(y) * RowBytes() + 5 * bpp, (Display.width - 5) * bpp),
            0);
    }

    // The shake over: full copies take the shifted picture out of every buffer.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ComposeFrame(), 1);
    for (int32_t b = 0; b < 2; ++b) EXPECT_EQ(BufferDiff(b, unshaken), "");
}

TEST_F(CompositionTest, ShadeTablesHoldTheFormatsRules) {
    uint8_t palette[768] = {};
    // The palette has three bytes per colour, and the green one, at offset 1, sets the shade
    // level. Green 254 gives level 0 and green 0 gives 76; 255 would go below zero and is held at
    // 0.
    palette[3 * 20 + 1] = 254;
    palette[3 * 21 + 1] = 0;
    palette[3 * 22 + 1] = 255;

    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat32Bit)));
    ASSERT_EQ(BuildShadeTables(palette, 0), 1);
    for (int32_t c = 0; c < 256; ++c) {
        // The table is indexed by channel value times 256 plus palette index. The level is
        // subtracted and the result stops at zero: at level 76, 200 becomes 124 and 50 becomes 0.
        ASSERT_EQ(ShadeTables.Channel[c * 256 + 20], c) << "green 254: level 0";
        ASSERT_EQ(ShadeTables.Channel[c * 256 + 22], c) << "green 255: level held at 0";
        ASSERT_EQ(ShadeTables.Channel[c * 256 + 21], c < 76 ? 0 : c - 76) << "green 0: level 76";
    }
    EXPECT_EQ(ShadeTables.Channel[200 * 256 + 21], 124);
    ASSERT_EQ(BuildShadeTables(palette, 1), 1);
    // With the second argument set, the entry that held 200 for the same palette index now holds
    // 0.
    EXPECT_EQ(ShadeTables.Channel[200 * 256 + 20], 0);

    Reset();
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat565)));
    ASSERT_EQ(BuildShadeTables(palette, 0), 1);
    // The 16-bit tables are indexed by the whole pixel value. 0xFFFF has the fields 31, 63 and 31,
    // which become 24, 49 and 24 and are packed again at the same shifts.
    EXPECT_EQ(ShadeTables.Rgb565[0xFFFF], (24 << 11) | (49 << 5) | 24);
    EXPECT_EQ(ShadeTables.Rgb565[(10 << 11) | (1 << 5) | 3], (7 << 11) | (0 << 5) | 0);
    EXPECT_EQ(ShadeTables.Rgb565[(10 << 11) | (20 << 5) | 8], (10 << 11) | (20 << 5) | 8) << "level 0";

    Reset();
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat555)));
    ASSERT_EQ(BuildShadeTables(palette, 0), 1);
    EXPECT_EQ(ShadeTables.Rgb555[0x7FFF], (24 << 10) | (24 << 5) | 24);
    EXPECT_EQ(ShadeTables.Rgb555[(2 << 10) | (9 << 5) | 5], (0 << 10) | (4 << 5) | 0);

    Reset();
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat8Bit)));
    EXPECT_EQ(BuildShadeTables(palette, 0), 1) << "nothing to fill on the 8-bit display";
    EXPECT_NE(ShadeTables.Indexed, nullptr);
    EXPECT_EQ(ShadeTables.Channel, nullptr);

    Reset();
    Display.format = kDisplayFormat32Bit;  // no tables allocated
    EXPECT_EQ(BuildShadeTables(palette, 0), 0);
}

TEST_F(CompositionTest, WhileLoadingNothingIsLockedOrFlipped) {
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat565)));
    const int64_t flips = plat::GetDisplayChainInfo().flips;
    // A lock failure is armed before loading starts. Had the loading frame tried to lock, it would
    // have used the failure up; the first frame afterwards still meets it, which proves that no
    // lock was attempted.
    plat::DisplayFaultInjection().failLocks = 1;
    SetLoading(1);
    EXPECT_EQ(ComposeFrame(), 0);
    EXPECT_EQ(plat::GetDisplayChainInfo().flips, flips);
    EXPECT_EQ(FullRedrawsPending, 3);
    SetLoading(0);
    EXPECT_EQ(ComposeFrame(), 0) << "the failing lock was still to come";
    EXPECT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(plat::GetDisplayChainInfo().flips, flips + 1);
}

TEST_F(CompositionTest, ARefusedFlipTurnsNoBufferAndStillOwesItsFullCopy) {
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat555)));
    // Two presented frames take the pending count from 3 to 1, so the refused flip falls on the
    // last full copy still owed.
    ASSERT_EQ(ComposeFrame(), 1);
    ASSERT_EQ(ComposeFrame(), 1);
    ASSERT_EQ(FullRedrawsPending, 1);
    const int32_t flipBuffer = CurrentFlipBuffer;
    plat::DisplayFaultInjection().failFlips = 1;
    EXPECT_EQ(ComposeFrame(), 0);
    EXPECT_EQ(CurrentFlipBuffer, flipBuffer);
    // The copy went into a buffer that was never shown, so it must not be counted as paid. The
    // next frame uses the same buffer and only then brings the count to zero.
    EXPECT_EQ(FullRedrawsPending, 1);
    EXPECT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(CurrentFlipBuffer, (flipBuffer + 1) % 2);
    EXPECT_EQ(FullRedrawsPending, 0);
}

TEST_F(CompositionTest, WithoutRenderBuffersFramesAreStillLockedAndFlipped) {
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat32Bit)));
    // The display chain itself stays, so the frame still locks and flips, but there is no
    // background to copy and the pending count must stay at 3.
    ReleaseRenderBuffers();
    const int64_t flips = plat::GetDisplayChainInfo().flips;
    EXPECT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(plat::GetDisplayChainInfo().flips, flips + 1);
    EXPECT_EQ(CurrentFlipBuffer, 1);
    EXPECT_EQ(FullRedrawsPending, 3) << "nothing copied";
    plat::DisplayFaultInjection().failFlips = 1;
    EXPECT_EQ(ComposeFrame(), 0);
    EXPECT_EQ(CurrentFlipBuffer, 1) << "a refused flip turns no buffer";
}

TEST_F(CompositionTest, LayeredInstancesNeedTheirPlaneScratchAndDrawTheirShadow) {
    ASSERT_TRUE(Start(ModeOf(0, kDisplayFormat32Bit)));
    uint8_t palette[768] = {};  // green 0 everywhere: level 76
    ASSERT_EQ(BuildShadeTables(palette, 0), 1);
    const size_t bg = size_t(Display.width) * size_t(Display.height) * 4;
    // Both buffers get the same grey, 0xC8 in every byte, because the frame is restored from
    // either of them and a difference would look like a trail.
    std::memset(Display.backgroundBuffer, 200, bg);
    std::memset(Display.workBuffer, 200, bg);
    SolidAnimation ball(0, 8, 8, 0);
    // Rows 0 and 1 hold the ball and rows 4 to 7 its shadow. Rows 2 and 3 have neither, so with
    // the sprite at y = 40 the samples at 40, 46 and 43 show ball, shadow and bare background.
    for (int32_t i = 0; i < 16; ++i) ball.pixels[size_t(i)] = 9;  // the top two rows drawn
    std::vector<uint8_t> shadow(64, 0);
    for (int32_t i = 32; i < 64; ++i) shadow[size_t(i)] = 3;  // the bottom half shaded
    ball.frame.ShadowPlane = shadow.data();
    SpriteInstance* s = &SpriteInstances[0];
    SpriteSetAnimation(ball.animation, s);
    SpriteSetLayered(s, 1);
    SpriteSetShadow(s, 1);
    SpriteSetPosition(s, 64, 64, 5);  // (40, 40) at 640
    // Copies the four bytes instead of reading through a cast pointer, which avoids alignment and
    // aliasing trouble.
    auto pixel = [](int32_t x, int32_t y) {
        uint32_t v;
        std::memcpy(&v, FrontPixels() + size_t(y) * size_t(plat::GetDisplayChainInfo().pitch) + size_t(x) * 4,
                    4);
        return v;
    };
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(pixel(40, 40), 0xC8C8C8C8u) << "no plane scratch: not drawn";
    EXPECT_EQ(pixel(40, 46), 0xC8C8C8C8u);

    // One byte for each pixel of the 8 x 8 frame.
    std::vector<uint8_t> scratch(64);
    ball.animation->PlaneScratch = scratch.data();
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(pixel(40, 40), 0x090909u);
    EXPECT_EQ(pixel(40, 46), 0xC87C7C7Cu) << "200 - 76 in each colour byte, the fourth kept";
    EXPECT_EQ(pixel(40, 43), 0xC8C8C8C8u);
    // A full-copy frame restores no dirty areas: the work buffer under the
    // ball is put back before its shadow is drawn again, not shaded twice.
    FullRedrawsPending = 1;
    ASSERT_EQ(ComposeFrame(), 1);
    // Shading the same place twice would give 124 - 76 = 48, or 0x30 in each colour byte.
    EXPECT_EQ(pixel(40, 46), 0xC87C7C7Cu);

    // Moved away, the shadow it left in the work buffer is restored there too,
    // so a shaking frame (composed in the work buffer) shows none of it.
    SpriteSetPosition(s, 320, 320, 5);
    ASSERT_EQ(ComposeFrame(), 1);
    // A shake of 1 moves the picture one pixel to the left, so the old shadow at x = 40 would show
    // at 39, and the new one at 320 * 0.625 = 200 is found at 199.
    ShakeOffset = {1, 0};
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(pixel(39, 46), 0xC8C8C8C8u);
    EXPECT_EQ(pixel(199, 206), 0xC87C7C7Cu) << "the shadow at its new place";

    // Depth-tested, the shadow plane is tested 30 nearer than the ball.
    ShakeOffset = {0, 0};
    // One depth for every pixel of the display; the whole map is filled with a single value in
    // each round.
    std::vector<int16_t> depths(size_t(Display.width) * size_t(Display.height));
    SpriteSetDepthMap(s, depths.data());
    // The ball has depth 5 and loses against both maps. Its shadow counts as 5 + 30 = 35, so it
    // shows in front of 20 and is hidden behind 40.
    for (int16_t map : {20, 40}) {
        std::fill(depths.begin(), depths.end(), map);
        FullRedrawsPending = 2;
        ASSERT_EQ(ComposeFrame(), 1);
        EXPECT_EQ(pixel(200, 200), 0xC8C8C8C8u) << "depth 5 behind " << map;
        EXPECT_EQ(pixel(200, 206), map == 20 ? 0xC87C7C7Cu : 0xC8C8C8C8u) << "shadow at 35 against " << map;
    }
}

TEST_F(CompositionTest, EveryAllocationOfTheRenderBuffersCanFail) {
    for (DisplayFormat format : {kDisplayFormat8Bit, kDisplayFormat555, kDisplayFormat32Bit}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        Reset();
        ASSERT_TRUE(Start(ModeOf(0, format)));
        const int64_t before = AllocationCallCount();
        ASSERT_EQ(InitRenderBuffers(), 1);
        // Counted on a full run, so the loop below reaches each allocation once. The 8-bit display
        // makes one fewer than the other formats.
        const int32_t steps = int32_t(AllocationCallCount() - before);
        EXPECT_EQ(steps, format == kDisplayFormat8Bit ? 4 : 5);
        for (int32_t n = 1; n <= steps; ++n) {
            // Makes the n-th allocation from here fail; passing 0 switches the failure off again,
            // so it cannot strike a later call.
            FailAllocationAfter(n);
            EXPECT_EQ(InitRenderBuffers(), 0) << "allocation " << n;
            FailAllocationAfter(0);
        }
        // After every partial failure a complete run must still succeed and deliver cleared
        // buffers.
        ASSERT_EQ(InitRenderBuffers(), 1);
        // Checks a sample of the bytes. The step is a prime, so it does not keep hitting the same
        // column or colour byte.
        for (size_t i = 0; i < RowBytes() * size_t(Display.height); i += 997) {
            ASSERT_EQ(Display.backgroundBuffer[i], 0);
            ASSERT_EQ(Display.workBuffer[i], 0);
        }
        // A depth of -1 keeps an instance out of the draw order, so no slot is drawn until it is
        // given a position.
        for (const SpriteInstance& s : SpriteInstances) ASSERT_EQ(s.Depth, -1);
        EXPECT_EQ(CurrentClip.Right, Display.width - 1);
        EXPECT_EQ(ScreenClip.Bottom, Display.height - 1);
    }
}

// ---- from the shell -------------------------------------------------------

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ComposeTestCommand, ComposedAndReferenceCapturesAreIdentical) {
    const std::string dir = testing::TempDir();
    for (const char* format : {"0", "2", "4"}) {
        SCOPED_TRACE(format);
        const std::string composed = dir + "/compose_" + format + ".png";
        const std::string reference = dir + "/reference_" + format + ".png";
        // Both runs share this command up to the file name, so the seed, format and sprite count
        // agree and only --reference changes how the picture is made.
        const std::string base = std::string(ZDAT_PATH) + " compose-test --headless --format " + format +
                                 " --resolution 1 --sprites 60 --frames 60 --seed 4 --capture ";
        ASSERT_EQ(std::system((base + composed).c_str()), 0);
        ASSERT_EQ(std::system((base + reference + " --reference").c_str()), 0);
        const std::vector<uint8_t> a = ReadFile(composed), b = ReadFile(reference);
        // Two missing captures would compare as equal, so the size is checked first.
        ASSERT_GT(a.size(), 1000u);
        EXPECT_EQ(a, b);
        std::remove(composed.c_str());
        std::remove(reference.c_str());
    }
    // An unknown format must end with a non-zero exit status; its message is sent away to keep the
    // test output readable.
    EXPECT_NE(std::system((std::string(ZDAT_PATH) + " compose-test --format 9 2>/dev/null").c_str()), 0);
}

}  // namespace
