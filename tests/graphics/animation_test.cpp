// Frame storage: packing in modes 1 and 2 and expanding back, whole and frame
// by frame in any order (the round trip is the oracle), the one-frame cache
// and its replays, pixel lookups, detaching on free, and allocation failures.
#include "graphics/animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "resources/helpers.h"
#include "support/engine_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The plain pixels of an animation, kept apart from the engine's copy so that packed and expanded
// frames have something to be compared with.
struct Art {
    int32_t w, h;
    std::vector<Bytes> frames;
};

// Generated frames: a moving blob on a transparent ground (compressible), one
// frame of distinct noise (incompressible), one repeating its predecessor.
Art MakeArt(uint32_t seed, int32_t w, int32_t h, int32_t count, bool noise = true) {
    // The seed alone decides the content, so a failing case can be repeated from the seed in its
    // trace message.
    std::mt19937 rng(seed);
    Art art{w, h, {}};
    for (int32_t i = 0; i < count; ++i) {
        Bytes px(static_cast<size_t>(w * h), 0);
        // Without noise the middle columns hold values 20 to 27 that shift by one from frame to
        // frame. Each pixel in the band changes each time and none equals the difference key, so
        // mode 2 can compress these frames.
        if (!noise) {
            for (int y = 0; y < h; ++y)
                for (int x = w / 4; x < w * 3 / 4; ++x)
                    px[y * w + x] = static_cast<uint8_t>(20 + (x + i) % 8);
        } else if (i == 2 && count > 3) {
            // Values 10 to 245 stay clear of both the transparent 0 and the key 254.
            for (uint8_t& p : px) p = static_cast<uint8_t>(10 + rng() % 236);
        } else if (i == 3 && count > 4) {
            // An exact copy makes the difference to the predecessor empty, the best case for mode
            // 2.
            px = art.frames[2];
        } else {
            // The centre may lie anywhere in the frame, so the blob can be cut by an edge. At 40 x
            // 30 the squared radius limit is 200, a radius of about 14.
            const int cx = static_cast<int>(rng() % w), cy = static_cast<int>(rng() % h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < w * h / 6)
                        px[y * w + x] = static_cast<uint8_t>(10 + (x / 4 + y / 3 + i) % 40);
        }
        art.frames.push_back(std::move(px));
    }
    return art;
}

// Overwrites the animation without releasing it, so the caller frees a previous one first. A
// failed assertion in here returns from this helper alone, not from the test that called it.
void Build(const Art& art, SpriteAnimation* a) {
    *a = SpriteAnimation{};
    ASSERT_EQ(AllocAnimationFrames(a, static_cast<int32_t>(art.frames.size())), 1);
    // -1 means that no frame is in the cache. The zero left by the initialisation would name frame
    // 0 as already expanded.
    a->CachedFrame = -1;
    for (size_t i = 0; i < art.frames.size(); ++i) {
        AnimationFrame& f = a->Frames[i];
        f.Width = art.w;
        f.Height = art.h;
        // In plain storage both sizes are equal. Packing changes StoredSize, while PixelCount
        // stays the size of the picture.
        f.PixelCount = f.StoredSize = art.w * art.h;
        // The frame owns this block from here on, and freeing the animation releases it.
        f.Pixels = static_cast<uint8_t*>(AllocZeroed(art.frames[i].size()));
        std::memcpy(f.Pixels, art.frames[i].data(), art.frames[i].size());
    }
}

// Copies what would be drawn, to be called after ExpandCurrentFrame has made the frame current.
// The copy covers PixelCount bytes, not the stored size, which may be a compressed one. A null
// result becomes an empty vector, which differs from any generated frame.
Bytes Shown(SpriteInstance* inst) {
    const SpriteAnimation* a = inst->Animation;
    const uint8_t* px = FramePixelsToDraw(a, inst->Frame);
    if (!px) return {};
    return Bytes(px, px + a->Frames[inst->Frame].PixelCount);
}

class AnimationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zeph_test::ResetEngineState();
        FrameExpansionCount = 0;
        // Freeing an animation walks these global instances, so pointers left by an earlier test
        // must not remain in them.
        for (SpriteInstance& s : SpriteInstances) s = SpriteInstance{};
    }
    // Runs after a failed assertion too, so a test that stops halfway neither leaks its animation
    // nor leaves an allocation failure armed for the next test. Tests that free the animation
    // themselves are fine, since a freed one has no frames left.
    void TearDown() override {
        FreeAnimation(&anim);
        FailAllocationAfter(0);
    }
    SpriteAnimation anim{};
};

