#include "resources/rdc.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define ZEPH_RDC_X86 1
#endif

namespace {

constexpr int32_t kMaxShortRun = 18;
constexpr int32_t kMaxLongRun = 4114;
constexpr int32_t kMaxShortMatch = 15;
constexpr int32_t kMaxLongMatch = 271;
constexpr int32_t kMaxDistance = 4098;
constexpr int32_t kHashSize = 4096;
// A group adds at most 16 items of 3 bytes; giving up this far before the
// input length keeps the output from ever growing past it.
constexpr int32_t kGroupMargin = 48;
// Room at both ends for a whole group expanded without bounds checks: the
// control word, 16 items of at most 3 bytes and the 16-byte over-read of the
// last literal copy; 16 items that each write at most 18 bytes and the last
// literal copy's 16 (long runs and matches check their own room).
constexpr int32_t kGroupInput = 2 + 16 * 3 + 16;
constexpr int32_t kGroupOutput = 16 * 18 + 16;

void StoreControlWord(uint8_t* at, uint32_t control) {
    at[0] = static_cast<uint8_t>(control & 0xFF);
    at[1] = static_cast<uint8_t>((control >> 8) & 0xFF);
}

}  // namespace

int32_t CompressRdcBlock(const uint8_t* input, int32_t length, uint8_t* output) {
    if (length <= 0) return 0;
    if (length <= kMaxShortRun) {
        std::memcpy(output, input, static_cast<size_t>(length));
        return -length;
    }

    // Positions + 1, so that 0 means "none" and clearing is one memset.
    int32_t hash[kHashSize];
    std::memset(hash, 0, sizeof hash);

    // Signed on purpose: for short inputs the limit is negative and the first
    // completed group gives up.
    const int32_t limit = length - kGroupMargin;
    int32_t controlPos = 0;
    int32_t out = 2;
    uint32_t control = 0;
    int32_t items = 0;
    int32_t p = 0;

    while (p < length) {
        if (items == 16) {
            StoreControlWord(output + controlPos, control);
            controlPos = out;
            out += 2;
            control = 0;
            items = 1;
            if (out > limit) {
                std::memcpy(output, input, static_cast<size_t>(length));
                return -length;
            }
        } else {
            ++items;
        }

        const uint8_t b = input[p];
        const int32_t remaining = length - p;

        const int32_t maxRun = std::min(remaining, kMaxLongRun);
        int32_t run = 1;
        while (run < maxRun && input[p + run] == b) ++run;
        if (run >= 3) {
            if (run <= kMaxShortRun) {
                output[out++] = static_cast<uint8_t>(run - 3);
            } else {
                const int32_t r = run - 19;
                output[out++] = static_cast<uint8_t>(0x10 | (r & 15));
                output[out++] = static_cast<uint8_t>(r >> 4);
            }
            output[out++] = b;
            control = (control << 1) | 1;
            p += run;
            continue;
        }

        if (remaining >= 3) {
            const int32_t key = (((b & 15) << 8) + input[p + 1]) ^ ((b >> 4) + (input[p + 2] << 4));
            const int32_t d = hash[key] - 1;
            hash[key] = p + 1;
            if (d >= 0 && p - d <= kMaxDistance) {
                // Never longer than the distance, so a match never reads the
                // bytes it is itself producing.
                const int32_t maxLen = std::min({remaining, p - d, kMaxLongMatch});
                int32_t len = 0;
                while (len < maxLen && input[d + len] == input[p + len]) ++len;
                if (len >= 3) {
                    const int32_t o = p - d - 3;
                    if (len <= kMaxShortMatch) {
                        output[out++] = static_cast<uint8_t>((len << 4) + (o & 15));
                        output[out++] = static_cast<uint8_t>(o >> 4);
                    } else {
                        output[out++] = static_cast<uint8_t>(32 + (o & 15));
                        output[out++] = static_cast<uint8_t>(o >> 4);
                        output[out++] = static_cast<uint8_t>(len - 16);
                    }
                    control = (control << 1) | 1;
                    p += len;
                    continue;
                }
            }
        }

        output[out++] = b;
        control <<= 1;
        ++p;
    }

    control <<= (16 - items);
    StoreControlWord(output + controlPos, control);
    return out;
}

