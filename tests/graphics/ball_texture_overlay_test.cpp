// The ball texture: the colour cycling against an independent sort and the
// phase rule, the draw against a double-precision evaluation of the mapping,
// the disc it touches, rolling and wrapping (non-finite values included) and
// the MAPS file's acceptance table.
#include "graphics/ball_texture_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/canvas.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_loading.h"
#include "lib/maps_writer.h"
#include "lib/sprite_writer.h"
#include "platform/png_capture.h"
#include "raster_test_util.h"
#include "resources/helpers.h"
#include "support/engine_state.h"
#include "support/oracle.h"

namespace {

using zdat::Bytes;

// The textures, tables and palette are global, so the state is reset on both sides of a test and
// no slot or table carries over.
class BallTexture : public ::testing::Test {
  protected:
    void SetUp() override { zeph_test::ResetEngineState(); }
    void TearDown() override { zeph_test::ResetEngineState(); }
};

// Output lines of the Python evaluation (tests/graphics/ball_texture_oracle.py).
bool RunOracle(const std::string& args, std::vector<std::string>* lines) {
    const std::string cmd =
        "python3 '" + std::string(ZEPH_SOURCE_DIR) + "/tests/graphics/ball_texture_oracle.py' " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    // The exit status is checked before any line is handed over. On failure the caller's vector
    // stays as it was and the result is false.
    if (pclose(p) != 0) return false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines->push_back(line);
    return true;
}

// Nine significant digits are enough to tell any two floats apart, so the Python side can recover
// the same value that the draw uses.
std::string Num(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// A texture picture in `slot` through the SCREEN loader; `texel(x, y)`.
template <typename F>
void PutTexture(int32_t slot, int32_t w, int32_t h, F texel) {
    // The picture is read back through the real loader, so the folder is needed only until this
    // helper returns.
    ScratchDir dir;
    Bytes pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = static_cast<uint8_t>(texel(x, y));
    dir.Put("TEX.LSC", zdat::WriteScreenFile(w, h, pixels.data(), nullptr));
    // A failure here ends this helper alone. The test goes on with the slot as the failed load
    // left it.
    ASSERT_EQ(LoadBallTexture(slot, "TEX.LSC"), 1);
}

template <typename F>
void PutMapsTable(F entry) {
    // The first call allocates the table and later calls refill it. The row is the frame's colour
    // and the column the texel, so entry(p, t) is what a pixel p becomes under texel t.
    if (!MapsTable) MapsTable = static_cast<uint8_t*>(AllocZeroed(kMapsTableSize));
    for (int p = 0; p < 256; ++p)
        for (int t = 0; t < 256; ++t) MapsTable[p * 256 + t] = static_cast<uint8_t>(entry(p, t));
}

BallTextureOverlay Overlay(int32_t radius, int32_t cx, int32_t cy, float ox = 0, float oy = 0,
                           float angle = 0, uint32_t slot = 0) {
    // The slot comes last in the parameters, to have a default, but first in the structure.
    return BallTextureOverlay{slot, radius, cx, cy, ox, oy, angle};
}

// The frame drawn with the overlay: a copy of `frame` with the texture on it.
Bytes Draw(const Bytes& frame, int32_t w, int32_t h, const BallTextureOverlay& o, uint8_t key = 0) {
    // The draw reads one buffer and writes the other. Starting from a copy makes untouched pixels
    // equal to the frame, which the comparisons rely on.
    Bytes copy = frame;
    DrawBallTexture(frame.data(), copy.data(), w, h, key, &o);
    return copy;
}

// ---- colour cycling ----------------------------------------------------------

void SetPicture(int32_t slot, int32_t w, int32_t h, const std::vector<uint8_t>& pixels) {
    // Fills the slot without the loader. The vector must hold exactly w * h bytes, since its size
    // decides how much is copied.
    BallTextureMap& m = BallTextureMaps[slot];
    ASSERT_EQ(AllocByteMap(&m.Picture, w, h), 1);
    std::memcpy(m.Picture.pixels, pixels.data(), pixels.size());
}

void SetGrey(int index, int r, int g, int b) {
    GamePalette[3 * index] = uint8_t(r);
    GamePalette[3 * index + 1] = uint8_t(g);
    GamePalette[3 * index + 2] = uint8_t(b);
}

// Every pixel is list[(j + phase) mod n] of its source index, j its first place.
void ExpectPictureAtPhase(const BallTextureMap& m, const std::vector<uint8_t>& source) {
    // The source is the picture from before the first step, because the slot's own pixels change
    // with each phase. The colours of the source must all be in the list, or the search below
    // would not end. In the list 30 40 20 20 40, colour 20 has its first place at 2, so phase 2
    // shows 40 and phase 3 wraps round to 30.
    for (size_t i = 0; i < source.size(); ++i) {
        int j = 0;
        while (m.CycleList[j] != source[i]) ++j;
        ASSERT_EQ(m.Picture.pixels[i], m.CycleList[(j + m.Phase) % m.CycleLength]) << "pixel " << i;
    }
}

TEST_F(BallTexture, CyclingRunsToTheLastColourAndBack) {
    // The grey levels run against the index order: 30 is the brightest, then 40, then 20. A list
    // sorted by index would be noticed.
    SetGrey(20, 10, 10, 10);
    SetGrey(30, 90, 90, 90);
    SetGrey(40, 50, 50, 50);
    const std::vector<uint8_t> source = {20, 30, 40, 40, 30, 20, 20, 20};
    SetPicture(0, 4, 2, source);
    // Phase 4 is the last place of the five. Each end is held for one extra call while the
    // direction turns, so both 4 and 0 appear twice in a row.
    const std::vector<int> phases = {1, 2, 3, 4, 4, 3, 2, 1, 0, 0, 1};
    for (size_t call = 0; call < phases.size(); ++call) {
        ASSERT_EQ(CycleBallTextureColours(0, 1.0f), 1);
        const BallTextureMap& m = BallTextureMaps[0];
        // The first call builds the list: the three colours from bright to dark, then back up
        // without the brightest.
        if (call == 0) {
            ASSERT_EQ(m.CycleLength, 5);
            EXPECT_EQ(std::vector<uint8_t>(m.CycleList, m.CycleList + 5),
                      (std::vector<uint8_t>{30, 40, 20, 20, 40}));
        }
        EXPECT_EQ(m.Phase, phases[call]) << "call " << call;
        ExpectPictureAtPhase(m, source);
    }
}

TEST_F(BallTexture, CycleListEqualsAnIndependentSort) {
    std::mt19937 rng(26);
    // The components are 0, 60, 120 or 180, so many colours are equally bright and the order among
    // equals is tested too.
    for (uint8_t& c : GamePalette) c = uint8_t(rng() % 4 * 60);  // many ties
    // Three and fifty colours give a list of 2n - 1 places, 5 and 99. Two, 200 and 240 colours do
    // not follow that formula, so their lengths are given as they are.
    struct Case {
        int used;
        int length;
    } cases[] = {{2, 2}, {3, 5}, {50, 99}, {200, 235}, {240, 240}};
    std::string args = "cycle ";
    // The palette goes to the oracle as one run of hex digits, two for each byte.
    for (uint8_t v : GamePalette) args += "0123456789abcdef"[v >> 4], args += "0123456789abcdef"[v & 15];
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        // The slot is used again for each case, so the last case's picture and list have to go
        // first.
        ReleaseBallTextures();
        std::vector<int> all(256);
        for (int i = 0; i < 256; ++i) all[i] = i;
        std::shuffle(all.begin(), all.end(), rng);
        std::vector<uint8_t> pixels;
        for (int i = 0; i < c.used; ++i) pixels.push_back(uint8_t(all[i]));
        for (int i = 0; i < c.used; ++i) pixels.push_back(uint8_t(all[i]));  // repeats change nothing
        SetPicture(1, int32_t(pixels.size()), 1, pixels);
        // No time passes, so the list is built but the phase does not move.
        ASSERT_EQ(CycleBallTextureColours(1, 0.0f), 1);
        const BallTextureMap& m = BallTextureMaps[1];
        EXPECT_EQ(m.CycleLength, c.length);
        std::string list;
        // The spaces stand between the numbers only, since the text is compared with the oracle's
        // line as a whole.
        for (int i = 0; i < m.CycleLength; ++i) list += (i ? " " : "") + std::to_string(m.CycleList[i]);
        ours.push_back(list);
        // The address tells the first case from the others, so the slash separates the groups and
        // does not lead them. This needs c to be a reference into the array.
        if (&c != cases) args += " /";
        for (int i = 0; i < c.used; ++i) args += " " + std::to_string(all[i]);
    }
    std::vector<std::string> lines;
    const bool ran = RunOracle(args, &lines);
    ZEPH_NEED_ORACLE(ran && lines.size() == ours.size(), "python3");
    EXPECT_EQ(ours, lines);
}

TEST_F(BallTexture, CyclingStepsOncePerPeriodOfGatheredTime) {
    SetPicture(0, 3, 1, {20, 30, 40});
    // 0.004 and 0.008 are not yet a full period, 0.012 is.
    EXPECT_EQ(CycleBallTextureColours(0, 0.004f), 1);
    EXPECT_EQ(BallTextureMaps[0].Phase, 0);
    EXPECT_EQ(CycleBallTextureColours(0, 0.004f), 1);
    EXPECT_EQ(BallTextureMaps[0].Phase, 0);
    EXPECT_EQ(CycleBallTextureColours(0, 0.004f), 1);
    EXPECT_EQ(BallTextureMaps[0].Phase, 1);
    // The time beyond the period is dropped, not carried over to the next step.
    EXPECT_EQ(BallTextureMaps[0].TimeAccumulator, 0.0f);
    // A whole second covers many periods and still moves the phase by just one.
    EXPECT_EQ(CycleBallTextureColours(0, 1.0f), 1);
    EXPECT_EQ(BallTextureMaps[0].Phase, 2);
}

TEST_F(BallTexture, CyclingRefusalsAndAFailedSetUpIsNotRetried) {
    // The slots are 0 to 3, so 4 and -1 are the nearest wrong numbers.
    EXPECT_EQ(CycleBallTextureColours(4, 1.0f), 0);
    EXPECT_EQ(CycleBallTextureColours(-1, 1.0f), 0);
    EXPECT_EQ(CycleBallTextureColours(2, 1.0f), 0);  // no picture
    const std::vector<uint8_t> source = {20, 30, 40};
    for (int failing = 1; failing <= 2; ++failing) {  // the source copy, then the remap table
        SCOPED_TRACE(failing);
        // Releasing also clears the memory of the failed set-up. Without it the second round would
        // be refused before it reached the remap table.
        ReleaseBallTextures();
        SetPicture(0, 3, 1, source);
        FailAllocationAfter(failing);
        EXPECT_EQ(CycleBallTextureColours(0, 1.0f), 0);
        FailAllocationAfter(0);
        // Allocation works again, yet the answer stays 0: the slot remembers that its set-up
        // failed. The picture must be unchanged after both calls.
        EXPECT_EQ(CycleBallTextureColours(0, 1.0f), 0);
        EXPECT_EQ(
            std::vector<uint8_t>(BallTextureMaps[0].Picture.pixels, BallTextureMaps[0].Picture.pixels + 3),
            source);
    }
}

// ---- the draw ----------------------------------------------------------------

TEST_F(BallTexture, SampledTexelsEqualTheDoubleEvaluation) {
    // Slot 0 holds texel = x, slot 1 texel = y; the table returns the texel.
    PutTexture(0, 128, 64, [](int x, int) { return x; });
    PutTexture(1, 128, 64, [](int, int y) { return y; });
    // With this table an output byte is the texel itself, so slot 0 shows which column was sampled
    // and slot 1 which row.
    PutMapsTable([](int, int t) { return t; });
    struct Case {
        int r;
        float angle, ox, oy;
        bool atEdge;  // the disc crosses the frame's left and top edges
    };
    std::vector<Case> cases;
    std::string args = "draw";
    for (int r : {8, 20, 40})
        for (float angle : {0.0f, 0.7f, 2.5f, 5.9f})
            for (int edge = 0; edge < 2; ++edge) {
                const Case c{r, angle, edge ? -37.3f : 0.0f, edge ? 21.7f : 0.0f, edge == 1};
                // The oracle names a case by its number in the argument list, so cases and
                // arguments have to grow in the same order.
                cases.push_back(c);
                args += " 128 64 " + std::to_string(r) + " " + Num(angle) + " " + Num(c.ox) + " " + Num(c.oy);
            }
    std::vector<std::string> lines;
    const bool ran = RunOracle(args, &lines);
    ZEPH_NEED_ORACLE(ran && !lines.empty(), "python3");
    std::vector<Bytes> drawn[2];
    std::vector<int> widths, cxs, cys;
    for (const Case& c : cases) {
        // The unequal sizes would show a mix-up of width and height.
        const int w = 2 * c.r + 9, h = 2 * c.r + 5;
        // Radius 20 puts the centre at (6, 10) with a disc of radius 15, which leaves the frame by
        // 9 columns and 5 rows.
        const int cx = c.atEdge ? c.r / 3 : w / 2, cy = c.atEdge ? c.r / 2 : h / 2;
        const Bytes frame(size_t(w) * h, 77);
        // The same overlay is drawn once for each slot, giving the column and the row for each
        // point of the disc.
        for (uint32_t slot = 0; slot < 2; ++slot)
            drawn[slot].push_back(Draw(frame, w, h, Overlay(c.r, cx, cy, c.ox, c.oy, c.angle, slot)));
        widths.push_back(w);
        cxs.push_back(cx);
        cys.push_back(cy);
    }
    int compared = 0;
    for (const std::string& line : lines) {
        int index, dx, dy, ex, ey;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d %d", &index, &dx, &dy, &ex, &ey), 5);
        ASSERT_LT(size_t(index), cases.size());
        const Case& c = cases[size_t(index)];
        const int w = widths[size_t(index)], h = 2 * c.r + 5;
        const int px = cxs[size_t(index)] + dx, py = cys[size_t(index)] + dy;
        // A negative texel from the oracle marks a point without a value to compare. Points
        // outside the frame are left out as well, which happens in the edge cases.
        if (ex < 0 || px < 0 || py < 0 || px >= w || py >= h) continue;
        const size_t at = size_t(py) * w + px;
        ASSERT_EQ(drawn[0][size_t(index)][at], ex)
            << "R " << c.r << " angle " << c.angle << " at " << dx << "," << dy;
        ASSERT_EQ(drawn[1][size_t(index)][at], ey)
            << "R " << c.r << " angle " << c.angle << " at " << dx << "," << dy;
        ++compared;
    }
    // Guards against a run in which nearly every line was skipped and nothing was really compared.
    EXPECT_GT(compared, 20000);
}

// The draw as the Part walks it: every point of the square through the two
// canvases, reads outside giving 0 and writes outside dropped.
Bytes DrawThroughCanvases(const Bytes& frame, int32_t w, int32_t h, uint8_t key,
                          const BallTextureOverlay& o) {
    Bytes copy = frame;
    // The cast drops const because the canvas type takes a writable pointer. This canvas is only
    // read from.
    Canvas8 source{uint32_t(w), uint32_t(h), 1, 0, 0, w * h, const_cast<uint8_t*>(frame.data())};
    Canvas8 target{uint32_t(w), uint32_t(h), 1, 0, 0, w * h, copy.data()};
    const ByteMap& picture = BallTextureMaps[o.TextureMap].Picture;
    // Radii above 127 act as 127, which also keeps the distance table's indices within that range.
    const int32_t W = picture.width, H = picture.height, R = std::min(o.Radius, 127);
    // For radius 20 the disc ends below distance 15 and the bulge column is 40. With the radius
    // held to 127 the column reaches 254 at most.
    const int32_t limit = TruncToInt(float(R) * 0.75f),
                  column = std::min(TruncToInt(float(R) * 2.0f + 0.5f), 255);
    const float s = std::sin(o.Angle), co = std::cos(o.Angle);
    // Works out to texture width over radius, 6.4 for a width of 128 and a radius of 20. It is
    // kept in this form so that the float rounding is that of the draw.
    const float k = 128.0f / float(R) * float(W) / 128.0f;
    // Offset 0 puts the middle of the texture at the disc's centre. The half is added for rounding
    // before the truncation below.
    const float ox = o.OffsetX + 0.5f + float(W / 2), oy = o.OffsetY + 0.5f + float(H / 2);
    for (int32_t dy = -R; dy <= R; ++dy)
        for (int32_t dx = -R; dx <= R; ++dx) {
            const int32_t px = o.CentreX + dx, py = o.CentreY + dy;
            // The key is tested on the source, not on the target. A point outside the frame reads
            // 0: with key 0 it is skipped here, with another key it goes on and its write is
            // dropped.
            if (GetCanvasPixel(&source, px, py) == key) continue;
            const float d = DiscDistanceTable[std::abs(dy)][std::abs(dx)];
            // The limit itself is outside: for radius 20 the point (9, 12), at distance 15, is not
            // drawn.
            if (!(d < float(limit))) continue;
            const float f = BulgeTable[TruncToInt(d + 0.5f)][column] * k;
            const float u = float(dx) * f, v = float(dy) * f;
            // Turns the point by the angle, then truncates toward zero. The loops below bring the
            // result into the texture, however many sizes away it is.
            int32_t tx = TruncToInt(u * co + v * s + ox), ty = TruncToInt(-u * s + v * co + oy);
            while (tx < 0) tx += W;
            while (tx >= W) tx -= W;
            while (ty < 0) ty += H;
            while (ty >= H) ty -= H;
            const uint8_t t = uint8_t(FetchTexel(&BallTextureMaps[o.TextureMap], tx, ty));
            // The pixel already in the target selects the row of the table, so the texture shades
            // the ball instead of covering it.
            PutCanvasPixel(&target, px, py, MapsTable[GetCanvasPixel(&target, px, py) * 256 + t]);
        }
    return copy;
}

TEST_F(BallTexture, TheClippedDrawGivesTheBytesOfTheCanvasWalk) {
    PutTexture(0, 128, 64, [](int x, int y) { return 10 + (x * 5 + y * 3) % 220; });
    PutMapsTable([](int p, int t) { return (p * 7 + t) % 256; });
    std::mt19937 rng(5);
    const int w = 37, h = 29;
    Bytes frame(size_t(w) * h);
    // At least a third of the pixels are 6, so a draw with key 6 has plenty of holes to leave
    // alone.
    for (uint8_t& p : frame) p = uint8_t(rng() % 3 == 0 ? 6 : rng() % 256);
    for (uint8_t key : {uint8_t(0), uint8_t(6)})
        for (auto [cx, cy] : {std::pair{0, 0}, {36, 28}, {-5, 14}, {18, 40}, {18, 14}, {-60, -60}})
            for (int r : {5, 20, 63, 127}) {
                const BallTextureOverlay o = Overlay(r, cx, cy, -12.3f, 7.9f, 4.1f);
                ASSERT_EQ(Draw(frame, w, h, o, key), DrawThroughCanvases(frame, w, h, key, o))
                    << "key " << int(key) << " centre " << cx << "," << cy << " R " << r;
            }
}

// Every opaque lattice point strictly inside trunc(0.75 R) changes, nothing else.
void ExpectTouchedDisc(int r, int used) {
    SCOPED_TRACE("R " + std::to_string(r));
    const int w = 301, h = 287, cx = 150, cy = 140;
    std::mt19937 rng{static_cast<uint32_t>(r)};
    Bytes frame(size_t(w) * h);
    // A quarter of the pixels are the key 5. The others are 10 to 209, so adding one neither makes
    // a key nor overflows.
    for (uint8_t& p : frame) p = rng() % 4 == 0 ? 5 : uint8_t(10 + rng() % 200);
    const Bytes out = Draw(frame, w, h, Overlay(r, cx, cy, 3.0f, -4.0f, 1.1f), 5);
    // Radius 1 gives limit 0 and touches nothing. Radius 2 gives 1, just the centre, and 127 gives
    // 95, which still fits into this frame.
    const int limit = int(0.75 * used);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y) * w + x;
            const double d = std::sqrt(double(x - cx) * (x - cx) + double(y - cy) * (y - cy));
            const bool inside = std::abs(x - cx) <= used && std::abs(y - cy) <= used && d < limit;
            const uint8_t want = inside && frame[at] != 5 ? uint8_t(frame[at] + 1) : frame[at];
            ASSERT_EQ(out[at], want) << "at " << x - cx << "," << y - cy;
        }
    }
}

