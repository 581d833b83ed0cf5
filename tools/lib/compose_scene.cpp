/*
 * Fills the render buffers and the engine's sprite tables with a seeded random scene, changes it
 * step by step, and paints the expected picture pixel by pixel for comparison with the composed
 * frame. Setup comes first and takes its sizes from Display; then each Step alters the instances,
 * and Reference reads their current state. Much of the state is global (SpriteInstances,
 * SpriteAnimations 0 to 8, ShakeOffset), so two scenes can't be alive together. One generator
 * feeds all choices, so adding, dropping or moving a single draw changes everything after it.
 */
#include "compose_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/composition.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "graphics/transformed_sprites.h"
#include "resources/helpers.h"

namespace zdat {

namespace {

constexpr int32_t kAnimations = 8;
constexpr int32_t kPackedAnimation = kAnimations;  // one more, in a packed storage mode

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

ComposeScene::ComposeScene(const ComposeSceneOptions& o) : options(o), rng(o.seed) {}

ComposeScene::~ComposeScene() {
    // The instances and animation slots point into this scene.
    for (int32_t slot : slots) SpriteInstances[slot].Animation = nullptr;
    // The packed animation's blocks are the engine's own; the lookup is ours.
    if (owned.size() > size_t(kPackedAnimation) && !owned[kPackedAnimation].frames.empty()) {
        // Cleared before the release, so that ReleaseAnimation is not handed a pointer into this
        // scene's own vector.
        SpriteAnimations[kPackedAnimation].PixelLookup = nullptr;
        ReleaseAnimation(&SpriteAnimations[kPackedAnimation]);
    }
    for (int32_t i = 0; i < kPackedAnimation; ++i)
        std::memset(&SpriteAnimations[i], 0, sizeof(SpriteAnimation));
}

// Needs lo <= hi. The C++ standard fixes the output of mt19937 but not the method of the
// distribution, so a seed repeats its scene with the same standard library and may give another
// one elsewhere.
int32_t ComposeScene::Random(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

bool ComposeScene::Chance(int32_t percent) { return Random(0, 99) < percent; }

void ComposeScene::BuildAnimation(int32_t slot, bool packed) {
    OwnedAnimation& o = owned[size_t(slot)];
    // The packed one has frames of one size, as the difference mode needs.
    const int32_t count = packed ? Random(2, 4) : Random(1, 4);
    // Drawn for unpacked animations too, where the sizes go unused; making the draws conditional
    // would change the scene of every seed.
    const int32_t packedW = Random(options.minFrameSize, options.maxFrameSize);
    const int32_t packedH = Random(options.minFrameSize, options.maxFrameSize);
    o.frames.assign(size_t(count), AnimationFrame{});
    o.pixels.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        AnimationFrame& f = o.frames[size_t(i)];
        f.Width = packed ? packedW : Random(options.minFrameSize, options.maxFrameSize);
        f.Height = packed ? packedH : Random(options.minFrameSize, options.maxFrameSize);
        f.HotSpotX = Random(0, f.Width - 1);
        f.HotSpotY = Random(0, f.Height - 1);
        f.PixelCount = f.StoredSize = f.Width * f.Height;
        // The 8-bit display keys on the frame's own index; the others on 0.
        f.TransparentIndex = uint8_t(Chance(70) ? 0 : Random(1, 255));
        std::vector<uint8_t>& px = o.pixels[size_t(i)];
        px.resize(size_t(f.PixelCount));
        for (size_t k = 0; k < px.size(); ++k) {
            // Also drawn for packed frames, which don't use it. Their pixels follow from k alone:
            // in frame 0, k 0 to 4 give 0, k 5 and 6 give 1, k 7 to 13 give 2, k 14 to 19 give 3,
            // and k 20 to 24 give 0 again. Adding i moves the zero runs from frame to frame, so
            // the frames differ.
            const int32_t r = Random(0, 99);
            // Runs in the packed frames, so that their blocks really compress.
            if (packed)
                px[k] = (k / 5 + size_t(i)) % 4 == 0 ? 0 : uint8_t(k / 7 % 200 + 1);
            else
                px[k] = r < 30 ? 0 : (r < 40 ? f.TransparentIndex : uint8_t(Random(0, 255)));
        }
        // Points into the scene's own vector, which must not be resized while the animation is in
        // use.
        f.Pixels = px.data();
    }
    SpriteAnimation& a = SpriteAnimations[slot];
    std::memset(&a, 0, sizeof(a));
    std::memcpy(a.Magic, "SPRITE", 7);
    a.CachedFrame = -1;
    if (packed && AllocAnimationFrames(&a, count)) {
        // The engine's own blocks, stored by frame or by difference.
        for (int32_t i = 0; i < count; ++i) {
            AnimationFrame& f = a.Frames[i];
            // Copies the sizes, hot spot and key, then replaces the borrowed pixel pointer with a
            // separate block, as these blocks are released with the animation and not with the
            // scene.
            f = o.frames[size_t(i)];
            f.Pixels = static_cast<uint8_t*>(AllocZeroed(size_t(f.PixelCount)));
            if (f.Pixels) std::memcpy(f.Pixels, o.pixels[size_t(i)].data(), size_t(f.PixelCount));
        }
        PackAnimation(&a, Random(1, 2));
    } else {
        a.FrameCount = count;
        a.Frames = o.frames.data();
    }
    a.PixelLookup = Display.bytesPerPixel == 2 ? static_cast<void*>(lookup16.data())
                                               : static_cast<void*>(lookup32.data());
}

void ComposeScene::Setup() {
    const int32_t w = Display.width, h = Display.height, bpp = Display.bytesPerPixel;
    background.resize(size_t(w) * size_t(h) * size_t(bpp));
    // Soft colour ramps with a little noise in the lowest bit, so a capture
    // shows the picture and the sprites on it, and any slip.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Red rises to the right, green rises downwards and blue falls with both. At x 512 of
            // 1024 and y 384 of 768, red and green are 127 and blue is 128.
            const uint32_t r = uint32_t(x * 255 / w), g = uint32_t(y * 255 / h),
                           b = uint32_t(255 - (r + g) / 2);
            const uint32_t noise = uint32_t(Random(0, 1));
            uint8_t* p = background.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(bpp);
            uint32_t v;
            if (Display.format == kDisplayFormat8Bit)
                v = 10 + (uint32_t(x / 24 + y / 24) % 200) + noise;
            else if (Display.format == kDisplayFormat555)
                v = (r >> 3) << 10 | (g >> 3) << 5 | ((b >> 3) ^ noise);
            else if (Display.format == kDisplayFormat565)
                v = (r >> 3) << 11 | (g >> 2) << 5 | ((b >> 3) ^ noise);
            else
                v = r << 16 | g << 8 | (b ^ noise);
            std::memcpy(p, &v, size_t(bpp));
        }
    // Copied as one block, so the buffer's rows must lie exactly width x bytes per pixel apart.
    if (Display.backgroundBuffer) std::memcpy(Display.backgroundBuffer, background.data(), background.size());
    if (Display.workBuffer) std::memcpy(Display.workBuffer, background.data(), background.size());

