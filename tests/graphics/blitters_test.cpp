// The blitters: keyed frames and rectangle copies byte for byte against SDL's
// own blits; the depth test, the occlusion mask and the shadows against a
// plain per-pixel reference over random frames, clips and positions.
#include "graphics/blitters.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/composition.h"
#include "graphics/depth_maps.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/display.h"
#include "support/engine_state.h"

namespace {

// Not multiples of four: the last column ends inside a group of four.
constexpr int32_t kWidth = 62;
constexpr int32_t kHeight = 47;

// One row ties a display format to the SDL pixel format with the same memory layout, so a buffer
// the blitters wrote and a buffer SDL wrote can be compared byte for byte.
struct Layout {
    DisplayFormat format;
    Uint32 sdl;  // the same pixels as SDL names them
    const char* name;
};
// Several tests look a row up as kLayouts[format], so the rows must stay in the order of the
// DisplayFormat values. A row out of place would make SDL read and write the pixels in another
// format.
constexpr Layout kLayouts[] = {
    {kDisplayFormat8Bit, SDL_PIXELFORMAT_INDEX8, "8-bit"},
    {kDisplayFormat555, SDL_PIXELFORMAT_RGB555, "5-5-5"},
    {kDisplayFormat565, SDL_PIXELFORMAT_RGB565, "5-6-5"},
    {kDisplayFormat24Bit, SDL_PIXELFORMAT_BGR24, "24-bit"},
    {kDisplayFormat32Bit, SDL_PIXELFORMAT_XRGB8888, "32-bit"},
};

// A draw target of the screen's size: packed rows, or rows padded as the
// headless display pads its surfaces.
struct Target {
    // Bytes from one row to the next, padding included, not pixels.
    int32_t pitch = 0;
    std::vector<uint8_t> bytes;
    uint8_t* data() { return bytes.data(); }
    // The byte offset uses the bytes per pixel of the display in force at the call. A Target must
    // therefore be addressed under the same format it was made for. The multiplication by pitch is
    // done in ptrdiff_t.
    uint8_t* at(int32_t x, int32_t y) {
        return bytes.data() + ptrdiff_t(y) * pitch + x * Display.bytesPerPixel;
    }
};

// Reads the size and pixel width from Display, so UseDisplay has to run first. A padded row is
// rounded up to 16 bytes and then given 40 more: 62 columns of 8-bit pixels take 62 bytes, round
// to 64 and end with a pitch of 104.
Target MakeTarget(bool padded, std::mt19937& rng) {
    Target t;
    const int32_t row = Display.width * Display.bytesPerPixel;
    t.pitch = padded ? ((row + 15) & ~15) + 40 : row;
    t.bytes.resize(size_t(t.pitch) * Display.height);
    // Random contents, padding included, make a stray write show up. The tests copy the target
    // before drawing and compare the whole vectors afterwards, so a byte that should not have
    // changed is checked as strictly as a drawn one.
    for (uint8_t& b : t.bytes) b = uint8_t(rng());
    return t;
}

// The surface borrows the pixels: the buffer has to outlive it, and SDL_FreeSurface releases the
// surface but leaves the buffer and what was blitted into it. The result is null on failure, and
// the caller frees it.
SDL_Surface* Wrap(void* pixels, int32_t w, int32_t h, int32_t pitch, Uint32 format) {
    return SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, SDL_BITSPERPIXEL(format), pitch, format);
}

// The pixel lookup as the animation loader builds it: channels rounded to the
// format's bits.
std::vector<uint32_t> BuildLookup(const SDL_Color* palette) {
    std::vector<uint32_t> lookup(256);
    const DisplayDescriptor& d = Display;
    // Adds half a step before dropping the low bits, and caps at 255 first so the top values do
    // not spill over. With three bits lost, 100 becomes 104 >> 3 = 13, while 252 is capped and
    // gives 31 instead of 32. A loss of zero returns early because the rounding term would shift
    // by -1.
    auto channel = [](uint32_t c, int32_t loss) {
        return loss ? std::min<uint32_t>(c + (1u << (loss - 1)), 255) >> loss : c;
    };
    // The shift binds tighter than the mask, so each channel is moved into place first and then
    // limited to its own bits.
    for (int i = 0; i < 256; ++i)
        lookup[i] = (channel(palette[i].r, d.redLoss) << d.redShift & d.redMask) |
                    (channel(palette[i].g, d.greenLoss) << d.greenShift & d.greenMask) |
                    (channel(palette[i].b, d.blueLoss) << d.blueShift & d.blueMask);
    return lookup;
}

// One 16-bit word or 32-bit word per entry, as the blitters read it.
struct PixelLookup {
    std::vector<uint16_t> words16;
    std::vector<uint32_t> words32;
    // Chooses the width by the display at the moment of the call and returns a bare pointer into
    // the vectors. Tests store that pointer in CurrentPixelLookup, so the PixelLookup must stay
    // alive, and the format unchanged, for as long as blitters may read it.
    const void* data() const {
        return Display.bytesPerPixel == 2 ? static_cast<const void*>(words16.data())
                                          : static_cast<const void*>(words32.data());
    }
};
// Both widths hold the same values, the 16-bit words being the low halves. Expected pixels can
// thus be taken from words32 on any format and cut down to the pixel's size by StorePixel.
PixelLookup MakeLookup(const SDL_Color* palette) {
    PixelLookup l;
    l.words32 = BuildLookup(palette);
    for (uint32_t v : l.words32) l.words16.push_back(uint16_t(v));
    return l;
}

// The blitters take the screen, the clip, the pixel lookup and the shade tables from globals. The
// fixture resets that state around each test, so that one test's clip or table pointers do not
// steer the next.
class BlittersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zeph_test::ResetEngineState();
        saved_ = Display;
    }
    // The saved descriptor is assigned after the reset, so it is what remains when the test is
    // over, whatever the reset did to Display.
    void TearDown() override {
        zeph_test::ResetEngineState();
        Display = saved_;
    }
    // The size and format go in before the descriptor is set up from them. Clip edges are
    // inclusive, hence the width and height less one. Anything that depends on the display, such
    // as targets and lookups, has to be made after this call, and a test that wants a narrower
    // clip sets CurrentClip afterwards.
    static void UseDisplay(DisplayFormat format, int32_t width = kWidth, int32_t height = kHeight) {
        Display.width = width;
        Display.height = height;
        Display.format = format;
        SetupDisplayDescriptor(&Display);
        ScreenClip = {0, 0, width - 1, height - 1};
        CurrentClip = ScreenClip;
    }

  private:
    DisplayDescriptor saved_;
};

// Positions of a frame of size n against the clip's span [lo, hi]: wholly
// before it, touching it from outside, one pixel in, straddling its start,
// inside, straddling its end, its last pixel, and wholly after it.
std::vector<int32_t> Positions(int32_t lo, int32_t hi, int32_t n) {
    // For a clip of 0 to 61 and a frame 9 wide this gives -12, -9, -8, -3, 2, 59, 61 and 62. At -9
    // the frame ends on column -1, just outside; at -8 its last column lands on 0. A frame wider
    // than the clip covers all of it at lo - 3.
    return {lo - n - 3, lo - n, lo - n + 1, lo - 3, lo + 2, hi - 2, hi, hi + 1};
}

