/*
 * Tests the built-in path table, SamplePath and the unit homes that the level compiler derives
 * from a path. Expected values come from two sources kept in this code: kListed, whose text
 * Numbers turns into coordinates, and Oracle, which works out the curve in double from those
 * coordinates. The SamplePath tests call it directly and compare point, index and position. The
 * home tests write a level script, compile it and compare command i with expected entry i, so
 * script lines and expected entries must be appended in the same order. Where float and double
 * could legitimately round apart, NearInteger drops the comparison.
 */
#include "game/unit_paths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/level_script.h"
#include "level_fixture.h"

namespace {

// The built-in paths as the game's data lists them: points as "x y" pairs,
// then the fire points.
struct ListedPath {
    const char* points;
    // Indexes into the points above, in the order the record holds them; an empty list means the
    // path has no listed fire point.
    std::vector<int> fire;
};
// Entries 5 to 9 repeat entry 0 because those table slots share its record. Entry 1 has the same
// points too, but in a record of its own.
const ListedPath kListed[22] = {
    {"0 0 100 0 100 100 0 100", {}},
    {"0 0 100 0 100 100 0 100", {}},
    {"0 0 60 100 -60 100", {}},
    {"0 0 44.44 60 100 100 77.78 56 33.33 -2", {2}},
    {"0 0 100 280 200 500 140 120 40 -100", {2}},
    {"0 0 100 0 100 100 0 100", {}},
    {"0 0 100 0 100 100 0 100", {}},
    {"0 0 100 0 100 100 0 100", {}},
    {"0 0 100 0 100 100 0 100", {}},
    {"0 0 100 0 100 100 0 100", {}},
    {"0 0 100 50 0 20 0 100 0 20 -100 50", {1, 3, 5}},
    {"0 0 100 50 0 20 0 100 0 20 -100 50 0 0", {1, 3, 5}},
    {"0 0 100 100 26.67 33.33 66.67 100 20 33.33 33.33 100 13.33 33.33 0 100", {1, 3, 5, 7}},
    {"0 0 100 100 26.67 33.33 66.67 100 20 33.33 33.33 100 13.33 33.33 0 100 0 0", {1, 3, 5, 7}},
    {"0 0 100 100 13.33 33.33 0 100", {1, 3}},
    {"0 0 100 100 13.33 33.33 0 100 0 0", {1, 3}},
    {"0 0 20 0 30 -33.33 40 0 60 0 70 -33.33 80 0 100 0 100 33.33 80 33.33 70 100 60 33.33 40 33.33 30 100 "
     "20 33.33 0 33.33",
     {10, 13}},
    {"0 0 50 20 100 20 0 100 -100 20 -50 20", {3}},
    {"0 0 50 20 100 20 100 40 50 40 0 100 -50 40 -100 40 -100 20 -50 20", {5}},
    {"0 0 13.33 0 13.33 -38.46 33.33 -38.46 33.33 0 66.67 0 66.67 -38.46 86.67 -38.46 86.67 0 100 0 100 "
     "38.46 "
     "86.67 38.46 76.67 100 66.67 38.46 33.33 38.46 23.33 100 13.33 38.46 0 38.46",
     {12, 15}},
    {"0 0 50 0 100 12 50 24 100 40 50 56 25 100 0 56 -50 40 0 24 -50 10", {6}},
    {"0 0 50 20 100 0 100 40 50 40 0 100 -50 40 -100 40 -100 0 -50 20", {5}},
};

// Reads until an extraction fails, so a stray character would silently shorten the list; callers
// compare the size or step through it in pairs. "0 0 60 100 -60 100" gives 6 numbers, that is 3
// points.
std::vector<double> Numbers(const char* text) {
    std::istringstream in(text);
    std::vector<double> v;
    for (double d; in >> d;) v.push_back(d);
    return v;
}

// The curve formula evaluated independently in double: the point of a closed
// path of points (xs, ys) at phase, runs and offset.
void Oracle(const std::vector<double>& xs, const std::vector<double>& ys, double phase, int loops,
            double offset, double* x, double* y, long long* index) {
    // n must not be 0, as it is the divisor of the index arithmetic below.
    const long long n = static_cast<long long>(xs.size());
    // Only the fraction of phase plus offset counts. fmod keeps the sign, so a negative rest is
    // moved up by 1: 0.2 - 1.5 = -1.3 leaves -0.3, which becomes 0.7. With 4 points that is p =
    // 2.8, so segment 2 at u = 0.8.
    double q = std::fmod(phase + offset, 1.0);
    if (q < 0) q += 1;
    double p = n * q;
    // Run counts of 0 and 1 both mean a single pass. The multiplication comes after the wrap, so
    // the runs divide one phase cycle between them.
    if (loops > 1) p *= loops;
    const long long r = static_cast<long long>(std::floor(p));
    const double u = p - static_cast<double>(r);
    const double t = 1 - u, w = u;
    // The segment runs from i1 to i2; i0 and i3 are the neighbours on either side. Adding n - 1
    // instead of subtracting 1 keeps i0 from going negative at point 0. Paths of fewer than 4
    // points use some points in two roles.
    const long long i1 = r % n, i0 = (i1 + n - 1) % n, i2 = (i1 + 1) % n, i3 = (i1 + 2) % n;
    const double k = 0.9;
    auto f = [&](const std::vector<double>& c) {
        // A straight blend of the segment's ends plus two bends, one from each neighbour. Both
        // bends contain t * w, so they vanish at u = 0 and u = 1 and the curve passes exactly
        // through its points.
        return c[i1] * t + c[i2] * w + (c[i2] - c[i3]) * k * t * w * w + (c[i1] - c[i0]) * k * t * t * w;
    };
    *x = f(xs);
    *y = f(ys);
    *index = i1;
}

// The margin is far wider than the rounding differences it has to cover, at the price of a few
// skipped samples.
bool NearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-3; }

}  // namespace