    // The tables get their size before BuildAnimation runs, because it stores their data pointers
    // in the animations.
    lookup16.resize(256);
    lookup32.resize(256);
    for (int32_t i = 0; i < 256; ++i) {
        lookup16[size_t(i)] = uint16_t(Random(0, 0xFFFF));
        lookup32[size_t(i)] = uint32_t(Random(0, 0xFFFFFF));
    }
    owned.resize(kPackedAnimation + 1);
    for (int32_t i = 0; i < kAnimations; ++i) BuildAnimation(i, false);
    if (!options.keyedOnly) BuildAnimation(kPackedAnimation, true);

    // The lowest value hides nothing. The rectangles laid over it range from -2 to 12 around the
    // sprite depths of 1 to 8, so some hide sprites and some don't. Their size draws need w / 3
    // and h / 3 to be at least 8, so a display below 24 pixels either way won't do.
    depthMap.assign(size_t(w) * size_t(h), int16_t(-32768));
    for (int32_t n = 0; n < 24; ++n) {
        const int32_t left = Random(0, w - 1), top = Random(0, h - 1);
        const int32_t right = std::min(w, left + Random(8, w / 3)),
                      bottom = std::min(h, top + Random(8, h / 3));
        const int16_t d = int16_t(Random(-2, 12));
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) depthMap[size_t(y) * size_t(w) + size_t(x)] = d;
    }

