// Bitmap fonts and text layers: the compiled-in glyph lists, text widths,
// drawing with its clipping on a writer-built font, the loading of the fonts
// and the HUD layers per screen width, and zdat font render from the shell.
#include "graphics/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/animation.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "lib/font_writer.h"
#include "lib/sprite_writer.h"
#include "platform/display.h"
#include "platform/png_capture.h"
#include "raster_test_util.h"
#include "resources/helpers.h"
#include "support/engine_state.h"
#include "support/headless_platform.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A grey ramp with distinct entries, in 8-bit components.
Bytes RampPalette() {
    // 256 entries of three bytes each, red, green, blue. Red equals the index, so no two entries
    // match. Entry 77, for example, is (77, 178, 38), because 77 / 2 drops the half.
    Bytes p(768);
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<uint8_t>(i);
        p[3 * i + 1] = static_cast<uint8_t>(255 - i);
        p[3 * i + 2] = static_cast<uint8_t>(i / 2);
    }
    return p;
}

// The test font: three glyphs of widths 2, 3 and 4, 8 rows high; the third
// is character 200, a byte that is negative as a signed char.
const GlyphListEntry kTestGlyphs[] = {{'A', 2, {}}, {'B', 3, {}}, {200, 4, {}}, {0, 0, {}}};
// These three values go into each TestFont. A space moves the pen 3 columns, and with spacing on
// each drawn glyph adds 2 more.
constexpr int32_t kTestHeight = 8;
constexpr int32_t kTestSpace = 3;
constexpr int32_t kTestSpacing = 2;

// Pixel (k, r) of glyph g: 0 on every third diagonal, else a value that names
// the glyph, the row and the column.
uint8_t GlyphPixel(int g, int r, int k) {
    // With the test font the opaque values stay apart: glyph 0 uses at most 41, glyph 1 lies in
    // 50..80 and glyph 2 ends at 10 + 80 + 28 + 3 = 121. No opaque pixel is therefore 0, the
    // transparent index. On long lists the cast wraps modulo 256, so the pixel values no longer
    // name a glyph.
    return (r + k) % 3 == 0 ? 0 : static_cast<uint8_t>(10 + 40 * g + 4 * r + k);
}

// Builds one row-major buffer per listed glyph, in list order, as the font writer takes them.
// GlyphListLength stops before the terminator, so no buffer is made for it.
std::vector<Bytes> PatternGlyphs(const GlyphListEntry* list, int32_t height) {
    std::vector<Bytes> glyphs;
    for (int32_t g = 0; g < GlyphListLength(list); ++g) {
        Bytes b(static_cast<size_t>(list[g].Width) * height);
        for (int32_t r = 0; r < height; ++r)
            for (int32_t k = 0; k < list[g].Width; ++k) b[r * list[g].Width + k] = GlyphPixel(g, r, k);
        glyphs.push_back(b);
    }
    return glyphs;
}

// Solid glyphs in alternating colours, so that their columns can be told apart.
std::vector<Bytes> SolidGlyphs(const GlyphListEntry* list, int32_t height) {
    // Even list positions get 120 and odd ones 60, so two neighbours in the strip never share a
    // colour. The shell render test counts its colour runs on this.
    std::vector<Bytes> glyphs;
    for (int32_t g = 0; g < GlyphListLength(list); ++g)
        glyphs.push_back(
            Bytes(static_cast<size_t>(list[g].Width) * height, static_cast<uint8_t>(g % 2 ? 60 : 120)));
    return glyphs;
}

// A refusal by the writer is recorded as a test failure with its reason, but the empty file is
// still returned and the calling test runs on.
Bytes FontFile(const GlyphListEntry* list, int32_t height, const zdat::FontStripOptions& options = {},
               bool solid = false) {
    std::string why;
    Bytes file =
        zdat::WriteFontFile(list, height, solid ? SolidGlyphs(list, height) : PatternGlyphs(list, height),
                            RampPalette(), options, &why);
    EXPECT_FALSE(file.empty()) << why;
    return file;
}

// A font record of the test's own, its strip freed at the end.
struct TestFont {
    // The member initialiser zeroes the font before this body runs, and strncpy writes at most
    // size - 1 bytes, so the path stays terminated even when it is cut. Tests that need another
    // list or height overwrite those fields before calling LoadFont.
    explicit TestFont(const char* path) {
        std::strncpy(font.Path, path, sizeof(font.Path) - 1);
        font.GlyphHeight = kTestHeight;
        font.SpaceWidth = kTestSpace;
        font.LetterSpacing = kTestSpacing;
        font.GlyphList = kTestGlyphs;
    }
    // This also runs for fonts whose load failed, such as the ones built on "none" and
    // "MISSING.IMG".
    ~TestFont() { FreeAnimation(&font.Strip); }
    BitmapFont font{};
};

// Keeps the screen at 4:3, so 1024 gives 768, 800 gives 600 and 640 gives 480. The fields are
// filled in before the descriptor set-up, which works on the same Display.
void UseDisplay(int32_t width, DisplayFormat format) {
    Display.width = width;
    Display.height = width * 3 / 4;
    Display.format = format;
    SetupDisplayDescriptor(&Display);
}

// Each test starts from a reset engine on a 1024 wide 32-bit display with its sprite instances
// reset. Tests that need another mode call UseDisplay again.
class FontsTest : public zeph_test::HeadlessPlatformTest {
  protected:
    // The platform comes up first and the engine state is reset before the display is chosen, as a
    // reset after UseDisplay could undo that choice.
    void SetUp() override {
        HeadlessPlatformTest::SetUp();
        zeph_test::ResetEngineState();
        UseDisplay(1024, kDisplayFormat32Bit);
        ResetSpriteInstances();
    }
    // A layer's canvas belongs to its animation slot, so the slots are freed while they still hold
    // the pointers, ahead of the engine reset. The base class goes last, the reverse of SetUp.
    void TearDown() override {
        // Canvases of layers the tests made themselves.
        for (SpriteAnimation& a : SpriteAnimations) FreeAnimation(&a);
        zeph_test::ResetEngineState();
        HeadlessPlatformTest::TearDown();
    }
};

// Glyphs sit side by side in the strip without gaps, so the sum of their widths is the strip's
// width.
int32_t ListSum(const GlyphListEntry* list) {
    int32_t sum = 0;
    for (int32_t i = 0; i < GlyphListLength(list); ++i) sum += list[i].Width;
    return sum;
}

