// SPRITE files through the load pipeline: the parse against hand-assembled
// bytes and the writer's files, refused files (every truncation, corrupted
// headers) with nothing kept or leaked and the game's colour table back, the
// keying and colour steps, packed colour tables, the rescale against an
// independent bilinear evaluation, the measured radii and allocation failures.
#include "graphics/sprite_loading.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_instance.h"
#include "lib/sprite_writer.h"
#include "raster_test_util.h"
#include "resources/byte_order.h"
#include "resources/helpers.h"
#include "resources/rdc.h"
#include "support/engine_state.h"

namespace {

using zdat::Bytes;
using zdat::SpriteArtFrame;
using zdat::SpriteFileParts;

// Index i has the colour (i, i, i), so an index can be read directly as a brightness and blended
// values are easy to work out by hand.
Bytes GreyRamp() {
    Bytes p(768);
    for (int i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<uint8_t>(i);
    return p;
}

// The fixed seed makes the palette the same on each run, so a failure can be repeated.
Bytes RandomPalette(uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes p(768);
    for (uint8_t& c : p) c = static_cast<uint8_t>(rng());
    return p;
}

SpriteFileParts OnePalette(const Bytes& palette) {
    SpriteFileParts parts;
    parts.palettes = palette;
    return parts;
}

// A frame record and its data written byte by byte, apart from the writer.
struct HandFrame {
    // The counts are kept apart from `data` so that a test can make the record disagree with the
    // bytes that follow. By default they agree: 2 x 2 is 4 pixels, stored plainly in 4 bytes.
    int32_t w = 2, h = 2, hx = 0, hy = 0, pixelCount = 4, stored = 4;
    uint8_t key = 0, differenceKey = 0, raw = 0;
    Bytes data = {0, 11, 12, 13};
};

struct HandFile {
    // The array is zero-filled after the six letters; Build copies all 8 bytes.
    char magic[8] = "SPRITE";
    int32_t version = 1;
    // Because -1 stands for the real number of frames, it cannot itself be written to the file;
    // the negative-count case uses INT_MIN instead.
    int32_t frameCountField = -1;  // -1: the number of frames
    int16_t bits = 8;
    uint16_t range = 1;
    int32_t paletteCountField = -1;  // -1: the number of palettes
    int32_t mode = 0;
    int32_t packedSize = 0;
    bool junkRunTimeFields = false;
    std::vector<HandFrame> frames = {HandFrame{}};
    std::vector<Bytes> palettes = {GreyRamp()};
    Bytes table;

    // Lays the file out in the order the parser expects: a 104-byte header, one 68-byte record per
    // frame, the palettes of 768 bytes each, the packed colour table, then the data of all frames.
    // Multi-byte fields are stored little-endian whatever the host. Nothing is checked here, so
    // inconsistent files can be built on purpose.
    Bytes Build() const {
        Bytes out(104, 0);
        std::memcpy(out.data(), magic, 8);
        StoreLe32(&out[8], static_cast<uint32_t>(version));
        StoreLe32(&out[12], static_cast<uint32_t>(frameCountField != -1 ? frameCountField : frames.size()));
        StoreLe16(&out[16], static_cast<uint16_t>(bits));
        StoreLe16(&out[18], range);
        StoreLe32(&out[20],
                  static_cast<uint32_t>(paletteCountField != -1 ? paletteCountField : palettes.size()));
        StoreLe32(&out[24], static_cast<uint32_t>(mode));
        StoreLe32(&out[48], static_cast<uint32_t>(packedSize));
        // Fills fields that only mean something in memory with junk. A parser that took one of
        // them from the file would end up with a wild value, which the null and -1 checks of the
        // first test would expose.
        if (junkRunTimeFields)
            for (int at : {28, 32, 36, 40, 44, 52, 56, 60, 100}) StoreLe32(&out[at], 0xDEADBEEF);
        for (const HandFrame& f : frames) {
            Bytes r(68, 0);
            StoreLe32(&r[0], static_cast<uint32_t>(f.w));
            StoreLe32(&r[4], static_cast<uint32_t>(f.h));
            StoreLe32(&r[8], static_cast<uint32_t>(f.hx));
            StoreLe32(&r[12], static_cast<uint32_t>(f.hy));
            StoreLe32(&r[16], static_cast<uint32_t>(f.pixelCount));
            StoreLe32(&r[20], static_cast<uint32_t>(f.stored));
            if (junkRunTimeFields)
                for (int at : {24, 28, 32, 36, 40, 44, 60}) StoreLe32(&r[at], 0xCAFEF00D);
            r[48] = f.key;
            r[49] = f.differenceKey;
            r[50] = f.raw;
            out.insert(out.end(), r.begin(), r.end());
        }
        // All palettes and the table come before the first frame's data, so a wrong palette count
        // or table size shifts where the pixels are read from.
        for (const Bytes& p : palettes) out.insert(out.end(), p.begin(), p.end());
        out.insert(out.end(), table.begin(), table.end());
        for (const HandFrame& f : frames) out.insert(out.end(), f.data.begin(), f.data.end());
        return out;
    }
};

SpriteArtFrame Frame(int32_t w, int32_t h, int32_t hx, int32_t hy, Bytes pixels, uint8_t key = 0) {
    SpriteArtFrame f;
    f.width = w;
    f.height = h;
    f.hotSpotX = hx;
    f.hotSpotY = hy;
    f.transparentIndex = key;
    f.pixels = std::move(pixels);
    return f;
}

// Art in 10..245 on a transparent ground: a gradient blob with holes.
SpriteArtFrame Blob(uint32_t seed, int32_t w, int32_t h, int32_t hx = 0, int32_t hy = 0) {
    // The generator is drawn from only inside the disc, because && stops early outside it. About
    // one pixel in nine there stays 0 and makes a hole, which gives the rescale plenty of pixels
    // with transparent neighbours. The colours run from 10 to 10 + 235 = 245, so neither the
    // keying nor the system-colour step alters them.
    std::mt19937 rng(seed);
    Bytes px(static_cast<size_t>(w * h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
            if (dx * dx + dy * dy < 0.8 && rng() % 9)
                px[y * w + x] = static_cast<uint8_t>(10 + (x * 7 + y * 3) % 236);
        }
    }
    return Frame(w, h, hx, hy, px);
}

// Compares size, hot spot and pixels. PixelCount and the null test on Pixels come before the copy
// is made, so a frame without data fails the check instead of being read.
bool FrameIs(const AnimationFrame& f, const SpriteArtFrame& art) {
    return f.Width == art.width && f.Height == art.height && f.HotSpotX == art.hotSpotX &&
           f.HotSpotY == art.hotSpotY && f.PixelCount == art.width * art.height && f.Pixels &&
           Bytes(f.Pixels, f.Pixels + f.PixelCount) == art.pixels;
}

// Compares the whole record with a zeroed one, so a single leftover pointer or count makes it
// count as not empty.
bool IsEmpty(const SpriteAnimation& a) {
    static const SpriteAnimation zero{};
    return std::memcmp(&a, &zero, sizeof a) == 0;
}

class SpriteLoadingTest : public ::testing::Test {
  protected:
    // The order matters: the engine reset comes first because it would undo the settings below,
    // and the inverse tables must be allocated before UseGamePalette builds into them. The fill
    // index 10 set here is the one Oracle assumes.
    void SetUp() override {
        zeph_test::ResetEngineState();
        UseFormat(kDisplayFormat32Bit, 1024);
        SetRescaleOffset(0, 0);
        SetRescaleFillIndex(10, 10);
        ASSERT_EQ(AllocInverseColourTables(), 1);
        UseGamePalette(RandomPalette(99));
        SpriteTargetPalette = GamePalette;
        RemapSpritesToPalette = 0;
        UseFileColourMaps = 1;
    }
    // Runs after a failed ASSERT as well, so it also ends an allocation failure that a test left
    // pending. The animation is released before the engine state is reset.
    void TearDown() override {
        FreeAnimation(&anim);
        FailAllocationAfter(0);
        UseFileColourMaps = 0;
        Display = DisplayDescriptor{};
        zeph_test::ResetEngineState();
    }

    // Starts from a blank descriptor so that nothing derived for the previous format survives,
    // then lets SetupDisplayDescriptor work out the rest from width, height and format.
    static void UseFormat(DisplayFormat format, int32_t width) {
        Display = DisplayDescriptor{};
        Display.width = width;
        Display.height = width * 3 / 4;
        Display.format = format;
        SetupDisplayDescriptor(&Display);
    }
    // Keeps three things in step: the game's palette, the inverse table built from it, and the
    // live table, which is then set from the game's. Changing only the palette would leave lookups
    // answering for the old colours.
    static void UseGamePalette(const Bytes& palette) {
        std::memcpy(GamePalette, palette.data(), 768);
        BuildInverseColourTable(GamePalette, GameInverseColourMap);
        RestoreInverseColourTable();
    }
    // The check that a load has undone its temporary change: loading may put the file's own table
    // in InverseColourMap, and each path out must put the game's back.
    static bool LiveMapIsTheGames() {
        return std::memcmp(InverseColourMap, GameInverseColourMap, kInverseColourMapSize) == 0;
    }
    // Runs the whole pipeline through a real file. The name is relative, which works because `dir`
    // has made its scratch directory the working directory.
    int32_t Load(const Bytes& file) {
        dir.Put("T.IMG", file);
        return LoadSpriteAnimation(&anim, "T.IMG");
    }
    // Runs only the parse, from memory, and passes on the reason for a refusal when the caller
    // asks for it.
    int32_t Parse(const Bytes& file, const char** why = nullptr) {
        return ParseSpriteAnimation(&anim, file.data(), static_cast<int64_t>(file.size()), why);
    }

    // Built before SetUp and destroyed after TearDown, so the working directory holds for the
    // whole test.
    ScratchDir dir;
    SpriteAnimation anim{};
};

TEST_F(SpriteLoadingTest, HandAssembledFileReadsAsTheWriterWritesIt) {
    HandFile hand;
    hand.junkRunTimeFields = true;
    HandFrame second;
    second.w = 3;
    second.h = 1;
    second.hx = -4;
    // 65536 is as far as a hot spot may lie; the header test has 65537 refused. The -4 above
    // checks that the field is read as signed.
    second.hy = 65536;
    second.pixelCount = second.stored = 3;
    second.data = {20, 0, 30};
    hand.frames.push_back(second);
    ASSERT_EQ(Parse(hand.Build()), 1);
    EXPECT_EQ(anim.FrameCount, 2);
    EXPECT_EQ(anim.CachedFrame, -1);
    EXPECT_EQ(anim.DecodeBuffer, nullptr);
    EXPECT_EQ(anim.DifferenceBuffer, nullptr);
    EXPECT_EQ(anim.LensMap, nullptr);
    EXPECT_EQ(anim.PlaneScratch, nullptr);
    EXPECT_NE(anim.PixelLookup, nullptr);
    const std::vector<SpriteArtFrame> art = {Frame(2, 2, 0, 0, {0, 11, 12, 13}),
                                             Frame(3, 1, -4, 65536, {20, 0, 30})};
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(FrameIs(anim.Frames[i], art[i])) << i;
        EXPECT_EQ(anim.Frames[i].ShadowPlane, nullptr);
        EXPECT_EQ(anim.Frames[i].CoveragePlane, nullptr);
    }
    // The writer's file of the same frames reads the same, and is the same
    // bytes but for the run-time fields.
    hand.junkRunTimeFields = false;
    Bytes written = zdat::WriteSpriteFile(art, 0, OnePalette(GreyRamp()));
    Bytes expected = hand.Build();
    // The writer stores -1 in this field while Build leaves it 0. It is the one difference to even
    // out before comparing whole files.
    StoreLe32(&expected[28], 0xFFFFFFFF);
    EXPECT_EQ(written, expected);
}

TEST_F(SpriteLoadingTest, EveryTruncationIsRefusedWithTheRecordEmpty) {
    std::vector<Bytes> fixtures;
    std::vector<SpriteArtFrame> three = {Blob(1, 8, 6), Blob(2, 8, 6), Blob(2, 8, 6)};
    three[1].pixels.assign(48, 0);
    // 48 different values leave no repeats to pack, so the compressed modes must also deal with a
    // frame that gains nothing from compression.
    for (int i = 0; i < 48; ++i) three[1].pixels[i] = static_cast<uint8_t>(10 + i);  // incompressible
    three.push_back(Blob(3, 40, 30));
    three.back() = Blob(3, 8, 6);
    SpriteFileParts two;
    two.palettes = zdat::JoinPalettes({RandomPalette(1), RandomPalette(2)});
    two.paletteRange = 0;
    // A palette range of 0 means six-bit components, so they are kept within 0..63.
    for (uint8_t& c : two.palettes) c &= 63;
    for (int mode : {0, 1, 2}) fixtures.push_back(zdat::WriteSpriteFile(three, mode, two));
    SpriteFileParts packed = OnePalette(GreyRamp());
    // One entry for each 15-bit colour. The values stay in 10..209, and repeat, so the table can
    // be packed.
    Bytes table555(32768);
    for (size_t k = 0; k < table555.size(); ++k) table555[k] = static_cast<uint8_t>(10 + k % 200);
    ASSERT_TRUE(zdat::PackColourTable555(table555.data(), &packed));
    fixtures.push_back(zdat::WriteSpriteFile({Blob(4, 30, 20)}, 1, packed));
    SpriteFileParts packed565 = OnePalette(GreyRamp());
    Bytes table565(65536);
    for (size_t k = 0; k < table565.size(); ++k) table565[k] = static_cast<uint8_t>(10 + (k / 7) % 200);
    ASSERT_TRUE(zdat::PackColourTable565(table565.data(), &packed565));
    fixtures.push_back(zdat::WriteSpriteFile({Blob(5, 30, 20)}, 0, packed565));
    // At 800 wide the intact files also go through the rescale, not just the parse.
    UseFormat(kDisplayFormat565, 800);
    for (const Bytes& file : fixtures) {
        ASSERT_FALSE(file.empty());
        // The complete file has to load first; otherwise the refusals below could come from a bad
        // fixture rather than from the cut.
        ASSERT_EQ(Load(file), 1);
        EXPECT_TRUE(LiveMapIsTheGames());
        // Building a table from the palette takes milliseconds: only the
        // packed tables are expanded at every cut.
        UseFileColourMaps = LoadLeI32(&file[48]) != 0;
        // Covers each proper prefix, from no bytes up to one byte short. The frame data ends the
        // file, so even the last missing byte must be noticed.
        for (size_t cut = 0; cut < file.size(); ++cut) {
            const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            const char* why = nullptr;
            ASSERT_EQ(Parse(part, &why), 0) << cut;
            // The reason must be set on each refusal, whichever section the cut falls in.
            ASSERT_NE(why, nullptr);
            ASSERT_TRUE(IsEmpty(anim)) << cut;
        }
        UseFileColourMaps = 1;
    }
    // Through the whole load at the section boundaries: the live table is the
    // game's again after every refusal.
    for (const Bytes& file : fixtures) {
        const int32_t count = LoadLeI32(&file[12]);
        const int32_t palettes = LoadLeI32(&file[20]);
        // Where the palettes end and the packed table, if there is one, begins. For the mode
        // fixtures with four frames and two palettes this is 104 + 272 + 1536 = 1912.
        const int64_t tableAt = 104 + 68 * count + 768 * palettes;
        // Cuts at no data, just after the header, inside the last palette, exactly at its end, a
        // few bytes into what follows, and one byte short of the whole.
        for (int64_t cut : {int64_t{0}, int64_t{104}, tableAt - 1, tableAt, tableAt + 5,
                            static_cast<int64_t>(file.size()) - 1}) {
            std::memset(InverseColourMap, 3, kInverseColourMapSize);
            RestoreInverseColourTable();
            ASSERT_EQ(Load(Bytes(file.begin(), file.begin() + cut)), 0) << cut;
            EXPECT_TRUE(IsEmpty(anim));
            EXPECT_TRUE(LiveMapIsTheGames()) << cut;
        }
    }
    // A file that cannot be opened counts as a refusal too and must leave the live table as it
    // was.
    EXPECT_EQ(LoadSpriteAnimation(&anim, "MISSING.IMG"), 0);
    EXPECT_TRUE(LiveMapIsTheGames());
}

TEST_F(SpriteLoadingTest, CorruptedHeadersAndRecordsAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(HandFile*);
    };
    // Each entry spoils one thing in a file that is otherwise valid. Where a change would also
    // upset the file's length, the data is adjusted with it, so that the refusal comes from the
    // intended check.
    const Case cases[] = {
        {"magic", [](HandFile* h) { std::memcpy(h->magic, "SPRITF", 7); }},
        {"magic prefix", [](HandFile* h) { std::memcpy(h->magic, "SPRIT\0\0", 8); }},
        {"version", [](HandFile* h) { h->version = 2; }},
        {"bits", [](HandFile* h) { h->bits = 16; }},
        {"no frames", [](HandFile* h) { h->frameCountField = 0; }},
        {"negative frames", [](HandFile* h) { h->frameCountField = INT_MIN; }},
        {"4097 frames", [](HandFile* h) { h->frameCountField = 4097; }},
        {"mode 3", [](HandFile* h) { h->mode = 3; }},
        {"width 0", [](HandFile* h) { h->frames[0].w = 0; }},
        {"width 4097", [](HandFile* h) { h->frames[0].w = 4097; }},
        {"negative height", [](HandFile* h) { h->frames[0].h = -2; }},
        {"pixel count",
         [](HandFile* h) {
             // The record and its data agree on 5 bytes, so the only contradiction left is with 2
             // x 2 = 4.
             h->frames[0].pixelCount = h->frames[0].stored = 5;
             h->frames[0].data.push_back(0);
         }},
        {"overflowing pixel count",
         [](HandFile* h) {
             // 65536 x 65536 is 2 to the 32nd, which wraps to 0 in 32 bits and would match the
             // pixel count of 0. The size must be rejected before such a product is relied on.
             h->frames[0].w = h->frames[0].h = 65536;
             h->frames[0].pixelCount = h->frames[0].stored = 0;
             h->frames[0].data.clear();
         }},
        {"plain stored size", [](HandFile* h) { h->frames[0].stored = 3; }},
        {"negative stored size", [](HandFile* h) { h->frames[0].stored = -4; }},
        {"hot spot", [](HandFile* h) { h->frames[0].hx = 65537; }},
        {"negative hot spot", [](HandFile* h) { h->frames[0].hy = INT_MIN; }},
        {"compressed stored size 0",
         [](HandFile* h) {
             h->mode = 1;
             h->frames[0].stored = 0;
         }},
        {"compressed stored size above the pixels",
         [](HandFile* h) {
             // Packed data may not be larger than the pixels it stands for. The extra byte keeps
             // the file long enough, so it is not refused for being short.
             h->mode = 1;
             h->frames[0].stored = 5;
             h->frames[0].data.push_back(0);
         }},
        {"raw frame of the wrong size",
         [](HandFile* h) {
             // A frame marked raw is stored without compression even in mode 1, so its stored size
             // must equal the pixel count; 3 against 4 is refused.
             h->mode = 1;
             h->frames[0].raw = 1;
             h->frames[0].stored = 3;
         }},
        {"table size INT_MIN", [](HandFile* h) { h->packedSize = INT_MIN; }},
        {"table past the end", [](HandFile* h) { h->packedSize = 20; }},
        {"palette count past the end", [](HandFile* h) { h->paletteCountField = 2; }},
        {"huge palette count", [](HandFile* h) { h->paletteCountField = INT_MAX; }},
        {"frame data short", [](HandFile* h) { h->frames[0].data.pop_back(); }},
        {"mode-2 sizes differ",
         [](HandFile* h) {
             // Both frames have 4 pixels, one as 2 x 2 and the other as 4 x 1. Equal counts are
             // not enough in mode 2: width and height have to match. Marking both raw keeps
             // decompression out of the question.
             h->mode = 2;
             HandFrame f;
             f.raw = h->frames[0].raw = 1;
             f.w = 4;
             f.h = 1;
             h->frames.push_back(f);
         }},
    };
    for (const Case& c : cases) {
        // A fresh file for each case, so the faults do not add up.
        HandFile h;
        c.spoil(&h);
        const char* why = nullptr;
        EXPECT_EQ(Parse(h.Build(), &why), 0) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        EXPECT_TRUE(IsEmpty(anim)) << c.what;
        // The same bytes go through the full load as well, because only that path switches the
        // live table and has to switch it back.
        EXPECT_EQ(Load(h.Build()), 0) << c.what;
        EXPECT_TRUE(IsEmpty(anim)) << c.what;
        EXPECT_TRUE(LiveMapIsTheGames()) << c.what;
    }
    // Packed tables that expand to the wrong size, both kinds.
    for (int32_t size : {32767, 32769, 65535, 65537}) {
        // One byte below and one above each valid size: 32768 entries for 5-5-5 and 65536 for
        // 5-6-5.
        Bytes table(static_cast<size_t>(size), 17);
        SpriteFileParts parts = OnePalette(GreyRamp());
        ASSERT_TRUE(size < 40000 ? zdat::PackColourTable555(Bytes(32768, 17).data(), &parts)
                                 : zdat::PackColourTable565(Bytes(65536, 17).data(), &parts));
        // The packer only makes tables of the right size, so its result is replaced by a block
        // compressed here. The block itself is valid RDC data, and only its expanded length is
        // wrong.
        Bytes block(static_cast<size_t>(size));
        const int32_t length = CompressRdcBlock(table.data(), size, block.data());
        ASSERT_GT(length, 0);
        parts.packedTable.assign(block.begin(), block.begin() + length);
        // The sign of the size tells the kinds apart: positive for a 5-5-5 table, negative for
        // 5-6-5.
        parts.packedTableSize = size < 40000 ? length : -length;
        EXPECT_EQ(Load(zdat::WriteSpriteFile({Blob(1, 8, 8)}, 0, parts)), 0) << size;
        EXPECT_TRUE(IsEmpty(anim));
        EXPECT_TRUE(LiveMapIsTheGames());
    }
    // A mode-2 file with a single frame parses, but cannot be stored again.
    HandFile single;
    // The parse accepts this file, so the refusal comes later in the load, after the colour table
    // may have been switched; hence the check on the live table.
    single.mode = 2;
    single.frames[0].raw = 1;
    EXPECT_EQ(Parse(single.Build()), 1);
    EXPECT_EQ(Load(single.Build()), 0);
    EXPECT_TRUE(LiveMapIsTheGames());
}

