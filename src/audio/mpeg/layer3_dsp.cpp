#include "audio/mpeg/layer3_dsp.h"

#include <cmath>
#include <cstring>

#include "audio/mpeg/layer3_tables.h"
#include "audio/mpeg/mpeg_simd.h"
#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#include "audio/mpeg/mpeg_synthesis.h"

namespace {

struct Dct9Constants {
    // cos(pi m (2k + 1) / 18) for m = 1 to 8 and k = 0 to 3.
    float c[9][4];
    // 1 / (2 cos(pi (2k + 1) / 36)) for k = 0 to 8.
    float odd[9];
    Dct9Constants() {
        const double pi = 3.14159265358979323846;
        for (int32_t m = 0; m < 9; ++m)
            for (int32_t k = 0; k < 4; ++k)
                c[m][k] = static_cast<float>(std::cos(pi * m * (2 * k + 1) / 18.0));
        for (int32_t k = 0; k < 9; ++k)
            odd[k] = static_cast<float>(1.0 / (2.0 * std::cos(pi * (2 * k + 1) / 36.0)));
    }
};
const Dct9Constants kDct9;

// out[k] = sum over m = 0 to 8 of a[m] cos(pi m (2k + 1) / 18), k = 0 to 8. Outputs k and
// 8 - k share their products: the odd terms only change sign.
inline void Dct9(const float* a, float* out) {
    const auto& c = kDct9.c;
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
        const float even = a[0] + a[2] * c[2][k] + a[4] * c[4][k] + a[6] * c[6][k] + a[8] * c[8][k];
        const float odd = a[1] * c[1][k] + a[3] * c[3][k] + a[5] * c[5][k] + a[7] * c[7][k];
        out[k] = even + odd;
        out[8 - k] = even - odd;
    }
    out[4] = a[0] - a[2] + a[4] - a[6] + a[8];
}

typedef float Lanes4 __attribute__((vector_size(16)));
typedef float Lanes8 __attribute__((vector_size(32)));

// Dct9 on several lanes, each lane with the scalar code's operations in its order.
template <typename V>
[[gnu::always_inline]] inline void Dct9Lanes(const V* a, V* out) {
    const auto& c = kDct9.c;
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
        const V even = a[0] + a[2] * c[2][k] + a[4] * c[4][k] + a[6] * c[6][k] + a[8] * c[8][k];
        const V odd = a[1] * c[1][k] + a[3] * c[3][k] + a[5] * c[5][k] + a[7] * c[7][k];
        out[k] = even + odd;
        out[8 - k] = even - odd;
    }
    out[4] = a[0] - a[2] + a[4] - a[6] + a[8];
}

// InverseMdct of a long block on the lanes: x the 18 inputs, prev the overlap in,
// out the 18 outputs, next the overlap out.
template <typename V>
[[gnu::always_inline]] inline void ImdctLanes(const V* x, const V* prev, int32_t blockType, V* out, V* next) {
    V even[9], odd[9];
    even[0] = x[0];
    V previous = x[0] + x[1];
    odd[0] = previous;
#pragma GCC unroll 8
    for (int32_t m = 1; m < 9; ++m) {
        even[m] = x[2 * m] + x[2 * m - 1];
        const V v = x[2 * m + 1] + x[2 * m];
        odd[m] = v + previous;
        previous = v;
    }
    V ze[9], zo[9], z[18];
    Dct9Lanes(even, ze);
    Dct9Lanes(odd, zo);
#pragma GCC unroll 9
    for (int32_t k = 0; k < 9; ++k) {
        const V o = zo[k] * kDct9.odd[k];
        z[k] = ze[k] + o;
        z[17 - k] = ze[k] - o;
    }
    const float* w = Layer3Tables.longWindow[blockType == 1 || blockType == 3 ? blockType : 0];
    for (int32_t n = 0; n < 9; ++n) out[n] = prev[n] + w[n] * z[n + 9];
    for (int32_t n = 9; n < 18; ++n) out[n] = prev[n] + w[n] * z[26 - n];
    for (int32_t n = 18; n < 27; ++n) next[n - 18] = w[n] * z[26 - n];
    for (int32_t n = 27; n < 36; ++n) next[n - 18] = w[n] * z[n - 27];
}