// Inclusive edges 13, 7, 53 and 42, so 41 columns by 36 rows. Its left edge falls inside a group
// of four columns, and it stays clear of all the screen's borders, so a blitter that clipped to
// the screen instead would be caught.
constexpr ClipRect kInnerClip = {13, 7, kWidth - 9, kHeight - 5};

// Every keyed member against SDL_BlitSurface with a colour key and the clip as
// SDL's clip rectangle, over the position grid, two frame sizes (one larger
// than the screen), two clips and both pitches.
TEST_F(BlittersTest, KeyedFramesMatchSdlColourKeyedBlits) {
    // The kind picks both the blitter under test and the array the frame is read from. 24-bit and
    // 32-bit frames share the array of 32-bit words.
    enum Kind { kIndexed, kTrue16, kTrue24, kTrue32 };
    struct Case {
        const char* name;
        DisplayFormat format;
        Kind kind;
        uint8_t key;  // the frame's transparent index on the 8-bit display
    };
    const Case cases[] = {
        {"8-bit frame, key 0", kDisplayFormat8Bit, kIndexed, 0},
        {"8-bit frame, key 37", kDisplayFormat8Bit, kIndexed, 37},
        {"8-bit frame on 5-5-5", kDisplayFormat555, kIndexed, 0},
        {"8-bit frame on 5-6-5", kDisplayFormat565, kIndexed, 0},
        {"8-bit frame on 24-bit", kDisplayFormat24Bit, kIndexed, 0},
        {"8-bit frame on 32-bit", kDisplayFormat32Bit, kIndexed, 0},
        {"5-5-5 frame", kDisplayFormat555, kTrue16, 0},
        {"5-6-5 frame", kDisplayFormat565, kTrue16, 0},
        {"24-bit frame", kDisplayFormat24Bit, kTrue24, 0},
        {"32-bit frame", kDisplayFormat32Bit, kTrue32, 0},
    };
    // A fixed seed repeats the same frames and backgrounds on every run, so a reported position
    // can be reproduced.
    std::mt19937 rng(1221);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDisplay(c.format);
        const Layout& layout = kLayouts[c.format];
        // Palette channels keep none of the bits that 16-bit pixels drop, so
        // SDL's truncation and our rounding agree.
        SDL_Color palette[256];
        // Masking with 0xF8 clears the low three bits. With three bits lost, 248 gives 31 both
        // rounded, (248 + 4) >> 3, and truncated, 248 >> 3.
        for (SDL_Color& p : palette)
            p = {uint8_t(rng() & 0xF8), uint8_t(rng() & 0xF8), uint8_t(rng() & 0xF8), 255};
        const PixelLookup lookup = MakeLookup(palette);
        CurrentPixelLookup = lookup.data();

        // SDL is given the same key the blitter works with: the palette index for indexed frames,
        // and the format's own key colour for true-colour ones. The true-colour blitters take no
        // key argument.
        uint32_t key = c.key;
        if (c.kind == kTrue16) key = c.format == kDisplayFormat565 ? kTrueColorKey565 : kTrueColorKey555;
        if (c.kind == kTrue24 || c.kind == kTrue32) key = kTrueColorKey32;

        // The large frame is 71 by 55. At some positions it overhangs the clip on both sides at
        // once, which the 9 by 7 frame cannot do.
        for (const auto& [w, h] : {std::pair{9, 7}, std::pair{kWidth + 9, kHeight + 8}}) {
            // Half the pixels transparent.
            std::vector<uint8_t> indexed(size_t(w) * h);
            std::vector<uint16_t> words16(indexed.size());
            std::vector<uint32_t> words32(indexed.size());
            // The three arrays are filled together although a case reads one of them. Values stay
            // within the bits the format uses: 15 for 5-5-5 and 24 for the 32-bit words. A random
            // value may also equal the key, which does no harm because both sides then skip it.
            for (size_t i = 0; i < indexed.size(); ++i) {
                const bool clear = rng() & 1;
                indexed[i] = clear ? c.key : uint8_t(rng());
                words16[i] = clear ? uint16_t(key)
                                   : uint16_t(rng() & (c.format == kDisplayFormat555 ? 0x7FFF : 0xFFFF));
                words32[i] = clear ? key : uint32_t(rng() & 0xFFFFFF);
            }
            SDL_Surface* source = c.kind == kIndexed ? Wrap(indexed.data(), w, h, w, SDL_PIXELFORMAT_INDEX8)
                                  : c.kind == kTrue16
                                      ? Wrap(words16.data(), w, h, w * 2, layout.sdl)
                                      : Wrap(words32.data(), w, h, w * 4, SDL_PIXELFORMAT_XRGB8888);
            ASSERT_NE(source, nullptr) << SDL_GetError();
            // SDL needs the colours to turn an index into a pixel of the destination. The same
            // palette went into our lookup, so both sides translate from one source.
            if (c.kind == kIndexed) SDL_SetPaletteColors(source->format->palette, palette, 0, 256);
            ASSERT_EQ(SDL_SetColorKey(source, SDL_TRUE, key), 0);

            for (const ClipRect clip : {ScreenClip, kInnerClip}) {
                for (const bool padded : {false, true}) {
                    for (const int32_t y : Positions(clip.Top, clip.Bottom, h)) {
                        for (const int32_t x : Positions(clip.Left, clip.Right, w)) {
                            SCOPED_TRACE(testing::Message()
                                         << w << "x" << h << " at " << x << "," << y << " clip " << clip.Left
                                         << "," << clip.Top << " padded " << padded);
                            Target ours = MakeTarget(padded, rng);
                            // The copy is taken before either side draws, so both start from the
                            // same background and any difference comes from the drawing.
                            Target theirs = ours;
                            CurrentClip = clip;
                            // The blitters receive no clip here; they read CurrentClip, set just
                            // above. BlitKeyed is the one that takes a key, and it serves indexed
                            // frames on every format.
                            switch (c.kind) {
                                case kIndexed:
                                    BlitKeyed(x, y, w, h, indexed.data(), ours.data(), ours.pitch, c.key);
                                    break;
                                case kTrue16:
                                    BlitTrueColorSprite16(x, y, w, h, words16.data(), ours.data(),
                                                          ours.pitch);
                                    break;
                                case kTrue24:
                                    BlitTrueColorSprite24(x, y, w, h, words32.data(), ours.data(),
                                                          ours.pitch);
                                    break;
                                case kTrue32:
                                    BlitTrueColorSprite32(x, y, w, h, words32.data(), ours.data(),
                                                          ours.pitch);
                                    break;
                            }
                            SDL_Surface* dest =
                                Wrap(theirs.data(), kWidth, kHeight, theirs.pitch, layout.sdl);
                            ASSERT_NE(dest, nullptr) << SDL_GetError();
                            // With equal palettes on both surfaces SDL passes indices through
                            // unchanged. Different palettes would make it search for the nearest
                            // colour, and the bytes would no longer be comparable.
                            if (c.format == kDisplayFormat8Bit)
                                SDL_SetPaletteColors(dest->format->palette, palette, 0, 256);
                            // SDL wants a size where the clip has an inclusive edge, so one is
                            // added: columns 13 to 53 make a width of 41.
                            SDL_Rect sdlClip{clip.Left, clip.Top, clip.Right - clip.Left + 1,
                                             clip.Bottom - clip.Top + 1};
                            SDL_SetClipRect(dest, &sdlClip);
                            // SDL writes the clipped rectangle back into this argument, so it is
                            // built anew for each blit. Its width and height are ignored on input.
                            SDL_Rect at{x, y, 0, 0};
                            ASSERT_EQ(SDL_BlitSurface(source, nullptr, dest, &at), 0) << SDL_GetError();
                            SDL_FreeSurface(dest);
                            // Compares all rows with their padding. The surface has already been
                            // freed, which leaves its pixels in theirs.
                            ASSERT_TRUE(ours.bytes == theirs.bytes);
                        }
                    }
                }
            }
            SDL_FreeSurface(source);
        }
    }
}

