/*
 * Checks the resource helpers against results worked out another way: zlib for the checksum, a
 * 64-bit model for the random sequence, long double trigonometry for the fixed-point cosines and
 * double arithmetic for the curve. Elsewhere, tables of inputs and expected results pin down edge
 * cases such as zero, negative, overflowing, NaN or oversized input. The random seed, the number
 * text buffer, the armed allocation failure and the working directory outlive a single call, so
 * tests seed before drawing and the file test puts the directory back.
 */
#include "resources/helpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "resources/file_layer.h"

namespace {

TEST(Crc32, MatchesZlibOverManyLengths) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(70000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::vector<int32_t> lengths = {1, 2, 3, 4, 7, 8, 9, 15, 16, 255, 256, 257, 4095, 4096, 65536, 70000};
    // The remainder is at most 69999, so adding 1 gives lengths from 1 to 70000, which never run
    // past the buffer.
    for (int i = 0; i < 40; ++i) lengths.push_back(static_cast<int32_t>(rng() % 70000) + 1);
    for (int32_t n : lengths) {
        const uLong expected = crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(n));
        EXPECT_EQ(ComputeCrc32(data.data(), n), static_cast<uint32_t>(expected)) << "length " << n;
    }
    // The standard check value for CRC-32, which ties the result to the published algorithm
    // without going through zlib.
    EXPECT_EQ(ComputeCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(ComputeCrc32(data.data(), 0), 0u);
    EXPECT_EQ(ComputeCrc32(data.data(), -5), 0u);
}

// The seed steps to seed * 134775813 + 1 modulo 2^32 and the draw is its low 15 bits. From seed 0
// the first draw is 1 and the second is 134775814 % 32768 = 1030.
TEST(Random, ProgramGeneratorSequence) {
    RandomSeed = 0;
    EXPECT_EQ(NextRandom(), 1);
    EXPECT_EQ(RandomSeed, 1u);
    EXPECT_EQ(NextRandom(), (134775813 + 1) % 32768);
    // Independent model over a longer run.
    RandomSeed = 0x06128749u;
    uint64_t s = 0x06128749u;
    for (int i = 0; i < 1000; ++i) {
        // A 32-bit seed times a 28-bit multiplier fits in 64 bits, so the mask alone does the wrap
        // that the helper must reproduce.
        s = (s * 134775813u + 1u) & 0xFFFFFFFFu;
        ASSERT_EQ(NextRandom(), static_cast<int32_t>(s % 32768));
    }
}

TEST(Random, LibraryGeneratorPublishedSequence) {
    SetLibraryRandomSeed(1);
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int32_t e : expected) EXPECT_EQ(LibraryRandom(), e);
    SetLibraryRandomSeed(1);
    EXPECT_EQ(LibraryRandomInt(10), 1);  // 41 % 10
    // Had either of these two calls used up a draw, the last check would see 6334 or 26500 in
    // place of 18467, giving 34 or 0 instead of 67.
    EXPECT_EQ(LibraryRandomInt(0), 0);   // does not advance
    EXPECT_EQ(LibraryRandomInt(-3), 0);
    EXPECT_EQ(LibraryRandomInt(100), 67);  // 18467 % 100
}

TEST(Random, NonPositiveRangesDoNotAdvance) {
    RandomSeed = 12345;
    EXPECT_EQ(RandomInt(0), 0);
    EXPECT_EQ(RandomInt(-5), 0);
    EXPECT_EQ(RandomSeed, 12345u);
    const int32_t r = RandomInt(7);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 7);
}