TEST_F(SpriteLoadingTest, LastPaletteWinsAndSixBitPalettesAreScaled) {
    Bytes first = RandomPalette(3), second = RandomPalette(4);
    // Only the second palette is cut to six bits. Had the first one been used, its full-range
    // values would not match the expected ones.
    for (uint8_t& c : second) c &= 63;
    SpriteFileParts parts;
    parts.paletteRange = 0;
    parts.palettes = zdat::JoinPalettes({first, second});
    uint8_t captured[768] = {};
    // The load also copies the palette to this target. It points at a local array, so it is
    // cleared again before the test goes on.
    PaletteCaptureTarget = captured;
    ASSERT_EQ(Load(zdat::WriteSpriteFile({Blob(1, 6, 6)}, 0, parts)), 1);
    PaletteCaptureTarget = nullptr;
    for (int i = 0; i < 768; ++i) {
        // Scaling is a plain multiplication by 4, so the brightest six-bit value, 63, becomes 252
        // and not 255.
        ASSERT_EQ(SpriteFilePalette[i], static_cast<uint8_t>(second[i] * 4)) << i;
        ASSERT_EQ(captured[i], SpriteFilePalette[i]);
    }
    // On a 32-bit display an entry is red << 16 | green << 8 | blue, built from the scaled
    // components.
    const auto* lookup = static_cast<const uint32_t*>(anim.PixelLookup);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(lookup[i], static_cast<uint32_t>(second[3 * i] * 4 << 16 | second[3 * i + 1] * 4 << 8 |
                                                   second[3 * i + 2] * 4));
    // Range 1 keeps the components as they are.
    parts.paletteRange = 1;
    parts.palettes = second;
    ASSERT_EQ(Load(zdat::WriteSpriteFile({Blob(1, 6, 6)}, 0, parts)), 1);
    EXPECT_EQ(Bytes(SpriteFilePalette, SpriteFilePalette + 768), second);
}

