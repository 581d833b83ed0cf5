/*
 * Builds sprite set files with the zdat writer, loads them into slots of the global
 * TrueColorSprites table and compares the stored frames, and the pixels then drawn, with results
 * worked out separately: mask lookups, djpeg output, a second bilinear resampler, a hand-made
 * colour table. The display has to be set up before a load, because the loader converts and scales
 * the frames for the current Display. Display, ScreenClip, InverseColourMap and the sprite slots
 * are globals shared by the tests, so the fixture sets up a display before each test and clears
 * the pointers and slots afterwards. Refusal tests also require the slot to end up empty, and the
 * last test runs the command line tool over the same kind of file.
 */
#include "graphics/true_color_sprites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/blitters.h"
#include "graphics/byte_maps.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/jpeg_images.h"
#include "graphics/palette.h"
#include "graphics/true_color_sprite_surface.h"
#include "lib/jpeg_writer.h"
#include "lib/spr24_writer.h"
#include "platform/png_capture.h"
#include "raster_test_util.h"
#include "resources/file_layer.h"
#include "support/engine_state.h"

namespace {

// Red and blue at 255 with green at 0: the value a slot reports in its transparent field on 24-bit
// and 32-bit displays.
constexpr uint32_t kKey = 0xFF00FF;

// Random opaque colours, never the key or the 24/32-bit marker.
std::vector<uint8_t> RandomFrames(int w, int h, int count, unsigned seed, bool smooth = false) {
    // The fixed seed gives the same bytes for the same arguments, so an expected frame can be
    // taken straight from the set that was written.
    std::mt19937 rng(seed);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * count * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const size_t p = i / 3;
        // Taking the random value modulo 250 limits a channel to 0..249, and the key needs two
        // channels at 255, so a key word found in a loaded frame must come from a mask or from
        // scaling. The smooth variant rises by 9 per column, 5 per row and 31 per frame and wraps
        // at 256; the JPEG tests use it.
        for (int k = 0; k < 3; ++k)
            rgb[i + k] = smooth
                             ? static_cast<uint8_t>((p % w) * 9 + (p / w % h) * 5 + k * 60 + p / (w * h) * 31)
                             : static_cast<uint8_t>(rng() % 250);
    }
    return rgb;
}

// A refusal by the writer is reported with its reason but does not stop the test, which goes on
// with whatever is in out.
zdat::Bytes WriteSet(const zdat::Spr24Set& set) {
    zdat::Bytes out;
    std::string why;
    EXPECT_TRUE(zdat::WriteSpr24File(set, &out, &why)) << why;
    return out;
}

// Builds an uncompressed set at art position (100, 60), the origin that many later offsets rely
// on. Mask mode 1 makes one mask of w * h bytes shared by the frames, mode 2 makes w * h bytes for
// each frame, and other modes leave maskBytes empty. Callers may change fields before writing, but
// rgb has to stay frameWidth * frameHeight * frameCount * 3 bytes long.
zdat::Spr24Set RawSet(int w, int h, int count, int masks = 0, unsigned seed = 1) {
    zdat::Spr24Set s;
    s.frameWidth = w;
    s.frameHeight = h;
    s.frameCount = count;
    s.x = 100;
    s.y = 60;
    s.masks = masks;
    s.rgb = RandomFrames(w, h, count, seed);
    const size_t m = masks == 1 ? size_t(w) * h : (masks == 2 ? size_t(w) * h * count : 0);
    std::mt19937 rng(seed + 1);
    // About a third of the mask bytes are 0, which hides a pixel. The others spread over 1..255,
    // so a loader that accepted only 1 as visible would be caught.
    for (size_t i = 0; i < m; ++i) s.maskBytes.push_back(rng() % 3 == 0 ? 0 : 1 + rng() % 255);
    return s;
}

