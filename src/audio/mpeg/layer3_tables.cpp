/*
 * Holds the constant data of the Layer III decoder: band edges and partition sizes as literals,
 * and gains, windows and index maps that Compute works out once during static initialisation.
 * Compute returns one structure, kept in kComputed and reached from other files through the
 * reference Layer3Tables. The long windows already contain the signs and scale that the fast
 * transform in layer3_dsp.cpp leaves out, so the two must change together.
 */
#include "audio/mpeg/layer3_tables.h"

#include <cmath>
#include <initializer_list>

// Each row lists 23 ascending edges of 22 bands, in spectral lines, and ends at 576.
const int16_t Layer3LongBands[kLayer3BandRows][23] = {
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0,   12,  24,  36,  48,  60,  72,  88,  108, 132, 160, 192,
     232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};

// Edges count lines of one window, so rows end at 192; three windows make up the 576 lines.
const int16_t Layer3ShortBands[kLayer3BandRows][14] = {
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

const uint8_t Layer3Slen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};

const uint8_t Layer3Pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// The four counts add up to 21, 36 or 33 according to the middle index, whichever of the six
// groups is chosen.
const uint8_t Layer3LsfPartitionBands[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

namespace {

constexpr double kPi = 3.14159265358979323846;

// Where output n of the 36-point transform finds its DCT-IV value, and its sign
// (see InverseMdct in layer3_dsp.cpp).
int32_t LongSource(int32_t n, double* sign) {
    // Each of the 18 values serves two outputs: k = 9 to 17 for n = 0 to 17, and k = 0 to 8 for
    // the rest. InverseMdct and ImdctLanes use the same index ranges.
    if (n < 9) {
        *sign = 1.0;
        return n + 9;
    }
    *sign = -1.0;
    return n < 27 ? 26 - n : n - 27;
}

Layer3ComputedTables Compute() {
    // Zero initialisation matters: row 2 of longWindow is not filled below, as short blocks use
    // shortMatrix.
    Layer3ComputedTables t{};
    for (int32_t i = 0; i <= kLayer3MaxQuantised; ++i)
        t.pow43[i] = static_cast<float>(std::pow(i, 4.0 / 3.0));
    // Index 210 is unity and four steps double the gain, so 214 gives 2.
    for (int32_t g = 0; g < 256; ++g) t.globalGain[g] = static_cast<float>(std::pow(2.0, (g - 210) / 4.0));
    for (int32_t k = 0; k < kLayer3GainSteps; ++k) t.gain[k] = static_cast<float>(std::pow(2.0, -k / 2.0));
    // Left and right weights sum to 1: p = 0 puts everything on the right, p = 3 gives 0.5 each.
    for (int32_t p = 0; p < 7; ++p) {
        // ratio / (1 + ratio) = sin / (sin + cos), which stays finite at p = 6.
        const double s = std::sin(p * kPi / 12.0);
        const double c = std::cos(p * kPi / 12.0);
        t.intensityLeft[p] = static_cast<float>(s / (s + c));
        t.intensityRight[p] = static_cast<float>(c / (s + c));
    }
    // At n = 4 the first row gives 0.5 and the second 0.25.
    for (int32_t n = 0; n < 32; ++n) {
        t.lsfIntensity[0][n] = static_cast<float>(std::pow(2.0, -n / 4.0));
        t.lsfIntensity[1][n] = static_cast<float>(std::pow(2.0, -n / 2.0));
    }
    static const double kCi[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    // cs² + ca² = 1, which makes each butterfly in ReduceAliasing a rotation that keeps the energy
    // of its two lines.
    for (int32_t i = 0; i < 8; ++i) {
        const double d = std::sqrt(1.0 + kCi[i] * kCi[i]);
        t.aliasCs[i] = static_cast<float>(1.0 / d);
        t.aliasCa[i] = static_cast<float>(kCi[i] / d);
    }
    // Block windows of ISO/IEC 11172-3.
    double window[4][36] = {};
    for (int32_t i = 0; i < 36; ++i) window[0][i] = std::sin(kPi / 36.0 * (i + 0.5));
    // Type 1 has a long rise, a flat top, a short fall over 24 to 29 and zeros from 30; type 3 is
    // its mirror image.
    for (int32_t i = 0; i < 18; ++i) window[1][i] = window[0][i];
    for (int32_t i = 18; i < 24; ++i) window[1][i] = 1.0;
    for (int32_t i = 24; i < 30; ++i) window[1][i] = std::sin(kPi / 12.0 * (i - 18 + 0.5));
    for (int32_t i = 6; i < 12; ++i) window[3][i] = std::sin(kPi / 12.0 * (i - 6 + 0.5));
    for (int32_t i = 12; i < 18; ++i) window[3][i] = 1.0;
    for (int32_t i = 18; i < 36; ++i) window[3][i] = window[0][i];
    // The fast transform yields 2 cos(pi (2k + 1) / 72) times the DCT-IV value k.
    for (int32_t type : {0, 1, 3}) {
        for (int32_t n = 0; n < 36; ++n) {
            double sign;
            // The divisor below cannot reach zero: k is at most 17, where the cosine of 87.5
            // degrees is about 0.044.
            const int32_t k = LongSource(n, &sign);
            t.longWindow[type][n] =
                static_cast<float>(window[type][n] * sign / (2.0 * std::cos(kPi * (2 * k + 1) / 72.0)));
        }
    }
    // The sine window is multiplied into the 12-point cosine kernel, so a short transform needs
    // just six products per output.
    for (int32_t n = 0; n < 12; ++n) {
        const double w = std::sin(kPi / 12.0 * (n + 0.5));
        for (int32_t k = 0; k < 6; ++k)
            t.shortMatrix[n][k] =
                static_cast<float>(w * std::cos(kPi / 24.0 * (2 * n + 1 + 6) * (2 * k + 1)));
    }
    for (int32_t row = 0; row < kLayer3BandRows; ++row) {
        const int16_t* bands = Layer3ShortBands[row];
        for (int32_t b = 0; b < 13; ++b) {
            const int32_t start = bands[b];
            const int32_t width = bands[b + 1] - start;
            for (int32_t w = 0; w < 3; ++w)
                for (int32_t k = 0; k < width; ++k)
                    t.shortOrder[row][3 * (start + k) + w] = static_cast<uint16_t>(3 * start + w * width + k);
        }
    }
    return t;
}

const Layer3ComputedTables kComputed = Compute();

}  // namespace

// The reference can be bound before Compute has run, so a static initialiser in another file must
// not rely on the values.
const Layer3ComputedTables& Layer3Tables = kComputed;