TEST_F(AnimationTest, PackedFramesComeBackWholeAndInAnyOrder) {
    struct Case {
        uint32_t seed;
        int32_t w, h, count;
    };
    for (const Case c : {Case{1, 8, 6, 3}, Case{2, 40, 30, 7}, Case{3, 60, 60, 12}, Case{4, 17, 5, 1}}) {
        for (int32_t mode : {1, 2}) {
            // A single frame has no predecessor to differ from, so the one-frame case runs in mode
            // 1 alone.
            if (mode == 2 && c.count < 2) continue;
            SCOPED_TRACE(testing::Message() << "seed " << c.seed << " mode " << mode);
            const Art art = MakeArt(c.seed, c.w, c.h, c.count);
            Build(art, &anim);
            ASSERT_EQ(PackAnimation(&anim, mode), 1);
            EXPECT_EQ(anim.StorageMode, mode);
            EXPECT_EQ(anim.CachedFrame, -1);
            if (c.count > 3) {
                EXPECT_EQ(anim.Frames[2].StoredRaw, 1);  // noise does not shrink
                EXPECT_EQ(anim.Frames[2].StoredSize, c.w * c.h);
                // Frame 3 repeats the noise of frame 2. Its difference holds nothing but the key
                // and shrinks below an eighth, 150 bytes for a 40 x 30 frame, although the noise
                // itself did not shrink.
                if (mode == 2 && c.count > 4) EXPECT_LT(anim.Frames[3].StoredSize, c.w * c.h / 8);
            }
            // The key matters for a frame stored as a compressed difference. One kept plain is not
            // checked for it.
            if (mode == 2 && !anim.Frames[1].StoredRaw)
                EXPECT_EQ(anim.Frames[1].DifferenceKey, kFrameDifferenceKey);

            SpriteInstance inst{};
            inst.Animation = &anim;
            // Forwards, backwards, then at random. The turn asks for the last frame twice in a
            // row, which also covers a request for the cached frame. With 3 frames this makes 3 +
            // 3 + 9 = 15 requests.
            std::vector<int32_t> order;
            for (int32_t i = 0; i < c.count; ++i) order.push_back(i);
            for (int32_t i = c.count - 1; i >= 0; --i) order.push_back(i);
            std::mt19937 rng(c.seed);
            for (int k = 0; k < 3 * c.count; ++k) order.push_back(static_cast<int32_t>(rng() % c.count));
            for (int32_t i : order) {
                inst.Frame = i;
                ASSERT_EQ(ExpandCurrentFrame(inst.Animation, inst.Frame), 1) << i;
                ASSERT_EQ(Shown(&inst), art.frames[i]) << "frame " << i;
            }
            // Expanding starts from whatever frame the random requests left in the cache, and the
            // buffer behind that cache must be gone afterwards.
            ASSERT_EQ(ExpandAnimation(&anim), 1);
            EXPECT_EQ(anim.StorageMode, 0);
            EXPECT_EQ(anim.DecodeBuffer, nullptr);
            for (int32_t i = 0; i < c.count; ++i) {
                ASSERT_EQ(anim.Frames[i].StoredSize, c.w * c.h);
                ASSERT_EQ(Bytes(anim.Frames[i].Pixels, anim.Frames[i].Pixels + c.w * c.h), art.frames[i])
                    << i;
            }
            // Straight from one compressed mode to the other.
            ASSERT_EQ(PackAnimation(&anim, mode), 1);
            // 3 - mode swaps 1 and 2. With one frame the target is mode 2, which has to be
            // refused.
            ASSERT_EQ(PackAnimation(&anim, 3 - mode), c.count < 2 ? 0 : 1);
            if (c.count >= 2) {
                ASSERT_EQ(ExpandAnimation(&anim), 1);
                for (int32_t i = 0; i < c.count; ++i)
                    ASSERT_EQ(Bytes(anim.Frames[i].Pixels, anim.Frames[i].Pixels + c.w * c.h), art.frames[i]);
            }
            // Build overwrites the animation in the next round, so its blocks have to be released
            // here.
            FreeAnimation(&anim);
        }
    }
}