TEST_F(BallTexture, TouchesExactlyTheOpaqueDiscWithinThreeQuartersOfTheRadius) {
    PutTexture(0, 128, 64, [](int x, int y) { return 10 + (x * 7 + y) % 200; });
    // The result depends on the frame's colour alone. Each touched pixel rises by exactly one
    // whatever texel was sampled, so a pixel drawn twice would show.
    PutMapsTable([](int p, int) { return p + 1; });
    for (int r : {1, 2, 8, 20, 40, 63, 64, 127}) ExpectTouchedDisc(r, r);
    ExpectTouchedDisc(200, 127);
    // Radius 0 and below draw nothing.
    const Bytes frame(64 * 64, 9);
    EXPECT_EQ(Draw(frame, 64, 64, Overlay(0, 32, 32)), frame);
    EXPECT_EQ(Draw(frame, 64, 64, Overlay(-5, 32, 32)), frame);
}

TEST_F(BallTexture, LargeRadiiAndMapsRows) {
    PutTexture(0, 128, 64, [](int x, int y) { return (x + 2 * y) % 256; });
    PutMapsTable([](int, int t) { return t; });
    const int w = 300, h = 300;
    const Bytes frame(size_t(w) * h, 50);
    // 200 acts as 127.
    EXPECT_EQ(Draw(frame, w, h, Overlay(200, 150, 150, 5, 6, 0.3f)),
              Draw(frame, w, h, Overlay(127, 150, 150, 5, 6, 0.3f)));
    // From 64 on the bulge columns are 0: the whole disc takes the texel at
    // the offset point (kept as specified).
    for (int r : {64, 90, 127}) {
        const Bytes out = Draw(frame, w, h, Overlay(r, 150, 150, 10.0f, -7.0f, 2.0f));
        // The point is (74, 25), so the texel is 74 + 2 * 25 = 124. It differs from the background
        // 50, which lets the loop below count touched pixels by their value.
        const uint8_t one =
            uint8_t((TruncToInt(10.0f + 0.5f + 64) + 2 * TruncToInt(-7.0f + 0.5f + 32)) % 256);
        int touched = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != 50) {
                ASSERT_EQ(out[i], one);
                ++touched;
            }
        // A disc of radius 0.75 r covers about 1.77 r * r pixels, so 1.5 r * r leaves room for the
        // truncated limit.
        EXPECT_GT(touched, 3 * r * r / 2);
    }
    // A table whose row p is all p gives back the frame.
    PutMapsTable([](int p, int) { return p; });
    Bytes varied(size_t(w) * h);
    // Many different colours, so that a wrong row would show up somewhere in the disc.
    for (size_t i = 0; i < varied.size(); ++i) varied[i] = uint8_t(i * 31 % 251);
    EXPECT_EQ(Draw(varied, w, h, Overlay(40, 100, 120, 3, 4, 1)), varied);
}

