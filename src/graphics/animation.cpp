/*
 * Keeps the frames of 8-bit sprite animations either as plain pixels or as RDC blocks and converts
 * between the two. Packing and full expansion rewrite the stored blocks, while drawing and pixel
 * lookup decode one frame at a time into a buffer shared by the whole animation. CachedFrame says
 * which frame that buffer holds, so code that overwrites the buffer must reset or update it. In
 * mode 2 a frame builds on the one before it, so frames are replayed in order. A frame must be
 * made current before its pixels are fetched for drawing.
 */
#include "graphics/animation.h"

#include <cstring>

#include "resources/helpers.h"
#include "resources/rdc.h"

int64_t FrameExpansionCount = 0;
SpriteAnimation SpriteAnimations[SpriteAnimationCount];

void ClearSpriteAnimations() { std::memset(SpriteAnimations, 0, sizeof(SpriteAnimations)); }

namespace {

// Room past the largest frame in the decode buffers.
constexpr int64_t kDecodeBufferSlack = 1024;

// Gives 0 when no frame has a positive count, which EnsureDecodeBuffers treats as nothing to
// decode.
int64_t LargestPixelCount(const SpriteAnimation* a) {
    int64_t largest = 0;
    for (int32_t i = 0; i < a->FrameCount; ++i)
        if (a->Frames[i].PixelCount > largest) largest = a->Frames[i].PixelCount;
    return largest;
}

bool HasFrames(const SpriteAnimation* a) { return a && a->FrameCount > 0 && a->Frames; }

// Must agree with the size EnsureDecodeBuffers allocates, because the decompressor gets this value
// as its output limit.
int32_t DecodeCapacity(const SpriteAnimation* a) {
    return static_cast<int32_t>(LargestPixelCount(a) + kDecodeBufferSlack);
}

// The decode buffer (and in mode 2 the difference buffer), when absent.
bool EnsureDecodeBuffers(SpriteAnimation* a, bool difference) {
    const int64_t largest = LargestPixelCount(a);
    if (largest <= 0) return false;
    const size_t size = static_cast<size_t>(largest + kDecodeBufferSlack);
    if (!a->DecodeBuffer) {
        a->DecodeBuffer = static_cast<uint8_t*>(AllocZeroed(size));
        // A new buffer holds no frame, so an old CachedFrame must not match it.
        a->CachedFrame = -1;
        if (!a->DecodeBuffer) return false;
    }
    if (difference && !a->DifferenceBuffer) {
        a->DifferenceBuffer = static_cast<uint8_t*>(AllocZeroed(size));
        if (!a->DifferenceBuffer) return false;
    }
    return true;
}

// Expands one stored block; only an expansion to exactly the frame's pixel
// count counts.
bool ExpandBlock(const AnimationFrame& f, uint8_t* out, int32_t capacity) {
    if (!f.Pixels || f.StoredSize <= 0) return false;
    return DecompressRdcBlock(f.Pixels, f.StoredSize, out, capacity) == f.PixelCount;
}

// Frame b of a mode-2 animation onto the decode buffer, which holds frame b - 1.
bool ReplayFrame(SpriteAnimation* a, int32_t b) {
    const AnimationFrame& f = a->Frames[b];
    const int32_t capacity = DecodeCapacity(a);
    // Raw frames are counted too, as each is one replay step.
    ++FrameExpansionCount;
    if (f.StoredRaw) {
        if (!f.Pixels || f.PixelCount <= 0 || f.PixelCount > capacity) return false;
        // Drawing reads a raw frame from its own block, but the next difference is applied on top
        // of it, so replay has to bring it into the buffer.
        std::memcpy(a->DecodeBuffer, f.Pixels, static_cast<size_t>(f.PixelCount));
        return true;
    }
    // Frame 0 has no predecessor: its block holds whole pixels, and a 254 in it is a real colour,
    // not the key.
    if (b == 0) return ExpandBlock(f, a->DecodeBuffer, capacity);
    if (!ExpandBlock(f, a->DifferenceBuffer, capacity)) return false;
    ApplyFrameDifference(a->DifferenceBuffer, a->DecodeBuffer, f.PixelCount, f.DifferenceKey);
    return true;
}

// A new block holding `count` bytes of `from` in place of the frame's stored bytes.
bool ReplaceFrameBlock(AnimationFrame* f, const uint8_t* from, int32_t count) {
    // The new block is filled before the old one is freed, so a failed allocation leaves the frame
    // as it was.
    auto* block = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(count)));
    if (!block) return false;
    std::memcpy(block, from, static_cast<size_t>(count));
    FreeMemory(f->Pixels);
    f->Pixels = block;
    f->StoredSize = count;
    return true;
}

void ReleaseDecodeBuffers(SpriteAnimation* a) {
    FreeMemory(a->DecodeBuffer);
    FreeMemory(a->DifferenceBuffer);
    a->DecodeBuffer = nullptr;
    a->DifferenceBuffer = nullptr;
    a->CachedFrame = -1;
}

}  // namespace

