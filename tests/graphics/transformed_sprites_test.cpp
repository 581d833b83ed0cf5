// Transformed sprite drawing: right angles against numpy's rot90 on every
// display format (the 16-, 24- and 32-bit ones against the keyed blit of the
// turned frame), covered pixels against the polygon's shoelace area for
// seeded angles and quads, the clip's edges, and polygons that draw nothing.
#include "graphics/transformed_sprites.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/animation.h"
#include "graphics/blitters.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "lib/sprite_writer.h"
#include "platform/png_capture.h"
#include "resources/helpers.h"
#include "support/engine_state.h"
#include "support/oracle.h"
#include "support/run_command.h"

namespace {

// The script is found through the source tree, so the tests need that tree at run time.
const std::string kOracle = std::string(ZEPH_SOURCE_DIR) + "/tests/graphics/transformed_sprite_oracle.py";

// Runs the script in one of its two modes, rot90 or shoelace, with input on stdin. Callers expect
// one output line for each input line and check the count themselves.
bool RunOracle(const std::string& mode, const std::string& input, std::vector<std::string>* lines) {
    // numpy comes with the system's Python (python3-numpy), which a python3 earlier on the path may lack.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    return zeph_test::RunCommandWithInput(std::string(python) + " '" + kOracle + "' " + mode, input, lines);
}

// Two lowercase digits per byte, so 10 becomes 0a; the third char of the buffer holds the
// terminating zero.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

// The reverse of Hex: 0a4d gives 10 and 77. A lone dash stands for no bytes, since an empty field
// could not be read back from a line split at blanks.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One frame in animation slot 0 and an instance showing it.
struct OneFrame {
    // Call UseDisplay first, because the instance copies ScreenClip here. The global slot points
    // at this object's frame, and the frame at its pixels, so the object must stay where it was
    // built, and a second one alive at the same time would take over slot 0.
    OneFrame(int32_t w, int32_t h, int32_t hx, int32_t hy, uint8_t key, std::vector<uint8_t> px)
        : pixels(std::move(px)) {
        frame = {};
        frame.Width = w;
        frame.Height = h;
        frame.HotSpotX = hx;
        frame.HotSpotY = hy;
        frame.PixelCount = frame.StoredSize = w * h;
        frame.TransparentIndex = key;
        frame.Pixels = pixels.data();
        // Zeroing also leaves StorageMode at 0, which fits pixels that are stored plainly with
        // StoredSize equal to PixelCount.
        std::memset(&SpriteAnimations[0], 0, sizeof(SpriteAnimation));
        SpriteAnimations[0].FrameCount = 1;
        SpriteAnimations[0].Frames = &frame;
        instance = {};
        instance.Animation = &SpriteAnimations[0];
        instance.Transformed = 1;
        instance.Clip = ScreenClip;
    }
    // Slot 0 must not go on pointing at a frame that is about to be destroyed.
    ~OneFrame() { std::memset(&SpriteAnimations[0], 0, sizeof(SpriteAnimation)); }
    std::vector<uint8_t> pixels;
    AnimationFrame frame;
    SpriteInstance instance;
};

class TransformedSpritesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zeph_test::ResetEngineState();
        // Saved after the reset, so TearDown puts back the reset state and not what an earlier
        // test left.
        saved_ = Display;
    }
    void TearDown() override {
        // UseDisplay points Display.drawTarget into this fixture's target vector, which dies with
        // the fixture.
        Display = saved_;
        zeph_test::ResetEngineState();
    }
    // A packed screen of width x height in `format` over a seeded background.
    void UseDisplay(DisplayFormat format, int32_t width, int32_t height, uint32_t seed) {
        Display.width = width;
        Display.height = height;
        Display.format = format;
        SetupDisplayDescriptor(&Display);
        // Has to follow SetupDisplayDescriptor, which supplies bytesPerPixel for the format. Rows
        // have no padding, so the tests can address a pixel as (y * width + x) * bytesPerPixel.
        Display.pitch = width * Display.bytesPerPixel;
        // Right and Bottom hold the last column and row, width - 1 and height - 1. The transformed
        // draws leave both out, so they never reach the screen's last column or row.
        ScreenClip = {0, 0, width - 1, height - 1};
        CurrentClip = ScreenClip;
        // One generator feeds the background and then the lookup tables, so equal seeds give equal
        // screens and colours for the same format and size.
        std::mt19937 rng(seed);
        background.resize(size_t(Display.pitch) * size_t(height));
        for (uint8_t& b : background) b = uint8_t(rng());
        target = background;
        Display.drawTarget = target.data();
        lookup16.resize(256);
        lookup32.resize(256);
        for (int32_t i = 0; i < 256; ++i) {
            // The top byte stays zero, leaving a 24-bit colour.
            lookup32[size_t(i)] = rng() & 0xFFFFFF;
            lookup16[size_t(i)] = uint16_t(rng());
        }
        // Two-byte displays read 16-bit entries and the other formats get the 32-bit table. The
        // pointer refers to the fixture's vectors, which must not be resized while a draw may use
        // it.
        CurrentPixelLookup = Display.bytesPerPixel == 2 ? static_cast<const void*>(lookup16.data())
                                                        : static_cast<const void*>(lookup32.data());
    }
    // background is the screen as it was before the draw; target is the buffer drawn into.
    // Comparing them shows which pixels were touched.
    std::vector<uint8_t> background, target;
    std::vector<uint16_t> lookup16;
    std::vector<uint32_t> lookup32;

  private:
    DisplayDescriptor saved_;
};