// The same comparison on the headless display's own locked back buffer, whose
// rows are padded: the blitter is handed the surface and its pitch.
TEST_F(BlittersTest, DrawsIntoTheLockedBackBufferWithItsPitch) {
    std::mt19937 rng(31);
    for (const auto& [format, bits] : {std::pair{kDisplayFormat8Bit, 8}, std::pair{kDisplayFormat555, 15},
                                       std::pair{kDisplayFormat565, 16}, std::pair{kDisplayFormat24Bit, 24},
                                       std::pair{kDisplayFormat32Bit, 32}}) {
        SCOPED_TRACE(kLayouts[format].name);
        zeph_test::ResetEngineState();
        // The padding is requested before the mode is set and the buffer locked. The check that
        // the pitch exceeds 640 pixels proves it took effect; with packed rows this test would not
        // show whether the pitch is honoured.
        plat::DisplayFaultInjection().pitchPadding = 40;
        UseDisplay(format, 640, 480);
        ASSERT_EQ(InitDirectDraw(), 1);
        ASSERT_EQ(SetVideoMode(640, 480, bits), 1);
        ASSERT_EQ(LockBackBuffer(), 1);
        ASSERT_GT(Display.pitch, 640 * Display.bytesPerPixel);
        SDL_Color palette[256];
        for (SDL_Color& p : palette)
            p = {uint8_t(rng() & 0xF8), uint8_t(rng() & 0xF8), uint8_t(rng() & 0xF8), 255};
        const PixelLookup lookup = MakeLookup(palette);
        CurrentPixelLookup = lookup.data();
        std::vector<uint8_t> frame(40 * 20);
        for (uint8_t& p : frame) p = rng() & 1 ? 0 : uint8_t(rng());
        const size_t size = size_t(Display.pitch) * 480;
        // Fills the padding too, since the size is pitch times rows. The copy made next is SDL's
        // starting point and has to be taken before the blitter runs.
        for (size_t i = 0; i < size; ++i) Display.drawTarget[i] = uint8_t(rng());
        std::vector<uint8_t> theirs(Display.drawTarget, Display.drawTarget + size);
        const int32_t pitch = Display.pitch;

        // The first frame is cut on two sides: five columns lie left of the screen, and rows 480
        // to 489 lie below it. The second is wholly inside, so it exercises the row step without
        // any clipping.
        BlitKeyed(-5, 470, 40, 20, frame.data(), Display.drawTarget, Display.pitch, 0);
        BlitKeyed(300, 200, 40, 20, frame.data(), Display.drawTarget, Display.pitch, 0);
        EXPECT_EQ(Display.pitch, pitch);

        SDL_Surface* source = Wrap(frame.data(), 40, 20, 40, SDL_PIXELFORMAT_INDEX8);
        SDL_SetPaletteColors(source->format->palette, palette, 0, 256);
        SDL_SetColorKey(source, SDL_TRUE, 0);
        // No clip rectangle is set because a new SDL surface clips to its full area, which is the
        // same 640 by 480 as the clip UseDisplay left in force.
        SDL_Surface* dest = Wrap(theirs.data(), 640, 480, pitch, kLayouts[format].sdl);
        if (format == kDisplayFormat8Bit) SDL_SetPaletteColors(dest->format->palette, palette, 0, 256);
        for (SDL_Rect at : {SDL_Rect{-5, 470, 0, 0}, SDL_Rect{300, 200, 0, 0}})
            ASSERT_EQ(SDL_BlitSurface(source, nullptr, dest, &at), 0);
        SDL_FreeSurface(dest);
        SDL_FreeSurface(source);
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), Display.drawTarget));
        // Comes after the comparison, which reads Display.drawTarget while the buffer is still
        // locked.
        EXPECT_EQ(UnlockAndFlip(), 1);
    }
}

// Straightforward per-pixel form of the clip rule: a frame pixel lands at
// (x + i, y + j) when that point is inside the clip, and nothing at all is
// drawn when the visible width exceeds the screen's.
template <typename Draw>
void ForEachClippedPixel(int32_t x, int32_t y, int32_t w, int32_t h, Draw draw) {
    const ClipRect& c = CurrentClip;
    // The visible width is the overlap of frame and clip, counted in 64 bits so that x + w cannot
    // overflow. On a screen 8 wide with a clip from -1 to 8, a frame of width 10 at -1 has 10
    // visible columns and is dropped whole; with a clip of 0 to 7 it has 8 and is drawn.
    const int64_t visible = std::min<int64_t>(int64_t{x} + w - 1, c.Right) - std::max(x, c.Left) + 1;
    if (visible > Display.width) return;
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            const int32_t sx = x + i, sy = y + j;
            // The callback gets the pixel's index in the packed frame, then its screen position.
            // Targets and depth maps are addressed by the position, frames and planes by the
            // index.
            if (sx >= c.Left && sx <= c.Right && sy >= c.Top && sy <= c.Bottom) draw(j * w + i, sx, sy);
        }
}

// Writes the low byte first and exactly as many bytes as a pixel has. A 24-bit pixel therefore
// leaves the byte after it alone, and an 8-bit one takes just the low byte of the value.
void StorePixel(Target& t, int32_t x, int32_t y, uint32_t value) {
    uint8_t* p = t.at(x, y);
    for (int32_t b = 0; b < Display.bytesPerPixel; ++b) p[b] = uint8_t(value >> (8 * b));
}

// Depth is saturated to the map's 16 bits instead of being cut: 40000 becomes 32767, where a plain
// conversion would wrap to -25536 and put the nearest sprite behind nearly everything.
int16_t Held(int64_t depth) { return int16_t(std::clamp<int64_t>(depth, -32768, 32767)); }