class TrueColorSpriteTest : public ::testing::Test {
  protected:
    void SetUp() override { UseDisplay(1024, kDisplayFormat32Bit); }
    // The slots are released first. The display pointers are then cleared because they refer to
    // background_ or to vectors local to a test, which do not outlive it.
    void TearDown() override {
        ResetTrueColorSprites();
        Display.backgroundBuffer = Display.workBuffer = Display.drawTarget = Display.surface = nullptr;
        InverseColourMap = nullptr;
        zeph_test::ResetEngineState();
    }
    // Switches the display in the middle of a test as well as at its start. The descriptor is
    // reset, filled in, and passed to SetupDisplayDescriptor before frameSize is read. The buffer
    // pointer is taken after assign, since assign may move the storage. Heights follow 4:3, so 800
    // gives 600, and the edges of ScreenClip are inclusive, hence the minus 1.
    void UseDisplay(int width, DisplayFormat format) {
        Display = DisplayDescriptor{};
        Display.width = width;
        Display.height = width * 3 / 4;
        Display.format = format;
        SetupDisplayDescriptor(&Display);
        background_.assign(static_cast<size_t>(Display.frameSize), 0);
        Display.backgroundBuffer = background_.data();
        ScreenClip = ClipRect{0, 0, Display.width - 1, Display.height - 1};
    }
    // The slot's frame i as 32-bit words (24/32-bit displays).
    const uint32_t* Frame32(int slot, int i) {
        return static_cast<const uint32_t*>(TrueColorSprites[slot].frames[i]);
    }
    // Looks at the whole pointer array and not just the counts, so one frame left behind by a
    // failed load is noticed.
    bool SlotEmpty(int slot) {
        const TrueColorSprite& s = TrueColorSprites[slot];
        if (s.frameCount != 0 || s.frameWidth != 0) return false;
        for (void* f : s.frames)
            if (f) return false;
        return true;
    }
    ScratchDir dir_;
    std::vector<uint8_t> background_;
};

// djpeg's float-IDCT output of the strip inside a set file, run here.
std::vector<uint8_t> DjpegStrip(const zdat::Bytes& file, size_t jpegStart, int* w, int* h) {
    // Everything from jpegStart to the end of the file is taken as the JPEG, so the strip must be
    // the last part of the set file.
    zdat::WriteBytesToFile("STRIP.JPG",
                           zdat::Bytes(file.begin() + static_cast<std::ptrdiff_t>(jpegStart), file.end()));
    EXPECT_EQ(std::system("djpeg -dct float -rgb -outfile STRIP.PPM STRIP.JPG"), 0);
    zdat::Bytes ppm;
    zdat::ReadBytesFromFile("STRIP.PPM", &ppm);
    int maxval = 0, used = 0;
    EXPECT_EQ(std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d %d%n", w, h, &maxval, &used),
              3);
    // %n stores how many bytes of the PPM header were read up to the maximum value. Exactly one
    // whitespace byte follows it, so the samples start at used + 1; skipping more whitespace could
    // swallow samples that happen to look like blanks.
    return std::vector<uint8_t>(ppm.begin() + used + 1, ppm.end());
}

TEST_F(TrueColorSpriteTest, StripFramesEqualDjpegsCropsOfTheirCells) {
    struct Case {
        int w, h, count, border, cellWidth;
    };
    // A cell holds the frame plus a border on both sides, with any padding after that: 10 + 2 * 3
    // = 16 fits exactly, 13 + 0 is padded to 16, and 8 + 2 * 16 = 40 fits exactly.
    for (const Case c : {Case{10, 7, 5, 3, 16}, Case{13, 9, 3, 0, 16}, Case{8, 8, 4, 16, 40}}) {
        zdat::Spr24Set set;
        set.frameWidth = c.w;
        set.frameHeight = c.h;
        set.frameCount = c.count;
        set.compression = 1;
        set.border = c.border;
        set.x = 50;
        set.y = 40;
        set.rgb = RandomFrames(c.w, c.h, c.count, 9, true);
        const auto file = WriteSet(set);
        dir_.Put("S.J24", file);
        int sw = 0, sh = 0;
        // With no masks in the set, the strip follows the 312-byte header directly.
        const auto strip = DjpegStrip(file, 312, &sw, &sh);
        ASSERT_EQ(sw, c.cellWidth * c.count);
        ASSERT_EQ(LoadTrueColorSprite(7, "S.J24", nullptr, 0, 0), 1);
        const TrueColorSprite& s = TrueColorSprites[7];
        EXPECT_EQ(s.frameCount, c.count);
        EXPECT_EQ(s.x, 50);
        for (int i = 0; i < c.count; ++i)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    // Steps over i whole cells and then the border. In the first case, pixel (0,
                    // 0) of frame 1 is read from strip column 16 + 3 = 19, row 3.
                    const uint8_t* p =
                        &strip[(static_cast<size_t>(y + c.border) * sw + i * c.cellWidth + c.border + x) * 3];
                    ASSERT_EQ(Frame32(7, i)[y * c.w + x], uint32_t(p[0]) << 16 | p[1] << 8 | p[2])
                        << "frame " << i << " at " << x << "," << y;
                }
    }
}