// ---- right angles against numpy.rot90 --------------------------------------

TEST_F(TransformedSpritesTest, RightAnglesDrawNumpysRot90WithoutTheLastRowAndColumn) {
    // One draw to check. Angles are in tenths of a degree, so 900 is a quarter turn.
    struct Case {
        DisplayFormat format;
        int32_t w, h, hx, hy, angle;
        uint8_t key;
        std::vector<uint8_t> pixels;
    };
    // 5 formats, 5 sizes, 4 hot spots and 5 angles make 500 cases, all collected first so that
    // Python starts only once.
    std::vector<Case> cases;
    std::mt19937 rng(7);
    const int32_t sizes[][2] = {{7, 5}, {8, 6}, {9, 9}, {12, 7}, {2, 3}};
    for (DisplayFormat format = 0; format < 5; ++format)
        for (const auto& size : sizes) {
            const int32_t w = size[0], h = size[1];
            // The 8-bit display keys on the frame's index, the others on index 0.
            const uint8_t key = format == kDisplayFormat8Bit ? 3 : 0;
            std::vector<uint8_t> px(size_t(w * h));
            // About a quarter of the pixels are the key. Of the rest, roughly one in eight is the
            // index that keys on the other kind of display, 0 for 8-bit and 3 elsewhere, so a draw
            // that keys on the wrong index shows up.
            for (uint8_t& p : px) p = rng() % 4 == 0 ? key : uint8_t(rng() % 8 == 0 ? (key ? 0 : 3) : rng());
            // Top-left pixel, centre, bottom-right pixel, and one that is off centre on both axes.
            const int32_t hot[][2] = {{0, 0}, {w / 2, h / 2}, {w - 1, h - 1}, {1, h - 2}};
            for (const auto& hs : hot)
                for (int32_t angle : {0, 900, 1800, 2700, -900})
                    cases.push_back({format, w, h, hs[0], hs[1], angle, key, px});
        }
    // One line per case: width, height, quarter turns and pixels in hex. An angle of -900 is sent
    // as -1.
    std::string input;
    for (const Case& c : cases)
        input += std::to_string(c.w) + " " + std::to_string(c.h) + " " + std::to_string(c.angle / 900) + " " +
                 Hex(c.pixels) + "\n";
    std::vector<std::string> expected;
    const bool ran = RunOracle("rot90", input, &expected);
    // Answer i is matched to case i below, so the number of lines must be exactly the number of
    // cases.
    ZEPH_NEED_ORACLE(ran && expected.size() == cases.size(), "python3 with numpy");

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "format " << c.format << " frame " << c.w << "x" << c.h
                                        << " hot spot " << c.hx << "," << c.hy << " angle " << c.angle);
        // The longest frame side is 12, so from (19, 17) a corner lies at most 11 pixels away on
        // either axis and the 40 x 36 screen clips nothing.
        UseDisplay(c.format, 40, 36, uint32_t(i));
        OneFrame one(c.w, c.h, c.hx, c.hy, c.key, c.pixels);
        one.instance.X = 19;
        one.instance.Y = 17;
        one.instance.Angle = c.angle;
        DrawRotatedSprite(&one.instance);

        // The answer is the turned picture with its last row and column already removed: rows,
        // columns, then the pixels in hex.
        std::istringstream fields(expected[i]);
        int32_t rows = 0, cols = 0;
        std::string hex;
        fields >> rows >> cols >> hex;
        const std::vector<uint8_t> turned = FromHex(hex);
        ASSERT_EQ(turned.size(), size_t(rows * cols));
        // The turned rectangle's top-left: the least x and y of the turned corners.
        const int32_t k = ((c.angle / 900) % 4 + 4) % 4;
        // Cosine and sine for 0 to 3 quarter turns. The index k is brought into that range first:
        // -900 gives (-1 % 4 + 4) % 4 = 3, the same as 2700.
        const int32_t cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        int32_t left = INT32_MAX, top = INT32_MAX;
        // The corners are the first and last pixel, not one past it. For a 12 x 7 frame with hot
        // spot (0, 0) and one quarter turn, x is 19 + cy and y is 17 - cx, so left is 19 and top
        // is 17 - 11 = 6.
        for (int32_t cx : {-c.hx, c.w - 1 - c.hx})
            for (int32_t cy : {-c.hy, c.h - 1 - c.hy}) {
                left = std::min(left, one.instance.X + cx * cs[k][0] + cy * cs[k][1]);
                top = std::min(top, one.instance.Y - cx * cs[k][1] + cy * cs[k][0]);
            }
        // Without a turn the top-left is simply the position minus the hot spot, which checks the
        // corner formula above on its own.
        if (c.angle == 0) {
            ASSERT_EQ(left, 19 - c.hx);
            ASSERT_EQ(top, 17 - c.hy);
        }
        std::vector<uint8_t> want = background;
        if (c.format == kDisplayFormat8Bit) {
            // An odd number of quarter turns swaps the sides: 12 x 7 gives 6 rows of 11 unturned,
            // but 11 rows of 6 after one turn.
            ASSERT_EQ(rows, k % 2 ? c.w - 1 : c.h - 1);
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t col = 0; col < cols; ++col) {
                    const uint8_t v = turned[size_t(r * cols + col)];
                    // Pixels equal to the key leave the background in place. On this display the
                    // index itself is the stored byte.
                    if (v != c.key) want[size_t((top + r) * Display.pitch + left + col)] = v;
                }
        } else {
            // For the deeper formats the engine's own keyed blit supplies the expected picture,
            // writing into want instead of the display's target.
            BlitKeyed(left, top, cols, rows, turned.data(), want.data(), Display.pitch, 0);
        }
        // Comparing the whole buffer also catches pixels drawn outside the rectangle.
        ASSERT_EQ(target, want);
    }
}