TEST(GlobalPaths, HoldTheListedPaths) {
    for (int i = 0; i < 22; ++i) {
        const PathRecord* p = GlobalPaths[i];
        ASSERT_NE(p, nullptr) << i;
        const std::vector<double> v = Numbers(kListed[i].points);
        ASSERT_EQ(p->PointCount * 2, static_cast<int>(v.size())) << i;
        for (int k = 0; k < p->PointCount; ++k) {
            // The listed decimal must be rounded to float before an exact comparison: 44.44 has no
            // exact binary form, so its double and float values differ.
            EXPECT_EQ(p->Points[k].X, static_cast<float>(v[2 * k])) << i << " point " << k;
            EXPECT_EQ(p->Points[k].Y, static_cast<float>(v[2 * k + 1])) << i << " point " << k;
        }
        for (int k = p->PointCount; k < kPathMaxPoints; ++k) {
            ASSERT_EQ(p->Points[k].X, 0.0f);
            ASSERT_EQ(p->Points[k].Y, 0.0f);
        }
        // The listed fire points, -1 up to the eighth entry, then 0: point 0
        // fires on the first eight passes.
        const std::vector<int>& fire = kListed[i].fire;
        // Path 10 lists 1, 3, 5: entries 0 to 2 hold these, entries 3 to 7 hold -1 and the rest
        // hold 0.
        for (int k = 0; k < kPathFirePoints; ++k) {
            const int expected = k < static_cast<int>(fire.size()) ? fire[k] : k < 8 ? -1 : 0;
            EXPECT_EQ(p->FirePoints[k], expected) << i << " fire entry " << k;
        }
    }
    // These compare addresses, not contents. Path 1 has the same points as path 0, so only the
    // address can show that it is a separate record.
    for (int i = 5; i <= 9; ++i) EXPECT_EQ(GlobalPaths[i], GlobalPaths[0]) << "path 0's own record";
    EXPECT_NE(GlobalPaths[1], GlobalPaths[0]);
    for (int i = 22; i < kGlobalPathCount; ++i) EXPECT_EQ(GlobalPaths[i], nullptr) << i;
}