TEST(Random, FloatsStayInRange) {
    // Seeds whose next draw is 0 and 32767 (the seed's low 15 bits after the
    // step): solve s * 134775813 + 1 = target (mod 2^32) by the inverse.
    uint32_t inv = 1;
    // The multiplier is 1 modulo 4, so the starting value 1 is already right in its low 2 bits.
    // Each pass doubles that count (4, 8, 16, 32), so five passes cover the whole word.
    for (int i = 0; i < 5; ++i) inv *= 2 - 134775813u * inv;  // Newton's iteration mod 2^32
    ASSERT_EQ(inv * 134775813u, 1u);
    for (float x : {1.0f, 3.5f, 1000.0f}) {
        // Multiplying by the inverse cancels the generator's own multiplication: the step yields
        // (0 - 1) + 1 = 0. The same form with 32767 gives the largest draw.
        RandomSeed = (0u - 1u) * inv;  // next seed 0
        EXPECT_EQ(RandomFloat(x), 0.0f);
        RandomSeed = (32767u - 1u) * inv;
        const float top = RandomFloat(x);
        EXPECT_LE(top, x * 1.0000001f);
        // The largest draw must reach x itself. Dividing by 32768 instead of 32767 would fall
        // short by about 3e-5 of x, well outside this tolerance.
        EXPECT_NEAR(top, x, x * 1e-6f);
        RandomSeed = (0u - 1u) * inv;
        // The signed form runs downwards: draw 0 gives +x and draw 32767 gives -x.
        EXPECT_EQ(RandomSigned(x), x);
        RandomSeed = (32767u - 1u) * inv;
        EXPECT_NEAR(RandomSigned(x), -x, x * 1e-6f);
    }
}

TEST(NumberText, Formats) {
    struct Case {
        const char* prefix;
        int32_t n;
        int32_t width;
        bool thousands;
        const char* expected;
    };
    // A positive width fixes the digit count in both directions: 7 at width 3 becomes 007, while
    // 123 at width 2 keeps only its last two digits. Widths 0 and -1 print the number as it is.
    // With thousands, a negative number prints as 0, but zero prints nothing after the prefix.
    const Case cases[] = {
        {"A", 7, 3, false, "A007"},
        {"A", 0, -1, false, "A0"},
        {"A", 123, 2, false, "A23"},
        {"MUWALL", 12, -1, false, "MUWALL12"},
        {"", 2147483647, 0, false, "2147483647"},
        {"", 5, 12, false, "000000000005"},
        {"", 999, 0, true, "999"},
        {"", 1000, 0, true, "1,000"},
        {"x", -5, 0, true, "x0"},
        {"S", 0, 0, true, "S"},
        {"", 1234567, 0, true, "1,234,567"},
        {"", 2147483647, 0, true, "2,147,483,647"},
        {"", 100000, 0, true, "100,000"},
    };
    for (const Case& c : cases) {
        const char* got =
            c.thousands ? FormatThousands(c.prefix, c.n) : FormatNumberedName(c.prefix, c.n, c.width);
        EXPECT_STREQ(got, c.expected) << c.prefix << " " << c.n << " " << c.width;
        // Both formatters return the one shared buffer, so a caller must use or copy the text
        // before formatting again.
        EXPECT_EQ(got, NumberTextBuffer);
    }
}

TEST(NumberText, NeverOverflowsTheBuffer) {
    const std::string longPrefix(1000, 'p');
    const char* r = FormatNumberedName(longPrefix.c_str(), 42, 3);
    EXPECT_EQ(std::strlen(r), static_cast<size_t>(kNumberTextSize - 1));
    // An excessive width loses padding zeros, not digits: the text still starts with the prefix
    // and ends in 42.
    r = FormatNumberedName("ab", 42, 100000);
    EXPECT_EQ(std::strlen(r), static_cast<size_t>(kNumberTextSize - 1));
    EXPECT_EQ(std::string(r).substr(0, 3), "ab0");
    EXPECT_EQ(std::string(r).substr(std::strlen(r) - 2), "42");
    // This prefix leaves room for two characters and the terminator, so 1,234,567 is cut from the
    // right to "1,". Thousands text keeps its leading digits when space runs out.
    const std::string nearFull(kNumberTextSize - 3, 'q');
    EXPECT_EQ(std::string(FormatThousands(nearFull.c_str(), 1234567)), nearFull + "1,");
}