// An array already in the record is overwritten, not freed, so the record must not own one.
int32_t AllocAnimationFrames(SpriteAnimation* animation, int32_t n) {
    if (!animation || n <= 0) return 0;
    auto* frames = static_cast<AnimationFrame*>(AllocZeroed(sizeof(AnimationFrame) * static_cast<size_t>(n)));
    if (!frames) return 0;
    animation->Frames = frames;
    animation->FrameCount = n;
    return 1;
}

// FrameCount must match the allocated array, since the planes of each record are freed before the
// array itself. The final zeroing makes HasFrames false, so later expansion and drawing calls are
// refused.
void ReleaseAnimation(SpriteAnimation* animation) {
    if (!animation) return;
    FreeMemory(animation->DecodeBuffer);
    FreeMemory(animation->DifferenceBuffer);
    FreeMemory(animation->LensMap);
    FreeMemory(animation->PlaneScratch);
    if (animation->Frames) {
        for (int32_t i = 0; i < animation->FrameCount; ++i) {
            AnimationFrame& f = animation->Frames[i];
            FreeMemory(f.Pixels);
            FreeMemory(f.ShadowPlane);
            FreeMemory(f.LensPlane);
            FreeMemory(f.HighlightPlane);
            FreeMemory(f.CoveragePlane);
        }
    }
    FreeMemory(animation->Frames);
    FreeMemory(animation->PixelLookup);
    std::memset(animation, 0, sizeof *animation);
}

// The buffers must not overlap, as __restrict promises. With key 254, difference bytes 254, 7 over
// frame bytes 3, 9 give 3, 7.
void ApplyFrameDifference(const uint8_t* difference, uint8_t* frame, int32_t count, uint8_t key) {
    // Written as a select on every byte so that the loop vectorises.
    const uint8_t* __restrict d = difference;
    uint8_t* __restrict out = frame;
    for (int32_t i = 0; i < count; ++i) out[i] = d[i] != key ? d[i] : out[i];
}

// Each compressed frame is decoded into the shared buffer and then gets a block of exactly its
// pixel count. The mode changes only after the last frame, so a half-converted animation is never
// left behind: it is either plain throughout or released.
int32_t ExpandAnimation(SpriteAnimation* animation) {
    if (!HasFrames(animation)) return 0;
    const int32_t mode = animation->StorageMode;
    if (mode == 0) return 1;
    if (mode != 1 && mode != 2) return 0;
    if (!EnsureDecodeBuffers(animation, mode == 2)) return 0;
    const int32_t capacity = DecodeCapacity(animation);
    uint8_t* decode = animation->DecodeBuffer;
    animation->CachedFrame = -1;
    if (mode == 2) std::memset(decode, 0, static_cast<size_t>(animation->Frames[0].PixelCount));
    for (int32_t i = 0; i < animation->FrameCount; ++i) {
        AnimationFrame& f = animation->Frames[i];
        bool ok;
        if (mode == 1) {
            if (f.StoredRaw) continue;
            ok = ExpandBlock(f, decode, capacity);
        } else {
            // Raw frames are replayed as well, because the following difference needs them in the
            // buffer; only the block replacement is skipped for them.
            ok = ReplayFrame(animation, i);
            if (ok && f.StoredRaw) continue;
        }
        // A block that is not its frame leaves nothing sound to keep.
        if (!ok || !ReplaceFrameBlock(&f, decode, f.PixelCount)) {
            ReleaseAnimation(animation);
            return 0;
        }
    }
    for (int32_t i = 0; i < animation->FrameCount; ++i) animation->Frames[i].StoredRaw = 0;
    animation->StorageMode = 0;
    ReleaseDecodeBuffers(animation);
    return 1;
}