TEST(SamplePath, MatchesTheCurveFormula) {
    // The fixed seed repeats the same samples on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> offsets(-2.0f, 2.0f);
    std::uniform_int_distribution<int> runs(0, 5);
    int compared = 0;
    for (int i = 0; i < 22; ++i) {
        const PathRecord* p = GlobalPaths[i];
        std::vector<double> xs, ys;
        for (int k = 0; k < p->PointCount; ++k) {
            xs.push_back(p->Points[k].X);
            ys.push_back(p->Points[k].Y);
        }
        // Phase 0 without an offset is point 0 exactly.
        float x = -1, y = -1, pos = -1;
        int32_t index = -1;
        ASSERT_EQ(SamplePath(p, 0.0f, 1, 0.0f, &x, &y, &index, &pos), 1);
        EXPECT_EQ(x, p->Points[0].X);
        EXPECT_EQ(y, p->Points[0].Y);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(pos, 0.0f);
        for (int s = 0; s < 200; ++s) {
            // Every third sample, starting with the first, has no offset, so the plain phase is
            // covered as well as offsets of either sign.
            const float phase = unit(rng), offset = s % 3 ? offsets(rng) : 0.0f;
            const int loops = runs(rng);
            double ox, oy;
            long long oi;
            Oracle(xs, ys, phase, loops, offset, &ox, &oy, &oi);
            // Skip points that float and double may place in different segments.
            const double q = std::fmod(static_cast<double>(phase) + offset, 1.0);
            // Repeats the wrap and the run multiplication of Oracle to find the point position.
            // Near a whole number the two precisions may choose neighbouring segments, and the
            // index comparison would fail although the curve point is practically the same.
            if (NearInteger((q < 0 ? q + 1 : q) * p->PointCount * std::max(loops, 1))) continue;
            ASSERT_EQ(SamplePath(p, phase, loops, offset, &x, &y, &index, &pos), 1);
            EXPECT_NEAR(x, ox, 2e-3) << i << " phase " << phase << " loops " << loops << " offset " << offset;
            EXPECT_NEAR(y, oy, 2e-3) << i << " phase " << phase << " loops " << loops << " offset " << offset;
            EXPECT_EQ(index, oi) << i << " phase " << phase;
            ++compared;
        }
    }
    // Guards against the skip above swallowing the test: 22 paths with 200 samples each make 4400
    // candidates.
    EXPECT_GT(compared, 3000);
}

TEST(SamplePath, ThePointBeforePointZeroIsTheLastPoint) {
    // Only the last point is away from 0, so on the first segment it enters
    // the curve only as the neighbour before point 0.
    for (int n : {3, 4, 7}) {
        PathRecord path{};
        path.PointCount = n;
        path.Points[n - 1] = {10.0f, 0.0f};
        float x = 0, y = 0, pos = 0;
        int32_t index = -1;
        ASSERT_EQ(SamplePath(&path, 0.5f / n, 1, 0.0f, &x, &y, &index, &pos), 1);
        EXPECT_EQ(index, 0);
        // u = 0.5: t = w = 0.5; -10 * k * t * t * w, plus for 3 points the
        // neighbour after point 1, which is point 2 too.
        const double expected = n == 3 ? -10 * 0.9 * 0.25 : -10 * 0.9 * 0.125;
        // With 4 or 7 points only the i0 term is left: -10 * 0.9 * 0.125 = -1.125. With 3 points
        // the last point is i0 and i3 at once, so the same amount is added twice and gives -2.25.
        EXPECT_NEAR(x, expected, 1e-6) << n;
    }
}