// ---- other angles and quads against the shoelace area ----------------------

// The Part's vertex formula, written out here from the fixed-point helpers.
void RotatedCorners(const SpriteInstance& s, const AnimationFrame& f, int32_t out[8]) {
    int32_t c, sn;
    FixedCosSin(s.Angle, &c, &sn);
    // Corners run top-left, top-right, bottom-right, bottom-left, as offsets from the hot spot to
    // the outermost pixels.
    const int32_t cx[4] = {-f.HotSpotX, f.Width - 1 - f.HotSpotX, f.Width - 1 - f.HotSpotX, -f.HotSpotX};
    const int32_t cy[4] = {-f.HotSpotY, -f.HotSpotY, f.Height - 1 - f.HotSpotY, f.Height - 1 - f.HotSpotY};
    for (int32_t i = 0; i < 4; ++i) {
        // Offsets are shifted into 16.16, turned, and rounded down only once, after the sum. Since
        // y grows downwards on screen, cy is negated going in and the result is subtracted from
        // s.Y. With cosine 1 and sine 0 this comes to s.X + cx and s.Y + cy.
        out[2 * i] = s.X + ((FixedMul(cx[i] << 16, c) - FixedMul((-cy[i]) << 16, sn)) >> 16);
        out[2 * i + 1] = s.Y - ((FixedMul(cx[i] << 16, sn) + FixedMul((-cy[i]) << 16, c)) >> 16);
    }
}