TEST_F(SpriteLoadingTest, PixelLookupRoundsToEachFormat) {
    const Bytes palette = RandomPalette(8);
    Bytes probe = palette;
    // Chosen so that rounding and truncation differ. In 5-6-5, green 6 / 4 = 1.5 becomes 2 and
    // blue 133 / 8 = 16.6 becomes 17, while red 255 / 8 = 31.9 must stop at 31 instead of spilling
    // over as 32: 31 << 11 | 2 << 5 | 17 is 0xF851. In 5-5-5, green 6 / 8 = 0.75 becomes 1, which
    // gives 0x7C31.
    probe[0] = 255, probe[1] = 6, probe[2] = 133;
    struct Case {
        DisplayFormat format;
        uint32_t first;
    };
    for (const Case c : {Case{kDisplayFormat565, 0xF851}, Case{kDisplayFormat555, 0x7C31},
                         Case{kDisplayFormat24Bit, 0xFF0685}, Case{kDisplayFormat32Bit, 0xFF0685}}) {
        UseFormat(c.format, 1024);
        void* lookup = nullptr;
        ASSERT_EQ(BuildPixelLookup(&lookup, probe.data()), 1);
        // Entries are as wide as a display pixel in 16-bit formats, but take 32 bits in the 24-bit
        // format as well as the 32-bit one.
        const uint32_t got = Display.bytesPerPixel == 2 ? static_cast<uint16_t*>(lookup)[0]
                                                        : static_cast<uint32_t*>(lookup)[0];
        EXPECT_EQ(got, c.first) << c.format;
        FreeMemory(lookup);
    }
    // An 8-bit display draws indices directly, so having no table is a success here, not a
    // failure.
    UseFormat(kDisplayFormat8Bit, 1024);
    void* none = nullptr;
    EXPECT_EQ(BuildPixelLookup(&none, probe.data()), 1);
    EXPECT_EQ(none, nullptr);
    UseFormat(kDisplayFormat565, 1024);
    // Makes the very next allocation fail; the 16-bit format is set first because the 8-bit one
    // needs no table.
    FailAllocationAfter(1);
    EXPECT_EQ(BuildPixelLookup(&none, probe.data()), 0);
}