TEST_F(TrueColorSpriteTest, RawFramesWithTheirMasksAndASeparateMask) {
    for (int masks : {0, 1, 2}) {
        const auto set = RawSet(6, 5, 3, masks, 4 + masks);
        dir_.Put("R.J24", WriteSet(set));
        // The last two arguments are added to the position in the file: 100 + 10 = 110 and 60 - 5
        // = 55.
        ASSERT_EQ(LoadTrueColorSprite(3, "R.J24", "", 10, -5), 1) << masks;
        EXPECT_EQ(TrueColorSprites[3].x, 110);
        EXPECT_EQ(TrueColorSprites[3].y, 55);
        for (int i = 0; i < 3; ++i)
            for (int p = 0; p < 30; ++p) {
                const uint8_t* c = &set.rgb[(i * 30 + p) * 3];
                // A frame has 6 * 5 = 30 mask bytes. In mode 2 frame i starts at byte i * 30,
                // while in mode 1 the frames all read the same 30 bytes.
                const uint8_t m = masks == 0 ? 1 : set.maskBytes[(masks == 2 ? i * 30 : 0) + p];
                ASSERT_EQ(Frame32(3, i)[p], m ? uint32_t(c[0]) << 16 | c[1] << 8 | c[2] : kTrueColorKey32)
                    << masks << " " << i << " " << p;
            }
    }
    // A separate mask of another size is read clamped to its edges; the
    // file's own mask 1 would replace it.
    const std::vector<uint8_t> small = {1, 0, 1, 1, 1, 0};  // 3 x 2
    // The mask rows are 1 0 1 and 1 1 0. With clamping, sprite pixel (4, 3) reads mask column 2,
    // row 1, which is 0, so it becomes the key; pixel (1, 0) is hidden by the 0 in the top row.
    dir_.Put("M.IMS", zdat::WriteByteMaskFile(3, 2, small.data(), false));
    const auto set = RawSet(6, 5, 2, 0, 8);
    dir_.Put("R.J24", WriteSet(set));
    ASSERT_EQ(LoadTrueColorSprite(3, "R.J24", "M.IMS", 0, 0), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(Frame32(3, 1)[y * 6 + x] == kTrueColorKey32,
                      small[std::min(y, 1) * 3 + std::min(x, 2)] == 0)
                << x << "," << y;
    // The sprite file itself is still good here. Failing to find the named mask refuses the whole
    // load and also empties the slot that the previous load had filled.
    EXPECT_EQ(LoadTrueColorSprite(3, "R.J24", "MISSING.IMS", 0, 0), 0);
    EXPECT_TRUE(SlotEmpty(3));
}

TEST_F(TrueColorSpriteTest, HeaderChecksAndFrameCounts) {
    auto good = WriteSet(RawSet(2, 2, 3));
    // Returns a copy of the good file with one 32-bit header field overwritten, low byte first, so
    // each refused case differs from a loadable file in a single field.
    auto with = [&](size_t at, int32_t v) {
        auto b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        return b;
    };
    auto magic = good;
    magic[4] = 'X';
    const std::vector<std::pair<const char*, zdat::Bytes>> refused = {
        {"magic", magic},
        {"version 2", with(8, 2)},
        {"16 bits", with(12, 16)},
        {"full width 0", with(16, 0)},
        {"full height -1", with(20, -1)},
        {"frame width 0", with(24, 0)},
        {"frame height 4097", with(28, 4097)},
        {"0 frames", with(40, 0)},
        {"257 frames", with(40, 257)},
        {"compression 2", with(44, 2)},
        {"border 17", with(52, 17)},
        {"border -1", with(52, -1)},
        {"short header", zdat::Bytes(good.begin(), good.begin() + 311)}};
    for (const auto& [what, bytes] : refused) {
        dir_.Put("H.J24", bytes);
        EXPECT_EQ(LoadTrueColorSprite(0, "H.J24", nullptr, 0, 0), 0) << what;
        EXPECT_TRUE(SlotEmpty(0)) << what;
    }
    // Masks values other than 1 and 2 mean no mask.
    dir_.Put("H.J24", with(56, 7));
    EXPECT_EQ(LoadTrueColorSprite(0, "H.J24", nullptr, 0, 0), 1);

    // 256 frames is the largest accepted count, and its last valid index is 255.
    dir_.Put("F.J24", WriteSet(RawSet(2, 2, 256)));
    ASSERT_EQ(LoadTrueColorSprite(0, "F.J24", nullptr, 0, 0), 1);
    EXPECT_EQ(TrueColorSprites[0].frameCount, 256);
    EXPECT_NE(TrueColorSprites[0].frames[255], nullptr);
    zdat::Spr24Set tooMany = RawSet(2, 2, 256);
    tooMany.frameCount = 257;
    // One more 2 x 2 frame takes 12 bytes. With the pixel data matching the count, the refusal
    // comes from the count of 257 and not from a short buffer.
    tooMany.rgb.resize(tooMany.rgb.size() + 12);
    zdat::Bytes out;
    EXPECT_FALSE(zdat::WriteSpr24File(tooMany, &out));

    SetTrueColorSpriteFrame(0, 255);
    // An index outside 0..frameCount - 1 is ignored rather than clamped. The current frame was set
    // to 255 beforehand so that a reset to 0 would show up.
    for (int bad : {256, -1, 1000}) {
        SetTrueColorSpriteFrame(0, bad);
        EXPECT_EQ(TrueColorSprites[0].currentFrame, 255);
    }
    SetTrueColorSpriteFrame(0, 3);
    EXPECT_EQ(TrueColorSprites[0].currentFrame, 3);
    // Loading into a used slot replaces the set.
    dir_.Put("G.J24", good);
    ASSERT_EQ(LoadTrueColorSprite(0, "G.J24", nullptr, 0, 0), 1);
    EXPECT_EQ(TrueColorSprites[0].frameCount, 3);
    // The old set had a pointer at index 3, so this shows that the previous frames were cleared
    // and not just that the count was lowered.
    EXPECT_EQ(TrueColorSprites[0].frames[3], nullptr);
}

TEST_F(TrueColorSpriteTest, StripOfTheWrongSizeAndEveryTruncationAreRefused) {
    zdat::Spr24Set set;
    set.frameWidth = 10;
    set.frameHeight = 6;
    set.frameCount = 3;
    set.border = 3;
    set.compression = 1;
    set.masks = 2;
    set.maskBytes.assign(180, 1);
    set.rgb = RandomFrames(10, 6, 3, 2, true);
    const auto strip = WriteSet(set);
    // The same header over a strip one pixel narrower than 3 cells of 16.
    zdat::Spr24Set narrow = set;
    narrow.compression = 0;
    auto narrowFile = WriteSet(narrow);
    // Keeps the header and the three 60-byte masks and drops the raw pixels, so the JPEG appended
    // below lands where a strip belongs. Setting byte 44 to 1 then marks the file as compressed.
    narrowFile.resize(312 + 180);
    std::vector<uint8_t> pixels(47 * 16 * 3, 90);
    zdat::JpegWriteOptions o;
    o.fullChroma = true;
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(zdat::WriteJpeg(47, 16, pixels.data(), o, &jpeg));
    narrowFile.insert(narrowFile.end(), jpeg.begin(), jpeg.end());
    narrowFile[44] = 1;
    dir_.Put("N.J24", narrowFile);
    EXPECT_EQ(LoadTrueColorSprite(5, "N.J24", nullptr, 0, 0), 0);
    EXPECT_TRUE(SlotEmpty(5));

    const auto raw = WriteSet(RawSet(5, 4, 3, 2));
    for (const auto* file : {&raw, &strip}) {
        dir_.Put("W.J24", *file);
        // The slot holds a complete set before the cuts begin, so the first refusal, on an empty
        // file, must also discard what was loaded.
        ASSERT_EQ(LoadTrueColorSprite(5, "W.J24", nullptr, 0, 0), 1);
        for (size_t cut = 0; cut < file->size(); ++cut) {
            dir_.Put("T.J24", zdat::Bytes(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(cut)));
            ASSERT_EQ(LoadTrueColorSprite(5, "T.J24", nullptr, 0, 0), 0) << cut;
            ASSERT_TRUE(SlotEmpty(5)) << cut;
        }
    }
}

TEST_F(TrueColorSpriteTest, AllocationFailuresLeaveTheSlotEmpty) {
    dir_.Put("R.J24", WriteSet(RawSet(4, 4, 3, 2)));
    // Raising n moves the forced failure to a later point in the load, so the cleanup is tried
    // after different amounts of work. The first load that succeeds ends the loop.
    for (int n = 1; n < 12; ++n) {
        FailAllocationAfter(n);
        const int32_t ok = LoadTrueColorSprite(9, "R.J24", nullptr, 0, 0);
        // Switched off before anything else runs, so that the checks and the next round do not hit
        // the forced failure.
        FailAllocationAfter(0);
        if (ok) break;
        EXPECT_TRUE(SlotEmpty(9)) << n;
    }
}

// Always reads frame 0; i is the pixel index within that frame.
uint16_t Word16(int slot, int i) { return static_cast<const uint16_t*>(TrueColorSprites[slot].frames[0])[i]; }

TEST_F(TrueColorSpriteTest, SixteenBitKeyCollisionIsMovedAndDrawnAndTheMarkerIsNotDrawnOn32Bit) {
    // (248, 0, 240) converts to 31, 0, 30 whatever the noise: the key itself.
    for (auto [format, keyWord] :
         {std::pair{kDisplayFormat565, kTrueColorKey565}, std::pair{kDisplayFormat555, kTrueColorKey555}}) {
        UseDisplay(1024, format);
        zdat::Spr24Set set = RawSet(3, 1, 1);
        // Three pixels: a visible colour whose 16-bit word equals the key, the true key colour,
        // and an ordinary colour. The first has to be stored as keyWord + 1, one step more blue,
        // or it would vanish when drawn; the second has to become keyWord.
        set.rgb = {248, 0, 240, 255, 0, 255, 10, 20, 30};
        dir_.Put("K.J24", WriteSet(set));
        ASSERT_EQ(LoadTrueColorSprite(1, "K.J24", nullptr, 0, 0), 1);
        EXPECT_EQ(TrueColorSprites[1].transparent, keyWord);
        EXPECT_EQ(Word16(1, 0), keyWord + 1);
        EXPECT_EQ(Word16(1, 1), keyWord);
        std::fill(background_.begin(), background_.end(), 0x55);
        DrawTrueColorSprite(1);
        // The sprite sits at (100, 60) on a 1024-pixel row. The 0x55 fill makes an untouched word
        // read 0x5555, which shows that the key pixel was skipped and not painted.
        const auto* row = reinterpret_cast<const uint16_t*>(background_.data()) + 60 * 1024 + 100;
        EXPECT_EQ(row[0], keyWord + 1);
        EXPECT_EQ(row[1], 0x5555);
    }
    for (DisplayFormat format : {kDisplayFormat32Bit, kDisplayFormat24Bit}) {
        UseDisplay(1024, format);
        auto file = WriteSet(RawSet(3, 1, 1));
        const uint8_t pixels[9] = {255, 0, 254, 255, 0, 255, 1, 2, 3};  // the marker, the key, a colour
        // The pixels are patched into the finished file because the writer refuses the colour
        // (255, 0, 254), as the end of this test checks. Without masks they start right after the
        // 312-byte header.
        std::memcpy(&file[312], pixels, 9);
        dir_.Put("P.J24", file);
        ASSERT_EQ(LoadTrueColorSprite(1, "P.J24", nullptr, 0, 0), 1);
        EXPECT_EQ(TrueColorSprites[1].transparent, kKey);
        std::fill(background_.begin(), background_.end(), 0x55);
        DrawTrueColorSprite(1);
        const int bpp = Display.bytesPerPixel;
        const uint8_t* at = background_.data() + (60 * 1024 + 100) * bpp;
        for (int b = 0; b < 2 * bpp; ++b) EXPECT_EQ(at[b], 0x55) << format << " byte " << b;
        // Colours are stored blue first in memory, so the visible pixel (1, 2, 3) begins with 3
        // and has its red value 1 two bytes later.
        EXPECT_EQ(at[2 * bpp], 3);
        EXPECT_EQ(at[2 * bpp + 2], 1);
    }
    zdat::Spr24Set bad = RawSet(1, 1, 1);
    bad.rgb = {255, 0, 254};
    zdat::Bytes out;
    EXPECT_FALSE(zdat::WriteSpr24File(bad, &out));
}

TEST_F(TrueColorSpriteTest, SixteenBitDitherIsAnchoredAtTheHeaderPositionLikeThePictures) {
    UseDisplay(800, kDisplayFormat565);
    // Pictures and sets dither the same colour alike at the same screen place.
    zdat::Spr24Set set = RawSet(40, 30, 1);
    set.x = 300;
    set.y = 200;
    // A single flat colour, the same as 0x4D82C9 in the picture below. Resampling cannot change
    // it, so differences between 16-bit words can come only from the dither.
    for (size_t i = 0; i < set.rgb.size(); i += 3)
        set.rgb[i] = 77, set.rgb[i + 1] = 130, set.rgb[i + 2] = 201;
    dir_.Put("D.J24", WriteSet(set));
    ASSERT_EQ(LoadTrueColorSprite(2, "D.J24", nullptr, 0, 0), 1);
    TrueColorImage image;
    image.width = 1024;
    image.height = 768;
    image.format = kDisplayFormat32Bit;
    image.pixels = static_cast<uint8_t*>(AllocZeroed(1024 * 768 * 4));
    for (int i = 0; i < 1024 * 768; ++i) reinterpret_cast<uint32_t*>(image.pixels)[i] = 0x4D82C9;
    ASSERT_EQ(ConvertImageToScreen(&image, &Display), 1);
    const TrueColorSprite& s = TrueColorSprites[2];
    ASSERT_EQ(s.x, 234);  // trunc(300 * 0.78125 + 0.5)
    ASSERT_EQ(s.frameWidth, 31);
    int compared = 0;
    for (int y = 0; y < s.frameHeight; ++y)
        for (int x = 0; x < s.frameWidth; ++x) {
            const uint16_t word = static_cast<const uint16_t*>(s.frames[0])[y * s.frameWidth + x];
            if (word == kTrueColorKey565) continue;  // the resample's key ring
            // After conversion the picture is 800 words wide, so the sprite pixel is looked up at
            // its own screen position. A dither counted from the sprite's corner instead would not
            // match the picture.
            ASSERT_EQ(word, reinterpret_cast<uint16_t*>(image.pixels)[(s.y + y) * 800 + s.x + x]);
            ++compared;
        }
    // The frame is 31 x 23 = 713 words. The lower bound keeps the test from passing when nearly
    // everything was skipped as key.
    EXPECT_GT(compared, 500);
    FreeTrueColorImage(&image);
}

TEST_F(TrueColorSpriteTest, EightBitCoherenceSnapsSmallDifferencesToFrameZero) {
    UseDisplay(1024, kDisplayFormat8Bit);
    std::vector<uint8_t> table(kInverseColourMapSize);
    for (int i = 0; i < kInverseColourMapSize; ++i) table[i] = static_cast<uint8_t>(10 + (i * 7) % 236);
    InverseColourMap = table.data();
    // The table is indexed by 5 bits per channel. 103 / 8 is 12 and 104 / 8 is 13, so adding 1
    // already selects another cell, and an unchanged index can then only come from the comparison
    // with frame 0.
    auto index = [&](int r, int g, int b) { return table[(r / 8) * 1024 + (g / 8) * 32 + b / 8]; };
    // Frame 0 is (103, 103, 103) everywhere; frame 1 differs by 0..7 (red 104+ is another table cell).
    zdat::Spr24Set set = RawSet(9, 1, 2);
    for (int i = 0; i < 9; ++i) set.rgb[i * 3] = set.rgb[i * 3 + 1] = set.rgb[i * 3 + 2] = 103;
    const int deltas[9][3] = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {6, 0, 0}, {2, 2, 2},
                              {0, 4, 2}, {7, 0, 0}, {3, 2, 2}, {4, 4, 4}};
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 3; ++k) set.rgb[27 + i * 3 + k] = static_cast<uint8_t>(103 + deltas[i][k]);
    dir_.Put("C.J24", WriteSet(set));
    ASSERT_EQ(LoadTrueColorSprite(4, "C.J24", nullptr, 0, 0), 1);
    const auto* f1 = static_cast<const uint8_t*>(TrueColorSprites[4].frames[1]);
    for (int i = 0; i < 9; ++i) {
        const int d = deltas[i][0] + deltas[i][1] + deltas[i][2];
        // The distance is the sum over the three channels. (0, 4, 2) adds up to 6 and takes the
        // index of frame 0, while (3, 2, 2) adds up to 7 and keeps its own, although its largest
        // single difference is smaller.
        const uint8_t want =
            d < 7 ? index(103, 103, 103) : index(103 + deltas[i][0], 103 + deltas[i][1], 103 + deltas[i][2]);
        EXPECT_EQ(f1[i], want) << "distance " << d;
    }
    // Guards the test data: the two cells hold 62 and 150, so snapped and unsnapped pixels can be
    // told apart.
    EXPECT_NE(index(103, 103, 103), index(110, 103, 103));
    // No 8-bit load without the colour table.
    InverseColourMap = nullptr;
    EXPECT_EQ(LoadTrueColorSprite(4, "C.J24", nullptr, 0, 0), 0);
}