// The table covers a quarter turn in tenths of a degree, scaled so that 65536 is 1.0. Entry 600 is
// 60 degrees, for example, and holds 32768.
TEST(FixedPoint, CosTableMatchesIndependentComputation) {
    const long double pi = std::acos(-1.0L);
    for (int i = 0; i <= 900; ++i) {
        const long double v = std::cos(static_cast<long double>(i) * pi / 1800.0L) * 65536.0L;
        ASSERT_EQ(FixedCosTable[i], static_cast<int32_t>(std::llround(v))) << i;
    }
    EXPECT_EQ(FixedCosTable[0], 65536);
    EXPECT_EQ(FixedCosTable[900], 0);
}

TEST(FixedPoint, CosSinEqualsRoundedTrigAtEveryAngle) {
    const long double pi = std::acos(-1.0L);
    auto check = [&](int32_t angle) {
        // The remainder keeps the sign of the angle, which is harmless because cosine and sine
        // repeat every 3600 units. Folding first keeps the long double argument small and precise.
        int64_t folded = angle % 3600;
        const long double a = static_cast<long double>(folded) * pi / 1800.0L;
        // No expected result is 1, since the smallest nonzero one is 114 at a tenth of a degree,
        // so an output left unwritten shows up as a failure.
        int32_t c = 1, s = 1;
        FixedCosSin(angle, &c, &s);
        EXPECT_EQ(c, static_cast<int32_t>(std::llround(std::cos(a) * 65536.0L))) << angle;
        EXPECT_EQ(s, static_cast<int32_t>(std::llround(std::sin(a) * 65536.0L))) << angle;
    };
    for (int32_t a = -7300; a <= 7300; ++a) check(a);
    // The minimum has no positive counterpart in 32 bits, so code that negates the angle before
    // folding it would overflow here.
    for (int32_t a : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 1 << 30})
        check(a);
    int32_t c, s;
    FixedCosSin(-900, &c, &s);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(s, -65536);
    FixedCosSin(3600, &c, &s);
    EXPECT_EQ(c, 65536);
    EXPECT_EQ(s, 0);
    int32_t c2, s2;
    FixedCosSin(4500, &c, &s);
    FixedCosSin(900, &c2, &s2);
    EXPECT_EQ(c, c2);
    EXPECT_EQ(s, s2);
}