// Compares the built-in font records with written-out values, then checks the lookup table that
// LoadFont derives from each list.
TEST_F(FontsTest, CompiledInFontsAndTheirGlyphOffsets) {
    struct Case {
        BitmapFont* font;
        const char* path;
        int32_t height, space, spacing, glyphs, stripWidth;
        const char* order;
    };
    const Case cases[] = {
        {&MsgFont, "RES\\FONT\\MSG_FONT.IMG", 22, 5, 2, 91, 1342,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789~!@#$%^&*()_+-=?/{}[]|\\.,;:'\""},
        {&Dig1024Font, "RES\\FONT\\DIG_1024.IMG", 14, 6, 2, 15, 149, "0123456789.,:;/"},
        {&Dig800Font, "RES\\FONT\\DIG_800.IMG", 10, 5, 1, 15, 124, "0123456789.,:;/"},
        {&Dig640Font, "RES\\FONT\\DIG_640.IMG", 8, 4, 1, 15, 86, "0123456789.,:;/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(c.font->Path, c.path);
        EXPECT_EQ(c.font->GlyphHeight, c.height);
        EXPECT_EQ(c.font->SpaceWidth, c.space);
        EXPECT_EQ(c.font->LetterSpacing, c.spacing);
        // This has to stop the test on a mismatch, because the loops below index both the list and
        // the order string up to c.glyphs.
        ASSERT_EQ(GlyphListLength(c.font->GlyphList), c.glyphs);
        EXPECT_EQ(ListSum(c.font->GlyphList), c.stripWidth);
        for (int32_t i = 0; i < c.glyphs; ++i)
            EXPECT_EQ(c.font->GlyphList[i].Character, uint8_t(c.order[i])) << i;

        // No file: the load fails, but the table is built first.
        EXPECT_EQ(LoadFont(c.font), 0);
        EXPECT_EQ(c.font->StripPixels, nullptr);
        // The expected offset is a running sum: a glyph starts at the column where the one before
        // it in the list ended.
        int32_t offset = 0;
        int32_t withGlyph = 0;
        for (int32_t i = 0; i < c.glyphs; ++i) {
            const GlyphInfo& g = c.font->Glyphs[c.font->GlyphList[i].Character];
            EXPECT_EQ(g.Character, c.font->GlyphList[i].Character);
            EXPECT_EQ(g.Width, c.font->GlyphList[i].Width);
            EXPECT_EQ(g.Offset, offset);
            offset += g.Width;
        }
        // Counting table entries that are not kNoGlyph shows two things at once: characters
        // outside the list have no glyph, and no character is listed twice, since a duplicate
        // would make the count fall short.
        for (const GlyphInfo& g : c.font->Glyphs) withGlyph += g.Width != kNoGlyph;
        EXPECT_EQ(withGlyph, c.glyphs);
    }
    // Spot widths of the lists.
    EXPECT_EQ(MsgFont.Glyphs['M'].Width, 26);
    // The double quote is the last glyph of the list, so its offset is the strip width less its
    // own width, 1342 - 8 = 1334. In the same way '/' closes the digit list at 149 - 12 = 137.
    EXPECT_EQ(MsgFont.Glyphs['"'].Width, 8);
    EXPECT_EQ(MsgFont.Glyphs['"'].Offset, 1342 - 8);
    EXPECT_EQ(Dig1024Font.Glyphs['/'].Offset, 149 - 12);
    // The space is not a glyph in the strip. Its advance comes from the font's SpaceWidth.
    EXPECT_EQ(MsgFont.Glyphs[' '].Width, kNoGlyph);
}

TEST_F(FontsTest, GlyphListsEndAtZeroOr255AndAfter256Entries) {
    // 300 entries without a terminator: the count has to stop at 256 by itself.
    std::vector<GlyphListEntry> list(300, GlyphListEntry{'x', 1, {}});
    EXPECT_EQ(GlyphListLength(list.data()), 256);
    // The terminating entry is not counted, so a 255 at index 5 leaves a length of 5.
    list[5].Character = 255;
    EXPECT_EQ(GlyphListLength(list.data()), 5);
    EXPECT_EQ(GlyphListLength(nullptr), 0);
    BitmapFont font{};
    EXPECT_EQ(LoadFont(&font), 0);  // no glyph list
}

TEST_F(FontsTest, TextWidths) {
    // TextWidth reads the table that LoadFont builds and not the glyph list, so even listed digits
    // have no width yet.
    EXPECT_EQ(TextWidth(&Dig800Font, "10", 1), 0) << "no glyphs before the table is built";
    // The results are ignored on purpose: no font file is present, yet the table gets built before
    // the load fails, and widths need nothing more.
    for (BitmapFont* f : {&MsgFont, &Dig800Font, &Dig640Font}) LoadFont(f);
    TestFont testFont("none");
    BitmapFont& test = testFont.font;
    LoadFont(&test);
    struct Case {
        const BitmapFont* font;
        const char* text;
        int32_t spacing, width;
    };
    // Letter spacing follows each glyph, the last one included, but not a space. "10:5" is 30
    // wide, and 34 with four spacings of 1. "1 2" goes from 15 to 17, two spacings and not three.
    // Characters without a glyph add neither width nor spacing. Bytes such as \xC8 must be looked
    // up as unsigned, which gives 4 + 2 + 4 + 2 = 12 for two of them.
    const Case cases[] = {
        {&Dig800Font, "10:5", 1, 34}, {&Dig800Font, "10:5", 0, 30}, {&Dig640Font, "1 2", 0, 15},
        {&Dig640Font, "1 2", 1, 17},  {&Dig800Font, "1a0", 0, 16},  {&Dig800Font, "Zz", 1, 0},
        {&Dig800Font, "", 1, 0},      {&MsgFont, "Ab", 1, 38},      {&MsgFont, "A b", 0, 39},
        {&test, "A\xC8", 0, 6},       {&test, "\xC8\xC8", 1, 12},   {&Dig800Font, "\xC8\xFF", 1, 0},
        {&Dig800Font, "1", 2, 6},  // only spacing 1 adds the letter spacing
    };
    for (const Case& c : cases) EXPECT_EQ(TextWidth(c.font, c.text, c.spacing), c.width) << c.text;
    // A zeroed record has no glyph list and no built table, and still measures as 0.
    BitmapFont none{};
    EXPECT_EQ(TextWidth(&none, "1", 1), 0);
}

// A layer of the given size on a writer-built test font, in slot 450.
class TestLayer {
  public:
    // A stripWidth of 0 leaves the strip wide enough for the three glyphs. A value such as 7 cuts
    // it off inside the last one.
    TestLayer(int32_t width, int32_t height, int32_t stripWidth = 0)
        : testFont("T.IMG"), font(testFont.font) {
        zdat::FontStripOptions options;
        options.stripWidth = stripWidth;
        zdat::WriteBytesToFile("T.IMG", FontFile(kTestGlyphs, kTestHeight, options));
        EXPECT_EQ(LoadFont(&font), 1);
        // Animation and instance slot are both 450, the position is the origin and 32767 is the
        // depth the instance gets while the layer is shown.
        layer = TextLayer{450, 450, 0, 0, 32767, width, height, &font, -1, nullptr, 0, 0};
        EXPECT_EQ(CreateTextLayer(&layer), 1);
        // Starts as a cleared canvas, with index 0 everywhere.
        expected.assign(static_cast<size_t>(width) * height, 0);
    }
    // Glyph g pasted with its top-left at (x, y): the oracle of the cases.
    void Expect(int g, int32_t x, int32_t y) {
        // Works pixel by pixel from GlyphPixel, apart from the strip and the drawing code under
        // test. Pixels off the canvas and transparent ones are skipped, so an earlier glyph stays
        // visible through a later one, and calls must come in drawing order.
        for (int32_t r = 0; r < kTestHeight; ++r)
            for (int32_t k = 0; k < kTestGlyphs[g].Width; ++k) {
                const int32_t cx = x + k, cy = y + r;
                if (cx < 0 || cy < 0 || cx >= layer.Width || cy >= layer.Height || GlyphPixel(g, r, k) == 0)
                    continue;
                expected[cy * layer.Width + cx] = GlyphPixel(g, r, k);
            }
    }
    // Copies Width * Height bytes, so it needs a layer whose creation succeeded.
    Bytes Canvas() const { return Bytes(layer.Canvas, layer.Canvas + expected.size()); }

    // Declared first, so the scratch folder exists before the constructor body writes T.IMG and is
    // removed after the font is gone.
    ScratchDir dir;
    TestFont testFont;
    // Refers into testFont and must stay declared after it, because members are initialised in
    // declaration order.
    BitmapFont& font;
    TextLayer layer{};
    Bytes expected;
};

TEST_F(FontsTest, DrawnTextMatchesGlyphPlacementsByHand) {
    // Indexes into kTestGlyphs, for glyphs 2, 3 and 4 columns wide.
    constexpr int A = 0, B = 1, C = 2;
    struct Placement {
        int glyph;
        int32_t x, y;
    };
    // Each case lists where its glyphs must land. Centring halves with integer division: 75 - 9 /
    // 2 = 71, and 75 - 15 / 2 = 68 with spacing. In the space case A takes 2 + 2 columns and the
    // space 3, so B starts at 7 and the last A at 7 + 3 + 2 = 12. The literal is split after \x01
    // because a following A would be read as another hex digit.
    struct Case {
        const char* name;
        int32_t x, y;
        const char* text;
        int32_t alignment, spacing;
        std::vector<Placement> glyphs;
    };
    // Widths 2 + 3 + 4 = 9; with spacing 2 after each glyph, 15.
    const Case cases[] = {
        {"left", 5, 10, "AB\xC8", 0, 0, {{A, 5, 10}, {B, 7, 10}, {C, 10, 10}}},
        {"left, spacing", 5, 10, "AB\xC8", 0, 1, {{A, 5, 10}, {B, 9, 10}, {C, 14, 10}}},
        {"centred: 75 - 9/2", 75, 0, "AB\xC8", 1, 0, {{A, 71, 0}, {B, 73, 0}, {C, 76, 0}}},
        {"centred, spacing: 75 - 15/2", 75, 0, "AB\xC8", 1, 1, {{A, 68, 0}, {B, 72, 0}, {C, 77, 0}}},
        {"right at the edge", 150, 20, "AB\xC8", 2, 0, {{A, 141, 20}, {B, 143, 20}, {C, 146, 20}}},
        {"right, spacing: ends one spacing short",
         150,
         20,
         "AB\xC8",
         2,
         1,
         {{A, 135, 20}, {B, 139, 20}, {C, 144, 20}}},
        {"negative x", -3, 0, "AB\xC8", 0, 0, {{A, -3, 0}, {B, -1, 0}, {C, 2, 0}}},
        {"top 5 rows at y 115", 5, 115, "AB", 0, 0, {{A, 5, 115}, {B, 7, 115}}},
        {"bottom 2 rows at y -6", 5, -6, "B", 0, 0, {{B, 5, -6}}},
        {"space advances, unknown skipped",
         0,
         30,
         "A Bz\x01"
         "A",
         0,
         1,
         {{A, 0, 30}, {B, 7, 30}, {A, 12, 30}}},
        {"past the right edge",
         148,
         40,
         "\xC8"
         "A",
         0,
         0,
         {{C, 148, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new layer for each case, since drawing adds to what the canvas already holds.
        TestLayer t(150, 120);
        DrawLayerText(&t.layer, c.x, c.y, c.text, c.alignment, c.spacing);
        for (const Placement& p : c.glyphs) t.Expect(p.glyph, p.x, p.y);
        EXPECT_EQ(t.Canvas(), t.expected);
        EXPECT_EQ(t.layer.Drawn, 1);
    }
}

TEST_F(FontsTest, RightAlignedTextEndsAtTheEdgeOnlyWithoutSpacing) {
    TestLayer t(150, 120);
    // Glyph C's column 3 has an opaque pixel in row 0 ((0 + 3) % 3 == 0 is
    // transparent, so take row 1).
    DrawLayerText(&t.layer, 150, 0, "\xC8", 2, 0);
    // C starts at 150 - 4 = 146, so its column 3 falls on 149, the last column. In row 1 that
    // pixel is opaque, as (1 + 3) % 3 is 1.
    EXPECT_NE(t.layer.Canvas[1 * 150 + 149], 0);
    ClearTextLayer(&t.layer);
    DrawLayerText(&t.layer, 150, 0, "\xC8", 2, 1);
    // With spacing the text measures 6 and starts at 144. C then ends at column 147, and the two
    // columns of trailing spacing, 148 and 149, stay empty.
    EXPECT_EQ(t.layer.Canvas[1 * 150 + 149], 0);
    EXPECT_EQ(t.layer.Canvas[1 * 150 + 148], 0);
    EXPECT_NE(t.layer.Canvas[1 * 150 + 147], 0);
}

TEST_F(FontsTest, SmallCanvasBytesWrittenOut) {
    // 6 x 3 canvas, "AB" at x -1, y -5: column 1 of A and B's three columns,
    // glyph rows 5..7 on canvas rows 0..2.
    TestLayer t(6, 3);
    // The bytes below are written out by hand and do not go through Expect, so this case also
    // guards against an error shared by the oracle and the drawing code.
    DrawLayerText(&t.layer, -1, -5, "AB", 0, 0);
    // A (g 0): value 10 + 4r + k; B (g 1): 50 + 4r + k; 0 where (r + k) % 3 == 0.
    const Bytes expected = {
        0,           50 + 20 + 0, 0,           50 + 20 + 2, 0, 0,  // r 5: A k1 -> 0, B k0, B k1 -> 0, B k2
        10 + 24 + 1, 0,           50 + 24 + 1, 50 + 24 + 2, 0, 0,  // r 6: A k1, B k0 -> 0, B k1, B k2
        10 + 28 + 1, 50 + 28 + 0, 50 + 28 + 1, 0,           0, 0,  // r 7: A k1, B k0, B k1, B k2 -> 0
    };
    EXPECT_EQ(t.Canvas(), expected);
}

// C spans strip columns 5..8 and the strip ends at 7. Drawing ends there for the whole string, so
// the B after it is missing too, although its own columns fit.
TEST_F(FontsTest, DrawingStopsAtAGlyphPastTheStripsEnd) {
    // Strip 7 wide: A (0..1) and B (2..4) fit, C (5..8) does not.
    TestLayer t(150, 120, 7);
    EXPECT_EQ(t.font.StripWidth, 7);
    DrawLayerText(&t.layer, 0, 0,
                  "A\xC8"
                  "B",
                  0, 0);
    t.Expect(0, 0, 0);
    EXPECT_EQ(t.Canvas(), t.expected);
}

// B goes to columns 0..2 and A to 1..2. In row 0, A's first pixel is transparent and leaves B's 51
// in column 1, while its second writes 11 over B's 52 in column 2.
TEST_F(FontsTest, DrawingNeverClears) {
    TestLayer t(150, 120);
    // A one column in: its transparent pixels keep B's opaque ones.
    DrawLayerText(&t.layer, 0, 0, "B", 0, 0);
    DrawLayerText(&t.layer, 1, 0, "A", 0, 0);
    // Same order as the draws above, since A has to win where both are opaque.
    t.Expect(1, 0, 0);
    t.Expect(0, 1, 0);
    EXPECT_EQ(t.Canvas(), t.expected);
    ClearTextLayer(&t.layer);
    EXPECT_EQ(t.Canvas(), Bytes(t.expected.size(), 0));
    EXPECT_EQ(t.layer.Cleared, 0);
}

// An instance's depth carries the visibility: the layer's own depth while shown, -1 while hidden.
// Only the show and hide calls change the Shown flag here; clearing and drawing have to follow it.
TEST_F(FontsTest, VisibilityFollowsTheShownFlagAcrossClearAndDraw) {
    TestLayer t(150, 120);
    SpriteInstance& instance = SpriteInstances[450];
    EXPECT_EQ(instance.Animation, &SpriteAnimations[450]);
    EXPECT_EQ(t.layer.Shown, 1);
    EXPECT_EQ(t.layer.Cleared, 0);
    DrawLayerText(&t.layer, 0, 0, "A", 0, 0);
    EXPECT_EQ(instance.Depth, 32767);
    HideTextLayer(&t.layer);
    EXPECT_EQ(t.layer.Shown, 0);
    EXPECT_EQ(instance.Depth, -1);
    ClearTextLayer(&t.layer);
    DrawLayerText(&t.layer, 0, 0, "A", 0, 0);
    // Drawing sets the depth from the flag, so new text must not bring a hidden layer back.
    EXPECT_EQ(instance.Depth, -1);
    ShowTextLayer(&t.layer);
    EXPECT_EQ(instance.Depth, 32767);
    ClearTextLayer(&t.layer);
    EXPECT_EQ(instance.Depth, 32767);
    DrawLayerText(&t.layer, 0, 0, "A", 0, 0);
    EXPECT_EQ(instance.Depth, 32767);
}

// The screen pixel at (x, y) of the presented buffer, as a 32-bit value of its bytes.
uint32_t FrontPixel(int32_t x, int32_t y) {
    // Rows are found through the chain's pitch and not through width times pixel size, as a row
    // may be padded.
    const plat::DisplayChainInfo info = plat::GetDisplayChainInfo();
    const uint8_t* p = plat::ChainBufferPixels(info.front) + size_t(y) * size_t(info.pitch) +
                       size_t(x) * size_t(Display.bytesPerPixel);
    // On the 8-bit display a single byte is copied. The zero start keeps the other three bytes
    // defined, so the value equals the palette index.
    uint32_t v = 0;
    std::memcpy(&v, p, size_t(Display.bytesPerPixel));
    return v;
}

TEST_F(FontsTest, AComposedFrameShowsTheTextOverTheBackgroundAndFollowsTheShownFlag) {
    for (DisplayFormat format : {kDisplayFormat8Bit, kDisplayFormat32Bit}) {
        SCOPED_TRACE(format);
        // The render buffers' set-up zeroes the animations: free the last round's canvas first.
        for (SpriteAnimation& a : SpriteAnimations) FreeAnimation(&a);
        zeph_test::ResetEngineState();
        Display.width = 1024;
        Display.height = 768;
        Display.format = format;
        // One back buffer next to the front one. The count is set before the display is
        // initialised.
        DisplayDevice.BackBufferCount = 1;
        SetupDisplayDescriptor(&Display);
        ASSERT_EQ(InitDirectDraw(), 1);
        ASSERT_EQ(SetVideoMode(1024, 768, format == kDisplayFormat8Bit ? 8 : 32), 1);
        ASSERT_EQ(InitRenderBuffers(), 1);
        // Keeps the strip's indexes as they are in the file, so on the 8-bit display a screen byte
        // can be compared with GlyphPixel directly.
        RemapSpritesToPalette = 0;
        // Neither value can be mistaken for text: glyph B uses indexes 50..80, and no ramp entry
        // among them has this colour.
        const uint32_t background = format == kDisplayFormat8Bit ? 33 : 0x00405060;
        for (int32_t i = 0; i < Display.width * Display.height; ++i)
            std::memcpy(Display.backgroundBuffer + size_t(i) * size_t(Display.bytesPerPixel), &background,
                        size_t(Display.bytesPerPixel));

        TestLayer t(20, 10);
        // The instance gets its position when the layer is created, so a new X and Y need a second
        // CreateTextLayer. That call replaces the canvas already in slot 450.
        t.layer.X = 100;
        t.layer.Y = 200;
        ASSERT_EQ(CreateTextLayer(&t.layer), 1);  // again, at its place
        DrawLayerText(&t.layer, 0, 0, "B", 0, 0);
        const Bytes p = RampPalette();
        // What the screen shows for canvas pixel (k, r) of glyph B at (100 + k, 200 + r).
        auto shown = [&](int32_t k, int32_t r) -> uint32_t {
            // Three outcomes: index 0 lets the background through, an 8-bit screen holds the index
            // itself, and a 32-bit screen holds the palette colour with red in bits 16..23.
            const uint8_t index = GlyphPixel(1, r, k);
            if (index == 0) return background;
            if (format == kDisplayFormat8Bit) return index;
            return (uint32_t(p[3 * index]) << 16) | (uint32_t(p[3 * index + 1]) << 8) | p[3 * index + 2];
        };
        auto textShown = [&] {
            for (int32_t r = 0; r < kTestHeight; ++r)
                for (int32_t k = 0; k < 3; ++k)
                    if (FrontPixel(100 + k, 200 + r) != shown(k, r)) return false;
            return true;
        };
        // Requires the background at each of glyph B's 24 pixels, so one leftover text pixel fails
        // it.
        auto nothingShown = [&] {
            for (int32_t r = 0; r < kTestHeight; ++r)
                for (int32_t k = 0; k < 3; ++k)
                    if (FrontPixel(100 + k, 200 + r) != background) return false;
            return true;
        };
        // Four frames pass through both buffers more than once, so the presented one shows the
        // layer's present state and not an older picture. A failing ASSERT in here leaves only the
        // lambda, not the test.
        auto compose = [] {
            for (int i = 0; i < 4; ++i) ASSERT_EQ(ComposeFrame(), 1);
        };
        compose();
        EXPECT_TRUE(textShown());
        // Index 0 of the glyph shows the background; so does the rest of the canvas.
        EXPECT_EQ(FrontPixel(100, 200), background);
        // Canvas pixel (10, 5): inside the 20 x 10 layer but right of B's three columns.
        EXPECT_EQ(FrontPixel(110, 205), background);

        HideTextLayer(&t.layer);
        compose();
        EXPECT_TRUE(nothingShown());
        ClearTextLayer(&t.layer);
        DrawLayerText(&t.layer, 0, 0, "B", 0, 0);
        compose();
        EXPECT_TRUE(nothingShown()) << "clearing and drawing keep a hidden layer hidden";
        ShowTextLayer(&t.layer);
        compose();
        EXPECT_TRUE(textShown());
        ClearTextLayer(&t.layer);
        compose();
        EXPECT_TRUE(nothingShown()) << "a cleared layer shows nothing";
        DrawLayerText(&t.layer, 0, 0, "B", 0, 0);
        compose();
        EXPECT_TRUE(textShown());
    }
}

TEST_F(FontsTest, CreateTextLayerFreesWhatItsSlotHeld) {
    ScratchDir dir;
    zdat::WriteBytesToFile("T.IMG", FontFile(kTestGlyphs, kTestHeight));
    TestFont testFont("T.IMG");
    BitmapFont& font = testFont.font;
    ASSERT_EQ(LoadFont(&font), 1);
    SpriteAnimation& slot = SpriteAnimations[450];
    // Fills the slot with an older animation of two frames, pixel memory in the first, and lets
    // instance 7 show it. The layer's creation must clear that away.
    ASSERT_EQ(AllocAnimationFrames(&slot, 2), 1);
    slot.Frames[0].Pixels = static_cast<uint8_t*>(AllocZeroed(64));
    SpriteSetAnimation(&slot, &SpriteInstances[7]);
    TextLayer layer{450, 450, 0, 0, 5, 20, 10, &font, -1, nullptr, 0, 0};
    ASSERT_EQ(CreateTextLayer(&layer), 1);
    // Freeing detaches every instance that showed the old animation.
    EXPECT_EQ(SpriteInstances[7].Animation, nullptr);
    // Down from two frames to one, so the slot was rebuilt and not just patched.
    EXPECT_EQ(slot.FrameCount, 1);
    ASSERT_NE(slot.Frames, nullptr);
    const AnimationFrame& f = slot.Frames[0];
    EXPECT_EQ(f.Width, 20);
    EXPECT_EQ(f.Height, 10);
    EXPECT_EQ(f.PixelCount, 200);
    EXPECT_EQ(f.StoredRaw, 1);
    EXPECT_EQ(f.TransparentIndex, 0);
    // Canvas and frame share one block, owned through the slot. Freeing the slot's animation
    // leaves layer.Canvas dangling.
    EXPECT_EQ(f.Pixels, layer.Canvas);
    EXPECT_EQ(slot.StorageMode, 0);
    EXPECT_EQ(slot.BitsPerPixel, 8);
    EXPECT_EQ(slot.Version, 1);
    // The pixel lookup comes from the font's palette (32-bit display).
    ASSERT_NE(slot.PixelLookup, nullptr);
    const uint32_t* lookup = static_cast<const uint32_t*>(slot.PixelLookup);
    const Bytes p = RampPalette();
    // Entry 77 occupies palette bytes 231..233, which are 77, 178 and 38, so the expected value is
    // 0x4DB226.
    EXPECT_EQ(lookup[77], (uint32_t(p[231]) << 16) | (uint32_t(p[232]) << 8) | p[233]);
    EXPECT_EQ(SpriteInstances[450].X, 0);
    EXPECT_EQ(SpriteInstances[450].Animation, &slot);
}

TEST_F(FontsTest, CreateTextLayerRefusals) {
    ScratchDir dir;
    zdat::WriteBytesToFile("T.IMG", FontFile(kTestGlyphs, kTestHeight));
    TestFont testFont("T.IMG");
    TestFont missingFont("MISSING.IMG");
    BitmapFont& font = testFont.font;
    BitmapFont& notLoaded = missingFont.font;
    ASSERT_EQ(LoadFont(&font), 1);
    // The failed load leaves a font with a glyph list but no strip, which the last refusal case
    // needs.
    EXPECT_EQ(LoadFont(&notLoaded), 0);
    struct Case {
        const char* name;
        TextLayer layer;
    };
    // Each entry breaks one precondition and keeps the rest valid, so a refusal can be put down to
    // that one.
    Case cases[] = {
        {"animation slot 512", {512, 450, 0, 0, 5, 20, 10, &font, -1, nullptr, 0, 0}},
        {"instance slot 512", {450, 512, 0, 0, 5, 20, 10, &font, -1, nullptr, 0, 0}},
        {"no font", {450, 450, 0, 0, 5, 20, 10, nullptr, -1, nullptr, 0, 0}},
        {"font not loaded", {450, 450, 0, 0, 5, 20, 10, &notLoaded, -1, nullptr, 0, 0}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CreateTextLayer(&c.layer), 0);
        EXPECT_EQ(c.layer.Canvas, nullptr);
        // Drawing into a layer that was never created does nothing.
        ClearTextLayer(&c.layer);
        DrawLayerText(&c.layer, 0, 0, "A", 0, 0);
        // Drawn keeps its 0 and Cleared its -1, which shows that neither call got as far as
        // touching the layer.
        EXPECT_EQ(c.layer.Drawn, 0);
        EXPECT_EQ(c.layer.Cleared, -1);
    }
    // Each allocation failing in turn: the slot is left empty.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        TextLayer layer{450, 450, 0, 0, 5, 20, 10, &font, -1, nullptr, 0, 0};
        // Arms a failure for the n-th allocation from here on. It is switched off right after the
        // call, before any later allocation could be hit.
        FailAllocationAfter(n);
        const int32_t created = CreateTextLayer(&layer);
        FailAllocationAfter(0);
        // A layer made in such a round stays in slot 450 and is released by the next creation or
        // by TearDown.
        if (created) continue;  // fewer allocations than n
        // The canvas pointer must not outlive the failed creation, since drawing would write
        // through it.
        EXPECT_EQ(layer.Canvas, nullptr);
        EXPECT_EQ(SpriteAnimations[450].Frames, nullptr);
        EXPECT_EQ(SpriteAnimations[450].PixelLookup, nullptr);
    }
}

// The four font files, written by the font writer below a scratch folder.
void WriteFontFiles(const ScratchDir& dir, int32_t digStripHeightFor800 = 0) {
    // A height of 0 leaves the strip as tall as its glyphs, while 9 makes the 800 digit strip one
    // row shorter than the 10 it needs.
    zdat::FontStripOptions shortStrip;
    shortStrip.stripHeight = digStripHeightFor800;
    std::filesystem::create_directories(dir.path() + "/RES/FONT");
    dir.Put("RES/FONT/MSG_FONT.IMG", FontFile(MsgFontGlyphs, 22));
    dir.Put("RES/FONT/DIG_1024.IMG", FontFile(Dig1024Glyphs, 14));
    dir.Put("RES/FONT/DIG_800.IMG", FontFile(Dig800Glyphs, 10, shortStrip));
    dir.Put("RES/FONT/DIG_640.IMG", FontFile(Dig640Glyphs, 8));
}

TEST_F(FontsTest, FontsAndLayersPerScreenWidth) {
    ScratchDir dir;
    WriteFontFiles(dir);
    struct Case {
        int32_t width;
        BitmapFont* digits;
        int32_t stripWidth, levelX, levelY, scoreX, scoreY;
    };
    // The panel positions are those of the 1024 screen scaled by the width and cut to whole
    // pixels. At 640, level X is 35 * 640 / 1024 = 21.875, giving 21, and at 800 score Y is 636 *
    // 800 / 1024 = 496.875, giving 496.
    const Case cases[] = {
        {640, &Dig640Font, 86, 21, 385, 531, 397},
        {800, &Dig800Font, 124, 27, 481, 664, 496},
        {1024, &Dig1024Font, 149, 35, 616, 850, 636},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The fonts and HUD layers are globals, so without a reset the digit font of the previous
        // width would still be loaded and fail the check on the other fonts.
        zeph_test::ResetEngineState();
        UseDisplay(c.width, kDisplayFormat32Bit);
        ResetSpriteInstances();
        ASSERT_EQ(LoadFontsAndLayers(), 1);
        EXPECT_EQ(HudTextLayers[kLevelPanelLayer].Font, c.digits);
        EXPECT_EQ(HudTextLayers[kScorePanelLayer].Font, c.digits);
        EXPECT_EQ(HudTextLayers[kMessageLayer].Font, &MsgFont);
        // Strips keep their art size on every screen.
        EXPECT_EQ(c.digits->StripWidth, c.stripWidth);
        EXPECT_EQ(c.digits->StripHeight, c.digits->GlyphHeight);
        EXPECT_EQ(MsgFont.StripWidth, 1342);
        EXPECT_EQ(Display.scaled, c.width != 1024);
        // Just the digit font that fits the screen width is loaded; the other two must have no
        // strip.
        for (BitmapFont* other : {&Dig640Font, &Dig800Font, &Dig1024Font})
            if (other != c.digits) {
                EXPECT_EQ(other->StripPixels, nullptr);
            }

        // Slot 452 is the level panel, 451 the score panel and 450 the message layer.
        const SpriteInstance& level = SpriteInstances[452];
        const SpriteInstance& score = SpriteInstances[451];
        EXPECT_EQ(level.X, c.levelX);
        EXPECT_EQ(level.Y, c.levelY);
        EXPECT_EQ(score.X, c.scoreX);
        EXPECT_EQ(score.Y, c.scoreY);
        // Positions are scaled but canvases are not: they stay 150 x 120 and 300 x 300 at each
        // width, in line with the unscaled strips.
        const AnimationFrame& canvas = SpriteAnimations[452].Frames[0];
        EXPECT_EQ(canvas.Width, 150);
        EXPECT_EQ(canvas.Height, 120);
        EXPECT_EQ(SpriteAnimations[450].Frames[0].Width, 300);
        EXPECT_EQ(SpriteAnimations[450].Frames[0].Height, 300);
        // The message layer is created hidden; the panels show with their first text.
        EXPECT_LT(SpriteInstances[450].Depth, 0);
        DrawLayerText(&HudTextLayers[kLevelPanelLayer], 0, 0, "1:0", 0, 1);
        EXPECT_EQ(level.Depth, 32767);
    }
}

TEST_F(FontsTest, AShortDigitStripIsRefusedAndItsPanelsAreNotCreated) {
    ScratchDir dir;
    WriteFontFiles(dir, 9);  // DIG_800 one row short
    UseDisplay(800, kDisplayFormat32Bit);
    ResetSpriteInstances();
    // The result is 0 as soon as one part fails, yet the message layer, whose font did load, is
    // still created and usable, as checked further down.
    EXPECT_EQ(LoadFontsAndLayers(), 0);
    // The refused strip must be released as well, so that neither the font nor its animation keeps
    // half-loaded data.
    EXPECT_EQ(Dig800Font.StripPixels, nullptr);
    EXPECT_EQ(Dig800Font.Strip.Frames, nullptr);
    for (int32_t i : {kLevelPanelLayer, kScorePanelLayer}) {
        TextLayer& panel = HudTextLayers[i];
        EXPECT_EQ(panel.Canvas, nullptr);
        EXPECT_EQ(SpriteAnimations[panel.AnimationSlot].Frames, nullptr);
        ClearTextLayer(&panel);
        DrawLayerText(&panel, 0, 0, "12", 0, 1);
        EXPECT_EQ(panel.Drawn, 0);
        // With no canvas the draw must also leave the instance detached, or the panel would be
        // composed from an empty slot.
        EXPECT_EQ(SpriteInstances[panel.InstanceSlot].Animation, nullptr);
    }
    EXPECT_NE(HudTextLayers[kMessageLayer].Canvas, nullptr);
    DrawLayerText(&HudTextLayers[kMessageLayer], 0, 0, "Go", 0, 1);
    EXPECT_EQ(HudTextLayers[kMessageLayer].Drawn, 1);

    // A strip narrower than its glyphs stays accepted.
    zdat::FontStripOptions narrow;
    // The full strip is 124 wide. Height is a condition of loading, but width is not: drawing
    // checks the strip's end glyph by glyph instead.
    narrow.stripWidth = 100;
    dir.Put("RES/FONT/DIG_800.IMG", FontFile(Dig800Glyphs, 10, narrow));
    EXPECT_EQ(LoadFont(&Dig800Font), 1);
    EXPECT_EQ(Dig800Font.StripWidth, 100);
}

TEST_F(FontsTest, AStripStoredCompressedIsDrawnFromPlainPixels) {
    ScratchDir dir;
    zdat::SpriteArtFrame frame;
    frame.width = 40;
    // The strip is wider than the nine columns of its glyphs, and the remaining 31 columns stay 0.
    frame.height = kTestHeight;
    frame.pixels.assign(40 * kTestHeight, 0);
    for (int32_t r = 0; r < kTestHeight; ++r)
        for (int32_t k = 0; k < 9; ++k) frame.pixels[r * 40 + k] = 30;  // the three glyphs, solid
    zdat::SpriteFileParts parts;
    parts.palettes = RampPalette();
    std::string why;
    const Bytes file = zdat::WriteSpriteFile({frame}, 1, parts, &why);
    ASSERT_FALSE(file.empty()) << why;
    dir.Put("P.IMG", file);
    TestFont font("P.IMG");
    ASSERT_EQ(LoadFont(&font.font), 1);
    // StorageMode 0 means plain pixels. Drawing indexes the strip by row and column, so the load
    // has to unpack it first, and the comparison below covers its whole 40 x 8 area.
    EXPECT_EQ(font.font.Strip.StorageMode, 0);
    EXPECT_EQ(Bytes(font.font.StripPixels, font.font.StripPixels + frame.pixels.size()), frame.pixels);
}

TEST_F(FontsTest, StripRemappedOnThe8BitDisplayAndLiveColourTableUntouched) {
    ScratchDir dir;
    // The font's palette: entry 20 pure red, entry 21 pure green.
    Bytes palette(768, 0);
    // Byte 60 is the red of entry 20 (3 * 20), and byte 64 the green of entry 21 (3 * 21 + 1).
    palette[60] = 255;
    palette[64] = 255;
    const GlyphListEntry list[] = {{'1', 2, {}}, {'2', 2, {}}, {0, 0, {}}};
    std::string why;
    // Two glyphs of 2 x 4 pixels, so the strip is 4 x 4 with indexes 20, 20, 21, 21 in each row.
    const Bytes file = zdat::WriteFontFile(list, 4, {Bytes(8, 20), Bytes(8, 21)}, palette, {}, &why);
    ASSERT_FALSE(file.empty()) << why;
    dir.Put("F.IMG", file);
    // The colour maps filled inside the loop live in these tables, so they must be allocated
    // first.
    ASSERT_EQ(AllocInverseColourTables(), 1);

    for (DisplayFormat format : {kDisplayFormat8Bit, kDisplayFormat32Bit, kDisplayFormat565}) {
        SCOPED_TRACE(format);
        UseDisplay(800, format);
        // The game palette: red at 100, green at 200, everything else white.
        std::memset(GamePalette, 255, sizeof(GamePalette));
        // From all white, clearing green and blue leaves entry 100 red, and clearing red and blue
        // leaves entry 200 green. They are the exact matches for the font's entries 20 and 21.
        GamePalette[300 + 1] = GamePalette[300 + 2] = 0;
        GamePalette[600] = GamePalette[602] = 0;
        RemapSpritesToPalette = format == kDisplayFormat8Bit;
        SpriteTargetPalette = GamePalette;
        UseFileColourMaps = format != kDisplayFormat8Bit;
        // A live table that differs from the game's: a load that took the
        // file's colour maps would leave the game's behind.
        std::memset(GameInverseColourMap, 30, kInverseColourMapSize);
        std::memset(InverseColourMap, 40, kInverseColourMapSize);

        TestFont testFont("F.IMG");
        BitmapFont& font = testFont.font;
        // Replaces the constructor's list and height before the load, which builds the glyph table
        // from the one and checks the strip against the other.
        font.GlyphList = list;
        font.GlyphHeight = 4;
        ASSERT_EQ(LoadFont(&font), 1);
        EXPECT_EQ(font.StripWidth, 4);  // not rescaled at 800
        EXPECT_EQ(font.StripHeight, 4);
        // Only the 8-bit display remaps: 20 becomes 100 and 21 becomes 200. The deeper formats
        // keep the file's indexes and get their colours through the palette.
        const uint8_t left = format == kDisplayFormat8Bit ? 100 : 20;
        const uint8_t right = format == kDisplayFormat8Bit ? 200 : 21;
        EXPECT_EQ(Bytes(font.StripPixels, font.StripPixels + 16),
                  Bytes({left, left, right, right, left, left, right, right, left, left, right, right, left,
                         left, right, right}));
        // The font keeps the palette from its file even where the pixels were remapped to the
        // game's.
        EXPECT_EQ(Bytes(font.Palette, font.Palette + 768), palette);
        EXPECT_EQ(Bytes(InverseColourMap, InverseColourMap + kInverseColourMapSize),
                  Bytes(kInverseColourMapSize, 40));
        // The load has to give this flag back as it found it, or later sprite loads would treat
        // their colour maps differently.
        EXPECT_EQ(UseFileColourMaps, format != kDisplayFormat8Bit);
        EXPECT_EQ(Display.scaled, 1);
    }
}

TEST_F(FontsTest, SixBitPaletteIsWidenedIntoTheFontsPalette) {
    ScratchDir dir;
    Bytes palette(768);
    // Components run through 0..63, the range of six bits.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i % 64);
    const GlyphListEntry list[] = {{'1', 2, {}}, {0, 0, {}}};
    zdat::FontStripOptions options;
    options.paletteRange = 0;
    dir.Put("F.IMG", zdat::WriteFontFile(list, 2, {Bytes(4, 20)}, palette, options));
    TestFont testFont("F.IMG");
    BitmapFont& font = testFont.font;
    font.GlyphList = list;
    font.GlyphHeight = 2;
    ASSERT_EQ(LoadFont(&font), 1);
    // Widening multiplies by 4, so the top value 63 becomes 252 and not 255.
    for (int i = 0; i < 768; ++i) ASSERT_EQ(font.Palette[i], (i % 64) * 4) << i;
}

TEST_F(FontsTest, FontWriterRefusesArtThatDoesNotMatchItsList) {
    std::string why;
    // At 8 rows the three glyphs need 16, 24 and 32 bytes. The calls break one condition each: a
    // glyph missing, a glyph one byte short, and a palette of 700 bytes instead of 768.
    EXPECT_TRUE(zdat::WriteFontFile(kTestGlyphs, kTestHeight, {Bytes(16), Bytes(24)}, RampPalette(), {}, &why)
                    .empty());
    EXPECT_NE(why.find("glyphs"), std::string::npos) << why;
    EXPECT_TRUE(zdat::WriteFontFile(kTestGlyphs, kTestHeight, {Bytes(16), Bytes(23), Bytes(32)},
                                    RampPalette(), {}, &why)
                    .empty());
    EXPECT_TRUE(zdat::WriteFontFile(kTestGlyphs, kTestHeight, PatternGlyphs(kTestGlyphs, kTestHeight),
                                    Bytes(700), {}, &why)
                    .empty());
}

// The command goes through the system shell, so quotes and redirections work. The result is the
// exit code of a command that ended normally.
int Shell(const std::string& command) { return WEXITSTATUS(std::system(command.c_str())); }

TEST_F(FontsTest, ZdatFontRenderDrawsTheWholeGlyphList) {
    ScratchDir dir;
    dir.Put("dig640.img", FontFile(Dig640Glyphs, 8, {}, true));
    const std::string zdat = ZDAT_PATH;
    // The text is quoted because its ';' would otherwise end the shell command. At 86 columns from
    // x 1 the whole list fits on the 100 wide canvas.
    ASSERT_EQ(
        Shell(zdat + " font render DIG_640 dig640.img '0123456789.,:;/' --canvas 100x10 --x 1 --y 1 out.png"),
        0);
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(plat::ReadPngRgb("out.png", &width, &height, &pixels));
    ASSERT_EQ(width, 100);
    ASSERT_EQ(height, 10);
    const Bytes p = RampPalette();
    // PNG pixels come back with the alpha byte set, so it is added here. Entry 0 is the canvas
    // background.
    auto colour = [&](int i) {
        return 0xFF000000u | (uint32_t(p[3 * i]) << 16) | (uint32_t(p[3 * i + 1]) << 8) | p[3 * i + 2];
    };
    // Row 1 from column 1: runs of the glyphs' alternating colours, one run per glyph.
    std::vector<int32_t> runs;
    // A run ends where the colour changes, which happens at each glyph border because the
    // neighbours alternate. The run lengths must then equal the listed widths, so a glyph that is
    // missing, cut or shifted shows up.
    int32_t column = 1;
    while (column < width && pixels[width + column] != colour(0)) {
        const uint32_t c = pixels[width + column];
        int32_t run = 0;
        while (column < width && pixels[width + column] == c) ++run, ++column;
        runs.push_back(run);
    }
    std::vector<int32_t> listed;
    for (int32_t i = 0; i < GlyphListLength(Dig640Glyphs); ++i) listed.push_back(Dig640Glyphs[i].Width);
    EXPECT_EQ(runs, listed);
    EXPECT_EQ(pixels[0], colour(0));              // row 0 untouched
    EXPECT_EQ(pixels[width + 1], colour(120));    // glyph 0
    // The text covers rows 1..8, so row 9 is the first one below it.
    EXPECT_EQ(pixels[9 * width + 1], colour(0));  // below the 8 glyph rows

    // Centred and right alignment with spacing move the text as the game does.
    ASSERT_EQ(
        Shell(zdat + " font render DIG_640 dig640.img 11 --canvas 20x8 --x 20 --align right --spacing r.png"),
        0);
    ASSERT_TRUE(plat::ReadPngRgb("r.png", &width, &height, &pixels));
    // "11" with spacing is 10 wide: glyphs at 10..13 and 15..18, column 19 empty.
    EXPECT_EQ(pixels[9], colour(0));
    EXPECT_EQ(pixels[10], colour(60));  // '1' is glyph 1 of the list
    EXPECT_EQ(pixels[14], colour(0));
    EXPECT_EQ(pixels[18], colour(60));
    EXPECT_EQ(pixels[19], colour(0));

    // A strip the loader refuses: one line, exit code 1.
    zdat::FontStripOptions low;
    // One row less than the 8 the DIG_640 glyphs need, the same condition that LoadFontsAndLayers
    // fails on.
    low.stripHeight = 7;
    dir.Put("low.img", FontFile(Dig640Glyphs, 8, low, true));
    EXPECT_EQ(Shell(zdat + " font render DIG_640 low.img 1 x.png 2>err.txt"), 1);
    std::string err;
    {
        Bytes b;
        zdat::ReadBytesFromFile("err.txt", &b);
        err.assign(b.begin(), b.end());
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The message has to name the strip's actual height.
    EXPECT_NE(err.find("7"), std::string::npos) << err;
    EXPECT_EQ(Shell(zdat + " font render DIG_640 missing.img 1 x.png 2>/dev/null"), 1);
    // An unknown font name gives exit code 2, set apart from the 1 for a file that is missing or
    // refused.
    EXPECT_EQ(Shell(zdat + " font render NO_FONT dig640.img 1 x.png 2>/dev/null"), 2);
}

}  // namespace