// Independent bilinear resample of one channel of an art frame at (hx, hy)
// for screen pixel (X, Y); -1 where the key colour stays.
int Resampled(const std::vector<uint8_t>& rgb, int fw, int fh, int hx, int hy, double s, int X, int Y,
              int k) {
    const double fx = X / s, fy = Y / s;
    const int sx = static_cast<int>(fx), sy = static_cast<int>(fy);
    // The strict bounds keep all four neighbours inside the frame and also leave out its first art
    // column and row. At 800 wide with hx = 301, X = 235 maps to 300.8 and gives -1, while X = 236
    // maps to 302.08 and blends columns 302 and 303 with weights 0.92 and 0.08.
    if (!(hx < sx && sx < hx + fw - 1 && hy < sy && sy < hy + fh - 1)) return -1;
    const double dx = fx - sx, dy = fy - sy;
    auto c = [&](int x, int y) { return double(rgb[((y - hy) * fw + (x - hx)) * 3 + k]); };
    // The small addend comes before the truncation, so a sum that should be a whole number but
    // falls just below it in floating point is not lowered by one.
    return static_cast<int>((1 - dx) * (1 - dy) * c(sx, sy) + dx * (1 - dy) * c(sx + 1, sy) +
                            (1 - dx) * dy * c(sx, sy + 1) + dx * dy * c(sx + 1, sy + 1) + 0.000001);
}