// Counts bytes, so it counts pixels only on the 8-bit display.
int32_t CountValue(const std::vector<uint8_t>& t, uint8_t v) {
    return int32_t(std::count(t.begin(), t.end(), v));
}

TEST_F(TransformedSpritesTest, CoveredPixelsMatchThePolygonAreaWithinItsPerimeter) {
    // Every texel has this value while the key is 0, so each covered pixel is drawn and can be
    // counted.
    constexpr uint8_t kOpaque = 77;
    std::mt19937 rng(2024);
    // Four corners as x, y pairs, in the order the oracle reads them, with the number of pixels
    // the draw covered.
    struct Shape {
        int32_t v[8];
        int32_t count;
        int32_t reversedCount;  // quads only
    };
    std::vector<Shape> rotated, quads;
    auto fresh = [&] {
        UseDisplay(kDisplayFormat8Bit, 240, 200, 1);
        // The random background could contain 77 by chance; a flat 5 makes the count exact.
        std::fill(target.begin(), target.end(), 5);
    };
    for (int32_t n = 0; n < 200; ++n) {
        fresh();
        // Sides are at most 61, so no corner is further than about 85 pixels from the hot spot.
        // Around (120, 100) on a 240 x 200 screen nothing is clipped, which would spoil the area
        // comparison.
        const int32_t w = 2 + int32_t(rng() % 60), h = 2 + int32_t(rng() % 60);
        OneFrame one(w, h, int32_t(rng() % uint32_t(w)), int32_t(rng() % uint32_t(h)), 0,
                     std::vector<uint8_t>(size_t(w * h), kOpaque));
        one.instance.X = 120;
        one.instance.Y = 100;
        // From -3600 to 7199, so negative angles and angles beyond a full turn are covered too.
        one.instance.Angle = int32_t(rng() % 10800) - 3600;
        DrawRotatedSprite(&one.instance);
        Shape s{};
        RotatedCorners(one.instance, one.frame, s.v);
        s.count = CountValue(target, kOpaque);
        rotated.push_back(s);
    }
    for (int32_t n = 0; n < 200; ++n) {
        // Corners on an ellipse at rising angles: convex, clockwise on screen (y down).
        double a[4];
        for (double& t : a) t = std::uniform_real_distribution<double>(0, 2 * M_PI)(rng);
        std::sort(a, a + 4);
        // Corners closer than 0.3 radians, also across the wrap from the last to the first, would
        // make slivers. Such a set is drawn again without using up a turn, so there are exactly
        // 200 quads.
        if (a[1] - a[0] < 0.3 || a[2] - a[1] < 0.3 || a[3] - a[2] < 0.3 || a[0] + 2 * M_PI - a[3] < 0.3) {
            --n;
            continue;
        }
        // The radii keep x within 10 to 230 and y within 5 to 195, inside the screen.
        const double rx = std::uniform_real_distribution<double>(8, 110)(rng);
        const double ry = std::uniform_real_distribution<double>(8, 95)(rng);
        Shape s{};
        for (int32_t i = 0; i < 4; ++i) {
            s.v[2 * i] = int32_t(std::lround(120 + rx * std::cos(a[i])));
            s.v[2 * i + 1] = int32_t(std::lround(100 + ry * std::sin(a[i])));
        }
        // The frame's size has nothing to do with the quad's, so textures are both stretched and
        // shrunk.
        const int32_t w = 2 + int32_t(rng() % 40), h = 2 + int32_t(rng() % 40);
        OneFrame one(w, h, 0, 0, 0, std::vector<uint8_t>(size_t(w * h), kOpaque));
        one.instance.Quad = 1;
        // The second pass takes the corners as 0, 3, 2, 1, the same outline the other way round,
        // on a fresh screen so that its count starts from nothing.
        for (int32_t order : {0, 1}) {
            fresh();
            for (int32_t i = 0; i < 4; ++i) {
                const int32_t from = order == 0 ? i : (4 - i) % 4;
                one.instance.Corners[i] = {s.v[2 * from], s.v[2 * from + 1]};
            }
            DrawQuadSprite(&one.instance);
            (order == 0 ? s.count : s.reversedCount) = CountValue(target, kOpaque);
        }
        quads.push_back(s);
    }
    std::string input;
    // Rotated shapes go first and quads second; the loop over the answers relies on this when it
    // splits at 200.
    for (const auto* list : {&rotated, &quads})
        for (const Shape& s : *list) {
            for (int32_t v : s.v) input += std::to_string(v) + " ";
            input += "\n";
        }
    std::vector<std::string> areas;
    const bool ran = RunOracle("shoelace", input, &areas);
    ZEPH_NEED_ORACLE(ran && areas.size() == 400, "python3 with numpy");
    for (size_t i = 0; i < 400; ++i) {
        const Shape& s = i < 200 ? rotated[i] : quads[i - 200];
        double area = 0, perimeter = 0;
        std::istringstream(areas[i]) >> area >> perimeter;
        SCOPED_TRACE(testing::Message() << (i < 200 ? "rotated " : "quad ") << i % 200 << " area " << area);
        // Only pixels along the edges are open to rounding, so the error may grow with the outline
        // but not with the area. An unturned 11 x 7 frame has vertices 10 and 6 apart: area 60,
        // perimeter 32, and 10 x 6 = 60 pixels drawn.
        EXPECT_LE(std::fabs(s.count - area), perimeter) << s.count << " pixels";
        if (i >= 200) {
            EXPECT_EQ(s.reversedCount, 0) << "counter-clockwise corners draw nothing";
        }
    }
}