// Two random corners are put in order, so the inclusive clip lies within the screen and holds at
// least one pixel. Empty clips do not come up here.
ClipRect RandomClip(std::mt19937& rng) {
    const int32_t l = int32_t(rng() % kWidth), r = int32_t(rng() % kWidth);
    const int32_t t = int32_t(rng() % kHeight), b = int32_t(rng() % kHeight);
    return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

TEST_F(BlittersTest, DepthTestedFramesMatchAPerPixelReference) {
    std::mt19937 rng(77);
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        UseDisplay(layout.format);
        SDL_Color palette[256];
        for (SDL_Color& p : palette) p = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
        const PixelLookup lookup = MakeLookup(palette);
        CurrentPixelLookup = lookup.data();
        // One value per screen pixel in packed rows, so a row is kWidth entries long whatever the
        // target's pitch or pixel size.
        std::vector<int16_t> depthMap(size_t(kWidth) * kHeight);
        for (int round = 0; round < 300; ++round) {
            const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 30);
            // Ranges from w + 5 columns before the screen to 4 columns past its last one, so
            // frames land wholly outside on either side as well as across the edges. The
            // conversion to a signed type has to come before the subtraction, which can go below
            // zero.
            const int32_t x = int32_t(rng() % (kWidth + w + 10)) - w - 5;
            const int32_t y = int32_t(rng() % (kHeight + h + 10)) - h - 5;
            // Away from the 8-bit display the key is index 0 whatever the frame's.
            const uint8_t key = uint8_t(rng() % 4);
            // This is what the reference treats as transparent. With key 3 on a 16-bit display,
            // index 3 is drawn and index 0 is skipped; on the 8-bit display it is the other way
            // round.
            const uint8_t clear = layout.format == kDisplayFormat8Bit ? key : 0;
            // Depths around the map's values, now and then beyond 16 bits.
            const int32_t depth =
                round % 10 == 0 ? int32_t(rng() % 80000) - 40000 : int32_t(rng() % 200) - 100;
            for (int16_t& z : depthMap) z = rng() % 8 ? int16_t(int32_t(rng() % 200) - 100) : kEmptyDepth;
            std::vector<uint8_t> frame(size_t(w) * h);
            // Indices stay within 0 to 5 while keys run from 0 to 3, so transparent pixels are
            // common and the wrong key would show at once.
            for (uint8_t& p : frame) p = uint8_t(rng() % 6);
            CurrentClip = round % 3 ? RandomClip(rng) : ScreenClip;
            const bool padded = round & 1;
            Target ours = MakeTarget(padded, rng);
            Target expected = ours;
            BlitDepthTested(x, y, w, h, frame.data(), ours.data(), ours.pitch, depthMap.data(), key, depth);
            ForEachClippedPixel(x, y, w, h, [&](int32_t i, int32_t sx, int32_t sy) {
                const uint8_t s = frame[i];
                // A larger depth is nearer, and equal depths draw. The whole frame has one depth,
                // which is held to 16 bits before the comparison, while the map supplies a value
                // for each pixel.
                if (s == clear || Held(depth) < depthMap[sy * kWidth + sx]) return;
                StorePixel(expected, sx, sy, layout.format == kDisplayFormat8Bit ? s : lookup.words32[s]);
            });
            ASSERT_TRUE(ours.bytes == expected.bytes) << "round " << round;
        }
    }
}

// Drawing one pixel of index 5 at the middle of a 3 x 3 screen whose depth
// there is z: where it is drawn, the occlusion mask keeps the plane pixel, and
// where it is not, the mask clears it.
TEST_F(BlittersTest, DepthRuleAndItsSixteenBitRange) {
    struct Case {
        const char* name;
        int32_t depth;
        int16_t z;
        bool drawn;
    };
    // The rows with 40000 and -40000 tell saturation from wrapping. Wrapped, -40000 would become
    // 25536 and win against -32767; held at -32768 it loses. The first three rows fix the
    // direction of the comparison and the tie.
    const Case cases[] = {
        {"equal depth draws", 100, 100, true},
        {"one unit farther does not", 100, 101, false},
        {"nearer draws", 101, 100, true},
        {"the empty depth hides nothing, not even the farthest sprite", -32768, kEmptyDepth, true},
        {"empty under any sprite", 5, kEmptyDepth, true},
        {"40000 draws as 32767", 40000, 32767, true},
        {"40000 is not wrapped behind the table", 40000, 0, true},
        {"a shadow bias past the range", 32767 + 30, 32767, true},
        {"-40000 is held at -32768", -40000, kEmptyDepth, true},
        {"-40000 is not wrapped to the front", -40000, -32767, false},
    };
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        UseDisplay(layout.format, 3, 3);
        SDL_Color palette[256] = {};
        palette[5] = {0xA8, 0x50, 0x38, 255};
        const PixelLookup lookup = MakeLookup(palette);
        CurrentPixelLookup = lookup.data();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The neighbours are set to 30000 and the tested value sits at index 4, which is row
            // 1, column 1. Reading another cell would hide the sprite of depth 100 that should be
            // drawn.
            std::vector<int16_t> depthMap(9, 30000);
            depthMap[4] = c.z;
            std::mt19937 rng(3);
            Target target = MakeTarget(false, rng);
            std::fill(target.bytes.begin(), target.bytes.end(), uint8_t(0x11));
            const uint8_t frame = 5;
            BlitDepthTested(1, 1, 1, 1, &frame, target.data(), target.pitch, depthMap.data(), 0, c.depth);
            const uint8_t* p = target.at(1, 1);
            // Comparing the low byte is enough because the colour's low byte differs from the 0x11
            // fill on each format: 0x47 on 5-5-5, 0x87 on 5-6-5 and 0x38 on the wider ones, and
            // index 5 on 8-bit.
            const uint8_t want =
                c.drawn ? uint8_t(layout.format == kDisplayFormat8Bit ? 5 : lookup.words32[5]) : 0x11;
            EXPECT_EQ(p[0], want);
            // The mask works on the plane itself and draws nothing. It has to agree with the
            // depth-tested blit for the same depth and map, or a shadow would fall where the
            // matching sprite pixel is hidden.
            uint8_t plane = 5;
            MaskOccludedPixels(1, 1, 1, 1, &plane, depthMap.data(), 0, c.depth);
            EXPECT_EQ(plane, c.drawn ? 5 : 0);
        }
    }
    // No depth values: nothing drawn.
    UseDisplay(kDisplayFormat8Bit, 3, 3);
    uint8_t target[9] = {};
    const uint8_t frame = 5;
    BlitDepthTested(1, 1, 1, 1, &frame, target, 3, nullptr, 0, 100);
    EXPECT_EQ(target[4], 0);
}