TEST_F(TrueColorSpriteTest, ScaledFramesRoundTheirSizeAndKeepAKeyRing) {
    for (int width : {800, 640}) {
        UseDisplay(width, kDisplayFormat32Bit);
        const double s = width / 1024.0;
        zdat::Spr24Set set = RawSet(37, 21, 2);
        set.x = 301;
        set.y = 97;
        dir_.Put("S.J24", WriteSet(set));
        ASSERT_EQ(LoadTrueColorSprite(6, "S.J24", nullptr, 3, 0), 1);
        const TrueColorSprite& t = TrueColorSprites[6];
        // Sizes are rounded to the nearest pixel: at 800 wide, 37 * 0.78125 = 28.9 becomes 29 and
        // 21 * 0.78125 = 16.4 becomes 16.
        const int sw = static_cast<int>(37 * s + 0.5), sh = static_cast<int>(21 * s + 0.5);
        EXPECT_EQ(t.frameWidth, sw);
        EXPECT_EQ(t.frameHeight, sh);
        EXPECT_EQ(t.x, static_cast<int>(304 * s + 0.5));
        EXPECT_EQ(t.y, static_cast<int>(97 * s + 0.5));
        // Sampling is tied to the position in the file, 301, without the load offset of 3. The
        // offset moves only the slot's x, which is why t.x is computed from 304.
        const int x0 = static_cast<int>(301 * s + 0.5), y0 = t.y;
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint8_t> frame(set.rgb.begin() + i * 37 * 21 * 3,
                                             set.rgb.begin() + (i + 1) * 37 * 21 * 3);
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) {
                    const uint32_t got = Frame32(6, i)[y * sw + x];
                    const bool ring = x == 0 || y == 0 || x == sw - 1 || y == sh - 1;
                    const int r = Resampled(frame, 37, 21, 301, 97, s, x0 + x, y0 + y, 0);
                    // The outermost screen pixels must be key even where the resampler would have
                    // enough neighbours. Its -1 depends on position alone, so testing red covers
                    // the other two channels.
                    if (ring || r < 0) {
                        ASSERT_EQ(got, kTrueColorKey32) << width << " " << x << "," << y;
                        continue;
                    }
                    const uint32_t want = uint32_t(r) << 16 |
                                          Resampled(frame, 37, 21, 301, 97, s, x0 + x, y0 + y, 1) << 8 |
                                          Resampled(frame, 37, 21, 301, 97, s, x0 + x, y0 + y, 2);
                    ASSERT_EQ(got, want) << width << " " << x << "," << y;
                }
        }
    }
    // A frame of one art pixel stays one screen pixel.
    UseDisplay(640, kDisplayFormat32Bit);
    dir_.Put("O.J24", WriteSet(RawSet(1, 1, 1)));
    ASSERT_EQ(LoadTrueColorSprite(6, "O.J24", nullptr, 0, 0), 1);
    EXPECT_EQ(TrueColorSprites[6].frameWidth, 1);
    EXPECT_EQ(TrueColorSprites[6].frameHeight, 1);
}