TEST(SamplePath, RefusesUnusablePathsAndSurvivesAnyRunCount) {
    PathRecord path{};
    // Recognisable start values: the refused calls below must leave them alone, which is checked
    // once after the last refusal.
    float x = 5, y = 6, pos = 7;
    int32_t index = 8;
    for (int n : {0, -3, 256, 1000}) {
        path.PointCount = n;
        EXPECT_EQ(SamplePath(&path, 0.5f, 1, 0.0f, &x, &y, &index, &pos), 0) << n;
    }
    path.PointCount = 4;
    EXPECT_EQ(SamplePath(&path, -0.01f, 1, 0.0f, &x, &y, &index, &pos), 0);
    EXPECT_EQ(SamplePath(&path, std::nanf(""), 1, 0.0f, &x, &y, &index, &pos), 0);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(index, 8);

    // One point is a usable sample too (the unit then stands still).
    path.PointCount = 1;
    // All four indexes are 0 here, so the bends cancel and the blend gives 3 * (t + w) = 3 at any
    // phase.
    path.Points[0] = {3, 4};
    ASSERT_EQ(SamplePath(&path, 0.7f, 1, 0.0f, &x, &y, &index, &pos), 1);
    EXPECT_EQ(index, 0);
    EXPECT_FLOAT_EQ(x, 3.0f);

    // Huge run counts and offsets keep the index inside the path.
    for (const PathRecord* p : {GlobalPaths[3], GlobalPaths[19]}) {
        // At these magnitudes a float cannot resolve single points, so no exact position is
        // expected, only an index in range and finite coordinates.
        for (int32_t loops : {INT32_MAX, 1 << 24, 1000001}) {
            for (float phase : {0.37f, 0.999f, 1.0f, 3.5e7f}) {
                ASSERT_EQ(SamplePath(p, phase, loops, 1e30f, &x, &y, &index, &pos), 1);
                EXPECT_GE(index, 0);
                EXPECT_LT(index, p->PointCount);
                EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
            }
        }
    }
    // position is the point position of one run; the runs then multiply it.
    ASSERT_EQ(SamplePath(GlobalPaths[0], 0.25f, 3, 0.0f, &x, &y, &index, &pos), 1);
    // Phase 0.25 of 4 points is position 1. Three runs turn that into 3, so the sample lies
    // exactly on point 3, (0, 100), while pos still reports 1.
    EXPECT_EQ(pos, 1.0f);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 100.0f);
}

class PathHomeTest : public levelfix::LevelTest {};

// The homes computed at compile time equal the formula's point, truncated.
TEST_F(PathHomeTest, AddUnitPathHomesFollowTheCurveFormula) {
    // The last two lie outside one cycle and wrap: 1.3 to 0.3 and -0.2 to 0.8.
    const float phases[] = {0.0f, 0.1f, 0.25f, 0.3f, 0.5f, 0.62f, 0.77f, 0.9f, 1.3f, -0.2f};
    std::string text = "ACTIONS\n";
    struct Expected {
        double hx, hy;
        bool checkX, checkY;
    };
    std::vector<Expected> expected;
    for (int i = 0; i < 22; ++i) {
        std::vector<double> xs, ys;
        const std::vector<double> v = Numbers(kListed[i].points);
        for (size_t k = 0; k < v.size(); k += 2) {
            xs.push_back(static_cast<float>(v[k]));
            ys.push_back(static_cast<float>(v[k + 1]));
        }
        for (float phase : phases) {
            const double sx = 2.5, sy = -1.5;
            text +=
                "ADDUNITPATH 1 2 " + std::to_string(i) + " 380 240 2.5 -1.5 " + std::to_string(phase) + "\n";
            double px, py;
            long long index;
            Oracle(xs, ys, 0.0, 1, phase, &px, &py, &index);
            // The scaled offset is truncated before the base is added. Path 0 at phase 0.1 lies at
            // about (40, -21.6): y gives 32.4, so the home is 240 + 32 = 272. x gives 100, where a
            // tiny error could truncate to 99, so it is not checked.
            expected.push_back({380 + std::trunc(px * sx), 240 + std::trunc(py * sy), !NearInteger(px * sx),
                                !NearInteger(py * sy)});
        }
    }
    text += "ENDLEVEL\n";
    const LevelRecord& rec = CompileLevel(text);
    // 22 paths with 10 phases each make 220 commands.
    ASSERT_LT(expected.size(), 256u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const SequenceCommand& c = rec.Commands[i];
        ASSERT_EQ(c.Opcode, kOpAddUnit) << i;
        if (expected[i].checkX) {
            EXPECT_EQ(CommandInt(c, 4), expected[i].hx) << "command " << i;
        }
        if (expected[i].checkY) {
            EXPECT_EQ(CommandInt(c, 5), expected[i].hy) << "command " << i;
        }
        EXPECT_EQ(CommandInt(c, 9), 0) << "the phase only places the home";
    }
}