// Values are 16.16 fixed point, so 0x18000 is 1.5 and its square 0x24000 is 2.25. Products round
// to nearest with halves going up, whereas quotients drop the fraction toward zero.
TEST(FixedPoint, MulAndDiv) {
    EXPECT_EQ(FixedMul(0x18000, 0x18000), 0x24000);
    EXPECT_EQ(FixedMul(-0x10000, 0x28000), -0x28000);
    EXPECT_EQ(FixedMul(1, 0x8000), 1);   // half rounds up
    EXPECT_EQ(FixedMul(-1, 0x8000), 0);  // -0.5 ulp rounds up too
    EXPECT_EQ(FixedMul(0x7FFFFFFF, 0x10000), 0x7FFFFFFF);
    EXPECT_EQ(FixedDiv(0x10000, 0x30000), 21845);
    EXPECT_EQ(FixedDiv(-0x10000, 0x30000), -21845);  // toward zero
    EXPECT_EQ(FixedDiv(0x24000, 0x18000), 0x18000);
    // Division by zero yields 0, and quotients that do not fit are clamped to the nearest 32-bit
    // limit.
    EXPECT_EQ(FixedDiv(5, 0), 0);
    EXPECT_EQ(FixedDiv(0x7FFFFFFF, 1), 0x7FFFFFFF);
    EXPECT_EQ(FixedDiv(std::numeric_limits<int32_t>::min(), 1), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(FixedDiv(std::numeric_limits<int32_t>::min(), -1), 0x7FFFFFFF);
}

TEST(Angles, NormaliseKeepsOrdinaryAnglesAndTerminatesOnAnything) {
    struct Case {
        float in;
        float out;
    };
    // Comparisons are exact, so the expected value for 20 repeats the single subtractions: one
    // subtraction of three turns could round differently. Exactly one full turn stays as it is and
    // is not folded to 0.
    const Case cases[] = {
        {0.0f, 0.0f},
        {1.0f, 1.0f},
        {kTwoPi, kTwoPi},
        {-1.0f, -1.0f + kTwoPi},
        {7.0f, 7.0f - kTwoPi},
        {-kTwoPi, 0.0f},
        {20.0f, ((20.0f - kTwoPi) - kTwoPi) - kTwoPi},
    };
    for (const Case& c : cases) {
        float a = c.in;
        NormaliseAngle(&a);
        EXPECT_EQ(a, c.out) << c.in;
    }
    // At 1e30 neighbouring floats lie far more than a turn apart, so subtracting a turn changes
    // nothing and a plain loop would never end. Infinity behaves the same way.
    const float nasty[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           1e30f,
                           -1e30f,
                           3.4e38f,
                           1e8f,
                           -1e7f};
    for (float v : nasty) {
        float a = v;
        NormaliseAngle(&a);
        // Comparisons with NaN are false, so this also rejects a NaN result.
        EXPECT_TRUE(a >= 0.0f && a <= kTwoPi) << v << " -> " << a;
        const float d = GetAngleDifference(v, 1.0f);
        EXPECT_TRUE(d >= 0.0f && d <= kPi) << v;
    }
}

TEST(Angles, DifferenceTurnAndWithin) {
    // The raw gap of 6.1 exceeds half a turn, so the result is the way round through 0: 2 pi - 6.1
    // = 0.18319. The limits 0.2 and 0.18 below sit on either side of it.
    EXPECT_NEAR(GetAngleDifference(0.1f, 6.2f), 0.18319f, 1e-5f);
    EXPECT_NEAR(GetAngleDifference(1.0f, 2.5f), 1.5f, 1e-6f);
    EXPECT_NEAR(GetAngleDifference(-0.5f, 0.5f), 1.0f, 1e-6f);
    EXPECT_EQ(GetTurnDirection(0.1f, 6.2f), -1);  // short way is backwards across 0
    EXPECT_EQ(GetTurnDirection(6.2f, 0.1f), 1);
    EXPECT_EQ(GetTurnDirection(1.0f, 2.0f), 1);
    EXPECT_EQ(GetTurnDirection(2.0f, 1.0f), -1);
    EXPECT_EQ(GetTurnDirection(1.0f, 1.0f), 1);
    EXPECT_EQ(IsAngleWithin(0.1f, 6.2f, 0.2f), 1);
    EXPECT_EQ(IsAngleWithin(0.1f, 6.2f, 0.18f), 0);
    EXPECT_EQ(SquareFloat(-3.0f), 9.0f);
}

TEST(Bezier, MatchesDeCasteljau) {
    const BezierCurve curve = {{{10.0f, 20.0f}, {-40.0f, 300.0f}, {250.0f, -70.0f}, {512.0f, 1024.0f}}};
    auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    for (int i = 0; i <= 100; ++i) {
        const double t = i / 100.0;
        double px[4], py[4];
        for (int k = 0; k < 4; ++k) {
            px[k] = curve.points[k].x;
            py[k] = curve.points[k].y;
        }
        // Each level blends neighbours in place, leaving one point fewer, until element 0 is the
        // curve point. Going up in k matters because element k + 1 must still hold the previous
        // level's value.
        for (int level = 3; level > 0; --level)
            for (int k = 0; k < level; ++k) {
                px[k] = lerp(px[k], px[k + 1], t);
                py[k] = lerp(py[k], py[k + 1], t);
            }
        float x, y;
        EvaluateBezier(&curve, static_cast<float>(t), &x, &y);
        EXPECT_NEAR(x, px[0], 2e-4) << t;
        EXPECT_NEAR(y, py[0], 2e-4) << t;
    }
}

// Converting NaN or an out-of-range value to an integer is undefined in C++, so the helper must
// settle these cases itself: NaN becomes 0 and the rest clamp to the limits.
TEST(TruncToInt, DefinedEverywhere) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(TruncToInt(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(TruncToInt(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TruncToInt(inf), INT32_MAX);
    EXPECT_EQ(TruncToInt(-inf), INT32_MIN);
    EXPECT_EQ(TruncToInt(1e12f), INT32_MAX);
    EXPECT_EQ(TruncToInt(-1e12), INT32_MIN);
    EXPECT_EQ(TruncToInt(2147483647.9), INT32_MAX);
    EXPECT_EQ(TruncToInt(-2147483648.9), INT32_MIN);
    EXPECT_EQ(TruncToInt(2147483648.0), INT32_MAX);
    EXPECT_EQ(TruncToInt(-2.7f), -2);
    EXPECT_EQ(TruncToInt(2.7f), 2);
    EXPECT_EQ(TruncToInt(-0.5), 0);
    EXPECT_EQ(TruncToInt(499.5f), 499);
}

TEST(Memory, AllocZeroed) {
    // A request for zero bytes still returns a pointer, which lets callers treat null purely as
    // failure.
    void* z = AllocZeroed(0);
    EXPECT_NE(z, nullptr);
    FreeMemory(z);
    auto* p = static_cast<uint8_t*>(AllocZeroed(4096));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
    FreeMemory(p);
    EXPECT_EQ(AllocZeroed(static_cast<size_t>(-1)), nullptr);
    FreeMemory(nullptr);
}

TEST(Memory, FailAllocationAfterFailsTheNthCallOnce) {
    FailAllocationAfter(3);
    // The counter also holds calls made by earlier tests, so only the difference is meaningful.
    // The refused third call is counted too.
    const int64_t before = AllocationCallCount();
    void* a = AllocZeroed(8);
    void* b = AllocZeroed(8);
    void* c = AllocZeroed(8);
    void* d = AllocZeroed(8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);  // once only
    EXPECT_EQ(AllocationCallCount() - before, 4);
    FreeMemory(a);
    FreeMemory(b);
    FreeMemory(d);
    FailAllocationAfter(1);
    FailAllocationAfter(0);  // off again
    void* e = AllocZeroed(8);
    EXPECT_NE(e, nullptr);
    FreeMemory(e);
}

TEST(ReadWholeFile, LooseFiles) {
    namespace fs = std::filesystem;
    const fs::path old = fs::current_path();
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("zeph_rwf_" + std::to_string(::getpid()));
    fs::create_directories(dir / "RES" / "SUB");
    fs::current_path(dir);
    {
        FILE* f = std::fopen("RES/SUB/DATA.BIN", "wb");
        std::fwrite("abc\0def", 1, 7, f);
        std::fclose(f);
        std::fclose(std::fopen("RES/EMPTY.TXT", "wb"));
    }
    int32_t size = -1;
    // The file was created in upper case with forward slashes, so this name is found only if case
    // is ignored and backslashes count as separators.
    uint8_t* b = ReadWholeFile("res\\sub\\data.bin", &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(std::memcmp(b, "abc\0def", 7), 0);
    FreeMemory(b);
    size = -1;
    b = ReadWholeFile("RES\\EMPTY.TXT", &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 0);
    FreeMemory(b);
    // A failed read must leave the size untouched, so 77 has to survive all four calls.
    size = 77;
    EXPECT_EQ(ReadWholeFile("RES\\MISSING.BIN", &size), nullptr);
    EXPECT_EQ(ReadWholeFile("", &size), nullptr);
    EXPECT_EQ(ReadWholeFile(nullptr, &size), nullptr);
    EXPECT_EQ(ReadWholeFile("RES\\SUB", &size), nullptr);  // a directory
    EXPECT_EQ(size, 77);
    fs::current_path(old);
    fs::remove_all(dir);
}

}  // namespace