// The file's palette is the colour source; its table (built from it for a
// file without a packed table) decides the lookups.
TEST_F(SpriteLoadingTest, KeyingAndSystemColoursTakeTheirColoursIndex) {
    const Bytes palette = RandomPalette(21);
    // Built separately from the same palette, so the expected indices do not depend on the live
    // table, which is the game's again once the load returns.
    Bytes fileMap(32768);
    BuildInverseColourTable(palette.data(), fileMap.data());
    // Gives the index the file's table holds for a palette entry: the top five bits of each
    // component, with red highest, make up the 15-bit key.
    auto lookupOf = [&](int index) {
        return fileMap[(palette[3 * index] >> 3) << 10 | (palette[3 * index + 1] >> 3) << 5 |
                       (palette[3 * index + 2] >> 3)];
    };
    // Frame 0 keyed on 5 uses 0; frame 1 keyed on 0 carries opaque system colours.
    Bytes keyed = {5, 0, 5, 40, 0, 77, 5, 5};
    Bytes system;
    // Values on both sides of each limit: 9 and 10, 245 and 246. The closing 0 brings the eleven
    // values to 6 x 2 pixels.
    for (int p : {0, 1, 2, 5, 9, 10, 245, 246, 250, 254, 255}) system.push_back(static_cast<uint8_t>(p));
    system.push_back(0);
    const std::vector<SpriteArtFrame> frames = {Frame(4, 2, 0, 0, keyed, 5), Frame(6, 2, 0, 0, system)};
    ASSERT_EQ(Load(zdat::WriteSpriteFile(frames, 0, OnePalette(palette))), 1);
    const AnimationFrame& a = anim.Frames[0];
    EXPECT_EQ(a.TransparentIndex, 0);
    const uint8_t zeroBecomes = lookupOf(0);
    EXPECT_EQ(Bytes(a.Pixels, a.Pixels + 8), (Bytes{0, zeroBecomes, 0, 40, zeroBecomes, 77, 0, 0}));
    const AnimationFrame& b = anim.Frames[1];
    // Indices 1 to 9 and 246 to 255 are replaced through the file's table, 10 to 245 stay as they
    // are, and 0 stays because it is this frame's transparent index.
    Bytes want;
    for (int p : {0, 1, 2, 5, 9, 10, 245, 246, 250, 254, 255})
        want.push_back(p == 0 ? 0 : (p < 10 || p > 245) ? lookupOf(p) : static_cast<uint8_t>(p));
    want.push_back(0);
    EXPECT_EQ(Bytes(b.Pixels, b.Pixels + 12), want);
    EXPECT_TRUE(LiveMapIsTheGames());
}