TEST_F(BallTexture, DrawsNothingWithoutItsParts) {
    PutTexture(0, 16, 16, [](int x, int) { return 10 + x; });
    PutMapsTable([](int, int t) { return t; });
    const Bytes frame(40 * 40, 9);
    const Bytes drawn = Draw(frame, 40, 40, Overlay(12, 20, 20));
    // Shows that this overlay does draw. Without it the refusals below would prove nothing.
    EXPECT_NE(drawn, frame);
    EXPECT_EQ(Draw(frame, 40, 40, Overlay(12, 20, 20, 0, 0, 0, 4)), frame);  // slot 4
    EXPECT_EQ(Draw(frame, 40, 40, Overlay(12, 20, 20, 0, 0, 0, 3)), frame);  // slot without picture
    Bytes copy = frame;
    // The four calls write to one copy, which is compared once after the last of them.
    DrawBallTexture(nullptr, copy.data(), 40, 40, 0, nullptr);
    DrawBallTexture(frame.data(), copy.data(), 40, 40, 0, nullptr);
    const BallTextureOverlay o = Overlay(12, 20, 20);
    DrawBallTexture(nullptr, copy.data(), 40, 40, 0, &o);
    DrawBallTexture(frame.data(), nullptr, 40, 40, 0, &o);
    EXPECT_EQ(copy, frame);
    // A slot whose load failed has no picture.
    ScratchDir dir;
    // The failed load also takes away the picture that slot 0 had before.
    EXPECT_EQ(LoadBallTexture(0, "MISSING.LSC"), 0);
    EXPECT_EQ(Draw(frame, 40, 40, Overlay(12, 20, 20)), frame);
    // Without a MAPS table nothing is drawn.
    PutTexture(0, 16, 16, [](int x, int) { return 10 + x; });
    FreeMemory(MapsTable);
    // The pointer is cleared because the draw tells a missing table by null, and a freed address
    // would look like a present one.
    MapsTable = nullptr;
    EXPECT_EQ(Draw(frame, 40, 40, Overlay(12, 20, 20)), frame);
}