TEST_F(AnimationTest, ChangedPixelEqualToTheKeyKeepsItsFramePlain) {
    Art art = MakeArt(7, 32, 32, 3);
    // Frame 2 starts as a copy of frame 1, so exactly the two pixels set below differ between
    // them.
    art.frames[2] = art.frames[1];
    art.frames[2][100] = kFrameDifferenceKey;  // differs from frame 1 there
    art.frames[2][5] = 30;
    Build(art, &anim);
    ASSERT_EQ(PackAnimation(&anim, 2), 1);
    EXPECT_EQ(anim.Frames[1].StoredRaw, 0);
    // In a difference the key says "unchanged". Pixel 100 did change, and to the key's own value,
    // so a difference would bring back frame 1's pixel there. Storing the frame plain avoids this.
    EXPECT_EQ(anim.Frames[2].StoredRaw, 1);
    SpriteInstance inst{};
    inst.Animation = &anim;
    // Going from 2 back to 1 and forward again mixes compressed differences with the plainly
    // stored frame in one replay.
    for (int32_t i : {0, 1, 2, 1, 2}) {
        inst.Frame = i;
        ASSERT_EQ(ExpandCurrentFrame(inst.Animation, inst.Frame), 1);
        EXPECT_EQ(Shown(&inst), art.frames[i]) << i;
    }
    // An unchanged 254 is no problem: it is the previous frame's pixel anyway.
    FreeAnimation(&anim);
    // Pixel 100 is now 254 in both frames, which leaves pixel 5 as the one difference (12 before,
    // 30 after).
    art.frames[1][100] = kFrameDifferenceKey;
    Build(art, &anim);
    ASSERT_EQ(PackAnimation(&anim, 2), 1);
    EXPECT_EQ(anim.Frames[2].StoredRaw, 0);
    ASSERT_EQ(ExpandAnimation(&anim), 1);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Bytes(anim.Frames[i].Pixels, anim.Frames[i].Pixels + 32 * 32), art.frames[i]);
}

TEST_F(AnimationTest, ModeTwoNeedsTwoFramesOfOneSizeAndPackingTwiceChangesNothing) {
    Build(MakeArt(3, 20, 20, 1), &anim);
    EXPECT_EQ(PackAnimation(&anim, 2), 0);
    EXPECT_EQ(anim.StorageMode, 0);
    FreeAnimation(&anim);

    Build(MakeArt(3, 20, 20, 3), &anim);
    // 10 x 40 is 400 pixels, the same as 20 x 20. The refusal must come from the shape, not from
    // the pixel count.
    anim.Frames[2].Width = 10;
    anim.Frames[2].Height = 40;
    EXPECT_EQ(PackAnimation(&anim, 2), 0);
    EXPECT_EQ(PackAnimation(&anim, 3), 0);
    EXPECT_EQ(anim.StorageMode, 0);
    ASSERT_EQ(PackAnimation(&anim, 1), 1);
    const uint8_t* block = anim.Frames[0].Pixels;
    const int32_t stored = anim.Frames[0].StoredSize;
    // A second pack to the same mode reports success without touching the blocks, so pointer and
    // size stay the same.
    EXPECT_EQ(PackAnimation(&anim, 1), 1);
    EXPECT_EQ(anim.Frames[0].Pixels, block);
    EXPECT_EQ(anim.Frames[0].StoredSize, stored);
    // Mode 1 to mode 2 goes through the plain frames, and the sizes still differ.
    EXPECT_EQ(PackAnimation(&anim, 2), 0);
    // The refused change is not undone: the animation has already left mode 1 and stays plain.
    EXPECT_EQ(anim.StorageMode, 0);
}