TEST_F(SpriteLoadingTest, RemapPicksTheNearestGameColourLowestFirst) {
    UseFormat(kDisplayFormat8Bit, 1024);
    UseFileColourMaps = 0;
    RemapSpritesToPalette = 1;
    Bytes target = RandomPalette(31);
    // A tie: entries 20 and 30 both match file colour 100 exactly.
    const Bytes file = RandomPalette(32);
    // Giving two target entries the same colour forces a tie at distance 0, which shows which of
    // them wins.
    for (int c = 0; c < 3; ++c) target[3 * 20 + c] = target[3 * 30 + c] = file[3 * 100 + c];
    // SpriteTargetPalette points at GamePalette since SetUp, so this also changes the palette the
    // remap aims at.
    UseGamePalette(target);
    // One pixel for each index that can be remapped, so got[p - 10] is the result for file index
    // p.
    Bytes all;
    for (int p = 10; p < 246; ++p) all.push_back(static_cast<uint8_t>(p));
    ASSERT_EQ(Load(zdat::WriteSpriteFile({Frame(236, 1, 0, 0, all)}, 0, OnePalette(file))), 1);
    EXPECT_EQ(anim.PixelLookup, nullptr);
    const uint8_t* got = anim.Frames[0].Pixels;
    // The measure is the sum of the absolute differences of the three components, not the squared
    // distance.
    auto distance = [&](int a, int p) {
        return std::abs(target[3 * a] - file[3 * p]) + std::abs(target[3 * a + 1] - file[3 * p + 1]) +
               std::abs(target[3 * a + 2] - file[3 * p + 2]);
    };
    for (int p = 10; p < 246; ++p) {
        const int a = got[p - 10];
        ASSERT_GE(a, 10);
        ASSERT_LE(a, 245);
        // An exhaustive search: no entry may be nearer, and one with a lower index must be
        // strictly farther. Entries outside 10..245 are never valid results, even if they would
        // match better.
        for (int other = 10; other < 246; ++other) {
            ASSERT_LE(distance(a, p), distance(other, p)) << p;
            if (other < a) ASSERT_LT(distance(a, p), distance(other, p)) << "tie not lowest at " << p;
        }
    }
    EXPECT_EQ(got[100 - 10], 20);
    // On a true-colour display forced to remap (the ball), the lookup follows the target.
    UseFormat(kDisplayFormat32Bit, 1024);
    UseFileColourMaps = 1;
    ASSERT_EQ(Load(zdat::WriteSpriteFile({Frame(236, 1, 0, 0, all)}, 0, OnePalette(file))), 1);
    const auto* lookup = static_cast<const uint32_t*>(anim.PixelLookup);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(lookup[i],
                  static_cast<uint32_t>(target[3 * i] << 16 | target[3 * i + 1] << 8 | target[3 * i + 2]));
}

TEST_F(SpriteLoadingTest, DataMasksKeepTheirCodes) {
    RemapSpritesToPalette = 0;
    UseFileColourMaps = 0;
    UseFormat(kDisplayFormat565, 800);
    // Switches the rescale off although the width is 800. Blending would mix neighbouring codes
    // into values that mean something else.
    Display.scaled = 0;
    // These pixels are codes rather than colours. They all lie in 10..245 apart from the
    // transparent 0, which is why the colour steps leave them alone.
    Bytes flipper = {0, 11, 28, 11, 0, 28}, boss = {14, 16, 19, 24, 0, 14};
    std::string why;
    ASSERT_TRUE(zdat::CheckSpriteArtRules({Frame(3, 2, 0, 0, flipper), Frame(3, 2, 0, 0, boss)}, &why))
        << why;
    for (int mode : {0, 1}) {
        ASSERT_EQ(Load(zdat::WriteSpriteFile({Frame(3, 2, 0, 0, flipper), Frame(3, 2, 0, 0, boss)}, mode,
                                             OnePalette(RandomPalette(5)))),
                  1);
        // Mode 1 frames are still packed after a load, so they are expanded before the pixels are
        // read; for mode 0 the call simply succeeds.
        ASSERT_EQ(ExpandAnimation(&anim), 1);
        EXPECT_EQ(Bytes(anim.Frames[0].Pixels, anim.Frames[0].Pixels + 6), flipper);
        EXPECT_EQ(Bytes(anim.Frames[1].Pixels, anim.Frames[1].Pixels + 6), boss);
    }
}