TEST_F(BlittersTest, OcclusionMaskClearsExactlyTheOccludedPlanePixels) {
    std::mt19937 rng(5150);
    // One format is enough: the mask is given a plane and a depth map but no draw target, so pixel
    // size does not enter into it.
    UseDisplay(kDisplayFormat32Bit);
    std::vector<int16_t> depthMap(size_t(kWidth) * kHeight);
    for (int round = 0; round < 300; ++round) {
        const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 30);
        const int32_t x = int32_t(rng() % (kWidth + w + 10)) - w - 5;
        const int32_t y = int32_t(rng() % (kHeight + h + 10)) - h - 5;
        const uint8_t key = uint8_t(rng() % 4);
        const int32_t depth = round % 10 == 0 ? int32_t(rng() % 80000) - 40000 : int32_t(rng() % 200) - 100;
        for (int16_t& z : depthMap) z = rng() % 8 ? int16_t(int32_t(rng() % 200) - 100) : kEmptyDepth;
        std::vector<uint8_t> plane(size_t(w) * h);
        for (uint8_t& p : plane) p = uint8_t(rng() % 6);
        CurrentClip = round % 3 ? RandomClip(rng) : ScreenClip;
        // Copied first because the mask edits the plane in place. Plane pixels outside the clip
        // must come back unchanged.
        std::vector<uint8_t> expected = plane;
        MaskOccludedPixels(x, y, w, h, plane.data(), depthMap.data(), key, depth);
        ForEachClippedPixel(x, y, w, h, [&](int32_t i, int32_t sx, int32_t sy) {
            // The frame's own key counts here even though the display is 32-bit, unlike in the
            // depth-tested blit, where index 0 takes its place. The cleared pixel is set to that
            // same key.
            if (expected[i] != key && Held(depth) < depthMap[sy * kWidth + sx]) expected[i] = key;
        });
        ASSERT_TRUE(plane == expected) << "round " << round;
    }
}

// Random tables show that every loop reads the work pixel at the same screen
// position, indexes its format's table the right way, and writes both buffers.
TEST_F(BlittersTest, ShadowsMatchAPerPixelReference) {
    std::mt19937 rng(404);
    // The 8-bit and channel tables are indexed by value * 256 + shade, so they need 256 * 256
    // entries. The 16-bit tables are indexed by the pixel itself: 65536 entries for 5-6-5 and
    // 32768 for the 15 bits of 5-5-5.
    std::vector<uint8_t> indexed(65536), channel(65536);
    std::vector<uint16_t> rgb565(65536), rgb555(32768);
    for (uint8_t& v : indexed) v = uint8_t(rng());
    for (uint8_t& v : channel) v = uint8_t(rng());
    for (uint16_t& v : rgb565) v = uint16_t(rng());
    for (uint16_t& v : rgb555) v = uint16_t(rng() & 0x7FFF);
    // The set holds plain pointers, so these vectors must live until the last BlitShadow call of
    // the test.
    ShadeTables = {indexed.data(), channel.data(), rgb565.data(), rgb555.data()};
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        UseDisplay(layout.format);
        const int32_t bpp = Display.bytesPerPixel;
        for (int round = 0; round < 200; ++round) {
            const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 30);
            const int32_t x = int32_t(rng() % (kWidth + w + 10)) - w - 5;
            const int32_t y = int32_t(rng() % (kHeight + h + 10)) - h - 5;
            std::vector<uint8_t> plane(size_t(w) * h);
            for (uint8_t& p : plane) p = rng() & 1 ? 0 : uint8_t(rng());
            CurrentClip = round % 3 ? RandomClip(rng) : ScreenClip;
            // The target alternates between packed and padded rows while the work buffer stays
            // packed. BlitShadow is told the target's pitch but none for the work buffer, so the
            // two need separate row steps.
            Target target = MakeTarget(round & 1, rng);
            Target work = MakeTarget(false, rng);
            Target wantTarget = target, wantWork = work;
            BlitShadow(x, y, w, h, plane.data(), target.data(), target.pitch, work.data(), 0);
            ForEachClippedPixel(x, y, w, h, [&](int32_t i, int32_t sx, int32_t sy) {
                const uint32_t s = plane[i];
                if (s == 0) return;
                uint8_t* wp = wantWork.at(sx, sy);
                uint8_t* tp = wantTarget.at(sx, sy);
                uint32_t pixel = 0;
                // The pixel is read from the work buffer, not from the target, and put together
                // low byte first. The target's old colour has no influence on the result, which
                // the random, unrelated contents of the two buffers bring out.
                for (int32_t b = 0; b < bpp; ++b) pixel |= uint32_t(wp[b]) << (8 * b);
                switch (layout.format) {
                    case kDisplayFormat8Bit:
                        *wp = *tp = indexed[pixel * 256 + s];
                        break;
                    case kDisplayFormat565:
                        // The low three bits of the pixel are replaced by the shade modulo 8, so
                        // one word carries both colour and level. The lowest three bits of blue
                        // are lost in doing so.
                        pixel = rgb565[(pixel & ~7u) | (s % 8)];
                        break;
                    case kDisplayFormat555:
                        // Bit 15 is dropped first; left in, the index would run past the 32768
                        // entries.
                        pixel = rgb555[(pixel & 0x7FFF & ~7u) | (s % 8)];
                        break;
                    default:  // each colour byte through the channel table; a fourth byte stays
                        for (int b = 0; b < 3; ++b) wp[b] = tp[b] = channel[wp[b] * 256 + s];
                        break;
                }
                // The 8-bit and channel cases have already written both buffers, so just the
                // 16-bit result is stored here.
                if (bpp == 2) {
                    StorePixel(wantWork, sx, sy, pixel);
                    StorePixel(wantTarget, sx, sy, pixel);
                }
            });
            ASSERT_TRUE(target.bytes == wantTarget.bytes) << "round " << round;
            ASSERT_TRUE(work.bytes == wantWork.bytes) << "round " << round;
        }
    }
}

// The shade tables as the composition fills them from a palette.
void FillChannelTable(std::vector<uint8_t>* table, const SDL_Color* palette) {
    for (int v = 0; v < 256; ++v) {
        // The level comes from the green channel alone: green 0 gives 0.3 * 254 = 76.2, cut to 76,
        // and green 254 gives 0. Green 255 gives -0.3, which is cut to 0 as well. The level is
        // then subtracted from each channel value with a floor of 0, so 200 at level 76 becomes
        // 124.
        const int level = std::clamp(int(0.3 * (254.0 - 1.0 * palette[v].g)), 0, 255);
        for (int c = 0; c < 256; ++c) (*table)[c * 256 + v] = uint8_t(std::clamp(c - level, 0, 255));
    }
}
// The packers do not mask, so each channel must already fit its field; a larger value would run
// into the next one.
uint16_t Pack565(int r, int g, int b) { return uint16_t(r << 11 | g << 5 | b); }
uint16_t Pack555(int r, int g, int b) { return uint16_t(r << 10 | g << 5 | b); }
void Fill16BitTables(std::vector<uint16_t>* t565, std::vector<uint16_t>* t555) {
    for (int i = 0; i < 65536; ++i) {
        // The level is the low three bits of the index, which are also the low bits of blue. Index
        // 0xFFFF means white at level 7 and gives (24, 49, 24). Green loses twice the level
        // because it has six bits where the others have five.
        const int l = i & 7;
        (*t565)[i] = Pack565(std::max((i >> 11) - l, 0), std::max((i >> 5 & 63) - 2 * l, 0),
                             std::max((i & 31) - l, 0));
    }
    for (int i = 0; i < 32768; ++i) {
        const int l = i & 7;
        (*t555)[i] =
            Pack555(std::max((i >> 10) - l, 0), std::max((i >> 5 & 31) - l, 0), std::max((i & 31) - l, 0));
    }
}

