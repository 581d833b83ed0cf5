// Sprite instances: scaling of positions and clips, frame stepping, and the
// rules that make an operation change nothing.
#include "graphics/sprite_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/animation.h"
#include "graphics/display_descriptor.h"
#include "raster_test_util.h"

namespace {

// An animation of `count` 4 x 4 frames, owned by the test.
struct TestAnimation {
    // Builds frames that point into the fixture's own vectors: frame i owns bytes i * 16 to i * 16
    // + 15 of `pixels`, all 1. The vectors must therefore outlive each use of `animation`, and a
    // copied fixture would still point at the first one's storage.
    explicit TestAnimation(int32_t count) : frames(size_t(count)), pixels(size_t(count) * 16, 1) {
        std::memset(&animation, 0, sizeof(animation));
        for (int32_t i = 0; i < count; ++i) {
            AnimationFrame& f = frames[size_t(i)];
            std::memset(&f, 0, sizeof(f));
            f.Width = f.Height = 4;
            f.PixelCount = f.StoredSize = 16;
            f.Pixels = pixels.data() + i * 16;
        }
        animation.FrameCount = count;
        // A count of 0 gives a null frame table, the animation without frames that the stepping
        // and no-change tests need.
        animation.Frames = count ? frames.data() : nullptr;
    }
    SpriteAnimation animation;
    std::vector<AnimationFrame> frames;
    std::vector<uint8_t> pixels;
};

class SpriteInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The width comes first because the reset derives each clip from the display: 800 gives
        // 600 rows, so a right edge of 799 and a bottom of 599.
        UseDisplayWidth(800);
        ResetSpriteInstances();
    }
    // Display is global, so the unscaled 1024 layout is put back for whatever test runs next.
    void TearDown() override { UseDisplayWidth(1024); }
    // A slot in the middle of the global table rather than a local object; the reset in SetUp
    // clears what the previous test left in it.
    SpriteInstance& s = SpriteInstances[7];
};

TEST_F(SpriteInstanceTest, ResetHidesEveryInstanceWithTheScreenAsClip) {
    for (const SpriteInstance& i : SpriteInstances) {
        ASSERT_EQ(i.Depth, -1);
        ASSERT_EQ(i.LoopMode, 1);
        ASSERT_EQ(i.Direction, 1);
        ASSERT_EQ(i.Animation, nullptr);
        ASSERT_EQ(i.DrawCallback, nullptr);
        ASSERT_EQ(i.Clip.Left, 0);
        ASSERT_EQ(i.Clip.Top, 0);
        ASSERT_EQ(i.Clip.Right, 799);
        ASSERT_EQ(i.Clip.Bottom, 599);
    }
}

TEST_F(SpriteInstanceTest, PositionAndClipAreScaledFromTheArt) {
    TestAnimation a(3);
    SpriteSetAnimation(&a.animation, &s);
    // At 800 wide the scale is 0.78125: 512 becomes exactly 400, and 100 becomes 78.125, which is
    // cut to 78.
    SpriteSetPosition(&s, 512, 100, 5);
    EXPECT_EQ(s.X, 400);
    EXPECT_EQ(s.Y, 78);
    EXPECT_EQ(s.Depth, 5);
    SpriteSetDepth(&s, 900);  // depths are not scaled
    EXPECT_EQ(s.Depth, 900);

    struct Case {
        int32_t l, t, r, b;
        ClipRect want;
    };
    // The first clip overshoots on three sides: -10 is raised to 0, 2000 would scale to 1562 and
    // stops at 799, and 900 would scale to 703 and stops at 599. The second lies inside and is
    // only scaled, 200 giving 156.25 and so 156.
    const Case cases[] = {
        {-10, 0, 2000, 900, {0, 0, 799, 599}},
        {100, 100, 200, 200, {78, 78, 156, 156}},
    };
    for (const Case& c : cases) {
        SpriteSetClip(&s, c.l, c.t, c.r, c.b);
        EXPECT_EQ(s.Clip.Left, c.want.Left);
        EXPECT_EQ(s.Clip.Top, c.want.Top);
        EXPECT_EQ(s.Clip.Right, c.want.Right);
        EXPECT_EQ(s.Clip.Bottom, c.want.Bottom);
    }
    UseDisplayWidth(1024);  // unscaled: stored as given
    SpriteSetPosition(&s, 513, 101, 5);
    EXPECT_EQ(s.X, 513);
    EXPECT_EQ(s.Y, 101);
}