namespace {

// The careful end of a block: every item checked against both ends, and
// copied at its exact size unless a fixed 16 or 18 bytes fit. Resumes with `bits` items of the current group
// left, their control bits at the top of `control`.
__attribute__((noinline)) int32_t ExpandTail(const uint8_t* ip, const uint8_t* iend, uint8_t* op,
                                             uint8_t* output, uint8_t* oend, uint32_t control, int32_t bits) {
    for (;;) {
        while (bits > 0 && ip < iend) {
            if ((control & 0x80000000u) == 0) {
                // The literals up to the next command, the group's end or the block's.
                const int32_t n = std::min(
                    {control != 0 ? __builtin_clz(control) : 32, bits, static_cast<int32_t>(iend - ip)});
                if (n > oend - op) return -1;
                // Fixed-size moves where the room allows: much faster than short variable ones.
                if (iend - ip >= 16 && oend - op >= 16) {
                    std::memcpy(op, ip, 16);
                } else {
                    std::memcpy(op, ip, static_cast<size_t>(n));
                }
                ip += n;
                op += n;
                bits -= n;
                control <<= n;  // n <= 16
                continue;
            }
            --bits;
            control <<= 1;
            const uint32_t c = *ip++;
            const uint32_t h = c >> 4;
            const uint32_t l = c & 15;
            const int32_t need = h == 1 || h == 2 ? 2 : 1;
            if (iend - ip < need) return -1;
            if (h < 2) {
                const int32_t count =
                    h == 0 ? static_cast<int32_t>(l) + 3 : static_cast<int32_t>(l + 16 * ip[0]) + 19;
                const uint8_t value = ip[need - 1];
                ip += need;
                if (count > oend - op) return -1;
                if (count <= 18 && oend - op >= 18) {
                    std::memset(op, value, 18);
                } else {
                    std::memset(op, value, static_cast<size_t>(count));
                }
                op += count;
                continue;
            }
            const int32_t distance = static_cast<int32_t>(l + 16 * ip[0]) + 3;
            const int32_t len = h == 2 ? static_cast<int32_t>(ip[1]) + 16 : static_cast<int32_t>(h);
            ip += need;
            if (distance > op - output || len > oend - op) return -1;
            const uint8_t* src = op - distance;
            if (distance >= 16 && len <= 16 && oend - op >= 16) {
                std::memcpy(op, src, 16);
            } else if (distance >= len) {
                std::memcpy(op, src, static_cast<size_t>(len));
            } else {
                // Byte by byte: the match reads the bytes it is itself writing.
                for (int32_t i = 0; i < len; ++i) op[i] = src[i];
            }
            op += len;
        }
        if (ip >= iend) break;
        if (iend - ip < 2) return -1;
        control = static_cast<uint32_t>(ip[0] | (ip[1] << 8)) << 16;
        ip += 2;
        bits = 16;
    }
    return static_cast<int32_t>(op - output);
}

// Bit i of entry v is bit 7 - i of v: turns a control word around so that its
// first item sits in bit 0 and the commands can be taken lowest bit first.
constexpr struct ReversedBytes {
    uint8_t value[256];
    constexpr ReversedBytes() : value() {
        for (int v = 0; v < 256; ++v) {
            int r = 0;
            for (int i = 0; i < 8; ++i) r |= ((v >> i) & 1) << (7 - i);
            value[v] = static_cast<uint8_t>(r);
        }
    }
} kReversed;

// What ExpandGroups returns when it stops at a group's start, its part done.
constexpr int32_t kGoOn = -2;

// Whole groups, a branch or two per command and none per literal, while a group
// cannot reach past either end. Far from the output's start (kFar) no match
// can reach before it, and that check goes; near it, the groups stop once the
// output has come far enough.
template <bool kFar>
__attribute__((always_inline)) inline int32_t ExpandGroups(const uint8_t*& ip, const uint8_t* iend,
                                                           uint8_t*& op, uint8_t* output, uint8_t* oend) {
    while (iend - ip >= kGroupInput && oend - op >= kGroupOutput && (kFar || op - output < kMaxDistance)) {
        const uint32_t word = static_cast<uint32_t>(ip[0] | (ip[1] << 8));
        ip += 2;
        // Bit i set: item i is a command.
        uint64_t commands =
            kReversed.value[word >> 8] | (static_cast<uint64_t>(kReversed.value[word & 0xFF]) << 8);
        // Item i's bytes start at in + i and its output at out + i: each
        // command moves both on by what it takes and gives beyond one byte.
        const uint8_t* in = ip;
        uint8_t* out = op;
        // The literals before each command were copied, 16 bytes at a time,
        // after the command before it (or here, for the first).
        std::memcpy(out, in, 16);
        while (commands != 0) {
            const size_t at = static_cast<size_t>(__builtin_ctzll(commands));
            commands &= commands - 1;
            const uint8_t* cmd = in + at;
            uint8_t* dst = out + at;
            const size_t c = cmd[0];
            const size_t h = c >> 4;
            const size_t distance = (c & 15) + 16 * static_cast<size_t>(cmd[1]) + 3;
            if (__builtin_expect(h <= 2, 0)) {
                if (h == 0) {
                    const uint64_t pattern = cmd[1] * 0x0101010101010101u;
                    std::memcpy(dst, &pattern, 8);
                    std::memcpy(dst + 8, &pattern, 8);
                    std::memcpy(dst + 10, &pattern, 8);
                    out += static_cast<int32_t>(c & 15) + 2;
                    in += 1;
                    std::memcpy(out + at + 1, in + at + 1, 16);
                    continue;
                }
                // A long run or a long match: rare, and may take the output
                // near its end, where the rest of the block goes carefully.
                const uint8_t third = cmd[2];
                in += 2;
                int32_t count;
                if (h == 1) {
                    count = static_cast<int32_t>(distance) - 3 + 19;
                    if (count > oend - dst) return -1;
                    if (count <= 256 && oend - dst >= count + 15) {
                        // In 16-byte steps where the room allows.
                        const uint64_t pattern = third * 0x0101010101010101u;
                        for (int32_t i = 0; i < count; i += 16) {
                            std::memcpy(dst + i, &pattern, 8);
                            std::memcpy(dst + i + 8, &pattern, 8);
                        }
                    } else {
                        std::memset(dst, third, static_cast<size_t>(count));
                    }
                } else {
                    count = static_cast<int32_t>(third) + 16;
                    if ((!kFar && distance > static_cast<size_t>(dst - output)) || count > oend - dst)
                        return -1;
                    const uint8_t* src = dst - distance;
                    if (distance >= 16 && oend - dst >= count + 15) {
                        for (int32_t i = 0; i < count; i += 16) std::memcpy(dst + i, src + i, 16);
                    } else if (distance >= 8 && oend - dst >= count + 7) {
                        for (int32_t i = 0; i < count; i += 8) std::memcpy(dst + i, src + i, 8);
                    } else {
                        for (int32_t i = 0; i < count; ++i) dst[i] = src[i];
                    }
                }
                out += count - 1;
                if (oend - (out + at + 1) < kGroupOutput) {
                    const int32_t next = static_cast<int32_t>(at) + 1;
                    const uint32_t rest = static_cast<uint32_t>((static_cast<uint64_t>(word) << 16) << next);
                    return ExpandTail(in + at + 1, iend, out + at + 1, output, oend, rest, 16 - next);
                }
                std::memcpy(out + at + 1, in + at + 1, 16);
                continue;
            }
            if (!kFar && __builtin_expect(distance > static_cast<size_t>(dst - output), 0)) return -1;
            const uint8_t* src = dst - distance;
            if (__builtin_expect(distance >= 8, 1)) {
                // Whole 8-byte steps: each reads only bytes written before it.
                std::memcpy(dst, src, 8);
                std::memcpy(dst + 8, src + 8, 8);
            } else {
                for (size_t i = 0; i < h; ++i) dst[i] = src[i];
            }
            out += h - 1;
            in += 1;
            std::memcpy(out + at + 1, in + at + 1, 16);
        }
        ip = in + 16;
        op = out + 16;
    }
    return kGoOn;
}

#if defined(ZEPH_RDC_X86)
// Tuned for a current core: the generic tuning clears each bit count's target
// register first, a few percent of the loop.
#define ZEPH_RDC_AVX2_TARGET "avx2,bmi,bmi2,tune=znver3"

// The tables of the AVX2 loop in one place, so that one register reaches them.
struct alignas(64) Avx2Tables {
    // Row d (3..16): byte i of a match from d back, taken from the 16 bytes at
    // the match's source. Below 16 the match repeats its first d bytes.
    uint8_t pattern[17][16];
    // Minus a match's distance without its 16 * x part, by command byte.
    int64_t back[256];
    // What a short match adds to the output beyond its slot's one byte.
    uint8_t step[256];
    constexpr Avx2Tables() : pattern(), back(), step() {
        for (int d = 0; d < 17; ++d)
            for (int i = 0; i < 16; ++i) pattern[d][i] = static_cast<uint8_t>(d < 3 ? i : i % d);
        for (int c = 0; c < 256; ++c) {
            back[c] = -((c & 15) + 3);
            step[c] = static_cast<uint8_t>(c >= 0x30 ? (c >> 4) - 1 : 0);
        }
    }
};
constexpr Avx2Tables kAvx2;

// A long run or a long match at `dst`: its length, or -1 when it breaks the
// block. Out of line, so that the short items keep their registers.
template <bool kFar>
[[gnu::noinline]] int32_t LongItem(const uint8_t* cmd, uint8_t* dst, const uint8_t* output,
                                   const uint8_t* oend) {
    const uint32_t c = cmd[0];
    const size_t distance = (c & 15) + 16 * static_cast<size_t>(cmd[1]) + 3;
    const uint8_t third = cmd[2];
    if (c < 0x20) {
        const int32_t count = static_cast<int32_t>(distance) - 3 + 19;
        if (count > oend - dst) return -1;
        if (count <= 256 && oend - dst >= count + 15) {
            // In 16-byte steps where the room allows.
            const uint64_t pattern = third * 0x0101010101010101u;
            for (int32_t i = 0; i < count; i += 16) {
                std::memcpy(dst + i, &pattern, 8);
                std::memcpy(dst + i + 8, &pattern, 8);
            }
        } else {
            std::memset(dst, third, static_cast<size_t>(count));
        }
        return count;
    }
    const int32_t count = static_cast<int32_t>(third) + 16;
    if ((!kFar && distance > static_cast<size_t>(dst - output)) || count > oend - dst) return -1;
    const uint8_t* src = dst - distance;
    if (distance >= 16 && oend - dst >= count + 15) {
        for (int32_t i = 0; i < count; i += 16) std::memcpy(dst + i, src + i, 16);
    } else if (distance >= 8 && oend - dst >= count + 7) {
        for (int32_t i = 0; i < count; i += 8) std::memcpy(dst + i, src + i, 8);
    } else {
        for (int32_t i = 0; i < count; ++i) dst[i] = src[i];
    }
    return count;
}

// ExpandGroups with AVX2 and BMI: a short match is one 16-byte move through a
// byte shuffle, which also repeats the pattern of a match closer than 16 bytes,
// so no short match branches on its distance; its distance and length come from
// tables. Same rooms, same checks, same bytes.
template <bool kFar>
[[gnu::target(ZEPH_RDC_AVX2_TARGET)]] inline int32_t ExpandGroupsAvx2(const uint8_t*& ip, const uint8_t* iend,
                                                                      uint8_t*& op, uint8_t* output,
                                                                      uint8_t* oend) {
    if (iend - ip < kGroupInput || oend - op < kGroupOutput) return kGoOn;
    const uint8_t* const ipLast = iend - kGroupInput;
    // Near the start, also stop once no match can reach before it.
    uint8_t* const opLast =
        output + (kFar ? (oend - output) - kGroupOutput
                       : std::min<ptrdiff_t>((oend - output) - kGroupOutput, kMaxDistance - 1));
    while (ip <= ipLast && op <= opLast) {
        const uint32_t word = static_cast<uint32_t>(ip[0] | (ip[1] << 8));
        ip += 2;
        uint64_t commands =
            kReversed.value[word >> 8] | (static_cast<uint64_t>(kReversed.value[word & 0xFF]) << 8);
        const uint8_t* in = ip;
        uint8_t* out = op;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
        while (commands != 0) {
            const uint64_t at = _tzcnt_u64(commands);
            commands = _blsr_u64(commands);
            const uint8_t* cmd = in + at;
            uint8_t* dst = out + at;
            const uint32_t c = cmd[0];
            if (__builtin_expect(c < 0x30, 0)) {
                if (c < 0x10) {
                    const uint64_t pattern = cmd[1] * 0x0101010101010101u;
                    std::memcpy(dst, &pattern, 8);
                    std::memcpy(dst + 8, &pattern, 8);
                    std::memcpy(dst + 10, &pattern, 8);
                    out += (c & 15) + 2;
                    in += 1;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 1),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 1)));
                    continue;
                }
                // A long item may take the output near its end, where the rest
                // of the block goes carefully.
                const int32_t count = LongItem<kFar>(cmd, dst, output, oend);
                if (count < 0) return -1;
                in += 2;
                out += count - 1;
                if (oend - (out + at + 1) < kGroupOutput) {
                    const int32_t next = static_cast<int32_t>(at) + 1;
                    const uint32_t rest = static_cast<uint32_t>((static_cast<uint64_t>(word) << 16) << next);
                    return ExpandTail(in + at + 1, iend, out + at + 1, output, oend, rest, 16 - next);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 1),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 1)));
                continue;
            }
            // Minus the distance.
            const int64_t back = kAvx2.back[c] - 16 * static_cast<int64_t>(cmd[1]);
            if (!kFar && __builtin_expect(back < output - dst, 0)) return -1;
            const int64_t row = back > -16 ? -back : 16;
            const __m128i bytes =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + back)),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(kAvx2.pattern[row])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
            out += kAvx2.step[c];
            in += 1;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 1),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 1)));
        }
        ip = in + 16;
        op = out + 16;
    }
    return kGoOn;
}