// ---- the clip's edges and polygons that draw nothing -----------------------

TEST_F(TransformedSpritesTest, ClippedSpansKeepTheirTexelsAndLeaveOutTheClipsRightColumnAndBottomRow) {
    // Values lie between 10 and 249, so none equals the key 1 and there are no holes in the quad.
    std::vector<uint8_t> px(16 * 12);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) px[size_t(y * 16 + x)] = uint8_t((x * 7 + y * 13) % 240 + 10);
    // One format for each pixel size of one, two and three bytes.
    for (DisplayFormat format : {kDisplayFormat8Bit, kDisplayFormat565, kDisplayFormat24Bit}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        UseDisplay(format, 90, 70, 3);
        OneFrame one(16, 12, 0, 0, 1, px);
        one.instance.Quad = 1;
        // Clockwise on screen; the area test shows that the opposite order draws nothing.
        const SpritePoint corners[4] = {{20, 10}, {70, 18}, {60, 55}, {12, 40}};
        std::copy(corners, corners + 4, one.instance.Corners);
        DrawQuadSprite(&one.instance);
        // The draw under the full-screen clip is the reference for every pixel of the clipped one.
        const std::vector<uint8_t> whole = target;

        target = background;
        Display.drawTarget = target.data();
        const ClipRect clip = {35, 15, 55, 40};
        // The draw is limited through CurrentClip; the instance's own Clip still holds the full
        // screen.
        CurrentClip = clip;
        DrawQuadSprite(&one.instance);
        const int32_t bpp = Display.bytesPerPixel;
        auto differs = [&](const std::vector<uint8_t>& t, int32_t x, int32_t y) {
            const size_t at = size_t(y * Display.pitch + x * bpp);
            return std::memcmp(&t[at], &background[at], size_t(bpp)) != 0;
        };
        // These four flags prove that the quad really crosses each side of the clip; without them
        // the pixel comparison could pass with nothing drawn there.
        bool leftColumn = false, topRow = false, rightColumn = false, bottomRow = false;
        for (int32_t y = 0; y < Display.height; ++y)
            for (int32_t x = 0; x < Display.width; ++x) {
                const size_t at = size_t(y * Display.pitch + x * bpp);
                // Left and Top belong to the clip, Right and Bottom do not: columns 35 to 54 and
                // rows 15 to 39 are drawn.
                const bool inside = x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
                // Inside, each pixel must equal the unclipped draw, so a span cut at the left has
                // to go on with the texel it would have had there and not start its texture again.
                const std::vector<uint8_t>& want = inside ? whole : background;
                ASSERT_EQ(std::memcmp(&target[at], &want[at], size_t(bpp)), 0) << "pixel " << x << "," << y;
                leftColumn |= x == clip.Left && differs(target, x, y);
                topRow |= y == clip.Top && differs(target, x, y);
                // Looks at the unclipped draw, to show that column 55 stays empty because of the
                // clip and not because the quad ends before it.
                rightColumn |= x == clip.Right && y > clip.Top && y < clip.Bottom && differs(whole, x, y);
                bottomRow |= y == clip.Bottom && x > clip.Left && x < clip.Right && differs(whole, x, y);
            }
        EXPECT_TRUE(leftColumn && topRow) << "the clip's left column and top row are drawn";
        EXPECT_TRUE(rightColumn && bottomRow) << "the unclipped draw reaches the right column and bottom row";
    }
}