TEST_F(AnimationTest, ForwardPlayReplaysOneDifferenceAndBackwardStartsOver) {
    const Art art = MakeArt(11, 30, 20, 10, false);
    Build(art, &anim);
    ASSERT_EQ(PackAnimation(&anim, 2), 1);
    // The replay counts below hold for compressed differences in the whole chain, so no frame may
    // have been stored plain.
    for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(anim.Frames[i].StoredRaw, 0) << i;
    SpriteInstance inst{};
    inst.Animation = &anim;
    struct Step {
        int32_t frame;
        int64_t replays;
    };
    // With an empty cache frame 5 needs frames 0 to 5, six expansions. Frames 6 and 7 then add one
    // each, and 7 again is free. Going back to 2 starts over with 0, 1 and 2, and 9 continues with
    // 3 to 9, seven.
    for (const Step s : {Step{5, 6}, Step{6, 1}, Step{7, 1}, Step{7, 0}, Step{2, 3}, Step{9, 7}}) {
        FrameExpansionCount = 0;
        inst.Frame = s.frame;
        ASSERT_EQ(ExpandCurrentFrame(inst.Animation, inst.Frame), 1);
        EXPECT_EQ(FrameExpansionCount, s.replays) << "frame " << s.frame;
        EXPECT_EQ(Shown(&inst), art.frames[s.frame]);
    }
    // Two instances on one animation share its cache.
    SpriteInstance other{};
    other.Animation = &anim;
    inst.Frame = 3;
    other.Frame = 5;
    for (int round = 0; round < 3; ++round) {
        FrameExpansionCount = 0;
        ASSERT_EQ(ExpandCurrentFrame(inst.Animation, inst.Frame), 1);
        // The cache holds a later frame (9 at first, then 5), so frame 3 is rebuilt from 0 to 3.
        // The other instance's frame 5 then needs just 4 and 5.
        EXPECT_EQ(FrameExpansionCount, 4);
        EXPECT_EQ(Shown(&inst), art.frames[3]);
        FrameExpansionCount = 0;
        ASSERT_EQ(ExpandCurrentFrame(other.Animation, other.Frame), 1);
        EXPECT_EQ(FrameExpansionCount, 2);
        EXPECT_EQ(Shown(&other), art.frames[5]);
    }
    // Mode 1: one expansion per new request, none for the cached frame.
    ASSERT_EQ(PackAnimation(&anim, 1), 1);
    // Mode 1 frames do not depend on each other, so neither the direction nor the distance of a
    // jump changes the cost.
    for (const Step s : {Step{5, 1}, Step{5, 0}, Step{0, 1}, Step{9, 1}}) {
        FrameExpansionCount = 0;
        inst.Frame = s.frame;
        ASSERT_EQ(ExpandCurrentFrame(inst.Animation, inst.Frame), 1);
        EXPECT_EQ(FrameExpansionCount, s.replays) << "frame " << s.frame;
        EXPECT_EQ(Shown(&inst), art.frames[s.frame]);
    }
}

TEST_F(AnimationTest, PixelLookupsStayInsideTheFrame) {
    const Art art = MakeArt(5, 9, 7, 4);
    for (int32_t mode : {0, 1, 2}) {
        // No frame is expanded before the lookups, so in modes 1 and 2 the lookup itself has to
        // bring frame 1 into the cache.
        Build(art, &anim);
        if (mode) ASSERT_EQ(PackAnimation(&anim, mode), 1);
        SpriteInstance inst{};
        inst.Animation = &anim;
        inst.Frame = 1;
        EXPECT_EQ(GetSpritePixel(inst.Animation, inst.Frame, 3, 4), art.frames[1][4 * 9 + 3]);
        // The last pixel of the 9 x 7 frame, index 62 of 63.
        EXPECT_EQ(GetSpritePixel(inst.Animation, inst.Frame, 8, 6), art.frames[1][6 * 9 + 8]);
        // Index 9 lies inside the pixel block, where it is the first pixel of the second row. Each
        // coordinate must therefore be checked against its own limit, not just the resulting
        // index.
        EXPECT_EQ(GetSpritePixel(inst.Animation, inst.Frame, 9, 0), -1);
        EXPECT_EQ(GetSpritePixel(inst.Animation, inst.Frame, 0, 7), -1);
        EXPECT_EQ(GetSpritePixel(inst.Animation, inst.Frame, -1, 0), -1);
        EXPECT_EQ(GetSpritePixel(inst.Animation, inst.Frame, 0, -1), -1);
        // Four frames have indices 0 to 3, so 4 is the first one past the end.
        inst.Frame = 4;
        EXPECT_EQ(GetSpritePixel(inst.Animation, inst.Frame, 0, 0), -1);
        inst.Frame = -1;
        EXPECT_EQ(GetSpritePixel(inst.Animation, inst.Frame, 0, 0), -1);
        inst.Animation = nullptr;
        EXPECT_EQ(GetSpritePixel(inst.Animation, inst.Frame, 0, 0), -1);
        FreeAnimation(&anim);
    }
}