// The live table during the load is the file's packed one (seen through the
// system-colour step), and the game's again afterwards.
TEST_F(SpriteLoadingTest, PackedColourTablesServeTheLoadOnly) {
    const Bytes palette = RandomPalette(41);
    const int r = palette[9], g = palette[10], b = palette[11];  // colour of index 3
    const int k555 = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    Bytes table555(32768);
    // Neighbouring keys give different values, so a lookup with a slightly wrong key is noticed.
    // The values stay in 10..245.
    for (size_t k = 0; k < table555.size(); ++k) table555[k] = static_cast<uint8_t>(10 + (k * 7) % 236);
    Bytes table565(65536);
    for (size_t k = 0; k < table565.size(); ++k) table565[k] = static_cast<uint8_t>(10 + (k * 13) % 236);
    const uint8_t want555 = table555[k555];
    // The 5-6-5 entry of the 5-5-5 colour: green's five bits taken as six, 2g.
    const uint8_t want565 = table565[(r >> 3) << 11 | (g >> 3) << 6 | (b >> 3)];
    for (int kind : {555, 565}) {
        SpriteFileParts parts = OnePalette(palette);
        ASSERT_TRUE(kind == 555 ? zdat::PackColourTable555(table555.data(), &parts)
                                : zdat::PackColourTable565(table565.data(), &parts));
        EXPECT_EQ(parts.packedTableSize > 0, kind == 555);
        // Index 3 is a system colour and is replaced through whichever table is live during the
        // load; 40 is not, and must come back unchanged.
        ASSERT_EQ(Load(zdat::WriteSpriteFile({Frame(2, 1, 0, 0, {3, 40})}, 0, parts)), 1) << kind;
        EXPECT_EQ(anim.Frames[0].Pixels[0], kind == 555 ? want555 : want565) << kind;
        EXPECT_EQ(anim.Frames[0].Pixels[1], 40);
        EXPECT_TRUE(LiveMapIsTheGames());
        // Without file colour maps the table is skipped.
        UseFileColourMaps = 0;
        ASSERT_EQ(Load(zdat::WriteSpriteFile({Frame(2, 1, 0, 0, {3, 40})}, 0, parts)), 1);
        // With the file's table skipped, the game's table decides, and that is the live one both
        // during the load and now.
        EXPECT_EQ(anim.Frames[0].Pixels[0], InverseColourLookup(r, g, b));
        UseFileColourMaps = 1;
    }
}

// The ball's load: remapped pixels are game colours, so the rescale blends
// them through the game's table even though the file brings its own.
TEST_F(SpriteLoadingTest, RemappedLoadRescalesThroughTheGamesTable) {
    UseGamePalette(GreyRamp());
    UseFormat(kDisplayFormat32Bit, 800);
    RemapSpritesToPalette = 1;
    SpriteFileParts parts = OnePalette(GreyRamp());
    // This table answers 77 for any colour, so a blend that went through it by mistake would give
    // 77.
    ASSERT_TRUE(zdat::PackColourTable555(Bytes(32768, 77).data(), &parts));
    Bytes flat(20 * 20, 120);
    ASSERT_EQ(Load(zdat::WriteSpriteFile({Frame(20, 20, 0, 0, flat)}, 0, parts)), 1);
    const AnimationFrame& f = anim.Frames[0];
    // Pixel (5, 5) lies well inside the rescaled square, where all four neighbours have the same
    // colour. The blend is therefore 120 on each channel, and only the choice of table decides the
    // index.
    EXPECT_EQ(f.Pixels[5 * f.Width + 5], InverseColourLookup(120, 120, 120));
    EXPECT_NE(f.Pixels[5 * f.Width + 5], 77);
    EXPECT_TRUE(LiveMapIsTheGames());
}

TEST_F(SpriteLoadingTest, NoPaletteMeansTheGameColours) {
    SpriteTargetPalette = GamePalette;
    HandFile hand;
    // Leaves both the palettes and their count at zero, which is a valid file.
    hand.palettes.clear();
    ASSERT_EQ(Load(hand.Build()), 1);
    EXPECT_EQ(std::memcmp(SpriteFilePalette, GamePalette, 768), 0);
    const auto* lookup = static_cast<const uint32_t*>(anim.PixelLookup);
    // Index 11 starts at byte 33 of the palette, so the lookup was built from the game's colours.
    EXPECT_EQ(lookup[11],
              static_cast<uint32_t>(GamePalette[33] << 16 | GamePalette[34] << 8 | GamePalette[35]));
    EXPECT_EQ(anim.Frames[0].Pixels[1], 11);
    EXPECT_TRUE(LiveMapIsTheGames());
}

// The rescale's rule, written out apart from the loader: floor sampling of
// the inverse scale, the four neighbours with the fill index, the limit and
// the weights, then the same inverse lookup.
struct Expected {
    int32_t w, h, hx, hy;
    Bytes pixels;
};

// Needs the game's table to be live and built from `colours`, because the last step goes through
// InverseColourLookup. Example: a 4 x 4 frame at the origin and width 640 has scale 0.625, so x1
// is 2.5 cut to 2 and the width is 2 - 0 + 1 = 3.
Expected Oracle(const SpriteArtFrame& src, const uint8_t* colours, int32_t width, int32_t limit, int32_t offX,
                int32_t offY) {
    const double s = width / 1024.0, inv = 1024.0 / width;
    const int ox = offX - src.hotSpotX, oy = offY - src.hotSpotY;
    auto t = [](double v) { return static_cast<int32_t>(std::trunc(v)); };
    // The corners are cut towards zero, unlike the sampling below, which rounds down. The two
    // differ left of or above the origin: a hot spot of 31 at width 640 puts the edge at -19.375,
    // which becomes -19.
    const int x0 = t(ox * s), y0 = t(oy * s), x1 = t((ox + src.width) * s), y1 = t((oy + src.height) * s);
    // The scaled hot spot comes from the art alone; the rescale offset moves the sampling but is
    // not part of it.
    Expected e{x1 - x0 + 1, y1 - y0 + 1, t(src.hotSpotX * s), t(src.hotSpotY * s), {}};
    e.pixels.assign(static_cast<size_t>(e.w * e.h), src.transparentIndex);
    for (int row = 0; row < e.h; ++row) {
        for (int col = 0; col < e.w; ++col) {
            const int X = col + x0, Y = row + y0;
            // A rim of the target stays transparent: one column or row at the start and two at the
            // end. With x0 = 0 and x1 = 2, no column is left at all.
            if (X <= x0 || X >= x1 - 1 || Y <= y0 || Y >= y1 - 1) continue;
            const double fx = X * inv, fy = Y * inv;
            const int sx = static_cast<int>(std::floor(fx)), sy = static_cast<int>(std::floor(fy));
            // The sample's first column and row are skipped, and the last ones serve only as right
            // or lower neighbours, so u + 1 and v + 1 stay inside the art.
            if (sx <= ox || sx >= ox + src.width - 1 || sy <= oy || sy >= oy + src.height - 1) continue;
            const double dx = fx - sx, dy = fy - sy;
            const int u = sx - ox, v = sy - oy;
            int n[4] = {src.pixels[v * src.width + u], src.pixels[v * src.width + u + 1],
                        src.pixels[(v + 1) * src.width + u], src.pixels[(v + 1) * src.width + u + 1]};
            // Transparent neighbours are counted and then coloured with the fill index 10, so they
            // still take part in the blend.
            int clear = 0;
            for (int& q : n)
                if (q == src.transparentIndex) ++clear, q = 10;
            // Limit 1 drops a pixel with even one transparent neighbour, while limit 3 keeps those
            // with up to two.
            if (clear >= limit) continue;
            // The four weights add up to 1, so a flat area keeps its colour.
            const double wt[4] = {(1 - dx) * (1 - dy), dx * (1 - dy), (1 - dx) * dy, dx * dy};
            int ch[3];
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += colours[3 * n[k] + c] * wt[k];
                // The small addition keeps a sum such as 89.9999999, caused by rounding in the
                // weights, from being cut to 89.
                ch[c] = static_cast<int>(sum + 0.000001);
            }
            e.pixels[row * e.w + col] = InverseColourLookup(ch[0], ch[1], ch[2]);
        }
    }
    return e;
}