TEST_F(TransformedSpritesTest, LevelQuadsFarVerticesAndMissingFramesDrawNothing) {
    UseDisplay(kDisplayFormat32Bit, 64, 48, 4);
    OneFrame one(10, 8, 2, 2, 0, std::vector<uint8_t>(80, 9));
    ClipRect box;
    // For states in which neither form may draw: tries both draws on the current instance and
    // expects the bounds to report 0 as well.
    auto check = [&](const char* what) {
        DrawRotatedSprite(&one.instance);
        DrawQuadSprite(&one.instance);
        EXPECT_EQ(target, background) << what;
        EXPECT_EQ(TransformedSpriteBounds(&one.instance, ScreenClip, &box), 0) << what;
    };
    // All corners have y 20, so the polygon has no height and covers no row.
    const SpritePoint level[4] = {{10, 20}, {50, 20}, {30, 20}, {5, 20}};
    std::copy(level, level + 4, one.instance.Corners);
    one.instance.Quad = 1;
    one.instance.X = one.instance.Y = 20;
    one.instance.Angle = 0;
    // The rotated form is fine here; only the level quad is empty.
    DrawQuadSprite(&one.instance);
    EXPECT_EQ(target, background) << "four corners on one row";

    // 40000 is more than 32767, the largest whole part a signed 16.16 number can hold.
    const SpritePoint far[4] = {{10, 10}, {40000, 12}, {30, 40}, {5, 30}};
    std::copy(far, far + 4, one.instance.Corners);
    DrawQuadSprite(&one.instance);
    EXPECT_EQ(target, background) << "a corner at 40000";
    // With Quad at 0 the bounds come from the rotated vertices, so the far X is what they have to
    // refuse.
    one.instance.Quad = 0;
    one.instance.X = 40000;
    DrawRotatedSprite(&one.instance);
    EXPECT_EQ(target, background) << "a rotated vertex at 40000";
    EXPECT_EQ(TransformedSpriteBounds(&one.instance, ScreenClip, &box), 0);
    // Each bad value is put back before the next is set, so every step has a single cause for
    // drawing nothing.
    one.instance.X = 20;
    one.frame.HotSpotX = 100000;
    DrawRotatedSprite(&one.instance);
    EXPECT_EQ(target, background) << "a hot spot beyond the 16.16 range";
    one.frame.HotSpotX = 2;
    one.frame.Width = 0;
    check("an empty frame");
    one.frame.Width = 10;
    // The animation has one frame, so index 1 is the first one out of range.
    one.instance.Frame = 1;
    check("a frame outside the animation");
    one.instance.Frame = 0;
    one.instance.Animation = nullptr;
    check("no animation");
}