TEST_F(BlittersTest, ShadowWorkedValuesInEveryFormat) {
    SDL_Color palette[256] = {};
    palette[9] = {0, 0, 0, 255};     // green 0: level 76
    palette[10] = {0, 254, 0, 255};  // green 254: level 0
    std::vector<uint8_t> indexed(65536), channel(65536);
    std::vector<uint16_t> t565(65536), t555(32768);
    FillChannelTable(&channel, palette);
    Fill16BitTables(&t565, &t555);
    // This is the single entry of the 8-bit table that is not zero: work pixel 200 under shade 9.
    // An index with the two swapped, or one taken from the target pixel, would give 0 instead of
    // 99.
    indexed[200 * 256 + 9] = 99;
    ShadeTables = {indexed.data(), channel.data(), t565.data(), t555.data()};

    struct Case {
        const char* name;
        DisplayFormat format;
        uint32_t work;    // the work-buffer pixel, and the target's before
        uint32_t target;  // the target pixel before
        uint8_t shadow;
        uint32_t wantWork, wantTarget;
    };
    // The 32-bit row with 0x5A and 0xA5 on top shows that each buffer keeps its own fourth byte
    // while the three colour bytes come from the work pixel. In the rows with raw value 9, blue 16
    // has its low bits replaced by level 1, making 17, and then loses 1, so it ends at 16 again.
    const Case cases[] = {
        {"8-bit through its table", kDisplayFormat8Bit, 200, 7, 9, 99, 99},
        {"32-bit, green 0: channel 200 becomes 124", kDisplayFormat32Bit, 0x5AC8C8C8, 0xA5010203, 9,
         0x5A7C7C7C, 0xA57C7C7C},
        {"32-bit, green 254: unchanged", kDisplayFormat32Bit, 0x00C81E64, 0, 10, 0x00C81E64, 0x00C81E64},
        {"24-bit, green 0", kDisplayFormat24Bit, 0xC8C8C8, 0x010203, 9, 0x7C7C7C, 0x7C7C7C},
        {"5-6-5 (31, 63, 31) at level 7", kDisplayFormat565, 0xFFFF, 0, 7, Pack565(24, 49, 24),
         Pack565(24, 49, 24)},
        {"5-6-5 raw value 9 acts as level 1", kDisplayFormat565, Pack565(31, 63, 16), 0, 9,
         Pack565(30, 61, 16), Pack565(30, 61, 16)},
        {"5-5-5 clears the top bit: (31, 31, 31) at level 7", kDisplayFormat555, 0xFFFF, 0, 7,
         Pack555(24, 24, 24), Pack555(24, 24, 24)},
        {"5-5-5 raw value 9 acts as level 1", kDisplayFormat555, Pack555(31, 31, 16), 0, 9,
         Pack555(30, 30, 16), Pack555(30, 30, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDisplay(c.format, 4, 2);
        std::mt19937 rng(1);
        Target target = MakeTarget(true, rng);
        Target work = MakeTarget(false, rng);
        // Row 1, column 1 makes the row step matter: the target's rows are padded and the work
        // buffer's are not, so a shared pitch would miss one of the two pixels.
        StorePixel(work, 1, 1, c.work);
        StorePixel(target, 1, 1, c.target);
        const Target targetBefore = target;
        // The neighbour with shade 0 must stay as it was, which also catches a blit that writes
        // past the shaded pixel in the target.
        const uint8_t plane[2] = {c.shadow, 0};  // the second pixel has no shade
        BlitShadow(1, 1, 2, 1, plane, target.data(), target.pitch, work.data(), 0);
        Target wantWork = work, wantTarget = targetBefore;
        StorePixel(wantWork, 1, 1, c.wantWork);
        StorePixel(wantTarget, 1, 1, c.wantTarget);
        EXPECT_TRUE(work.bytes == wantWork.bytes);
        EXPECT_TRUE(target.bytes == wantTarget.bytes);
    }
}

TEST_F(BlittersTest, ShadowsNeedTheirFormatsTable) {
    std::vector<uint8_t> bytes(65536, 1);
    std::vector<uint16_t> words(65536, 1);
    struct Case {
        DisplayFormat format;
        ShadeTableSet withoutOwn;
    };
    // Each row leaves out the table its format needs and supplies the other three. A blitter that
    // fell back on another format's table would change pixels here, so both buffers have to come
    // out untouched.
    const Case cases[] = {
        {kDisplayFormat8Bit, {nullptr, bytes.data(), words.data(), words.data()}},
        {kDisplayFormat555, {bytes.data(), bytes.data(), words.data(), nullptr}},
        {kDisplayFormat565, {bytes.data(), bytes.data(), nullptr, words.data()}},
        {kDisplayFormat24Bit, {bytes.data(), nullptr, words.data(), words.data()}},
        {kDisplayFormat32Bit, {bytes.data(), nullptr, words.data(), words.data()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kLayouts[c.format].name);
        UseDisplay(c.format, 4, 2);
        ShadeTables = c.withoutOwn;
        std::mt19937 rng(2);
        Target target = MakeTarget(false, rng), work = MakeTarget(false, rng);
        const Target targetBefore = target, workBefore = work;
        const uint8_t plane[4] = {1, 2, 3, 4};
        BlitShadow(0, 0, 4, 1, plane, target.data(), target.pitch, work.data(), 0);
        EXPECT_TRUE(target.bytes == targetBefore.bytes);
        EXPECT_TRUE(work.bytes == workBefore.bytes);
    }
}

// What each format keys, and which member draws where.
TEST_F(BlittersTest, KeysAndFormatsOfEveryMember) {
    SDL_Color palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 255};
    std::mt19937 rng(9);
    for (const DisplayFormat f : {kDisplayFormat555, kDisplayFormat565}) {
        SCOPED_TRACE(kLayouts[f].name);
        UseDisplay(f, 4, 1);
        const PixelLookup lookup = MakeLookup(palette);
        // Index 0 is never drawn on a 16-bit display, whatever the frame's key.
        const uint8_t frame[2] = {0, 5};
        // The key handed over is 5, the index that is expected to be drawn, while index 0 is
        // expected to be skipped. The depth-tested pass uses an empty map, so depth hides nothing
        // and both blitters must give the same row.
        for (const bool depthTested : {false, true}) {
            const int16_t depth[4] = {kEmptyDepth, kEmptyDepth, kEmptyDepth, kEmptyDepth};
            Target target = MakeTarget(false, rng);
            Target want = target;
            CurrentPixelLookup = lookup.data();
            if (depthTested)
                BlitDepthTested(0, 0, 2, 1, frame, target.data(), target.pitch, depth, 5, 1);
            else
                BlitKeyed(0, 0, 2, 1, frame, target.data(), target.pitch, 5);
            StorePixel(want, 1, 0, lookup.words16[5]);
            EXPECT_TRUE(target.bytes == want.bytes);
        }
        // The other 16-bit format's key is an ordinary colour.
        const uint16_t trueColour[2] = {kTrueColorKey565, kTrueColorKey555};
        // Column 0 holds the 5-6-5 key and column 1 the 5-5-5 key, so one of the two columns is
        // drawn on each display and the other keeps its background.
        Target target = MakeTarget(false, rng);
        Target want = target;
        BlitTrueColorSprite16(0, 0, 2, 1, trueColour, target.data(), target.pitch);
        if (f == kDisplayFormat565)
            StorePixel(want, 1, 0, kTrueColorKey555);
        else
            StorePixel(want, 0, 0, kTrueColorKey565);
        EXPECT_TRUE(target.bytes == want.bytes);
    }

    // Away from the 8-bit display an 8-bit frame is drawn only through a lookup.
    CurrentPixelLookup = nullptr;
    for (const DisplayFormat f :
         {kDisplayFormat555, kDisplayFormat565, kDisplayFormat24Bit, kDisplayFormat32Bit}) {
        SCOPED_TRACE(kLayouts[f].name);
        UseDisplay(f, 4, 1);
        const uint8_t frame[2] = {7, 5};
        // The empty map and the opaque indices 7 and 5 rule out every other reason for not
        // drawing, which leaves the missing lookup.
        const int16_t depth[4] = {kEmptyDepth, kEmptyDepth, kEmptyDepth, kEmptyDepth};
        Target target = MakeTarget(false, rng);
        const Target before = target;
        BlitKeyed(0, 0, 2, 1, frame, target.data(), target.pitch, 0);
        BlitDepthTested(0, 0, 2, 1, frame, target.data(), target.pitch, depth, 0, 1);
        EXPECT_TRUE(target.bytes == before.bytes);
    }

    // On 24 bits a drawn pixel leaves the byte after it alone.
    UseDisplay(kDisplayFormat24Bit, 4, 1);
    const PixelLookup lookup = MakeLookup(palette);
    CurrentPixelLookup = lookup.data();
    uint8_t row[12];
    std::memset(row, 0xEE, sizeof row);
    const uint8_t index = 200;
    BlitKeyed(0, 0, 1, 1, &index, row, 12, 0);
    // The low byte of the lookup word comes first in memory and bits 16 to 23 come third. Byte 3
    // belongs to the next pixel.
    EXPECT_EQ(row[0], uint8_t(lookup.words32[200]));
    EXPECT_EQ(row[2], uint8_t(lookup.words32[200] >> 16));
    EXPECT_EQ(row[3], 0xEE);
    const uint32_t word = 0xAB112233;  // only the low three bytes are drawn
    // Column 1 starts at byte 3, so 0x33, 0x22 and 0x11 land in bytes 3 to 5. The 0xAB on top must
    // not reach byte 6.
    BlitTrueColorSprite24(1, 0, 1, 1, &word, row, 12);
    EXPECT_EQ(row[3], 0x33);
    EXPECT_EQ(row[4], 0x22);
    EXPECT_EQ(row[5], 0x11);
    EXPECT_EQ(row[6], 0xEE);

    // Each true-colour member draws only on its own format.
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        UseDisplay(layout.format, 4, 1);
        const uint16_t w16 = 0x1234;
        const uint32_t w32 = 0x123456;
        Target target = MakeTarget(false, rng);
        const Target before = target;
        const bool is16 = layout.format == kDisplayFormat555 || layout.format == kDisplayFormat565;
        BlitTrueColorSprite16(0, 0, 1, 1, &w16, target.data(), target.pitch);
        EXPECT_EQ(target.bytes != before.bytes, is16);
        // Restored between the calls so that each blitter is judged alone; otherwise a change made
        // by one would be counted against the next.
        target = before;
        BlitTrueColorSprite24(0, 0, 1, 1, &w32, target.data(), target.pitch);
        EXPECT_EQ(target.bytes != before.bytes, layout.format == kDisplayFormat24Bit);
        target = before;
        BlitTrueColorSprite32(0, 0, 1, 1, &w32, target.data(), target.pitch);
        EXPECT_EQ(target.bytes != before.bytes, layout.format == kDisplayFormat32Bit);
    }
}

TEST_F(BlittersTest, NothingIsDrawnOutsideTheRules) {
    UseDisplay(kDisplayFormat8Bit, 8, 4);
    // All pixels have index 7 and the key passed is 0, so nothing here is transparent and anything
    // drawn would show against the 0x55 background.
    std::vector<uint8_t> frame(size_t(10) * 4, 7);
    std::mt19937 rng(11);
    struct Case {
        const char* name;
        ClipRect clip;
        int32_t x, y, w, h;
    };
    // In the first case columns -1 to 8 are visible, 10 where the screen has 8, so the blit is
    // refused as a whole instead of being cut down to the screen.
    const Case cases[] = {
        {"a clip wider than the screen lets a visible width beyond it through", {-1, 0, 8, 3}, -1, 0, 10, 1},
        {"a frame of width 0", {0, 0, 7, 3}, 2, 1, 0, 2},
        {"a frame of height 0", {0, 0, 7, 3}, 2, 1, 2, 0},
        {"a negative width", {0, 0, 7, 3}, 2, 1, -3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentClip = c.clip;
        // The 8 by 4 target sits between two guards of 64 bytes. A write that strays a little
        // before or after the screen lands in a guard and fails the comparison instead of hitting
        // other memory.
        std::vector<uint8_t> backing(64 + 8 * 4 + 64, 0x55);
        uint8_t* target = backing.data() + 64;
        const std::vector<uint8_t> before = backing;
        BlitKeyed(c.x, c.y, c.w, c.h, frame.data(), target, 8, 0);
        EXPECT_TRUE(backing == before);
    }
    // With the clip one pixel narrower the same frame draws its 8 visible pixels.
    CurrentClip = {0, 0, 7, 3};
    Target target = MakeTarget(false, rng);
    // Frame columns 1 to 8 land on screen columns 0 to 7. The clip still takes effect on both
    // sides, so this shows that the refusal above came from the visible width and not from the
    // overhang.
    BlitKeyed(-1, 0, 10, 1, frame.data(), target.data(), 8, 0);
    EXPECT_EQ(std::count(target.bytes.begin(), target.bytes.begin() + 8, 7), 8);
}

// Rectangle copies against SDL's copy of the rectangle as widened to whole
// four-pixel groups, with the copy stopping at the screen's last column.
TEST_F(BlittersTest, RectangleCopiesMatchSdlCopiesOfTheWidenedRectangle) {
    std::mt19937 rng(4096);
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        UseDisplay(layout.format);
        Target source = MakeTarget(false, rng);
        SDL_Color palette[256] = {};
        SDL_Surface* from = Wrap(source.data(), kWidth, kHeight, source.pitch, layout.sdl);
        ASSERT_NE(from, nullptr);
        // Both surfaces get the same palette, so SDL copies the indices as they are. Which colours
        // it holds makes no difference.
        if (layout.format == kDisplayFormat8Bit) SDL_SetPaletteColors(from->format->palette, palette, 0, 256);
        for (int round = 0; round < 200; ++round) {
            // Edges run from -8 to 7 past the last column or row, so rectangles reach beyond each
            // border, and some lie wholly outside.
            int32_t left = int32_t(rng() % (kWidth + 16)) - 8, right = int32_t(rng() % (kWidth + 16)) - 8;
            int32_t top = int32_t(rng() % (kHeight + 16)) - 8, bottom = int32_t(rng() % (kHeight + 16)) - 8;
            if (round % 4 == 0) {  // mostly in order, sometimes not (nothing copied)
                std::swap(left, right);
                std::swap(top, bottom);
            }
            // The widened rectangle, worked out here from the clamped one.
            const int32_t l = std::max(left, 0), t = std::max(top, 0);
            const int32_t r = std::min(right, kWidth - 1), b = std::min(bottom, kHeight - 1);
            // The left edge is rounded down to a group of four and the end, which is exclusive, is
            // limited to the width. Columns 5 to 6 give 4 and 8. A right edge of 60 gives 60,
            // leaving that column out, while 61 gives 64, cut to 62.
            const int32_t first = l / 4 * 4, end = std::min((r + 3) / 4 * 4, kWidth);
            if (r >= l && end == first) continue;  // one word only: see the worked cases
            for (const bool surface : {false, true}) {
                // CopyBufferRect takes no pitch, so its target has packed rows. CopyRectToSurface
                // is handed one and gets a padded target.
                Target ours = MakeTarget(surface, rng);
                Target theirs = ours;
                if (surface)
                    CopyRectToSurface(source.data(), ours.data(), ours.pitch, left, top, right, bottom);
                else
                    CopyBufferRect(source.data(), ours.data(), left, top, right, bottom);
                // For an empty rectangle SDL is not called, so theirs keeps its background and the
                // comparison then demands that our copy wrote nothing.
                if (r >= l && b >= t) {
                    SDL_Surface* to = Wrap(theirs.data(), kWidth, kHeight, theirs.pitch, layout.sdl);
                    ASSERT_NE(to, nullptr);
                    if (layout.format == kDisplayFormat8Bit)
                        SDL_SetPaletteColors(to->format->palette, palette, 0, 256);
                    // The end column is exclusive and the bottom row inclusive, which is why one
                    // is added to the height but not to the width.
                    SDL_Rect from_rect{first, t, end - first, b - t + 1};
                    SDL_Rect at{first, t, 0, 0};
                    ASSERT_EQ(SDL_BlitSurface(from, &from_rect, to, &at), 0);
                    SDL_FreeSurface(to);
                }
                ASSERT_TRUE(ours.bytes == theirs.bytes)
                    << left << "," << top << " " << right << "," << bottom << " surface " << surface;
            }
        }
        SDL_FreeSurface(from);
    }
}

TEST_F(BlittersTest, RectangleCopyWorkedCases) {
    struct Case {
        const char* name;
        DisplayFormat format;
        int32_t left, right;
        // Byte offsets within the row, the end being exclusive. For 32-bit pixels, columns 56 to
        // 61 are bytes 224 to 247.
        int32_t firstByte, endByte;  // of each copied row
    };
    // A right edge on a multiple of four adds no group of its own, so 4 to 8 copies the same bytes
    // as 5 to 6. When both edges fall on the same multiple, one 4-byte word is still copied: four
    // pixels on 8-bit, one on 32-bit, and on 24-bit one pixel plus the first byte of the next,
    // bytes 12 to 15.
    const Case cases[] = {
        {"columns 5..6 copy 4..7", kDisplayFormat8Bit, 5, 6, 4, 8},
        {"columns 4..8 copy 4..7", kDisplayFormat8Bit, 4, 8, 4, 8},
        {"a right edge of 60 leaves column 60 out", kDisplayFormat8Bit, 57, 60, 56, 60},
        {"the widened columns stop at the last column", kDisplayFormat8Bit, 57, 61, 56, 62},
        {"a right edge beyond the screen", kDisplayFormat8Bit, 58, 100, 56, 62},
        {"a left edge before it", kDisplayFormat8Bit, -3, 2, 0, 4},
        {"one word at least", kDisplayFormat8Bit, 4, 4, 4, 8},
        {"32-bit: columns 5..6 copy 4..7", kDisplayFormat32Bit, 5, 6, 16, 32},
        {"32-bit: one word is one pixel", kDisplayFormat32Bit, 4, 4, 16, 20},
        {"32-bit: the last column", kDisplayFormat32Bit, 57, 61, 224, 248},
        {"24-bit: columns 5..6 copy 4..7", kDisplayFormat24Bit, 5, 6, 12, 24},
        {"24-bit: one word", kDisplayFormat24Bit, 4, 4, 12, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDisplay(c.format);
        const int32_t row = kWidth * Display.bytesPerPixel;
        // A uniform source shows which bytes were written but not where they came from; the
        // comparison with SDL's copies covers that.
        std::vector<uint8_t> source(size_t(row) * kHeight, 0xAA);
        for (const bool surface : {false, true}) {
            const int32_t pitch = surface ? row + 24 : row;
            std::vector<uint8_t> target(size_t(pitch) * kHeight, 0);
            if (surface)
                CopyRectToSurface(source.data(), target.data(), pitch, c.left, 2, c.right, 3);
            else
                CopyBufferRect(source.data(), target.data(), c.left, 2, c.right, 3);
            // Walks the full pitch of every row, so padding and the rows around 2 and 3 are
            // checked to be still zero.
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t i = 0; i < pitch; ++i) {
                    const bool copied = y >= 2 && y <= 3 && i >= c.firstByte && i < c.endByte;
                    ASSERT_EQ(target[size_t(y) * pitch + i], copied ? 0xAA : 0)
                        << "row " << y << " byte " << i;
                }
        }
    }
}

TEST_F(BlittersTest, OverlayFrameIsACopyInTheScratch) {
    const uint8_t frame[6] = {1, 2, 3, 4, 5, 6};
    // Two bytes longer than the 3 by 2 frame, so the 0xCC after the sixth byte reveals a copy that
    // runs too far.
    uint8_t scratch[8];
    std::memset(scratch, 0xCC, sizeof scratch);
    BallTextureOverlay overlay{};
    PrepareOverlayFrame(3, 2, frame, 0, scratch, &overlay);
    EXPECT_EQ(std::memcmp(scratch, frame, 6), 0);
    EXPECT_EQ(scratch[6], 0xCC);
    overlay.Radius = 2;  // the texture's draw takes over from here
    PrepareOverlayFrame(3, 2, frame, 0, scratch, &overlay);
    EXPECT_EQ(std::memcmp(scratch, frame, 6), 0);
    PrepareOverlayFrame(3, 2, frame, 0, nullptr, &overlay);  // nothing without a scratch
}

}  // namespace