// ---- rolling and wrapping ----------------------------------------------------

TEST_F(BallTexture, WrapKeepsOffsetsAndAngleInRange) {
    PutTexture(0, 128, 64, [](int, int) { return 10; });
    const BallTextureMap* map = &BallTextureMaps[0];
    BallTextureOverlay o = Overlay(20, 0, 0, -70.0f, 0.0f, 7.0f);
    WrapBallTextureOffset(&o, map);
    // -70 lies below -64, half the width, so one width of 128 is added. The angle 7 loses one full
    // turn.
    EXPECT_EQ(o.OffsetX, 58.0f);
    EXPECT_EQ(o.Angle, 7.0f - kTwoPi);
    struct Case {
        float x, y, wantX, wantY;
    } cases[] = {{64.0f, 32.0f, 64.0f, 32.0f},
                 {64.5f, 32.5f, -63.5f, -31.5f},
                 {-64.5f, -32.5f, 63.5f, 31.5f},
                 {-64.0f, -32.0f, -64.0f, -32.0f},
                 {300.0f, 0.0f, 172.0f, 0.0f}};  // one step per call
    for (const Case& c : cases) {
        o = Overlay(20, 0, 0, c.x, c.y, 1.0f);
        WrapBallTextureOffset(&o, map);
        EXPECT_EQ(o.OffsetX, c.wantX) << c.x;
        EXPECT_EQ(o.OffsetY, c.wantY) << c.y;
    }
}