TEST_F(TransformedSpritesTest, BoundsAreTheVerticesBoxWithinTheClip) {
    UseDisplay(kDisplayFormat8Bit, 64, 48, 5);
    OneFrame one(11, 7, 5, 3, 0, std::vector<uint8_t>(77, 9));
    one.instance.X = 30;
    one.instance.Y = 20;
    // 45 degrees, where all four corners stick out and each side of the box comes from a different
    // one.
    one.instance.Angle = 450;
    int32_t v[8];
    RotatedCorners(one.instance, one.frame, v);
    ClipRect box;
    ASSERT_EQ(TransformedSpriteBounds(&one.instance, ScreenClip, &box), 1);
    // Right and Bottom are the largest vertex coordinates themselves. No pixel is drawn on them,
    // which is why the loop below tests with less-than.
    EXPECT_EQ(box.Left, std::min({v[0], v[2], v[4], v[6]}));
    EXPECT_EQ(box.Right, std::max({v[0], v[2], v[4], v[6]}));
    EXPECT_EQ(box.Top, std::min({v[1], v[3], v[5], v[7]}));
    EXPECT_EQ(box.Bottom, std::max({v[1], v[3], v[5], v[7]}));
    DrawRotatedSprite(&one.instance);
    for (int32_t y = 0; y < Display.height; ++y)
        for (int32_t x = 0; x < Display.width; ++x)
            if (target[size_t(y * 64 + x)] != background[size_t(y * 64 + x)]) {
                EXPECT_TRUE(x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom)
                    << x << "," << y;
            }
    // Unclipped, the box runs from about x 24 to 35 and y 15 to 26. This clip cuts its left side
    // at 28 and its bottom at 21 and leaves the other two alone.
    ASSERT_EQ(TransformedSpriteBounds(&one.instance, {28, 0, 63, 21}, &box), 1);
    EXPECT_EQ(box.Left, 28);
    EXPECT_EQ(box.Bottom, 21);
}

// ---- zdat render-transformed -----------------------------------------------

