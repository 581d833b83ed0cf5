// The backdrop blends in every display format against ImageMagick's
// "-compose plus" (the sum of both pictures, capped), taken only where the
// table depth map is empty; in sets the transparent pixels stay and no
// written value equals the key.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "graphics/blitters.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "platform/png_capture.h"
#include "resources/helpers.h"
#include "support/oracle.h"
#include "support/run_command.h"
#include "support/shell_fixture.h"
#include "table/backdrop.h"
#include "table/flippers.h"

namespace {

constexpr int32_t kW = 64;
constexpr int32_t kH = 48;
// Index 0 is black too, but in 8-bit sets it is the transparent key, so an opaque black needs an
// index of its own.
constexpr uint8_t kBlackIndex = 20;  // a game colour that is black

bool HaveImageMagick() {
    int code = -1;
    const std::string out = zeph_test::RunCommand("convert -version 2>/dev/null", &code);
    return code == 0 && out.find("ImageMagick") != std::string::npos;
}

uint32_t SetKeyOf(DisplayFormat f) {
    if (f == kDisplayFormat8Bit) return 0;
    if (f == kDisplayFormat555) return kTrueColorKey555;
    if (f == kDisplayFormat565) return kTrueColorKey565;
    return kTrueColorKey32;
}

// Holds the inputs and the second opinion. UseDisplay picks the format, the depth helpers fill
// depth_ and point the game's table depth map at it, RandomPixel draws colours, and Expected works
// out what the blend must leave. UseDisplay comes first, because the colour conversions read
// Display and, in 8-bit, GamePalette.
class BackdropBlendTest : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A fixed seed gives the same pixels in each run, so a failure can be repeated.
        rng_.seed(1234);
    }
    // TableDepthMap points into depth_, which goes away with the fixture, so the global is emptied
    // here. The flippers' layer sets are only overwritten, not freed; a test that allocates layers
    // frees them itself.
    void TearDown() override {
        TableDepthMap = DepthMap{};
        for (FlipperRecord& f : Flippers) f.DepthFrames = DepthLayerSet{};
        ShellTest::TearDown();
    }

    void UseDisplay(DisplayFormat format) {
        Display = DisplayDescriptor{};
        Display.width = kW;
        Display.height = kH;
        Display.format = format;
        SetupDisplayDescriptor(&Display);
        if (format != kDisplayFormat8Bit) return;
        // A palette of random colours with one black game colour.
        for (int32_t i = 0; i < 768; ++i) GamePalette[i] = static_cast<uint8_t>(rng_() & 0xFF);
        for (int32_t k = 0; k < 3; ++k) GamePalette[3 * kBlackIndex + k] = GamePalette[k] = 0;
        ASSERT_EQ(AllocInverseColourTables(), 1);
        BuildInverseColourTable(GamePalette, GameInverseColourMap);
        ASSERT_EQ(RestoreInverseColourTable(), 1);
    }

    // Depth: about 60% of the pixels see-through.
    void UseRandomDepth(int32_t w = kW, int32_t h = kH) {
        depth_.resize(static_cast<size_t>(w) * h);
        for (int16_t& d : depth_) d = rng_() % 10 < 6 ? kEmptyDepth : static_cast<int16_t>(rng_() % 16385);
        UseDepth(w, h);
    }
    // The map borrows depth_'s memory with rows of w values, so depth_ is filled before this call
    // and must not be resized after it. w and h may describe less than depth_ holds.
    void UseDepth(int32_t w, int32_t h) {
        TableDepthMap = DepthMap{};
        TableDepthMap.pixels = depth_.data();
        TableDepthMap.width = w;
        TableDepthMap.height = h;
        TableDepthMap.byteSize = w * h * 2;
    }

    // A random pixel of the format; about one in seven black (in 8-bit the
    // black game colour), and in sets one in seven transparent.
    uint32_t RandomPixel(DisplayFormat f, bool set) {
        // One draw settles the kind: 0 is black, 1 is the key in sets and an ordinary colour
        // elsewhere, the rest are ordinary. The 8-bit range 10..245 never yields index 0, so a key
        // appears there only on purpose.
        const uint32_t pick = rng_() % 7;
        if (pick == 0) return f == kDisplayFormat8Bit ? kBlackIndex : 0;
        if (set && pick == 1) return SetKeyOf(f);
        switch (f) {
            case kDisplayFormat8Bit:
                return 10 + rng_() % 236;
            case kDisplayFormat555:
                return rng_() & 0x7FFF;
            case kDisplayFormat565:
                return rng_() & 0xFFFF;
            default:
                return rng_() & 0xFFFFFF;
        }
    }

    // Widens a pixel to 8 bits a channel. The 16-bit formats are only shifted, so the low bits
    // stay 0: a 5-bit 31 becomes 248, not 255. The last case drops the top byte of a 32-bit pixel.
    uint32_t ToRgb(DisplayFormat f, uint32_t v) const {
        const DisplayDescriptor& d = Display;
        if (f == kDisplayFormat8Bit) {
            const uint8_t* c = GamePalette + 3 * v;
            return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
        }
        if (f == kDisplayFormat555 || f == kDisplayFormat565) {
            const uint32_t r = ((v & d.redMask) >> d.redShift) << d.redLoss;
            const uint32_t g = ((v & d.greenMask) >> d.greenShift) << d.greenLoss;
            const uint32_t b = ((v & d.blueMask) >> d.blueShift) << d.blueLoss;
            return (r << 16) | (g << 8) | b;
        }
        return v & 0xFFFFFF;
    }

    // The sum of two colours back in the format: re-quantised for 16-bit,
    // through `zdat inverse`'s table for 8-bit (a black P gives B's index).
    uint32_t FromSum(DisplayFormat f, uint32_t sum, uint32_t p, uint32_t b) const {
        const DisplayDescriptor& d = Display;
        const uint32_t r = (sum >> 16) & 0xFF, g = (sum >> 8) & 0xFF, bl = sum & 0xFF;
        if (f == kDisplayFormat8Bit) {
            // Black shows the backdrop as it is. Going through the table would keep only 5 bits a
            // channel and could come back with a different index of a similar colour.
            if (ToRgb(f, p) == 0) return b;
            // The table has one entry per 5-5-5 colour: (64, 64, 64) is 8 in each channel, entry 8
            // x 1024 + 8 x 32 + 8 = 8456.
            return inverse_[((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3)];
        }
        if (f == kDisplayFormat555 || f == kDisplayFormat565)
            return (((r >> d.redLoss) << d.redShift) & d.redMask) |
                   (((g >> d.greenLoss) << d.greenShift) & d.greenMask) |
                   (((bl >> d.blueLoss) << d.blueShift) & d.blueMask);
        return sum & 0xFFFFFF;
    }

    // What the blend must leave at every pixel, from ImageMagick's sum.
    void Expected(DisplayFormat f, const std::vector<uint32_t>& p, const std::vector<uint32_t>& b,
                  const std::vector<bool>& seeThrough, bool set, std::vector<uint32_t>* want) {
        std::vector<uint32_t> pr(p.size()), br(b.size());
        for (size_t i = 0; i < p.size(); ++i) pr[i] = ToRgb(f, p[i]);
        for (size_t i = 0; i < b.size(); ++i) br[i] = ToRgb(f, b[i]);
        ASSERT_TRUE(plat::WritePngRgb("p.png", pr.data(), kW, kH, kW));
        ASSERT_TRUE(plat::WritePngRgb("b.png", br.data(), kW, kH, kW));
        int code = -1;
        zeph_test::RunCommand("convert p.png b.png -compose plus -composite sum.png", &code);
        ASSERT_EQ(code, 0);
        std::vector<uint32_t> sum;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(plat::ReadPngRgb("sum.png", &w, &h, &sum));
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        // The table depends on the palette UseDisplay has drawn, so it is read here and not in
        // SetUp.
        if (f == kDisplayFormat8Bit) ReadInverseTable();
        const uint32_t key = SetKeyOf(f);
        want->resize(p.size());
        for (size_t i = 0; i < p.size(); ++i) {
            uint32_t v = p[i];
            // A pixel changes only where the depth is empty and, in a set, where it is not the
            // key. Elsewhere v stays p[i] whole, the top byte of a 32-bit pixel included.
            if (seeThrough[i] && !(set && p[i] == key)) {
                v = FromSum(f, sum[i], p[i], b[i]);
                // A written key would turn an opaque pixel transparent, so the result is moved one
                // down: 0xFF00FE becomes 0xFF00FD, a single step of blue.
                if (set && f != kDisplayFormat8Bit && v == key) --v;
            }
            (*want)[i] = v;
        }
    }

    void ReadInverseTable() {
        {
            // The inner block closes the palette file, 256 colours of 3 bytes, before the command
            // reads it.
            std::ofstream pal("game.pal", std::ios::binary);
            pal.write(reinterpret_cast<const char*>(GamePalette), 768);
        }
        int code = -1;
        zeph_test::RunCommand(std::string(ZDAT_PATH) + " inverse game.pal inverse.bin", &code);
        ASSERT_EQ(code, 0);
        std::ifstream in("inverse.bin", std::ios::binary);
        inverse_.assign(kInverseColourMapSize, 0);
        in.read(reinterpret_cast<char*>(inverse_.data()), kInverseColourMapSize);
        // A short file would leave zeros at the end of inverse_, which look like valid indexes, so
        // the length is checked.
        ASSERT_EQ(in.gcount(), kInverseColourMapSize);
    }

    std::vector<bool> SeeThrough() const {
        std::vector<bool> s(depth_.size());
        for (size_t i = 0; i < depth_.size(); ++i) s[i] = depth_[i] == kEmptyDepth;
        return s;
    }

    std::mt19937 rng_;
    std::vector<int16_t> depth_;
    std::vector<uint8_t> inverse_;
    zeph_test::TempWorkDir dir_;
};