TEST_F(AnimationTest, FreeingDetachesEveryInstanceThatShowsIt) {
    SpriteAnimation other{};
    Build(MakeArt(1, 4, 4, 2), &anim);
    Build(MakeArt(2, 4, 4, 2), &other);
    SpriteInstances[0].Animation = &anim;
    // Widely spaced slots with empty ones between them: the search may stop neither at the first
    // match nor at an instance without an animation.
    SpriteInstances[300].Animation = &anim;
    SpriteInstances[511].Animation = &anim;
    SpriteInstances[1].Animation = &other;
    FreeAnimation(&anim);
    EXPECT_EQ(SpriteInstances[0].Animation, nullptr);
    EXPECT_EQ(SpriteInstances[300].Animation, nullptr);
    EXPECT_EQ(SpriteInstances[511].Animation, nullptr);
    // An instance that shows another animation keeps its pointer.
    EXPECT_EQ(SpriteInstances[1].Animation, &other);
    EXPECT_EQ(anim.Frames, nullptr);
    EXPECT_EQ(anim.FrameCount, 0);
    FreeAnimation(&other);
    FreeAnimation(nullptr);
    EXPECT_EQ(AllocAnimationFrames(&anim, 0), 0);
    EXPECT_EQ(AllocAnimationFrames(&anim, -3), 0);
    // The first allocation from here on fails, and the animation must be left without a frame
    // array.
    FailAllocationAfter(1);
    EXPECT_EQ(AllocAnimationFrames(&anim, 3), 0);
    EXPECT_EQ(anim.Frames, nullptr);
}

// Every allocation of a pack and an expansion failed in turn: the buffers'
// failures leave the animation as it was, a frame block's frees it; either way
// nothing leaks (LeakSanitizer in the sanitizer build).
TEST_F(AnimationTest, AllocationFailuresFreeOrKeepTheAnimation) {
    const Art art = MakeArt(9, 24, 16, 6);
    for (int32_t mode : {1, 2}) {
        int freed = 0, kept = 0;
        bool done = false;
        // Moves the failing allocation one further each round until packing makes fewer than n
        // allocations and succeeds. The limit of 1000 ends the loop if that never happens.
        for (int32_t n = 1; n < 1000 && !done; ++n) {
            Build(art, &anim);
            FailAllocationAfter(n);
            const int32_t packed = PackAnimation(&anim, mode);
            // Disarmed at once, so that the checks and the next Build run with working
            // allocations.
            FailAllocationAfter(0);
            if (packed) {
                // Then the expansion of the packed animation, failed the same way.
                int32_t e = 1;
                for (; e < 1000; ++e) {
                    // Works on its own animation because the packed one in anim is still waiting
                    // to be freed after the loop.
                    SpriteAnimation copy{};
                    Build(art, &copy);
                    ASSERT_EQ(PackAnimation(&copy, mode), 1);
                    FailAllocationAfter(e);
                    const int32_t expanded = ExpandAnimation(&copy);
                    FailAllocationAfter(0);
                    if (expanded) {
                        for (int32_t i = 0; i < 6; ++i)
                            EXPECT_EQ(Bytes(copy.Frames[i].Pixels, copy.Frames[i].Pixels + 24 * 16),
                                      art.frames[i]);
                        FreeAnimation(&copy);
                        break;
                    }
                    // A failed expansion leaves either nothing or the animation still packed in
                    // its mode, not a mixture of plain and packed frames.
                    EXPECT_TRUE(copy.Frames == nullptr || copy.StorageMode == mode) << e;
                    FreeAnimation(&copy);
                }
                // The expansion must have failed at least for the first and the second allocation
                // before it went through.
                EXPECT_GT(e, 2);
                EXPECT_LT(e, 1000);
                done = true;
                break;
            }
            // Null frames mean that packing failed on a frame's block and gave the animation up.
            // Otherwise a buffer was refused before any frame had changed, and the frames are
            // still plain.
            if (anim.Frames == nullptr) {
                ++freed;
                EXPECT_EQ(anim.FrameCount, 0);
            } else {
                ++kept;
                EXPECT_EQ(anim.StorageMode, 0);
            }
            FreeAnimation(&anim);
        }
        ASSERT_TRUE(done) << mode;
        // Both outcomes have to occur, or one of the two failure paths was not reached.
        EXPECT_GT(freed, 0) << mode;
        EXPECT_GT(kept, 0) << mode;
        // The break after a successful pack skips the release at the end of the loop, so the
        // packed animation is freed here.
        FreeAnimation(&anim);
    }
}

}  // namespace