TEST_F(TransformedSpritesTest, RenderTransformedWritesTheInProcessDraw) {
    // Two frames stored compressed (the draw expands them); frame 1 is drawn.
    std::vector<zdat::SpriteArtFrame> frames(2);
    // The frames differ in width, 23 and 27, and in their pixel values, so drawing frame 0 by
    // mistake would show.
    for (int32_t i = 0; i < 2; ++i) {
        zdat::SpriteArtFrame& f = frames[size_t(i)];
        f.width = 23 + i * 4;
        f.height = 17;
        f.hotSpotX = 11;
        f.hotSpotY = 8;
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.width; ++x)
                f.pixels.push_back((x + y) % 7 == 0 ? 0 : uint8_t((x * 5 + y * 3 + i) % 200 + 20));
    }
    zdat::SpriteFileParts parts;
    std::mt19937 rng(11);
    // 256 colours of three bytes each. Random values make a wrong index very likely to give a
    // wrong colour.
    for (int32_t k = 0; k < 768; ++k) parts.palettes.push_back(uint8_t(rng()));
    const zdat::Bytes file = zdat::WriteSpriteFile(frames, 1, parts);
    ASSERT_FALSE(file.empty());
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zeph_render_transformed_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string spritePath = (dir / "S.SPR").string(), png = (dir / "out.png").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool opens it.
    std::ofstream(spritePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), file.size());

    // corners counts only when quad is set, and clip only when clipped is set; the other cases
    // leave them zero.
    struct Case {
        DisplayFormat format;
        bool quad;
        int32_t angle;
        SpritePoint corners[4];
        bool clipped;
        ClipRect clip;
    } cases[] = {
        {kDisplayFormat8Bit, false, 300, {}, false, {}},
        {kDisplayFormat32Bit, false, -1234, {}, true, {305, 232, 338, 251}},
        {kDisplayFormat32Bit, true, 0, {{290, 220}, {350, 230}, {345, 270}, {300, 262}}, false, {}},
        {kDisplayFormat8Bit,
         true,
         0,
         {{290, 220}, {350, 230}, {345, 270}, {300, 262}},
         true,
         {300, 225, 340, 265}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "format " << c.format << (c.quad ? " quad" : " angle ") << c.angle);
        std::string command = std::string(ZDAT_PATH) + " render-transformed '" + spritePath +
                              "' --frame 1 --format " + std::to_string(c.format);
        if (c.quad) {
            command += " --quad";
            for (const SpritePoint& p : c.corners)
                command += " " + std::to_string(p.X) + " " + std::to_string(p.Y);
        } else {
            command += " --angle " + std::to_string(c.angle);
        }
        if (c.clipped)
            command += " --clip " + std::to_string(c.clip.Left) + " " + std::to_string(c.clip.Top) + " " +
                       std::to_string(c.clip.Right) + " " + std::to_string(c.clip.Bottom);
        // Starts at a failing value, so a run that never reports a code can't pass.
        int code = -1;
        zeph_test::RunCommand(command + " '" + png + "'", &code);
        ASSERT_EQ(code, 0) << command;
        int32_t w = 0, h = 0;
        std::vector<uint32_t> picture;
        ASSERT_TRUE(plat::ReadPngRgb(png.c_str(), &w, &h, &picture));
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);

        // The same instance drawn here over two fills: a pixel is drawn where both agree.
        std::vector<uint8_t> drawn[2];
        // A drawn pixel gets the same value over both fills, while an untouched one keeps 0 in one
        // and 0xFF in the other. This finds the drawn pixels without reserving a colour as a
        // marker.
        for (int32_t fill = 0; fill < 2; ++fill) {
            UseDisplay(c.format, 640, 480, 1);
            std::fill(target.begin(), target.end(), uint8_t(fill ? 0xFF : 0));
            ASSERT_EQ(ParseSpriteAnimation(&SpriteAnimations[0], file.data(), int64_t(file.size())), 1);
            // UseDisplay has just set a random lookup table; the file's own must replace it before
            // drawing, or the colours could not match the tool's.
            CurrentPixelLookup = SpriteAnimations[0].PixelLookup;
            SpriteInstance s{};
            s.Animation = &SpriteAnimations[0];
            s.Frame = 1;
            // The centre of the 640 x 480 picture. The command line gives no position, so the tool
            // has to use this point by itself.
            s.X = 320;
            s.Y = 240;
            s.Angle = c.angle;
            std::copy(c.corners, c.corners + 4, s.Corners);
            CurrentClip = c.clipped ? c.clip : ScreenClip;
            if (c.quad)
                DrawQuadSprite(&s);
            else
                DrawRotatedSprite(&s);
            // Each pass parses into slot 0 again, so what this pass loaded is released first.
            ReleaseAnimation(&SpriteAnimations[0]);
            // Copied, because UseDisplay overwrites target in the next pass.
            drawn[fill] = target;
        }
        const int32_t bpp = Display.bytesPerPixel;
        // Every shape lies near the middle, so the corner pixel shows the colour the tool puts
        // behind the sprite.
        const uint32_t grey = picture[0];
        int32_t count = 0;
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x) {
                const size_t at = size_t(y * 640 + x) * size_t(bpp);
                const uint32_t got = picture[size_t(y * 640 + x)] & 0xFFFFFF;
                if (std::memcmp(&drawn[0][at], &drawn[1][at], size_t(bpp)) != 0) {
                    ASSERT_EQ(got, grey & 0xFFFFFF) << "pixel " << x << "," << y;
                    continue;
                }
                ++count;
                uint32_t want;
                if (bpp == 1) {
                    // On the 8-bit display the byte is a palette index: index 20 takes its red,
                    // green and blue from bytes 60 to 62.
                    const uint8_t* rgb = &parts.palettes[size_t(drawn[0][at]) * 3];
                    want = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
                } else {
                    std::memcpy(&want, &drawn[0][at], 4);
                    want &= 0xFFFFFF;
                }
                ASSERT_EQ(got, want) << "pixel " << x << "," << y;
            }
        // Keeps the comparison from passing on an empty picture.
        EXPECT_GT(count, 150);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