// A change between modes 1 and 2 goes through plain pixels. The checks after that step run before
// any block is replaced, so a refusal there leaves the animation plain and usable.
int32_t PackAnimation(SpriteAnimation* animation, int32_t mode) {
    if (!HasFrames(animation)) return 0;
    if (animation->StorageMode == mode) return 1;
    if (animation->StorageMode != 0 && !ExpandAnimation(animation)) return 0;
    if (mode != 1 && mode != 2) return 0;
    const int32_t count = animation->FrameCount;
    AnimationFrame* frames = animation->Frames;
    for (int32_t i = 0; i < count; ++i)
        if (!frames[i].Pixels || frames[i].PixelCount <= 0) return 0;
    // Differences compare pixels at the same position, so the frames must share one size and there
    // must be a predecessor.
    if (mode == 2) {
        for (int32_t i = 1; i < count; ++i)
            if (frames[i].Width != frames[i - 1].Width || frames[i].Height != frames[i - 1].Height) return 0;
        if (count < 2) return 0;
    }
    // The decode buffer serves here as compressor output in mode 1 and as the previous frame's
    // pixels in mode 2.
    if (!EnsureDecodeBuffers(animation, false)) return 0;
    uint8_t* decode = animation->DecodeBuffer;

    if (mode == 1) {
        for (int32_t i = 0; i < count; ++i) {
            AnimationFrame& f = frames[i];
            const int32_t length = CompressRdcBlock(f.Pixels, f.PixelCount, decode);
            // Without a usable compressed block the frame keeps its plain bytes, and the flag
            // makes readers bypass the decompressor.
            if (length <= 0) {
                f.StoredRaw = 1;
                f.StoredSize = f.PixelCount;
                continue;
            }
            f.StoredRaw = 0;
            if (!ReplaceFrameBlock(&f, decode, length)) {
                ReleaseAnimation(animation);
                return 0;
            }
        }
    } else {
        const int32_t pixels = frames[0].PixelCount;
        auto* difference = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(pixels)));
        auto* output = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(pixels)));
        bool ok = difference && output;
        for (int32_t i = 0; ok && i < count; ++i) {
            AnimationFrame& f = frames[i];
            // A changed pixel equal to the key would come back as the previous
            // frame's pixel: such a frame is kept plain.
            bool keyed = false;
            if (i == 0) {
                std::memcpy(difference, f.Pixels, static_cast<size_t>(pixels));
            } else {
                // Previous pixels 5, 6 and current pixels 5, 9 give the difference 254, 9. An
                // unchanged 254 does no harm: it is stored as the key, and the buffer already
                // holds 254 there.
                for (int32_t k = 0; k < pixels; ++k) {
                    const uint8_t p = f.Pixels[k];
                    if (p == decode[k]) {
                        difference[k] = kFrameDifferenceKey;
                    } else {
                        difference[k] = p;
                        keyed |= p == kFrameDifferenceKey;
                    }
                }
            }
            // Has to follow the comparison, and is done for raw frames too, because the next frame
            // is compared with this one's real pixels.
            std::memcpy(decode, f.Pixels, static_cast<size_t>(pixels));
            // The negative length sends a keyed frame down the same path as one that does not
            // compress.
            const int32_t length = keyed ? -pixels : CompressRdcBlock(difference, pixels, output);
            if (length <= 0) {
                f.StoredRaw = 1;
                f.StoredSize = pixels;
                continue;
            }
            f.StoredRaw = 0;
            f.DifferenceKey = kFrameDifferenceKey;
            ok = ReplaceFrameBlock(&f, output, length);
        }
        FreeMemory(difference);
        FreeMemory(output);
        if (!ok) {
            ReleaseAnimation(animation);
            return 0;
        }
    }
    // The buffer was work space and may hold compressed bytes, so it must not pass for a decoded
    // frame.
    animation->CachedFrame = -1;
    animation->StorageMode = mode;
    return 1;
}

int32_t ExpandCurrentFrame(SpriteAnimation* a, int32_t f) {
    if (f < 0 || !HasFrames(a) || f >= a->FrameCount) return 0;
    const int32_t mode = a->StorageMode;
    // A raw frame returns without touching the buffer, so CachedFrame can lag behind the frame
    // last shown; a later replay catches up from there.
    if (mode == 0 || a->Frames[f].StoredRaw || f == a->CachedFrame) return 1;
    if (mode != 1 && mode != 2) return 0;
    if (!EnsureDecodeBuffers(a, mode == 2)) return 0;
    if (mode == 1) {
        a->CachedFrame = -1;
        ++FrameExpansionCount;
        if (!ExpandBlock(a->Frames[f], a->DecodeBuffer, DecodeCapacity(a))) return 0;
    } else {
        // With frame 3 cached, frame 6 replays 4, 5 and 6, while frame 2 replays 0, 1 and 2.
        // Stepping backwards therefore costs a run from the start.
        const int32_t first = f > a->CachedFrame ? a->CachedFrame + 1 : 0;
        // Cleared before the buffer changes, so a failure halfway is not taken for a finished
        // frame on the next call.
        a->CachedFrame = -1;
        for (int32_t b = first; b <= f; ++b)
            if (!ReplayFrame(a, b)) return 0;
    }
    a->CachedFrame = f;
    return 1;
}

// A pointer into the decode buffer is good only until another frame of the same animation is
// expanded, so instances sharing an animation must each expand and then draw in turn.
const uint8_t* FramePixelsToDraw(const SpriteAnimation* animation, int32_t frame) {
    if (!HasFrames(animation) || frame < 0 || frame >= animation->FrameCount) return nullptr;
    const AnimationFrame& f = animation->Frames[frame];
    if (animation->StorageMode == 0 || f.StoredRaw) return f.Pixels;
    return animation->CachedFrame == frame ? animation->DecodeBuffer : nullptr;
}

// Reading a pixel may decode, which changes the shared buffer under decoded pixels fetched earlier
// for another frame.
int32_t GetSpritePixel(SpriteAnimation* a, int32_t frame, int32_t x, int32_t y) {
    if (!ExpandCurrentFrame(a, frame)) return -1;
    const AnimationFrame& f = a->Frames[frame];
    if (x < 0 || y < 0 || x >= f.Width || y >= f.Height) return -1;
    const uint8_t* pixels = FramePixelsToDraw(a, frame);
    if (!pixels) return -1;
    return pixels[x + static_cast<int64_t>(y) * f.Width];
}