    // Distinct slots anywhere in the table.
    std::vector<int32_t> all(SpriteInstanceCount);
    for (int32_t i = 0; i < SpriteInstanceCount; ++i) all[size_t(i)] = i;
    std::shuffle(all.begin(), all.end(), rng);
    slots.assign(all.begin(), all.begin() + std::min<int32_t>(options.sprites, SpriteInstanceCount));
    const int32_t animations = options.keyedOnly ? kAnimations : kPackedAnimation + 1;
    artX.resize(slots.size());
    artY.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        SpriteInstance* s = &SpriteInstances[slots[i]];
        SpriteSetAnimation(&SpriteAnimations[Random(0, animations - 1)], s);
        artX[i] = Random(-40, 1064);
        artY[i] = Random(-40, 808);
        SpriteSetPosition(s, artX[i], artY[i], Random(1, 8));
        if (!options.keyedOnly && Chance(40)) SpriteSetDepthMap(s, depthMap.data());
        if (Chance(15))
            SpriteSetClip(s, Random(-20, 500), Random(-20, 400), Random(300, 1100), Random(200, 800));
        if (Chance(30)) SpriteSetPingPong(s);
    }
    // Drawn only when asked for, so the other scenes keep their random sequence.
    kinds.assign(slots.size(), 0);
    if (options.transformedPercent > 0)
        for (size_t i = 0; i < slots.size(); ++i) {
            if (!Chance(options.transformedPercent)) continue;
            SpriteInstance* s = &SpriteInstances[slots[i]];
            // Kind 2 gets the rotated call as well as the quad call: Reference looks at Quad only
            // inside its Transformed branch.
            kinds[i] = Chance(50) ? 1 : 2;
            SpriteSetRotated(s, 1);
            if (kinds[i] == 2) {
                SpriteSetQuad(s, 1);
                PlaceQuad(s);
            } else {
                SpriteSetAngle(s, Random(-3600, 3600));
            }
        }
}

void ComposeScene::PlaceQuad(SpriteInstance* s) {
    // Rising angles on an ellipse: convex and clockwise on screen, as turned corners are.
    double a[4];
    // Angles in radians, from thousandths. Screen y grows downwards, so angle 0 lies to the right
    // of the centre and a quarter turn lies below it, which makes rising angles run clockwise. The
    // centre is the instance's current X and Y, so the position must be set first.
    for (double& t : a) t = Random(0, 6283) / 1000.0;
    std::sort(a, a + 4);
    const double rx = Random(4, 60), ry = Random(4, 60);
    for (int32_t k = 0; k < 4; ++k)
        s->Corners[k] = {s->X + TruncToInt(rx * std::cos(a[k])), s->Y + TruncToInt(ry * std::sin(a[k]))};
}

void ComposeScene::StepTransformed(size_t i) {
    SpriteInstance* s = &SpriteInstances[slots[i]];
    if (kinds[i] == 1) {
        SpriteSetAngle(s, s->Angle + Random(-200, 200));
    } else if (Chance(30)) {
        PlaceQuad(s);
    } else {
        // The small shifts add up over the frames, so a quad can lose its convex shape until
        // PlaceQuad makes a new one.
        for (SpritePoint& c : s->Corners) c = {c.X + Random(-2, 2), c.Y + Random(-2, 2)};
    }
}

