/*
 * Turns slots of 32 sub-band samples into 32 output floats each through the MPEG polyphase
 * synthesis filter, and gathers them interleaved in a frame buffer. A slot goes through a 32-point
 * DCT, is unfolded into 64 V values held in two rings of 16 rows, and is windowed over the last 16
 * slots. Several slots can be transformed together, since the DCT has no memory, but storing V,
 * windowing and stepping the phase must follow slot order. The AVX2, SSE2 and plain paths work on
 * the same filter state.
 */
#include "audio/mpeg/mpeg_synthesis.h"

#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>

#include "audio/mpeg/mpeg_simd.h"
// Defined only when SSE2 is part of the build target, so the 4-lane code needs no runtime test.
// AVX2 does need one, made in DetectSynthesisSimd.
#define ZEPH_SYNTHESIS_X86 1
#endif

// The butterfly factors 1 / (2 cos((2k + 1) pi / 2N)) of the stage of size N, in
// order of k: DctConstants entry (2k + 1) 32 / N - 1, so odd k' first, then
// k' = 2, 6, ..., 30, then 4, 12, 20, 28, then 8 and 24, then 16.
struct DctStages {
    // The three larger tables are 16-byte aligned because SplitStage reads them with _mm_load_ps,
    // which faults on an unaligned address. f4 and f2 are only read by scalar code.
    alignas(16) float f32[16];
    alignas(16) float f16[8];
    alignas(16) float f8[4];
    float f4[2];
    float f2[1];

    DctStages() {
        for (int k = 0; k < 16; ++k) f32[k] = DctConstants[(2 * k + 1) * 1 - 1];
        // For example f16[1] is DctConstants[5], which is 1 / (2 cos(6 pi / 64)), the same as the
        // stage formula's (2k + 1) pi / 2N = 3 pi / 32 for k = 1 and N = 16.
        for (int k = 0; k < 8; ++k) f16[k] = DctConstants[(2 * k + 1) * 2 - 1];
        for (int k = 0; k < 4; ++k) f8[k] = DctConstants[(2 * k + 1) * 4 - 1];
        for (int k = 0; k < 2; ++k) f4[k] = DctConstants[(2 * k + 1) * 8 - 1];
        f2[0] = DctConstants[15];
    }
    template <int N>
    const float* For() const {
        // Every N other than 32, 16, 8 and 4 falls to f2. The recursion asks only for powers of
        // two from 32 down to 2, because the size 1 transforms use no factors.
        return N == 32 ? f32 : N == 16 ? f16 : N == 8 ? f8 : N == 4 ? f4 : f2;
    }
};

namespace {

// The synthesis window D of ISO/IEC 11172-3 for i = 0 to 256, in units of 2^-16
// (every coefficient of the standard is such a multiple); the rest follows from
// D[512 - i] = -D[i], except that the multiples of 64 keep their sign.
const int32_t kWindowHalf[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,
    -4,     -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,
    -16,    -17,    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,
    -53,    -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,
    -132,   -139,   -147,   -154,   -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,
    218,    222,    225,    227,    228,    228,    227,    224,    221,    215,    208,    200,    189,
    177,    163,    146,    127,    106,    83,     57,     29,     -2,     -36,    -72,    -111,   -153,
    -197,   -244,   -294,   -347,   -401,   -459,   -519,   -581,   -645,   -711,   -779,   -848,   -919,
    -991,   -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,  -1567,  -1634,  -1698,  -1759,  -1817,
    -1870,  -1919,  -1962,  -2001,  -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,  2037,   2000,
    1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,
    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,  -3004,  -3351,
    -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,  -7910,
    -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,
    4561,   3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,
    -9975,  -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112,
    -31947, -33791, -35640, -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534,
    -55178, -56778, -58333, -59838, -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590,
    -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992, 75038,
};

float WindowValue(int32_t i) {
    if (i < 0 || i > 511) return 0.0f;
    if (i <= 256) return static_cast<float>(kWindowHalf[i] / 65536.0);
    // The upper half mirrors the lower one. i = 257 gives m = 255, stored as -74992, so the result
    // is +74992 / 65536. i = 448 gives m = 64, a multiple of 64, so 213 / 65536 keeps its sign.
    const int32_t m = 512 - i;
    const float v = static_cast<float>(kWindowHalf[m] / 65536.0);
    return m % 64 == 0 ? v : -v;
}

struct SynthesisTables {
    // window[k][j] = D[j + 32 ((15 - k) mod 16)]: output sample j of the V row that
    // is (15 - k) calls old, for k = 0 to 31, so each phase reads 16 consecutive rows.
    alignas(32) float window[32][32];