TEST_F(TrueColorSpriteTest, DrawnSetsAreCopiedForEachFlipBufferThenNoMore) {
    dir_.Put("R.J24", WriteSet(RawSet(8, 4, 2)));
    ASSERT_EQ(LoadTrueColorSprite(20, "R.J24", nullptr, 0, 0), 1);
    std::vector<uint8_t> work(background_.size(), 0), target(background_.size(), 0);
    Display.workBuffer = work.data();
    Display.drawTarget = target.data();
    FlipBufferCount = 3;
    SetTrueColorSpriteFrame(20, 1);
    DrawTrueColorSprite(20);
    // The draw writes the background and work buffers at once and sets the counter to the number
    // of flip buffers, so each of them can receive the change later.
    EXPECT_EQ(TrueColorSpriteRedraws[20], 3);
    const size_t at = (60 * 1024 + 100) * 4;
    EXPECT_EQ(std::memcmp(background_.data() + at, Frame32(20, 1), 32), 0);
    EXPECT_EQ(std::memcmp(work.data() + at, Frame32(20, 1), 32), 0);
    for (int frame = 0; frame < 5; ++frame) {
        // Clearing the target on each pass keeps an earlier copy from counting as a new one. The
        // last sprite row is compared, so the copy has to cover the full height; passes 0 to 2
        // copy and passes 3 and 4 do not.
        std::fill(target.begin(), target.end(), 0);
        RefreshTrueColorSprites();
        const bool copied = std::memcmp(target.data() + at + 3 * 1024 * 4, Frame32(20, 1) + 3 * 8, 32) == 0;
        EXPECT_EQ(copied, frame < 3) << frame;
        // Rows outside the rectangle are not copied.
        EXPECT_EQ(target[at + 4 * 1024 * 4], 0);
    }
    EXPECT_EQ(TrueColorSpriteRedraws[20], 0);
    // Without a background buffer nothing is drawn or raised.
    Display.backgroundBuffer = nullptr;
    DrawTrueColorSprite(20);
    EXPECT_EQ(TrueColorSpriteRedraws[20], 0);

    // Straight into the surface: drawn and logged.
    Display.surface = target.data();
    std::fill(target.begin(), target.end(), 0);
    CurrentFlipBuffer = 0;
    // The log is emptied first, so the single entry checked below comes from this draw. The
    // background buffer is still null here, which shows that drawing to the surface does not
    // depend on it.
    FlipDirtyLogs[0].Count = 0;
    FullRedrawsPending = 0;
    DrawTrueColorSpriteToSurface(20);
    EXPECT_EQ(std::memcmp(target.data() + at, Frame32(20, 1), 32), 0);
    ASSERT_EQ(FlipDirtyLogs[0].Count, 1);
    const ClipRect r = FlipDirtyLogs[0].Rects[0];
    EXPECT_EQ(r.Left, 100);
    EXPECT_EQ(r.Top, 60);
    // Right and bottom are one past the last pixel, 100 + 8 and 60 + 4, unlike the inclusive edges
    // given to ScreenClip.
    EXPECT_EQ(r.Right, 108);
    EXPECT_EQ(r.Bottom, 64);
    const ClipRect g = GetTrueColorSpriteRect(20);
    EXPECT_EQ(g.Right, 108);
    TouchTrueColorSprites();
}

}  // namespace