void ComposeScene::Step() {
    for (size_t i = 0; i < slots.size(); ++i) {
        SpriteInstance* s = &SpriteInstances[slots[i]];
        // One draw picks at most one change: 25% move, 15% next frame, 5% set frame, 7% depth, 4%
        // hide, 1% clip, and 43% none.
        const int32_t r = Random(0, 99);
        if (r < 25) {
            // Moves by art pixels; jumps now and then.
            const int32_t step = Chance(10) ? 400 : 12;
            artX[i] = Clamp(artX[i] + Random(-step, step), -60, 1084);
            artY[i] = Clamp(artY[i] + Random(-step, step), -60, 828);
            // A move gives an instance at depth 0 a new depth, which brings undrawn sprites back;
            // otherwise the scene would slowly empty.
            SpriteSetPosition(s, artX[i], artY[i], s->Depth > 0 ? s->Depth : Random(1, 8));
            if (kinds[i] == 2) PlaceQuad(s);
        } else if (r < 40) {
            SpriteNextFrame(s);
        } else if (r < 45) {
            // Animations have at most four frames, numbered 0 to 3, so -1 and 4 try out-of-range
            // frames on purpose.
            SpriteSetFrame(s, Random(-1, 4));
        } else if (r < 52) {
            SpriteSetDepth(s, Random(0, 8));  // 0 is not drawn
        } else if (r < 56) {
            SpriteHide(s);
        } else if (r < 57) {
            SpriteSetClip(s, Random(-20, 500), Random(-20, 400), Random(300, 1100), Random(200, 800));
        }
        if (kinds[i] != 0) StepTransformed(i);
    }
    if (!options.shakes) return;
    // A burst that draws 3 shakes three frames: the one that starts it and the next two, each with
    // a new offset. The step after those counts down to 0 and sets the offset back to zero.
    // Offsets reach 40, past the limit of 32 that Reference applies, so the clamping is exercised
    // too.
    if (shakeFramesLeft > 0) {
        --shakeFramesLeft;
        ShakeOffset = {Random(-40, 40), Random(-40, 40)};
        if (shakeFramesLeft == 0) ShakeOffset = {0, 0};
    } else if (Chance(3)) {
        shakeFramesLeft = Random(1, 6);
        ShakeOffset = {Random(-40, 40), Random(-40, 40)};
    }
    if (Chance(4)) FullRedrawsPending = 3;
}