TEST_F(BallTexture, RollingOneTurnShowsTheSameTexelsAgain) {
    PutTexture(0, 128, 64, [](int x, int y) { return 10 + (x * 3 + y * 5) % 200; });
    PutMapsTable([](int, int t) { return t; });
    const int w = 61, h = 61;
    const Bytes frame(size_t(w) * h, 40);
    // Every texture coordinate of the disc stays positive before and after:
    // truncation toward zero maps (-1, 1) to one texel, so a roll across 0
    // shifts the texels on one side by one.
    const BallTextureOverlay start = Overlay(28, 30, 30, 40.7f, 10.3f, 0.0f);
    const Bytes before = Draw(frame, w, h, start);
    // Rolling scales the amount by 1.5, so this turn comes to 2 pi, a full turn of the ball.
    const float turn = kTwoPi / 1.5f;
    for (int sideways = 0; sideways < 2; ++sideways) {
        SCOPED_TRACE(sideways);
        BallTextureOverlay o = start;
        if (sideways)
            RollBallTextureSideways(&o, turn);
        else
            RollBallTextureForward(&o, turn);
        // One texture width along the roll: x by 128 (wrapped), y by 128 = two heights.
        const float movedX = sideways ? o.OffsetX - start.OffsetX + 128.0f : o.OffsetX - start.OffsetX;
        const float movedY = sideways ? o.OffsetY - start.OffsetY : o.OffsetY - start.OffsetY - 64.0f;
        // The remainder treats any whole number of texture sizes as no movement, so the check does
        // not depend on how often the offset was wrapped.
        EXPECT_NEAR(std::remainder(movedX, 128.0f), 0.0f, 1e-3);
        EXPECT_NEAR(std::remainder(movedY, 64.0f), 0.0f, 1e-3);
        // The way round and back leaves a small rounding difference. An offset that is still
        // exactly equal would mean that the roll did nothing.
        EXPECT_NE(sideways ? o.OffsetX : o.OffsetY, sideways ? start.OffsetX : start.OffsetY);
        const Bytes after = Draw(frame, w, h, o);
        int differing = 0;
        for (size_t i = 0; i < after.size(); ++i) differing += after[i] != before[i];
        // The same rounding difference can push a coordinate across a whole number, hence the
        // allowance.
        EXPECT_LE(differing, 3);  // only texels at a truncation boundary may move
    }
    // Spinning turns by 1.5 times the amount.
    BallTextureOverlay o = start;
    SpinBallTexture(&o, 1.0f);
    EXPECT_FLOAT_EQ(o.Angle, 1.5f);
    // A slot of 4 or more does not move.
    o = Overlay(28, 30, 30, 3.0f, 4.0f, 1.0f, 4);
    RollBallTextureForward(&o, 10.0f);
    RollBallTextureSideways(&o, 10.0f);
    SpinBallTexture(&o, 10.0f);
    EXPECT_EQ(o.OffsetX, 3.0f);
    EXPECT_EQ(o.OffsetY, 4.0f);
    EXPECT_EQ(o.Angle, 1.0f);
}