namespace {

TEST_F(TrueColorSpriteTest, ToolShowsTheHeaderAndDumpsTheConvertedFrames) {
    const auto set = RawSet(6, 5, 2, 1, 3);
    dir_.Put("D.J24", WriteSet(set));
    EXPECT_EQ(std::system(ZDAT_PATH " spr24 info D.J24 > INFO.TXT"), 0);
    zdat::Bytes info;
    ASSERT_TRUE(zdat::ReadBytesFromFile("INFO.TXT", &info));
    EXPECT_NE(std::string(info.begin(), info.end()).find("frames 2\n"), std::string::npos);
    // The dump width of 1024 equals the fixture's display width, so the frames stay 6 x 5 and can
    // be compared pixel by pixel with a load made in this process.
    ASSERT_EQ(std::system(ZDAT_PATH " spr24 dump D.J24 OUT --format 4 --width 1024 > /dev/null"), 0);
    ASSERT_EQ(LoadTrueColorSprite(0, "D.J24", nullptr, 0, 0), 1);
    for (int i = 0; i < 2; ++i) {
        int32_t w = 0, h = 0;
        std::vector<uint32_t> png;
        ASSERT_TRUE(plat::ReadPngRgb(("OUT/frame_00" + std::to_string(i) + ".png").c_str(), &w, &h, &png));
        ASSERT_EQ(w * h, 30);
        // The top byte is masked off on both sides, so only the colour is compared. Hidden pixels
        // must therefore appear in the PNG as the key colour.
        for (int p = 0; p < 30; ++p)
            EXPECT_EQ(png[p] & 0xFFFFFF, Frame32(0, i)[p] & 0xFFFFFF) << i << " " << p;
    }
    // A refused set: one line of reason, exit code 1.
    auto bad = WriteSet(set);
    // The low byte of the frame count goes from 2 to 0, a count the loader refuses too.
    bad[40] = 0;
    dir_.Put("B.J24", bad);
    EXPECT_EQ(WEXITSTATUS(std::system(ZDAT_PATH " spr24 info B.J24 > /dev/null 2> ERR.TXT")), 1);
    // Appends to the error file of the info run, so exactly two line breaks in total mean one line
    // of reason from each command.
    EXPECT_EQ(WEXITSTATUS(std::system(ZDAT_PATH " spr24 dump B.J24 OUT --format 2 --width 800 2>> ERR.TXT")),
              1);
    zdat::Bytes err;
    ASSERT_TRUE(zdat::ReadBytesFromFile("ERR.TXT", &err));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
}

}  // namespace