void ComposeScene::Reference(std::vector<uint8_t>* out) const {
    const int32_t w = Display.width, h = Display.height, bpp = Display.bytesPerPixel;
    std::vector<uint8_t> picture = background;
    std::vector<int32_t> order;
    for (int32_t i = 0; i < SpriteInstanceCount; ++i)
        if (SpriteInstances[i].Depth > 0) order.push_back(i);
    // The slot number breaks ties, so no two entries compare equal and the order is fully
    // determined although std::sort is not stable.
    std::sort(order.begin(), order.end(), [](int32_t a, int32_t b) {
        const int32_t da = SpriteInstances[a].Depth, db = SpriteInstances[b].Depth;
        return da != db ? da < db : a > b;
    });
    for (int32_t index : order) {
        const SpriteInstance& s = SpriteInstances[index];
        const SpriteAnimation* a = s.Animation;
        if (!a || !a->Frames || s.Frame < 0 || s.Frame >= a->FrameCount) continue;
        if (s.Transformed) {
            // The transformed draw itself, onto the picture.
            uint8_t* const drawTarget = Display.drawTarget;
            // The engine's draw routines work through globals, so these are pointed at the local
            // picture and put back afterwards. Despite being const, the method must therefore not
            // run while something else draws. Since the same routines draw both pictures, a
            // comparison tests order and placement of these sprites, not their rasterising.
            const int32_t pitch = Display.pitch;
            const ClipRect clip = CurrentClip;
            const void* const lookup = CurrentPixelLookup;
            Display.drawTarget = picture.data();
            Display.pitch = w * bpp;
            CurrentClip = s.Clip;
            if (bpp >= 2) CurrentPixelLookup = a->PixelLookup;
            if (s.Quad)
                DrawQuadSprite(&SpriteInstances[index]);
            else
                DrawRotatedSprite(&SpriteInstances[index]);
            Display.drawTarget = drawTarget;
            Display.pitch = pitch;
            CurrentClip = clip;
            CurrentPixelLookup = lookup;
            continue;
        }
        // The pixels are found by the animation's index in SpriteAnimations, so each visible
        // instance must use one of the scene's own slots; a higher slot would index past the end
        // of owned.
        const AnimationFrame& f = a->Frames[s.Frame];
        // The plain pixels as the scene made them, whatever the storage.
        const uint8_t* pixels = owned[size_t(a - SpriteAnimations)].pixels[size_t(s.Frame)].data();
        const int32_t left = s.X - f.HotSpotX, top = s.Y - f.HotSpotY;
        const int32_t depth = Clamp(s.Depth, -32768, 32767);
        for (int32_t fy = 0; fy < f.Height; ++fy)
            for (int32_t fx = 0; fx < f.Width; ++fx) {
                const int32_t x = left + fx, y = top + fy;
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                // Right and Bottom belong to the clip: 10 to 20 lets eleven columns through.
                if (x < s.Clip.Left || x > s.Clip.Right || y < s.Clip.Top || y > s.Clip.Bottom) continue;
                const uint8_t v = pixels[size_t(fy) * size_t(f.Width) + size_t(fx)];
                if (bpp == 1 ? v == f.TransparentIndex : v == 0) continue;
                // Equal depth is drawn: depth 5 shows over a map value of 5 and is hidden by 6. A
                // depth test without a map hides the whole sprite.
                if (s.DepthTest && (!s.DepthMap || depth < s.DepthMap[size_t(y) * size_t(w) + size_t(x)]))
                    continue;
                uint8_t* p = picture.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(bpp);
                if (bpp == 1) {
                    *p = v;
                } else if (bpp == 2) {
                    const uint16_t px = static_cast<const uint16_t*>(a->PixelLookup)[v];
                    std::memcpy(p, &px, 2);
                } else {
                    const uint32_t px = static_cast<const uint32_t*>(a->PixelLookup)[v];
                    std::memcpy(p, &px, size_t(bpp));
                }
            }
    }
    // Output pixel (x, y) comes from picture pixel (x + dx, y + dy). With a width of 640 and dx 5,
    // columns 5 to 639 land on 0 to 634 and the last five stay zero; with dx -5 the first five do.
    // Rows whose source falls outside the picture stay zero as well.
    const int32_t dx = Clamp(ShakeOffset.X, -32, 32), dy = Clamp(ShakeOffset.Y, -32, 32);
    out->assign(picture.size(), 0);
    const size_t row = size_t(w) * size_t(bpp);
    const size_t kept = size_t(w - (dx < 0 ? -dx : dx)) * size_t(bpp);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t sy = y + dy;
        if (sy < 0 || sy >= h) continue;
        uint8_t* t = out->data() + size_t(y) * row;
        const uint8_t* src = picture.data() + size_t(sy) * row;
        if (dx >= 0)
            std::memcpy(t, src + size_t(dx) * size_t(bpp), kept);
        else
            std::memcpy(t + size_t(-dx) * size_t(bpp), src, kept);
    }
}

void ComposeScene::DrawReference(uint8_t* target, int32_t pitch) const {
    std::vector<uint8_t> picture;
    Reference(&picture);
    const size_t row = size_t(Display.width) * size_t(Display.bytesPerPixel);
    // Goes row by row because the target's pitch may exceed the row length; the bytes between rows
    // are left alone.
    for (int32_t y = 0; y < Display.height; ++y)
        std::memcpy(target + size_t(y) * size_t(pitch), picture.data() + size_t(y) * row, row);
}

}  // namespace zdat