// Pixels of a picture in the format's bytes (3 a pixel on 24-bit).
std::vector<uint8_t> PictureBytes(DisplayFormat f, const std::vector<uint32_t>& v) {
    const int32_t n = BytesPerPixel(f);
    std::vector<uint8_t> out(v.size() * static_cast<size_t>(n));
    // Lowest byte first: on 24-bit 0x112233 is stored as 33 22 11, and the top byte of the word is
    // dropped.
    for (size_t i = 0; i < v.size(); ++i)
        for (int32_t k = 0; k < n; ++k) out[i * n + k] = static_cast<uint8_t>(v[i] >> (8 * k));
    return out;
}

// The inverse of PictureBytes for pixel i; bytes the format does not store read as 0.
uint32_t PictureAt(DisplayFormat f, const std::vector<uint8_t>& bytes, size_t i) {
    const int32_t n = BytesPerPixel(f);
    uint32_t v = 0;
    for (int32_t k = 0; k < n; ++k) v |= uint32_t{bytes[i * n + k]} << (8 * k);
    return v;
}

// The image borrows the vector's memory, so the vector must outlive it and keep its size.
TrueColorImage Picture(DisplayFormat f, std::vector<uint8_t>* bytes) {
    TrueColorImage image;
    image.width = kW;
    image.height = kH;
    image.format = f;
    image.pixels = bytes->data();
    return image;
}