    SynthesisTables() {
        for (int k = 0; k < 32; ++k) {
            // The second modulo is needed because % keeps the sign of its left side in C++: for k
            // = 20, -5 % 16 is -5, and adding 16 gives age 11. Rows 16 to 31 repeat rows 0 to 15,
            // so a run of 16 rows can start at any row from 0 to 15 without wrapping.
            const int age = ((15 - k) % 16 + 16) % 16;
            for (int j = 0; j < 32; ++j) window[k][j] = WindowValue(j + 32 * age);
        }
    }
};

const SynthesisTables& Tables() {
    static const SynthesisTables tables;
    return tables;
}

// g[k] = x[k] + x[N-1-k], h[k] = (x[k] - x[N-1-k]) x factor[k].
template <int N>
[[gnu::always_inline]] inline void SplitStage(const float* x, float* g, float* h, const float* f) {
#if defined(__SSE__)
    // Takes four values from the front and four from the back, reversing the latter so that x[k]
    // meets x[N-1-k]. With N = 8 a single round pairs x[0..3] with x[7..4]. g and h must not
    // overlap x, since both ends are still being read while results are stored.
    if constexpr (N >= 8) {
        for (int i = 0; i < N / 8; ++i) {
            const __m128 a = _mm_loadu_ps(x + 4 * i);
            __m128 b = _mm_loadu_ps(x + N - 4 - 4 * i);
            b = _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3));
            _mm_storeu_ps(g + 4 * i, _mm_add_ps(a, b));
            _mm_storeu_ps(h + 4 * i, _mm_mul_ps(_mm_sub_ps(a, b), _mm_load_ps(f + 4 * i)));
        }
        return;
    }
#endif
#pragma GCC unroll 16
    for (int k = 0; k < N / 2; ++k) {
        g[k] = x[k] + x[N - 1 - k];
        h[k] = (x[k] - x[N - 1 - k]) * f[k];
    }
}

// Unnormalised DCT-II, X[m] = sum x[k] cos((2k + 1) m pi / 2N), by even/odd splitting:
// the even outputs are the half-size transform of x[k] + x[N-1-k], the odd ones the
// sums of neighbours of the half-size transform of (x[k] - x[N-1-k]) / 2cos(...).
template <int N>
struct FastDct {
    // Size 2 shows the scheme: out[0] = x[0] + x[1] and out[1] = (x[0] - x[1]) x 0.7071, which are
    // the cosine sums for m = 0 and m = 1. Scratch arrays of half size at each level keep x and
    // out untouched until the halves are done.
    [[gnu::always_inline]] static inline void Run(const float* x, float* out, const DctStages& st) {
        alignas(16) float g[N / 2];
        alignas(16) float h[N / 2];
        float gg[N / 2], hh[N / 2];
        SplitStage<N>(x, g, h, st.For<N>());
        FastDct<N / 2>::Run(g, gg, st);
        FastDct<N / 2>::Run(h, hh, st);
#pragma GCC unroll 16
        for (int m = 0; m < N / 2; ++m) out[2 * m] = gg[m];
#pragma GCC unroll 16
        // With t = (2k + 1) pi / 2N, cos((2m + 1) t) equals (cos(2m t) + cos((2m + 2) t)) / (2 cos
        // t), hence the sum of two neighbours. The term after the last one is a sum over cos((2k +
        // 1) pi / 2), which is zero, so the final output is hh's last value alone.
        for (int m = 0; m < N / 2 - 1; ++m) out[2 * m + 1] = hh[m] + hh[m + 1];
        out[N - 1] = hh[N / 2 - 1];
    }
};

template <>
struct FastDct<1> {
    [[gnu::always_inline]] static inline void Run(const float* x, float* out, const DctStages&) {
        out[0] = x[0];
    }
};

const DctStages& Stages() {
    // Built on the first call instead of at namespace scope: DctConstants is defined further down
    // and computed with std::cos, so an object initialised up here could copy its values before
    // they are set.
    static const DctStages stages;
    return stages;
}

// The same transform on L slots at once, lane j of every vector being slot j:
// each lane does the scalar transform's operations in its order.
template <int N, typename V>
struct LaneDct {
    // Forced inlining matters for more than speed: the template has no target of its own, so the
    // eight-lane version is compiled under the avx2 target of Dct32x8Avx2 that calls it.
    [[gnu::always_inline]] static inline void Run(const V* x, V* out, const DctStages& st) {
        V g[N / 2], h[N / 2], gg[N / 2], hh[N / 2];
        const float* f = st.For<N>();
#pragma GCC unroll 16
        for (int k = 0; k < N / 2; ++k) {
            g[k] = x[k] + x[N - 1 - k];
            h[k] = (x[k] - x[N - 1 - k]) * f[k];
        }
        LaneDct<N / 2, V>::Run(g, gg, st);
        LaneDct<N / 2, V>::Run(h, hh, st);
#pragma GCC unroll 16
        for (int m = 0; m < N / 2; ++m) out[2 * m] = gg[m];
#pragma GCC unroll 16
        for (int m = 0; m < N / 2 - 1; ++m) out[2 * m + 1] = hh[m] + hh[m + 1];
        out[N - 1] = hh[N / 2 - 1];
    }
};

template <typename V>
struct LaneDct<1, V> {
    [[gnu::always_inline]] static inline void Run(const V* x, V* out, const DctStages&) { out[0] = x[0]; }
};

typedef float Lanes4 __attribute__((vector_size(16)));
// Arithmetic on these vector types works lane by lane. Reading memory through a pointer to one
// assumes alignment to the full vector size, 32 bytes here and 16 for Lanes4.
typedef float Lanes8 __attribute__((vector_size(32)));

}  // namespace

// Where a filter's slots come from: rows of 32 sub-band samples (slot-major), or
// sub-band-major columns (slot t of sub-band k at columns[k * stride + t]).
struct SlotSource {
    const float (*rows)[32];
    const float* columns;
    int32_t stride;