[[gnu::target(ZEPH_RDC_AVX2_TARGET)]] int32_t ExpandAvx2(const uint8_t* ip, const uint8_t* iend, uint8_t* op,
                                                         uint8_t* output, uint8_t* oend) {
    int32_t result = ExpandGroupsAvx2<false>(ip, iend, op, output, oend);
    if (result == kGoOn) result = ExpandGroupsAvx2<true>(ip, iend, op, output, oend);
    if (result == kGoOn) result = ExpandTail(ip, iend, op, output, oend, 0, 0);
    return result;
}
#endif

RdcExpandLevel DetectRdcExpandLevel() {
#if defined(ZEPH_RDC_X86)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        return RdcExpandLevel::kAvx2;
#endif
    return RdcExpandLevel::kBaseline;
}

// Read on every expansion, from the loader thread too.
std::atomic<int32_t>& ExpandLevel() {
    static std::atomic<int32_t> level{static_cast<int32_t>(BestRdcExpandLevel())};
    return level;
}

}  // namespace

RdcExpandLevel BestRdcExpandLevel() {
    static const RdcExpandLevel best = DetectRdcExpandLevel();
    return best;
}

void UseRdcExpandLevel(RdcExpandLevel level) {
    ExpandLevel().store(static_cast<int32_t>(level) <= static_cast<int32_t>(BestRdcExpandLevel())
                            ? static_cast<int32_t>(level)
                            : static_cast<int32_t>(BestRdcExpandLevel()),
                        std::memory_order_relaxed);
}

int32_t DecompressRdcBlock(const uint8_t* input, int32_t storedLength, uint8_t* output, int32_t capacity) {
    if (storedLength < 0 || capacity < 0) return -1;
    if (storedLength == 0) return 0;
    if (input == nullptr || (output == nullptr && capacity > 0)) return -1;

    const uint8_t* ip = input;
    const uint8_t* const iend = input + storedLength;
    uint8_t* op = output;
    uint8_t* const oend = output + capacity;
#if defined(ZEPH_RDC_X86)
    if (ExpandLevel().load(std::memory_order_relaxed) == static_cast<int32_t>(RdcExpandLevel::kAvx2))
        return ExpandAvx2(ip, iend, op, output, oend);
#endif
    int32_t result = ExpandGroups<false>(ip, iend, op, output, oend);
    if (result == kGoOn) result = ExpandGroups<true>(ip, iend, op, output, oend);
    if (result == kGoOn) result = ExpandTail(ip, iend, op, output, oend, 0, 0);
    return result;
}