// Indexed by the DisplayFormat value, so the order must follow it.
const char* const kFormatNames[] = {"8-bit", "5-5-5", "5-6-5", "24-bit", "32-bit"};

TEST_F(BackdropBlendTest, PicturesInEveryFormatAreImageMagicksSumWhereTheDepthIsEmpty) {
    ZEPH_NEED_ORACLE(HaveImageMagick(), "ImageMagick's convert");
    for (DisplayFormat f = 0; f < 5; ++f) {
        SCOPED_TRACE(kFormatNames[f]);
        UseDisplay(f);
        UseRandomDepth();
        std::vector<uint32_t> p(size_t(kW) * kH), b(p.size());
        for (uint32_t& v : p) v = RandomPixel(f, false);
        for (uint32_t& v : b) v = RandomPixel(f, false);
        // A mixed 32-bit pixel ends with its top byte 0.
        if (f == kDisplayFormat32Bit)
            for (size_t i = 0; i < p.size(); i += 3)
                if (p[i]) p[i] |= 0xAB000000;
        // Only pixels other than 0 got a top byte. Where the table covers them they must keep it,
        // since Expected copies p[i] whole; where they are blended, FromSum leaves it 0.
        std::vector<uint32_t> want;
        Expected(f, p, b, SeeThrough(), false, &want);
        if (HasFatalFailure()) return;
        std::vector<uint8_t> pBytes = PictureBytes(f, p), bBytes = PictureBytes(f, b);
        TrueColorImage picture = Picture(f, &pBytes), backdrop = Picture(f, &bBytes);
        ASSERT_EQ(BlendBackdropIntoPicture(&picture, &backdrop), 1);
        int32_t wrong = 0;
        for (size_t i = 0; i < p.size(); ++i)
            if (PictureAt(f, pBytes, i) != want[i] && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << i << ": " << std::hex << PictureAt(f, pBytes, i) << " want "
                              << want[i] << " (P " << p[i] << ", B " << b[i] << ")";
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(bBytes, PictureBytes(f, b)) << "the backdrop stays";
    }
}

TEST_F(BackdropBlendTest, SetsInEveryFormatKeepTheirKeyAndNeverWriteIt) {
    ZEPH_NEED_ORACLE(HaveImageMagick(), "ImageMagick's convert");
    // Per format, a mix and a copy that give exactly the key.
    const uint32_t keyMix[5][2] = {
        {0, 0}, {0x400F, 0x400F}, {0x800F, 0x800F}, {0x80007F, 0x7F007F}, {0x80007F, 0x7F007F}};
    for (DisplayFormat f = 0; f < 5; ++f) {
        SCOPED_TRACE(kFormatNames[f]);
        UseDisplay(f);
        UseRandomDepth();
        std::vector<uint32_t> s(size_t(kW) * kH), b(s.size());
        for (uint32_t& v : s) v = RandomPixel(f, true);
        for (uint32_t& v : b) v = RandomPixel(f, false);
        // Pixels 0 and 1 are forced so that both ways of hitting the key are sure to occur. On
        // 32-bit 0x80007F + 0x7F007F is 0xFF00FE. On 5-5-5 red 16 widens to 128 and doubles to
        // 256, capped at 255 and cut to 31; blue 15 widens to 120 and doubles to 240, cut to 30.
        if (f != kDisplayFormat8Bit) {
            depth_[0] = depth_[1] = kEmptyDepth;
            s[0] = keyMix[f][0];
            b[0] = keyMix[f][1];
            s[1] = 0;
            b[1] = SetKeyOf(f);
        }
        std::vector<uint32_t> want;
        Expected(f, s, b, SeeThrough(), true, &want);
        if (HasFatalFailure()) return;
        if (f != kDisplayFormat8Bit) {
            // These two check the expectation itself: had the sums missed the key, the comparison
            // below would not test the step down.
            EXPECT_EQ(want[0], SetKeyOf(f) - 1) << "the mix lands on the key";
            EXPECT_EQ(want[1], SetKeyOf(f) - 1) << "the copy is the key";
        }
        // The frame in the set's layout: 32-bit words on a 24-bit display.
        const DisplayFormat frameFormat = f == kDisplayFormat24Bit ? kDisplayFormat32Bit : f;
        std::vector<uint8_t> frame = PictureBytes(frameFormat, s), bBytes = PictureBytes(f, b);
        TrueColorImage backdrop = Picture(f, &bBytes);
        // Zeroed, the set sits at (0, 0), so its pixel i lies over backdrop and depth pixel i.
        TrueColorSprite set{};
        set.frameWidth = kW;
        set.frameHeight = kH;
        set.frameCount = 1;
        set.frames[0] = frame.data();
        ASSERT_EQ(BlendBackdropIntoAnimation(&set, nullptr, &backdrop, 0), 1);
        int32_t wrong = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if (PictureAt(frameFormat, frame, i) != want[i] && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << i << ": " << std::hex << PictureAt(frameFormat, frame, i)
                              << " want " << want[i] << " (S " << s[i] << ", B " << b[i] << ")";
        EXPECT_EQ(wrong, 0);
    }
}

// The worked numbers: black shows the backdrop, grey (64, 64, 64) over
// (200, 100, 250) gives (255, 164, 255).
TEST_F(BackdropBlendTest, BlackShowsTheBackdropAndGreyAddsToIt) {
    // These numbers are written out by hand, so the test also runs without ImageMagick.
    for (DisplayFormat f : {kDisplayFormat24Bit, kDisplayFormat32Bit}) {
        SCOPED_TRACE(kFormatNames[f]);
        UseDisplay(f);
        depth_.assign(size_t(kW) * kH, kEmptyDepth);
        depth_[2] = 100;
        UseDepth(kW, kH);
        std::vector<uint32_t> p(size_t(kW) * kH, 0x404040), b(p.size(), 0xC864FA);
        p[0] = 0;
        std::vector<uint8_t> pBytes = PictureBytes(f, p), bBytes = PictureBytes(f, b);
        TrueColorImage picture = Picture(f, &pBytes), backdrop = Picture(f, &bBytes);
        ASSERT_EQ(BlendBackdropIntoPicture(&picture, &backdrop), 1);
        EXPECT_EQ(PictureAt(f, pBytes, 0), 0xC864FAu);
        // 64 + 200 = 264 and 64 + 250 = 314 are capped at 255 channel by channel; nothing carries
        // into the neighbour.
        EXPECT_EQ(PictureAt(f, pBytes, 1), 0xFFA4FFu);
        EXPECT_EQ(PictureAt(f, pBytes, 2), 0x404040u) << "a table pixel stays";
    }
}

TEST_F(BackdropBlendTest, MismatchedPicturesAndMissingTablesFail) {
    UseDisplay(kDisplayFormat32Bit);
    depth_.assign(size_t(kW) * kH, kEmptyDepth);
    UseDepth(kW, kH);
    std::vector<uint8_t> pBytes(size_t(kW) * kH * 4, 0x11), bBytes(pBytes.size(), 0x22);
    const std::vector<uint8_t> before = pBytes;
    TrueColorImage picture = Picture(kDisplayFormat32Bit, &pBytes);
    TrueColorImage backdrop = Picture(kDisplayFormat32Bit, &bBytes);
    TrueColorImage empty;
    EXPECT_EQ(BlendBackdropIntoPicture(&picture, &empty), 0);
    EXPECT_EQ(BlendBackdropIntoPicture(&empty, &backdrop), 0);
    // One property is wrong at a time and is put back before the next one changes, so each 0 has a
    // single cause.
    backdrop.width = kW - 1;
    EXPECT_EQ(BlendBackdropIntoPicture(&picture, &backdrop), 0);
    backdrop.width = kW;
    backdrop.format = kDisplayFormat24Bit;
    EXPECT_EQ(BlendBackdropIntoPicture(&picture, &backdrop), 0);
    backdrop.format = kDisplayFormat32Bit;
    // A picture needs a depth map of its own size: one row less is refused, while a set is just
    // cut to the smaller map.
    TableDepthMap.height = kH - 1;
    EXPECT_EQ(BlendBackdropIntoPicture(&picture, &backdrop), 0);
    TableDepthMap.height = kH;
    EXPECT_EQ(pBytes, before);
    EXPECT_EQ(BlendBackdropIntoPicture(&picture, &backdrop), 1);
    EXPECT_EQ(pBytes[0], 0x33);

    // Sets: no backdrop, a backdrop of another format, a missing frame.
    std::vector<uint8_t> frame(16, 0x11);
    TrueColorSprite set{};
    // 2 x 2 pixels of 4 bytes fill the 16 bytes of frame; frames[1] stays null from the zeroed
    // set.
    set.frameWidth = set.frameHeight = 2;
    set.frameCount = 2;
    set.frames[0] = frame.data();
    EXPECT_EQ(BlendBackdropIntoAnimation(&set, nullptr, &empty, 0), 0);
    backdrop.format = kDisplayFormat24Bit;
    EXPECT_EQ(BlendBackdropIntoAnimation(&set, nullptr, &backdrop, 0), 0);
    backdrop.format = kDisplayFormat32Bit;
    EXPECT_EQ(BlendBackdropIntoAnimation(&set, nullptr, &backdrop, 0), 0) << "frame 1 is missing";

    // 8-bit without the inverse colour table.
    UseDisplay(kDisplayFormat8Bit);
    std::vector<uint8_t> p8(size_t(kW) * kH, 30), b8(p8.size(), 40);
    TrueColorImage picture8 = Picture(kDisplayFormat8Bit, &p8), backdrop8 = Picture(kDisplayFormat8Bit, &b8);
    // The table is taken away for one call only. The second call, with nothing else changed,
    // succeeds, so the null pointer was what made the first one fail.
    uint8_t* live = InverseColourMap;
    InverseColourMap = nullptr;
    EXPECT_EQ(BlendBackdropIntoPicture(&picture8, &backdrop8), 0);
    InverseColourMap = live;
    EXPECT_EQ(BlendBackdropIntoPicture(&picture8, &backdrop8), 1);
}

// Layers of `count` frames at screen column `at`: layer k leaves its column
// k see-through, the rest is table.
DepthLayerSet ColumnLayers(int32_t count, int32_t width, int32_t height, int32_t at) {
    // The layers are allocated here and belong to the caller, who releases them with
    // FreeDepthMapLayers. count must not exceed width, or the later layers would have no
    // see-through column.
    DepthLayerSet s{};
    s.camera.offsetX = at;
    s.width = width;
    s.height = height;
    s.layerCount = count;
    s.layerByteSize = width * height * 2;
    for (int32_t k = 0; k < count; ++k) {
        auto* layer = static_cast<int16_t*>(AllocZeroed(size_t(width) * height * 2));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) layer[y * width + x] = x == k ? kEmptyDepth : int16_t{5000};
        s.layers[k] = layer;
    }
    return s;
}

TEST_F(BackdropBlendTest, OverlayFramesSeeTheBackdropThroughBothFlippersLayersOfTheirFrame) {
    UseDisplay(kDisplayFormat32Bit);
    // The table depth is nowhere empty, so a see-through pixel can come only from the flippers'
    // layers.
    depth_.assign(size_t(kW) * kH, int16_t{7000});
    UseDepth(kW, kH);
    // The frame is two layers wide: columns 0..9 belong to flipper 0, 10..19 to flipper 1.
    constexpr int32_t w = 20, h = 3;
    Flippers[0].DepthFrames = ColumnLayers(9, 10, h, 0);
    Flippers[1].DepthFrames = ColumnLayers(8, 10, h, 10);
    std::vector<uint8_t> bBytes(size_t(kW) * kH * 4, 0);
    for (size_t i = 0; i < bBytes.size(); i += 4) bBytes[i] = 0x05;  // blue 5
    TrueColorImage backdrop = Picture(kDisplayFormat32Bit, &bBytes);
    std::vector<std::vector<uint32_t>> frames(97, std::vector<uint32_t>(size_t(w) * h, 0x101010));
    TrueColorSprite set{};
    set.frameWidth = w;
    set.frameHeight = h;
    set.frameCount = 97;
    for (int32_t i = 0; i < 97; ++i) set.frames[i] = frames[i].data();
    ASSERT_EQ(BlendBackdropIntoAnimation(&set, nullptr, &backdrop, 1), 1);
    for (int32_t i = 0; i < 97; ++i) {
        // Frames count through the right flipper's 12 steps for each left layer. 97 = 8 x 12 + 1,
        // so the left index runs 0..8, which needs 9 layers; frame 30 has left layer 2 and right
        // layer OverlayRightFrames[6].
        const int32_t left = i / 12, right = 10 + OverlayRightFrames[i % 12];
        for (int32_t x = 0; x < w; ++x) {
            const bool open = x == left || x == right;
            // Row 1 of 3 stands for the frame. Blue 0x10 + 0x05 is 0x15 where a layer is open.
            EXPECT_EQ(frames[i][size_t(w + x)], open ? 0x101015u : 0x101010u)
                << "frame " << i << " column " << x;
        }
    }
    FreeDepthMapLayers(&Flippers[0].DepthFrames);
    FreeDepthMapLayers(&Flippers[1].DepthFrames);
}

// A set placed partly off the screen and past the depth map blends only its
// visible part (the sanitizer build checks the reads and writes).
TEST_F(BackdropBlendTest, ASetPartlyOffScreenBlendsItsVisiblePart) {
    UseDisplay(kDisplayFormat32Bit);
    depth_.assign(size_t(kW) * kH, kEmptyDepth);
    UseDepth(kW, kH);
    std::vector<uint8_t> bBytes(size_t(kW) * kH * 4, 0x01);
    TrueColorImage backdrop = Picture(kDisplayFormat32Bit, &bBytes);
    struct Place {
        int32_t x, y;
    };
    // The first place leaves 5 x 3 pixels on screen and the second 4 x 2. The last two lie wholly
    // outside; the call still returns 1 and changes nothing.
    for (const Place at : {Place{-5, -3}, Place{kW - 4, kH - 2}, Place{-100, 10}, Place{kW + 3, 0}}) {
        constexpr int32_t w = 10, h = 6;
        std::vector<uint32_t> frame(size_t(w) * h, 0x202020);
        TrueColorSprite set{};
        set.x = at.x;
        set.y = at.y;
        set.frameWidth = w;
        set.frameHeight = h;
        set.frameCount = 1;
        set.frames[0] = frame.data();
        ASSERT_EQ(BlendBackdropIntoAnimation(&set, nullptr, &backdrop, 0), 1);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t sx = at.x + x, sy = at.y + y;
                const bool visible = sx >= 0 && sx < kW && sy >= 0 && sy < kH;
                EXPECT_EQ(frame[size_t(y * w + x)], visible ? 0x212121u : 0x202020u)
                    << at.x << "," << at.y << " pixel " << x << "," << y;
            }
    }
    // A depth map smaller than the backdrop bounds the blend as well.
    UseDepth(8, 8);
    // The depth map now ends at column and row 7, although depth_ holds more. Pixel (7, 7) is the
    // last one blended on the diagonal and (8, 8) the first outside.
    std::vector<uint32_t> frame(size_t(12) * 12, 0x202020);
    TrueColorSprite set{};
    set.frameWidth = set.frameHeight = 12;
    set.frameCount = 1;
    set.frames[0] = frame.data();
    ASSERT_EQ(BlendBackdropIntoAnimation(&set, nullptr, &backdrop, 0), 1);
    EXPECT_EQ(frame[7 * 12 + 7], 0x212121u);
    EXPECT_EQ(frame[8 * 12 + 8], 0x202020u);
}

}  // namespace