// InverseMdct of a short block (three 12-point transforms) on the lanes, the
// scalar code's operations in its order.
template <typename V>
[[gnu::always_inline]] inline void ImdctShortLanes(const V* x, const V* prev, V* out, V* next) {
    const Layer3ComputedTables& t = Layer3Tables;
    V y[36] = {};
    for (int32_t win = 0; win < 3; ++win) {
        V* dst = y + 6 + 6 * win;
        for (int32_t n = 0; n < 12; ++n) {
            const float* m = t.shortMatrix[n];
            dst[n] += m[0] * x[win] + m[1] * x[3 + win] + m[2] * x[6 + win] + m[3] * x[9 + win] +
                      m[4] * x[12 + win] + m[5] * x[15 + win];
        }
    }
    for (int32_t n = 0; n < 18; ++n) {
        out[n] = prev[n] + y[n];
        next[n] = y[n + 18];
    }
}

// Either block kind on the lanes.
template <typename V>
[[gnu::always_inline]] inline void AnyImdctLanes(const V* x, const V* prev, int32_t blockType, V* out,
                                                 V* next) {
    if (blockType == 2)
        ImdctShortLanes(x, prev, out, next);
    else
        ImdctLanes(x, prev, blockType, out, next);
}

}  // namespace

int32_t Layer3VectorImdctLanes() {
    switch (CurrentSynthesisSimd()) {
        case SynthesisSimd::kAvx2:
            return 8;
        case SynthesisSimd::kSse2:
            return 4;
        default:
            return 0;
    }
}

void HybridSubbands(const float* lines, int32_t blockType, int32_t from, int32_t to, float (*overlap)[32],
                    float (*slots)[32]) {
    for (int32_t sb = from; sb < to; ++sb) {
        const float* in = lines + 18 * sb;
        const bool invert = sb & 1;
        bool silent = true;
        for (int32_t i = 0; i < 18 && silent; ++i) silent = in[i] == 0.0f;
        if (silent) {
            for (int32_t n = 0; n < 18; ++n) {
                const float v = overlap[n][sb];
                slots[n][sb] = invert && (n & 1) ? -v : v;
                overlap[n][sb] = 0.0f;
            }
            continue;
        }
        float previous[18], out[18];
        for (int32_t n = 0; n < 18; ++n) previous[n] = overlap[n][sb];
        InverseMdct(in, blockType, previous, out);
        for (int32_t n = 0; n < 18; ++n) {
            slots[n][sb] = invert && (n & 1) ? -out[n] : out[n];
            overlap[n][sb] = previous[n];
        }
    }
}

void HandOnOverlap(float (*overlap)[32], float (*slots)[32], int32_t from) {
    // The inversion as a flip of the sign bit, which is what negation does.
    for (int32_t n = 0; n < 18; ++n) {
        const uint32_t flip = (n & 1) ? 0x80000000u : 0u;
        for (int32_t sb = from; sb < 32; ++sb) {
            uint32_t bits;
            std::memcpy(&bits, &overlap[n][sb], 4);
            bits ^= (sb & 1) ? flip : 0u;
            std::memcpy(&slots[n][sb], &bits, 4);
            overlap[n][sb] = 0.0f;
        }
    }
}