TEST_F(BallTexture, NonFiniteAndHugeValuesStayBounded) {
    PutTexture(0, 128, 64, [](int x, int y) { return 10 + (x + y) % 200; });
    PutMapsTable([](int, int t) { return t; });
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const int w = 81, h = 81;
    const Bytes frame(size_t(w) * h, 40);
    // The reference for bad values: a NaN or infinite offset or angle has to draw as 0.
    const Bytes atZero = Draw(frame, w, h, Overlay(40, 40, 40));
    for (float bad : {nan, inf, -inf}) {
        BallTextureOverlay o = Overlay(40, 40, 40, bad, bad, bad);
        EXPECT_EQ(Draw(frame, w, h, o), atZero) << bad;
        WrapBallTextureOffset(&o, &BallTextureMaps[0]);
        EXPECT_TRUE(std::isfinite(o.OffsetX) && std::isfinite(o.OffsetY) && std::isfinite(o.Angle));
        o = Overlay(40, 40, 40, 1.0f, 2.0f, 0.5f);
        // Here the overlay is good and the amount is bad. It must not get into the offsets or the
        // angle.
        RollBallTextureForward(&o, bad);
        RollBallTextureSideways(&o, bad);
        SpinBallTexture(&o, bad);
        EXPECT_TRUE(std::isfinite(o.OffsetX) && std::isfinite(o.OffsetY) && std::isfinite(o.Angle));
    }
    // Far-out finite offsets sample what whole steps of one size would reach:
    // at the disc's centre the texel of the truncated offset point.
    auto wrapped = [](float v, int size) {
        // fmod keeps the sign of its first operand, so a negative remainder gets one size added:
        // -936 with size 128 leaves -40, which becomes 88.
        double r = std::fmod(std::trunc(double(v)), double(size));
        return int(r < 0 ? r + size : r);
    };
    // The values reach far beyond the integer range, where neither a plain conversion nor repeated
    // subtraction of one size would get to the result.
    for (float far : {3.0e9f, -3.0e9f, 1.0e30f, -3.4e38f, 1.0e6f + 0.25f, -1000.75f}) {
        const Bytes out = Draw(frame, w, h, Overlay(40, 40, 40, far, -far, 0.0f));
        // The sums are done in float and in the same order as in the draw, so that they round
        // alike. For -1000.75 the texel is (88, 9), which gives 107.
        const int tx = wrapped(far + 0.5f + 64.0f, 128), ty = wrapped(-far + 0.5f + 32.0f, 64);
        EXPECT_EQ(out[40 * w + 40], 10 + (tx + ty) % 200) << far;
    }
}

TEST_F(BallTexture, FetchTexelOutsideGivesTheOutsideValue) {
    PutTexture(0, 4, 3, [](int x, int y) { return 10 + x + 4 * y; });
    ByteMapOutsideValue = 10;
    const BallTextureMap* map = &BallTextureMaps[0];
    // The last texel inside, 10 + 3 + 4 * 2 = 21, which differs from the outside value.
    EXPECT_EQ(FetchTexel(map, 3, 2), 21);
    for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, 3}, {0, -1}}) EXPECT_EQ(FetchTexel(map, x, y), 10);
    // A slot without a picture counts as outside everywhere, even at (0, 0).
    EXPECT_EQ(FetchTexel(&BallTextureMaps[3], 0, 0), 10);
}