TEST_F(PathHomeTest, AddUnitLevelPathHomesFollowTheCurveFormula) {
    // The level paths of W1M2: set 0 at (180, 300), set 0 mirrored at (600,
    // 300), set 1 scaled by (0.8, 0.6) at (412, 700).
    const std::vector<double> set0 = {0, 0, 120, -40, 240, 0, 240, 120, 120, 160, 0, 120};
    const std::vector<double> set1 = {0, 0, 200, 0, 200, 200, 0, 200};
    struct Path {
        const std::vector<double>* set;
        float sx, sy;
        int ox, oy;
    } paths[] = {{&set0, 1, 1, 180, 300}, {&set0, -1, 1, 600, 300}, {&set1, 0.8f, 0.6f, 412, 700}};
    const float phases[] = {0.0f, 0.25f, 0.4f, 0.75f, 0.9f, -0.3f, 2.6f};
    std::string text =
        "CPATHPOINTS 0 6 0 0 120 -40 240 0 240 120 120 160 0 120 1 4\n"
        "CPATHPOINTS 1 4 0 0 200 0 200 200 0 200\n"
        "CPATH 0 0 180 300 1 1\nCPATH 1 0 600 300 -1 1\nCPATH 2 1 412 700 0.8 0.6\nACTIONS\n";
    struct Expected {
        double hx, hy, phase;
        bool checkX, checkY;
    };
    std::vector<Expected> expected;
    for (int path = 0; path < 3; ++path) {
        const Path& p = paths[path];
        std::vector<double> xs, ys;
        for (size_t k = 0; k < p.set->size(); k += 2) {
            // The points are scaled before the curve is evaluated, whereas the test above scales
            // the result. The formula is linear in the points, so both ways agree apart from
            // rounding.
            xs.push_back(static_cast<float>((*p.set)[k]) * p.sx);
            ys.push_back(static_cast<float>((*p.set)[k + 1]) * p.sy);
        }
        for (float phase : phases) {
            text += "ADDUNITCPATH 3 4 " + std::to_string(path) + " " + std::to_string(phase) + "\n";
            // Sends the phase through the same six-decimal text as the script and back to float,
            // then wraps it: 2.6 becomes 0.6 and -0.3 becomes 0.7. The command must carry this
            // wrapped value.
            double reduced =
                std::fmod(static_cast<double>(static_cast<float>(std::stod(std::to_string(phase)))), 1.0);
            if (reduced < 0) reduced += 1;
            double px, py;
            long long index;
            Oracle(xs, ys, 0.0, 1, reduced, &px, &py, &index);
            // Path 0 at phase 0.25 lies at x = 193.5, so its home is 180 + 193 = 373. The mirrored
            // path gives 600 - 193 = 407; truncating the sum 406.5 instead would give 406.
            expected.push_back(
                {p.ox + std::trunc(px), p.oy + std::trunc(py), reduced, !NearInteger(px), !NearInteger(py)});
        }
    }
    text += "ENDLEVEL\n";
    const LevelRecord& rec = CompileLevel(text);
    for (size_t i = 0; i < expected.size(); ++i) {
        const SequenceCommand& c = rec.Commands[i];
        ASSERT_EQ(c.Opcode, kOpAddUnit) << i;
        if (expected[i].checkX) {
            EXPECT_EQ(CommandInt(c, 4), expected[i].hx) << "command " << i;
        }
        if (expected[i].checkY) {
            EXPECT_EQ(CommandInt(c, 5), expected[i].hy) << "command " << i;
        }
        EXPECT_NEAR(CommandFloat(c, 9), expected[i].phase, 1e-6) << "command " << i;
        // Each path contributes 7 consecutive commands, one per phase, so command 9 belongs to
        // path 9 / 7 = 1.
        EXPECT_EQ(CommandInt(c, 10), static_cast<int>(i / std::size(phases)));
    }
}