TEST_F(SpriteLoadingTest, RescaleMatchesAnIndependentBilinearEvaluation) {
    const Bytes grey = GreyRamp();
    // The game and the file share one palette, so blending with the file's colours and looking up
    // the result in the game's table, as Oracle does, is consistent.
    UseGamePalette(grey);
    const std::vector<SpriteArtFrame> frames = {Blob(1, 40, 30),
                                                Blob(2, 33, 47, 7, 5),
                                                Blob(3, 25, 25, -3, 12),
                                                Blob(4, 64, 64, 31, 31),
                                                Frame(4, 4, 0, 0, Bytes(16, 90)),
                                                Frame(9, 9, 0, 0, Bytes(81, 200))};
    struct Case {
        int32_t width, limit, offX, offY;
    };
    int compared = 0, blended = 0;
    for (const Case c : {Case{640, 1, 0, 0}, Case{640, 3, 0, 0}, Case{800, 1, 0, 0}, Case{800, 3, 0, 0},
                         Case{800, 3, 5, -2}}) {
        SCOPED_TRACE(testing::Message() << c.width << " limit " << c.limit);
        UseFormat(kDisplayFormat32Bit, c.width);
        RescaleTransparentLimit = c.limit;
        // The last case uses a nonzero offset, which shifts the edges and the sampling positions
        // but must leave the hot spots alone.
        SetRescaleOffset(c.offX, c.offY);
        ASSERT_EQ(Load(zdat::WriteSpriteFile(frames, 1, OnePalette(grey))), 1);
        // Frames loaded in mode 1 are packed again after the rescale, so they must be expanded
        // before comparison.
        ASSERT_EQ(ExpandAnimation(&anim), 1);
        for (size_t i = 0; i < frames.size(); ++i) {
            const Expected e = Oracle(frames[i], grey.data(), c.width, c.limit, c.offX, c.offY);
            const AnimationFrame& f = anim.Frames[i];
            ASSERT_EQ(f.Width, e.w) << i;
            ASSERT_EQ(f.Height, e.h) << i;
            EXPECT_EQ(f.HotSpotX, e.hx) << i;
            EXPECT_EQ(f.HotSpotY, e.hy) << i;
            EXPECT_EQ(f.PixelCount, e.w * e.h);
            ASSERT_EQ(Bytes(f.Pixels, f.Pixels + f.PixelCount), e.pixels) << "frame " << i;
            ++compared;
            // Counts opaque pixels, so that the test cannot pass with frames that are transparent
            // throughout.
            for (uint8_t p : e.pixels) blended += p != 0;
        }
        // 4 x 4 at the origin becomes 3 x 3 and wholly transparent at 640.
        if (c.width == 640 && c.offX == 0) {
            EXPECT_EQ(anim.Frames[4].Width, 3);
            EXPECT_EQ(Bytes(anim.Frames[4].Pixels, anim.Frames[4].Pixels + 9), Bytes(9, 0));
        }
        FreeAnimation(&anim);
    }
    EXPECT_GT(blended, 1000);
    // Limit 1 against 3: a pixel beside one transparent neighbour differs.
    EXPECT_NE(Oracle(frames[0], grey.data(), 800, 1, 0, 0).pixels,
              Oracle(frames[0], grey.data(), 800, 3, 0, 0).pixels);
    // At 1024 only the keying and colour steps act.
    UseFormat(kDisplayFormat32Bit, 1024);
    // The offset 5, -2 of the last case is still set here and has no effect, because nothing is
    // rescaled at 1024.
    ASSERT_EQ(Load(zdat::WriteSpriteFile(frames, 2 - 1, OnePalette(grey))), 1);
    ASSERT_EQ(ExpandAnimation(&anim), 1);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(FrameIs(anim.Frames[i], frames[i])) << i;
}

// A ball-like animation (hot spot 0, 0, a disc about (63, 63) growing frame by
// frame) rescaled to 800 wide and measured at (48, 48) as the table loading does.
TEST_F(SpriteLoadingTest, FrameRadiiOfARescaledBall) {
    std::vector<SpriteArtFrame> frames;
    const std::vector<int> radii = {20, 28, 36, 44, 52, 60};
    // Frames of equal size whose disc alone grows, so a difference in the measured distance can
    // only come from the pixels.
    for (int r : radii) {
        Bytes px(128 * 128, 0);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                if ((x - 63) * (x - 63) + (y - 63) * (y - 63) < r * r)
                    px[y * 128 + x] = static_cast<uint8_t>(60 + x % 50);
        frames.push_back(Frame(128, 128, 0, 0, px));
    }
    UseFormat(kDisplayFormat32Bit, 800);
    RescaleTransparentLimit = 3;
    ASSERT_EQ(Load(zdat::WriteSpriteFile(frames, 1, OnePalette(GreyRamp()))), 1);
    ASSERT_EQ(ExpandAnimation(&anim), 1);
    MeasureFrameRadii(&anim, 48, 48);
    const double s = 800 / 1024.0;
    for (size_t i = 0; i < radii.size(); ++i) {
        // The disc's right edge lies at (63 + r) s; the distance counts from
        // column 48 plus 2.
        const double want = (63 + radii[i]) * s - 48 + 2;
        // For radius 20 the expected value is 83 x 0.78125 - 48 + 2, about 18.8. A tolerance of
        // one pixel covers the rounding of the edge.
        EXPECT_NEAR(FrameEdgeDistances[i], want, 1.0) << radii[i];
    }
    // Entries past the last frame read 0.
    EXPECT_EQ(FrameEdgeDistances[radii.size()], 0);
    // Clamped to frame 0: a point far outside measures from its last column.
    MeasureFrameRadii(&anim, 5000, -3);
    // 5000 and -3 are pulled back to the last column and row 0. That pixel is already transparent,
    // so the distance is 0 plus the constant 2.
    EXPECT_EQ(FrameEdgeDistances[0], 2);
}