TEST_F(SpriteInstanceTest, FrameSteppingSequences) {
    struct Case {
        const char* name;
        int32_t frames;
        bool pingPong;
        std::vector<int32_t> want;
    };
    // Each list holds the frames after successive steps from frame 0, which is itself not listed.
    // Ping-pong turns round at both ends without showing an end frame twice. With two frames both
    // modes alternate alike, and with one or none the frame stays 0.
    const std::vector<Case> cases = {
        {"ping-pong of 3", 3, true, {1, 2, 1, 0, 1, 2}},
        {"wrap of 3", 3, false, {1, 2, 0, 1}},
        {"ping-pong of 2", 2, true, {1, 0, 1, 0}},
        {"wrap of 2", 2, false, {1, 0, 1}},
        {"one frame", 1, false, {0, 0}},
        {"one frame ping-pong", 1, true, {0, 0}},
        {"no frames", 0, false, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting for each case brings back LoopMode 1 and Direction 1, so a ping-pong case
        // cannot hand its mode or a reversed direction to the next one.
        ResetSpriteInstances();
        TestAnimation a(c.frames);
        SpriteSetAnimation(&a.animation, &s);
        if (c.pingPong) SpriteSetPingPong(&s);
        for (int32_t want : c.want) {
            SpriteNextFrame(&s);
            EXPECT_EQ(s.Frame, want);
        }
    }
    SpriteSetWrapLoop(&s);
    EXPECT_EQ(s.LoopMode, 1);
}

TEST_F(SpriteInstanceTest, SetAnimationStartsAtFrameZeroWithAFreshCache) {
    TestAnimation a(4), b(2);
    SpriteSetAnimation(&a.animation, &s);
    SpriteSetFrame(&s, 3);
    a.animation.CachedFrame = 3;
    SpriteSetAnimation(&b.animation, &s);
    EXPECT_EQ(s.Animation, &b.animation);
    EXPECT_EQ(s.Frame, 0);
    // The fixture zeroed this field, so -1 can only have been written by SpriteSetAnimation. Left
    // at 0 it would claim that frame 0 is already cached.
    EXPECT_EQ(b.animation.CachedFrame, -1);
    // No animation given: ignored rather than followed.
    SpriteSetFrame(&s, 1);
    SpriteSetAnimation(nullptr, &s);
    EXPECT_EQ(s.Animation, &b.animation);
    EXPECT_EQ(s.Frame, 1);
}

TEST_F(SpriteInstanceTest, OperationsThatChangeNothing) {
    TestAnimation a(3);
    SpriteSetAnimation(&a.animation, &s);
    SpriteSetFrame(&s, 2);
    // 2 is the current frame, while -1, 3 and 100 lie outside the valid range 0..2; an index out
    // of range is dropped, not clamped to the nearest frame.
    for (int32_t frame : {2, -1, 3, 100}) {
        SpriteSetFrame(&s, frame);
        EXPECT_EQ(s.Frame, 2) << frame;
    }
    // The hide rules: 0 and positive depths become -1, negative ones stay.
    struct HideCase {
        int32_t depth, want;
    };
    for (const HideCase& c : {HideCase{0, -1}, HideCase{7, -1}, HideCase{-1, -1}, HideCase{-5, -5}}) {
        s.Depth = c.depth;
        SpriteHide(&s);
        EXPECT_EQ(s.Depth, c.want) << c.depth;
    }
    // Hiding keeps animation, frame and position; a position shows it again.
    SpriteSetPosition(&s, 1024, 512, 3);
    SpriteHide(&s);
    // 1024 scales to 800, one past the last column: unlike a clip, a position is not limited to
    // the screen.
    EXPECT_EQ(s.X, 800);
    EXPECT_EQ(s.Frame, 2);
    EXPECT_EQ(s.Animation, &a.animation);
    SpriteSetPosition(&s, 1024, 512, 3);
    EXPECT_EQ(s.Depth, 3);

    // Without an animation (freed) or without frames nothing moves.
    TestAnimation empty(0);
    SpriteInstance& other = SpriteInstances[8];
    for (SpriteAnimation* anim : {static_cast<SpriteAnimation*>(nullptr), &empty.animation}) {
        // The field is written directly, since SpriteSetAnimation ignores null and could not
        // produce this state.
        other.Animation = anim;
        other.X = other.Y = 0;
        other.Depth = 4;
        other.Frame = 0;
        SpriteSetPosition(&other, 100, 100, 9);
        SpriteSetDepth(&other, 9);
        SpriteSetFrame(&other, 1);
        SpriteNextFrame(&other);
        SpriteHide(&other);
        EXPECT_EQ(other.X, 0);
        EXPECT_EQ(other.Y, 0);
        // Depth 4 survives both SpriteSetDepth and SpriteHide, so even hiding needs an animation
        // with frames.
        EXPECT_EQ(other.Depth, 4);
        EXPECT_EQ(other.Frame, 0);
    }
}

TEST_F(SpriteInstanceTest, SettersActWithoutAnAnimation) {
    int16_t depths[4] = {};
    SpriteSetDepthMap(&s, depths);
    EXPECT_EQ(s.DepthMap, depths);
    EXPECT_EQ(s.DepthTest, 1);
    // The test flag follows the pointer: a null map switches depth testing off along with it.
    SpriteSetDepthMap(&s, nullptr);
    EXPECT_EQ(s.DepthMap, nullptr);
    EXPECT_EQ(s.DepthTest, 0);

    SpriteSetLayered(&s, 1);
    EXPECT_EQ(s.Layered, 1);
    EXPECT_EQ(s.LayeredCopy, 1);
    SpriteSetShadow(&s, 1);
    EXPECT_EQ(s.Shadow, 1);
    SpriteSetQuad(&s, 1);
    EXPECT_EQ(s.Transformed, 1);
    EXPECT_EQ(s.Quad, 1);
    // Rotation and quad drawing exclude each other: this call clears Quad but keeps Transformed,
    // the flag they share.
    SpriteSetRotated(&s, 1);
    EXPECT_EQ(s.Transformed, 1);
    EXPECT_EQ(s.Quad, 0);
    // Angles are stored as given, with no reduction to one turn.
    SpriteSetAngle(&s, 450);
    EXPECT_EQ(s.Angle, 450);
    BallTextureOverlay overlay = {2, 11, 5, 6, 1.5f, 2.5f, 0.25f};
    SpriteSetTextureOverlay(&s, &overlay);
    EXPECT_EQ(std::memcmp(&s.Overlay, &overlay, sizeof(overlay)), 0);
    auto callback = [](SpriteInstance*) {};
    SpriteSetDrawCallback(&s, callback);
    EXPECT_EQ(s.DrawCallback, static_cast<void (*)(SpriteInstance*)>(callback));
}

TEST(SpriteAnimations, ClearZeroesAllFiveHundredTwelve) {
    // Filled with a nonzero pattern first, so that a byte the clear misses shows up even if the
    // table was zero beforehand.
    std::memset(SpriteAnimations, 0xAB, sizeof(SpriteAnimations));
    ClearSpriteAnimations();
    const auto* bytes = reinterpret_cast<const uint8_t*>(SpriteAnimations);
    for (size_t i = 0; i < sizeof(SpriteAnimations); ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(SpriteAnimationCount, 512);
}

}  // namespace