// ---- files -------------------------------------------------------------------

TEST_F(BallTexture, MapsFilesAndTextureSlots) {
    ScratchDir dir;
    Bytes table(kMapsTableSize);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 7 + i / 256);
    const Bytes good = zdat::WriteMapsFile(table.data());
    Bytes noNul = good;
    // Replaces the zero byte after the four letters, which belongs to the signature and must be
    // there.
    std::memcpy(noNul.data(), "MAPSX", 5);
    Bytes junkAfter = good;
    // The rest of the header is not looked at, so arbitrary bytes in it do not stop the file from
    // loading.
    for (int i = 5; i < kMapsHeaderSize; ++i) junkAfter[i] = uint8_t(i);
    struct Case {
        const char* name;
        Bytes file;
        int32_t result;
    } cases[] = {
        {"GOOD.MAM", good, 1},
        {"NONUL.MAM", noNul, 0},
        {"JUNK.MAM", junkAfter, 1},
        {"HEAD.MAM", Bytes(good.begin(), good.begin() + 827), 0},
        {"SHORT.MAM", Bytes(good.begin(), good.end() - 1), 0},
    };
    for (const Case& c : cases) dir.Put(c.name, c.file);
    Bytes target(kMapsTableSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern shows whether a refused file wrote anything: the target has to keep it in
        // full, even when just the file's last byte is missing.
        std::fill(target.begin(), target.end(), 0xA5);
        EXPECT_EQ(LoadMapsTable(c.name, target.data()), c.result);
        EXPECT_EQ(target, c.result ? table : Bytes(kMapsTableSize, 0xA5));
    }
    std::fill(target.begin(), target.end(), 0xA5);
    EXPECT_EQ(LoadMapsTable("NONE.MAM", target.data()), 0);
    EXPECT_EQ(LoadMapsTable("GOOD.MAM", nullptr), 0);
    // The failed allocation must be noticed before the target is touched.
    FailAllocationAfter(1);
    EXPECT_EQ(LoadMapsTable("GOOD.MAM", target.data()), 0);
    EXPECT_EQ(target, Bytes(kMapsTableSize, 0xA5));

    const uint8_t pixels[6] = {10, 11, 12, 13, 14, 15};
    dir.Put("T.LSC", zdat::WriteScreenFile(3, 2, pixels, nullptr));
    EXPECT_EQ(LoadBallTexture(4, "T.LSC"), 0);
    EXPECT_EQ(LoadBallTexture(-1, "T.LSC"), 0);
    ASSERT_EQ(LoadBallTexture(3, "T.LSC"), 1);
    EXPECT_EQ(BallTextureMaps[3].Picture.width, 3);
    // The distance table is indexed by whole steps down and across, here the 3-4-5 triangle.
    EXPECT_EQ(DiscDistanceTable[3][4], 5.0f);
    EXPECT_EQ(BulgeTable[6][3], 4.25f);
    // Column 128 is that of radius 64, the first radius for which the bulge is 0 and the disc
    // shows a single texel.
    EXPECT_EQ(BulgeTable[6][128], 0.0f);
}

// ---- zdat ball-texture --------------------------------------------------------

// A data tree with a 3-frame ball (a disc about (63, 63)), both texture maps,
// the shading table and the palette.
void WriteBallTree(const std::string& root, Bytes* palette) {
    namespace fs = std::filesystem;
    for (const char* d : {"RES/ANIM", "RES/TGA", "RES/TABLES"}) fs::create_directories(fs::path(root) / d);
    palette->assign(768, 0);
    // The green component is the index itself, so no two entries share a colour and a wrong index
    // shows up in the RGB comparison.
    for (int i = 0; i < 256; ++i) {
        (*palette)[3 * size_t(i)] = uint8_t(i * 37);
        (*palette)[3 * size_t(i) + 1] = uint8_t(i);
        (*palette)[3 * size_t(i) + 2] = uint8_t(255 - i);
    }
    std::vector<zdat::SpriteArtFrame> frames;
    for (int i = 0; i < 3; ++i) {
        zdat::SpriteArtFrame f;
        f.width = f.height = 128;
        f.pixels.assign(128 * 128, 0);
        // The radii are 20, 28 and 36, so a frame picked wrongly gives a disc of another size.
        const int r = 20 + 8 * i;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                if ((x - 63) * (x - 63) + (y - 63) * (y - 63) <= r * r)
                    f.pixels[size_t(y) * 128 + x] = uint8_t(100 + (x + y) % 40);
        frames.push_back(std::move(f));
    }
    zdat::SpriteFileParts parts;
    parts.palettes = *palette;
    zdat::WriteBytesToFile(root + "/RES/ANIM/BALL.IMG", zdat::WriteSpriteFile(frames, 1, parts));
    for (int m = 0; m < 2; ++m) {
        Bytes texture(128 * 64);
        // The two maps use different factors, so taking the wrong one changes the picture. Their
        // values stay between 10 and 239.
        for (size_t k = 0; k < texture.size(); ++k) texture[k] = uint8_t(10 + (k * (m ? 7 : 3) / 5) % 230);
        zdat::WriteBytesToFile(root + (m ? "/RES/TGA/BALLMAPR.LSC" : "/RES/TGA/BALLMAP.LSC"),
                               zdat::WriteScreenFile(128, 64, texture.data(), nullptr));
    }
    zdat::WriteBytesToFile(root + "/RES/TABLES/P_FIELD.MAM",
                           zdat::WriteMapsFile(zdat::MakeShadingMapsTable(palette->data()).data()));
    zdat::WriteBytesToFile(root + "/RES/TABLES/P_FIELD.PAL", *palette);
}