    void Copy(int32_t t, float* in) const {
        if (rows != nullptr) {
            std::memcpy(in, rows[t], 32 * sizeof(float));
            return;
        }
        for (int32_t k = 0; k < 32; ++k) in[k] = columns[k * stride + t];
    }
    // Slot t's row as it stands, or copied into room.
    const float* Row(int32_t t, float* room) const {
        // The result may point into the source or into room, so it lasts only as long as both do.
        // room must hold 32 floats even though the row layout leaves it unwritten.
        if (rows != nullptr) return rows[t];
        Copy(t, room);
        return room;
    }
};

namespace {

#if defined(ZEPH_SYNTHESIS_X86)
// Lane j of in[k] = sub-band k of slot j: slots sa to sa + ma - 1 of a, then sb to
// sb + mb - 1 of b, the rest 0. Four whole columns are plain loads; anything else
// goes through rows and 4 x 4 transposes.
void LoadLanes4(const SlotSource& a, int32_t sa, int32_t ma, Lanes4* in) {
    // The direct load is limited to four whole slots. With fewer, it would pick up values beyond
    // the requested slots, and in the last sub-band it could read past the end of the array.
    if (a.columns != nullptr && ma == 4) {
        for (int k = 0; k < 32; ++k) in[k] = Lanes4(_mm_loadu_ps(a.columns + k * a.stride + sa));
        return;
    }
    alignas(16) float room[4][32];
    const float* rows[4];
    for (int j = 0; j < ma; ++j) rows[j] = a.Row(sa + j, room[j]);
    for (int b = 0; b < 8; ++b) {
        __m128 r[4];
        // Entries of rows from ma on are never set, so the test on j must come before the pointer
        // is used. The lanes they would fill are zeroed and produce zero transforms.
        for (int j = 0; j < 4; ++j) r[j] = j < ma ? _mm_loadu_ps(rows[j] + 4 * b) : _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
        for (int j = 0; j < 4; ++j) in[4 * b + j] = Lanes4(r[j]);
    }
}

// Four slots' transforms from their lanes, back into rows x[0..3].
void Dct32x4Sse2(const Lanes4* in, float (*x)[32], const DctStages& st) {
    Lanes4 out[32];
    // out is indexed by coefficient first and lane second, so each block of four coefficients is
    // transposed to give every slot its own row. All four rows of x are written, even when fewer
    // lanes held real slots, so x needs room for them.
    LaneDct<32, Lanes4>::Run(in, out, st);
    for (int b = 0; b < 8; ++b) {
        __m128 r[4];
        for (int j = 0; j < 4; ++j) r[j] = __m128(out[4 * b + j]);
        _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
        for (int j = 0; j < 4; ++j) _mm_storeu_ps(x[j] + 4 * b, r[j]);
    }
}

// LoadLanes4 on eight lanes: eight whole columns, or four of a and four of b, are
// plain loads; anything else goes through rows and 8 x 8 transposes.
[[gnu::target("avx2")]] void LoadLanes8(const SlotSource& a, int32_t sa, int32_t ma, const SlotSource* b,
                                        int32_t sb, int32_t mb, Lanes8* in) {
    if (a.columns != nullptr && ma == 8) {
        for (int k = 0; k < 32; ++k) in[k] = Lanes8(_mm256_loadu_ps(a.columns + k * a.stride + sa));
        return;
    }
    // Covers a tail of four slots, alone or joined by the first four of the other channel. For two
    // channels of 12 slots, the second of three vectors takes slots 8 to 11 of a and 0 to 3 of b.
    // b may be null when mb is 0, since it is read only for a non-zero mb.
    if (a.columns != nullptr && ma == 4 && (mb == 0 || (mb == 4 && b->columns != nullptr))) {
        for (int k = 0; k < 32; ++k) {
            const __m128 lo = _mm_loadu_ps(a.columns + k * a.stride + sa);
            const __m128 hi = mb == 4 ? _mm_loadu_ps(b->columns + k * b->stride + sb) : _mm_setzero_ps();
            in[k] = Lanes8(_mm256_set_m128(hi, lo));
        }
        return;
    }
    alignas(32) float room[8][32];
    const float* rows[8];
    for (int j = 0; j < ma; ++j) rows[j] = a.Row(sa + j, room[j]);
    // b's slots follow directly after a's, so ma + mb must not exceed 8. Lanes beyond that count
    // are cleared below.
    for (int j = 0; j < mb; ++j) rows[ma + j] = b->Row(sb + j, room[ma + j]);
    const int count = ma + mb;
    for (int q = 0; q < 4; ++q) {
        __m256 r[8];
        for (int j = 0; j < 8; ++j) r[j] = j < count ? _mm256_loadu_ps(rows[j] + 8 * q) : _mm256_setzero_ps();
        mpeg_simd::Transpose8(r);
        for (int i = 0; i < 8; ++i) in[8 * q + i] = Lanes8(r[i]);
    }
}

// Eight slots' transforms from their lanes, back into rows x[0..7].
[[gnu::target("avx2")]] void Dct32x8Avx2(const Lanes8* in, float (*x)[32], const DctStages& st) {
    Lanes8 out[32];
    LaneDct<32, Lanes8>::Run(in, out, st);
    for (int b = 0; b < 4; ++b) {
        __m256 r[8];
        for (int i = 0; i < 8; ++i) r[i] = __m256(out[8 * b + i]);
        mpeg_simd::Transpose8(r);
        for (int j = 0; j < 8; ++j) _mm256_storeu_ps(x[j] + 8 * b, r[j]);
    }
}

// The window of one slot in 256-bit vectors: every output sums its 16 products
// in the scalar order.
[[gnu::target("avx2")]] void WindowAvx2(const float* v, const float (*w)[32], float* out) {
    // Both inputs must be 32-byte aligned, as they are read through Lanes8 pointers; out may have
    // any alignment because it is filled by memcpy. The target names avx2 without fma: adding fma
    // would let the compiler fuse each product with its sum and change the rounding.
    const Lanes8* row = reinterpret_cast<const Lanes8*>(v);
    const Lanes8* win = reinterpret_cast<const Lanes8*>(w[0]);
    Lanes8 a0 = row[0] * win[0], a1 = row[1] * win[1], a2 = row[2] * win[2], a3 = row[3] * win[3];
    for (int p = 1; p < 16; ++p) {
        row += 4;
        win += 4;
        a0 += row[0] * win[0];
        a1 += row[1] * win[1];
        a2 += row[2] * win[2];
        a3 += row[3] * win[3];
    }
    const Lanes8 acc[4] = {a0, a1, a2, a3};
    std::memcpy(out, acc, sizeof acc);
}

// Two slots' windows (the two channels) side by side: eight independent sums.
[[gnu::target("avx2")]] void WindowPairAvx2(const float* va, const float (*wa)[32], const float* vb,
                                            const float (*wb)[32], float* outA, float* outB) {
    // Each channel brings its own window start, since two filters may stand at different phases.
    // Alternating the two channels' sums lets the processor overlap additions that do not wait for
    // one another.
    const Lanes8* ra = reinterpret_cast<const Lanes8*>(va);
    const Lanes8* xa = reinterpret_cast<const Lanes8*>(wa[0]);
    const Lanes8* rb = reinterpret_cast<const Lanes8*>(vb);
    const Lanes8* xb = reinterpret_cast<const Lanes8*>(wb[0]);
    Lanes8 a0 = ra[0] * xa[0], a1 = ra[1] * xa[1], a2 = ra[2] * xa[2], a3 = ra[3] * xa[3];
    Lanes8 b0 = rb[0] * xb[0], b1 = rb[1] * xb[1], b2 = rb[2] * xb[2], b3 = rb[3] * xb[3];
    for (int p = 1; p < 16; ++p) {
        ra += 4;
        xa += 4;
        rb += 4;
        xb += 4;
        a0 += ra[0] * xa[0];
        b0 += rb[0] * xb[0];
        a1 += ra[1] * xa[1];
        b1 += rb[1] * xb[1];
        a2 += ra[2] * xa[2];
        b2 += rb[2] * xb[2];
        a3 += ra[3] * xa[3];
        b3 += rb[3] * xb[3];
    }
    const Lanes8 accA[4] = {a0, a1, a2, a3}, accB[4] = {b0, b1, b2, b3};
    std::memcpy(outA, accA, sizeof accA);
    std::memcpy(outB, accB, sizeof accB);
}

// WindowPairAvx2 for two filters at the same phase: one load of each window vector
// serves both channels.
[[gnu::target("avx2")]] void WindowPairSharedAvx2(const float* va, const float* vb, const float (*w)[32],
                                                  float* outA, float* outB) {
    const Lanes8* ra = reinterpret_cast<const Lanes8*>(va);
    const Lanes8* rb = reinterpret_cast<const Lanes8*>(vb);
    const Lanes8* x = reinterpret_cast<const Lanes8*>(w[0]);
    Lanes8 a0 = ra[0] * x[0], a1 = ra[1] * x[1], a2 = ra[2] * x[2], a3 = ra[3] * x[3];
    Lanes8 b0 = rb[0] * x[0], b1 = rb[1] * x[1], b2 = rb[2] * x[2], b3 = rb[3] * x[3];
    for (int p = 1; p < 16; ++p) {
        ra += 4;
        rb += 4;
        x += 4;
        a0 += ra[0] * x[0];
        b0 += rb[0] * x[0];
        a1 += ra[1] * x[1];
        b1 += rb[1] * x[1];
        a2 += ra[2] * x[2];
        b2 += rb[2] * x[2];
        a3 += ra[3] * x[3];
        b3 += rb[3] * x[3];
    }
    const Lanes8 accA[4] = {a0, a1, a2, a3}, accB[4] = {b0, b1, b2, b3};
    std::memcpy(outA, accA, sizeof accA);
    std::memcpy(outB, accB, sizeof accB);
}

// Two channels' 32 samples into their interleaved places (left, right, left, ...).
[[gnu::target("avx2")]] void InterleaveAvx2(const float* left, const float* right, float* out) {
    for (int i = 0; i < 4; ++i) {
        const __m256 l = _mm256_loadu_ps(left + 8 * i), r = _mm256_loadu_ps(right + 8 * i);
        // Unpacking works within 128-bit halves: lo holds l0 r0 l1 r1 | l4 r4 l5 r5 and hi holds
        // l2 r2 l3 r3 | l6 r6 l7 r7. The permutes then join the two low halves and the two high
        // halves, which restores time order.
        const __m256 lo = _mm256_unpacklo_ps(l, r), hi = _mm256_unpackhi_ps(l, r);
        _mm256_storeu_ps(out + 16 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(out + 16 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
}
#endif

SynthesisSimd DetectSynthesisSimd() {
#if defined(ZEPH_SYNTHESIS_X86)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? SynthesisSimd::kAvx2 : SynthesisSimd::kSse2;
#else
    return SynthesisSimd::kScalar;
#endif
}

SynthesisSimd& SimdLevel() {
    // One plain variable serves all filters and is read again for every slot by StoreSlotV and
    // SynthesisWindow. It has no synchronisation, so change the level only while no other thread
    // is synthesising.
    static SynthesisSimd level = DetectSynthesisSimd();
    return level;
}

}  // namespace

float SynthesisWindowD(int32_t i) { return WindowValue(i); }

SynthesisSimd BestSynthesisSimd() {
    // Kept apart from the current level, so that choosing a lower level does not lower the ceiling
    // for a later call of UseSynthesisSimd.
    static const SynthesisSimd best = DetectSynthesisSimd();
    return best;
}

SynthesisSimd CurrentSynthesisSimd() { return SimdLevel(); }

void UseSynthesisSimd(SynthesisSimd level) {
    // The comparison relies on the enumerators rising with capability. A request above what the
    // processor offers is lowered to the best level, so asking for kAvx2 without AVX2 support
    // never reaches those instructions.
    SimdLevel() = static_cast<int32_t>(level) <= static_cast<int32_t>(BestSynthesisSimd())
                      ? level
                      : BestSynthesisSimd();
}

// Entry i belongs to k = i + 1, so entry 15 is 1 / (2 cos(pi / 4)), about 0.7071. The values grow
// to about 10.19 at k = 31; k = 32 would divide by a cosine of zero and is not needed by any
// stage.
const float DctConstants[31] = {
#define ZEPH_DCT_K(k) static_cast<float>(1.0 / (2.0 * std::cos((k)*3.14159265358979323846 / 64.0)))
    ZEPH_DCT_K(1),  ZEPH_DCT_K(2),  ZEPH_DCT_K(3),  ZEPH_DCT_K(4),  ZEPH_DCT_K(5),  ZEPH_DCT_K(6),
    ZEPH_DCT_K(7),  ZEPH_DCT_K(8),  ZEPH_DCT_K(9),  ZEPH_DCT_K(10), ZEPH_DCT_K(11), ZEPH_DCT_K(12),
    ZEPH_DCT_K(13), ZEPH_DCT_K(14), ZEPH_DCT_K(15), ZEPH_DCT_K(16), ZEPH_DCT_K(17), ZEPH_DCT_K(18),
    ZEPH_DCT_K(19), ZEPH_DCT_K(20), ZEPH_DCT_K(21), ZEPH_DCT_K(22), ZEPH_DCT_K(23), ZEPH_DCT_K(24),
    ZEPH_DCT_K(25), ZEPH_DCT_K(26), ZEPH_DCT_K(27), ZEPH_DCT_K(28), ZEPH_DCT_K(29), ZEPH_DCT_K(30),
    ZEPH_DCT_K(31),
#undef ZEPH_DCT_K
};

// ---- output buffer ----

PcmFrameBuffer* PcmFrameBuffer::CreatePcmFrameBuffer(const MpegDecoderParams* params) {
    if (params == nullptr || params->header == nullptr) return nullptr;
    const MpegFrameHeader& h = *params->header;
    PcmFrameBuffer* b = new (std::nothrow) PcmFrameBuffer();
    if (b == nullptr) return nullptr;
    // A mono stream or a selected single channel gives a buffer of one channel. This count is also
    // the distance between consecutive samples of a channel in the storage.
    b->channels_ = (h.mode == 3 || params->channelChoice != 0) ? 1 : 2;
    // Two channels of Layer II with a non-zero version give 9216, which becomes 27648 floats
    // below, or twelve frames of 1152 samples per channel.
    int32_t capacity = b->channels_ * 4608;
    if (h.version == 0) capacity /= 2;
    if (h.layer == 1) capacity /= 3;
    // Storage of capacity x 12 bytes, and never less than a whole frame of 1152
    // samples per channel: the layer may change within the stream.
    int32_t floats = capacity * 3;
    if (floats < b->channels_ * 1152) floats = b->channels_ * 1152;
    b->capacity_ = floats;
    b->storage_ = new (std::nothrow) float[static_cast<size_t>(floats)]();
    if (b->storage_ == nullptr) {
        delete b;
        return nullptr;
    }
    // Write offsets are in bytes and kept per channel. Channel 1 starts one float in and both move
    // by channels_ x 4, which interleaves the channels whatever order they are written in.
    b->writeOffset_[0] = 0;
    b->writeOffset_[1] = 4;
    return b;
}

void PcmFrameBuffer::Release() {
    delete[] storage_;
    storage_ = nullptr;
    delete this;
}

void PcmFrameBuffer::AppendSample(int32_t channel, float value) {
    const int32_t index = writeOffset_[channel] / 4;
    // A sample that finds the buffer full is dropped and the offset stays where it is, so the byte
    // count reported later never exceeds the storage.
    if (index >= capacity_) return;
    storage_[index] = value;
    writeOffset_[channel] += channels_ * 4;
}

bool PcmFrameBuffer::HasRoomFor32(int32_t channel) const {
    // Tests the last of the 32 positions, not the one after it. In a stereo buffer, a channel at
    // index 0 needs index 62 to lie inside the storage.
    return writeOffset_[channel] / 4 + 31 * channels_ < capacity_;
}

float* PcmFrameBuffer::WritePointer(int32_t channel) { return storage_ + writeOffset_[channel] / 4; }

void PcmFrameBuffer::Advance(int32_t channel, int32_t samples) {
    // Makes no check of its own; callers test HasRoomFor32 first and write the 32 samples through
    // WritePointer.
    writeOffset_[channel] += samples * channels_ * 4;
}

const float* PcmFrameBuffer::TakeFrameSamples(int32_t* byteCount) {
    // Measures by the last channel, less its starting offset. After 32 stereo samples channel 1
    // stands at 4 + 256 = 260, so the count is 256 bytes, or 64 floats. The last channel must
    // therefore have been written as far as the first.
    int32_t count = writeOffset_[channels_ - 1] - (channels_ * 4 - 4);
    if (count < 0) count = 0;
    *byteCount = count;
    // Only the offsets are rewound. The returned pointer is the live storage, still owned by the
    // buffer, and the next samples written will replace its contents.
    writeOffset_[0] = 0;
    writeOffset_[1] = 4;
    return storage_;
}

// ---- synthesis filter ----

PolyphaseSynthesis* PolyphaseSynthesis::Create(int32_t channel, float scale) {
    PolyphaseSynthesis* f = new (std::nothrow) PolyphaseSynthesis();
    if (f == nullptr) return nullptr;
    // The window and stage tables are static and shared between filters, so Release frees only the
    // filter object.
    f->window_ = Tables().window;
    f->stages_ = &Stages();
    f->Reset();
    f->channel_ = channel == 1 ? 1 : 0;
    f->scale_ = scale;
    return f;
}

void PolyphaseSynthesis::Release() { delete this; }

void PolyphaseSynthesis::Reset() {
    // Clearing V drops the memory of the last 16 slots, so the next output starts from silence.
    // Use it when the input jumps, not between consecutive frames, whose windows overlap.
    std::memset(v_, 0, sizeof(v_));
    std::memset(inputs_, 0, sizeof(inputs_));
    current_ = 0;
    phase_ = 15;
}

// The 64 V values of this call from the 32-point transform X: V[0..15] = X[16..31],
// V[16] = 0, V[17..47] = -X[31..1], V[48..63] = -X[0..15]. Rows of 32: the first half
// of V goes to the current buffer, the second half to the other one.
namespace {

void StoreV(const float* x, float* v0, float* v1) {
#pragma GCC unroll 16
    // V[i] is the transform taken at index 16 + i. Index 32 gives zero, indices 33 to 63 mirror
    // X[31..1] with the sign changed, and from 64 on they repeat X with the sign changed, so 32
    // coefficients supply all 64 values.
    for (int j = 0; j < 16; ++j) v0[j] = x[16 + j];
    v0[16] = 0.0f;
#pragma GCC unroll 16
    for (int j = 17; j < 32; ++j) v0[j] = -x[48 - j];
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) v1[j] = -x[16 - j];
#pragma GCC unroll 16
    for (int j = 16; j < 32; ++j) v1[j] = -x[j - 16];
}

#if defined(ZEPH_SYNTHESIS_X86)
// The same moves in 256-bit vectors: reversed halves by one lane permutation each.
[[gnu::target("avx2")]] void StoreVAvx2(const float* x, float* v0, float* v1) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    _mm256_storeu_ps(v0, _mm256_loadu_ps(x + 16));
    _mm256_storeu_ps(v0 + 8, _mm256_loadu_ps(x + 24));
    // -x31 .. -x24 and -x23 .. -x16, moved up one place behind the 0.
    const __m256 a = _mm256_xor_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(x + 24), reverse), sign);
    const __m256 b = _mm256_xor_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(x + 16), reverse), sign);
    const __m256 ra = _mm256_permutevar8x32_ps(a, rotate), rb = _mm256_permutevar8x32_ps(b, rotate);
    // ra is -x24, -x31, ..., -x25. Replacing its first lane by 0 gives v0[16..23], and the -x24
    // pushed out becomes the first lane of the next vector, ahead of -x23 to -x17.
    _mm256_storeu_ps(v0 + 16, _mm256_blend_ps(ra, _mm256_setzero_ps(), 1));
    _mm256_storeu_ps(v0 + 24, _mm256_blend_ps(rb, ra, 1));
    _mm256_storeu_ps(v1, _mm256_xor_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(x + 9), reverse), sign));
    _mm256_storeu_ps(v1 + 8, _mm256_xor_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(x + 1), reverse), sign));
    _mm256_storeu_ps(v1 + 16, _mm256_xor_ps(_mm256_loadu_ps(x), sign));
    _mm256_storeu_ps(v1 + 24, _mm256_xor_ps(_mm256_loadu_ps(x + 8), sign));
}
#endif

}  // namespace