TEST_F(SpriteLoadingTest, CircleRadiiAndMask) {
    // Disc of radius 10 about (26, 33); a frame only 33 rows tall has no row 33.
    Bytes px(60 * 60, 0);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if ((x - 26) * (x - 26) + (y - 33) * (y - 33) < 100) px[y * 60 + x] = 50;
    Bytes shortFrame(40 * 33, 50);
    // The second frame ends at row 32, so the measured row does not exist in it. The third has the
    // same disc but a hot spot of (1, 0), which rules it out.
    std::vector<SpriteArtFrame> frames = {Frame(60, 60, 0, 0, px), Frame(40, 33, 0, 0, shortFrame),
                                          Frame(60, 60, 1, 0, px)};
    MeasureCircleOnLoad = 1;
    UseFormat(kDisplayFormat32Bit, 1024);
    ASSERT_EQ(Load(zdat::WriteSpriteFile(frames, 0, OnePalette(GreyRamp()))), 1);
    // The comparison with 100 is strict, so the disc's last column on this row is 35 and the first
    // transparent one 36: 36 - 26 - 2 gives 8.
    EXPECT_EQ(CircleMaskRadii[0], 36 - 26 - 2);
    EXPECT_EQ(CircleMaskRadii[1], 0);
    EXPECT_EQ(CircleMaskRadii[2], 0);
    // Everything beyond the measured radius becomes transparent; inside stays.
    std::memset(anim.Frames[0].Pixels, 50, 3600);
    ApplyCircleMask(&anim);
    const uint8_t* p = anim.Frames[0].Pixels;
    EXPECT_EQ(p[33 * 60 + 26], 50);
    // With radius 8 about (26, 33) the mask keeps column 26 + 8 = 34 and clears 35; downwards it
    // keeps row 41 and clears 42.
    EXPECT_EQ(p[33 * 60 + 34], 50);
    EXPECT_EQ(p[33 * 60 + 35], 0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[41 * 60 + 26], 50);
    EXPECT_EQ(p[42 * 60 + 26], 0);
}

// Edge distances along one row, scanned right then left from the point.
TEST_F(SpriteLoadingTest, EdgeDistancesAlongARow) {
    SpriteAnimation a{};
    // The frame table and the pixels come from the engine's allocator, because FreeAnimation
    // releases both at the end.
    ASSERT_EQ(AllocAnimationFrames(&a, 4), 1);
    const Bytes rows[4] = {{0, 0, 9, 9, 9, 9, 9, 0, 9, 9},   // right 7 - 5 + 2, left 5 - 1 + 2
                           {9, 9, 9, 9, 9, 9, 9, 9, 0, 9},   // right only
                           {9, 9, 9, 9, 9, 9, 9, 9, 9, 9},   // none
                           {9, 9, 9, 0, 9, 9, 9, 9, 9, 9}};  // left only
    for (int i = 0; i < 4; ++i) {
        AnimationFrame& f = a.Frames[i];
        f.Width = 10;
        f.Height = 1;
        f.PixelCount = f.StoredSize = 10;
        f.Pixels = static_cast<uint8_t*>(AllocZeroed(10));
        std::memcpy(f.Pixels, rows[i].data(), 10);
    }
    MeasureFrameRadii(&a, 5, 0);
    // Row 0 has an edge on both sides: 4 to the right and 6 to the left, and the larger one is
    // kept. Row 1 gives 8 - 5 + 2 = 5 and row 3 gives 5 - 3 + 2 = 4. A row without a transparent
    // pixel gives 0.
    EXPECT_EQ(FrameEdgeDistances[0], 6);
    EXPECT_EQ(FrameEdgeDistances[1], 5);
    EXPECT_EQ(FrameEdgeDistances[2], 0);
    EXPECT_EQ(FrameEdgeDistances[3], 4);
    a.Frames[1].HotSpotX = 1;  // only frames drawn from their corner are measured
    MeasureFrameRadii(&a, 5, 0);
    // The 5 measured before is replaced by 0, so an excluded frame does not keep its old distance.
    EXPECT_EQ(FrameEdgeDistances[1], 0);
    FreeAnimation(&a);
}

// Every allocation of a load failed in turn, at 800 wide in each stored mode:
// a refused load keeps nothing it should not, leaks nothing and leaves the
// game's colour table live; a failure inside the parse leaves the record empty.
TEST_F(SpriteLoadingTest, AllocationFailuresAtEveryStep) {
    // At this width the allocations of the rescale are among those made to fail.
    UseFormat(kDisplayFormat565, 800);
    const std::vector<SpriteArtFrame> frames = {Blob(1, 30, 20), Blob(2, 30, 20), Blob(3, 30, 20)};
    for (int mode : {0, 1, 2}) {
        const Bytes file = zdat::WriteSpriteFile(frames, mode, OnePalette(RandomPalette(mode)));
        dir.Put("T.IMG", file);
        int failures = 0;
        bool loaded = false;
        // Fails the n-th allocation, one further on each round, until n exceeds the number the
        // load makes and it succeeds. The bound of 1000 only stops an endless loop; the ASSERT
        // afterwards shows that it was not reached.
        for (int32_t n = 1; n < 1000 && !loaded; ++n) {
            FailAllocationAfter(n);
            loaded = LoadSpriteAnimation(&anim, "T.IMG") != 0;
            // Switched off before the checks, so that the test's own work is not hit by a failure
            // still pending.
            FailAllocationAfter(0);
            EXPECT_TRUE(LiveMapIsTheGames()) << n;
            // Called after refusals too: a load that fails after the parse may still hold frames,
            // and these must be in a state that can be freed.
            FreeAnimation(&anim);
            failures += !loaded;
        }
        ASSERT_TRUE(loaded) << mode;
        // Makes sure that failures were really provoked at more than six points, not that the load
        // succeeded at once.
        EXPECT_GT(failures, 6) << mode;
        bool parsed = false;
        // The parse alone has the stricter rule, so it gets its own round: after a failed
        // allocation the record must be entirely zero.
        for (int32_t n = 1; n < 1000 && !parsed; ++n) {
            FailAllocationAfter(n);
            parsed = Parse(file) != 0;
            FailAllocationAfter(0);
            if (!parsed) EXPECT_TRUE(IsEmpty(anim)) << n;
        }
        ASSERT_TRUE(parsed);
    }
}

TEST_F(SpriteLoadingTest, ModeTwoFilesStayPackedAfterTheLoad) {
    std::vector<SpriteArtFrame> frames;
    // Only three different pictures, repeated, so frames 0, 3 and 6 are the same image while their
    // neighbours differ.
    for (int i = 0; i < 7; ++i) frames.push_back(Blob(i % 3, 36, 36));
    const Bytes file = zdat::WriteSpriteFile(frames, 2, OnePalette(GreyRamp()));
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(Load(file), 1);
    EXPECT_EQ(anim.StorageMode, 2);
    SpriteInstance inst{};
    inst.Animation = &anim;
    // Jumps forward by three and then back from 6 to 1, so a frame must come out right whichever
    // one was expanded before it.
    for (int i : {0, 3, 6, 1}) {
        inst.Frame = i;
        ASSERT_EQ(ExpandCurrentFrame(inst.Animation, inst.Frame), 1);
        // The pixels are asked for through this call rather than read from the frame, which stays
        // packed. At 1024 nothing is rescaled, so they must equal the art exactly.
        const uint8_t* px = FramePixelsToDraw(&anim, i);
        EXPECT_EQ(Bytes(px, px + 36 * 36), frames[i].pixels) << i;
    }
}

}  // namespace