#if defined(__x86_64__)
namespace {

// Eight rows of 18 (sub-band j at 18 j) into 18 vectors of eight lanes: lines 0 to 15
// by two 8 x 8 transposes, 16 and 17 from the last two rows of one at line 10.
[[gnu::target("avx2")]] inline void Gather(const float* rows, Lanes8* v) {
    for (int32_t b = 0; b < 2; ++b) {
        __m256 r[8];
        for (int32_t j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(rows + 18 * j + 8 * b);
        mpeg_simd::Transpose8(r);
        for (int32_t i = 0; i < 8; ++i) v[8 * b + i] = Lanes8(r[i]);
    }
    __m256 r[8];
    for (int32_t j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(rows + 18 * j + 10);
    mpeg_simd::Transpose8(r);
    v[16] = Lanes8(r[6]);
    v[17] = Lanes8(r[7]);
}

// Eight sub-bands from sb on the lanes; lanes of silent sub-bands hand on their
// overlap as the scalar code does, so every lane gives the scalar values bit for bit.
[[gnu::target("avx2")]] void HybridLanes8(const float* lines, int32_t blockType, int32_t sb,
                                          float (*overlap)[32], float (*slots)[32]) {
    const __m256 oddLanes = _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);
    Lanes8 x[18], prev[18], out[18], next[18];
    Gather(lines + 18 * sb, x);
    __m256 sounding = _mm256_setzero_ps();
    for (int32_t i = 0; i < 18; ++i)
        sounding = _mm256_or_ps(sounding, _mm256_cmp_ps(__m256(x[i]), _mm256_setzero_ps(), _CMP_NEQ_UQ));
    const int32_t mask = _mm256_movemask_ps(sounding);
    if (mask == 0) {
        for (int32_t n = 0; n < 18; ++n) {
            const __m256 v = _mm256_loadu_ps(overlap[n] + sb);
            _mm256_storeu_ps(slots[n] + sb, n & 1 ? _mm256_xor_ps(v, oddLanes) : v);
            _mm256_storeu_ps(overlap[n] + sb, _mm256_setzero_ps());
        }
        return;
    }
    for (int32_t n = 0; n < 18; ++n) prev[n] = Lanes8(_mm256_loadu_ps(overlap[n] + sb));
    AnyImdctLanes(x, prev, blockType, out, next);
    for (int32_t n = 0; n < 18; ++n) {
        __m256 o = __m256(out[n]), p = __m256(next[n]);
        if (mask != 0xFF) {
            o = _mm256_blendv_ps(__m256(prev[n]), o, sounding);
            p = _mm256_and_ps(p, sounding);
        }
        _mm256_storeu_ps(slots[n] + sb, n & 1 ? _mm256_xor_ps(o, oddLanes) : o);
        _mm256_storeu_ps(overlap[n] + sb, p);
    }
}

// Four rows of 18 into 18 vectors of four lanes: lines 0 to 15 by 4 x 4 transposes,
// 16 and 17 from the last two rows of one at line 14.
inline void Gather4(const float* rows, Lanes4* v) {
    for (int32_t b = 0; b < 5; ++b) {
        const int32_t at = b < 4 ? 4 * b : 14;
        __m128 r0 = _mm_loadu_ps(rows + at), r1 = _mm_loadu_ps(rows + 18 + at);
        __m128 r2 = _mm_loadu_ps(rows + 36 + at), r3 = _mm_loadu_ps(rows + 54 + at);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        if (b < 4) {
            v[4 * b] = Lanes4(r0), v[4 * b + 1] = Lanes4(r1);
            v[4 * b + 2] = Lanes4(r2), v[4 * b + 3] = Lanes4(r3);
        } else {
            v[16] = Lanes4(r2), v[17] = Lanes4(r3);
        }
    }
}

// HybridLanes8 on four lanes in SSE2 (the selects by masks).
void HybridLanes4(const float* lines, int32_t blockType, int32_t sb, float (*overlap)[32],
                  float (*slots)[32]) {
    const __m128 oddLanes = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
    Lanes4 x[18], prev[18], out[18], next[18];
    Gather4(lines + 18 * sb, x);
    __m128 sounding = _mm_setzero_ps();
    for (int32_t i = 0; i < 18; ++i)
        sounding = _mm_or_ps(sounding, _mm_cmpneq_ps(__m128(x[i]), _mm_setzero_ps()));
    const int32_t mask = _mm_movemask_ps(sounding);
    if (mask == 0) {
        for (int32_t n = 0; n < 18; ++n) {
            const __m128 v = _mm_loadu_ps(overlap[n] + sb);
            _mm_storeu_ps(slots[n] + sb, n & 1 ? _mm_xor_ps(v, oddLanes) : v);
            _mm_storeu_ps(overlap[n] + sb, _mm_setzero_ps());
        }
        return;
    }
    for (int32_t n = 0; n < 18; ++n) prev[n] = Lanes4(_mm_loadu_ps(overlap[n] + sb));
    AnyImdctLanes(x, prev, blockType, out, next);
    for (int32_t n = 0; n < 18; ++n) {
        __m128 o = __m128(out[n]), p = __m128(next[n]);
        if (mask != 0xF) {
            o = _mm_or_ps(_mm_and_ps(sounding, o), _mm_andnot_ps(sounding, __m128(prev[n])));
            p = _mm_and_ps(p, sounding);
        }
        _mm_storeu_ps(slots[n] + sb, n & 1 ? _mm_xor_ps(o, oddLanes) : o);
        _mm_storeu_ps(overlap[n] + sb, p);
    }
}

}  // namespace
#endif

int32_t HybridSubbandsVector(const float* lines, int32_t blockType, int32_t to, float (*overlap)[32],
                             float (*slots)[32]) {
#if defined(__x86_64__)
    const int32_t lanes = Layer3VectorImdctLanes();
    if (lanes == 0) return 0;
    int32_t sb = 0;
    for (; sb < to; sb += lanes) {
        if (lanes == 8)
            HybridLanes8(lines, blockType, sb, overlap, slots);
        else
            HybridLanes4(lines, blockType, sb, overlap, slots);
    }
    return sb;
#else
    (void)lines, (void)blockType, (void)to, (void)overlap, (void)slots;
    return 0;
#endif
}

// With v[n] = x[n] + x[n - 1], sum v[n] cos(pi n (2k + 1) / 36) is 2 cos(pi (2k + 1) / 72)
// times the DCT-IV; that sum splits into a 9-point transform of the even v and, after
// the same step once more, one of the odd v.
void Layer3ScaledDctIv18(const float* x, float* out) {
    float even[9], odd[9];
    even[0] = x[0];
    float previous = x[0] + x[1];  // v[1]
    odd[0] = previous;
#pragma GCC unroll 8
    for (int32_t m = 1; m < 9; ++m) {
        even[m] = x[2 * m] + x[2 * m - 1];
        const float v = x[2 * m + 1] + x[2 * m];
        odd[m] = v + previous;
        previous = v;
    }
    float ze[9], zo[9];
    Dct9(even, ze);
    Dct9(odd, zo);
#pragma GCC unroll 9
    for (int32_t k = 0; k < 9; ++k) {
        const float o = zo[k] * kDct9.odd[k];
        out[k] = ze[k] + o;
        out[17 - k] = ze[k] - o;
    }
}

void InverseMdct(const float* in, int32_t blockType, float* overlap, float* out) {
    const Layer3ComputedTables& t = Layer3Tables;
    if (blockType != 2) {
        float z[18];
        Layer3ScaledDctIv18(in, z);
        const float* w = t.longWindow[blockType == 1 || blockType == 3 ? blockType : 0];
#pragma GCC unroll 9
        // Output n takes DCT-IV value n + 9 (n < 9), 26 - n (n < 27) or n - 27; the
        // signs and scale are in the window.
        for (int32_t n = 0; n < 9; ++n) out[n] = overlap[n] + w[n] * z[n + 9];
        for (int32_t n = 9; n < 18; ++n) out[n] = overlap[n] + w[n] * z[26 - n];
        for (int32_t n = 18; n < 27; ++n) overlap[n - 18] = w[n] * z[26 - n];
        for (int32_t n = 27; n < 36; ++n) overlap[n - 18] = w[n] * z[n - 27];
        return;
    }
    // Three overlapped 12-point transforms at offsets 6, 12 and 18.
    float y[36] = {};
    for (int32_t win = 0; win < 3; ++win) {
        float* dst = y + 6 + 6 * win;
        for (int32_t n = 0; n < 12; ++n) {
            const float* m = t.shortMatrix[n];
            dst[n] += m[0] * in[win] + m[1] * in[3 + win] + m[2] * in[6 + win] + m[3] * in[9 + win] +
                      m[4] * in[12 + win] + m[5] * in[15 + win];
        }
    }
    for (int32_t n = 0; n < 18; ++n) {
        out[n] = overlap[n] + y[n];
        overlap[n] = y[n + 18];
    }
}

#if defined(__x86_64__)
namespace {

// The eight butterflies of a boundary side by side: lane i takes lower[-i] and upper[i].
[[gnu::target("avx2")]] void ReduceAliasingAvx2(float* lines, int32_t last) {
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 cs = _mm256_loadu_ps(Layer3Tables.aliasCs), ca = _mm256_loadu_ps(Layer3Tables.aliasCa);
    for (int32_t sb = 1; sb <= last; ++sb) {
        float* lower = lines + 18 * sb - 8;  // lower[-7..0] of the scalar form
        float* upper = lines + 18 * sb;
        const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(lower), reverse);
        const __m256 b = _mm256_loadu_ps(upper);
        const __m256 newLower = _mm256_sub_ps(_mm256_mul_ps(a, cs), _mm256_mul_ps(b, ca));
        const __m256 newUpper = _mm256_add_ps(_mm256_mul_ps(b, cs), _mm256_mul_ps(a, ca));
        _mm256_storeu_ps(lower, _mm256_permutevar8x32_ps(newLower, reverse));
        _mm256_storeu_ps(upper, newUpper);
    }
}

}  // namespace
#endif

void ReduceAliasing(float* lines, int32_t last) {
#if defined(__x86_64__)
    if (CurrentSynthesisSimd() == SynthesisSimd::kAvx2) {
        ReduceAliasingAvx2(lines, last);
        return;
    }
#endif
    const float* cs = Layer3Tables.aliasCs;
    const float* ca = Layer3Tables.aliasCa;
    for (int32_t sb = 1; sb <= last; ++sb) {
        float* lower = lines + 18 * sb - 1;
        float* upper = lines + 18 * sb;
        for (int32_t i = 0; i < 8; ++i) {
            const float a = lower[-i];
            const float b = upper[i];
            lower[-i] = a * cs[i] - b * ca[i];
            upper[i] = b * cs[i] + a * ca[i];
        }
    }
}

void InvertOddSubbands(float* samples, int32_t subbands) {
    for (int32_t sb = 1; sb < subbands; sb += 2)
        for (int32_t t = 1; t < 18; t += 2) samples[18 * sb + t] = -samples[18 * sb + t];
}