void PolyphaseSynthesis::SynthesisDct32(float* v0, float* v1) {
    float x[32];
    FastDct<32>::Run(inputs_, x, *stages_);
    StoreV(x, v0, v1);
}

// Four lanes of single-precision floats; every lane sums its 16 products in the
// same order as a scalar loop would.
typedef float Lanes4 __attribute__((vector_size(16)));

void PolyphaseSynthesis::SynthesisWindow(const float* v, float* out, int32_t stride) {
    // Picks the window rows so that row p of the ring meets the coefficients for its age, (phase_
    // - p) mod 16. At phase 3 the start is row 12: ring row 3, just written, gets D[0..31], row 2
    // gets D[32..63], and row 4, the oldest, gets D[480..511].
    const float(*w)[32] = window_ + (15 - phase_);
#if defined(ZEPH_SYNTHESIS_X86)
    if (SimdLevel() == SynthesisSimd::kAvx2) {
        alignas(32) float acc[32];
        WindowAvx2(v, w, stride == 1 ? out : acc);
        if (stride != 1)
            for (int j = 0; j < 32; ++j) out[j * stride] = acc[j];
        return;
    }
#endif
    const Lanes4* row = reinterpret_cast<const Lanes4*>(v);
    const Lanes4* win = reinterpret_cast<const Lanes4*>(w[0]);
    Lanes4 a0 = row[0] * win[0], a1 = row[1] * win[1], a2 = row[2] * win[2], a3 = row[3] * win[3];
    Lanes4 a4 = row[4] * win[4], a5 = row[5] * win[5], a6 = row[6] * win[6], a7 = row[7] * win[7];
    for (int p = 1; p < 16; ++p) {
        row += 8;
        win += 8;
        a0 += row[0] * win[0];
        a1 += row[1] * win[1];
        a2 += row[2] * win[2];
        a3 += row[3] * win[3];
        a4 += row[4] * win[4];
        a5 += row[5] * win[5];
        a6 += row[6] * win[6];
        a7 += row[7] * win[7];
    }
    const Lanes4 acc[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    if (stride == 1) {
        std::memcpy(out, acc, sizeof(acc));
        return;
    }
    const float* a = reinterpret_cast<const float*>(acc);
    for (int j = 0; j < 32; ++j) out[j * stride] = a[j];
}

void PolyphaseSynthesis::StoreSlotV(const float* x) {
#if defined(ZEPH_SYNTHESIS_X86)
    if (SimdLevel() == SynthesisSimd::kAvx2) {
        // The half of V that goes to the current ring changes with every slot, because current_
        // flips each time. The current ring thus holds first halves at even ages and second halves
        // at odd ages, which is the selection the synthesis window needs.
        StoreVAvx2(x, v_[current_] + 32 * phase_, v_[current_ ^ 1] + 32 * phase_);
        return;
    }
#endif
    StoreV(x, v_[current_] + 32 * phase_, v_[current_ ^ 1] + 32 * phase_);
}

void PolyphaseSynthesis::WindowSlot(PcmFrameBuffer* out) {
    // Without a buffer or room for all 32 samples the slot's output is skipped whole. V has been
    // stored by then and the phase still moves on, so later slots keep their correct history.
    if (out != nullptr && out->HasRoomFor32(channel_)) {
        SynthesisWindow(v_[current_], out->WritePointer(channel_), out->ChannelCount());
        out->Advance(channel_, 32);
    }
}

void PolyphaseSynthesis::NextPhase() {
    // Both steps belong together: 16 is even, so the parity of the phase stays tied to the choice
    // of ring when the phase wraps from 15 to 0.
    phase_ = (phase_ + 1) & 15;
    current_ ^= 1;
}

void PolyphaseSynthesis::FinishSlot(const float* x, PcmFrameBuffer* out) {
    // V must be stored before the window runs, since the newest row is part of the sum, and the
    // phase may move only afterwards, as both steps use it to locate that row.
    StoreSlotV(x);
    WindowSlot(out);
    NextPhase();
}

void PolyphaseSynthesis::SynthesiseSamples(PcmFrameBuffer* out) {
    float x[32];
    FastDct<32>::Run(inputs_, x, *stages_);
    FinishSlot(x, out);
    std::memset(inputs_, 0, sizeof(inputs_));
}

void PolyphaseSynthesis::SynthesiseSlots(const float (*slots)[32], int32_t count, PcmFrameBuffer* out) {
    SynthesiseFrom(SlotSource{slots, nullptr, 0}, count, out);
}

void PolyphaseSynthesis::SynthesiseColumns(const float* columns, int32_t stride, int32_t count,
                                           PcmFrameBuffer* out) {
    SynthesiseFrom(SlotSource{nullptr, columns, stride}, count, out);
}

void PolyphaseSynthesis::SynthesiseSlotPair(PolyphaseSynthesis* a, const float (*slotsA)[32],
                                            PolyphaseSynthesis* b, const float (*slotsB)[32], int32_t count,
                                            PcmFrameBuffer* out) {
    PairFrom(a, SlotSource{slotsA, nullptr, 0}, b, SlotSource{slotsB, nullptr, 0}, count, out);
}

void PolyphaseSynthesis::SynthesiseColumnPair(PolyphaseSynthesis* a, const float* columnsA,
                                              PolyphaseSynthesis* b, const float* columnsB, int32_t stride,
                                              int32_t count, PcmFrameBuffer* out) {
    PairFrom(a, SlotSource{nullptr, columnsA, stride}, b, SlotSource{nullptr, columnsB, stride}, count, out);
}

void PolyphaseSynthesis::SynthesiseFrom(const SlotSource& source, int32_t count, PcmFrameBuffer* out) {
    const SynthesisSimd level = SimdLevel();
    int32_t s = 0;
#if defined(ZEPH_SYNTHESIS_X86)
    alignas(32) float x[8][32];
    if (level == SynthesisSimd::kAvx2) {
        Lanes8 in[32];
        for (; s < count; s += 8) {
            const int32_t n = count - s < 8 ? count - s : 8;
            LoadLanes8(source, s, n, nullptr, 0, 0, in);
            Dct32x8Avx2(in, x, *stages_);
            // The transforms were done together, but the slots are finished one at a time in
            // order, since each window also reads the V rows of the slots before it. Padding lanes
            // beyond n are not finished, so they do not advance the filter.
            for (int32_t j = 0; j < n; ++j) FinishSlot(x[j], out);
        }
    } else if (level == SynthesisSimd::kSse2) {
        Lanes4 in[32];
        for (; s < count; s += 4) {
            const int32_t n = count - s < 4 ? count - s : 4;
            LoadLanes4(source, s, n, in);
            Dct32x4Sse2(in, x, *stages_);
            for (int32_t j = 0; j < n; ++j) FinishSlot(x[j], out);
        }
    }
#else
    (void)level;
#endif
    // Handles every slot at the scalar level, where s is still 0. After a vector path s has
    // already reached count and the loop does nothing.
    for (; s < count; ++s) {
        source.Copy(s, inputs_);
        SynthesiseSamples(out);
    }
    std::memset(inputs_, 0, sizeof(inputs_));
}

void PolyphaseSynthesis::PairFrom(PolyphaseSynthesis* a, const SlotSource& sourceA, PolyphaseSynthesis* b,
                                  const SlotSource& sourceB, int32_t count, PcmFrameBuffer* out) {
#if defined(ZEPH_SYNTHESIS_X86)
    // Filters that write to the same channel take the route at the end, where all of a's samples
    // precede b's. The loop here alternates slot by slot and would mix them.
    if (SimdLevel() == SynthesisSimd::kAvx2 && a->channel_ != b->channel_) {
        // Up to 36 slots of each channel a round: the transforms of both channels'
        // slots in one run of vectors (so a channel's last part shares one with the
        // other's), then both windows of each slot side by side.
        constexpr int32_t kRound = 36;
        alignas(32) float x[2 * kRound][32];
        alignas(32) float wa[32], wb[32];
        Lanes8 in[32];
        for (int32_t first = 0; first < count; first += kRound) {
            const int32_t n = count - first < kRound ? count - first : kRound;
            // With n = 18 the 36 slots fill five vectors: the third takes a's slots 16 and 17 and
            // b's 0 to 5, the fourth starts at b's slot 6, and the last has four empty lanes. 2n
            // rounded up to eight is at most 72, so x has room for the padding rows too.
            for (int32_t s = 0; s < 2 * n; s += 8) {
                const int32_t m = 2 * n - s < 8 ? 2 * n - s : 8;
                // Lanes from a's slots, then from b's.
                const int32_t ma = s < n ? (n - s < m ? n - s : m) : 0;
                if (ma > 0)
                    LoadLanes8(sourceA, first + s, ma, &sourceB, first, m - ma, in);
                else
                    LoadLanes8(sourceB, first + s - n, m, nullptr, 0, 0, in);
                Dct32x8Avx2(in, x + s, *a->stages_);
            }
            for (int32_t j = 0; j < n; ++j) {
                a->StoreSlotV(x[j]);
                b->StoreSlotV(x[n + j]);
                const bool both = out != nullptr && out->ChannelCount() == 2 &&
                                  out->HasRoomFor32(a->channel_) && out->HasRoomFor32(b->channel_);
                if (both) {
                    // Filters that were reset together and have processed equally many slots share
                    // a phase, so one set of window rows serves both.
                    if (a->phase_ == b->phase_ && a->window_ == b->window_)
                        WindowPairSharedAvx2(a->v_[a->current_], b->v_[b->current_],
                                             a->window_ + (15 - a->phase_), wa, wb);
                    else
                        WindowPairAvx2(a->v_[a->current_], a->window_ + (15 - a->phase_), b->v_[b->current_],
                                       b->window_ + (15 - b->phase_), wa, wb);
                    float* pa = out->WritePointer(a->channel_);
                    float* pb = out->WritePointer(b->channel_);
                    // Adjacent write positions mean that both channels have received the same
                    // number of samples, so the two blocks can be stored as one interleaved run.
                    // If one channel is ahead, the loop below writes each at its own place with a
                    // step of two.
                    if (a->channel_ == 0 && pb == pa + 1) {
                        InterleaveAvx2(wa, wb, pa);
                    } else if (b->channel_ == 0 && pa == pb + 1) {
                        InterleaveAvx2(wb, wa, pb);
                    } else {
                        for (int32_t k = 0; k < 32; ++k) pa[2 * k] = wa[k], pb[2 * k] = wb[k];
                    }
                    out->Advance(a->channel_, 32);
                    out->Advance(b->channel_, 32);
                } else {
                    a->WindowSlot(out);
                    b->WindowSlot(out);
                }
                // Both filters step once per slot whether or not there was room for output, which
                // keeps their histories in time with each other.
                a->NextPhase();
                b->NextPhase();
            }
        }
        std::memset(a->inputs_, 0, sizeof(a->inputs_));
        std::memset(b->inputs_, 0, sizeof(b->inputs_));
        return;
    }
#endif
    // Running one filter after the other gives the same interleaving, because the buffer keeps a
    // separate write offset for each channel.
    a->SynthesiseFrom(sourceA, count, out);
    b->SynthesiseFrom(sourceB, count, out);
}