std::vector<uint32_t> ReadPng(const std::string& path, int32_t* w, int32_t* h) {
    std::vector<uint32_t> pixels;
    // A file that cannot be read gives an empty vector, and its partial content is dropped.
    if (!plat::ReadPngRgb(path.c_str(), w, h, &pixels)) pixels.clear();
    // The top byte is cleared so that pixels compare as plain 0xRRGGBB values.
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

TEST_F(BallTexture, TheToolDrawsTheBallAsTheGameDoes) {
    ScratchDir dir;
    Bytes palette;
    WriteBallTree(dir.path() + "/tree", &palette);
    const std::string out = dir.path() + "/out";
    const std::string cmd = std::string(ZDAT_PATH) + " ball-texture '" + dir.path() +
                            "/tree' --frame 2 --map 1 --offset 5.5 -3 --angle 0.8 --roll 0.2 --steps 3 '" +
                            out + "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // The same in process: the frame loaded plainly, remapped to the palette.
    std::memcpy(GamePalette, palette.data(), 768);
    ASSERT_EQ(AllocInverseColourTables(), 1);
    BuildInverseColourTable(GamePalette, GameInverseColourMap);
    RestoreInverseColourTable();
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat8Bit;
    SetupDisplayDescriptor(&Display);
    // These settings are read while the sprite is loaded, so they must be set before the load
    // below.
    SpriteTargetPalette = GamePalette;
    RemapSpritesToPalette = 1;
    RescaleTransparentLimit = 3;
    // The resource names below are relative to the data tree. The output folder stays reachable
    // because its path is built from the scratch folder's.
    if (chdir((dir.path() + "/tree").c_str()) != 0) FAIL();
    SpriteAnimation ball{};
    ASSERT_EQ(LoadSpriteAnimation(&ball, "RES\\ANIM\\BALL.IMG"), 1);
    // The frame's pixels are copied directly further down, so they must be in plain storage.
    ASSERT_EQ(ExpandAnimation(&ball), 1);
    ASSERT_EQ(LoadBallTexture(1, "RES\\TGA\\BALLMAPR.LSC"), 1);
    MapsTable = static_cast<uint8_t*>(AllocZeroed(kMapsTableSize));
    ASSERT_EQ(LoadMapsTable("RES\\TABLES\\P_FIELD.MAM", MapsTable), 1);
    MeasureFrameRadii(&ball, 62, 62);
    const AnimationFrame& f = ball.Frames[2];
    // Repeats the tool's arguments: map 1, offset 5.5 and -3, angle 0.8. The radius is the
    // measured edge distance of frame 2 plus 8, and the centre is the point used for measuring.
    BallTextureOverlay o = Overlay(FrameEdgeDistances[2] + 8, 62, 62, 5.5f, -3.0f, 0.8f, 1);
    Bytes frame(f.Pixels, f.Pixels + f.PixelCount);
    Bytes previous;
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        const Bytes drawn = Draw(frame, f.Width, f.Height, o);
        int32_t w = 0, h = 0;
        char name[32];
        std::snprintf(name, sizeof name, "/ball_%04d.png", step);
        const std::vector<uint32_t> png = ReadPng(out + name, &w, &h);
        // An unreadable picture leaves both sizes at 0 and stops the test here, before its pixels
        // are indexed.
        ASSERT_EQ(w, f.Width);
        ASSERT_EQ(h, f.Height);
        for (size_t k = 0; k < drawn.size(); ++k) {
            const uint8_t* c = GamePalette + 3 * drawn[k];
            ASSERT_EQ(png[k], uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]) << "pixel " << k;
        }
        // Without this check, a tool and a draw that both left the ball bare would agree and pass.
        EXPECT_NE(drawn, frame);
        if (step) EXPECT_NE(drawn, previous) << "rolled between the pictures";
        previous = drawn;
        // Rolls after the comparison, so picture 0 shows the start position and picture 2 has been
        // rolled twice.
        RollBallTextureForward(&o, 0.2f);
    }
    FreeAnimation(&ball);
}

TEST_F(BallTexture, TheToolRollsTheDemoBall) {
    const std::string tree = std::string(ZEPH_BINARY_DIR) + "/demo/tree";
    // The demo tree is a build product, so without it the test is skipped and does not fail.
    if (!std::filesystem::exists(tree + "/RES/ANIM/BALL.IMG")) GTEST_SKIP() << "no demo tree built";
    ScratchDir dir;
    const std::string cmd = std::string(ZDAT_PATH) + " ball-texture '" + tree +
                            "' --frame 49 --roll 0.5 --steps 2 '" + dir.path() + "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int32_t w0, h0, w1, h1;
    const std::vector<uint32_t> a = ReadPng(dir.path() + "/ball_0000.png", &w0, &h0);
    const std::vector<uint32_t> b = ReadPng(dir.path() + "/ball_0001.png", &w1, &h1);
    // Both checks come before the loop, which indexes the second picture by the size of the first.
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    int32_t changed = 0;
    for (size_t k = 0; k < a.size(); ++k) changed += a[k] != b[k];
    // A margin well above a few stray pixels, so that a tiny rounding change would not count as
    // rolling.
    EXPECT_GT(changed, 100) << "the texture visibly rolls";
}

}  // namespace
